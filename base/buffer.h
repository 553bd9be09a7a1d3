#pragma once

// TBuffer: Ombrel's byte string. One pointer to a reference-counted block that copies
// share; the first write through a shared buffer copies the block (copy on write). Blocks
// come from TMemoryPool. A buffer and its copies belong to one thread at a time: the
// reference count is a plain integer.

#include <cstddef>
#include <cstdint>

// The block header. Ordinary blocks carry their data inline, right behind the header.
struct tBufferBlock {
    uint32_t size;     // bytes in use
    uint32_t capacity; // data bytes the block holds without a new block
    int32_t refcount;  // buffers sharing the block
    uint8_t fixed;     // caller memory: never shared, never returned to the pool
    uint8_t owns;      // outside data, released with free() by the last reference
    uint8_t* data;     // first byte: inline, or outside memory for a wrapped block
};

class TBuffer {
public:
    // The header's size on x86-64; the allocator request is n + this, so the capacity
    // figures of the growth rule (1 -> 104, 600 -> 756, 1000 -> 1256) follow from it.
    static constexpr uint32_t kHeaderSize = sizeof(tBufferBlock);
    // Requests above this size get a quarter more room, so that appends rarely copy.
    static constexpr uint32_t kGrowthThreshold = 512;
    // The largest size a block can describe; growth past it throws std::bad_alloc.
    static constexpr uint32_t kMaxSize = 0xFFFFFFFFu;
    // Passed as a count or length: everything up to the end.
    static constexpr int64_t kAll = -1;
    // zlib works in slices of this many input bytes, into output areas of the same size.
    static constexpr uint32_t kZlibSlice = 16384;

    TBuffer() = default;
    TBuffer(const void* bytes, uint32_t n);
    explicit TBuffer(uint32_t n); // n uninitialised bytes
    TBuffer(const TBuffer& other);
    TBuffer(TBuffer&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    // Wraps n bytes of outside memory; with owns set the last reference free()s them.
    TBuffer(void* bytes, uint32_t n, bool owns);
    // Builds the buffer inside caller memory: the header goes at its start and n data bytes
    // follow. The memory must hold kHeaderSize + n bytes and outlive the buffer.
    TBuffer(tBufferBlock* memory, uint32_t n);
    ~TBuffer() { Release(); }

    static TBuffer Wrap(void* bytes, uint32_t n, bool owns) { return TBuffer(bytes, n, owns); }
    void Attach(void* bytes, uint32_t n, bool owns);
    // Like the caller-memory constructor, given the whole block's byte count.
    void AttachFixed(void* memory, size_t total);
    void Release();

    TBuffer& Share(const TBuffer& other);
    TBuffer& operator=(const TBuffer& other) { return Share(other); }
    TBuffer& operator=(TBuffer&& other) noexcept;

    uint32_t Size() const { return block_ ? block_->size : 0; }
    uint32_t Capacity() const { return block_ ? block_->capacity : 0; }
    bool IsEmpty() const { return Size() == 0; }
    bool IsNull() const { return block_ == nullptr; }
    const uint8_t* ConstData() const { return block_ ? block_->data : nullptr; }
    // Makes the block private first: a shared block is copied.
    uint8_t* Data();

    // No bounds checks and no unsharing: the caller keeps the index below the size and
    // makes the buffer unique before writing.
    uint8_t operator[](size_t i) const { return block_->data[i]; }
    uint8_t& operator[](size_t i) { return block_->data[i]; }
    const uint8_t* PtrAt(size_t i) const { return block_->data + i; }
    uint8_t* PtrAt(size_t i) { return block_->data + i; }

    void SetSize(uint32_t n) { Reserve(n, true); }
    // Gives the buffer n bytes. The block stays when it is unshared and large enough
    // (unless force); otherwise a new block is taken, keeping the old bytes with keep.
    void Reserve(uint32_t n, bool keep = false, bool force = false);
    void MakeUnique();
    // Moves fixed or outside data into a pool block of the buffer's own.
    void MakePrivate();
    void Swap(TBuffer& other, bool makePrivate = false);
    void ZeroFill();

    void Assign(const void* bytes, uint32_t n);
    void Append(const TBuffer& other, int64_t n = kAll);
    void AppendBytes(const void* bytes, uint32_t n);
    void AppendByte(uint8_t b) {
        // Inline: byte-wise builders (streams, encoders) call this in their loops.
        if (block_ && block_->refcount <= 1 && block_->size < block_->capacity)
            block_->data[block_->size++] = b;
        else
            AppendByteSlow(b);
    }
    void Erase(int64_t pos, int64_t len = kAll);
    void Insert(int64_t pos, const TBuffer& other, int64_t n = kAll);
    void InsertBytes(int64_t pos, const void* bytes, uint32_t n);
    void Overwrite(int64_t pos, const TBuffer& other, int64_t n = kAll);
    void OverwriteBytes(int64_t pos, const void* bytes, uint32_t n);
    TBuffer Mid(int64_t pos, int64_t len = kAll) const;
    static TBuffer Concat(const TBuffer& a, const TBuffer& b);
    // A null receiver equals only a null buffer; otherwise sizes and bytes are compared.
    bool Equals(const TBuffer& other) const;

    // zlib stream (RFC 1950) at level 6. Compress fails (empty result) only when zlib
    // cannot start or reports a stream error.
    TBuffer Compress() const;
    // Inflates a whole zlib stream. Corrupt, cut or empty input is a failure: the result
    // is empty and *ok, when given, is false. Output beyond `limit` bytes fails too.
    TBuffer Uncompress(bool* ok = nullptr, uint32_t limit = kMaxSize) const;
    // Raw deflate data (RFC 1951, no zlib header or checksum), as ZIP members hold it;
    // the same rules.
    static TBuffer UncompressRaw(const uint8_t* bytes, uint32_t n, bool* ok = nullptr,
                                 uint32_t limit = kMaxSize);
    // The same in place; on failure the buffer keeps its contents.
    bool CompressInPlace();
    bool UncompressInPlace(uint32_t limit = kMaxSize);

    // RFC 4648 base64, standard alphabet, "=" fill, no line breaks; the result holds the
    // ASCII characters.
    TBuffer ToBase64() const;
    // Decodes up to the end, the first "=" or the first character outside the alphabet.
    static TBuffer FromBase64(const char* text, size_t length);
    static TBuffer FromBase64(const char16_t* text, size_t length);
    static TBuffer FromBase64(const TBuffer& text) {
        return FromBase64(reinterpret_cast<const char*>(text.ConstData()), text.Size());
    }
    static int Base64Index(char32_t c); // position in the alphabet, or -1
    static bool IsBase64Char(char32_t c) { return Base64Index(c) >= 0; }

    // Writes min(size, max) bytes; the old file survives any failure (see
    // platform::WriteFileReplacing). True when every byte was written.
    bool SaveToFile(const char16_t* path, int64_t max = kAll) const;
    // Reads min(file size, max) bytes; an empty file gives true and size 0. On failure the
    // buffer keeps its contents.
    bool LoadFromFile(const char16_t* path, int64_t max = kAll);

private:
    static tBufferBlock* NewBlock(uint32_t n);
    void AppendByteSlow(uint8_t b);
    bool IsInline() const {
        return block_->data == reinterpret_cast<uint8_t*>(block_) + kHeaderSize;
    }
    // True when p lies inside the block's data area, which a resize may move or free.
    bool Aliases(const void* p) const;
    // bytes, or a copy of them in hold when they lie inside this buffer.
    const void* Unaliased(const void* bytes, uint32_t n, TBuffer& hold) const;
    void TakeCopyOf(const tBufferBlock* source);

    tBufferBlock* block_ = nullptr;
};

static_assert(sizeof(tBufferBlock) == 24, "x86-64 block header layout");
