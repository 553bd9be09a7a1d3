#include "net/packet.h"

#include <arpa/inet.h>

#include <cstring>

uint16_t TNetPacket::Load16(int at) const {
    uint16_t v;
    std::memcpy(&v, wire_ + at, 2);
    return v;
}

uint32_t TNetPacket::Load32(int at) const {
    uint32_t v;
    std::memcpy(&v, wire_ + at, 4);
    return v;
}

void TNetPacket::Store16(int at, uint16_t v) {
    std::memcpy(wire_ + at, &v, 2);
}

void TNetPacket::Store32(int at, uint32_t v) {
    std::memcpy(wire_ + at, &v, 4);
}

void TNetPacket::Reset() {
    std::memset(wire_, 0, kHeaderSize);
    Store16(0, kMagic);
    // The length field always matches the total, so even an empty packet passes the
    // receiver's check.
    Store16(12, kHeaderSize);
    total_ = kHeaderSize;
    count_ = 0;
}

bool TNetPacket::HasRoomFor(uint8_t type) const {
    const int size = NetMessageSize(type);
    return size != 0 && count_ < kMaxMessages && total_ + size <= kMaxSize;
}

bool TNetPacket::AddMessage(const uint8_t* message) {
    if (!message || !HasRoomFor(message[0])) return false;
    const int size = NetMessageSize(message[0]);
    uint8_t* copy = wire_ + total_;
    std::memcpy(copy, message, static_cast<size_t>(size));
    NetSwapMessage(copy);
    offsets_[count_++] = static_cast<uint16_t>(total_ - kHeaderSize);
    total_ = static_cast<uint16_t>(total_ + size);
    Store16(12, total_);
    return true;
}

void TNetPacket::SwapHeader() {
    Store16(0, htons(Load16(0)));
    Store16(2, htons(Load16(2)));
    Store32(4, htonl(Load32(4)));
    Store32(8, htonl(Load32(8)));
    Store16(12, htons(Load16(12)));
}

bool TNetPacket::IsValid() const {
    return Reserved() == 0 && Magic() == kMagic && LengthField() == total_ && Check() == Checksum();
}

void TNetPacket::SealUnsequenced() {
    SetSequence(0);
    SetMask(0);
    Store16(12, total_);
    SetCheck(Checksum());
    SwapHeader();
}

void TNetPacket::CopyFrom(const TNetPacket& other) {
    if (&other == this) return;
    std::memcpy(wire_, other.wire_, other.total_);
    std::memcpy(offsets_, other.offsets_, sizeof(offsets_));
    total_ = other.total_;
    count_ = other.count_;
}

TNetPacket::ParseResult TNetPacket::ParseWhy(const void* datagram, int length) {
    count_ = 0;
    total_ = kHeaderSize;
    if (!datagram || length < kHeaderSize) return kParseShort;
    if (length - kHeaderSize > kMaxPayload) return kParseTooLong;
    std::memcpy(wire_, datagram, static_cast<size_t>(length));
    SwapHeader();
    total_ = static_cast<uint16_t>(length);
    if (!IsValid()) return kParseBadHeader;

    int offset = kHeaderSize;
    while (offset < total_) {
        if (count_ == kMaxMessages) return kParseTooMany;
        uint8_t* message = wire_ + offset;
        const int size = NetMessageSize(message[0]);
        if (size == 0) return kParseBadType;
        if (offset + size > total_) return kParseCutMessage;
        NetSwapMessage(message);
        if (!NetMessageIsValid(message)) return kParseBadField;
        offsets_[count_++] = static_cast<uint16_t>(offset - kHeaderSize);
        offset += size;
    }
    return kParseOk;
}

uint8_t* TNetPacket::NextMessage(uint8_t* message, int& remaining, bool convert) {
    if (!message || remaining <= 0) return nullptr;
    const int size = NetMessageSize(message[0]);
    if (size == 0 || remaining < size) return nullptr;
    remaining -= size;
    if (convert) NetSwapMessage(message);
    return message + size;
}

// ---------------------------------------------------------------------------------------

void TNetChannel::Init(int capacity) {
    if (capacity < 0 || capacity > kMaxCapacity) capacity = kMaxCapacity;
    if (capacity != Capacity()) {
        slots_.clear();
        slots_.shrink_to_fit();
        slots_.resize(static_cast<size_t>(capacity));
    }
    Reset();
}

void TNetChannel::Reset() {
    count_ = 0;
    head_ = 0;
    history_ = 0;
    receiveMask_ = 0;
    nextSequence_ = 1;
    lastReceived_ = 0;
}

void TNetChannel::Free() {
    slots_.clear();
    slots_.shrink_to_fit();
    Reset();
}

int TNetChannel::SlotOf(int i) const {
    const int capacity = Capacity();
    return ((head_ - count_ + i) % capacity + capacity) % capacity;
}

TNetPacket* TNetChannel::Store(int n) {
    const int capacity = Capacity();
    if (capacity == 0 || n <= 0) return nullptr;
    head_ = (head_ + n) % capacity;
    count_ = count_ + n > capacity ? capacity : count_ + n;
    TNetPacket* packet = &slots_[static_cast<size_t>((head_ + capacity - 1) % capacity)];
    packet->Reset();
    return packet;
}

void TNetChannel::DropNewest() {
    if (count_ == 0) return;
    --count_;
    head_ = (head_ + Capacity() - 1) % Capacity();
}

TNetPacket* TNetChannel::Item(int i) {
    return i >= 0 && i < count_ ? &slots_[static_cast<size_t>(SlotOf(i))] : nullptr;
}

const TNetPacket* TNetChannel::Item(int i) const {
    return i >= 0 && i < count_ ? &slots_[static_cast<size_t>(SlotOf(i))] : nullptr;
}

template <bool Net> TNetPacket* TNetChannel::Find(uint32_t sequence, int* position) {
    int low = 0;
    int high = count_ - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        TNetPacket* packet = Item(mid);
        const uint32_t value = Net ? ntohl(packet->Sequence()) : packet->Sequence();
        if (value == sequence) {
            if (position) *position = mid;
            return packet;
        }
        if (value < sequence)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

TNetPacket* TNetChannel::FindBySequence(uint32_t sequence, int* position) {
    return Find<false>(sequence, position);
}

TNetPacket* TNetChannel::FindBySequenceNet(uint32_t sequence, int* position) {
    return Find<true>(sequence, position);
}

void TNetChannel::Seal(TNetPacket* packet) {
    packet->SetMask(history_);
    packet->SetSequence(nextSequence_++);
    packet->SetCheck(packet->Checksum());
    history_ = history_ << 1 | (packet->IsKeepAliveOnly() ? 0u : 1u);
    packet->SwapHeader();
}

TNetPacket* TNetChannel::OnReceive(TNetPacket* packet, int* synthesised, uint32_t* resendFrom) {
    int made = 0;
    if (synthesised) *synthesised = 0;
    if (resendFrom) *resendFrom = 0;
    const uint32_t sequence = packet->Sequence();
    if (sequence == 0) return packet;
    const int32_t d = static_cast<int32_t>(sequence - lastReceived_);
    if (lastReceived_ == 0 || d == 1) {
        lastReceived_ = sequence;
        receiveMask_ = packet->Mask();
        return packet;
    }
    if (d <= 0) {
        DropNewest();
        return nullptr;
    }
    if (d >= kMaxGap) {
        Reset();
        if (synthesised) *synthesised = -1;
        return nullptr;
    }

    // d - 1 packets are missing. Bit b of the received mask describes the packet b + 1
    // places before it: the oldest missing one is bit d - 2.
    const uint32_t mask = packet->Mask();
    int keepAlives = 0;
    while (keepAlives < d - 1 && !(mask >> (d - 2 - keepAlives) & 1u))
        ++keepAlives;
    const bool complete = keepAlives == d - 1;

    scratch_.CopyFrom(*packet);
    DropNewest();
    for (int k = 0; k < keepAlives; ++k) {
        TNetPacket* filler = Store();
        uint8_t keepAlive[1];
        NetMakeKeepAlive(keepAlive);
        filler->AddMessage(keepAlive);
        receiveMask_ <<= 1;
        filler->SetSequence(lastReceived_ + 1 + static_cast<uint32_t>(k));
        filler->SetMask(receiveMask_);
        filler->SetCheck(filler->Checksum());
        ++made;
    }
    if (synthesised) *synthesised = made;

    if (complete) {
        TNetPacket* placed = Store();
        placed->CopyFrom(scratch_);
        lastReceived_ = sequence;
        receiveMask_ = mask;
        return placed;
    }
    const int bit = d - 2 - keepAlives;
    if (bit < kResendWindow) {
        const uint32_t first = lastReceived_ + 1 + static_cast<uint32_t>(keepAlives);
        if (resendFrom) *resendFrom = first;
        lastReceived_ = first - 1;
        return nullptr;
    }
    Reset();
    if (synthesised) *synthesised = -1;
    return nullptr;
}
