#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/path.h"

namespace platform {

bool TSharedLibrary::Open(const char16_t* path, std::string* error) {
    Close();
    std::string file = ToUtf8(path);
    auto fail = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    if (file.empty()) return fail("no file name");
    // dlopen searches the library path for a bare name; the user meant the file here.
    if (file.find('/') == std::string::npos) file = "./" + file;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    ::dlerror();
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = ::dlerror();
        return fail(reason ? reason : "cannot be loaded");
    }
    return true;
}

void* TSharedLibrary::Symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return ::dlsym(handle_, name);
}

void TSharedLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

} // namespace platform
