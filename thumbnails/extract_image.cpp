#include "thumbnails/extract_image.h"

#include "thumbnails/module.h"
#include "thumbnails/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Where the decoder finds its numbers inside the PNG (big-endian, from the picture's
// start): the signature takes 8 bytes, and each chunk is a length, a type, its data
// and a CRC (12 bytes around the data).
constexpr int64_t kFirstLengthAt = 8;
constexpr int64_t kWidthAt = 16;        // inside the first chunk, the image header
constexpr int64_t kHeightAt = 20;       // likewise
constexpr int64_t kSecondLengthAt = 20; // + first length
constexpr int64_t kThirdLengthAt = 32;  // + first and second lengths
constexpr int64_t kThirdDataAt = 40;    // + first and second lengths
// Each scanline starts with its filter type; the emulator writes type 0 (none).
constexpr uint8_t kFilterNone = 0;
constexpr uint32_t kLocationLength = 512;

uint32_t LittleEndian32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The signed 32-bit big-endian number at `at`, when all four bytes lie in the picture.
bool ReadField(const TBuffer& picture, int64_t at, int32_t* value) {
    if (at < 0 || at + 4 > int64_t{picture.Size()}) return false;
    const uint8_t* p = picture.PtrAt(static_cast<size_t>(at));
    *value =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 8 | p[3]);
    return true;
}

} // namespace

// --- the interfaces' common part ---

CExtractImageBase::CExtractImageBase() {
    LockModule();
}

CExtractImageBase::~CExtractImageBase() {
    ReleaseStream();
    UnlockModule();
}

HRESULT CExtractImageBase::QueryInterface(const IID& iid, void** out) {
    using T = CExtractImageBase;
    static const tInterfaceRow<T> rows[] = {
        {&IID_IInitializeWithStream, InterfaceFace<T, IInitializeWithStream>},
        {&IID_IInitializeWithFile, InterfaceFace<T, IInitializeWithFile>},
        {&IID_IPersistFile, InterfaceFace<T, IPersistFile>},
        {&IID_IPersist, InterfaceFace<T, IPersist>},
        {&IID_IExtractImage, InterfaceFace<T, IExtractImage>},
        {&IID_IThumbnailProvider, InterfaceFace<T, IThumbnailProvider>},
    };
    return QISearch(this, rows, iid, out);
}

uint32_t CExtractImageBase::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CExtractImageBase::Release() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

void CExtractImageBase::ReleaseStream() {
    if (stream_) stream_->Release();
    stream_ = nullptr;
}

// The loader runs on every initialisation, even one without a stream (then it fails), so
// that a failed one never leaves the previous file's picture to be drawn.
HRESULT CExtractImageBase::Initialize(IStream* stream, uint32_t) {
    ReleaseStream();
    if (stream) {
        stream->AddRef();
        stream_ = stream;
    }
    const HRESULT loaded = LoadScreenChunk();
    return stream ? loaded : E_FAIL;
}

HRESULT CExtractImageBase::Initialize(const char16_t* path, uint32_t) {
    return LoadFile(path);
}

HRESULT CExtractImageBase::Load(const char16_t* path, uint32_t) {
    return LoadFile(path);
}

HRESULT CExtractImageBase::LoadFile(const char16_t* path) {
    ReleaseStream();
    const HRESULT opened = OpenFileStream(path, &stream_);
    const HRESULT loaded = LoadScreenChunk();
    return Failed(opened) ? opened : loaded;
}

HRESULT CExtractImageBase::GetClassID(CLSID*) {
    return E_FAIL;
}

HRESULT CExtractImageBase::IsDirty() {
    return S_FALSE;
}

HRESULT CExtractImageBase::Save(const char16_t*, bool) {
    return S_FALSE;
}

HRESULT CExtractImageBase::SaveCompleted(const char16_t*) {
    return S_OK;
}

HRESULT CExtractImageBase::GetCurFile(char16_t** path) {
    if (path) *path = nullptr;
    return E_NOTIMPL;
}

// --- the snapshot thumbnail ---

CExtractImageOmbrel::~CExtractImageOmbrel() {
    ForgetPicture();
}

void CExtractImageOmbrel::ForgetPicture() {
    picture_.Release();
    header_.reset();
    delete bitmap_;
    bitmap_ = nullptr;
}

HRESULT CExtractImageOmbrel::LoadScreenChunk() {
    ForgetPicture();
    if (!stream_) return E_FAIL;
    uint8_t head[kHeadSize];
    uint32_t got = 0;
    if (Failed(stream_->Read(head, kHeadSize, &got)) || got < kHeadSize) return E_FAIL;
    const uint32_t version = LittleEndian32(head + 4);
    const uint8_t constant = head[8];
    const uint32_t length = head[9] | static_cast<uint32_t>(head[10]) << 8;
    if (std::memcmp(head, kTag, sizeof kTag) != 0 || version < kMinVersion ||
        constant < kMinConstant || length < 1 || length > kMaxPictureLength)
        return E_FAIL;

    picture_.SetSize(length);
    got = 0;
    if (Failed(stream_->Read(picture_.Data(), length, &got)) || got < length ||
        !DecodeScreenImage()) {
        ForgetPicture();
        return E_FAIL;
    }
    return S_OK;
}

// The picture is untrusted: every length must keep its field inside the picture, the
// size must be a screen's, and the pixels must inflate to exactly one filter byte (of
// type 0) and one index per pixel for each row.
bool CExtractImageOmbrel::DecodeScreenImage() {
    int32_t first = 0, width = 0, height = 0, second = 0, third = 0;
    if (!ReadField(picture_, kFirstLengthAt, &first) || first < 0) return false;
    if (!ReadField(picture_, kWidthAt, &width) || !ReadField(picture_, kHeightAt, &height))
        return false;
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return false;
    if (!ReadField(picture_, kSecondLengthAt + first, &second) || second < 0) return false;
    const int64_t skipped = int64_t{first} + second;
    if (!ReadField(picture_, kThirdLengthAt + skipped, &third) || third < 0) return false;
    const int64_t dataAt = kThirdDataAt + skipped;
    if (dataAt + third > int64_t{picture_.Size()}) return false;

    auto header = std::make_unique<tBitmapInfo>();
    header->header.size = sizeof(tBitmapInfoHeader);
    header->header.width = width;
    header->header.height = height; // positive: the bottom row first
    header->header.planes = 1;
    header->header.bitCount = 8;
    for (int i = 0; i < tBitmapInfo::kPaletteSize; ++i)
        header->colours[i] = kColours[i % 16];

    const uint32_t stride = static_cast<uint32_t>(width) + 1;
    const uint32_t expected = stride * static_cast<uint32_t>(height);
    TBuffer scanlines(picture_.PtrAt(static_cast<size_t>(dataAt)), static_cast<uint32_t>(third));
    if (!scanlines.UncompressInPlace(expected) || scanlines.Size() != expected) return false;

    // The first PNG row is the top one: it goes last, under the bottom-up header.
    TBuffer pixels(static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* line = scanlines.PtrAt(static_cast<size_t>(row) * stride);
        if (line[0] != kFilterNone) return false;
        std::memcpy(pixels.PtrAt(static_cast<size_t>(height - 1 - row) * width), line + 1,
                    static_cast<size_t>(width));
    }
    picture_ = std::move(pixels);
    header_ = std::move(header);
    return true;
}

tRect CExtractImageOmbrel::GetFitRect(bool whole) const {
    tRect fit{0, 0, cx_ - 1, cy_ - 1};
    if (whole || !header_) return fit;
    // Single precision throughout, as the rounding of the edge rows depends on it.
    const float w = static_cast<float>(header_->header.width);
    const float h = static_cast<float>(header_->header.height);
    const float scaledWidth = w * kPixelAspect;
    if (scaledWidth / h > static_cast<float>(cx_) / static_cast<float>(cy_)) {
        const auto rows = static_cast<int32_t>(h * static_cast<float>(cx_) / scaledWidth);
        fit.top = (cy_ - rows) / 2;
        fit.bottom = fit.top + rows - 1;
    } else {
        const auto columns = static_cast<int32_t>(scaledWidth * static_cast<float>(cy_) / h);
        fit.left = (cx_ - columns) / 2;
        fit.right = fit.left + columns - 1;
    }
    return fit;
}

HRESULT CExtractImageOmbrel::RenderThumbnail() {
    if (!header_) return E_FAIL;
    TBitmap* bitmap = nullptr;
    try {
        bitmap = new TBitmap(cx_, cy_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    bitmap->Fill(kBackground);
    const tRect fit = GetFitRect(false);
    const int32_t width = fit.right - fit.left + 1;
    const int32_t height = fit.bottom - fit.top + 1;
    // A picture too thin to cover one row or column of the thumbnail leaves only grey.
    if (width > 0 && height > 0 &&
        !StretchDibToDC(*header_, *bitmap, fit.left, fit.top, width, height, header_->header.width,
                        header_->header.height, picture_.ConstData())) {
        delete bitmap;
        return E_FAIL;
    }
    bitmap_ = bitmap;
    return S_OK;
}

HRESULT CExtractImageOmbrel::GetLocation(char16_t* buffer, uint32_t length, uint32_t* priority,
                                         const tSize* size, uint32_t, uint32_t* flags) {
    delete bitmap_;
    bitmap_ = nullptr;
    if (priority) *priority = IEIT_PRIORITY_NORMAL;
    if (flags) *flags = 0;
    if (size) {
        cx_ = size->cx;
        cy_ = size->cy;
    }
    if (cx_ == 0 || cy_ == 0) cx_ = cy_ = kDefaultThumbnailSide;
    // Checked before the bitmap is allocated: the size comes from the caller.
    if (cx_ < 1 || cy_ < 1 || cx_ > kMaxThumbnailSide || cy_ > kMaxThumbnailSide)
        return E_INVALIDARG;
    const HRESULT hr = RenderThumbnail();
    if (Succeeded(hr) && buffer && length > 0) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "ombrel_%d%d", cx_, cy_);
        const uint32_t kept = std::min(static_cast<uint32_t>(n), length - 1);
        for (uint32_t i = 0; i < kept; ++i)
            buffer[i] = static_cast<char16_t>(text[i]);
        buffer[kept] = u'\0';
    }
    return hr;
}

HRESULT CExtractImageOmbrel::Extract(HBITMAP* out) {
    if (!out) return E_POINTER;
    *out = bitmap_;
    bitmap_ = nullptr;
    return *out ? S_OK : E_FAIL;
}

HRESULT CExtractImageOmbrel::GetThumbnail(uint32_t cx, HBITMAP* out, WTS_ALPHATYPE* alpha) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (alpha) *alpha = WTSAT_RGB;
    char16_t location[kLocationLength];
    const tSize size{static_cast<int32_t>(cx), static_cast<int32_t>(cx)};
    uint32_t flags = 0;
    const HRESULT hr = GetLocation(location, kLocationLength, nullptr, &size, 32, &flags);
    if (Failed(hr)) return hr;
    return Extract(out);
}

HRESULT CreateExtractImageInstance(const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* object = new (std::nothrow) CExtractImageOmbrel();
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}
