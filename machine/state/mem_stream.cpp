#include "machine/state/stream.h"

#include "machine/util/md5.h"

#include <algorithm>
#include <cstring>

namespace CPU {

CSMem::CSMem() {
    ResetCache(true, std::u16string());
}

CSMem::CSMem(const TBuffer& bytes, const char16_t* name) : memory_(bytes) {
    ResetCache(false, name ? std::u16string(name) : std::u16string());
}

void CSMem::Reset(bool write, const uint8_t* bytes, uint32_t count) {
    memory_.Release();
    if (bytes && count) memory_.Assign(bytes, count);
    position_ = 0;
    ResetCache(write, name_);
}

void CSMem::Md5(uint8_t digest[16]) {
    // The digest is meant to cover everything written: take pending writes in first.
    Flush();
    tMd5Context context;
    Md5Init(&context);
    if (memory_.Size()) Md5Update(&context, memory_.ConstData(), memory_.Size());
    Md5Final(digest, &context);
}

TBuffer CSMem::ReadAll() {
    Flush();
    return memory_;
}

TBuffer CSMem::ReadAllUpTo(uint32_t maxBytes) {
    Flush();
    return memory_.Size() > maxBytes ? memory_.Mid(0, maxBytes) : memory_;
}

int64_t CSMem::Size() {
    return static_cast<int64_t>(memory_.Size()) + PendingBytes();
}

int64_t CSMem::Seek(int64_t position) {
    Flush();
    DropCache();
    // Only positions inside the 32-bit range exist; the end is the buffer's size.
    if (position < 0) position = memory_.Size();
    position_ = static_cast<uint32_t>(std::min<int64_t>(position, UINT32_MAX));
    return position_;
}

int64_t CSMem::Tell() {
    if (write_) return static_cast<int64_t>(memory_.Size()) + PendingBytes();
    return static_cast<int64_t>(position_) - CachedBytes();
}

int CSMem::BackendWrite(const TBuffer& bytes) {
    if (!write_) return -1;
    memory_.Append(bytes);
    return static_cast<int>(bytes.Size());
}

int CSMem::BackendRead(TBuffer* target, uint32_t count, uint32_t offset) {
    const uint32_t size = memory_.Size();
    if (position_ >= size || count == 0) return -1;
    const uint32_t n = std::min(count, size - position_);
    std::memcpy(target->Data() + offset, memory_.ConstData() + position_, n);
    position_ += n;
    return static_cast<int>(n);
}

} // namespace CPU
