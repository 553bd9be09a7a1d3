// Whole games against Ombrel's own game server on loopback: front-end boards join through
// their netplay client, the server numbers the players, relays keys and chat, runs its
// digest cycle and, when it lets them, the host's stream. The quick snapshot of a netplay
// game is taken and loaded by every player when the server's copy of the command arrives.
// The server binds a free port of its own, so the tests share nothing fixed.

#include <cstdlib>
#include <memory>
#include <string>

#include "net/server.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/frontend/net/net_rig.h"
#include "tests/util/temp_folder.h"

namespace netplay_test {
namespace {

using CPU::front_test::TFrontWindow;
using CPU::front_test::TTestBoard;
using OmbrelNET::CNetServer;

constexpr uint16_t kScratch = 0xC000; // free RAM at the READY prompt
constexpr uint32_t kBorderColour = 0xD020;
constexpr uint8_t kRed = 2;
constexpr uint16_t kGamePort = 35999; // only named in the directory, never bound

// HOME and XDG_CONFIG_HOME in a folder of the test's own, so the quick snapshot file lands
// there; the previous values come back afterwards.
class TOwnHome {
public:
    TOwnHome() {
        for (tKept& k : kept_) {
            if (const char* v = std::getenv(k.name)) k.had = true, k.value = v;
            setenv(k.name, folder_.Path().c_str(), 1);
        }
    }
    ~TOwnHome() {
        for (const tKept& k : kept_)
            k.had ? setenv(k.name, k.value.c_str(), 1) : unsetenv(k.name);
    }

private:
    struct tKept {
        const char* name;
        bool had = false;
        std::string value;
    };
    TTempFolder folder_;
    tKept kept_[2] = {{"HOME", false, {}}, {"XDG_CONFIG_HOME", false, {}}};
};

// The front end's test board, counting the states it loads.
class TSeatBoard : public TTestBoard {
public:
    using TTestBoard::TTestBoard;
    bool LoadState(CPU::ISStream* stream) override {
        ++loads;
        return TTestBoard::LoadState(stream);
    }
    int loads = 0;
};

// One player: a front-end board at the READY prompt.
struct tSeat {
    tSeat() : board(&window, &loop, false, &clock) {
        board.Config().Record().SetValue(CPU::kIdFastStartup, 1);
        board.PowerOn(true, nullptr);
        for (int t = 0; t < 1000; t += 20)
            board.Run(20);
    }
    CNetClient* Client() { return dynamic_cast<CNetClient*>(board.NetClient()); }
    // One pass of the message loop: the active board (the client while a game runs).
    void Pass() { board.ActiveBoard()->Run(20); }
    uint8_t Peek(uint16_t address) { return board.Memory().ReadByte(address); }
    void Poke(uint16_t address, uint8_t value) { board.Memory().WriteByte(address, value); }
    bool Says(const std::string& text) {
        CNetClient* c = Client();
        if (!c) return false;
        for (const OmbrelNET::TNetLine& l : c->Lines())
            if (l.text == text) return true;
        return false;
    }

    TFrontWindow window;
    CPU::board_test::TFakeLoop loop;
    CPU::board_test::TFakeClock clock;
    TSeatBoard board;
};

class NetGame : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    }
    void TearDown() override {
        // Clients first: a server that is gone can no longer be told anything anyway.
        for (auto& s : seats)
            s->board.DisconnectNet();
        server.Stop();
    }
    void StartServer(bool streaming) {
        server.SetStreamingAllowed(streaming);
        // A further game on a port of its own, listed after the server's own game.
        const CNetServer::tGameEntry games[] = {{"GAME", kGamePort}};
        ASSERT_TRUE(server.StartWithEntries(tSocketAddressInet("127.0.0.1", 0), games, 1));
        port = server.BoundAddress().GetPort();
        ASSERT_NE(port, 0);
    }
    tSeat& Join(const char* name) {
        seats.push_back(std::make_unique<tSeat>());
        tSeat& s = *seats.back();
        s.board.ConnectNet("127.0.0.1", port, name);
        EXPECT_NE(s.Client(), nullptr);
        return s;
    }
    // Passes of every player's loop until the predicate holds; false on time-out.
    template <typename F> bool Until(F done, int maxMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            for (auto& s : seats)
                s->Pass();
        }
        return true;
    }
    // Two players that both know their slots and each other.
    void TwoPlayers() {
        tSeat& a = Join("ALICE");
        ASSERT_TRUE(Until([&] { return a.Client()->OwnSlot() >= 0; }));
        tSeat& b = Join("BOB");
        ASSERT_TRUE(Until([&] {
            return NetRosterCount(a.Client()->Roster()) == 2 &&
                   NetRosterCount(b.Client()->Roster()) == 2;
        }));
    }
    tSeat& A() { return *seats[0]; }
    tSeat& B() { return *seats[1]; }

    TOwnHome home;
    CNetServer server;
    uint16_t port = 0;
    std::vector<std::unique_ptr<tSeat>> seats;
};

TEST_F(NetGame, PlayersJoinInLockStepAndShareKeysAndChat) {
    StartServer(false);
    TwoPlayers();
    CNetClient& a = *A().Client();
    CNetClient& b = *B().Client();
    EXPECT_EQ(a.OwnSlot(), 0);
    EXPECT_EQ(b.OwnSlot(), 1);
    EXPECT_TRUE(a.IsHost());
    EXPECT_FALSE(b.IsHost());
    EXPECT_EQ(a.ModeFlags(), 0) << "the server allows no streaming: lock-step";
    EXPECT_TRUE(A().Says("Server: BOB joined the game"));
    EXPECT_TRUE(B().Says("Server: Current game host is ALICE"));
    EXPECT_FALSE(B().Says("Server: BOB joined the game"));
    // The client stands in for the machine, which it serves.
    EXPECT_EQ(A().board.ActiveBoard(), static_cast<CPU::IBoard*>(&a));
    EXPECT_EQ(a.Page(), static_cast<CPU::IBoard*>(&A().board));

    // A key that A's CIA pair reports acts on both machines once the server's copy is back.
    constexpr uint32_t kRow = 1, kColumn = 2;
    a.Key(kRow, kColumn, true);
    ASSERT_TRUE(Until([&] {
        return A().board.Cias().Matrix().IsDown(kRow, kColumn) &&
               B().board.Cias().Matrix().IsDown(kRow, kColumn);
    }));
    a.Key(kRow, kColumn, false);
    ASSERT_TRUE(Until([&] {
        return !A().board.Cias().Matrix().IsDown(kRow, kColumn) &&
               !B().board.Cias().Matrix().IsDown(kRow, kColumn);
    }));

    // A chat line typed on A shows on B under A's name; a command is never sent.
    A().board.Command(CPU::CBoardScreen::kCommandChat);
    for (char c : std::string("/list"))
        A().board.ActiveBoard()->Char(uint8_t(c));
    A().board.ActiveBoard()->Char(13);
    EXPECT_TRUE(A().Says("0: ALICE /GAME-HOST"));
    EXPECT_TRUE(A().Says("1: BOB "));
    a.OpenChat();
    for (char c : std::string("HI BOB"))
        a.Char(uint8_t(c));
    a.Char(13);
    ASSERT_TRUE(Until([&] { return B().Says("ALICE: HI BOB"); }));
    EXPECT_FALSE(B().Says("ALICE: /list"));
}

TEST_F(NetGame, ADatagramFromAnyoneButTheServerNeverReachesTheGame) {
    StartServer(false);
    TwoPlayers();
    CNetClient& b = *B().Client();
    // A stranger sends B a well-formed key packet straight to its port.
    TScriptedServer stranger;
    const Bytes key = Datagram({Record(kMsgKey, {{1, NetKeyEvent(3, 4, true)}})}, 1);
    for (int i = 0; i < 20; ++i)
        stranger.SendTo(key, tSocketAddressInet("127.0.0.1", b.LocalPort()));
    // The game goes on (ticks keep arriving), the key never acts.
    const uint32_t before = b.ReceiveRing().LastReceived();
    ASSERT_TRUE(Until([&] { return b.ReceiveRing().LastReceived() > before + 20; }));
    EXPECT_FALSE(B().board.Cias().Matrix().IsDown(3, 4));
    EXPECT_EQ(b.OwnSlot(), 1);
}

TEST_F(NetGame, QuickSaveAndLoadAreTakenByEveryPlayerAtTheServersCopy) {
    StartServer(false);
    TwoPlayers();
    for (auto& s : seats)
        s->Poke(kScratch, 0x11);
    // B saves: the command goes out, and each board takes its in-memory snapshot when the
    // server's copy comes back. B's own file is written at once.
    B().board.ActiveBoard()->Command(CPU::CBoardScreen::kCommandQuickSave);
    ASSERT_TRUE(Until([&] {
        return !A().board.QuickSnapshot().IsEmpty() && !B().board.QuickSnapshot().IsEmpty();
    }));
    EXPECT_TRUE(
        std::filesystem::exists(platform::ToUtf8(CPU::CBoardScreen::QuickSnapshotPath().c_str())));
    EXPECT_STREQ(A().board.StatusText(), "Snapshot Saved");
    EXPECT_STREQ(B().board.StatusText(), "Snapshot Saved");

    // Both change, A loads: both come back to what they saved, neither loaded at once.
    for (auto& s : seats)
        s->Poke(kScratch, 0x22);
    A().board.ActiveBoard()->Command(CPU::CBoardScreen::kCommandQuickLoad);
    EXPECT_EQ(A().Peek(kScratch), 0x22) << "the load waits for the server's copy";
    ASSERT_TRUE(Until([&] { return A().Peek(kScratch) == 0x11 && B().Peek(kScratch) == 0x11; }));
    // Still in the game: the loaded snapshot did not end it.
    EXPECT_EQ(A().board.ActiveBoard(), static_cast<CPU::IBoard*>(A().Client()));
    EXPECT_EQ(B().Client()->OwnSlot(), 1);
}

TEST_F(NetGame, ADifferingMachineTakesTheHostsStateAtTheDigestCycle) {
    StartServer(false);
    TwoPlayers();
    A().Poke(kScratch, 0x44);
    B().Poke(kScratch, 0x33);
    // The server asks for digests every 400 ticks (8 s); B's differs, the host sends its
    // state and both load it.
    ASSERT_TRUE(Until([&] { return B().Peek(kScratch) == 0x44; }, 30000));
    EXPECT_EQ(A().Peek(kScratch), 0x44);
    EXPECT_EQ(B().Client()->StateInBytes(), 0u);
    // From the same state the machines stay the same: the next cycle finds nothing to mend.
    ASSERT_TRUE(Until([&] { return A().board.loads == 1 && B().board.loads == 1; }));
    Until([] { return false; }, 10000);
    EXPECT_EQ(A().board.loads, 1);
    EXPECT_EQ(B().board.loads, 1);
    // Both still play in step: a key reaches both.
    A().Client()->Key(5, 5, true);
    EXPECT_TRUE(Until([&] {
        return A().board.Cias().Matrix().IsDown(5, 5) && B().board.Cias().Matrix().IsDown(5, 5);
    }));
}

TEST_F(NetGame, TheHostStreamsItsPictureAndTheOtherMachineStandsStill) {
    StartServer(true);
    TwoPlayers();
    CNetClient& a = *A().Client();
    CNetClient& b = *B().Client();
    // Every player wished for streaming: the repeated joins bring the server's decision.
    ASSERT_TRUE(Until([&] { return a.IsStreaming() && b.IsStreaming(); }));
    ASSERT_TRUE(a.IsHost());
    A().Poke(kBorderColour, kRed);
    const uint32_t red = A().board.Vic().Palette()[kRed];
    // The frame's first pixel is the border's (bottom row first).
    ASSERT_TRUE(Until([&] { return B().board.Vic().FrameBuffer()[0] == red; }));
    EXPECT_EQ(A().board.Vic().FrameBuffer()[0], red);
    // The colour reached B as a picture only: its machine does not run.
    EXPECT_NE(B().Peek(kBorderColour) & 0x0F, kRed);
    const uint16_t pc = B().board.Processor().Registers().pc;
    for (int i = 0; i < 20; ++i)
        for (auto& s : seats)
            s->Pass();
    EXPECT_EQ(B().board.Processor().Registers().pc, pc);
}

TEST_F(NetGame, ASearchFindsTheServerAndItsGames) {
    StartServer(false);
    CNetClient search;
    ASSERT_TRUE(search.Open(nullptr, tSocketAddressInet(), false));
    search.SendSearchRequest(tSocketAddressInet("127.0.0.1", port));
    // One answer a game, each listed under the port its text names.
    ASSERT_TRUE(RunUntil(search, [&] { return search.ServerList().size() == 2; }));
    std::vector<std::string> texts;
    for (const OmbrelNET::TServerInfo& info : search.ServerList()) {
        const std::string text(reinterpret_cast<const char*>(info.record + netmsg::kDirText),
                               size_t(NetDirectoryTextLength(info.record)));
        EXPECT_EQ(text.substr(text.find(':') + 1), std::to_string(info.address.GetPort()));
        texts.push_back(text.substr(text.find(':')));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{":" + std::to_string(port),
                                               ":" + std::to_string(kGamePort)}));
    EXPECT_EQ(search.ServerList()[1].address.GetPort(), kGamePort);
    const OmbrelNET::TServerInfo& game = search.ServerList()[1];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(game.record + netmsg::kDirText), 5),
              "GAME:");
    EXPECT_EQ(search.Kind(), CPU::IBoard::kKindNetClient);
}

} // namespace
} // namespace netplay_test
