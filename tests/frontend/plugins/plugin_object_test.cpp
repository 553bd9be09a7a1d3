// The plugin object: the machine's calls turned into entry-point calls (cycles,
// pictures, ports, snapshots, configuration, device numbers), and the defaults that
// stand in when an entry point throws.

#include "frontend/plugins/plugin_serial.h"
#include "machine/cartridge/cartridge.h"
#include "machine/state/stream.h"
#include "tests/frontend/plugins/plugin_rig.h"

namespace CPU::plugin_test {
namespace {

std::vector<uint8_t> Bytes(const TBuffer& buffer) {
    return std::vector<uint8_t>(buffer.ConstData(), buffer.ConstData() + buffer.Size());
}

TBuffer BufferOf(const std::vector<uint8_t>& bytes) {
    TBuffer buffer;
    buffer.Assign(bytes.data(), uint32_t(bytes.size()));
    return buffer;
}

TEST_F(PluginTest, CalcReportsTheCyclesSinceTheLastInstructionBegan) {
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    const probe::tState& s = State("probe_basic");
    // Steps that began no instruction (stalls, interrupt entries) only count.
    for (int i = 0; i < 3; ++i)
        plugin->Calc(5, uint32_t(TStepResult::NothingDecoded));
    EXPECT_EQ(s.calcCalls, 0u);
    plugin->Calc(4, uint32_t(TStepResult::Decoded));
    EXPECT_EQ(s.calcCalls, 1u);
    EXPECT_EQ(s.calcCycles, 3u * 5 + 4);
    plugin->Calc(7, uint32_t(TStepResult::Interrupt));
    plugin->Calc(2, uint32_t(TStepResult::Decoded));
    EXPECT_EQ(s.calcCalls, 2u);
    EXPECT_EQ(s.calcCycles, 19u + 9);
}

TEST_F(PluginTest, PicturesAndSoundReachOnlyALoadedPlugin) {
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    const uint32_t pixels[4] = {0x112233, 0, 0, 0};
    const int16_t samples[882] = {};
    plugin->Picture(2, 2, pixels, true);
    plugin->Sound(882, samples);
    const probe::tState& s = State("probe_basic");
    EXPECT_EQ(s.pictureCalls, 1u);
    EXPECT_EQ(s.pictureFormat, 0);
    EXPECT_EQ(s.pictureWidth, 2);
    EXPECT_EQ(s.picturePixels, pixels);
    EXPECT_EQ(s.soundCalls.load(), 1u);
    EXPECT_EQ(s.soundFormat.load(), 1);
    EXPECT_EQ(s.soundRate.load(), 44100);
    EXPECT_EQ(s.soundCount.load(), 882);
    // A failed load of another file leaves the object empty.
    EXPECT_FALSE(plugin->Load(u"/nonexistent/plugin.so"));
    plugin->Picture(2, 2, pixels, true);
    plugin->Sound(882, samples);
    EXPECT_EQ(s.pictureCalls, 1u);
    EXPECT_EQ(s.soundCalls.load(), 1u);
    EXPECT_EQ(s.Of("Deinitialize").size(), 1u) << "unloaded before the new file was tried";
}

TEST_F(PluginTest, GetPluginOfAPluginIsItselfForMinusOneOnly) {
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetPlugin(-1), plugin.get());
    EXPECT_EQ(plugin->GetPlugin(0), nullptr);
    EXPECT_EQ(plugin->GetPlugin(1), nullptr);
}

// The plugin's joystick face answers sources 9 and 10 from the states it was given.
TEST_F(PluginTest, JoystickPortsAnswerFromTheStatesAndButtonActions) {
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    const struct {
        uint32_t source;
        int32_t port;
        int32_t bits;
        uint32_t action0, action1;
        uint8_t lines;
    } cases[] = {
        {9, 0, 0x00, 0, 0, 0xFF},
        {9, 0, 0x11, 1, 0, 0xEE}, // up, button 0 as fire
        {9, 0, 0x0F, 0, 0, 0xF0}, // all four directions
        {9, 0, 0x10, 7, 0, 0xFB}, // button 0 as paddle button X
        {9, 0, 0x20, 0, 8, 0xF7}, // button 1 as paddle button Y
        {9, 0, 0x10, 2, 0, 0xFF}, // quick save: the board's action, no line
        {10, 1, 0x12, 1, 0, 0xED},
        {9, 1, 0x12, 1, 0, 0xFF},  // port 1's state is source 10's
        {10, 7, 0x01, 0, 0, 0xFF}, // any port but 1 is port 0
        {9, 7, 0x01, 0, 0, 0xFE},
        {5, 0, 0x0F, 0, 0, 0xFF}, // the host joystick's sources are not the plugin's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source) + " bits " + std::to_string(c.bits));
        plugin->Reset();
        plugin->SetConfig(0, c.action0);
        plugin->SetConfig(1, c.action1);
        plugin->SetPaddles(c.port, 0x1234, 0x56);
        EXPECT_EQ(plugin->SetJoystickPort(c.port, c.bits), OBR_OK);
        uint8_t a = 0, b = 0;
        EXPECT_EQ(plugin->Read(c.source, &a, &b), c.lines);
        const bool own = c.source == 9 || c.source == 10;
        EXPECT_EQ(a, own && (c.source == 10) == (c.port == 1) ? 0x34 : 0xFF);
        EXPECT_EQ(b, own && (c.source == 10) == (c.port == 1) ? 0x56 : 0xFF);
        plugin->SetPaddles(c.port, 0xFF, 0xFF);
    }
    // Reset clears both states.
    plugin->SetJoystickPort(0, 0x0F);
    plugin->Reset();
    EXPECT_EQ(plugin->Read(9, nullptr, nullptr), 0xFF);
}

TEST_F(PluginTest, RisingButtonBitsPressTheHostJoysticksButtons) {
    struct TButtons : IJoystick {
        void Notify(uint32_t button) override { pressed.push_back(button); }
        std::vector<uint32_t> pressed;
    } host;
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    plugin->SetHostJoystick(&host);
    const struct {
        int32_t bits;
        std::vector<uint32_t> pressed; // new presses
    } steps[] = {
        {0x010, {0}},
        {0x010, {}},
        {0x030, {1}},
        {0x000, {}},
        {0x810, {0, 7}},
        {0x80F, {}},
        {0xFF0, {0, 1, 2, 3, 4, 5, 6}},
        {0x1000, {}}, // bit 12 is no button
    };
    for (const auto& step : steps) {
        host.pressed.clear();
        plugin->SetJoystickPort(1, step.bits);
        EXPECT_EQ(host.pressed, step.pressed) << "bits " << step.bits;
    }
}

TEST_F(PluginTest, SnapshotBlockHoldsWhatThePluginGives) {
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    probe::tState& s = State("probe_basic");
    std::vector<uint8_t> big(100000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 13);
    const struct {
        const char* what;
        std::vector<int32_t> needs;
        std::vector<uint8_t> bytes;
        bool throws;
        std::vector<int64_t> offers; // the sizes offered, call by call
        uint32_t stored;
    } cases[] = {
        {"nothing", {0}, {}, false, {65536}, 0},
        {"small", {3}, {1, 2, 3}, false, {65536}, 3},
        {"negative", {-5}, {}, false, {65536}, 0},
        {"large", {100000, 100000}, big, false, {65536, 100000}, 100000},
        {"growing", {70000, 90000, 90000}, big, false, {65536, 70000, 90000}, 90000},
        {"throws", {3}, {1, 2, 3}, true, {65536}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.calls.clear();
        s.snapshotNeeds = c.needs;
        s.snapshotBytes = c.bytes;
        s.throwing.clear();
        if (c.throws) s.throwing.insert("PluginSnapshot");
        CSMem out;
        testing::internal::CaptureStderr();
        plugin->SaveSnapshot(&out);
        testing::internal::GetCapturedStderr();
        std::vector<int64_t> offers;
        for (const probe::tCall& call : s.Of("PluginSnapshot")) {
            EXPECT_EQ(call.args[0], OBR_SNAPSHOT_SAVE);
            offers.push_back(call.args[1]);
        }
        EXPECT_EQ(offers, c.offers);
        const std::vector<uint8_t> block = Bytes(out.ReadAll());
        ASSERT_EQ(block.size(), 4 + c.stored);
        EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24, c.stored);
        EXPECT_TRUE(std::equal(block.begin() + 4, block.end(), c.bytes.begin()));
    }
}

TEST_F(PluginTest, SnapshotDataGoesBackToThePlugin) {
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    probe::tState& s = State("probe_basic");
    // Three bytes, then an empty block, then one that claims more than the stream holds.
    CSMem three(BufferOf({3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0x99}));
    plugin->LoadSnapshot(&three);
    EXPECT_EQ(s.snapshotLoaded, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    uint8_t next = 0;
    three.ReadU8(&next);
    EXPECT_EQ(next, 0x99) << "the block ends where its length says";

    CSMem empty(BufferOf({0, 0, 0, 0}));
    plugin->LoadSnapshot(&empty);
    EXPECT_TRUE(s.snapshotLoadedNull);
    EXPECT_EQ(s.Of("PluginSnapshot").back().args, (std::vector<int64_t>{1, 0, 0}));

    const size_t calls = s.Of("PluginSnapshot").size();
    CSMem cut(BufferOf({100, 0, 0, 0, 1, 2, 3}));
    plugin->LoadSnapshot(&cut);
    EXPECT_TRUE(cut.Failed());
    EXPECT_EQ(s.Of("PluginSnapshot").size(), calls) << "a cut block is not handed over";
}

TEST_F(PluginTest, DeviceNumberChangesOnlyForASerialDeviceAndADeviceNumber) {
    auto serial = LoadAlone("probe_channels");
    auto plain = LoadAlone("probe_basic");
    ASSERT_NE(serial, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(serial->IsSerialDevice());
    ASSERT_FALSE(plain->IsSerialDevice());
    const struct {
        int32_t number;
        bool taken;
    } cases[] = {{4, true},  {7, true},   {8, true},   {11, true}, {9, true},
                 {3, false}, {12, false}, {-1, false}, {0, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const uint32_t before = serial->DeviceNumber();
        EXPECT_EQ(serial->SetDeviceNumber(c.number), c.taken);
        EXPECT_EQ(serial->DeviceNumber(), c.taken ? uint32_t(c.number) : before);
        if (c.taken) {
            // The plugin bus holds its device under the new number only.
            EXPECT_NE(Container().PluginBus().Find(uint32_t(c.number)), nullptr);
            EXPECT_EQ(Container().PluginBus().Count(), 1u);
        }
        EXPECT_FALSE(plain->SetDeviceNumber(c.number));
    }
}

TEST_F(PluginTest, ConfigurePreviewTellsAndShowingCopiesBack) {
    TPluginConfigList list{};
    list.count = 1;
    list.items[0].valueCount = 2;
    std::strcpy(list.items[0].name, "Speed");
    std::strcpy(list.items[0].values[0], "Slow");
    std::strcpy(list.items[0].values[1], "Fast");
    probe::tState& s = State("probe_basic");
    s.config = list;
    auto plugin = LoadAlone("probe_basic");
    ASSERT_NE(plugin, nullptr);
    // The user steps the value: the plugin sees the host's copy; what it writes is not
    // read back.
    plugin->Item(0).selected = 1;
    s.config.items[0].selected = 0;
    plugin->Configure(true);
    TPluginConfigList seen;
    std::memcpy(&seen, s.Of("Configuration").back().bytes.data(), sizeof seen);
    EXPECT_EQ(s.Of("Configuration").back().args[0], OBR_CONFIG_CHANGED);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.items[0].selected, 1);
    EXPECT_STREQ(seen.items[0].values[1], "Fast");
    EXPECT_EQ(plugin->Item(0).selected, 1);
    // The page shows the plugin: what it writes becomes the items.
    s.changeOnShow = true;
    s.shown = list;
    s.shown.items[0].selected = 0;
    std::strcpy(s.shown.items[0].values[0], "Off");
    plugin->Configure(false);
    EXPECT_EQ(s.Of("Configuration").back().args[0], OBR_CONFIG_SHOWN);
    EXPECT_EQ(plugin->Item(0).selected, 0);
    EXPECT_EQ(plugin->Item(0).values[0], "Off");
}

TEST_F(PluginTest, LineFaceAndUserPortCallTheirEntryPoints) {
    auto plugin = LoadAlone("probe_both");
    ASSERT_NE(plugin, nullptr);
    probe::tState& s = State("probe_both");
    s.serialLines = 0x1B;
    EXPECT_EQ(plugin->GetLines(1), 0x1B);
    plugin->SetLines(0x15);
    EXPECT_EQ(s.setLines, 0x15u);
    EXPECT_EQ(plugin->GetType(), ISerial::kTypePlugin);
    s.userPort = 0x7FF0A5;
    EXPECT_EQ(plugin->GetUserPort(), 0xF0A5) << "the low 16 bits";
    plugin->SetUserPort(0x1FF, 77);
    EXPECT_EQ(s.Of("SetUserPort").back().args, (std::vector<int64_t>{0x1FF, 77}));
    // Its state block is the plugin devices' empty one; reading one steps over its bytes.
    CSMem out;
    plugin->SaveState(&out);
    EXPECT_EQ(Bytes(out.ReadAll()), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    CSMem in(BufferOf({1, 2, 0, 0, 0, 0xEE, 0xEE, 0x42}));
    plugin->LoadState(&in);
    uint8_t next = 0;
    in.ReadU8(&next);
    EXPECT_EQ(next, 0x42);
}

// Every entry point that throws: the emulation goes on with the call's default.
TEST_F(PluginTest, ThrowingEntryPointsGiveTheirDefaults) {
    BootToReady();
    probe::tState& s = State("probe_both");
    static uint8_t image[OBR_CARTRIDGE_IMAGE_SIZE];
    s.cartridgeImage = image;
    s.serialLines = 0x00;
    s.userPort = 0;
    s.pieces = {{100, 1}};
    s.snapshotBytes = {1, 2, 3};
    s.memoryEventResult = 0;
    s.memoryEventFill = 0x77;
    for (const char* entry : {"Calc",
                              "Reset",
                              "Event",
                              "MemoryEvent",
                              "Configuration",
                              "GetSerialPort",
                              "SetSerialPort",
                              "SerialOpenChannel",
                              "SerialCloseChannel",
                              "SerialRecvData",
                              "SerialRequestData",
                              "Picture",
                              "Sound",
                              "InterruptChanged",
                              "InitCartridge",
                              "GetUserPort",
                              "SetUserPort",
                              "BreakPointEvent",
                              "PluginSnapshot",
                              "Deinitialize"})
        s.throwing.insert(entry);
    testing::internal::CaptureStderr();
    TPlugin* plugin = Load("probe_both");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(board->Memory().Cartridge(), nullptr) << "no cartridge from a throwing plugin";
    EXPECT_EQ(plugin->GetLines(1), 0x1F);
    EXPECT_EQ(plugin->GetUserPort(), 0xFFFF);
    CSMem out;
    plugin->SaveSnapshot(&out);
    EXPECT_EQ(Bytes(out.ReadAll()), (std::vector<uint8_t>{0, 0, 0, 0}));
    auto* reader = static_cast<ISerialChannelData*>(board->GetDevice(8)->Medium(2));
    ASSERT_NE(reader, nullptr);
    uint8_t buffer[TPluginSerial::kPiece];
    uint32_t size = sizeof buffer;
    EXPECT_FALSE(reader->ReadChannelData(0, "FILE", buffer, &size)) << "0 bytes";
    // A watch whose plugin throws lets the access go on.
    ASSERT_EQ(plugin->AddMemoryWatch(0xC000, 1), OBR_OK);
    board->Memory().WriteByte(0xC000, 0x5A);
    EXPECT_EQ(board->Memory().Ram()[0xC000], 0x5A);
    EXPECT_EQ(board->Memory().ReadByte(0xC000), 0x5A);
    // The machine runs on through every kind of call.
    RunMs(200);
    board->KeyDown(65);
    board->KeyUp(65);
    board->Reset(false, nullptr);
    RunMs(200);
    EXPECT_TRUE(board->LoadPlugin(nullptr, true));
    const std::string err = testing::internal::GetCapturedStderr();
    // Said once per entry point.
    for (const char* entry : {"OBR_Calc", "OBR_GetSerialPort", "OBR_PluginSnapshot",
                              "OBR_Deinitialize", "OBR_InitCartridge"}) {
        const size_t first = err.find(entry);
        EXPECT_NE(first, std::string::npos) << entry;
        EXPECT_EQ(err.find(entry, first + 1), std::string::npos) << entry << " said twice";
    }
    EXPECT_GT(s.calcCalls, 1u);
}

} // namespace
} // namespace CPU::plugin_test
