#pragma once

// The thumbnail object of `.s64` snapshots. A snapshot begins with an 11-byte head and a
// small PNG of the machine's screen; the object reads that head, decodes the picture
// with a reader of its own for exactly the emulator's PNG form, and draws it with the
// C64's pixel aspect, centred on light grey, into a 32-bit bitmap of the asked size. It
// is reached through the older extract-image road (initialised with a file) and the
// newer thumbnail-provider road (initialised with a stream).

#include "base/buffer.h"
#include "thumbnails/bitmap.h"
#include "thumbnails/com.h"

#include <atomic>
#include <memory>

// The interfaces, the held stream and the count shared by every thumbnail object.
class CExtractImageBase : public IExtractImage,
                          public IInitializeWithStream,
                          public IInitializeWithFile,
                          public IPersistFile,
                          public IThumbnailProvider {
    // Declared first: it is the sixth slot of the primary table, behind IExtractImage's.
    // Reads the held stream; S_OK when it held a picture.
    virtual HRESULT LoadScreenChunk() = 0;

public:
    // IUnknown, shared by all five tables.
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IInitializeWithStream: holds the stream and loads from it.
    HRESULT Initialize(IStream* stream, uint32_t mode) override;
    // IInitializeWithFile: opens the file read-only and loads from it.
    HRESULT Initialize(const char16_t* path, uint32_t mode) override;

    // IPersistFile: only Load does anything; the object saves nothing.
    HRESULT GetClassID(CLSID* out) override;
    HRESULT IsDirty() override;
    HRESULT Load(const char16_t* path, uint32_t mode) override;
    HRESULT Save(const char16_t* path, bool remember) override;
    HRESULT SaveCompleted(const char16_t* path) override;
    HRESULT GetCurFile(char16_t** path) override;

protected:
    // Every living object holds a module lock.
    CExtractImageBase();
    virtual ~CExtractImageBase();

    IStream* stream_ = nullptr;

private:
    HRESULT LoadFile(const char16_t* path);
    void ReleaseStream();

    std::atomic<uint32_t> refs_{1};
};

class CExtractImageOmbrel final : public CExtractImageBase {
public:
    // The head of a snapshot that the loader reads (little-endian).
    static constexpr uint32_t kHeadSize = 11;
    static constexpr uint8_t kTag[4] = {'[', 'C', 'S', ']'};
    static constexpr uint32_t kMinVersion = 3; // the first version with a picture
    static constexpr uint8_t kMinConstant = 2;
    static constexpr uint32_t kMaxPictureLength = 51199;
    // Pictures are the screen (a few hundred pixels): larger ones are not the emulator's.
    static constexpr int32_t kMaxPictureSide = 1024;
    // Thumbnail sizes a caller may ask for; 0 stands for the default size.
    static constexpr int32_t kMaxThumbnailSide = 2048;
    static constexpr int32_t kDefaultThumbnailSide = 512;
    // The C64 screen's pixels are wider than tall.
    static constexpr float kPixelAspect = 1.094f;
    static constexpr uint32_t kBackground = 0xF0F0F0; // light grey
    // The 16 colours of the machine, 0x00RRGGBB; the palette repeats them up to 256.
    static constexpr uint32_t kColours[16] = {
        0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43, 0x352879, 0xB8C76F,
        0x6F4F25, 0x433900, 0x9A6759, 0x444444, 0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595,
    };

    CExtractImageOmbrel() = default;

    // IExtractImage.
    HRESULT GetLocation(char16_t* buffer, uint32_t length, uint32_t* priority, const tSize* size,
                        uint32_t colourDepth, uint32_t* flags) override;
    HRESULT Extract(HBITMAP* out) override;
    // IThumbnailProvider.
    HRESULT GetThumbnail(uint32_t cx, HBITMAP* out, WTS_ALPHATYPE* alpha) override;

    // Where the picture goes inside the cx x cy thumbnail; with `whole` the whole of it.
    tRect GetFitRect(bool whole) const;

    // The decoded picture for tools and tests: palette indexes, bottom row first, and its
    // header (null until a picture was decoded).
    const TBuffer& PictureBytes() const { return picture_; }
    const tBitmapInfo* PictureHeader() const { return header_.get(); }

private:
    ~CExtractImageOmbrel() override;
    HRESULT LoadScreenChunk() override;
    bool DecodeScreenImage();
    HRESULT RenderThumbnail();
    void ForgetPicture();

    TBuffer picture_;
    int32_t cx_ = 0;
    int32_t cy_ = 0;
    HBITMAP bitmap_ = nullptr;
    std::unique_ptr<tBitmapInfo> header_;
};

// Makes a thumbnail object and asks it for `iid`; *out is null on failure.
HRESULT CreateExtractImageInstance(const IID& iid, void** out);
