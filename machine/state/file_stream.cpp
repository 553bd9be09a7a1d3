#include "machine/state/stream.h"

#include "base/ascii.h"
#include "platform/file.h"
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CPU {

namespace {

// A snapshot file has a name before its extension.
bool EndsWithS64(const std::u16string& name) {
    return name.size() > 4 && AsciiEndsWithNoCase(name.data(), name.size(), ".s64");
}

// Case-insensitive order (ASCII letters folded); names that differ only in case keep a
// fixed order between them so that entry numbers do not depend on the file system.
bool LessFolded(const std::u16string& a, const std::u16string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = AsciiLower(a[i]), y = AsciiLower(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

} // namespace

CSFile::CSFile() = default;

CSFile::CSFile(const char16_t* path) {
    Open(path, false);
}

CSFile::~CSFile() {
    Close();
}

bool CSFile::Close() {
    bool ok = Flush() && !(write_ && failed_);
    if (fd_ >= 0) {
        // A delayed write error shows up on close.
        if (!platform::CloseFile(fd_) && write_) ok = false;
        fd_ = -1;
    }
    DropCache();
    return ok;
}

bool CSFile::Open(const char16_t* path, bool write) {
    Close();
    entries_.clear();
    openError_ = ENOENT;
    if (!path || !*path) return false;
    ResetCache(write, path);
    if (write) {
        fd_ = platform::OpenFile(path, platform::kOpenRead | platform::kOpenWrite |
                                           platform::kOpenCreate | platform::kOpenTruncate);
        openError_ = fd_ >= 0 ? 0 : errno;
        return fd_ >= 0;
    }
    fd_ = platform::OpenRegularFile(path, nullptr, &openError_);
    // A folder stream is not open but lists its snapshots as entries.
    if (openError_ == EISDIR) ListFolder(name_);
    return fd_ >= 0;
}

void CSFile::ListFolder(const std::u16string& path) {
    DIR* dir = ::opendir(platform::ToUtf8(path.c_str()).c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        std::u16string name = platform::FromUtf8(entry->d_name);
        if (EndsWithS64(name)) entries_.push_back(std::move(name));
    }
    ::closedir(dir);
    // Linux returns directory entries in no particular order.
    std::sort(entries_.begin(), entries_.end(), LessFolded);
}

void CSFile::CopyFrom(const CSCache& other) {
    TakeStreamFields(other);
}

std::unique_ptr<ISStream> CSFile::OpenEntry(int index) {
    if (index < 0 || index >= EntryCount()) return nullptr;
    std::u16string path = name_;
    if (!path.empty() && path.back() != u'/') path += u'/';
    path += entries_[static_cast<size_t>(index)];
    auto file = std::make_unique<CSFile>(path.c_str());
    if (!file->IsOpen()) return nullptr;
    return file;
}

int CSFile::BackendWrite(const TBuffer& bytes) {
    if (!write_ || fd_ < 0) return -1;
    const int64_t n = platform::WriteFile(fd_, bytes.ConstData(), bytes.Size());
    return n < 0 ? -1 : static_cast<int>(n);
}

int CSFile::BackendRead(TBuffer* target, uint32_t count, uint32_t offset) {
    if (fd_ < 0 || count == 0) return -1;
    const int64_t n = platform::ReadFile(fd_, target->Data() + offset, count);
    return n <= 0 ? -1 : static_cast<int>(n);
}

int64_t CSFile::Seek(int64_t position) {
    if (fd_ < 0) return -1;
    Flush();
    DropCache();
    const off_t at = position < 0 ? ::lseek(fd_, 0, SEEK_END) : ::lseek(fd_, position, SEEK_SET);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t CSFile::Tell() {
    if (fd_ < 0) return -1;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return -1;
    if (write_) return static_cast<int64_t>(at) + PendingBytes();
    return static_cast<int64_t>(at) - CachedBytes();
}

int64_t CSFile::Size() {
    if (fd_ < 0) return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size) + PendingBytes();
}

TBuffer CSFile::ReadAll() {
    // The size first: a file beyond the cap costs neither the memory nor the time.
    if (Size() > int64_t{kMaxWholeFileBytes}) {
        MarkFailed();
        return TBuffer();
    }
    TBuffer all = ReadFromStart(kMaxWholeFileBytes + 1);
    if (all.Size() > kMaxWholeFileBytes) {
        // It grew past the cap while it was read.
        MarkFailed();
        return TBuffer();
    }
    return all;
}

TBuffer CSFile::ReadAllUpTo(uint32_t maxBytes) {
    return ReadFromStart(maxBytes);
}

TBuffer CSFile::ReadFromStart(uint32_t maxBytes) {
    TBuffer all;
    if (fd_ < 0) return all;
    Flush();
    DropCache();
    if (::lseek(fd_, 0, SEEK_SET) < 0) return all;
    uint32_t got = 0;
    while (got < maxBytes) {
        // Grow with the data that arrives; the file may change size while it is read.
        const uint32_t step = std::min(std::max<uint32_t>(got, 1u << 16), maxBytes - got);
        all.SetSize(got + step);
        const int64_t n = platform::ReadFile(fd_, all.Data() + got, step);
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
        if (static_cast<uint32_t>(n) < step) break;
    }
    all.SetSize(got);
    return all;
}

} // namespace CPU
