// The plugin container: which plugin a callback belongs to (bindings per thread, nested
// calls), the rule by which each operation reaches the plugins, and the device numbers
// of the plugin bus.

#include <thread>

#include "machine/state/stream.h"
#include "platform/clock.h"
#include "tests/frontend/plugins/plugin_rig.h"

namespace CPU::plugin_test {
namespace {

// A callback from a thread that never bound itself.
int32_t ReadFromNewThread(const TPluginHostInfo& host) {
    int32_t result = -1;
    std::thread([&] {
        uint8_t byte = 0;
        result = host.ReadMemory(0xC000, &byte, 0);
    }).join();
    return result;
}

TEST_F(PluginTest, UnboundThreadsFindOnlyASinglePlugin) {
    ASSERT_NE(Load("probe_basic"), nullptr);
    const TPluginHostInfo host = State("probe_basic").host;
    EXPECT_EQ(ReadFromNewThread(host), OBR_OK);
    TPlugin* second = Load("probe_second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ReadFromNewThread(host), OBR_UNBOUND);

    // A thread that binds itself acts for its plugin until it unbinds.
    void* found = nullptr;
    int32_t afterUnbind = -1;
    uint32_t records = 0;
    std::thread([&] {
        host.BindThread(second, 1);
        found = host.GetPluginHandle(nullptr);
        records = Container().HookCount();
        host.BindThread(second, 0);
        uint8_t byte = 0;
        afterUnbind = host.ReadMemory(0xC000, &byte, 0);
    }).join();
    EXPECT_EQ(found, second);
    EXPECT_EQ(afterUnbind, OBR_UNBOUND);
    // The emulation thread's own record stays; the other thread's is gone.
    EXPECT_EQ(Container().HookCount(), records - 1);
}

TEST_F(PluginTest, ARecordWithoutBindingsFindsNoPlugin) {
    ASSERT_NE(Load("probe_basic"), nullptr);
    TPlugin* plugin = Container().Plugins().front();
    constexpr uint32_t kKey = 0x7FFF0001; // no real thread
    EXPECT_EQ(Container().GetHook(kKey), plugin) << "no record: the only plugin";
    Container().PushHook(kKey, plugin);
    EXPECT_EQ(Container().GetHook(kKey), plugin);
    Container().PopHook(kKey, true);
    EXPECT_EQ(Container().GetHook(kKey), nullptr) << "a kept record with nothing on it";
    Container().PopHook(kKey, false);
    EXPECT_EQ(Container().GetHook(kKey), plugin) << "the record is gone";
    Container().PopHook(kKey, false); // a key without a record: nothing
    EXPECT_EQ(Container().GetHook(kKey), plugin);
}

TEST_F(PluginTest, BindingsNestDeeperThanEight) {
    ASSERT_NE(Load("probe_basic"), nullptr);
    ASSERT_NE(Load("probe_second"), nullptr);
    TPlugin* a = Container().Plugins()[0];
    TPlugin* b = Container().Plugins()[1];
    constexpr uint32_t kKey = 0x7FFF0002;
    std::vector<TPlugin*> pushed;
    for (int i = 0; i < 12; ++i) {
        pushed.push_back(i % 3 == 0 ? a : b);
        Container().PushHook(kKey, pushed.back());
    }
    while (!pushed.empty()) {
        EXPECT_EQ(Container().GetHook(kKey), pushed.back()) << pushed.size();
        Container().PopHook(kKey, false);
        pushed.pop_back();
    }
    EXPECT_EQ(Container().GetHook(kKey), nullptr) << "two plugins: none";
}

// A call into one plugin that makes the machine call another: each finds itself.
TEST_F(PluginTest, NestedCallsFindTheInnerPluginThenTheOuterAgain) {
    BootToReady();
    TPlugin* outer = Load("probe_second");
    TPlugin* inner = Load("probe_basic");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    probe::tState& in = State("probe_basic");
    probe::tState& out = State("probe_second");
    std::vector<void*> seen;
    in.inside = [&](const char* entry) {
        if (std::string(entry) == "MemoryEvent") seen.push_back(in.host.GetPluginHandle(nullptr));
    };
    out.inside = [&](const char* entry) {
        if (std::string(entry) != "Event") return;
        seen.push_back(out.host.GetPluginHandle(nullptr));
        out.host.WriteMemory(0xC000, 0x12); // the inner plugin watches it
        seen.push_back(out.host.GetPluginHandle(nullptr));
    };
    // The watch is the inner plugin's: registered from inside one of its calls.
    in.host.BindThread(inner, 1);
    ASSERT_EQ(in.host.AddMemoryWatch(0xC000, 1), OBR_OK);
    in.host.BindThread(inner, 0);
    outer->Event(OBR_EVENT_CHAR, 'x');
    EXPECT_EQ(seen, (std::vector<void*>{outer, inner, outer}));
    EXPECT_EQ(board->Memory().Ram()[0xC000], 0x12);
    in.inside = nullptr;
    out.inside = nullptr;
}

TEST_F(PluginTest, GetPluginPrefersConfigurationThenSerialDevices) {
    EXPECT_EQ(Container().GetPlugin(-1), nullptr);
    TPlugin* plain = Load("probe_plain"); // a serial device without configuration
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Container().GetPlugin(-1), plain);
    TPlugin* configured = Load("probe_basic");
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(Container().GetPlugin(-1), configured);
    EXPECT_EQ(Container().GetPlugin(0), plain) << "load order";
    EXPECT_EQ(Container().GetPlugin(1), configured);
    EXPECT_EQ(Container().GetPlugin(2), nullptr);
    EXPECT_EQ(Container().GetPlugin(-2), nullptr);
}

TEST_F(PluginTest, OperationsReachThePluginsByTheirRules) {
    BootToReady();
    State("probe_basic").ignoreMask = OBR_IGNORE_MEDIA; // no sound
    TPlugin* first = Load("probe_basic");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(Container().HasSound());
    TPlugin* second = Load("probe_second");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Container().HasSound()) << "one plugin with sound is enough";

    // Joystick lines and paddles: a line any plugin pulls is low.
    first->SetJoystickPort(0, 0x01);
    first->SetPaddles(0, 0x0F, 0xF0);
    second->SetJoystickPort(0, 0x10);
    second->SetConfig(0, 1);
    second->SetPaddles(0, 0xF1, 0x1F);
    uint8_t a = 0, b = 0;
    EXPECT_EQ(Container().Read(9, &a, &b), 0xEE);
    EXPECT_EQ(a, 0x01);
    EXPECT_EQ(b, 0x10);
    Container().Reset();
    EXPECT_EQ(Container().Read(9, &a, &b), 0xFF) << "the joystick reset clears every port";

    // User port: the AND of the lines; writes go to every plugin.
    State("probe_basic").userPort = 0xFF0F;
    State("probe_second").userPort = 0x0FFF;
    EXPECT_EQ(Container().GetUserPort(), 0x0F0F);
    Container().SetUserPort(0x12, 0x34);
    EXPECT_EQ(State("probe_basic").Of("SetUserPort").size(), 1u);
    EXPECT_EQ(State("probe_second").Of("SetUserPort").size(), 1u);

    // The snapshot block is the first plugin's alone.
    State("probe_basic").snapshotBytes = {7, 7};
    State("probe_second").snapshotBytes = {9};
    CSMem block;
    Container().SaveSnapshot(&block);
    EXPECT_EQ(block.ReadAll().Size(), 4u + 2);
    EXPECT_TRUE(State("probe_second").Of("PluginSnapshot").empty());

    // Events and resets: every plugin, in order.
    State("probe_basic").calls.clear();
    State("probe_second").calls.clear();
    board->Reset(false, nullptr);
    EXPECT_EQ(State("probe_basic").Of("Reset").size(), 1u);
    EXPECT_EQ(State("probe_second").Of("Reset").size(), 1u);
}

TEST_F(PluginTest, WithoutPluginsTheContainerAnswersNothing) {
    uint8_t a = 0, b = 0;
    EXPECT_EQ(Container().Read(9, &a, &b), 0xFF);
    EXPECT_EQ(a, 0xFF);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(Container().GetUserPort(), 0xFFFF);
    EXPECT_FALSE(Container().HasSound());
    EXPECT_FALSE(Container().IsSerialDevice());
    CSMem out;
    Container().SaveSnapshot(&out);
    EXPECT_EQ(out.ReadAll().Size(), 0u) << "nothing written";
    // On the bus it is device 12 of kind 6, whose block is the empty plugin one.
    EXPECT_EQ(Container().GetType(), ISerial::kTypePlugin);
    EXPECT_EQ(Container().DeviceNumber(), 12u);
    EXPECT_FALSE(Container().IsIdle());
    EXPECT_EQ(Container().Bridge(), &Container().PluginBus());
    CSMem state;
    Container().SaveState(&state);
    const TBuffer bytes = state.ReadAll();
    ASSERT_EQ(bytes.Size(), 5u);
    EXPECT_EQ(bytes.ConstData()[0], 1);
    Container().Release(); // the process keeps it
    EXPECT_EQ(Container().GetType(), ISerial::kTypePlugin);
}

TEST_F(PluginTest, FirstCartridgeOfThePluginsInOrderIsAttached) {
    BootToReady();
    static uint8_t first[OBR_CARTRIDGE_IMAGE_SIZE], second[OBR_CARTRIDGE_IMAGE_SIZE];
    first[0] = 0x11;
    second[0] = 0x22;
    State("probe_second").cartridgeImage = second;
    ASSERT_NE(Load("probe_basic"), nullptr); // no image
    ASSERT_NE(Load("probe_second"), nullptr);
    EXPECT_EQ(board->Memory().ReadByte(0x8000), 0x22);
    State("probe_basic").cartridgeImage = first;
    State("probe_second").calls.clear();
    EXPECT_TRUE(Container().InitCartridge(1));
    EXPECT_EQ(board->Memory().ReadByte(0x8000), 0x11);
    EXPECT_TRUE(State("probe_second").Of("InitCartridge").empty()) << "asked only until one gave";
}

TEST_F(PluginTest, NextFreeNumberOfThePluginBus) {
    const struct {
        std::vector<uint8_t> taken;
        uint8_t wanted, got;
        bool unchanged;
    } cases[] = {
        {{}, 8, 8, true},       {{9}, 8, 8, true},           {{8, 9}, 8, 10, false},
        {{9, 8}, 8, 10, false}, {{4, 5, 6, 7}, 4, 8, false}, {{8, 9, 10, 11}, 8, 12, false},
        {{5}, 5, 6, false},     {{}, 12, 12, true},          {{12}, 12, 12, true},
        {{8}, 200, 200, true},
    };
    for (const auto& c : cases) {
        CSerialBridge& bus = Container().PluginBus();
        bus.DetachAll();
        for (uint8_t n : c.taken)
            ASSERT_NE(bus.AttachDevice(new TPluginDummy(), n), nullptr);
        uint8_t number = c.wanted;
        EXPECT_EQ(Container().NextFreeNumber(number), c.unchanged) << int(c.wanted);
        EXPECT_EQ(number, c.got) << int(c.wanted);
    }
    Container().PluginBus().DetachAll();
}

} // namespace
} // namespace CPU::plugin_test
