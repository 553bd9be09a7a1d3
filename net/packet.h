#pragma once

// TNetPacket: one netplay datagram, a 16-byte header and up to four messages in at most
// 1024 payload bytes. TNetChannel: a ring of packets with the sequence bookkeeping of one
// direction of traffic (numbering, content history, in-order receipt, resending).
//
// Header on the wire, big-endian:
//   0 u16 magic 0x3456   2 u16 check (0x56 x length)   4 u32 sequence (0: unsequenced)
//   8 u32 content mask   12 u16 length, header included   14 u16 reserved, 0
// In memory the header is kept in host order while a packet is built or read, and turned
// to network order when it is sealed.

#include "net/messages.h"

#include <cstdint>
#include <vector>

class TNetPacket {
public:
    static constexpr uint16_t kMagic = 0x3456;
    static constexpr int kHeaderSize = 16;
    static constexpr int kMaxPayload = 1024;
    static constexpr int kMaxSize = kHeaderSize + kMaxPayload;
    static constexpr int kMaxMessages = 4;

    // Why Parse refused a datagram (kParseOk when it did not).
    enum ParseResult : int {
        kParseOk = 0,
        kParseShort,      // fewer than 16 bytes
        kParseTooLong,    // more than 1024 payload bytes
        kParseBadHeader,  // magic, reserved field, length field or check value wrong
        kParseBadType,    // a type outside 1 to 18
        kParseCutMessage, // the payload ends inside a message
        kParseTooMany,    // bytes left after the fourth message
        kParseBadField,   // a length, count or index field out of bounds
    };

    TNetPacket() { Reset(); }
    TNetPacket(const TNetPacket& other) { CopyFrom(other); }
    TNetPacket& operator=(const TNetPacket& other) {
        CopyFrom(other);
        return *this;
    }

    // Header zero except the magic and the length (16); no messages.
    void Reset();
    // Copies a message in host order behind the others and turns its big-endian fields
    // around in the copy. False when four are held, the type is not 1 to 18, or it does
    // not fit.
    bool AddMessage(const uint8_t* message);
    bool Parse(const void* datagram, int length) { return ParseWhy(datagram, length) == kParseOk; }
    ParseResult ParseWhy(const void* datagram, int length);
    bool IsValid() const;
    uint16_t Checksum() const { return static_cast<uint16_t>(0x56u * total_); }
    void SwapHeader();
    // Sequence 0, mask 0, check value, header to network order: for direct replies.
    void SealUnsequenced();
    void CopyFrom(const TNetPacket& other);

    int Count() const { return count_; }
    const uint8_t* Message(int i) const {
        return i >= 0 && i < count_ ? payload() + offsets_[i] : nullptr;
    }
    uint8_t* Message(int i) { return i >= 0 && i < count_ ? payload() + offsets_[i] : nullptr; }
    bool IsKeepAliveOnly() const { return count_ == 1 && payload()[offsets_[0]] == kMsgKeepAlive; }
    // Whether one more message of this type still fits.
    bool HasRoomFor(uint8_t type) const;

    // Header fields as they are stored (host order unless sealed).
    uint16_t Magic() const { return Load16(0); }
    uint16_t Check() const { return Load16(2); }
    uint32_t Sequence() const { return Load32(4); }
    uint32_t Mask() const { return Load32(8); }
    uint16_t LengthField() const { return Load16(12); }
    uint16_t Reserved() const { return Load16(14); }
    void SetSequence(uint32_t v) { Store32(4, v); }
    void SetMask(uint32_t v) { Store32(8, v); }
    void SetCheck(uint16_t v) { Store16(2, v); }

    // The whole datagram: header and payload.
    const uint8_t* Bytes() const { return wire_; }
    int TotalLength() const { return total_; }

    // The message after `message`: null when nothing remains, the type is invalid or
    // fewer bytes remain than its size; else `remaining` drops by its size and, with
    // convert, its big-endian fields are turned around in place.
    static uint8_t* NextMessage(uint8_t* message, int& remaining, bool convert);

private:
    uint8_t* payload() { return wire_ + kHeaderSize; }
    const uint8_t* payload() const { return wire_ + kHeaderSize; }
    uint16_t Load16(int at) const;
    uint32_t Load32(int at) const;
    void Store16(int at, uint16_t v);
    void Store32(int at, uint32_t v);

    alignas(8) uint8_t wire_[kMaxSize];
    uint16_t offsets_[kMaxMessages];
    uint16_t total_;
    uint8_t count_;
};

class TNetChannel {
public:
    static constexpr int kMaxCapacity = 1024;
    // A gap this large (or larger) between the last packet received and a new one
    // restarts the stream.
    static constexpr int32_t kMaxGap = 30;
    // A content packet lost further back than this many mask bits restarts the stream.
    static constexpr int kResendWindow = 5;

    TNetChannel() = default;
    TNetChannel(const TNetChannel&) = delete;
    TNetChannel& operator=(const TNetChannel&) = delete;

    // capacity -1 means the maximum; the ring is reallocated only when it changes.
    void Init(int capacity);
    void Reset();
    void Free();

    // Advances the ring by n slots, resets the newest and returns it.
    TNetPacket* Store(int n = 1);
    void DropNewest();
    TNetPacket* Item(int i);
    const TNetPacket* Item(int i) const;
    int Count() const { return count_; }
    int Capacity() const { return static_cast<int>(slots_.size()); }
    bool IsFull() const { return count_ >= Capacity(); }

    // Bisection over the held packets by sequence number in host order, or in network
    // order for a ring of sealed packets; *position (when given) receives the index.
    TNetPacket* FindBySequence(uint32_t sequence, int* position = nullptr);
    TNetPacket* FindBySequenceNet(uint32_t sequence, int* position = nullptr);

    // Numbers the packet, records whether it carries content, sets the check value and
    // turns the header to network order.
    void Seal(TNetPacket* packet);
    uint32_t NextSequence() const { return nextSequence_; }
    uint32_t LastReceived() const { return lastReceived_; }
    uint32_t ReceiveMask() const { return receiveMask_; }

    // Called with the newest stored packet (already parsed). Returns the packet to handle
    // now, or null. *synthesised counts the keep-alives put in for missing packets (-1
    // when the stream was restarted); *resendFrom gets the first sequence to ask for
    // again (0 for none).
    TNetPacket* OnReceive(TNetPacket* packet, int* synthesised, uint32_t* resendFrom);

private:
    template <bool Net> TNetPacket* Find(uint32_t sequence, int* position);
    int SlotOf(int i) const;

    std::vector<TNetPacket> slots_;
    int count_ = 0;
    int head_ = 0; // next slot to write
    uint32_t history_ = 0;
    uint32_t receiveMask_ = 0;
    uint32_t nextSequence_ = 1;
    uint32_t lastReceived_ = 0;
    TNetPacket scratch_; // the received packet while keep-alives are put in before it
};
