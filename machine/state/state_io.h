#pragma once

// One description of a state block serves both directions. A chip writes its fields once,
// in stream order, as a function template over the direction:
//
//   template <class TIo> void Fields(TIo& io, tSaved& f) {
//       io.U16(f.pc);
//       if (io.BlockHas(2)) io.U16(f.stall); // a field that section version 2 added
//       io.Check(f.mode <= kMaxMode);        // refuses a stored value that does not fit
//   }
//
// TStateWriter writes each field in the layout of the block version it writes (a stream
// version test is always true: a writer writes the newest stream layout; checks pass);
// TStateReader reads each field into the staging copy it is given, answers the version
// tests from the stream and the block, and marks the stream failed on a check that does
// not hold. A field added to the description is therefore saved and loaded alike, and a
// loader that finds Failed() set after the description leaves its chip as it was.
//
// Both open the block (TBlockWriter / TBlockReader) for as long as they live, unless made
// with kNoBlock (a layout of its own, such as the snapshot's head); Block opens a nested
// one (its own version for the writer) around a part of the description.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "machine/state/stream.h"

namespace CPU {

struct TNoBlock {};
inline constexpr TNoBlock kNoBlock{};

class TStateWriter {
public:
    static constexpr bool kLoading = false;

    TStateWriter(ISStream& stream, uint16_t blockVersion)
        : stream_(stream), version_(blockVersion) {
        block_.emplace(stream, blockVersion);
    }
    TStateWriter(ISStream& stream, TNoBlock) : stream_(stream) {}
    TStateWriter(const TStateWriter&) = delete;
    TStateWriter& operator=(const TStateWriter&) = delete;

    void U8(const uint8_t& value) { stream_.WriteU8(value); }
    void U16(const uint16_t& value) { stream_.WriteU16(value); }
    void U32(const uint32_t& value) { stream_.WriteU32(value); }
    // Signed fields travel as their two's-complement bits.
    void I16(const int16_t& value) { stream_.WriteU16(static_cast<uint16_t>(value)); }
    void I32(const int32_t& value) { stream_.WriteU32(static_cast<uint32_t>(value)); }
    // A flag stored as one byte, 0 or 1.
    void Flag(const bool& value) { stream_.WriteU8(static_cast<uint8_t>(value ? 1 : 0)); }
    // Bytes that a loader reads past (a picture, a block it does not know), whose count
    // the description has written before them.
    void Skipped(const TBuffer& bytes, uint32_t) {
        if (!bytes.IsEmpty()) stream_.WriteBuffer(bytes);
    }

    bool StreamHas(uint32_t) const { return true; }
    bool BlockHas(uint16_t version) const { return version <= version_; }
    uint16_t BlockVersion() const { return version_; }
    // A nested block of the given version: fields(TStateWriter&).
    template <class TFields> void Block(uint16_t version, TFields&& fields) {
        TStateWriter inner(stream_, version);
        fields(inner);
    }
    void Check(bool) {}
    bool Ok() const { return !stream_.Failed(); }
    ISStream& Stream() { return stream_; }

private:
    ISStream& stream_;
    std::optional<TBlockWriter> block_;
    uint16_t version_ = 0;
};

class TStateReader {
public:
    static constexpr bool kLoading = true;

    explicit TStateReader(ISStream& stream) : stream_(stream) { block_.emplace(stream); }
    TStateReader(ISStream& stream, TNoBlock) : stream_(stream) {}
    TStateReader(const TStateReader&) = delete;
    TStateReader& operator=(const TStateReader&) = delete;

    void U8(uint8_t& value) { stream_.ReadU8(&value); }
    void U16(uint16_t& value) { stream_.ReadU16(&value); }
    void U32(uint32_t& value) { stream_.ReadU32(&value); }
    void I16(int16_t& value) {
        uint16_t bits = 0;
        stream_.ReadU16(&bits);
        value = static_cast<int16_t>(bits);
    }
    void I32(int32_t& value) {
        uint32_t bits = 0;
        stream_.ReadU32(&bits);
        value = static_cast<int32_t>(bits);
    }
    // Bytes read past in pieces, so that a length read from the stream never sizes an
    // allocation by itself.
    void Skipped(const TBuffer&, uint32_t count) {
        constexpr uint32_t kChunk = 65536;
        while (count > 0 && Ok()) {
            const uint32_t n = std::min(count, kChunk);
            TBuffer dropped;
            stream_.ReadBuffer(&dropped, n);
            count -= n;
        }
    }
    // Any byte other than 0 or 1 is refused.
    void Flag(bool& value) {
        uint8_t byte = 0;
        stream_.ReadU8(&byte);
        Check(byte <= 1);
        value = byte != 0;
    }

    // Whether the stream (its format version) or the block (its section version) has a
    // field that a later version added.
    bool StreamHas(uint32_t version) const { return stream_.GetVersion() >= version; }
    bool BlockHas(uint16_t version) const { return BlockVersion() >= version; }
    uint16_t BlockVersion() const { return block_ ? block_->Version() : 0; }
    // A nested block, whatever version it was written with: fields(TStateReader&).
    template <class TFields> void Block(uint16_t, TFields&& fields) {
        TStateReader inner(stream_);
        fields(inner);
    }
    // A stored value that does not fit fails the stream, and with it the load.
    void Check(bool holds) {
        if (!holds) stream_.MarkFailed();
    }
    bool Ok() const { return !stream_.Failed(); }
    ISStream& Stream() { return stream_; }

private:
    ISStream& stream_;
    std::optional<TBlockReader> block_;
};

} // namespace CPU
