#pragma once

// Built-in resources, looked up by (type, id) as the program once looked up the resources
// of its executable: the ROM images of type "rom" (130 BASIC, 133 character generator, 134
// KERNAL, 162 1541 DOS) are embedded at build time from the folder named by the CMake
// option OMBREL_ROM_DIR. A build without ROM images still links; the images it lacks are
// simply not found, and RomDescription names the file that would provide each one.
//
// Resources registered at run time (a game executable's own trailer, a test's stub
// KERNAL) come before the built-in ones of the same type and id.

#include <cstddef>
#include <cstdint>

namespace platform {

// Ids of the "rom" resources.
enum : uint32_t {
    kRomBasic = 130,
    kRomCharacters = 133,
    kRomKernal = 134,
    kRomDos1541 = 162,
};

struct tResource {
    const uint8_t* data = nullptr; // valid for the rest of the process
    size_t size = 0;
};

// The resource of that type (ASCII letters compared without regard to case) and id.
// False when there is none.
bool FindResource(const char* type, uint32_t id, tResource* out);

// Registers a copy of the bytes under (type, id), replacing an earlier registration.
// Bytes handed out earlier stay valid: a replaced copy is kept until the process ends.
void RegisterResource(const char* type, uint32_t id, const void* data, size_t size);
// Removes a registration (a built-in resource of the same key shows again). False when
// nothing was registered under the key.
bool UnregisterResource(const char* type, uint32_t id);

// What a "rom" id holds and the file that provides it in OMBREL_ROM_DIR.
struct tRomDescription {
    const char* role; // "KERNAL", "BASIC", ...
    const char* file; // "kernal-901227-03.bin", ...
    size_t size;      // the image's size
};
// Null for an id that is not a ROM image.
const tRomDescription* RomDescription(uint32_t id);
// Whether the build embedded that ROM image.
bool HasBuiltinRom(uint32_t id);

namespace detail {
// One embedded resource; the table is generated at configure time.
struct tBuiltinResource {
    const char* type;
    uint32_t id;
    const uint8_t* data;
    size_t size;
};
extern const tBuiltinResource kBuiltinResources[];
extern const size_t kBuiltinResourceCount;
} // namespace detail

} // namespace platform
