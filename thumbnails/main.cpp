// thumbnails [-s SIZE] INPUT OUTPUT: draws the screen stored in a snapshot as a PNG
// thumbnail of SIZE x SIZE pixels (128 unless given), the way a file manager asks a
// thumbnailer for one. thumbnails --register / --unregister add the thumbnailer to the
// user's desktop or take it away again. On any failure it says why on stderr, exits
// with 2 and writes no file.
//
// The thumbnail object is reached as a shell reaches it: the server library beside the
// program is loaded, asked for the class factory, and unloaded once it says it may be.

#include "base/buffer.h"
#include "platform/file.h"
#include "platform/path.h"
#include "thumbnails/class_factory.h"
#include "thumbnails/extract_image.h"
#include "thumbnails/server.h"
#include "thumbnails/thumbnail_png.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kExitFailure = 2;
constexpr uint32_t kDefaultSize = 128;

const char kUsage[] = "usage: thumbnails [-s SIZE] INPUT OUTPUT\n"
                      "       thumbnails --register | --unregister\n"
                      "  Writes the screen stored in the snapshot INPUT as a PNG thumbnail\n"
                      "  of SIZE x SIZE pixels (1 to 2048, default 128) to OUTPUT.\n"
                      "  --register makes the desktop draw .s64 thumbnails with this program,\n"
                      "  for the user ($XDG_DATA_HOME); --unregister takes that back.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "thumbnails: %s\n", message.c_str());
    return kExitFailure;
}

// Why something failed, in words.
std::string Describe(HRESULT hr) {
    if (hr == HResultFromErrno(ENOENT)) return "no such file";
    if (hr == E_ACCESSDENIED) return "cannot be read (no permission, or a folder)";
    if (hr == E_OUTOFMEMORY) return "not enough memory";
    if (hr == E_INVALIDARG) return "the size is out of range";
    return "not a snapshot with a screen picture";
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
    return text;
}

// A size of 1 to the largest thumbnail side, as decimal digits only.
bool ParseSize(const char* text, uint32_t* size) {
    if (!text || !*text || std::strlen(text) > 4) return false;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value < 1 || value > CExtractImageOmbrel::kMaxThumbnailSide) return false;
    *size = value;
    return true;
}

// The server library beside this program, loaded for the program's run. It is unloaded
// only when it says that nothing of it is held any more.
class TServerLibrary {
public:
    ~TServerLibrary() {
        if (handle_ && canUnloadNow_ && canUnloadNow_() == S_OK) dlclose(handle_);
    }
    // Empty on success, else what failed.
    std::string Load() {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return "cannot find the program's own folder";
        std::string path(self, static_cast<size_t>(n));
        path = path.substr(0, path.rfind('/') + 1) + kServerLibraryName;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return std::string("cannot load ") + path + ": " + dlerror();
        getClassObject = reinterpret_cast<tDllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<tDllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<tDllRegisterServer>(dlsym(handle_, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<tDllUnregisterServer>(dlsym(handle_, "DllUnregisterServer"));
        if (!getClassObject || !canUnloadNow_ || !registerServer || !unregisterServer)
            return path + " lacks the thumbnail server's entry points";
        return "";
    }

    tDllGetClassObject getClassObject = nullptr;
    tDllRegisterServer registerServer = nullptr;
    tDllUnregisterServer unregisterServer = nullptr;

private:
    void* handle_ = nullptr;
    tDllCanUnloadNow canUnloadNow_ = nullptr;
};

// The thumbnail of one file: factory, object, file road, thumbnail provider. The bitmap
// comes from the heap and outlives the library.
HRESULT DrawThumbnail(TServerLibrary& server, const std::u16string& input, uint32_t size,
                      std::unique_ptr<TBitmap>* out) {
    IClassFactory* factory = nullptr;
    HRESULT hr = server.getClassObject(CLSID_OmbrelThumbnails, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory));
    if (Failed(hr)) return hr;
    IInitializeWithFile* init = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
    factory->Release();
    if (Failed(hr)) return hr;
    hr = init->Initialize(input.c_str(), 0);
    IThumbnailProvider* provider = nullptr;
    if (Succeeded(hr))
        hr = init->QueryInterface(IID_IThumbnailProvider, reinterpret_cast<void**>(&provider));
    init->Release();
    if (Failed(hr)) return hr;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    hr = provider->GetThumbnail(size, &bitmap, &alpha);
    provider->Release();
    out->reset(bitmap);
    return hr;
}

int Register(bool on) {
    TServerLibrary server;
    if (const std::string error = server.Load(); !error.empty()) return Fail(error);
    const HRESULT hr = on ? server.registerServer() : server.unregisterServer();
    if (Succeeded(hr)) return 0;
    std::string why = hr == E_ACCESSDENIED ? "permission denied" : "error " + Hex(hr);
    return Fail(std::string(on ? "registration" : "unregistration") + " failed: " + why);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--register") == 0) return Register(true);
    if (argc == 2 && std::strcmp(argv[1], "--unregister") == 0) return Register(false);
    uint32_t size = kDefaultSize;
    const char* files[2] = {nullptr, nullptr};
    int fileCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "-s") == 0) {
            if (i + 1 >= argc || !ParseSize(argv[i + 1], &size))
                return Fail("-s: the size must be a number from 1 to 2048");
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return Fail(std::string("unknown option ") + arg + "\n" + kUsage);
        } else if (fileCount < 2) {
            files[fileCount++] = arg;
        } else {
            return Fail(std::string("too many files\n") + kUsage);
        }
    }
    if (fileCount != 2)
        return Fail(std::string("an input and an output file are needed\n") + kUsage);

    const std::u16string input = platform::FromUtf8(files[0]);
    const std::u16string output = platform::FromUtf8(files[1]);
    // The picture would replace the snapshot it came from.
    if (platform::SameFile(input.c_str(), output.c_str()))
        return Fail(std::string(files[1]) + ": is the input file; it is left as it is");

    std::unique_ptr<TBitmap> bitmap;
    HRESULT hr = E_FAIL;
    {
        TServerLibrary server;
        if (const std::string error = server.Load(); !error.empty()) return Fail(error);
        hr = DrawThumbnail(server, input, size, &bitmap);
    }
    if (Failed(hr) || !bitmap) return Fail(std::string(files[0]) + ": " + Describe(hr));

    TBuffer png;
    if (!SaveThumbnailPng(*bitmap, png))
        return Fail(std::string(files[0]) + ": cannot encode the picture");
    if (!png.SaveToFile(output.c_str()))
        return Fail(std::string(files[1]) + ": cannot write the file");
    return 0;
}
