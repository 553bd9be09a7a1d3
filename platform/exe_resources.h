#pragma once

// Resources carried by an executable file: Ombrel's own trailer behind the program's
// bytes, which the system's loader ignores. A game executable is a copy of the emulator
// with its games in that trailer; the running program finds them through
// /proc/self/exe and registers them beside the built-in resources (resources.h).
//
// The trailer, all numbers little-endian:
//
//   the resources' bytes, one after another
//   a directory: per resource  type (16 bytes, ASCII, 0-padded), id (u32),
//                              offset from the start of the file (u64), size (u64)
//   the footer:  the directory's offset (u64), the resource count (u32), "OMBRELRS"
//
// A file whose footer, directory or resources do not fit inside it has no trailer: its
// bytes are all program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct tExeResource {
    std::string type; // at most kExeTypeBytes characters
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

inline constexpr size_t kExeTypeBytes = 16;

// The program's bytes (the file without its trailer) and the resources of the trailer.
// False when the file cannot be read.
bool ReadExeFile(const char16_t* path, std::vector<uint8_t>* program,
                 std::vector<tExeResource>* resources);
// Only the trailer's resources, read without the program's bytes. False when the file
// cannot be read; a file without a trailer gives none.
bool ReadExeResources(const char16_t* path, std::vector<tExeResource>* resources);

// Adds the resource to the file's trailer, replacing one of the same type (ASCII letters
// compared without regard to case) and id and keeping the others. The file is replaced
// whole (through a temporary file, its mode bits kept): on any failure it stays as it
// was. False for a type longer than kExeTypeBytes, a file that cannot be read or a write
// that fails.
bool WriteExeResource(const char16_t* path, const char* type, uint32_t id, const void* data,
                      size_t size);

// Copies an executable file whole, its mode bits with it (a file at `to` is replaced).
bool CopyExecutable(const char16_t* from, const char16_t* to);

// The running program's file (/proc/self/exe); empty when it cannot be told.
std::u16string OwnExecutablePath();
// Registers the resources of the running program's trailer (RegisterResource); how many.
size_t RegisterOwnResources();

} // namespace platform
