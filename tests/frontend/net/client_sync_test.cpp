// State digests and the state transfer: the digest report, the host's transfer with its
// trailer and chunking, the receivers' load and replay, and transfers that do not fit.
// The transfer streams the receivers get here are written by the test from the format:
// the zlib stream of the state and a big-endian trailer {sequence, length, PC}.

#include <random>

#include "machine/state/stream.h"
#include "tests/frontend/net/net_rig.h"

namespace netplay_test {
namespace {

Bytes NetState(CPU::CBoard& machine) {
    CPU::CSMem stream;
    stream.SetMode(true, 0);
    EXPECT_TRUE(machine.SaveState(&stream));
    stream.Flush();
    const TBuffer b = stream.ReadAll();
    return Bytes(b.ConstData(), b.ConstData() + b.Size());
}

// The transfer's byte stream for a state, as the host's client writes it.
Bytes TransferStream(const Bytes& state, uint32_t sequence, uint16_t pc) {
    Bytes plain = state;
    const uint32_t n = uint32_t(state.size());
    for (uint32_t v : {sequence, n})
        for (int shift = 24; shift >= 0; shift -= 8)
            plain.push_back(uint8_t(v >> shift));
    plain.push_back(uint8_t(pc >> 8));
    plain.push_back(uint8_t(pc));
    const TBuffer deflated = TBuffer(plain.data(), uint32_t(plain.size())).Compress();
    return Bytes(deflated.ConstData(), deflated.ConstData() + deflated.Size());
}

std::vector<Bytes> Chunks(const Bytes& stream) {
    std::vector<Bytes> chunks;
    size_t at = 0;
    for (;;) {
        const size_t n = std::min<size_t>(249, stream.size() - at);
        Bytes c = Record(kMsgStateChunk);
        NetPut16(c.data(), 1, uint16_t(n));
        std::copy(stream.begin() + long(at), stream.begin() + long(at + n), c.begin() + 7);
        chunks.push_back(c);
        at += n;
        if (n < 249) return chunks;
    }
}

class SyncTest : public ::testing::Test {
protected:
    struct tPlayer {
        tPlayer() : machine(&window) {
            machine.Reset(true, nullptr);
            for (int i = 0; i < 100; ++i)
                machine.CBoard::Run(20);
            net = std::make_unique<TConnected>(&machine, &machine.Vic(), &machine.Sid());
            client().AddSink(&sink);
        }
        void Join(uint8_t slot) {
            net->server.SendUnsequenced({ActivityReply(slot)});
            net->Deliver();
            net->client.FlushOutgoing();
            net->Sent();
        }
        CNetClient& client() { return net->client; }
        CPU::board_test::TFakeWindow window;
        TCountingBoard machine;
        TRecordingSink sink;
        std::unique_ptr<TConnected> net;
    };

    void SetUp() override {
        if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    }
};

TEST_F(SyncTest, TheDigestReportNamesTheRequestsPacketAndTellsStatesApart) {
    tPlayer a, b;
    a.Join(0);
    b.Join(1);
    auto digest = [](tPlayer& p) {
        // Some packets first, so that the request's sequence number is not 1.
        p.net->server.Send({Record(kMsgChat)});
        p.net->server.Send({Record(kMsgChat)});
        const uint32_t sequence = p.net->server.NextSequence();
        p.net->server.Send({Record(kMsgDigestRequest)});
        p.net->Deliver();
        const std::vector<Bytes> reports = RecordsOfType(p.net->Sent(), kMsgDigestAnswer);
        EXPECT_EQ(reports.size(), 1u);
        if (reports.empty()) return Bytes();
        EXPECT_EQ(NetGet32(reports[0].data(), 1), sequence);
        return Bytes(reports[0].begin() + 5, reports[0].end());
    };
    const Bytes first = digest(a);
    EXPECT_EQ(first.size(), 16u);
    // Two machines that did the same have the same state.
    EXPECT_EQ(digest(b), first);
    b.machine.Memory().WriteByte(0x0801, uint8_t(b.machine.Memory().Peek(0x0801) ^ 0xFF));
    EXPECT_NE(digest(b), first);
    EXPECT_EQ(digest(a), first);
}

TEST_F(SyncTest, TheNamedPlayerSendsItsDeflatedStateInChunksWithTheTrailer) {
    tPlayer host;
    host.Join(2);
    for (const uint8_t named : {uint8_t(1), uint8_t(2)}) {
        const uint32_t sequence = host.net->server.NextSequence();
        host.net->server.Send({Record(kMsgResync, {{1, named}})});
        host.net->Deliver();
        const Bytes state = NetState(host.machine); // the machine did not run since
        Bytes stream;
        std::vector<uint16_t> lengths;
        for (int pump = 0; pump < 400 && (pump == 0 || host.client().StateOutPending() > 0);
             ++pump) {
            if (pump > 0) host.client().Pump(20);
            host.client().FlushOutgoing();
            const std::vector<Bytes> chunks = RecordsOfType(host.net->Sent(), kMsgStateChunk);
            EXPECT_LE(chunks.size(), 4u);
            for (const Bytes& c : chunks) {
                const uint16_t n = NetGet16(c.data(), 1);
                EXPECT_EQ(NetGet32(c.data(), 3), 0u);
                lengths.push_back(n);
                stream.insert(stream.end(), c.begin() + 7, c.begin() + 7 + n);
            }
        }
        if (named != 2) {
            EXPECT_TRUE(lengths.empty());
            continue;
        }
        ASSERT_FALSE(lengths.empty());
        for (size_t i = 0; i + 1 < lengths.size(); ++i)
            EXPECT_EQ(lengths[i], 249) << "chunk " << i;
        EXPECT_LT(lengths.back(), 249);
        bool ok = false;
        const TBuffer plain = TBuffer(stream.data(), uint32_t(stream.size())).Uncompress(&ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(plain.Size(), state.size() + 10);
        EXPECT_TRUE(std::equal(state.begin(), state.end(), plain.ConstData()));
        const uint16_t pc = host.machine.Processor().Registers().pc;
        const uint32_t n = uint32_t(state.size());
        const Bytes trailer = {uint8_t(sequence >> 24), uint8_t(sequence >> 16),
                               uint8_t(sequence >> 8),  uint8_t(sequence),
                               uint8_t(n >> 24),        uint8_t(n >> 16),
                               uint8_t(n >> 8),         uint8_t(n),
                               uint8_t(pc >> 8),        uint8_t(pc)};
        EXPECT_EQ(Bytes(plain.ConstData() + state.size(), plain.ConstData() + plain.Size()),
                  trailer);
    }
}

TEST_F(SyncTest, AReceivedStateIsLoadedAndThePacketsSinceTheOrderRunAgain) {
    tPlayer source, player;
    player.Join(1);
    // The source machine differs: it ran on.
    for (int i = 0; i < 10; ++i)
        source.machine.CBoard::Run(20);
    const Bytes wanted = NetState(source.machine);

    const uint32_t order = player.net->server.NextSequence();
    player.net->server.Send({Record(kMsgResync, {{1, 0}})});
    player.net->server.Send({Record(kMsgKeepAlive), Record(kMsgKey, {{1, 0x05}})});
    player.net->server.Send({Chat(0, "HI")});
    player.net->Deliver();
    EXPECT_EQ(player.machine.runs, 1);
    EXPECT_EQ(player.client().Lines().size(), 1u);
    EXPECT_TRUE(RecordsOfType(player.net->Sent(), kMsgStateChunk).empty()); // not its slot

    const std::vector<Bytes> chunks = Chunks(TransferStream(wanted, order, 0x1234));
    std::vector<Bytes> last = {chunks.back(), Record(kMsgKey, {{1, 0x09}})};
    player.net->server.Send(std::vector<Bytes>(chunks.begin(), chunks.end() - 1));
    player.net->server.Send(last);
    player.net->Deliver();
    EXPECT_EQ(player.machine.loads, 1);
    EXPECT_EQ(NetState(player.machine), wanted);
    // The tick and the key again; the chat and the chunks not; the key after the last
    // chunk once, in the replay.
    EXPECT_EQ(player.machine.runs, 2);
    EXPECT_EQ(player.sink.events,
              (std::vector<std::string>{"key 0,1 down", "key 0,1 down", "key 0,2 down"}));
    EXPECT_EQ(player.client().Lines().size(), 1u);
    EXPECT_EQ(player.client().StateInBytes(), 0u);
}

TEST_F(SyncTest, TransfersThatDoNotFitAreDroppedAndTheirPacketGoesOn) {
    tPlayer source, player;
    player.Join(1);
    const Bytes state = NetState(source.machine);
    const uint32_t order = player.net->server.NextSequence();
    player.net->server.Send({Record(kMsgResync, {{1, 0}})});
    player.net->Deliver();

    // A trailer that names one byte more than the state holds.
    Bytes wrongStream;
    {
        Bytes plain(state.begin(), state.end() - 1);
        for (uint32_t v : {order, uint32_t(state.size())})
            for (int shift = 24; shift >= 0; shift -= 8)
                plain.push_back(uint8_t(v >> shift));
        plain.push_back(0);
        plain.push_back(0);
        const TBuffer d = TBuffer(plain.data(), uint32_t(plain.size())).Compress();
        wrongStream.assign(d.ConstData(), d.ConstData() + d.Size());
    }
    Bytes corrupt = TransferStream(state, order, 0);
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    const TBuffer tiny = TBuffer("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10).Compress();
    struct tCase {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"length does not match", wrongStream},
        {"corrupt zlib data", corrupt},
        {"only a trailer's worth", Bytes(tiny.ConstData(), tiny.ConstData() + tiny.Size())},
    };
    for (const tCase& c : cases) {
        player.sink.events.clear();
        std::vector<Bytes> chunks = Chunks(c.stream);
        const Bytes tail = chunks.back();
        chunks.pop_back();
        player.net->server.Send(chunks);
        player.net->server.Send({tail, Record(kMsgKey, {{1, 0x09}})});
        player.net->Deliver();
        EXPECT_EQ(player.machine.loads, 0) << c.name;
        EXPECT_EQ(player.client().StateInBytes(), 0u) << c.name;
        EXPECT_EQ(player.sink.events, std::vector<std::string>{"key 0,2 down"}) << c.name;
    }
}

TEST_F(SyncTest, AnOrderNoLongerInTheRingLoadsTheStateAndReplaysNothing) {
    tPlayer source, player;
    player.Join(1);
    player.net->server.Send({Record(kMsgKeepAlive)});
    player.net->Deliver();
    const int runs = player.machine.runs;
    const std::vector<Bytes> chunks = Chunks(TransferStream(NetState(source.machine), 999999, 0));
    player.net->server.Send(chunks);
    player.net->Deliver();
    EXPECT_EQ(player.machine.loads, 1);
    EXPECT_EQ(player.machine.runs, runs);
}

TEST_F(SyncTest, AStreamOfWholeChunksEndsWithAnEmptyOneAndADigestRequestDropsAHalfTransfer) {
    tPlayer source, player;
    player.Join(1);
    const Bytes state = NetState(source.machine);
    // Random bytes after the state grow the deflated stream byte by byte, until it is a
    // whole number of chunks.
    std::mt19937 random(7);
    Bytes padded = state, stream;
    for (int i = 0; i < 2000; ++i) {
        stream = TransferStream(padded, 1, 0);
        if (stream.size() % 249 == 0) break;
        padded.push_back(uint8_t(random()));
    }
    ASSERT_EQ(stream.size() % 249, 0u);
    std::vector<Bytes> chunks = Chunks(stream);
    ASSERT_EQ(NetGet16(chunks.back().data(), 1), 0);

    // Half of it, a digest request, then the rest: the rest alone fails the length check.
    const size_t half = chunks.size() / 2;
    player.net->server.Send(std::vector<Bytes>(chunks.begin(), chunks.begin() + long(half)));
    player.net->server.Send({Record(kMsgDigestRequest)});
    player.net->server.Send(std::vector<Bytes>(chunks.begin() + long(half), chunks.end()));
    player.net->Deliver();
    EXPECT_EQ(player.machine.loads, 0);
    EXPECT_EQ(player.client().StateInBytes(), 0u);

    // Whole, it completes only on the empty chunk.
    player.net->server.Send(std::vector<Bytes>(chunks.begin(), chunks.end() - 1));
    player.net->Deliver();
    EXPECT_EQ(player.machine.loads, 0);
    EXPECT_EQ(player.client().StateInBytes(), stream.size());
    player.net->server.Send({chunks.back()});
    player.net->Deliver();
    EXPECT_EQ(player.machine.loads, 1);
}

// Records handed to the client's receive path, four to a packet outside the channel.
void Handle(CNetClient& client, const std::vector<Bytes>& records) {
    for (size_t at = 0; at < records.size(); at += 4) {
        const std::vector<Bytes> some(records.begin() + long(at),
                                      records.begin() + long(std::min(records.size(), at + 4)));
        const Bytes d = Datagram(some);
        client.OnDatagram(d.data(), int(d.size()));
    }
}

TEST_F(SyncTest, AStateThatInflatesPastAnyMachineIsRefusedBeforeItIsLoaded) {
    tPlayer player;
    player.Join(1);
    // 70 MB of zeros with a trailer that claims them: about 70 kB on the wire.
    const Bytes zeros(size_t(70) << 20, 0);
    const Bytes bomb = TransferStream(zeros, 1, 0);
    ASSERT_LT(bomb.size(), 100000u);
    std::vector<Bytes> chunks = Chunks(bomb);
    chunks.push_back(Record(kMsgKey, {{1, 0x09}}));
    // Collected whole before the last chunk, then refused.
    Handle(player.client(), std::vector<Bytes>(chunks.begin(), chunks.end() - 2));
    EXPECT_EQ(player.client().StateInBytes(), 249u * (chunks.size() - 2));
    Handle(player.client(), std::vector<Bytes>(chunks.end() - 2, chunks.end()));
    EXPECT_EQ(player.machine.loads, 0);
    EXPECT_EQ(player.client().StateInBytes(), 0u);
    // The game goes on: the key after it acts, and the next transfer is taken.
    EXPECT_EQ(player.sink.events, std::vector<std::string>{"key 0,2 down"});
    tPlayer source;
    Handle(player.client(), Chunks(TransferStream(NetState(source.machine), 1, 0)));
    EXPECT_EQ(player.machine.loads, 1);
}

TEST_F(SyncTest, APlayerWithoutASlotTakesNoTransfer) {
    tPlayer source, player; // never joined
    player.net->server.Send(Chunks(TransferStream(NetState(source.machine), 1, 0)));
    player.net->Deliver();
    EXPECT_EQ(player.machine.loads, 0);
    EXPECT_EQ(player.client().StateInBytes(), 0u);
}

} // namespace
} // namespace netplay_test
