#pragma once

// The four entry points of the thumbnail server, the shared object `thumbnails.so` that
// a caller loads with dlopen, as a shell loads a thumbnail extension: class objects, the
// question whether it may be unloaded, and the desktop registration.

#include "thumbnails/com.h"

// The shared object's file name; the program `thumbnails` loads the one beside itself.
inline constexpr char kServerLibraryName[] = "thumbnails.so";

extern "C" {
// A class factory for `clsid` (any id: a foreign one fails later, in CreateInstance).
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out);
// S_FALSE while a factory, an object or a server lock lives; S_OK when it may go.
HRESULT DllCanUnloadNow();
// Registers the program beside the library with the desktop, for the user.
HRESULT DllRegisterServer();
// Removes that registration; always S_OK.
HRESULT DllUnregisterServer();
}

// The entry points' types, for dlsym.
using tDllGetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
using tDllCanUnloadNow = HRESULT (*)();
using tDllRegisterServer = HRESULT (*)();
using tDllUnregisterServer = HRESULT (*)();
