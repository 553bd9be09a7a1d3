// Parsing untrusted netplay datagrams: anything the network sends.
#include "net/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// With the first byte odd, the rest gets a well-formed header (magic, check value and
// length), so that the fuzzer spends its time on the messages.
size_t Prepare(const uint8_t* data, size_t size, uint8_t* out) {
    if (size == 0 || !(data[0] & 1)) {
        std::memcpy(out, data, size);
        return size;
    }
    const size_t n = size - 1;
    std::memcpy(out, data + 1, n);
    if (n >= 16) {
        const uint16_t check = static_cast<uint16_t>(0x56 * n);
        out[0] = 0x34;
        out[1] = 0x56;
        out[2] = static_cast<uint8_t>(check >> 8);
        out[3] = static_cast<uint8_t>(check);
        out[12] = static_cast<uint8_t>(n >> 8);
        out[13] = static_cast<uint8_t>(n);
        out[14] = out[15] = 0;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize > 8192) return 0;
    static uint8_t buffer[8192];
    const size_t size = Prepare(input, inputSize, buffer);
    const uint8_t* data = buffer;
    TNetPacket packet;
    if (!packet.Parse(data, static_cast<int>(size))) return 0;
    // An accepted datagram is whole and valid, and every message passes its bounds.
    if (!packet.IsValid() || packet.TotalLength() != static_cast<int>(size)) std::abort();
    int bytes = TNetPacket::kHeaderSize;
    for (int i = 0; i < packet.Count(); ++i) {
        const uint8_t* m = packet.Message(i);
        if (!m || !NetMessageIsValid(m)) std::abort();
        bytes += NetMessageSize(m[0]);
    }
    if (bytes != packet.TotalLength()) std::abort();
    // Re-packed and sealed, it parses to the same messages.
    TNetPacket copy;
    for (int i = 0; i < packet.Count(); ++i)
        if (!copy.AddMessage(packet.Message(i))) std::abort();
    copy.SealUnsequenced();
    TNetPacket back;
    if (!back.Parse(copy.Bytes(), copy.TotalLength()) || back.Count() != packet.Count())
        std::abort();
    // The receive path must cope with whatever numbering the packet claims.
    TNetChannel channel;
    channel.Init(64);
    for (int k = 0; k < 3; ++k) {
        TNetPacket* stored = channel.Store();
        stored->CopyFrom(packet);
        stored->SetSequence(packet.Sequence() + static_cast<uint32_t>(k * (packet.Mask() & 31)));
        int synthesised = 0;
        uint32_t resendFrom = 0;
        channel.OnReceive(stored, &synthesised, &resendFrom);
        if (channel.Count() > channel.Capacity()) std::abort();
    }
    return 0;
}
