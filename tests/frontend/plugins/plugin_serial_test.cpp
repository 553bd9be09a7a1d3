// Plugins on the serial bus, driven as a user drives a drive: LOAD, SAVE and PRINT# typed
// at the READY prompt and carried out by the real KERNAL, over the bus or through its
// fast-loading traps, with a channel-level probe as device 9; the whole-channel reads and
// writes without the bus; and a plugin with both parts.

#include "frontend/plugins/plugin_serial.h"
#include "tests/frontend/plugins/plugin_rig.h"

namespace CPU::plugin_test {
namespace {

constexpr uint16_t kBasicStart = 0x0801;
constexpr uint16_t kBasicEnd = 0x2D; // VARTAB: BASIC takes the LOAD's end
constexpr uint16_t kStatus = 0x90;

class PluginSerialTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped()) return;
        BootToReady();
        State("probe_channels").deviceNumber = 9;
        plugin = Load("probe_channels");
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(plugin->DeviceNumber(), 9u);
        ASSERT_NE(board->GetDevice(9), nullptr);
        state().calls.clear();
    }
    probe::tState& state() { return State("probe_channels"); }
    uint16_t Word(uint16_t at) {
        return uint16_t(board->Memory().Peek(at) | board->Memory().Peek(uint16_t(at + 1)) << 8);
    }
    std::string Row(int row) {
        std::string text;
        for (int c = 0; c < 40; ++c) {
            const uint8_t code = board->Memory().Peek(uint16_t(0x0400 + row * 40 + c));
            text += code >= 1 && code <= 26 ? char('A' + code - 1) : char(code);
        }
        return text;
    }
    int LastRow(const std::string& text) {
        for (int r = 24; r >= 0; --r)
            if (Row(r).compare(0, text.size(), text) == 0) return r;
        return -1;
    }
    // Types the command on a clear screen and runs until READY. shows below it.
    bool Command(const std::string& text, uint32_t limitMs = 60000) {
        board->Memory().WriteByte(0x0277, 147); // CLR/HOME through the keyboard buffer
        board->Memory().WriteByte(0xC6, 1);
        RunMs(100);
        board->Typer().Type((text + "\n").c_str(), 0);
        for (uint32_t ms = 0; ms < limitMs; ms += 100) {
            RunMs(100);
            if (!board->Typer().IsIdle()) continue;
            const int typed = LastRow(text);
            if (typed >= 0 && LastRow("READY.") > typed) return true;
        }
        return false;
    }
    // The channel entry points called, without the requests for data.
    std::vector<std::string> ChannelCalls() {
        std::vector<std::string> out;
        for (const probe::tCall& c : state().calls)
            if (c.entry == "SerialOpenChannel" || c.entry == "SerialCloseChannel" ||
                c.entry == "SerialRecvData")
                out.push_back(c.entry);
        return out;
    }
    // Characters through the keyboard buffer, ten at a time: the typer knows no "#".
    void BufferKeys(const std::string& text) {
        for (size_t at = 0; at < text.size(); at += 10) {
            const std::string part = text.substr(at, 10);
            for (size_t i = 0; i < part.size(); ++i)
                board->Memory().WriteByte(uint16_t(0x0277 + i), uint8_t(part[i]));
            board->Memory().WriteByte(0xC6, uint8_t(part.size()));
            for (int ms = 0; ms < 2000 && board->Memory().Peek(0xC6) != 0; ms += 20)
                RunMs(20);
        }
    }

    TPlugin* plugin = nullptr;
};

TEST_F(PluginSerialTest, LoadFromAChannelOnlyPluginInEveryFastMode) {
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE("fast loading " + std::to_string(mode));
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", mode));
        state().calls.clear();
        state().pieces = {{100, 1}};
        ASSERT_TRUE(Command("LOAD\"FILE\",9"));
        const auto opens = state().Of("SerialOpenChannel");
        ASSERT_GE(opens.size(), 1u);
        EXPECT_EQ(opens[0].args, (std::vector<int64_t>{0, 4, 1}));
        EXPECT_EQ(opens[0].text, "FILE");
        const auto closes = state().Of("SerialCloseChannel");
        ASSERT_EQ(closes.size(), opens.size());
        EXPECT_EQ(closes.back().args, (std::vector<int64_t>{0}));
        // The probe's answer starts with $01 $08: 98 bytes at $0801 (BASIC rewrote the
        // first two, the first line's link).
        EXPECT_EQ(Word(kBasicEnd), kBasicStart + 98);
        for (uint32_t i = 4; i < 100; ++i)
            ASSERT_EQ(board->Memory().Peek(uint16_t(kBasicStart + i - 2)), probe::AnswerByte(i))
                << i;
        EXPECT_EQ(board->Memory().Peek(kStatus) & 0x40, 0x40) << "end of file";
        for (const probe::tCall& request : state().Of("SerialRequestData")) {
            EXPECT_EQ(request.args[0], 0);
            EXPECT_EQ(request.args[1], int64_t(TPluginSerial::kPiece));
            EXPECT_EQ(request.args[2], 1) << "last is 1 before each call";
        }
        ASSERT_TRUE(Command("NEW"));
    }
}

TEST_F(PluginSerialTest, OneTalkPullsEveryPieceOfTheAnswer) {
    // Over the bus: the pieces of one TALK until one says it is the last.
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 0));
    state().pieces = {{10, 0}, {10, 0}, {6, 1}, {50, 1}};
    ASSERT_TRUE(Command("LOAD\"SMALL\",9"));
    EXPECT_EQ(state().Of("SerialRequestData").size(), 3u) << "the answer ended with last = 1";
    EXPECT_EQ(Word(kBasicEnd), kBasicStart + 24);
    EXPECT_EQ(board->Memory().Peek(kBasicStart + 23), probe::AnswerByte(25));
    // Pieces of 16384 bytes, twice with more to follow: 32868 bytes in one load.
    ASSERT_TRUE(Command("NEW"));
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 1));
    state().calls.clear();
    state().pieces = {{16384, 0}, {16384, 0}, {100, 1}, {50, 1}};
    ASSERT_TRUE(Command("LOAD\"BIG\",9"));
    EXPECT_EQ(state().Of("SerialRequestData").size(), 3u);
    EXPECT_EQ(Word(kBasicEnd), kBasicStart + 32868 - 2);
    for (uint32_t i = 4; i < 32868; i += 997)
        ASSERT_EQ(board->Memory().Peek(uint16_t(kBasicStart + i - 2)), probe::AnswerByte(i)) << i;
    EXPECT_EQ(board->Memory().Peek(uint16_t(kBasicStart + 32865)), probe::AnswerByte(32867));
}

TEST_F(PluginSerialTest, SaveSendsTheProgramToTheChannel) {
    ASSERT_TRUE(Command("NEW"));
    board->Typer().Type("10 PRINT 42\n", 0);
    RunMs(2000);
    const uint16_t end = Word(kBasicEnd);
    std::vector<uint8_t> program = {0x01, 0x08};
    for (uint16_t a = kBasicStart; a < end; ++a)
        program.push_back(board->Memory().Peek(a));
    for (int32_t mode : {0, 2}) {
        SCOPED_TRACE("fast loading " + std::to_string(mode));
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", mode));
        state().calls.clear();
        ASSERT_TRUE(Command("SAVE\"OUT\",9"));
        const auto opens = state().Of("SerialOpenChannel");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].args, (std::vector<int64_t>{1, 3, 0}));
        EXPECT_EQ(opens[0].text, "OUT");
        std::vector<uint8_t> received;
        int64_t lastFlag = 0;
        for (const probe::tCall& c : state().Of("SerialRecvData")) {
            EXPECT_EQ(c.args[0], 1);
            received.insert(received.end(), c.bytes.begin(), c.bytes.end());
            lastFlag = c.args[2];
        }
        EXPECT_EQ(received, program);
        EXPECT_EQ(lastFlag, 1) << "the final bytes, or the close, say last";
        EXPECT_EQ(ChannelCalls().back(), "SerialCloseChannel");
    }
}

TEST_F(PluginSerialTest, BytesAfterListenWithoutSecondaryAddressAreChannelZeros) {
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 0));
    BufferKeys("OPEN1,9:PRINT#1,\"HI\":CLOSE1\r");
    RunMs(2000);
    std::vector<uint8_t> received;
    for (const probe::tCall& c : state().Of("SerialRecvData")) {
        EXPECT_EQ(c.args[0], 0);
        received.insert(received.end(), c.bytes.begin(), c.bytes.end());
    }
    EXPECT_EQ(received, (std::vector<uint8_t>{'H', 'I', '\r'}));
    EXPECT_TRUE(state().Of("SerialOpenChannel").empty()) << "no channel was opened";
}

TEST_F(PluginSerialTest, WholeChannelReadsNeedRoomForAWholePiece) {
    auto* reader =
        static_cast<ISerialChannelData*>(board->GetDevice(9)->Medium(ISerial::kMediumReader));
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> room(1000);
    uint32_t size = uint32_t(room.size());
    state().pieces = {{10, 1}};
    EXPECT_FALSE(reader->ReadChannelData(0, "NAME", room.data(), &size));
    EXPECT_EQ(size, TPluginSerial::kPiece);
    EXPECT_EQ(ChannelCalls(), (std::vector<std::string>{"SerialOpenChannel", "SerialCloseChannel"}))
        << "opened and closed, never asked for data";

    room.resize(3 * TPluginSerial::kPiece);
    size = uint32_t(room.size());
    state().calls.clear();
    state().pieces = {{16384, 0}, {5, 0}, {0, 0}};
    EXPECT_TRUE(reader->ReadChannelData(2, "NAME", room.data(), &size));
    EXPECT_EQ(size, 16384u + 5);
    EXPECT_EQ(room[16388], probe::AnswerByte(16388));
    EXPECT_EQ(state().Of("SerialOpenChannel").at(0).args, (std::vector<int64_t>{2, 4, 1}));
    // A plugin with nothing to say: false, with the room as it was.
    state().pieces = {{0, 1}};
    size = uint32_t(room.size());
    EXPECT_FALSE(reader->ReadChannelData(2, "", room.data(), &size));
    EXPECT_EQ(size, room.size());

    // Whole writes: opened for listening, the bytes as the last ones, closed.
    auto* writer =
        static_cast<ISerialChannelData*>(board->GetDevice(9)->Medium(ISerial::kMediumWriter));
    ASSERT_NE(writer, nullptr);
    state().calls.clear();
    const uint8_t bytes[] = {1, 8, 9};
    EXPECT_TRUE(writer->WriteChannelData(1, "DATA", bytes, sizeof bytes));
    EXPECT_EQ(ChannelCalls(), (std::vector<std::string>{"SerialOpenChannel", "SerialRecvData",
                                                        "SerialCloseChannel"}));
    EXPECT_EQ(state().Of("SerialRecvData")[0].args, (std::vector<int64_t>{1, 3, 1}));
    state().throwing.insert("SerialRecvData");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer->WriteChannelData(1, "DATA", bytes, sizeof bytes));
    testing::internal::GetCapturedStderr();
}

TEST_F(PluginTest, PluginWithBothPartsIsAHubOfTwoDevices) {
    BootToReady();
    State("probe_both").serialLines = uint8_t(OBR_LINES_RELEASED & ~OBR_LINE_DATA);
    TPlugin* plugin = Load("probe_both");
    ASSERT_NE(plugin, nullptr);
    auto* bridge = dynamic_cast<TPluginBridge*>(board->GetDevice(8));
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->GetType(), ISerial::kTypePlugin);
    ASSERT_EQ(bridge->Count(), 2u);
    EXPECT_EQ(bridge->Find(12), static_cast<ISerial*>(plugin)) << "its line face";
    EXPECT_NE(dynamic_cast<TPluginSerial*>(bridge->Find(8)), nullptr);
    EXPECT_EQ(bridge->DeviceAt(uint32_t(bridge->CurrentIndex())), bridge->Find(8));
    // The lines: the AND of both devices, the plugin's DATA pull included.
    EXPECT_EQ(Container().GetLines(1) & ISerial::kLineData, 0);
    EXPECT_EQ(Container().GetLines(1) & ISerial::kLineClk, ISerial::kLineClk);
    State("probe_both").serialLines = OBR_LINES_RELEASED;
    EXPECT_EQ(Container().GetLines(1) & 0x17, 0x17);
    // Line-only and channel-only plugins get one device.
    ASSERT_TRUE(board->LoadPlugin(nullptr, true));
    TPlugin* lines = Load("probe_lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(board->GetDevice(8), static_cast<ISerial*>(lines));
}

} // namespace
} // namespace CPU::plugin_test
