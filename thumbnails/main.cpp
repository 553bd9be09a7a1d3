// thumbnails [-s SIZE] INPUT OUTPUT: draws the screen stored in a snapshot as a PNG
// thumbnail of SIZE x SIZE pixels (128 unless given), the way a file manager asks a
// thumbnailer for one. On any failure it says why on stderr, exits with 2 and writes no
// file.

#include "base/buffer.h"
#include "platform/path.h"
#include "thumbnails/extract_image.h"
#include "thumbnails/thumbnail_png.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kExitFailure = 2;
constexpr uint32_t kDefaultSize = 128;

const char kUsage[] = "usage: thumbnails [-s SIZE] INPUT OUTPUT\n"
                      "  Writes the screen stored in the snapshot INPUT as a PNG thumbnail\n"
                      "  of SIZE x SIZE pixels (1 to 2048, default 128) to OUTPUT.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "thumbnails: %s\n", message.c_str());
    return kExitFailure;
}

// Why a snapshot could not be drawn, in words.
std::string Describe(HRESULT hr) {
    if (hr == HResultFromErrno(ENOENT)) return "no such file";
    if (hr == E_ACCESSDENIED) return "cannot be read (no permission, or a folder)";
    if (hr == E_OUTOFMEMORY) return "not enough memory";
    if (hr == E_INVALIDARG) return "the size is out of range";
    return "not a snapshot with a screen picture";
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

struct tBitmapDeleter {
    void operator()(TBitmap* bitmap) const { delete bitmap; }
};
using tBitmapHolder = std::unique_ptr<TBitmap, tBitmapDeleter>;

// The thumbnail of one file, through the object's file road and thumbnail provider.
HRESULT DrawThumbnail(const std::u16string& input, uint32_t size, tBitmapHolder* out) {
    IInitializeWithFile* init = nullptr;
    HRESULT hr =
        CreateExtractImageInstance(IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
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

} // namespace

int main(int argc, char** argv) {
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
    tBitmapHolder bitmap;
    const HRESULT hr = DrawThumbnail(input, size, &bitmap);
    if (Failed(hr) || !bitmap) return Fail(std::string(files[0]) + ": " + Describe(hr));

    TBuffer png;
    if (!SaveThumbnailPng(*bitmap, png))
        return Fail(std::string(files[0]) + ": cannot encode the picture");
    if (!png.SaveToFile(platform::FromUtf8(files[1]).c_str()))
        return Fail(std::string(files[1]) + ": cannot write the file");
    return 0;
}
