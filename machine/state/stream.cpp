#include "machine/state/stream.h"

#include <algorithm>
#include <cstring>

namespace CPU {

TBuffer ISStream::ReadAllUpTo(uint32_t maxBytes) {
    const TBuffer all = ReadAll();
    return all.Size() > maxBytes ? all.Mid(0, maxBytes) : all;
}

// ---- block version rule ----------------------------------------------------------------

TBlockWriter::TBlockWriter(ISStream& stream, uint16_t blockVersion)
    : stream_(stream), callerTag_(stream.GetTag()) {
    stream_.WriteU16(blockVersion);
    stream_.SetTag(blockVersion);
}

TBlockWriter::~TBlockWriter() {
    stream_.SetTag(callerTag_);
}

TBlockReader::TBlockReader(ISStream& stream) : stream_(stream), callerTag_(stream.GetTag()) {
    // Streams before version 5 carry no block versions at all.
    if (stream_.GetVersion() >= 5) stream_.ReadU16(&version_);
    stream_.SetTag(version_);
}

TBlockReader::~TBlockReader() {
    stream_.SetTag(callerTag_);
}

// ---- CSCache --------------------------------------------------------------------------

CSCache::CSCache() {
    cache_.Reserve(kCacheSize);
}

CSCache::CSCache(const CSCache& other) = default;

void CSCache::ResetCache(bool write, std::u16string name) {
    write_ = write;
    name_ = std::move(name);
    cacheHead_ = cacheEnd_ = 0;
    failed_ = false;
    cache_.Release();
    cache_.Reserve(kCacheSize);
    cache_.SetSize(write ? 0 : kCacheSize);
}

void CSCache::TakeStreamFields(const CSCache& other) {
    version_ = other.version_;
    tag_ = other.tag_;
    mode_ = other.mode_;
    write_ = other.write_;
    name_ = other.name_;
    // Pending writes stay with the stream that holds them, or they would be written twice.
    if (other.write_) {
        cache_.Release();
        cache_.Reserve(kCacheSize);
        cache_.SetSize(0);
        cacheHead_ = cacheEnd_ = 0;
    } else {
        cache_ = other.cache_;
        cacheHead_ = other.cacheHead_;
        cacheEnd_ = other.cacheEnd_;
    }
}

void CSCache::DropCache() {
    cacheHead_ = cacheEnd_ = 0;
    if (write_) cache_.SetSize(0);
}

bool CSCache::Fill(uint32_t n) {
    if (cacheEnd_ - cacheHead_ >= n) return true;
    if (cache_.Size() < kCacheSize) cache_.SetSize(kCacheSize);
    uint8_t* data = cache_.Data();
    // Keep the unread bytes at the front, then read behind them.
    const uint32_t held = cacheEnd_ - cacheHead_;
    if (cacheHead_ > 0 && held > 0) std::memmove(data, data + cacheHead_, held);
    cacheHead_ = 0;
    cacheEnd_ = held;
    while (cacheEnd_ < n) {
        const int got = BackendRead(&cache_, kCacheSize - cacheEnd_, cacheEnd_);
        if (got <= 0) {
            cacheHead_ = cacheEnd_ = 0;
            return false;
        }
        cacheEnd_ += static_cast<uint32_t>(got);
    }
    return true;
}

void CSCache::ReadBytes(uint8_t* out, uint32_t n) {
    if (write_ || !Fill(n)) {
        std::memset(out, 0, n);
        failed_ = true;
        return;
    }
    std::memcpy(out, cache_.PtrAt(cacheHead_), n);
    cacheHead_ += n;
}

void CSCache::ReadU8(uint8_t* value) {
    ReadBytes(value, 1);
}

void CSCache::ReadU8(int8_t* value) {
    uint8_t b;
    ReadBytes(&b, 1);
    *value = static_cast<int8_t>(b);
}

void CSCache::ReadU16(uint16_t* value) {
    uint8_t b[2];
    ReadBytes(b, 2);
    *value = static_cast<uint16_t>(b[0] | b[1] << 8);
}

void CSCache::ReadU32(uint32_t* value) {
    uint8_t b[4];
    ReadBytes(b, 4);
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool CSCache::ReadBuffer(TBuffer* out, uint32_t count) {
    TBuffer result;
    if (write_) {
        failed_ = true;
        *out = result;
        return false;
    }
    // The count comes from stored data: the buffer grows with the bytes that really
    // arrive, so a hostile count cannot make it allocate gigabytes up front.
    const uint32_t cached = std::min(count, cacheEnd_ - cacheHead_);
    result.Reserve(cached);
    if (cached) std::memcpy(result.Data(), cache_.PtrAt(cacheHead_), cached);
    cacheHead_ += cached;
    uint32_t got = cached;
    while (got < count) {
        const uint32_t step = std::min<uint32_t>(count - got, std::max<uint32_t>(got, 1u << 16));
        result.SetSize(got + step);
        const int n = BackendRead(&result, step, got);
        if (n <= 0) {
            failed_ = true;
            out->Release();
            return false;
        }
        got += static_cast<uint32_t>(n);
    }
    result.SetSize(count);
    *out = std::move(result);
    return true;
}

void CSCache::WriteBytes(const uint8_t* bytes, uint32_t n) {
    if (!write_) {
        failed_ = true;
        return;
    }
    if (cache_.Size() + n > kCacheSize) Flush();
    const uint32_t at = cache_.Size();
    cache_.SetSize(at + n);
    std::memcpy(cache_.Data() + at, bytes, n);
}

void CSCache::WriteU8(uint8_t value) {
    WriteBytes(&value, 1);
}

void CSCache::WriteU8(int8_t value) {
    const uint8_t b = static_cast<uint8_t>(value);
    WriteBytes(&b, 1);
}

void CSCache::WriteU16(uint16_t value) {
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    WriteBytes(b, 2);
}

void CSCache::WriteU32(uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                          uint8_t(value >> 24)};
    WriteBytes(b, 4);
}

bool CSCache::Flush() {
    if (!write_ || cache_.Size() == 0) return true;
    const int64_t size = cache_.Size();
    const int written = BackendWrite(cache_);
    cache_.SetSize(0);
    if (written != size) {
        failed_ = true;
        return false;
    }
    return true;
}

bool CSCache::WriteBuffer(const TBuffer& bytes) {
    if (!write_) {
        failed_ = true;
        return false;
    }
    bool ok = Flush();
    if (bytes.Size() > 0) {
        const int written = BackendWrite(bytes);
        if (written < 0 || static_cast<uint32_t>(written) != bytes.Size()) {
            failed_ = true;
            ok = false;
        }
    }
    return ok;
}

} // namespace CPU
