#pragma once

// The serialisation stream of the emulator: snapshots, the settings file, netplay state
// and media files all travel through CPU::ISStream. Numbers are stored little-endian as
// their raw bytes, with no framing: a reader reads exactly what its writer wrote.
//
//   ISStream           version, block tag, mode bits; the abstract byte operations
//   └ CSCache          an 8 KB cache in front of a raw back end
//     ├ CSFile         a file on disk, or the .s64 files of a folder
//     └ CSMem          a byte buffer in memory, with the MD5 digest of its contents
//
// Stored data is untrusted: a read past the end yields 0 and marks the stream failed, and
// so does a write that the back end does not take whole. Readers of state blocks check
// Failed() (or the values they read) before they change anything.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/buffer.h"

namespace CPU {

// The most bytes a whole-file read takes from a file stream: more than the largest
// medium (a cartridge or a snapshot with a 16 MB expansion) and the largest stored file
// hold. A larger file is refused before any byte of it is read.
constexpr uint32_t kMaxWholeFileBytes = 64u << 20;

class ISStream {
public:
    virtual ~ISStream() = default;

    // The format version of the whole stream (a snapshot's version, for instance); block
    // readers test it to know whether a field exists.
    virtual void SetVersion(uint32_t version) { version_ = version; }
    virtual uint32_t GetVersion() const { return version_; }
    // The version of the block being read or written (see TBlockWriter/TBlockReader).
    virtual void SetTag(uint16_t tag) { tag_ = tag; }
    virtual uint16_t GetTag() const { return tag_; }
    // mode = flag in bit 0, options from bit 1 up (16 bits in all). Bit 0 marks a stream
    // that carries machine state but is no snapshot file (netplay); option 2 asks for
    // the memory-only form, option 1 changes the CIA block.
    virtual void SetMode(bool flag, uint32_t options) {
        mode_ = static_cast<uint16_t>((flag ? 1u : 0u) | (options << 1));
    }
    virtual bool HasMode() const { return mode_ != 0; }
    virtual bool HasOption(uint32_t bits) const { return ((mode_ >> 1) & bits) != 0; }

    virtual bool IsOpen() = 0;
    // All bytes of the stream from its start, whatever the position.
    virtual TBuffer ReadAll() = 0;
    // At most maxBytes of them: a reader that can use only so much never reads more.
    virtual TBuffer ReadAllUpTo(uint32_t maxBytes);
    // The stream's size in bytes, or -1 when it cannot tell without reading.
    virtual int64_t Size() { return -1; }
    // Scalar reads: past the end the value is 0 and the stream is marked failed.
    virtual void ReadU8(uint8_t* value) = 0;
    virtual void ReadU8(int8_t* value) = 0;
    virtual void ReadU16(uint16_t* value) = 0;
    virtual void ReadU32(uint32_t* value) = 0;
    // out becomes an unshared buffer of count bytes; false (and failed) when fewer arrived.
    virtual bool ReadBuffer(TBuffer* out, uint32_t count) = 0;
    virtual void WriteU8(uint8_t value) = 0;
    virtual void WriteU8(int8_t value) = 0;
    virtual void WriteU16(uint16_t value) = 0;
    virtual void WriteU32(uint32_t value) = 0;
    // Writes the bytes past the cache; false (and failed) when any byte was not written,
    // including cached bytes that the flush before it could not write.
    virtual bool WriteBuffer(const TBuffer& bytes) = 0;
    // position -1 = the end. Returns the new position, or -1 when the stream cannot seek.
    virtual int64_t Seek(int64_t /*position*/) { return -1; }
    virtual int64_t Tell() { return -1; }
    // The path of a file stream, the optional name of a memory stream; never null for a
    // cached stream ("" when it has none).
    virtual const char16_t* Name() { return nullptr; }
    // Streams that hold several members (a folder of snapshots, an archive).
    virtual int EntryCount() { return 0; }
    virtual std::unique_ptr<ISStream> OpenEntry(int /*index*/) { return nullptr; }

    // True once a read ran past the end or a write was not taken whole. It stays set
    // until ClearFailed, so a reader may check once after a whole block.
    bool Failed() const { return failed_; }
    // A reader that refuses a value it read marks the stream, so that its caller fails too.
    void MarkFailed() { failed_ = true; }
    void ClearFailed() { failed_ = false; }

protected:
    ISStream() = default;
    ISStream(const ISStream&) = default;
    ISStream& operator=(const ISStream&) = default;

    uint32_t version_ = 0;
    uint16_t tag_ = 0;
    uint16_t mode_ = 0;
    bool failed_ = false;
};

// The block version rule of state blocks. A writer saves the caller's tag, writes its own
// block version as a u16 and makes it the tag; a reader reads that u16 only when the
// stream version is 5 or more (older streams carry none: version 0). Both give the
// caller's tag back when they go out of scope, so nested blocks see their own version.
class TBlockWriter {
public:
    TBlockWriter(ISStream& stream, uint16_t blockVersion);
    ~TBlockWriter();
    TBlockWriter(const TBlockWriter&) = delete;
    TBlockWriter& operator=(const TBlockWriter&) = delete;

private:
    ISStream& stream_;
    uint16_t callerTag_;
};

class TBlockReader {
public:
    explicit TBlockReader(ISStream& stream);
    ~TBlockReader();
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;
    // The block's version (also the stream's tag while the reader lives).
    uint16_t Version() const { return version_; }

private:
    ISStream& stream_;
    uint16_t callerTag_;
    uint16_t version_ = 0;
};

// The 8 KB cache shared by every stream kind. Scalars are gathered in the cache so that
// a block of thousands of small fields costs few system calls; WriteBuffer and large
// ReadBuffer calls go straight to the back end.
class CSCache : public ISStream {
public:
    static constexpr uint32_t kCacheSize = 8192;

    CSCache();
    // A copy shares the cache and takes version, tag, mode, write flag and name.
    CSCache(const CSCache& other);
    CSCache& operator=(const CSCache&) = delete;

    void ReadU8(uint8_t* value) override;
    void ReadU8(int8_t* value) override;
    void ReadU16(uint16_t* value) override;
    void ReadU32(uint32_t* value) override;
    bool ReadBuffer(TBuffer* out, uint32_t count) override;
    void WriteU8(uint8_t value) override;
    void WriteU8(int8_t value) override;
    void WriteU16(uint16_t value) override;
    void WriteU32(uint32_t value) override;
    bool WriteBuffer(const TBuffer& bytes) override;
    const char16_t* Name() override { return name_.c_str(); }

    // Writes the cached bytes to the back end; false (and failed) when they did not all go.
    bool Flush();
    bool IsWriting() const { return write_; }

protected:
    // Bytes written, or -1 (read streams write nothing).
    virtual int BackendWrite(const TBuffer& bytes) = 0;
    // Places up to count bytes at offset in target (which is large enough); the count
    // placed, or -1 when no byte is left.
    virtual int BackendRead(TBuffer* target, uint32_t count, uint32_t offset) = 0;

    // Forgets cached read bytes (after a seek); pending writes must be flushed first.
    void DropCache();
    // Bytes still held for reading (Tell subtracts them from the back end's position).
    uint32_t CachedBytes() const { return write_ ? 0 : cacheEnd_ - cacheHead_; }
    // Bytes written into the cache and not yet given to the back end.
    uint32_t PendingBytes() const { return write_ ? cache_.Size() : 0; }
    // Starts over: empty cache of its full capacity, the given direction and name.
    void ResetCache(bool write, std::u16string name);
    void TakeStreamFields(const CSCache& other);

    std::u16string name_;
    bool write_ = false;

private:
    // Makes at least n unread bytes available, refilling from the back end; false when
    // the data ends first.
    bool Fill(uint32_t n);
    void ReadBytes(uint8_t* out, uint32_t n);
    void WriteBytes(const uint8_t* bytes, uint32_t n);

    // Read mode: bytes [cacheHead_, cacheEnd_) of cache_ are unread. Write mode: the
    // first cacheEnd_ bytes wait for the back end.
    TBuffer cache_;
    uint32_t cacheHead_ = 0;
    uint32_t cacheEnd_ = 0;
};

// A file on disk. Opening a folder for reading lists its snapshot files (names ending
// in ".s64" in any case), sorted without regard to case, as entries. Only regular files
// are opened for reading (a FIFO or a device would block or never end), and ReadAll
// refuses a file of more than kMaxWholeFileBytes: it reads as nothing, and the stream is
// marked failed.
class CSFile : public CSCache {
public:
    CSFile();
    explicit CSFile(const char16_t* path);
    ~CSFile() override;
    CSFile(const CSFile&) = delete;
    CSFile& operator=(const CSFile&) = delete;

    bool Open(const char16_t* path, bool write);
    // Flushes pending writes and closes; false when a byte could not be written.
    bool Close();
    // Takes version, tag, mode, write flag, name and the cache of another stream; the
    // file itself stays this stream's own (two streams never close one descriptor).
    void CopyFrom(const CSCache& other);

    bool IsOpen() override { return fd_ >= 0; }
    // Why the last Open failed (platform::FileErrorText tells it in words); 0 when open.
    int OpenError() const { return openError_; }
    TBuffer ReadAll() override;
    TBuffer ReadAllUpTo(uint32_t maxBytes) override;
    int64_t Size() override;
    int64_t Seek(int64_t position) override;
    int64_t Tell() override;
    int EntryCount() override { return static_cast<int>(entries_.size()); }
    std::unique_ptr<ISStream> OpenEntry(int index) override;
    // The file name (without the folder) of an entry; empty outside the list.
    std::u16string EntryName(int index) const {
        return index >= 0 && index < int(entries_.size()) ? entries_[size_t(index)]
                                                          : std::u16string();
    }

protected:
    int BackendWrite(const TBuffer& bytes) override;
    int BackendRead(TBuffer* target, uint32_t count, uint32_t offset) override;

private:
    void ListFolder(const std::u16string& path);

    // Reads from the start, at most maxBytes; a file that grows while it is read is
    // cut there.
    TBuffer ReadFromStart(uint32_t maxBytes);

    int fd_ = -1;
    int openError_ = 0;
    std::vector<std::u16string> entries_;
};

// A byte buffer in memory (shared copy-on-write with the caller's buffer). Writes always
// append, whatever the read position.
class CSMem : public CSCache {
public:
    // An empty stream that takes writes.
    CSMem();
    // Reads the given bytes (shared, not copied).
    explicit CSMem(const TBuffer& bytes, const char16_t* name = nullptr);

    // Starts over on a copy of count bytes (none when bytes is null) in read or write mode.
    void Reset(bool write, const uint8_t* bytes, uint32_t count);
    // The MD5 digest (RFC 1321) of the bytes the stream holds; pending writes are
    // flushed first so that the digest covers everything written.
    void Md5(uint8_t digest[16]);

    bool IsOpen() override { return memory_.Size() > 0; }
    TBuffer ReadAll() override;
    TBuffer ReadAllUpTo(uint32_t maxBytes) override;
    int64_t Size() override;
    int64_t Seek(int64_t position) override;
    int64_t Tell() override;

protected:
    int BackendWrite(const TBuffer& bytes) override;
    int BackendRead(TBuffer* target, uint32_t count, uint32_t offset) override;

private:
    TBuffer memory_;
    uint32_t position_ = 0;
};

} // namespace CPU
