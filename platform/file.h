#pragma once

// Wide-path file access: UTF-16 paths in, UTF-8 at the system call. All calls retry on
// EINTR and move every byte asked for unless the file ends or an error occurs.

#include <cstddef>
#include <cstdint>

namespace platform {

enum : int {
    kOpenRead = 1,
    kOpenWrite = 2,
    kOpenCreate = 4,     // create when missing
    kOpenTruncate = 8,   // cut to 0 bytes
    kOpenExclusive = 16, // with kOpenCreate: fail when the file exists
};

// Returns a descriptor, or -1. New files get `mode` less the umask.
int OpenFile(const char16_t* path, int flags, unsigned mode = 0666);
// Opens an existing regular file for reading, never blocking: a FIFO, a device or a
// socket is refused at once, before a byte of it is read. Returns a descriptor and its
// size in bytes, or -1 with *error set (an errno value, or kNotRegularFile).
int OpenRegularFile(const char16_t* path, int64_t* size, int* error);
// What OpenRegularFile refuses that the system would open; no errno has this value.
constexpr int kNotRegularFile = -1;
// The reason of an open error in a few words ("no such file or directory", "not a
// regular file").
const char* FileErrorText(int error);
// False when the system reports an error on close (a delayed write error, for instance).
bool CloseFile(int fd);
// Flushes the file's data to the device; false on error.
bool SyncFile(int fd);
// Bytes read (less than n only at the end of the file), or -1 on error.
int64_t ReadFile(int fd, void* data, size_t n);
// Bytes written (less than n only on error, then -1 if nothing was written).
int64_t WriteFile(int fd, const void* data, size_t n);
// The size of a regular file, or -1 when the path cannot be queried.
int64_t FileSize(const char16_t* path);
bool RemoveFile(const char16_t* path);
// Whether both paths name one existing file (through links, under any name).
bool SameFile(const char16_t* a, const char16_t* b);
// Replaces `to` with `from` in one step (both in the same folder).
bool RenameFile(const char16_t* from, const char16_t* to);

// Replaces the file at `path` with n bytes without ever leaving a half-written file: the
// bytes go to a new temporary file in the same folder, which is flushed and then renamed
// over `path`. On any failure the temporary file is removed and `path` is left as it
// was. A new file gets mode 0666 less the umask; an existing one keeps its mode bits.
// A symbolic link stays in place: the file it points to is the one replaced. Anything
// but a regular file at `path` (a folder, a FIFO, a device) is refused and left alone.
bool WriteFileReplacing(const char16_t* path, const void* data, size_t n);

} // namespace platform
