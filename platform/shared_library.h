#pragma once

// A shared object loaded at run time (the extension plugins): dlopen, dlsym and dlclose
// behind one small owner. Paths are UTF-16 as everywhere in the program.

#include <string>

namespace platform {

class TSharedLibrary {
public:
    TSharedLibrary() = default;
    ~TSharedLibrary() { Close(); }
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // Loads the file with every symbol resolved now and none shared with other objects.
    // The path always names a file: one without a folder is looked for in the current
    // folder, never in the library search path. A library already open is closed first.
    // False with the reason (the loader's own words) in *error when it cannot be loaded.
    bool Open(const char16_t* path, std::string* error);
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

} // namespace platform
