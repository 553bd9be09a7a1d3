// Parsing untrusted netplay datagrams: anything the network sends.
#include "net/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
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
    if (!back.Parse(copy.Bytes(), copy.TotalLength()) || back.Count() != packet.Count()) std::abort();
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
