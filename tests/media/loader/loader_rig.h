#pragma once

// The machine as the media loader sees it, for the loader's tests: real memory, processor
// and disk classes; a disk box, a drive 8 and a tape drive of its own that insert disks
// the way the board does; keys (with the cycle they came at), status texts, failures and
// every request recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "machine/cia/serial_bridge.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "machine/memory/memory.h"
#include "media/disk/disk64.h"
#include "media/files/cbm_file.h"
#include "media/files/t64_archive.h"
#include "media/loader/char_to_pc_key.h"
#include "media/loader/media_loader.h"
#include "media/psid/psid_file.h"
#include "media/tape/tape_file.h"
#include "platform/path.h"

namespace loader_test {

using CPU::Disk64Dos;
using CPU::MediaLoader;

// Drive 8: a true drive's kind and disk, and how often it was told of a new disk.
class TDrive : public CPU::ISerial {
public:
    uint32_t GetType() override { return CPU::ISerial::kType1541; }
    void* Medium(uint32_t index) override {
        return index == CPU::ISerial::kMediumDisk ? &disk : nullptr;
    }
    void MediumChanged() override { ++changes; }
    CPU::Disk64 disk;
    int changes = 0;
};

// What the bus holds when a printer or a second drive is on it.
class THub : public CPU::ISerial {
public:
    uint32_t GetType() override { return CPU::ISerial::kTypeBridge; }
};

class TBox : public CPU::IDiskBox {
public:
    struct tEntry {
        std::u16string path;
        Disk64Dos image;
    };
    void Clear(bool keepDrives) override {
        entries.clear();
        ++clears;
        keptDrives = keepDrives;
    }
    bool AddFile(CPU::ISStream& stream) override {
        const char16_t* name = stream.Name();
        Disk64Dos image;
        if (!name || !image.LoadImage(stream, true)) return false;
        entries.push_back({name, image});
        return true;
    }
    void AddDiskImage(const Disk64Dos& image, const char16_t* path) override {
        entries.push_back({path, image});
    }
    uint32_t EntryCount() const override { return uint32_t(entries.size()); }
    // The first entry of exactly that path, as the board's insertion finds it.
    int32_t Find(const char16_t* path) const {
        for (size_t i = 0; i < entries.size(); ++i)
            if (path && entries[i].path == path) return int32_t(i);
        return -1;
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const tEntry& e : entries)
            out.push_back(platform::ToUtf8(e.path.c_str()));
        return out;
    }
    std::vector<tEntry> entries;
    int clears = 0;
    bool keptDrives = true;
};

inline CPU::ITape* MakeTape() {
    return new CPU::CTapeFile();
}

class TMachine : public CPU::IMediaMachine {
public:
    struct tKey {
        uint64_t cycle;
        uint32_t key;
        bool down;
        bool operator==(const tKey&) const = default;
    };
    struct tFailure {
        std::u16string name;
        std::string status;
        std::string reason;
    };

    TMachine() : cpu(&memory) {
        memory.AllocateRam();
        std::vector<uint8_t> rom(8192, 0xEA);
        memory.LoadRomBytes(CPU::kBankBasic, rom.data(), 8192);
        memory.LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
        memory.PowerOn();
        // Zero RAM beyond the port, so that every byte the loader writes shows.
        std::fill(memory.Ram() + 2, memory.Ram() + CPU::CMemory::kRamSize, uint8_t{0});
        CPU::SetTapeDeviceMaker(&MakeTape);
    }
    ~TMachine() override { CPU::SetTapeDeviceMaker(nullptr); }

    void KeyDown(uint32_t vk) override {
        keys.push_back({vk, true});
        trace.push_back({now, vk, true});
    }
    void KeyUp(uint32_t vk) override {
        keys.push_back({vk, false});
        trace.push_back({now, vk, false});
    }
    void ShowStatus(const char* text) override { status.push_back(text); }
    void MediumFailed(const char16_t* name, const char* text, const char* reason) override {
        failures.push_back({std::u16string(name), text, reason});
        IMediaMachine::MediumFailed(name, text, reason);
    }
    void MediumIgnored(const char16_t* name, const char* reason) override {
        ignored.push_back(name);
        ignoredWhy.push_back(reason);
    }
    bool Command(uint32_t id) override {
        commands.push_back(id);
        return true;
    }
    CPU::CMemory& Memory() override { return memory; }
    CPU::CProcessor& Processor() override { return cpu; }
    bool ResetWithCartridge(CPU::ISStream* cartridge) override {
        ++cartridgeResets;
        return memory.LoadCrtStream(cartridge);
    }

    // Drive 8 as the board's insertion fills it: an entry of the disk box by name, else
    // the image read into a true drive's disk.
    bool InsertDisk(CPU::ISStream* stream) override {
        ++insertions;
        const int32_t entry = box.Find(stream->Name());
        if (entry >= 0) {
            Drive8().disk.SetImage(box.entries[size_t(entry)].image, entry);
            inserted = platform::ToUtf8(box.entries[size_t(entry)].path.c_str());
            return true;
        }
        if (!stream->IsOpen()) return false;
        CPU::Disk64 incoming;
        if (!incoming.Open(*stream)) return false;
        Disk64Dos spare;
        Drive8().disk.SetImage(incoming.SyncSectors(spare), -1);
        inserted = platform::ToUtf8(stream->Name());
        return true;
    }
    bool InsertFile(CPU::ISStream* stream) override {
        CPU::TCbmFile file;
        Disk64Dos image;
        if (!file.LoadHostFile(*stream, true) || !CPU::T64Archive::ToDisk(file.Data(), image))
            return false;
        inserted = platform::ToUtf8(stream->Name());
        return Drive8().disk.SetImage(image, -1);
    }
    void* MountOnDrive(uint32_t kind, int32_t number) override {
        if (kind != CPU::ISerial::kType1541 || (number != -1 && number != 8)) return nullptr;
        ++mounts;
        return &Drive8().disk;
    }
    CPU::ISerial* GetDevice(int32_t number) override {
        if (number == -1) return hub ? static_cast<CPU::ISerial*>(hub.get()) : drive.get();
        return number == 8 ? drive.get() : nullptr;
    }
    // A tune the loader plays: its song count and the song asked for.
    void PlaySidFile(CPU::PsidFile& tune, int32_t song, bool show) override {
        played.push_back({tune.SongCount(), song, show});
    }
    struct tPlayed {
        uint32_t songs;
        int32_t song;
        bool show;
        bool operator==(const tPlayed&) const = default;
    };
    std::vector<tPlayed> played;
    CPU::ITape* Tape() override { return tape.get(); }
    void SetTape(CPU::ITape* t) override { tape.reset(t); }
    void OpenDiskBrowser(int32_t d, int32_t entry) override { browsers.push_back({d, entry}); }
    CPU::IDiskBox* DiskBoxService() override { return &box; }
    bool RestoreSnapshot(CPU::ISStream& stream) override {
        restored.push_back(platform::ToUtf8(stream.Name()));
        return restoreResult;
    }
    bool SelectSnapshot(CPU::ISStream& stream, bool autostart) override {
        chooser.clear();
        for (int i = 0; i < stream.EntryCount(); ++i)
            if (auto entry = stream.OpenEntry(i))
                chooser.push_back(platform::ToUtf8(entry->Name()));
        chooserStart = autostart;
        ++choosers;
        return true;
    }
    bool AskSaveDiskChanges(bool mayCancel) override {
        asked.push_back(mayCancel);
        return askAnswer;
    }
    uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                             const platform::tFileFilter& filter, const char* title) override {
        dialogs.push_back({filter.description, filter.patterns, max, title ? title : ""});
        paths = dialogAnswer;
        return uint32_t(paths.size());
    }

    TDrive& Drive8() {
        if (!drive) drive = std::make_unique<TDrive>();
        return *drive;
    }
    // The names and types of drive 8's files, "NAME PRG", in directory order.
    std::vector<std::string> Drive8Listing() {
        if (!drive) return {};
        Disk64Dos spare;
        return Listing(drive->disk.SyncSectors(spare));
    }
    static std::vector<std::string> Listing(const Disk64Dos& image) {
        static const char* const kTypes[] = {"DEL", "SEQ", "PRG", "USR", "REL"};
        std::vector<std::string> out;
        for (int32_t i = 0; const uint8_t* e = image.DirEntry(i); ++i) {
            if (e[Disk64Dos::kEntryType] == 0 || e[Disk64Dos::kEntryTrack] == 0) continue;
            const uint8_t* name = e + Disk64Dos::kEntryName;
            const uint8_t type = e[Disk64Dos::kEntryType] & Disk64Dos::kTypeKindMask;
            out.push_back(
                std::string(reinterpret_cast<const char*>(name), Disk64Dos::NameLength(name)) +
                " " + (type < 5 ? kTypes[type] : "?"));
        }
        return out;
    }

    // Runs the cycles up to the nearest pending timer event, as instructions would; the
    // cycles it waited (0: nothing was pending).
    uint32_t Fire() {
        const uint32_t due = cpu.Timers().Due();
        if (due != 0) {
            now += due;
            cpu.Timers().Elapse(due);
        }
        return due;
    }
    // Every pending event, until none is left (or a bound is reached).
    void FireAll() {
        for (int i = 0; i < 1000 && Fire() != 0; ++i) {
        }
    }

    CPU::CMemory memory;
    CPU::CProcessor5610 cpu;
    uint64_t now = 0;
    std::vector<std::pair<uint32_t, bool>> keys;
    std::vector<tKey> trace;
    std::vector<std::string> status;
    std::vector<uint32_t> commands;
    int cartridgeResets = 0;
    std::vector<tFailure> failures;
    std::vector<std::u16string> ignored;
    std::vector<std::string> ignoredWhy;

    TBox box;
    std::unique_ptr<TDrive> drive;
    std::unique_ptr<THub> hub;
    std::unique_ptr<CPU::ITape> tape;
    std::string inserted;
    int insertions = 0;
    int mounts = 0;
    std::vector<std::pair<int32_t, int32_t>> browsers;
    std::vector<std::string> restored;
    bool restoreResult = true;
    std::vector<std::string> chooser;
    bool chooserStart = false;
    int choosers = 0;
    std::vector<bool> asked;
    bool askAnswer = true;
    struct tDialog {
        std::string description;
        std::string patterns;
        uint32_t maxFiles;
        std::string title;
    };
    std::vector<tDialog> dialogs;
    std::vector<std::u16string> dialogAnswer;
};

// OpenFiles on a list of names (none: the open dialog).
inline bool Open(MediaLoader& loader, const std::vector<std::u16string>& names) {
    return loader.OpenFiles(names.data(), uint32_t(names.size()));
}

inline CPU::CSMem Stream(const std::vector<uint8_t>& bytes, const char16_t* name) {
    return CPU::CSMem(TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), name);
}

// The keys a text types: press and release per character, the left shift around the
// characters of shifted keys and the double quote (shift and 2). The character table is
// pinned by its own test.
inline std::vector<std::pair<uint32_t, bool>> KeysOf(const std::string& text) {
    std::vector<std::pair<uint32_t, bool>> out;
    for (char c : text) {
        bool shift = c == '"';
        const uint32_t key = c == '"' ? '2' : CPU::CharToPcKey(c, shift);
        if (shift) out.push_back({0xA0, true});
        out.push_back({key, true});
        out.push_back({key, false});
        if (shift) out.push_back({0xA0, false});
    }
    return out;
}

// A D64 image holding the files (name, type, bytes) in this order.
struct tFile {
    std::string name;
    uint8_t type;
    std::vector<uint8_t> bytes;
};
inline Disk64Dos DiskWith(const std::vector<tFile>& files, const char* diskName = "TEST DISK") {
    Disk64Dos disk;
    disk.NewFormatted(diskName);
    for (const tFile& f : files)
        EXPECT_NE(disk.WriteFile(f.name.c_str(), f.bytes.data(), uint32_t(f.bytes.size()), f.type),
                  nullptr);
    return disk;
}
inline std::vector<uint8_t> ImageBytes(const Disk64Dos& disk) {
    const TBuffer& b = disk.Bytes();
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

} // namespace loader_test
