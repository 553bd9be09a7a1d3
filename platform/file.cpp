#include "platform/file.h"

#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenFile(const char16_t* path, int flags, unsigned mode) {
    if (!path) return -1;
    int os = O_CLOEXEC;
    if ((flags & kOpenRead) && (flags & kOpenWrite))
        os |= O_RDWR;
    else if (flags & kOpenWrite)
        os |= O_WRONLY;
    else
        os |= O_RDONLY;
    if (flags & kOpenCreate) os |= O_CREAT;
    if (flags & kOpenTruncate) os |= O_TRUNC;
    if (flags & kOpenExclusive) os |= O_EXCL;
    const std::string name = ToUtf8(path);
    int fd;
    do {
        fd = ::open(name.c_str(), os, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenRegularFile(const char16_t* path, int64_t* size, int* error) {
    int problem = 0;
    int fd = -1;
    if (!path || !*path) {
        problem = ENOENT;
    } else {
        // O_NONBLOCK: opening a FIFO without a writer would wait for one.
        const std::string name = ToUtf8(path);
        do {
            fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        // A socket cannot be opened at all: it is refused as what it is.
        if (fd < 0) problem = errno == ENXIO ? kNotRegularFile : errno;
    }
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) problem = errno;
    if (fd >= 0 && problem == 0 && !S_ISREG(st.st_mode))
        problem = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    // Reads of a regular file never wait anyway; the flag only matters to the open.
    if (fd >= 0 && problem == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) problem = errno;
    }
    if (problem != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = problem;
        return -1;
    }
    if (size) *size = static_cast<int64_t>(st.st_size);
    if (error) *error = 0;
    return fd;
}

const char* FileErrorText(int error) {
    switch (error) {
    case 0: return "no error";
    case kNotRegularFile: return "not a regular file";
    case ENOENT: return "no such file or directory";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the path is too long";
    case ELOOP: return "too many symbolic links";
    default: return std::strerror(error);
    }
}

bool CloseFile(int fd) {
    // Linux releases the descriptor even when close fails with EINTR: never retry.
    return fd >= 0 && ::close(fd) == 0;
}

bool SyncFile(int fd) {
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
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

bool SameFile(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    struct stat x {
    }, y{};
    return ::stat(ToUtf8(a).c_str(), &x) == 0 && ::stat(ToUtf8(b).c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool RemoveFile(const char16_t* path) {
    return path && ::unlink(ToUtf8(path).c_str()) == 0;
}

bool RenameFile(const char16_t* from, const char16_t* to) {
    return from && to && std::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str()) == 0;
}

namespace {

// Creates a new file beside `target` whose name no other writer uses, or returns -1. The
// name is the target's own with a suffix, the end of the target's name giving way where
// both would be longer than a name may be: a file of the longest name is replaced too.
int CreateTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const size_t own = slash == std::string::npos ? 0 : slash + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = ".tmp" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const size_t room = NAME_MAX > suffix.size() ? NAME_MAX - suffix.size() : 0;
        name = target.substr(0, own) + target.substr(own, room) + suffix;
        int fd;
        do {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes a finished rename durable; a failure here no longer endangers the old contents.
void SyncFolderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    SyncFile(fd);
    ::close(fd);
}

} // namespace

bool WriteFileReplacing(const char16_t* path, const void* data, size_t n) {
    if (!path || !*path || (n && !data)) return false;
    std::string target = ToUtf8(path);
    // Through a symbolic link the file it names is replaced, not the link itself.
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // Only a regular file is replaced: renaming over a FIFO, a device node or a socket
    // would take the name from what the system put there.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    std::string temp;
    const int fd = CreateTemporary(target, temp);
    if (fd < 0) return false;
    bool ok = !exists || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteFile(fd, data, n) == static_cast<int64_t>(n);
    ok = ok && SyncFile(fd);
    ok = CloseFile(fd) && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

} // namespace platform
