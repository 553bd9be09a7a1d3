#include "platform/exe_resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/resources.h"

namespace platform {

namespace {

constexpr char kMagic[8] = {'O', 'M', 'B', 'R', 'E', 'L', 'R', 'S'};
constexpr size_t kFooterBytes = 8 + 4 + sizeof kMagic;
constexpr size_t kDirectoryEntryBytes = kExeTypeBytes + 4 + 8 + 8;
// More resources than any game executable has: a footer that claims more is no trailer.
constexpr uint32_t kMaxResources = 4096;

uint64_t Read64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

bool SameType(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Reads n bytes at offset; false when the file has fewer.
bool ReadAt(int fd, uint64_t offset, void* data, size_t n) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t got = pread(fd, bytes, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

struct tEntry {
    std::string type;
    uint32_t id;
    uint64_t offset, size;
};

// The trailer's directory; false when the file has none (start: the file's size then).
// start receives where the trailer begins: the end of the program's bytes.
bool ReadDirectory(int fd, uint64_t fileSize, std::vector<tEntry>* entries, uint64_t* start) {
    *start = fileSize;
    entries->clear();
    if (fileSize < kFooterBytes) return false;
    uint8_t footer[kFooterBytes];
    if (!ReadAt(fd, fileSize - kFooterBytes, footer, sizeof footer)) return false;
    if (std::memcmp(footer + 12, kMagic, sizeof kMagic) != 0) return false;
    const uint64_t directory = Read64(footer);
    const uint32_t count = Read32(footer + 8);
    const uint64_t directoryEnd = fileSize - kFooterBytes;
    if (count > kMaxResources || directory > directoryEnd ||
        directoryEnd - directory != uint64_t(count) * kDirectoryEntryBytes)
        return false;
    std::vector<uint8_t> bytes(size_t(count) * kDirectoryEntryBytes);
    if (count > 0 && !ReadAt(fd, directory, bytes.data(), bytes.size())) return false;
    uint64_t first = directory;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes.data() + size_t(i) * kDirectoryEntryBytes;
        tEntry entry;
        entry.type.assign(reinterpret_cast<const char*>(e),
                          strnlen(reinterpret_cast<const char*>(e), kExeTypeBytes));
        entry.id = Read32(e + kExeTypeBytes);
        entry.offset = Read64(e + kExeTypeBytes + 4);
        entry.size = Read64(e + kExeTypeBytes + 12);
        // Every resource lies between the program and the directory.
        if (entry.offset > directory || entry.size > directory - entry.offset) return false;
        first = std::min(first, entry.offset);
        entries->push_back(std::move(entry));
    }
    *start = first;
    return true;
}

bool ReadResources(int fd, const std::vector<tEntry>& entries,
                   std::vector<tExeResource>* resources) {
    resources->clear();
    for (const tEntry& e : entries) {
        tExeResource r;
        r.type = e.type;
        r.id = e.id;
        r.data.resize(size_t(e.size));
        if (e.size > 0 && !ReadAt(fd, e.offset, r.data.data(), r.data.size())) return false;
        resources->push_back(std::move(r));
    }
    return true;
}

} // namespace

bool ReadExeResources(const char16_t* path, std::vector<tExeResource>* resources) {
    int64_t size = 0;
    int error = 0;
    const int fd = OpenRegularFile(path, &size, &error);
    if (fd < 0) return false;
    std::vector<tEntry> entries;
    uint64_t start = 0;
    ReadDirectory(fd, uint64_t(size), &entries, &start);
    const bool ok = ReadResources(fd, entries, resources);
    CloseFile(fd);
    return ok;
}

bool ReadExeFile(const char16_t* path, std::vector<uint8_t>* program,
                 std::vector<tExeResource>* resources) {
    int64_t size = 0;
    int error = 0;
    const int fd = OpenRegularFile(path, &size, &error);
    if (fd < 0) return false;
    std::vector<tEntry> entries;
    uint64_t start = 0;
    ReadDirectory(fd, uint64_t(size), &entries, &start);
    program->resize(size_t(start));
    bool ok = start == 0 || ReadAt(fd, 0, program->data(), program->size());
    ok = ok && ReadResources(fd, entries, resources);
    CloseFile(fd);
    return ok;
}

bool WriteExeResource(const char16_t* path, const char* type, uint32_t id, const void* data,
                      size_t size) {
    if (!type || std::strlen(type) > kExeTypeBytes || (size > 0 && !data)) return false;
    std::vector<uint8_t> out;
    std::vector<tExeResource> resources;
    if (!ReadExeFile(path, &out, &resources)) return false;
    tExeResource added;
    added.type = type;
    added.id = id;
    added.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    bool replaced = false;
    for (tExeResource& r : resources)
        if (r.id == id && SameType(r.type, type)) {
            r = std::move(added);
            replaced = true;
            break;
        }
    if (!replaced) resources.push_back(std::move(added));

    std::vector<uint64_t> offsets;
    for (const tExeResource& r : resources) {
        offsets.push_back(out.size());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    const uint64_t directory = out.size();
    for (size_t i = 0; i < resources.size(); ++i) {
        char name[kExeTypeBytes] = {};
        std::memcpy(name, resources[i].type.data(), resources[i].type.size());
        out.insert(out.end(), name, name + kExeTypeBytes);
        Put32(out, resources[i].id);
        Put64(out, offsets[i]);
        Put64(out, resources[i].data.size());
    }
    Put64(out, directory);
    Put32(out, uint32_t(resources.size()));
    out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
    return WriteFileReplacing(path, out.data(), out.size());
}

bool CopyExecutable(const char16_t* from, const char16_t* to) {
    int64_t size = 0;
    int error = 0;
    const int fd = OpenRegularFile(from, &size, &error);
    if (fd < 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const bool read = size == 0 || ReadAt(fd, 0, bytes.data(), bytes.size());
    struct stat st {};
    const bool mode = fstat(fd, &st) == 0;
    CloseFile(fd);
    if (!read || !mode || !WriteFileReplacing(to, bytes.data(), bytes.size())) return false;
    return chmod(ToUtf8(to).c_str(), st.st_mode & 07777) == 0;
}

std::u16string OwnExecutablePath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return FromUtf8(buffer, size_t(n));
}

size_t RegisterOwnResources() {
    const std::u16string self = OwnExecutablePath();
    std::vector<tExeResource> resources;
    if (self.empty() || !ReadExeResources(self.c_str(), &resources)) return 0;
    for (const tExeResource& r : resources)
        RegisterResource(r.type.c_str(), r.id, r.data.data(), r.data.size());
    return resources.size();
}

} // namespace platform
