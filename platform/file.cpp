#include "platform/file.h"

#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenFile(const char16_t* path, int flags, unsigned mode) {
    if (!path) return -1;
    int os = O_CLOEXEC;
    if ((flags & kOpenRead) && (flags & kOpenWrite)) os |= O_RDWR;
    else if (flags & kOpenWrite) os |= O_WRONLY;
    else os |= O_RDONLY;
    if (flags & kOpenCreate) os |= O_CREAT;
    if (flags & kOpenTruncate) os |= O_TRUNC;
    const std::string name = ToUtf8(path);
    int fd;
    do {
        fd = ::open(name.c_str(), os, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseFile(int fd) {
    if (fd >= 0) ::close(fd);
}

int64_t ReadFile(int fd, void* data, size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t WriteFile(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t FileSize(const char16_t* path) {
    if (!path) return -1;
    struct stat st {};
    if (::stat(ToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(const char16_t* path) { return path && ::unlink(ToUtf8(path).c_str()) == 0; }

bool RenameFile(const char16_t* from, const char16_t* to) {
    return from && to && std::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str()) == 0;
}

} // namespace platform
