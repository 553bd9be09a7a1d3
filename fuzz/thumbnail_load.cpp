// The thumbnail object's loader on untrusted snapshot files. The first byte chooses the
// road: even, the bytes behind it are the whole file; odd, they are the picture inside
// a correct head, so that the fuzzer spends its time in the picture decoder. A picture
// that loads is drawn too.

#include "thumbnails/extract_image.h"
#include "thumbnails/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool wrap = data[0] & 1;
    ++data;
    --size;
    if (size > 70000) return 0;
    TBuffer file;
    if (wrap) {
        const uint8_t head[11] = {
            '[', 'C', 'S', ']', 6, 0, 0, 0, 2, uint8_t(size), uint8_t(size >> 8)};
        file.AppendBytes(head, sizeof head);
    }
    file.AppendBytes(data, uint32_t(size));

    IStream* stream = nullptr;
    if (CreateMemoryStream(file, &stream) != S_OK) return 0;
    IInitializeWithStream* init = nullptr;
    CreateExtractImageInstance(IID_IInitializeWithStream, reinterpret_cast<void**>(&init));
    if (init->Initialize(stream, 0) == S_OK) {
        // What drawing relies on: a screen-sized picture with one index per pixel.
        const auto* object = static_cast<CExtractImageOmbrel*>(init);
        const tBitmapInfo* info = object->PictureHeader();
        if (!info || info->header.width < 1 || info->header.height < 1 ||
            info->header.width > CExtractImageOmbrel::kMaxPictureSide ||
            info->header.height > CExtractImageOmbrel::kMaxPictureSide ||
            object->PictureBytes().Size() != uint32_t(info->header.width * info->header.height))
            std::abort();
        IThumbnailProvider* provider = nullptr;
        init->QueryInterface(IID_IThumbnailProvider, reinterpret_cast<void**>(&provider));
        HBITMAP bitmap = nullptr;
        if (provider->GetThumbnail(48, &bitmap, nullptr) != S_OK || !bitmap) std::abort();
        delete bitmap;
        provider->Release();
    }
    init->Release();
    stream->Release();
    return 0;
}
