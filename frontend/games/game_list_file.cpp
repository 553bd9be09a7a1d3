#include "frontend/games/game_list_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/ascii.h"
#include "machine/state/stream.h"
#include "machine/util/title_case.h"
#include "media/disk/byte_order.h"
#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"
#include "media/disk/host_name.h"
#include "media/disk/petscii.h"
#include "media/files/cbm_file.h"
#include "media/files/t64_archive.h"
#include "platform/exe_resources.h"
#include "platform/path.h"

namespace CPU {

namespace {

using R = TGameRecord;

constexpr uint8_t kShiftedSpace = 0xA0;
// The CRT header's cartridge name.
constexpr uint32_t kCrtName = 0x20;
// A dot this near the start of a path is no name part ("./x", "a.").
constexpr size_t kFirstNameDot = 2;

// A name field of 32 bytes (and a terminator) in title case.
struct tName {
    char bytes[R::kNameBytes + 1] = {};
    void Set(const char* text, size_t n) {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, text, std::min<size_t>(n, R::kNameBytes));
        TitleCaseName(bytes);
    }
};

void AppendRecord(TBuffer& list, const tName& name, int8_t controller, uint8_t type,
                  const uint8_t* data, uint32_t length, uint32_t flags, uint32_t entry) {
    uint8_t header[R::kHeaderBytes] = {};
    std::memcpy(header, name.bytes, R::kNameBytes);
    header[R::kController] = uint8_t(controller);
    header[R::kType] = type;
    WriteLe32(header + R::kLength, length);
    WriteLe32(header + R::kFlags, flags);
    WriteLe32(header + R::kDirectoryEntry, entry);
    list.AppendBytes(header, sizeof header);
    if (length > 0) list.AppendBytes(data, length);
}

TBuffer ReadWhole(const std::u16string& path, bool* ok) {
    CSFile file(path.c_str());
    *ok = file.IsOpen();
    if (!*ok) return {};
    TBuffer bytes = file.ReadAll();
    *ok = !file.Failed();
    return bytes;
}

// A Commodore name of 16 bytes as a record's name: shifted spaces end it, PETSCII
// becomes text.
tName CommodoreName(const uint8_t* name16) {
    char text[Disk64Dos::kNameBytes + 1] = {};
    for (uint32_t i = 0; i < Disk64Dos::kNameBytes; ++i)
        text[i] = name16[i] == kShiftedSpace ? 0 : char(name16[i]);
    Petscii::ToScreenText(text);
    tName name;
    name.Set(text, std::strlen(text));
    return name;
}

// The host file's name without its folder, its extension and one more dot part.
tName HostName(const std::string& path) {
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    for (int parts = 0; parts < 2; ++parts) {
        const size_t dot = base.rfind('.');
        if (dot == std::string::npos || dot < (parts == 0 ? 0 : 1)) break;
        base.resize(dot);
    }
    // Cut where a UTF-8 sequence begins, never inside one.
    size_t n = std::min<size_t>(base.size(), R::kNameBytes);
    while (n > 0 && n < base.size() && (uint8_t(base[n]) & 0xC0) == 0x80)
        --n;
    tName name;
    name.Set(base.data(), n);
    return name;
}

struct tSpec {
    bool direct = false;
    uint32_t entry = 0;
};

// The spec text ("F1", "L3"): which file starts and whether straight into memory.
bool ParseSpec(const std::string& text, tSpec* spec) {
    if (text.size() < 2) return false;
    spec->direct = text[0] == 'F' || text[0] == 'f';
    spec->entry = uint32_t(std::strtoul(text.c_str() + 1, nullptr, 10)) - 1;
    return true;
}

void AddDisk(const std::u16string& path, const std::string& specText, int8_t controller,
             TBuffer& list) {
    tSpec spec;
    if (!ParseSpec(specText, &spec)) return;
    uint32_t flags = spec.direct ? R::kFlagDirect : 0;
    Disk64Dos image;
    TBuffer data;
    CSFile file(path.c_str());
    if (HasExtension(path.c_str(), ".g64", 0)) {
        G64 gcr;
        if (!gcr.LoadFile(file) || !gcr.DecodeImage(image, false)) return;
        bool ok = false;
        data = ReadWhole(path, &ok);
        if (!ok) return;
        flags |= R::kFlagG64;
    } else {
        if (!image.LoadImage(file, true) || image.TrackCount() == 0) return;
        data = image.Bytes();
    }
    const uint8_t* e = image.DirEntry(int32_t(spec.entry));
    if (spec.entry > INT32_MAX || !e) return;
    AppendRecord(list, CommodoreName(e + Disk64Dos::kEntryName), controller, R::kTypeDisk,
                 data.ConstData(), data.Size(), flags, spec.entry);
}

void AddTape(const std::u16string& path, const std::string& specText, int8_t controller,
             TBuffer& list) {
    tSpec spec;
    if (!ParseSpec(specText, &spec)) return;
    CSFile file(path.c_str());
    TCbmFile archive;
    if (!archive.LoadHostFile(file, true)) return;
    const uint8_t* e = T64Archive::EntryData(archive.Data(), spec.entry);
    if (!e) return;
    // Archives pad their names with blanks where disks use shifted spaces.
    uint8_t name[T64Archive::kNameBytes];
    std::memcpy(name, e + T64Archive::kEntryName, sizeof name);
    for (size_t i = sizeof name; i > 0 && name[i - 1] == ' '; --i)
        name[i - 1] = kShiftedSpace;
    AppendRecord(list, CommodoreName(name), controller, R::kTypeTape, archive.Data().ConstData(),
                 archive.Data().Size(), spec.direct ? R::kFlagDirect : 0, spec.entry);
}

struct tWholeFileType {
    const char* extension;
    uint8_t type;
};
constexpr tWholeFileType kWholeFileTypes[] = {
    {"crt", R::kTypeCartridge},
    {"prg", R::kTypeProgram},
    {"s64", R::kTypeSnapshot},
    {"sid", R::kTypeTune},
};

} // namespace

std::vector<TGameRecord> ReadGameList(const TBuffer& list) {
    std::vector<TGameRecord> records;
    const uint8_t* bytes = list.ConstData();
    const uint64_t size = list.Size();
    for (uint64_t at = 0; at + R::kHeaderBytes <= size;) {
        const uint8_t* h = bytes + at;
        TGameRecord r;
        r.name.assign(reinterpret_cast<const char*>(h),
                      strnlen(reinterpret_cast<const char*>(h), R::kNameField));
        r.controller = int8_t(h[R::kController]);
        r.type = h[R::kType];
        r.length = ReadLe32(h + R::kLength);
        r.flags = ReadLe32(h + R::kFlags);
        r.directoryEntry = ReadLe32(h + R::kDirectoryEntry);
        if (r.length > size - at - R::kHeaderBytes) break;
        r.data = h + R::kHeaderBytes;
        at += R::kHeaderBytes + uint64_t(r.length);
        records.push_back(std::move(r));
    }
    return records;
}

bool IsTuneRecord(const TGameRecord& record) {
    return AsciiStartsWithNoCase(record.name.c_str(), "music");
}

void AddFileToGameList(const std::u16string& wide, TBuffer& list) {
    const std::string path = platform::ToUtf8(wide.c_str());
    const size_t last = path.rfind('.');
    if (last == std::string::npos || last < kFirstNameDot) return;
    const std::string extension = path.substr(last + 1);
    // The dot parts before the extension, folders included.
    int8_t controller = R::kLeaveJoystick;
    std::string specText;
    const size_t second = last > 0 ? path.rfind('.', last - 1) : std::string::npos;
    if (second != std::string::npos && second >= kFirstNameDot) {
        controller = int8_t(std::atoi(path.substr(second + 1, last - second - 1).c_str()));
        const size_t third = second > 0 ? path.rfind('.', second - 1) : std::string::npos;
        if (third != std::string::npos && third >= kFirstNameDot)
            specText = path.substr(third + 1, second - third - 1);
    }
    const auto is = [&](const char* e) { return AsciiEqualsNoCase(extension.c_str(), e); };
    if (is("d64") || is("g64")) {
        AddDisk(wide, specText, controller, list);
        return;
    }
    if (is("t64")) {
        AddTape(wide, specText, controller, list);
        return;
    }
    for (const tWholeFileType& w : kWholeFileTypes) {
        if (!is(w.extension)) continue;
        bool ok = false;
        const TBuffer data = ReadWhole(wide, &ok);
        if (!ok) return;
        tName name;
        if (w.type == R::kTypeCartridge) {
            // The CRT header's name; a file too short for one gives an empty name.
            const size_t room = data.Size() > kCrtName ? data.Size() - kCrtName : 0;
            const char* n = reinterpret_cast<const char*>(data.ConstData()) + kCrtName;
            name.Set(n, room ? strnlen(n, std::min<size_t>(room, R::kNameBytes)) : 0);
        } else {
            name = HostName(path);
        }
        AppendRecord(list, name, controller, w.type, data.ConstData(), data.Size(), 0, 0);
        return;
    }
}

bool WriteExeResource(const std::u16string& executable, uint32_t name, const char* type,
                      const uint8_t* data, uint32_t size) {
    return platform::WriteExeResource(executable.c_str(), type, name, data, size);
}

bool WriteGameListResource(TBuffer list, const std::u16string& executable, uint32_t name,
                           const char* type) {
    if (list.Size() == 0) return false;
    if (!list.CompressInPlace()) return false;
    return WriteExeResource(executable, name ? name : kGameListResource,
                            type ? type : kGameListType, list.ConstData(), list.Size());
}

bool ReplaceExeResourceFromFile(const std::u16string& executable, uint32_t name, const char* type,
                                const std::u16string& file) {
    bool ok = false;
    const TBuffer data = ReadWhole(file, &ok);
    return ok && WriteExeResource(executable, name, type, data.ConstData(), data.Size());
}

bool BuildGameListFromDirectory(const std::u16string& executable, uint32_t name, const char* type,
                                const std::u16string& folder) {
    TBuffer list;
    std::error_code error;
    const std::filesystem::path root(platform::ToUtf8(folder.c_str()));
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        AddFileToGameList(platform::FromUtf8((root / entry).string().c_str()), list);
    }
    return WriteGameListResource(std::move(list), executable, name, type);
}

bool BuildGameExe(const std::u16string& argument) {
    const std::u16string self = platform::OwnExecutablePath();
    if (self.empty()) return false;
    // A folder named with a separator at its end ("games/") is the folder itself.
    std::u16string source = argument;
    while (source.size() > 1 && (source.back() == u'/' || source.back() == u'\\'))
        source.pop_back();
    std::u16string name = source, extension;
    const size_t dot = source.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) {
        name = source.substr(0, dot);
        extension = source.substr(dot + 1);
    }
    const size_t slash = name.find_last_of(u"/\\");
    const std::u16string folder = slash == std::u16string::npos ? u"" : name.substr(0, slash + 1);
    const std::u16string base = slash == std::u16string::npos ? name : name.substr(slash + 1);
    const std::u16string target = folder + u"Ombrel-" + base;
    if (!platform::CopyExecutable(self.c_str(), target.c_str())) return false;
    if (AsciiEqualsNoCase(extension.c_str(), "crt"))
        return ReplaceExeResourceFromFile(target, kCartridgeResource, kCartridgeType, source);
    return BuildGameListFromDirectory(target, kGameListResource, kGameListType, source);
}

bool BuildGameExeFromFiles(const std::vector<std::u16string>& files, const std::u16string& target) {
    TBuffer list;
    for (const std::u16string& f : files)
        AddFileToGameList(f, list);
    const std::u16string self = platform::OwnExecutablePath();
    if (self.empty() || !platform::CopyExecutable(self.c_str(), target.c_str())) return false;
    return list.Size() == 0 || WriteGameListResource(std::move(list), target);
}

} // namespace CPU
