// The host callbacks as a plugin calls them: memory in spaces and configurations,
// watches, breakpoints, named values, the machine state, keys, ports, interrupts, the
// devices on the bus and their disks, and what a caller without a plugin gets.

#include <thread>

#include "machine/cartridge/cartridge.h"
#include "media/disk/disk64.h"
#include "tests/frontend/plugins/plugin_rig.h"

namespace CPU::plugin_test {
namespace {

constexpr uint32_t kD64Size = 174848;

// The machine at READY with the basic probe loaded; the test thread is bound to it, as a
// plugin's own thread would be after BindThread.
class PluginCallbackTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped()) return;
        BootToReady();
        plugin = Load("probe_basic");
        ASSERT_NE(plugin, nullptr);
        host = State("probe_basic").host;
        host.BindThread(plugin, 1);
    }
    void TearDown() override {
        if (plugin) host.BindThread(plugin, 0);
        PluginTest::TearDown();
    }
    bool HaveDriveRom() { return platform::HasBuiltinRom(platform::kRomDos1541); }
    int32_t Read(int32_t address, int32_t space = -1, int32_t config = 6) {
        uint8_t byte = 0;
        const int32_t result = host.ReadMemoryBanked(address, &byte, 1, space, config);
        return result == OBR_OK ? byte : -100 - result;
    }
    uint32_t Value(const char* name) {
        const void* value = host.GetValue(name);
        return value ? *static_cast<const uint32_t*>(value) : 0xDEADu;
    }
    int32_t Set(const char* name, uint32_t value) { return host.SetValue(name, &value); }

    TPlugin* plugin = nullptr;
    TPluginHostInfo host{};
};

TEST_F(PluginCallbackTest, ReadMemoryChecksItsOutputAndReadsQuietlyWhenAsked) {
    board->Memory().WriteByte(0xC000, 0x5A);
    EXPECT_EQ(host.ReadMemory(0xC000, nullptr, 0), OBR_BAD_VALUE);
    uint8_t byte = 0;
    EXPECT_EQ(host.ReadMemory(0xC000, &byte, 0), OBR_OK);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(host.ReadMemory(0x1C000, &byte, 0), OBR_OK) << "the low 16 bits";
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(host.WriteMemory(0xC001, 0x1A5), OBR_OK);
    EXPECT_EQ(board->Memory().Ram()[0xC001], 0xA5) << "the low byte";

    // CIA 1's interrupt flags: a quiet read leaves them, a plain one clears them.
    ASSERT_EQ(Set("cpu_status", CProcessor::kFlagI), OBR_OK); // no IRQ is served
    RunMs(40);
    uint8_t first = 0, second = 0, third = 0;
    EXPECT_EQ(host.ReadMemory(0xDC0D, &first, 1), OBR_OK);
    EXPECT_EQ(host.ReadMemory(0xDC0D, &second, 1), OBR_OK);
    EXPECT_EQ(first & 0x81, 0x81) << "timer A ran out";
    EXPECT_EQ(second, first);
    EXPECT_EQ(host.ReadMemory(0xDC0D, &second, 0), OBR_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(host.ReadMemory(0xDC0D, &third, 0), OBR_OK);
    EXPECT_EQ(third & 0x81, 0) << "the plain read cleared them";
}

TEST_F(PluginCallbackTest, BankedAccessesUseTheConfigurationTable) {
    board->Memory().Ram()[0xA000] = 0x55;
    const uint8_t basicRom = board->Memory().Peek(0xA000);
    ASSERT_NE(basicRom, 0x55);
    const struct {
        int32_t address, space, config;
        int32_t answer; // the byte, or -100 - the result
    } reads[] = {
        {0xA000, -1, 6, basicRom}, // the configuration in force
        {0xA000, 0, 2, basicRom},  // BASIC, KERNAL, character ROM
        {0xA000, -1, 0, 0x55},     // RAM only
        {0xA000, 0, 3, 0x55},      // KERNAL and character ROM: RAM at $A000
        {0xD000, 0, 3, -1},        // character ROM there: read, not checked
        {0xA000, 0, 7, -100 - OBR_BAD_VALUE},
        {0xA000, 0, -2, -100 - OBR_BAD_VALUE},
        {0xA000, 2, 6, -100 - OBR_NO_SPACE}, // no device 9
        {0xA000, 5, 6, -100 - OBR_NO_SPACE},
        {0xA000, -7, 6, -100 - OBR_NO_SPACE},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE("read $" + std::to_string(r.address) + " space " + std::to_string(r.space) +
                     " config " + std::to_string(r.config));
        const int32_t got = Read(r.address, r.space, r.config);
        if (r.answer != -1) {
            EXPECT_EQ(got, r.answer);
        } else {
            EXPECT_GE(got, 0);
        }
        // The page is back to the configuration in force afterwards.
        EXPECT_EQ(board->Memory().ReadByte(0xA000), basicRom);
    }
    // Writes only in the RAM configurations and the one in force.
    for (int32_t config : {2, 3, 4, 5, 7})
        EXPECT_EQ(host.WriteMemoryBanked(0xA000, 1, 0, config), OBR_BAD_VALUE) << config;
    EXPECT_EQ(host.WriteMemoryBanked(0xA000, 0x66, -1, 0), OBR_OK);
    EXPECT_EQ(board->Memory().Ram()[0xA000], 0x66);
    EXPECT_EQ(host.WriteMemoryBanked(0xA001, 0x67, 0, 6), OBR_OK) << "under the ROM: RAM";
    EXPECT_EQ(board->Memory().Ram()[0xA001], 0x67);
    EXPECT_EQ(host.WriteMemoryBanked(0xA000, 1, 3, 0), OBR_NO_SPACE);
}

TEST_F(PluginCallbackTest, DriveSpaceHasItsOwnConfigurations) {
    if (!HaveDriveRom()) GTEST_SKIP() << "no 1541 ROM in the build";
    ASSERT_EQ(host.ConnectDevice(8, OBR_DEVICE_1541, 1, nullptr, 0), OBR_OK);
    EXPECT_GE(Read(0xC000, 1, 6), 0) << "the drive's ROM";
    for (int32_t config : {0, 1, 4})
        EXPECT_GE(Read(0x0300, 1, config), 0) << config;
    for (int32_t config : {2, 3, 5})
        EXPECT_EQ(Read(0x0300, 1, config), -100 - OBR_BAD_VALUE) << config;
    for (int32_t config : {2, 3, 4, 5})
        EXPECT_EQ(host.WriteMemoryBanked(0x0300, 1, 1, config), OBR_BAD_VALUE) << config;
    EXPECT_EQ(host.WriteMemoryBanked(0x0300, 0x3C, 1, 0), OBR_OK);
    EXPECT_EQ(Read(0x0300, 1, 6), 0x3C);
    EXPECT_NE(board->Memory().ReadByte(0x0300), 0x3C) << "not the computer's memory";
}

TEST_F(PluginCallbackTest, NamedValuesTheHostAnswers) {
    EXPECT_EQ(Value("sampleRate"), 44100u);
    EXPECT_EQ(Value("pictureFormat"), 0u);
    EXPECT_EQ(Value("soundFormat"), 1u);
    EXPECT_EQ(host.GetValue("palette"), board->Vic().Palette());
    EXPECT_EQ(Value("cartridgeMode"), 3u) << "no cartridge";
    EXPECT_EQ(Value("cartridgeLeds"), 0u);
    board->Processor().SetA(0x42);
    EXPECT_EQ(Value("cpu_akku"), 0x42u);
    EXPECT_EQ(host.GetValue("cpu_nothing"), nullptr);
    EXPECT_EQ(Value("frequency"), 985249u) << "the board's settings";
    const char* version = static_cast<const char*>(host.GetValue("version"));
    ASSERT_NE(version, nullptr);
    EXPECT_GT(std::strlen(version), 0u);
    EXPECT_EQ(host.GetValue("no such value"), nullptr);
    EXPECT_EQ(host.GetValue(nullptr), nullptr);
}

TEST_F(PluginCallbackTest, SetValueChecksNamesRangesAndTargets) {
    uint32_t one = 1;
    const struct {
        const char* name;
        uint32_t value;
        int32_t result;
    } cases[] = {
        {"joy_main", 3, OBR_BAD_VALUE},
        {"joy_main", 1, OBR_OK},
        {"mute", 2, OBR_BAD_VALUE},
        {"mute", 0, OBR_OK},
        {"cpu_program", 65536, OBR_BAD_VALUE},
        {"cpu_program", 0xC000, OBR_OK},
        {"cpu_x", 0x17, OBR_OK},
        {"cpu_nothing", 1, OBR_REFUSED},
        {"cpu_interruptMask", 1, OBR_REFUSED}, // read-only
        {"cartridgeLeds", 1, OBR_NO_SPACE},
        {"cartridgeMode", 1, OBR_NO_SPACE},
        {"cartridgeMode", 4, OBR_BAD_VALUE},
        {"nothing known", 1, OBR_REFUSED},
        {"", 1, OBR_BAD_VALUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Set(c.name, c.value), c.result) << c.name << " = " << c.value;
    EXPECT_EQ(board->Processor().Registers().pc, 0xC000);
    EXPECT_EQ(board->Processor().Registers().x, 0x17);
    EXPECT_EQ(host.SetValue(nullptr, &one), OBR_BAD_VALUE);
    EXPECT_EQ(host.SetValue("mute", nullptr), OBR_BAD_VALUE);
    // The status register keeps bit 5; the I flag reaches the IRQ line.
    EXPECT_EQ(Set("cpu_status", 0), OBR_OK);
    EXPECT_EQ(Value("cpu_status"), 0x20u);
    EXPECT_EQ(board->Processor().Line(CProcessor::kLineIrq) & CProcessor::kLineEnable, 1u);
}

TEST_F(PluginCallbackTest, CartridgeValuesBelongToThePluginCartridge) {
    // A cartridge that is no plugin's: refused.
    uint32_t lines = IRomModule::kExromHigh | IRomModule::kGameHigh;
    ASSERT_NE(board->Memory().AttachCartridge(&lines, 0, false), nullptr);
    EXPECT_EQ(Set("cartridgeLeds", 1), OBR_REFUSED);
    EXPECT_EQ(Set("cartridgeMode", 1), OBR_REFUSED);
    EXPECT_EQ(Value("cartridgeLeds"), 0u);
    board->Memory().RemoveCartridge();

    static uint8_t image[OBR_CARTRIDGE_IMAGE_SIZE];
    for (size_t i = 0; i < sizeof image; ++i)
        image[i] = uint8_t(i >> 8);
    State("probe_basic").cartridgeImage = image;
    State("probe_basic").cartridgeMode = 0; // 16 KB: GAME and EXROM low
    ASSERT_TRUE(plugin->InitCartridge(1));
    EXPECT_EQ(Value("cartridgeMode"), 0u);
    EXPECT_EQ(board->Memory().ReadByte(0xA100), 0x21) << "ROMH from the image";
    EXPECT_EQ(Set("cartridgeMode", 3), OBR_OK); // both lines high: no cartridge ROM
    EXPECT_EQ(Value("cartridgeMode"), 3u);
    EXPECT_NE(board->Memory().ReadByte(0xA100), 0x21) << "the map was rebuilt: BASIC";
    EXPECT_EQ(Set("cartridgeLeds", 5), OBR_OK);
    EXPECT_EQ(Value("cartridgeLeds"), 5u);
    EXPECT_EQ(board->Memory().Cartridge()->LedState(), 5u);
}

TEST_F(PluginCallbackTest, MachineStateGoesOutAndComesBack) {
    uint32_t size = 0;
    EXPECT_EQ(host.SaveMachineState(nullptr, nullptr), OBR_REFUSED);
    EXPECT_EQ(host.SaveMachineState(nullptr, &size), OBR_REFUSED) << "capacity 0";
    ASSERT_GT(size, 1000u) << "the size needed is there";
    std::vector<uint8_t> state(size);
    uint32_t capacity = size - 1;
    EXPECT_EQ(host.SaveMachineState(state.data(), &capacity), OBR_REFUSED);
    EXPECT_EQ(capacity, size);
    board->Memory().WriteByte(0xC000, 0x11);
    capacity = size;
    ASSERT_EQ(host.SaveMachineState(state.data(), &capacity), OBR_OK);
    EXPECT_EQ(std::memcmp(state.data(), "[CS]", 4), 0);

    board->Memory().WriteByte(0xC000, 0x22);
    EXPECT_EQ(host.LoadMachineState(nullptr, 10), OBR_REFUSED);
    EXPECT_EQ(host.LoadMachineState(state.data(), 0), OBR_REFUSED);
    const uint8_t junk[64] = {'[', 'C', 'S', ']', 99};
    EXPECT_EQ(host.LoadMachineState(junk, sizeof junk), OBR_REFUSED);
    EXPECT_EQ(board->Memory().Peek(0xC000), 0x22) << "a refused state changes nothing";
    EXPECT_EQ(host.LoadMachineState(state.data(), capacity), OBR_OK);
    EXPECT_EQ(board->Memory().Peek(0xC000), 0x11);
}

TEST_F(PluginCallbackTest, WatchesCallThePluginOnEveryAccess) {
    probe::tState& s = State("probe_basic");
    EXPECT_EQ(host.AddMemoryWatch(0xC000, 4), OBR_OK);
    EXPECT_EQ(host.AddMemoryWatch(0xC000, 4), OBR_OK);
    EXPECT_EQ(plugin->Watches().size(), 1u) << "twice the same range is one watch";
    EXPECT_EQ(host.RemoveMemoryWatch(0x2000, 5), OBR_OK) << "never added";
    s.calls.clear();
    board->Memory().WriteByte(0xC002, 0x99);
    board->Memory().ReadByte(0xC003);
    board->Memory().ReadByte(0xC004); // outside
    ASSERT_EQ(s.Of("MemoryEvent").size(), 2u);
    EXPECT_EQ(s.Of("MemoryEvent")[0].args, (std::vector<int64_t>{0xC002, 0x99, 1, 0}));
    EXPECT_EQ(s.Of("MemoryEvent")[1].args, (std::vector<int64_t>{0xC003, 0, 0, 0}));
    EXPECT_EQ(board->Memory().Ram()[0xC002], 0x99) << "the access went on";

    // The plugin takes the accesses over: the write is not stored, the read is its byte.
    s.memoryEventResult = 0;
    s.memoryEventFill = 0x3E;
    board->Memory().WriteByte(0xC001, 0x44);
    EXPECT_NE(board->Memory().Ram()[0xC001], 0x44);
    EXPECT_EQ(board->Memory().ReadByte(0xC001), 0x3E);
    // A quiet read says so.
    uint8_t byte = 0;
    s.calls.clear();
    EXPECT_EQ(host.ReadMemory(0xC000, &byte, 1), OBR_OK);
    EXPECT_EQ(byte, 0x3E);
    EXPECT_EQ(s.Of("MemoryEvent").at(0).args.at(3), 1);

    // The expansion port's area has its own watch map.
    s.calls.clear();
    EXPECT_EQ(host.AddMemoryWatch(0xDE00, 0x10), OBR_OK);
    EXPECT_EQ(board->Memory().ReadByte(0xDE05), 0x3E);
    EXPECT_EQ(s.Of("MemoryEvent").size(), 1u);
    EXPECT_EQ(host.RemoveMemoryWatch(0xDE00, 0x10), OBR_OK);
    EXPECT_EQ(host.RemoveMemoryWatch(0xC000, 4), OBR_OK);
    s.calls.clear();
    board->Memory().ReadByte(0xDE05);
    board->Memory().ReadByte(0xC001);
    EXPECT_TRUE(s.Of("MemoryEvent").empty());
    EXPECT_TRUE(plugin->Watches().empty());
}

TEST_F(PluginCallbackTest, WatchRangesAreChecked) {
    const struct {
        int32_t address, length, result;
    } cases[] = {
        {0x1000, 0, OBR_BAD_VALUE},  {0x1000, -1, OBR_BAD_VALUE}, {-1, 4, OBR_BAD_VALUE},
        {0xFFFF, 2, OBR_BAD_VALUE},  {0xFFFF, 1, OBR_OK},         {0x0000, 0xFFFF, OBR_OK},
        {0x10000, 1, OBR_BAD_VALUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host.AddMemoryWatch(c.address, c.length), c.result)
            << c.address << " + " << c.length;
    EXPECT_EQ(host.RemoveMemoryWatch(0xFFFF, 1), OBR_OK);
    EXPECT_EQ(host.RemoveMemoryWatch(0x0000, 0xFFFF), OBR_OK);
    EXPECT_TRUE(plugin->Watches().empty());
    // The memory keeps 16 ranges outside the expansion port: the 17th is refused and not
    // listed.
    int32_t refused = 0;
    for (int32_t i = 0; i < 20; ++i)
        refused += host.AddMemoryWatch(0x2000 + i * 16, 4) == OBR_REFUSED;
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(plugin->Watches().size(), 16u);
}

TEST_F(PluginCallbackTest, BreakpointsStopThePluginAndExecutionGoesOn) {
    probe::tState& s = State("probe_basic");
    // $C000: INX; INX; JMP $C000.
    const uint8_t loop[] = {0xE8, 0xE8, 0x4C, 0x00, 0xC0};
    for (uint32_t i = 0; i < sizeof loop; ++i)
        board->Memory().WriteByte(uint16_t(0xC000 + i), loop[i]);
    board->Processor().SetX(0);
    board->Processor().SetPc(0xC000);
    EXPECT_EQ(host.SetBreakpoint(0xC001, 1), OBR_OK);
    EXPECT_EQ(host.SetBreakpoint(0xC001, 1), OBR_OK);
    EXPECT_EQ(plugin->Breakpoints(), (std::vector<uint16_t>{0xC001}));
    EXPECT_EQ(host.SetBreakpoint(0x10000, 1), OBR_BAD_VALUE);
    RunMs(1);
    const auto hits = s.Of("BreakPointEvent");
    ASSERT_GT(hits.size(), 10u);
    EXPECT_EQ(hits[0].args[0], 0xC001) << "the program counter";
    EXPECT_EQ(hits[0].args[2], 1) << "X after the first INX";
    EXPECT_EQ(hits[1].args[2], 3) << "the instruction at the breakpoint ran";
    EXPECT_EQ(hits[0].args[4] & 0x20, 0x20);

    // A plugin that moves the program counter continues elsewhere: $C100 RTS-free loop.
    board->Memory().WriteByte(0xC100, 0x4C);
    board->Memory().WriteByte(0xC101, 0x00);
    board->Memory().WriteByte(0xC102, 0xC1);
    s.inside = [&](const char* entry) {
        if (std::string(entry) == "BreakPointEvent") Set("cpu_program", 0xC100);
    };
    s.calls.clear();
    RunMs(1);
    s.inside = nullptr;
    EXPECT_EQ(s.Of("BreakPointEvent").size(), 1u);
    EXPECT_GE(board->Processor().Registers().pc, 0xC100);

    EXPECT_EQ(host.SetBreakpoint(0xC001, 0), OBR_OK);
    EXPECT_TRUE(plugin->Breakpoints().empty());
    board->Processor().SetPc(0xC000);
    s.calls.clear();
    RunMs(1);
    EXPECT_TRUE(s.Of("BreakPointEvent").empty());
}

TEST_F(PluginCallbackTest, BreakpointsBeyondTheTrapTableAreListedButNeverStop) {
    CProcessor& cpu = board->Processor();
    const uint32_t free = CProcessor::kMaxTraps - cpu.TrapCount();
    for (uint32_t i = 0; i < free + 2; ++i)
        EXPECT_EQ(host.SetBreakpoint(int32_t(0x3000 + i), 1), OBR_OK);
    EXPECT_EQ(cpu.TrapCount(), CProcessor::kMaxTraps);
    EXPECT_EQ(plugin->Breakpoints().size(), free + 2);
    // Clearing gives the table back, the host's own traps kept.
    for (uint32_t i = 0; i < free + 2; ++i)
        host.SetBreakpoint(int32_t(0x3000 + i), 0);
    EXPECT_EQ(cpu.TrapCount(), CProcessor::kMaxTraps - free);
}

TEST_F(PluginCallbackTest, SelectSpaceNeedsTheDevicesProcessor) {
    EXPECT_EQ(host.SetBreakpoint(0xC123, 1), OBR_OK);
    EXPECT_EQ(host.SelectSpace(2), OBR_NO_SPACE) << "no device 9";
    EXPECT_EQ(host.SelectSpace(9), OBR_NO_SPACE);
    EXPECT_EQ(plugin->SelectedSpace(), 0);
    EXPECT_EQ(plugin->Breakpoints(), (std::vector<uint16_t>{0xC123}));
    EXPECT_EQ(host.SelectSpace(0), OBR_OK);
    EXPECT_EQ(host.SelectSpace(-1), OBR_OK);
    EXPECT_EQ(plugin->Breakpoints().size(), 1u) << "the same space: nothing changes";
    if (!HaveDriveRom()) return;
    const uint32_t traps = board->Processor().TrapCount();
    ASSERT_EQ(host.ConnectDevice(8, OBR_DEVICE_1541, 1, nullptr, 0), OBR_OK);
    CProcessor* drive = board->GetDevice(8)->Cpu();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(host.SelectSpace(1), OBR_OK);
    EXPECT_TRUE(plugin->Breakpoints().empty());
    EXPECT_EQ(board->Processor().TrapCount(), traps - 1) << "the old processor's trap went";
    EXPECT_EQ(drive->Listener(), plugin);
    EXPECT_EQ(Value("cpu_program"), drive->Registers().pc);
    EXPECT_EQ(host.SelectSpace(0), OBR_OK);
    EXPECT_EQ(drive->Listener(), nullptr);
}

TEST_F(PluginCallbackTest, DisassemblyRecordOfTheInstructionAtTheProgramCounter) {
    TPluginRegisters out{};
    EXPECT_EQ(host.Disassemble(nullptr, 0), OBR_BAD_VALUE);
    EXPECT_EQ(host.Disassemble(&out, 3), OBR_REFUSED) << "no processor in that space";
    const struct {
        std::vector<uint8_t> code;
        const char* text;
        uint8_t operandCount;
    } cases[] = {
        {{0xBD, 0x34, 0x12}, "LDA $1234,X", 2}, {{0xD0, 0xFE}, "BNE $C000", 1},
        {{0xA9, 0x07}, "LDA #$07", 1},          {{0xEA}, "NOP", 0},
        {{0xB1, 0xFB}, "LDA ($FB),Y", 1},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.code.size(); ++i)
            board->Memory().WriteByte(uint16_t(0xC000 + i), c.code[i]);
        board->Processor().SetPc(0xC000);
        board->Processor().SetA(0x12);
        ASSERT_EQ(host.Disassemble(&out, -1), OBR_OK);
        ASSERT_NE(out.text, nullptr);
        EXPECT_STREQ(out.text, c.text);
        EXPECT_EQ(out.pc, 0xC000);
        EXPECT_EQ(out.a, 0x12);
        EXPECT_EQ(out.opcode, c.code[0]);
        EXPECT_EQ(out.operandCount, c.operandCount);
        EXPECT_EQ(out.operands[0], c.code.size() > 1 ? c.code[1] : 0);
        EXPECT_EQ(out.operands[2], 0);
        EXPECT_EQ(out.status & 0x20, 0x20);
    }
}

TEST_F(PluginCallbackTest, BankMapShowsWhatEachTwoKilobytesHold) {
    const uint32_t* map = host.GetBankMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0x0000 / 2048], uint32_t(kBankRam));
    EXPECT_EQ(map[0xA000 / 2048], uint32_t(kBankBasic));
    EXPECT_EQ(map[0xB800 / 2048], uint32_t(kBankBasic));
    EXPECT_EQ(map[0xD000 / 2048], uint32_t(kBankIo));
    EXPECT_EQ(map[0xF800 / 2048], uint32_t(kBankKernal));
    host.WriteMemory(0x0001, 0x34); // LORAM and HIRAM low: RAM everywhere
    map = host.GetBankMap();
    EXPECT_EQ(map[0xA000 / 2048], uint32_t(kBankRam));
    EXPECT_EQ(map[0xE000 / 2048], uint32_t(kBankRam));
}

TEST_F(PluginCallbackTest, KeysStatusInterruptsAndPorts) {
    ASSERT_NE(Load("probe_second"), nullptr);
    State("probe_basic").calls.clear();
    EXPECT_EQ(host.KeyEvent('A', 1), OBR_OK);
    EXPECT_TRUE(AnyMatrixKeyDown());
    EXPECT_EQ(host.KeyEvent('A', 0), OBR_OK);
    EXPECT_FALSE(AnyMatrixKeyDown());
    for (const char* variant : {"probe_basic", "probe_second"}) {
        const auto events = State(variant).Of("Event");
        ASSERT_EQ(events.size(), 2u) << variant;
        EXPECT_EQ(events[0].args, (std::vector<int64_t>{OBR_EVENT_KEY_DOWN, 'A'}));
        EXPECT_EQ(events[1].args, (std::vector<int64_t>{OBR_EVENT_KEY_UP, 'A'}));
    }

    host.ShowStatus("Plugin says hello");
    EXPECT_STREQ(board->StatusText(), "Plugin says hello");
    host.ShowStatus(nullptr);
    EXPECT_STREQ(board->StatusText(), "Plugin says hello");

    const uint32_t ext = SourceBits(TInterruptSource::Ext);
    host.SetInterrupt(0, 1);
    EXPECT_EQ(board->Processor().Line(CProcessor::kLineIrq) & ext, ext);
    host.SetInterrupt(0, 2); // any state but 1 clears
    EXPECT_EQ(board->Processor().Line(CProcessor::kLineIrq) & ext, 0u);
    host.SetInterrupt(7, 1); // any line but 0 is the NMI
    EXPECT_EQ(board->Processor().Line(CProcessor::kLineNmi) & ext, ext);
    host.SetInterrupt(1, 0);
    EXPECT_EQ(board->Processor().Line(CProcessor::kLineNmi) & ext, 0u);

    // The control ports read the plugin's ports (sources 9 and 10).
    EXPECT_EQ(host.SetJoystickPort(1, 0x04), OBR_OK);   // left on port 1
    EXPECT_EQ(host.SetPaddles(5, 0x180, 0x20), OBR_OK); // any port but 1 is port 0
    uint8_t a = 0, b = 0;
    EXPECT_EQ(Container().Read(10, &a, &b), 0xFB);
    EXPECT_EQ(Container().Read(9, &a, &b), 0xFF);
    EXPECT_EQ(a, 0x80);
    EXPECT_EQ(b, 0x20);
}

TEST_F(PluginCallbackTest, ConnectDeviceChecksNumbersAndOperations) {
    const struct {
        int32_t number, operation, create, result;
    } refusals[] = {
        {7, OBR_DEVICE_1541, 1, OBR_BAD_VALUE},
        {8, OBR_DEVICE_PRINTER, 1, OBR_BAD_VALUE},
        {3, OBR_DEVICE_REMOVE, 0, OBR_BAD_VALUE},
        {12, OBR_DEVICE_REMOVE, 0, OBR_BAD_VALUE},
        {8, 9, 1, OBR_BAD_VALUE},
        {9, OBR_DEVICE_1541, 0, OBR_NO_SPACE},
        {9, OBR_DEVICE_PLUGIN, 0, OBR_NO_SPACE}, // no plugin device 9
    };
    for (const auto& r : refusals)
        EXPECT_EQ(host.ConnectDevice(r.number, r.operation, r.create, nullptr, 0), r.result)
            << r.number << " " << r.operation;
    EXPECT_EQ(host.ConnectDevice(4, OBR_DEVICE_PRINTER, 1, nullptr, 0), OBR_OK);
    ASSERT_NE(board->GetDevice(4), nullptr);
    EXPECT_EQ(board->GetDevice(4)->GetType(), ISerial::kTypePrinter);
    ISerial* printer = board->GetDevice(4);
    EXPECT_EQ(host.ConnectDevice(4, OBR_DEVICE_PRINTER, 0, nullptr, 0), OBR_OK);
    EXPECT_EQ(board->GetDevice(4), printer) << "there already: used";
    EXPECT_EQ(host.ConnectDevice(4, OBR_DEVICE_REMOVE, 0, nullptr, 0), OBR_OK);
    EXPECT_EQ(board->GetDevice(4), nullptr);
}

TEST_F(PluginCallbackTest, ConnectedDrivesTakeTheDiskImageAndGiveItBack) {
    if (!HaveDriveRom()) GTEST_SKIP() << "no 1541 ROM in the build";
    // A fresh drive gets a formatted disk.
    ASSERT_EQ(host.ConnectDevice(9, OBR_DEVICE_1541, 2, nullptr, 0), OBR_OK);
    ASSERT_NE(board->GetDevice(9), nullptr);
    EXPECT_EQ(board->GetDevice(9)->GetType(), ISerial::kType1541);
    std::vector<uint8_t> image(kD64Size + 100);
    uint32_t size = uint32_t(image.size());
    ASSERT_EQ(host.GetDiskImage(9, image.data(), &size), OBR_OK);
    EXPECT_EQ(size, kD64Size);
    Disk64Dos formatted;
    formatted.ResetImage(image.data(), size);
    ASSERT_NE(formatted.SectorPtr(18, 0), nullptr);
    EXPECT_EQ(formatted.SectorPtr(18, 0)[Disk64Dos::kBamDosType], '2');

    // An image handed over, and one that is no D64.
    Disk64Dos disk;
    disk.NewFormatted("PLUGIN DISK");
    const uint8_t program[] = {0x01, 0x08, 1, 2, 3};
    ASSERT_NE(disk.WriteFile("HELLO", program, sizeof program,
                             Disk64Dos::kTypePrg | Disk64Dos::kTypeClosed),
              nullptr);
    EXPECT_EQ(
        host.ConnectDevice(9, OBR_DEVICE_1541, 0, disk.Bytes().ConstData(), disk.Bytes().Size()),
        OBR_OK);
    EXPECT_EQ(host.ConnectDevice(9, OBR_DEVICE_1541, 0, image.data(), 1000), OBR_REFUSED);
    size = uint32_t(image.size());
    ASSERT_EQ(host.GetDiskImage(9, image.data(), &size), OBR_OK);
    Disk64Dos back;
    back.ResetImage(image.data(), size);
    EXPECT_NE(back.FindFile("HELLO"), nullptr);

    // The image's size comes back with a buffer too small; the other devices answer.
    size = 1000;
    EXPECT_EQ(host.GetDiskImage(9, image.data(), &size), OBR_REFUSED);
    EXPECT_EQ(size, kD64Size);
    size = uint32_t(image.size());
    EXPECT_EQ(host.GetDiskImage(9, nullptr, &size), OBR_BAD_VALUE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(host.GetDiskImage(9, image.data(), nullptr), OBR_BAD_VALUE);
    EXPECT_EQ(host.GetDiskImage(13, image.data(), &size), OBR_BAD_VALUE);
    EXPECT_EQ(host.GetDiskImage(10, image.data(), &size), OBR_NO_SPACE);
    host.ConnectDevice(4, OBR_DEVICE_PRINTER, 1, nullptr, 0);
    EXPECT_EQ(host.GetDiskImage(4, image.data(), &size), OBR_NO_SPACE);
}

TEST_F(PluginCallbackTest, PluginDeviceIsConnectedByItsNumber) {
    State("probe_channels").deviceNumber = 10;
    TPlugin* device = Load("probe_channels", false);
    ASSERT_NE(device, nullptr);
    host.BindThread(plugin, 1);
    EXPECT_EQ(board->GetDevice(10), nullptr) << "loaded without attaching";
    EXPECT_EQ(host.ConnectDevice(9, OBR_DEVICE_PLUGIN, 0, nullptr, 0), OBR_NO_SPACE);
    EXPECT_EQ(host.ConnectDevice(10, OBR_DEVICE_PLUGIN, 0, nullptr, 0), OBR_OK);
    ASSERT_NE(board->GetDevice(12), nullptr);
    EXPECT_EQ(board->GetDevice(12), &Container());
    ASSERT_NE(board->GetDevice(10), nullptr);
    EXPECT_EQ(board->GetDevice(10)->GetType(), ISerial::kTypePlugin);
    uint32_t size = 100;
    uint8_t buffer[100];
    EXPECT_EQ(host.GetDiskImage(10, buffer, &size), OBR_REFUSED) << "a plugin device has no disk";
    EXPECT_EQ(host.ConnectDevice(10, OBR_DEVICE_REMOVE, 0, nullptr, 0), OBR_OK);
    EXPECT_EQ(board->GetDevice(10), nullptr);
}

TEST_F(PluginCallbackTest, CallerWithoutAPluginIsTurnedAway) {
    ASSERT_NE(Load("probe_second"), nullptr);
    struct {
        int32_t read = 0, status = 0, disk = 0;
        uint32_t size = 99;
        const void* value = &size;
        const uint32_t* map = nullptr;
        void* handle = &size;
    } got;
    // A thread the plugin made and never bound, with two plugins loaded.
    std::thread([&] {
        uint8_t byte = 0;
        got.read = host.ReadMemory(0xC000, &byte, 0);
        got.status = host.SetBreakpoint(0xC000, 1);
        got.disk = host.GetDiskImage(8, &byte, &got.size);
        got.value = host.GetValue("sampleRate");
        got.map = host.GetBankMap();
        got.handle = host.GetPluginHandle(nullptr);
        host.ShowStatus("from nowhere");
        host.BindThread(reinterpret_cast<void*>(0x1234), 1); // no handle the host gave
        uint8_t after = 0;
        got.read += 10 * host.ReadMemory(0xC000, &after, 0);
    }).join();
    EXPECT_EQ(got.read, OBR_UNBOUND + 10 * OBR_UNBOUND);
    EXPECT_EQ(got.status, OBR_UNBOUND);
    EXPECT_EQ(got.disk, OBR_UNBOUND);
    EXPECT_EQ(got.size, 0u);
    EXPECT_EQ(got.value, nullptr);
    EXPECT_EQ(got.map, nullptr);
    EXPECT_EQ(got.handle, nullptr);
    EXPECT_STRNE(board->StatusText(), "from nowhere");
    EXPECT_TRUE(plugin->Breakpoints().empty());
}

} // namespace
} // namespace CPU::plugin_test
