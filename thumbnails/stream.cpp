#include "thumbnails/stream.h"

#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Counting and the interface lookup of both streams.
class TReadStream : public IStream {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        static const tInterfaceRow<TReadStream> rows[] = {
            {&IID_IStream, InterfaceFace<TReadStream, IStream>},
        };
        return QISearch(this, rows, iid, out);
    }
    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~TReadStream() = default;

    // The result of a read that delivered `got` of `count` bytes.
    static HRESULT Done(uint32_t got, uint32_t count, uint32_t* done) {
        if (done) *done = got;
        return got == count ? S_OK : S_FALSE;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

class TFileStream final : public TReadStream {
public:
    explicit TFileStream(int fd) : fd_(fd) {}
    HRESULT Read(void* bytes, uint32_t count, uint32_t* done) override {
        if (done) *done = 0;
        if (!bytes && count) return E_POINTER;
        const int64_t got = platform::ReadFile(fd_, bytes, count);
        if (got < 0) return HResultFromErrno(errno);
        return Done(static_cast<uint32_t>(got), count, done);
    }

private:
    ~TFileStream() override { platform::CloseFile(fd_); }
    int fd_;
};

class TMemoryStream final : public TReadStream {
public:
    explicit TMemoryStream(const TBuffer& bytes) : bytes_(bytes) {}
    HRESULT Read(void* bytes, uint32_t count, uint32_t* done) override {
        if (done) *done = 0;
        if (!bytes && count) return E_POINTER;
        const uint32_t got = std::min(count, bytes_.Size() - position_);
        if (got) std::memcpy(bytes, bytes_.PtrAt(position_), got);
        position_ += got;
        return Done(got, count, done);
    }

private:
    TBuffer bytes_;
    uint32_t position_ = 0;
};

} // namespace

HRESULT OpenFileStream(const char16_t* path, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path) return E_INVALIDARG;
    // Only regular files: opening a pipe or a device could block or never end. The check
    // is made on the opened file, so a name swapped for a FIFO meanwhile cannot block.
    int error = 0;
    const int fd = platform::OpenRegularFile(path, nullptr, &error);
    if (fd < 0) return HResultFromErrno(error);
    auto* stream = new (std::nothrow) TFileStream(fd);
    if (!stream) {
        platform::CloseFile(fd);
        return E_OUTOFMEMORY;
    }
    *out = stream;
    return S_OK;
}

HRESULT CreateMemoryStream(const TBuffer& bytes, IStream** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TMemoryStream(bytes);
    return *out ? S_OK : E_OUTOFMEMORY;
}
