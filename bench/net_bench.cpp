// Netplay: datagram parsing, one game tick with a full table of players, and encoding a
// changed frame for host streaming (the target there is under 2 ms a frame, so that a
// 20 ms tick keeps most of its time for the machine).
#include "net/packet.h"
#include "net/screen_codec.h"
#include "net/server.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> SampleDatagram() {
    TNetPacket p;
    uint8_t key[2] = {kMsgKey, 0xF1};
    uint8_t port[3] = {kMsgPort, 0x1F, 0};
    uint8_t chat[256] = {kMsgChat};
    NetPut16(chat, 1, 20);
    uint8_t resend[5] = {kMsgResendRequest};
    p.AddMessage(key);
    p.AddMessage(port);
    p.AddMessage(chat);
    p.AddMessage(resend);
    p.SealUnsequenced();
    return std::vector<uint8_t>(p.Bytes(), p.Bytes() + p.TotalLength());
}

void BM_NetPacketParse(benchmark::State& state) {
    const std::vector<uint8_t> d = SampleDatagram();
    TNetPacket p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.Parse(d.data(), static_cast<int>(d.size())));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetPacketParse);

// Eight players each send a key and their joystick every tick; the server relays it all.
class CBenchPort : public OmbrelNET::INetDatagramPort {
public:
    int ReceiveFrom(void* buffer, int size, tSocketAddressInet* from) override {
        if (inbox.empty()) return -1;
        const auto& d = inbox.front();
        const int n = std::min(size, static_cast<int>(d.first.size()));
        std::memcpy(buffer, d.first.data(), static_cast<size_t>(n));
        *from = d.second;
        inbox.pop_front();
        return n;
    }
    int SendTo(const void*, int length, const tSocketAddressInet&) override {
        ++sent;
        return length;
    }
    std::deque<std::pair<std::vector<uint8_t>, tSocketAddressInet>> inbox;
    long sent = 0;
};

void BM_NetServerTickEightPlayers(benchmark::State& state) {
    CBenchPort port;
    OmbrelNET::CNetServer server(&port);
    server.Open(tSocketAddressInet("127.0.0.1", 35272), nullptr, 0);
    std::vector<tSocketAddressInet> players;
    std::vector<TNetChannel> channels(8);
    for (int i = 0; i < 8; ++i) {
        players.emplace_back("127.0.0.1", static_cast<uint16_t>(41000 + i));
        channels[static_cast<size_t>(i)].Init(64);
    }
    auto send = [&](int i, std::initializer_list<const uint8_t*> messages) {
        TNetPacket* p = channels[static_cast<size_t>(i)].Store();
        for (const uint8_t* m : messages)
            p->AddMessage(m);
        channels[static_cast<size_t>(i)].Seal(p);
        port.inbox.push_back({std::vector<uint8_t>(p->Bytes(), p->Bytes() + p->TotalLength()),
                              players[static_cast<size_t>(i)]});
    };
    uint8_t join[13] = {kMsgJoin, 1, 0xFF, 0, 0, 'P'};
    for (int i = 0; i < 8; ++i)
        send(i, {join});
    server.Step();
    uint8_t key[2] = {kMsgKey, 0x01};
    uint8_t joy[3] = {kMsgPort, 0x1F, 0};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 8; ++i) {
            joy[2] = static_cast<uint8_t>(i & 1);
            send(i, {key, joy});
        }
        state.ResumeTiming();
        server.Step();
    }
    benchmark::DoNotOptimize(port.sent);
}
BENCHMARK(BM_NetServerTickEightPlayers);

constexpr uint32_t kPalette[16] = {0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43,
                                   0x352879, 0xB8C76F, 0x6F4F25, 0x433900, 0x9A6759, 0x444444,
                                   0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595};

// A game-like picture: border, a screen of text-like noise and a moving sprite block.
void DrawFrame(std::vector<uint32_t>& f, int t) {
    constexpr int W = TScreenCodec::kFrameWidth, H = TScreenCodec::kFrameHeight;
    std::mt19937 random(42);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const bool screen = c >= 24 && c < 344 && r >= 35 && r < 235;
            f[static_cast<size_t>(r * W + c)] =
                screen ? kPalette[(random() % 5 == 0) ? 1 : 6] : kPalette[14];
        }
    for (int r = 80; r < 101; ++r)
        for (int c = 0; c < 24; ++c)
            f[static_cast<size_t>(r * W + 40 + (t * 3) % 280 + c)] = kPalette[7];
}

void BM_ScreenCodecEncodeChangedFrame(benchmark::State& state) {
    std::vector<uint32_t> a(TScreenCodec::kFrameWidth * TScreenCodec::kFrameHeight);
    std::vector<uint32_t> b(a.size());
    DrawFrame(a, 0);
    DrawFrame(b, 1);
    TScreenCodec codec;
    codec.Reset(kPalette);
    codec.Encode(a.data(), TScreenCodec::kFrameWidth, TScreenCodec::kFrameHeight);
    bool flip = false;
    for (auto _ : state) {
        // Alternating frames: every one differs from the one before.
        benchmark::DoNotOptimize(codec.Encode((flip ? a : b).data(), TScreenCodec::kFrameWidth,
                                              TScreenCodec::kFrameHeight));
        flip = !flip;
    }
}
BENCHMARK(BM_ScreenCodecEncodeChangedFrame)->Unit(benchmark::kMillisecond);

} // namespace
