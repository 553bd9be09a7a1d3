// The netplay client's receive path: whatever a server (or anyone pretending to be one)
// sends. The input is cut into datagrams; with the first byte odd, each datagram gets a
// well-formed header around records of the input's choosing, so that the fuzzer spends
// its time on the records (joins, rosters, streams, state transfers, chat). The client
// plays with a real machine, screen and sound chip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frontend/net/net_client.h"
#include "machine/board/board.h"
#include "net/messages.h"
#include "net/packet.h"

namespace {

struct tGame {
    tGame() : machine(nullptr, nullptr, false) {
        machine.Reset(true, nullptr);
        client.SetScreen(&machine.Vic());
        client.SetSound(&machine.Sid());
        client.SetTimeSource([this] { return now; });
        // Nobody listens on the discard port; what the client sends is lost harmlessly.
        client.Open(&machine, tSocketAddressInet("127.0.0.1", 9), true);
    }
    CPU::CBoard machine;
    OmbrelNET::CNetClient client;
    uint32_t now = 36000000;
};

// Records of the input's choosing in one sealed packet: the type byte of each record is
// taken modulo the catalogue, its body from the input (zeros past its end).
size_t Packet(const uint8_t* data, size_t size, uint32_t sequence, TNetPacket& out) {
    size_t used = 0;
    const int records = size > 0 ? 1 + data[used++] % 4 : 0;
    for (int r = 0; r < records && used < size; ++r) {
        uint8_t record[kNetMaxMessageSize] = {};
        record[0] = uint8_t(1 + data[used] % kMsgMachineState);
        const size_t length = size_t(NetMessageSize(record[0]));
        const size_t take = std::min(length - 1, size - used - 1);
        std::memcpy(record + 1, data + used + 1, take);
        used += 1 + take;
        out.AddMessage(record);
    }
    out.SetSequence(sequence);
    out.SetMask(0);
    out.SetCheck(out.Checksum());
    out.SwapHeader();
    return used;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static tGame* game = new tGame();
    if (size == 0 || size > 16384) return 0;
    const bool shaped = (input[0] & 1) != 0;
    size_t at = 1;
    uint32_t sequence = 1;
    while (at < size) {
        if (shaped) {
            // A sequence step (0 = outside the channel), then the records.
            const uint8_t step = input[at++];
            sequence = step == 0 ? 0 : sequence + step % 8;
            TNetPacket packet;
            at += Packet(input + at, size - at, sequence, packet);
            game->client.OnDatagram(packet.Bytes(), packet.TotalLength());
        } else {
            // Raw bytes, one datagram of the length the next byte names.
            const size_t n = std::min<size_t>(size - at, std::max<size_t>(1, input[at] * 8u));
            game->client.OnDatagram(input + at, int(n));
            at += n;
        }
        game->client.Pump(20);
        game->client.FlushOutgoing();
        game->client.DrawChat();
        game->now += 20;
    }
    return 0;
}
