// The exports of thumbnails.so. Only these four names leave the library (exports.map):
// everything else binds inside it, so a program that also links the thumbnailer's code
// never mixes its module lock count with the library's.

#include "thumbnails/server.h"

#include "thumbnails/class_factory.h"
#include "thumbnails/module.h"
#include "thumbnails/registration.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <string>
#include <unistd.h>

namespace {

constexpr char kProgramName[] = "thumbnails";

// The program beside this library, found through the library's own path (dladdr stands
// in for the module handle a DLL keeps).
HRESULT ProgramPath(std::string* program) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname)
        return E_FAIL;
    char* library = realpath(info.dli_fname, nullptr);
    if (!library) return HResultFromErrno(errno);
    std::string path = library;
    std::free(library);
    *program = path.substr(0, path.rfind('/') + 1) + kProgramName;
    return S_OK;
}

} // namespace

extern "C" {

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* factory = new (std::nothrow) CClassFactory(clsid);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

HRESULT DllCanUnloadNow() {
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    std::string program;
    const HRESULT hr = ProgramPath(&program);
    if (Failed(hr)) return hr;
    // The entry must not send the desktop to a program that is not there.
    if (access(program.c_str(), X_OK) != 0) return HResultFromErrno(errno);
    const std::string data = DesktopDataHome();
    if (data.empty()) return E_FAIL;
    return RegisterThumbnailer(data, program);
}

HRESULT DllUnregisterServer() {
    std::string program;
    if (Failed(ProgramPath(&program))) return S_OK;
    return UnregisterThumbnailer(DesktopDataHome(), program);
}

} // extern "C"
