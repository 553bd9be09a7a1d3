// The text lines over the screen and the chat line: commands, typing, the lines' limits
// and life, received chat, the cursor's blink and what is drawn where.

#include "machine/vic/vic.h"
#include "tests/frontend/net/net_rig.h"

namespace netplay_test {
namespace {

std::vector<std::string> Texts(const CNetClient& client) {
    std::vector<std::string> out;
    for (const OmbrelNET::TNetLine& l : client.Lines())
        out.push_back(l.text);
    return out;
}

std::vector<Bytes> SentRecords(TConnected& c) {
    c.client.FlushOutgoing();
    std::vector<Bytes> out;
    for (const tPacket& p : c.server.Receive(100))
        out.insert(out.end(), p.records.begin(), p.records.end());
    return out;
}

void Type(CNetClient& client, const std::string& text) {
    for (char ch : text)
        client.ChatKey(uint8_t(ch));
}

TEST(NetChat, CommandsInAnyCaseAndWhatGoesOutAsChat) {
    struct tCase {
        const char* text;
        bool command;
        std::vector<Bytes> sent; // besides chat
    } cases[] = {
        {"/kick 3", true, {{kMsgAdmin, 1, 3, 0, 0, 0, 0, 0, 0, 0}}},
        {"/KICK 12", true, {{kMsgAdmin, 1, 12, 0, 0, 0, 0, 0, 0, 0}}},
        {"/kick", false, {}},     // no number: chat text
        {"/kick x", false, {}},   // not a number: chat text, never the first player
        {"/kick 300", false, {}}, // past a byte
        {"/session lock", true, {{kMsgAdmin, 2, 1, 0, 0, 0, 0, 0, 0, 0}}},
        {"/Session UNLOCK", true, {{kMsgAdmin, 2, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"/session", true, {}},
        {"/session open", true, {}},
        {"/", false, {}},
        {"/hello", false, {}},
        {"hello", false, {}},
    };
    for (const tCase& c : cases) {
        TConnected net;
        net.Sent();
        EXPECT_EQ(net.client.ChatCommand(c.text, -1), c.command) << c.text;
        EXPECT_EQ(SentRecords(net), c.sent) << c.text;
    }
}

TEST(NetChat, ListNamesThePlayersAndTheHost) {
    TConnected c;
    c.server.Send({Roster({{3, "ALICE"}, {0, ""}}, 0)});
    c.Deliver();
    const size_t before = c.client.Lines().size();
    EXPECT_TRUE(c.client.ChatCommand("/LIST", -1));
    const std::vector<std::string> all = Texts(c.client);
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
              (std::vector<std::string>{"3: ALICE ", "0: Player1 /GAME-HOST"}));
}

TEST(NetChat, TypingSendingAndLeavingTheChatLine) {
    TConnected c;
    c.Sent();
    c.client.OpenChat();
    EXPECT_TRUE(c.client.LinesVisible());
    c.client.ChatKey(8);           // Backspace on nothing does nothing
    Type(c.client, "Hi there!#~"); // # and ~ are not taken
    EXPECT_EQ(c.client.ChatText(), "Hi there!");
    c.client.ChatKey(8);
    EXPECT_EQ(c.client.ChatText(), "Hi there");
    Type(c.client, std::string(40, 'x')); // the 36th character is refused
    EXPECT_EQ(c.client.ChatText().size(), 35u);
    c.client.ChatKey(13);
    EXPECT_FALSE(c.client.IsChatOpen());
    const std::vector<Bytes> sent = SentRecords(c);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], kMsgChat);
    EXPECT_EQ(NetGet16(sent[0].data(), 1), 35);
    EXPECT_EQ(sent[0][3], 0xFF); // the server writes the sender's slot
    EXPECT_EQ(sent[0][4], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0][5]), 35),
              "Hi there" + std::string(27, 'x'));

    // A command sends no chat; Escape sends nothing.
    c.client.OpenChat();
    Type(c.client, "/session lock");
    c.client.ChatKey(13);
    c.client.OpenChat();
    Type(c.client, "unsent");
    c.client.ChatKey(27);
    EXPECT_FALSE(c.client.IsChatOpen());
    const std::vector<Bytes> after = SentRecords(c);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0][0], kMsgAdmin);
    // Nothing is listed, so the lines go out of sight with the chat line.
    EXPECT_FALSE(c.client.LinesVisible());
}

TEST(NetChat, LinesKeepTheNewest13AndDropTooLongOnes) {
    TConnected c;
    for (int i = 0; i < 14; ++i)
        c.client.ShowLine(("line " + std::to_string(i)).c_str());
    ASSERT_EQ(c.client.Lines().size(), 13u);
    EXPECT_EQ(c.client.Lines().front().text, "line 1");
    c.client.ShowLine(std::string(64, 'a').c_str());
    EXPECT_EQ(c.client.Lines().back().text, "line 13");
    c.client.ShowLine(std::string(63, 'b').c_str());
    EXPECT_EQ(c.client.Lines().back().text, std::string(63, 'b'));
}

TEST(NetChat, LinesLiveSevenSecondsAcrossMidnightToo) {
    TConnected c;
    c.clock.now = CNetClient::kDayMs - 3000;
    c.client.ShowLine("old");
    c.clock.now = 2000; // 5 s later, past midnight
    c.client.ShowLine("new");
    for (int i = 0; i < 26; ++i)
        c.client.Pump(20);
    EXPECT_EQ(Texts(c.client), (std::vector<std::string>{"old", "new"}));
    c.clock.now = 4000; // 7 s after "old"
    for (int i = 0; i < 26; ++i)
        c.client.Pump(20);
    EXPECT_EQ(Texts(c.client), std::vector<std::string>{"new"});
    EXPECT_TRUE(c.client.LinesVisible());
    c.clock.now = 9000;
    for (int i = 0; i < 26; ++i)
        c.client.Pump(20);
    EXPECT_TRUE(c.client.Lines().empty());
    EXPECT_FALSE(c.client.LinesVisible());
}

TEST(NetChat, ReceivedChatNamesItsSenderAndIsBounded) {
    TConnected c;
    c.server.Send({Roster({{2, "BOB"}}, 2)});
    c.Deliver();
    std::string withZero = "cut";
    withZero += '\0';
    withZero += "hidden";
    struct tCase {
        Bytes record;
        const char* line; // null: nothing shown
    } cases[] = {
        {Chat(2, "hello"), "BOB: hello"},
        {Chat(5, "who?"), "who?"}, // a slot outside the roster: no name
        {Chat(2, withZero), "BOB: cut"},
        {Chat(2, std::string(199, 'z')), nullptr}, // too long for a line
        {Chat(2, std::string(200, 'z')), nullptr}, // ignored
    };
    for (const tCase& t : cases) {
        const size_t before = c.client.Lines().size();
        c.server.Send({t.record});
        c.Deliver();
        if (t.line) {
            ASSERT_EQ(c.client.Lines().size(), before + 1) << t.line;
            EXPECT_EQ(c.client.Lines().back().text, t.line);
        } else {
            EXPECT_EQ(c.client.Lines().size(), before);
        }
    }
}

// The colour of the pixel at a text cell's first glyph row, the colour index it has.
int32_t CellColour(CPU::CVic& vic, int32_t column, int32_t row, int32_t pixelRow) {
    const uint32_t* p = vic.GetScreenBuffer();
    const int32_t x = 24 + 8 * column, y = 43 + 8 * row + pixelRow;
    const uint32_t colour = p[(283 - y) * 368 + x];
    for (int32_t i = 0; i < 16; ++i)
        if (vic.Palette()[i] == colour) return i;
    return -1;
}

TEST(NetChat, TheCursorBlinksEvery300MsAndTheLinesAreDrawnInTheirColours) {
    if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    TCountingBoard machine(nullptr);
    machine.Reset(true, nullptr);
    machine.Vic().EnableOverlay(true);
    TConnected c(&machine, &machine.Vic());
    c.client.ShowLine("      "); // blanks: their cells are the background colour
    c.client.OpenChat();
    Type(c.client, "AB");
    std::vector<uint8_t> cursor;
    for (int step = 0; step < 8; ++step) {
        c.client.DrawChat();
        cursor.push_back(c.client.CursorCell());
        c.clock.now += 150;
    }
    // Opened at the start: toggles at 300, 600 and 900 ms.
    EXPECT_EQ(cursor, (std::vector<uint8_t>{0, 0, 0xA0, 0xA0, 0, 0, 0xA0, 0xA0}));
    // Line 0 at row 0 on black; the chat line at row -3 on black, in yellow letters.
    machine.Vic().FillScreen(6);
    c.client.DrawChat();
    EXPECT_EQ(CellColour(machine.Vic(), 0, 0, 0), 0);
    EXPECT_EQ(CellColour(machine.Vic(), 0, 2, 0), 6); // row 2 holds no line
    int32_t lit = 0;
    const uint32_t* p = machine.Vic().GetScreenBuffer();
    for (int32_t y = 43 - 24; y < 43 - 16; ++y)
        for (int32_t x = 24; x < 24 + 8; ++x)
            lit += p[(283 - y) * 368 + x] == machine.Vic().Palette()[7];
    EXPECT_GT(lit, 0); // the "C" of "CHAT:"
}

} // namespace
} // namespace netplay_test
