// The network page: its lines with and without servers, the searches it sends in turn,
// editing the lookup address and the player name, joining, ending and leaving, and the
// player name for the settings file.

#include "frontend/net/net_config_page.h"
#include "machine/vic/vic.h"
#include "platform/virtual_keys.h"
#include "tests/frontend/net/net_rig.h"

namespace netplay_test {
namespace {

using CPU::CNetConfig;
using namespace platform::virtual_keys;

class TPageBoard : public CPU::CBoard {
public:
    explicit TPageBoard(CPU::IWindow* window) : CBoard(window, nullptr, false) {}
    void ConnectNet(const char* host, uint32_t port, const char* name) override {
        connects.push_back(std::string(host ? host : "(page)") + ":" + std::to_string(port) +
                           " as " + (name ? name : "(none)"));
    }
    void DisconnectNet() override { ++disconnects; }
    std::vector<std::string> connects;
    int disconnects = 0;
};

class NetPageTest : public ::testing::Test {
protected:
    NetPageTest() : board(&window), page(board) {}
    void SetUp() override {
        page.SetSearchTargets(local.Address(), broadcast.Address());
        board.Vic().EnableOverlay(true);
        board.SetActiveBoard(&page);
        page.StartSearch();
    }
    // A search answer from `server`, taken in by the page's runs.
    void Answer(TScriptedServer& server, const char* text) {
        TNetPacket p;
        const Bytes d = Directory(text);
        p.AddMessage(d.data());
        p.SealUnsequenced();
        tSocketAddressInet to("127.0.0.1", page.SearchClient().LocalPort());
        server.SendTo(Bytes(p.Bytes(), p.Bytes() + p.TotalLength()), to);
        for (int i = 0; i < 5; ++i)
            page.Run(20);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const CPU::TNetConfigLine& l : page.Lines())
            out.push_back(l.text);
        return out;
    }
    void Keys(const std::string& keys) {
        for (char k : keys)
            page.KeyDown(uint8_t(k));
    }

    CPU::board_test::TFakeWindow window;
    TPageBoard board;
    TScriptedServer local, broadcast;
    CNetConfig page;
};

TEST_F(NetPageTest, WithNoServerTheNoticeStandsAndEnterOnItEditsTheName) {
    const std::vector<CPU::TNetConfigLine>& lines = page.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "xxx.xxx.xxx.xxx");
    EXPECT_EQ(lines[0].row, 4);
    EXPECT_EQ(lines[0].id, CNetConfig::kIdAddress);
    EXPECT_EQ(lines[1].text, "<Not Set>");
    EXPECT_EQ(lines[1].row, 6);
    EXPECT_EQ(lines[2].text.substr(0, 28), "No Server Found - Searching ");
    EXPECT_EQ(lines[2].row, 14);
    EXPECT_EQ(lines[2].id, CNetConfig::kIdName);
    EXPECT_EQ(page.Selection(), 0);
    page.KeyDown(kVkDown);
    page.KeyDown(kVkDown);
    page.KeyDown(kVkDown); // no fourth line
    EXPECT_EQ(page.Selection(), 2);
    page.KeyDown(kVkReturn);
    ASSERT_TRUE(page.IsEditing());
    Keys("BOB");
    page.KeyDown(kVkReturn);
    EXPECT_EQ(page.NameText(), "BOB");
    EXPECT_STREQ(page.PlayerNameOrNone(), "BOB");
}

TEST_F(NetPageTest, TheSpinnerTurnsOnceEveryTwoRebuilds) {
    std::vector<uint8_t> spinner;
    for (int i = 0; i < 4; ++i) {
        page.Run(100);
        spinner.push_back(uint8_t(page.Lines()[2].text[28]));
    }
    // StartSearch drew the first turn.
    EXPECT_EQ(spinner, (std::vector<uint8_t>{0xFF, 0x7F, 0x7F, 0xFF}));
}

TEST_F(NetPageTest, SearchesGoToTheTargetsInTurnOneEvery100Ms) {
    local.Receive();
    broadcast.Receive();
    std::string order;
    for (int i = 0; i < 7; ++i) {
        page.Run(50);
        // Loopback delivers at once: what was sent is waiting.
        for (const tPacket& p : local.Receive())
            if (p.records.size() == 1 && p.records[0][0] == kMsgDirectory) order += 'L';
        for (const tPacket& p : broadcast.Receive())
            if (p.records.size() == 1 && p.records[0][0] == kMsgDirectory) order += 'B';
        order += '.';
    }
    // The lookup address is not valid: only two targets. StartSearch set the timer so
    // that the first run asks at once.
    EXPECT_EQ(page.TargetCount(), 2);
    EXPECT_EQ(order, "L..B..L..B.");
}

TEST_F(NetPageTest, AServersGamesAreListedWithTheirPortsAndTheJoinedOneMarked) {
    TScriptedServer server;
    Answer(server, "GAME0:35280,GAME1:35281,NOPORT,GAME2:35282");
    const std::vector<CPU::TNetConfigLine>& lines = page.Lines();
    ASSERT_EQ(lines.size(), 5u);
    const struct {
        const char* text;
        int32_t id, row;
        uint16_t port;
    } games[] = {{"127.0.0.1/GAME0", 0, 14, 35280},
                 {"127.0.0.1/GAME1", 1, 15, 35281},
                 {"127.0.0.1/GAME2", 2, 16, 35282}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i + 2].text, games[i].text);
        EXPECT_EQ(lines[i + 2].id, games[i].id);
        EXPECT_EQ(lines[i + 2].row, games[i].row);
        EXPECT_EQ(lines[i + 2].target.GetPort(), games[i].port);
    }

    // Joined to the second game: it says so, and "End Current Session" stands at row 8.
    CNetClient joined;
    ASSERT_TRUE(joined.Open(nullptr, tSocketAddressInet("127.0.0.1", 35281), true));
    page.SetConnectedClient(&joined, true);
    page.Run(100);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "xxx.xxx.xxx.xxx", "<Not Set>", "End Current Session", "127.0.0.1/GAME0",
                           "127.0.0.1/GAME1 - CONNECTED", "127.0.0.1/GAME2"}));
    EXPECT_EQ(page.Lines()[2].row, 8);
    EXPECT_EQ(page.Lines()[2].id, CNetConfig::kIdEnd);
    page.SetConnectedClient(nullptr, false);
}

TEST_F(NetPageTest, EnterOnAGameJoinsItAndLeavesThePage) {
    TScriptedServer server;
    Answer(server, "GAME0:35280,GAME1:35281");
    page.SetPlayerName(u"ALICE");
    page.KeyDown(kVkDown);
    page.KeyDown(kVkDown);
    page.KeyDown(kVkDown);
    page.KeyDown(kVkReturn);
    EXPECT_EQ(board.connects, std::vector<std::string>{"127.0.0.1:35281 as ALICE"});
    EXPECT_EQ(board.ActiveBoard(), static_cast<CPU::IBoard*>(&board));
    EXPECT_FALSE(page.SearchClient().IsOpen()); // the search stopped
}

TEST_F(NetPageTest, EndingTheSessionAndTheKeysThatDoItWhateverIsSelected) {
    CNetClient joined;
    ASSERT_TRUE(joined.Open(nullptr, tSocketAddressInet("127.0.0.1", 35281), true));
    page.SetConnectedClient(&joined, true);
    page.Run(100);
    page.KeyDown(kVkDown);
    page.KeyDown(kVkDown);
    page.KeyDown(kVkReturn); // "End Current Session"
    EXPECT_EQ(board.disconnects, 1);
    page.KeyDown(kVkUp);
    page.KeyDown(kVkReturn); // editing the name...
    ASSERT_TRUE(page.IsEditing());
    page.KeyDown(kVkSpace); // ...Space still ends the session
    page.KeyDown(kVkControl);
    EXPECT_EQ(board.disconnects, 3);
    page.SetConnectedClient(nullptr, false);
}

TEST_F(NetPageTest, TypingTheLookupAddress) {
    struct tCase {
        const char* digits;
        bool cancel;
        const char* shown;
        const char* target; // null: no lookup target
    } cases[] = {
        {"192168001001", false, "192.168.001.001", "192.168.1.1"},
        {"010000001005", false, "010.000.001.005", "10.0.1.5"},
        {"255255255255", false, "255.255.255.255", nullptr}, // inet_addr's error value
        {"12", true, "255.255.255.255", nullptr},            // cancelled: as it was
        {"127000000001", false, "127.000.000.001", "127.0.0.1"},
    };
    for (const tCase& c : cases) {
        page.KeyDown(kVkUp);
        page.KeyDown(kVkUp);
        page.KeyDown(kVkReturn);
        ASSERT_TRUE(page.IsEditing()) << c.digits;
        page.KeyDown('A'); // letters are not taken in the address
        Keys(c.digits);
        if (c.cancel) page.KeyDown(kVkEscape);
        EXPECT_FALSE(page.IsEditing()) << c.digits;
        EXPECT_EQ(page.AddressText(), c.shown);
        if (c.target) {
            char text[64];
            ASSERT_TRUE(page.LookupTarget().ToText(text, sizeof(text)));
            EXPECT_STREQ(text, c.target);
            EXPECT_EQ(page.LookupTarget().GetPort(), 35272);
            EXPECT_EQ(page.TargetCount(), 3);
        } else {
            EXPECT_FALSE(page.LookupTarget().IsValid()) << c.digits;
            EXPECT_EQ(page.TargetCount(), 2);
        }
    }
}

TEST_F(NetPageTest, BackspaceInTheAddressStepsOverTheDotsAndKeepsTheCharacters) {
    page.KeyDown(kVkReturn); // the address line is selected first
    Keys("1234");            // "123." then "4"
    page.KeyDown(kVkBack);   // back to the 4
    page.KeyDown(kVkBack);   // over the dot to the 3
    Keys("9");
    page.KeyDown(kVkEscape);
    EXPECT_EQ(page.AddressText(), "xxx.xxx.xxx.xxx");
    page.KeyDown(kVkReturn);
    Keys("1234");
    page.KeyDown(kVkBack);
    page.KeyDown(kVkBack);
    Keys("9");
    page.KeyDown(kVkReturn);
    EXPECT_EQ(page.AddressText(), "129.4xx.xxx.xxx");
}

TEST_F(NetPageTest, TheNameTakesEightLettersAndBackspaceRemoves) {
    page.KeyDown(kVkDown);
    page.KeyDown(kVkReturn);
    Keys("ABCDEFGHI"); // the edit ends after the eighth
    EXPECT_FALSE(page.IsEditing());
    EXPECT_EQ(page.NameText(), "ABCDEFGH");
    page.KeyDown(kVkReturn);
    Keys("XY");
    page.KeyDown(kVkBack);
    page.KeyDown(kVkReturn);
    EXPECT_EQ(page.NameText(), "X");
    page.KeyDown(kVkReturn);
    Keys("Q");
    page.KeyDown(kVkLeft); // cancelled
    EXPECT_EQ(page.NameText(), "X");
}

TEST_F(NetPageTest, TheMouseSelectsAndARightClickAnywhereCloses) {
    page.OnMouseMove(0, 0, 3, 6, 0);
    EXPECT_EQ(page.Selection(), 1);
    page.OnMouseMove(0, 0, 3, 5, 0); // a row without a line
    EXPECT_EQ(page.Selection(), 1);
    page.OnMouseDown(0, 0, 3, 6, 0, 0);
    EXPECT_TRUE(page.IsEditing());
    page.KeyDown(kVkEscape);
    page.OnMouseDown(0, 0, -1, -1, 2, 0);
    EXPECT_EQ(board.ActiveBoard(), static_cast<CPU::IBoard*>(&board));
}

TEST_F(NetPageTest, TheSelectedLineIsDrawnOnRed) {
    // The glyphs come from the character ROM.
    if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    board.Reset(true, nullptr);
    board.Vic().EnableOverlay(true);
    page.Draw(1);
    CPU::CVic& vic = board.Vic();
    auto colourAt = [&](int32_t column, int32_t row) {
        const uint32_t* p = vic.GetScreenBuffer();
        const int32_t x = 24 + 8 * column, y = 43 + 8 * row;
        for (int32_t i = 0; i < 16; ++i)
            if (vic.Palette()[i] == p[(283 - y) * 368 + x]) return i;
        return -1;
    };
    EXPECT_EQ(colourAt(0, 6), 2); // the name line's background
    EXPECT_EQ(colourAt(0, 4), 6);
    EXPECT_GT(window.presents, 0);
}

TEST(NetPageName, ThePlayerNameForTheSettingsFile) {
    CPU::board_test::TFakeWindow window;
    TPageBoard board(&window);
    CNetConfig page(board);
    struct tCase {
        std::u16string stored;
        const char* shown;
        std::u16string saved;
        bool none;
    } cases[] = {
        {u"", "<Not Set>", u"", true},
        {u"<NOT SET>", "<NOT SET>", u"", true},
        {u"Bob", "Bob", u"Bob", false},
        {u"Zoë", "Zoë", u"Zoë", false},
        {u"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP", u"ABCDEFGHIJKLMNOP", false}, // 16 bytes
    };
    for (const tCase& c : cases) {
        page.SetPlayerName(c.stored);
        EXPECT_EQ(page.NameText(), c.shown);
        EXPECT_EQ(page.GetPlayerName(), c.saved);
        EXPECT_EQ(page.PlayerNameOrNone() == nullptr, c.none);
    }
}

} // namespace
} // namespace netplay_test
