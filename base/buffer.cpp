#include "base/buffer.h"

#include "base/memory_pool.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <zlib.h>

namespace {

// zlib level 6: the library's own default balance of speed and size.
constexpr int kCompressionLevel = 6;

// A count argument: negative means all that is available, and it never exceeds that.
uint32_t Clip(int64_t n, uint32_t available) {
    return (n < 0 || n > static_cast<int64_t>(available)) ? available : static_cast<uint32_t>(n);
}

uint32_t CheckedSum(uint64_t a, uint64_t b) {
    if (a + b > TBuffer::kMaxSize) throw std::bad_alloc();
    return static_cast<uint32_t>(a + b);
}

// Ends a zlib stream on every way out of the functions below, exceptions included.
struct tDeflater {
    z_stream stream{};
    bool started = false;
    ~tDeflater() {
        if (started) deflateEnd(&stream);
    }
};
struct tInflater {
    z_stream stream{};
    bool started = false;
    ~tInflater() {
        if (started) inflateEnd(&stream);
    }
};

bool Deflate(const uint8_t* in, uint32_t n, TBuffer& out) {
    tDeflater z;
    if (deflateInit(&z.stream, kCompressionLevel) != Z_OK) return false;
    z.started = true;
    TBuffer result;
    uint8_t area[TBuffer::kZlibSlice];
    uint32_t pos = 0;
    int flush;
    // An empty input is one empty slice with Z_FINISH: the 8-byte stream of no data.
    do {
        const uint32_t slice = std::min(TBuffer::kZlibSlice, n - pos);
        flush = n - pos > slice ? Z_NO_FLUSH : Z_FINISH;
        z.stream.next_in = const_cast<Bytef*>(in ? in + pos : nullptr);
        z.stream.avail_in = slice;
        do {
            z.stream.next_out = area;
            z.stream.avail_out = TBuffer::kZlibSlice;
            if (deflate(&z.stream, flush) == Z_STREAM_ERROR) return false;
            result.AppendBytes(area, TBuffer::kZlibSlice - z.stream.avail_out);
        } while (z.stream.avail_out == 0);
        pos += slice;
    } while (flush != Z_FINISH);
    out = std::move(result);
    return true;
}

// Succeeds only when the stream reaches its end: corrupt data, a stream cut short and an
// empty input (no stream at all) are failures, not a short result.
// windowBits as zlib takes them: 15 for a zlib stream, -15 for raw deflate data.
bool Inflate(const uint8_t* in, uint32_t n, TBuffer& out, uint32_t limit, int windowBits = 15) {
    tInflater z;
    if (inflateInit2(&z.stream, windowBits) != Z_OK) return false;
    z.started = true;
    TBuffer result;
    uint8_t area[TBuffer::kZlibSlice];
    uint32_t pos = 0;
    int ret = Z_OK;
    while (pos < n && ret != Z_STREAM_END) {
        const uint32_t slice = std::min(TBuffer::kZlibSlice, n - pos);
        z.stream.next_in = const_cast<Bytef*>(in + pos);
        z.stream.avail_in = slice;
        do {
            z.stream.next_out = area;
            z.stream.avail_out = TBuffer::kZlibSlice;
            ret = inflate(&z.stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this slice is used up; the loop then feeds more.
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return false;
            const uint32_t produced = TBuffer::kZlibSlice - z.stream.avail_out;
            if (static_cast<uint64_t>(result.Size()) + produced > limit) return false;
            result.AppendBytes(area, produced);
        } while (z.stream.avail_out == 0 && ret != Z_STREAM_END);
        pos += slice;
    }
    if (ret != Z_STREAM_END) return false;
    out = std::move(result);
    return true;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char32_t CodeOf(char c) {
    return static_cast<unsigned char>(c);
}
char32_t CodeOf(char16_t c) {
    return c;
}

template <typename Char> TBuffer DecodeBase64(const Char* text, size_t length) {
    if (!text) length = 0;
    // Four characters give three bytes; a last partial group at most two.
    const uint64_t bound = static_cast<uint64_t>(length / 4) * 3 + 2;
    TBuffer out(CheckedSum(std::min<uint64_t>(bound, length), 0));
    uint8_t* p = out.Data();
    uint32_t produced = 0;
    uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        const int value = TBuffer::Base64Index(CodeOf(text[i]));
        if (value < 0) break; // "=" ends the data as any other foreign character does
        group = group << 6 | static_cast<uint32_t>(value);
        if (++count == 4) {
            p[produced++] = static_cast<uint8_t>(group >> 16);
            p[produced++] = static_cast<uint8_t>(group >> 8);
            p[produced++] = static_cast<uint8_t>(group);
            group = 0;
            count = 0;
        }
    }
    // k leftover characters (2 or 3) carry k - 1 bytes; a single one carries none.
    if (count >= 2) {
        group <<= 6 * (4 - count);
        p[produced++] = static_cast<uint8_t>(group >> 16);
        if (count == 3) p[produced++] = static_cast<uint8_t>(group >> 8);
    }
    out.SetSize(produced);
    return out;
}

} // namespace

// --- blocks and lifetime ---

tBufferBlock* TBuffer::NewBlock(uint32_t n) {
    size_t request = static_cast<size_t>(n) + kHeaderSize;
    if (request > kGrowthThreshold) request += request / 4;
    size_t granted = request;
    void* memory = TMemoryPool::Instance().Alloc(granted);
    const size_t room = std::min<size_t>(granted - kHeaderSize, 0xFFFFFFFFu);
    return new (memory) tBufferBlock{
        n, static_cast<uint32_t>(room), 1, 0, 0, static_cast<uint8_t*>(memory) + kHeaderSize};
}

TBuffer::TBuffer(const void* bytes, uint32_t n) : block_(NewBlock(n)) {
    if (n && bytes) std::memcpy(block_->data, bytes, n);
}

TBuffer::TBuffer(uint32_t n) : block_(NewBlock(n)) {}

TBuffer::TBuffer(const TBuffer& other) {
    if (!other.block_) return;
    if (other.block_->fixed) {
        TakeCopyOf(other.block_);
    } else {
        block_ = other.block_;
        ++block_->refcount;
    }
}

TBuffer::TBuffer(void* bytes, uint32_t n, bool owns) {
    size_t granted = kHeaderSize;
    void* memory = TMemoryPool::Instance().Alloc(granted);
    block_ = new (memory)
        tBufferBlock{n, n, 1, 0, static_cast<uint8_t>(owns ? 1 : 0), static_cast<uint8_t*>(bytes)};
}

TBuffer::TBuffer(tBufferBlock* memory, uint32_t n) {
    block_ =
        new (memory) tBufferBlock{n, n, 1, 1, 0, reinterpret_cast<uint8_t*>(memory) + kHeaderSize};
}

void TBuffer::TakeCopyOf(const tBufferBlock* source) {
    block_ = NewBlock(source->size);
    if (source->size) std::memcpy(block_->data, source->data, source->size);
}

void TBuffer::Attach(void* bytes, uint32_t n, bool owns) {
    Release();
    TBuffer wrapped(bytes, n, owns);
    std::swap(block_, wrapped.block_);
}

void TBuffer::AttachFixed(void* memory, size_t total) {
    Release();
    if (!memory || total < kHeaderSize) return;
    const size_t n = std::min<size_t>(total - kHeaderSize, kMaxSize);
    block_ = new (memory) tBufferBlock{static_cast<uint32_t>(n),
                                       static_cast<uint32_t>(n),
                                       1,
                                       1,
                                       0,
                                       static_cast<uint8_t*>(memory) + kHeaderSize};
}

void TBuffer::Release() {
    tBufferBlock* block = block_;
    if (!block) return;
    block_ = nullptr;
    if (--block->refcount > 0) return;
    if (block->owns && block->data != reinterpret_cast<uint8_t*>(block) + kHeaderSize) {
        std::free(block->data);
        block->data = nullptr;
    }
    if (!block->fixed) TMemoryPool::Instance().Free(block);
}

TBuffer& TBuffer::Share(const TBuffer& other) {
    // Also covers assignment to itself: a fixed block has one referrer only.
    if (block_ == other.block_) return *this;
    Release();
    if (!other.block_) return *this;
    if (other.block_->fixed) {
        TakeCopyOf(other.block_);
    } else {
        block_ = other.block_;
        ++block_->refcount;
    }
    return *this;
}

TBuffer& TBuffer::operator=(TBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

// --- size and access ---

uint8_t* TBuffer::Data() {
    if (!block_) return nullptr;
    Reserve(block_->size, true);
    return block_->data;
}

void TBuffer::Reserve(uint32_t n, bool keep, bool force) {
    if (!force && block_ && n <= block_->capacity && block_->refcount <= 1) {
        block_->size = n;
        return;
    }
    tBufferBlock* fresh = NewBlock(n);
    if (keep && block_ && block_->data && block_->size > 0)
        std::memcpy(fresh->data, block_->data, std::min(block_->size, n));
    Release();
    block_ = fresh;
}

void TBuffer::MakeUnique() {
    if (block_) Reserve(block_->size, true);
}

void TBuffer::MakePrivate() {
    if (block_ && (block_->fixed || !IsInline())) Reserve(block_->size, true, true);
}

void TBuffer::Swap(TBuffer& other, bool makePrivate) {
    if (makePrivate) {
        MakeUnique();
        MakePrivate();
        other.MakeUnique();
        other.MakePrivate();
    }
    std::swap(block_, other.block_);
}

void TBuffer::ZeroFill() {
    MakeUnique();
    if (block_ && block_->size) std::memset(block_->data, 0, block_->size);
}

bool TBuffer::Aliases(const void* p) const {
    if (!block_ || !block_->data || !p) return false;
    const std::less_equal<const void*> le;
    return le(block_->data, p) && !le(block_->data + block_->capacity, p);
}

const void* TBuffer::Unaliased(const void* bytes, uint32_t n, TBuffer& hold) const {
    if (!Aliases(bytes)) return bytes;
    hold = TBuffer(bytes, n);
    return hold.ConstData();
}

// --- editing ---

void TBuffer::Assign(const void* bytes, uint32_t n) {
    TBuffer hold;
    bytes = Unaliased(bytes, n, hold);
    Reserve(n, false);
    if (n && bytes) std::memcpy(block_->data, bytes, n);
}

void TBuffer::Append(const TBuffer& other, int64_t n) {
    AppendBytes(other.ConstData(), Clip(n, other.Size()));
}

void TBuffer::AppendBytes(const void* bytes, uint32_t n) {
    if (n == 0 || !bytes) return;
    // Growing may move or free the block that the source points into.
    TBuffer hold;
    bytes = Unaliased(bytes, n, hold);
    const uint32_t old = Size();
    SetSize(CheckedSum(old, n));
    std::memcpy(block_->data + old, bytes, n);
}

void TBuffer::AppendByteSlow(uint8_t b) {
    const uint32_t old = Size();
    SetSize(CheckedSum(old, 1));
    block_->data[old] = b;
}

void TBuffer::Erase(int64_t pos, int64_t len) {
    MakeUnique();
    if (!block_ || pos < 0 || pos >= block_->size) return;
    const uint32_t at = static_cast<uint32_t>(pos);
    const uint32_t cut = Clip(len, block_->size - at);
    if (cut == 0) return;
    std::memmove(block_->data + at, block_->data + at + cut, block_->size - at - cut);
    block_->size -= cut;
}

void TBuffer::Insert(int64_t pos, const TBuffer& other, int64_t n) {
    InsertBytes(pos, other.ConstData(), Clip(n, other.Size()));
}

void TBuffer::InsertBytes(int64_t pos, const void* bytes, uint32_t n) {
    const uint32_t old = Size();
    if (pos < 0 || pos > old || n == 0 || !bytes) return;
    TBuffer hold;
    bytes = Unaliased(bytes, n, hold);
    const uint32_t at = static_cast<uint32_t>(pos);
    SetSize(CheckedSum(old, n));
    std::memmove(block_->data + at + n, block_->data + at, old - at);
    std::memcpy(block_->data + at, bytes, n);
}

void TBuffer::Overwrite(int64_t pos, const TBuffer& other, int64_t n) {
    OverwriteBytes(pos, other.ConstData(), Clip(n, other.Size()));
}

void TBuffer::OverwriteBytes(int64_t pos, const void* bytes, uint32_t n) {
    const uint32_t old = Size();
    if (pos < 0 || pos > old || n == 0 || !bytes) return;
    TBuffer hold;
    bytes = Unaliased(bytes, n, hold);
    const uint32_t at = static_cast<uint32_t>(pos);
    SetSize(std::max(old, CheckedSum(at, n)));
    std::memcpy(block_->data + at, bytes, n);
}

TBuffer TBuffer::Mid(int64_t pos, int64_t len) const {
    if (!block_ || pos < 0 || pos > block_->size) return TBuffer();
    const uint32_t at = static_cast<uint32_t>(pos);
    const uint32_t n = Clip(len, block_->size - at);
    if (n == 0) return TBuffer();
    return TBuffer(block_->data + at, n);
}

TBuffer TBuffer::Concat(const TBuffer& a, const TBuffer& b) {
    TBuffer result(CheckedSum(a.Size(), b.Size()));
    if (a.Size()) std::memcpy(result.block_->data, a.ConstData(), a.Size());
    if (b.Size()) std::memcpy(result.block_->data + a.Size(), b.ConstData(), b.Size());
    return result;
}

bool TBuffer::Equals(const TBuffer& other) const {
    if (!block_) return other.block_ == nullptr;
    if (block_->size != other.Size()) return false;
    return block_->size == 0 || std::memcmp(block_->data, other.ConstData(), block_->size) == 0;
}

// --- conversions ---

TBuffer TBuffer::Compress() const {
    TBuffer out;
    Deflate(ConstData(), Size(), out);
    return out;
}

TBuffer TBuffer::Uncompress(bool* ok, uint32_t limit) const {
    TBuffer out;
    const bool done = Inflate(ConstData(), Size(), out, limit);
    if (ok) *ok = done;
    return out;
}

TBuffer TBuffer::UncompressRaw(const uint8_t* bytes, uint32_t n, bool* ok, uint32_t limit) {
    constexpr int kRawDeflate = -15;
    TBuffer out;
    const bool done = bytes != nullptr && Inflate(bytes, n, out, limit, kRawDeflate);
    if (ok) *ok = done;
    if (!done) out = TBuffer();
    return out;
}

bool TBuffer::CompressInPlace() {
    TBuffer out;
    if (!Deflate(ConstData(), Size(), out)) return false;
    *this = std::move(out);
    return true;
}

bool TBuffer::UncompressInPlace(uint32_t limit) {
    TBuffer out;
    if (!Inflate(ConstData(), Size(), out, limit)) return false;
    *this = std::move(out);
    return true;
}

TBuffer TBuffer::ToBase64() const {
    const uint32_t n = Size();
    const uint8_t* in = ConstData();
    TBuffer out(CheckedSum(static_cast<uint64_t>(n + 2ull) / 3 * 4, 0));
    uint8_t* p = out.Data();
    uint32_t i = 0;
    for (; n - i >= 3; i += 3) {
        const uint32_t group = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        *p++ = kBase64Alphabet[group >> 18];
        *p++ = kBase64Alphabet[(group >> 12) & 63];
        *p++ = kBase64Alphabet[(group >> 6) & 63];
        *p++ = kBase64Alphabet[group & 63];
    }
    if (n - i == 1) {
        const uint32_t group = in[i] << 16;
        *p++ = kBase64Alphabet[group >> 18];
        *p++ = kBase64Alphabet[(group >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        const uint32_t group = in[i] << 16 | in[i + 1] << 8;
        *p++ = kBase64Alphabet[group >> 18];
        *p++ = kBase64Alphabet[(group >> 12) & 63];
        *p++ = kBase64Alphabet[(group >> 6) & 63];
        *p++ = '=';
    }
    return out;
}

TBuffer TBuffer::FromBase64(const char* text, size_t length) {
    return DecodeBase64(text, length);
}

TBuffer TBuffer::FromBase64(const char16_t* text, size_t length) {
    return DecodeBase64(text, length);
}

int TBuffer::Base64Index(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool TBuffer::SaveToFile(const char16_t* path, int64_t max) const {
    return platform::WriteFileReplacing(path, ConstData(), Clip(max, Size()));
}

bool TBuffer::LoadFromFile(const char16_t* path, int64_t max) {
    const int64_t length = platform::FileSize(path);
    if (length < 0) return false;
    const int64_t n = max < 0 ? length : std::min(length, max);
    if (n > static_cast<int64_t>(kMaxSize)) return false;
    TBuffer loaded(static_cast<uint32_t>(n));
    const int fd = platform::OpenFile(path, platform::kOpenRead);
    if (fd < 0) return false;
    const int64_t got = platform::ReadFile(fd, loaded.block_->data, static_cast<size_t>(n));
    platform::CloseFile(fd);
    if (got != n) return false;
    *this = std::move(loaded);
    return true;
}
