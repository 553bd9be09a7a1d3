// ApplyAll on the real machine: every setting reaches the chip, the bus device, the
// window or the board it stands for; values outside their lists change nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/app/board_screen.h"
#include "frontend/loop/debug_cartridge.h"
#include "machine/cartridge/ram_expansion.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/user_port.h"
#include "machine/interfaces/window.h"

namespace {

using CPU::CConfig;
using CPU::CSettingsRecord;

// A window that remembers what it was told.
class TFakeWindow : public CPU::IWindow {
public:
    void SetKeepAspect(bool keep) override { keepAspect.push_back(keep); }
    void SetVisibleAreaOnly(bool only) override { visibleOnly.push_back(only); }
    std::vector<bool> keepAspect, visibleOnly;
};

// A drive that records the settings it receives.
class TFakeDrive : public CPU::ISerial, public CPU::IUserPort {
public:
    explicit TFakeDrive(uint32_t number) : number(number) {}
    uint32_t GetType() override { return kTypeFloppy; }
    void SetWriteProtection(uint32_t mode) override { protection = int32_t(mode); }
    bool SetFastLoading(uint32_t mode) override {
        fast = int32_t(mode);
        return true;
    }
    bool SetRomFile(const CPU::tDriveSettings* s) override {
        rom = s->romPath;
        idle = int32_t(s->idleMode);
        return true;
    }
    CPU::IUserPort* UserPortDevice() override { return this; }
    uint16_t GetUserPort() override { return 0xFFFF; }
    void SetUserPort(uint32_t, uint32_t) override {}

    uint32_t number;
    int32_t protection = -1, fast = -1, idle = -1;
    std::u16string rom = u"(none)";
};

std::vector<TFakeDrive*> gDrives;

CPU::ISerial* MakeFakeDrive(uint32_t number) {
    gDrives.push_back(new TFakeDrive(number));
    return gDrives.back();
}

class ConfigApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDrives.clear();
        board_ = std::make_unique<CPU::CBoardSave>(&window_, nullptr, false);
        CPU::SetSerialDeviceMaker(CPU::ISerial::kTypeFloppy, &MakeFakeDrive);
    }
    // Every board built registers the real drive makers again.
    void TearDown() override { board_.reset(); }
    CConfig& Config() { return board_->Config(); }
    CSettingsRecord& Record() { return board_->Config().Record(); }
    CPU::CCia& Cias() { return board_->Cias(); }
    TFakeDrive* Drive(int32_t number) {
        for (TFakeDrive* d : gDrives)
            if (board_->GetDevice(number) == d) return d;
        return nullptr;
    }

    TFakeWindow window_;
    std::unique_ptr<CPU::CBoardSave> board_;
};

TEST_F(ConfigApplyTest, MainSwitchAndPortChoicesGiveThePortSources) {
    // Index -> source for port 1 (record 0) and port 2 (record 1).
    const uint32_t port1[] = {0, 2, 3, 5, 6, 8, 11, 9, 10};
    const uint32_t port2[] = {0, 2, 3, 5, 6, 8, 12, 9, 10};
    for (int32_t main = 0; main <= 2; ++main) {
        for (int32_t index = 0; index < 9; ++index) {
            SCOPED_TRACE("main " + std::to_string(main) + " index " + std::to_string(index));
            Record().SetValue(CPU::kIdMainSwitch, main);
            Record().SetValue(CPU::kIdPort1, index);
            Record().SetValue(CPU::kIdPort2, 8 - index);
            Config().ApplyAll();
            EXPECT_EQ(Cias().GetPortSource(0), main == 0 ? 0u : port1[index]);
            EXPECT_EQ(Cias().GetPortSource(1), main == 0 ? 0u : port2[8 - index]);
            EXPECT_EQ(Cias().IsPortSwapped(), main == 2);
        }
    }
    // Back from the machine: the ports tell the main switch.
    Record().SetValue(CPU::kIdMainSwitch, 0);
    Record().SetValue(CPU::kIdPort1, 3);
    Record().SetValue(CPU::kIdPort2, 8);
    Cias().SetPortSource(0, 2);
    Cias().SetPortSwap(true);
    Config().ApplyJoystickPorts();
    EXPECT_EQ(Config().Value(CPU::kIdMainSwitch), 2);
    EXPECT_EQ(Cias().GetPortSource(0), 5u) << "the ports take their configured sources again";
    EXPECT_EQ(Cias().GetPortSource(1), 10u);
    Cias().SetPortSource(0, 0);
    Cias().SetPortSource(1, 0);
    Config().ApplyJoystickPorts();
    EXPECT_EQ(Config().Value(CPU::kIdMainSwitch), 0);
}

TEST_F(ConfigApplyTest, PortSourceToDeviceForEveryIndex) {
    const struct {
        int32_t index;
        uint32_t port0, port1;
    } cases[] = {{-1, 0, 0}, {0, 0, 0},   {1, 2, 2}, {2, 3, 3},   {3, 5, 5}, {4, 6, 6},
                 {5, 8, 8},  {6, 11, 12}, {7, 9, 9}, {8, 10, 10}, {9, 0, 0}, {1000, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CConfig::PortSourceToDevice(c.index, 0), c.port0) << c.index;
        EXPECT_EQ(CConfig::PortSourceToDevice(c.index, 1), c.port1) << c.index;
    }
}

TEST_F(ConfigApplyTest, KeyMapReachesTheCiaPair) {
    uint32_t map[64];
    for (uint32_t i = 0; i < 64; ++i)
        map[i] = 200 + i;
    Record().SetKeyMap(map);
    Config().ApplyAll();
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(Cias().KeyMap()[i], 200 + i);
}

TEST_F(ConfigApplyTest, PrinterAttachedWhenAbsentAndOnlyAPrinterDetached) {
    // Attached when asked for and absent; reported back.
    Record().SetValue(CPU::kIdPrinter, 1);
    Config().ApplyAll();
    CPU::ISerial* printer = board_->GetDevice(4);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->GetType(), CPU::ISerial::kTypePrinter);
    Config().ApplyAll();
    EXPECT_EQ(board_->GetDevice(4), printer) << "a printer already there stays the one";
    Record().SetValue(CPU::kIdPrinter, 0);
    Config().ApplyAll();
    EXPECT_EQ(board_->GetDevice(4), nullptr);
    EXPECT_EQ(Config().Value(CPU::kIdPrinter), 0);
    // Another kind of device on number 4 stays, and the value follows the machine.
    ASSERT_TRUE(Cias().AttachSerialDevice(int32_t(CPU::ISerial::kTypePlugin), 4));
    Config().ApplyAll();
    ASSERT_NE(board_->GetDevice(4), nullptr);
    EXPECT_EQ(board_->GetDevice(4)->GetType(), CPU::ISerial::kTypePlugin);
    Record().SetValue(CPU::kIdPrinter, 1);
    Config().ApplyAll();
    EXPECT_EQ(board_->GetDevice(4)->GetType(), CPU::ISerial::kTypePlugin);
    EXPECT_EQ(Config().Value(CPU::kIdPrinter), 0) << "id 32 reports what is on the bus";
}

TEST_F(ConfigApplyTest, RamExtensionAttachesOnceAndDetachesOnce) {
    CPU::CMemory& memory = board_->Memory();
    auto expansion = [&]() -> CPU::CartridgeRAM* {
        CPU::IRomModule* cart = memory.Cartridge();
        return cart && cart->Type() == CPU::IRomModule::kTypeRamExpansion
                   ? static_cast<CPU::CartridgeRAM*>(cart)
                   : nullptr;
    };
    ASSERT_EQ(memory.Cartridge(), nullptr);
    Record().SetValue(CPU::kIdRamExtension, 1);
    Config().ApplyAll();
    CPU::CartridgeRAM* first = expansion();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Kind(), 1u);
    first->Expansion()[12345] = 0x5A;
    Config().ApplyAll();
    EXPECT_EQ(expansion(), first) << "the same kind again attaches nothing";
    EXPECT_EQ(first->Expansion()[12345], 0x5A);
    // A value outside the list leaves the expansion as it is.
    Record().SetValue(CPU::kIdRamExtension, 4);
    Config().ApplyAll();
    EXPECT_EQ(expansion(), first);
    Record().SetValue(CPU::kIdRamExtension, 0);
    Config().ApplyAll();
    EXPECT_EQ(memory.Cartridge(), nullptr);
    for (uint32_t kind : {3u, 2u}) {
        Record().SetValue(CPU::kIdRamExtension, int32_t(kind));
        Config().ApplyAll();
        ASSERT_NE(expansion(), nullptr);
        EXPECT_EQ(expansion()->Kind(), kind);
    }
}

TEST_F(ConfigApplyTest, PowerOnPlugsTheExpansionInOnlyWithoutACartridgeImage) {
    Record().SetValue(CPU::kIdRamExtension, 3);
    board_->PowerOn(true, nullptr);
    ASSERT_NE(board_->Memory().Cartridge(), nullptr);
    EXPECT_EQ(board_->Memory().Cartridge()->Type(), CPU::IRomModule::kTypeRamExpansion);
    std::unique_ptr<CPU::CSMem> cartridge = Ombrel::MakeDebugCartridge();
    board_->PowerOn(true, cartridge.get());
    ASSERT_NE(board_->Memory().Cartridge(), nullptr);
    EXPECT_EQ(board_->Memory().Cartridge()->Type(), CPU::IRomModule::kTypeDebug)
        << "the cartridge image keeps the port";
    Record().SetValue(CPU::kIdRamExtension, 0);
    board_->PowerOn(true, nullptr);
    EXPECT_EQ(board_->Memory().Cartridge(), nullptr);
}

TEST_F(ConfigApplyTest, VolumeMutesOrSetsThePercentage) {
    CPU::CSid& sid = board_->Sid();
    const int32_t percent[] = {0, 20, 40, 60, 80, 100};
    for (int32_t step : {3, 0, 5, 1, 0, 4, 2}) {
        SCOPED_TRACE(step);
        Record().SetValue(CPU::kIdVolume, step);
        Config().ApplyAll();
        EXPECT_EQ(sid.IsPaused(), step == 0);
        EXPECT_EQ(sid.MasterVolume(), percent[step]);
    }
    // Outside the list: nothing changes.
    for (int32_t wrong : {6, -1, 1000}) {
        Record().SetValue(CPU::kIdVolume, wrong);
        Config().ApplyAll();
        EXPECT_FALSE(sid.IsPaused());
        EXPECT_EQ(sid.MasterVolume(), 40);
    }
}

TEST_F(ConfigApplyTest, PaletteFramesWindowAndSecondSid) {
    CPU::CVic& vic = board_->Vic();
    for (int32_t palette : {1, 0}) {
        Record().SetValue(CPU::kIdPalette, palette);
        Config().ApplyAll();
        EXPECT_EQ(vic.Palette(), CPU::CVic::kPalettes[palette]);
    }
    for (int32_t fps : {0, 1}) {
        Record().SetValue(CPU::kIdFramesPerSecond, fps);
        Config().ApplyAll();
        EXPECT_EQ(vic.FrameDivisor(), fps == 1 ? 1 : 2);
    }
    Record().SetValue(CPU::kIdDualSid, 1);
    Config().ApplyAll();
    EXPECT_NE(board_->Sid().Chained(), nullptr);
    Record().SetValue(CPU::kIdDualSid, 0);
    Config().ApplyAll();
    EXPECT_EQ(board_->Sid().Chained(), nullptr);

    window_.keepAspect.clear();
    window_.visibleOnly.clear();
    Record().SetValue(CPU::kIdKeepAspect, 1);
    Record().SetValue(CPU::kIdHideBorder, 1);
    Config().ApplyAll();
    Record().SetValue(CPU::kIdKeepAspect, 0);
    Record().SetValue(CPU::kIdHideBorder, 0);
    board_->Run(40); // a frame, so that the visible rectangle exists
    int32_t x, y, w, h;
    vic.GetVisibleRect(&x, &y, &w, &h);
    ASSERT_TRUE(vic.IsCropped());
    Config().ApplyAll();
    EXPECT_EQ(window_.keepAspect, (std::vector<bool>{true, false}));
    EXPECT_EQ(window_.visibleOnly, (std::vector<bool>{true, false}));
    EXPECT_FALSE(vic.IsCropped()) << "the border shown again clears the visible-area flag";
    // Values outside the lists reach nobody.
    Record().SetValue(CPU::kIdKeepAspect, 2);
    Record().SetValue(CPU::kIdHideBorder, -3);
    Record().SetValue(CPU::kIdPalette, 2);
    Record().SetValue(CPU::kIdFramesPerSecond, 7);
    Config().ApplyAll();
    EXPECT_EQ(window_.keepAspect.size(), 2u);
    EXPECT_EQ(window_.visibleOnly.size(), 2u);
    EXPECT_EQ(vic.Palette(), CPU::CVic::kPalettes[0]);
    EXPECT_EQ(vic.FrameDivisor(), 1);
}

TEST_F(ConfigApplyTest, DiskTrapsFollowTheFastLoadingMode) {
    CPU::CProcessor& cpu = board_->Processor();
    // The serial routines the two fast modes shortcut, and LOAD's entry every mode uses.
    for (int32_t mode : {0, 1, 2, 1, 0, 5}) {
        SCOPED_TRACE(mode);
        Record().SetValue(CPU::kIdFastLoading, mode);
        Config().ApplyAll();
        const int32_t expected = mode == 5 ? 0 : mode; // 5 is no mode: the last one stays
        EXPECT_EQ(cpu.FindTrap(0xF4A5) >= 0, expected != 0);
        EXPECT_EQ(cpu.FindTrap(0xEE5A) >= 0, expected == 1);
        EXPECT_EQ(cpu.FindTrap(0xEE14) >= 0, expected == 2);
    }
}

TEST_F(ConfigApplyTest, EveryDriveGetsItsSettingsAndTheUserPortFollowsTheCurrentOne) {
    for (int32_t n : {8, 9, 11})
        ASSERT_TRUE(Cias().AttachSerialDevice(int32_t(CPU::ISerial::kTypeFloppy), n));
    Record().SetValue(CPU::kIdWriteProtection, 2);
    Record().SetValue(CPU::kIdFastLoading, 2);
    Record().SetValue(CPU::kIdIdleMode, 0);
    Record().SetText(CPU::kSlotFloppy, u"/roms/dos1541.bin");
    Config().ApplyAll();
    for (int32_t n : {8, 9, 11}) {
        SCOPED_TRACE(n);
        TFakeDrive* drive = Drive(n);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->protection, 2);
        EXPECT_EQ(drive->fast, 2);
        EXPECT_EQ(drive->idle, 0);
        EXPECT_EQ(drive->rom, u"/roms/dos1541.bin");
    }
    EXPECT_EQ(Cias().UserPortDevice(), static_cast<CPU::IUserPort*>(Drive(8)));
    // One drive alone, and a ROM path the block cannot hold whole stays out.
    Record().SetValue(CPU::kIdWriteProtection, 1);
    Record().SetText(CPU::kSlotFloppy, std::u16string(600, u'x'));
    Config().ApplyFloppySettings(9);
    EXPECT_EQ(Drive(9)->protection, 1);
    EXPECT_EQ(Drive(9)->rom, u"");
    EXPECT_EQ(Drive(8)->protection, 2);
    // Values outside the lists are not passed on.
    Record().SetValue(CPU::kIdWriteProtection, 3);
    Record().SetValue(CPU::kIdFastLoading, -1);
    Config().ApplyFloppySettings(CConfig::kAllDrives);
    EXPECT_EQ(Drive(8)->protection, 2);
    EXPECT_EQ(Drive(8)->fast, 2);
    // Without drives the user port has no drive to talk to.
    Cias().SetSerialDevice(nullptr);
    Config().ApplyAll();
    EXPECT_EQ(Cias().UserPortDevice(), nullptr);
}

TEST_F(ConfigApplyTest, ToggleJoystickCyclesWithItsStatusTexts) {
    Record().SetValue(CPU::kIdMainSwitch, 0);
    const char* texts[] = {"Joystick ON", "Joystick Toggled", "Joystick OFF"};
    const int32_t values[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        Config().ToggleJoystick();
        EXPECT_STREQ(board_->StatusText(), texts[i]);
        EXPECT_EQ(Config().Value(CPU::kIdMainSwitch), values[i]);
        EXPECT_EQ(Cias().GetPortSource(0), values[i] == 0 ? 0u : 11u);
    }
}

TEST_F(ConfigApplyTest, SettingsByName) {
    struct tSet {
        const char* name;
        int32_t value;
        int32_t id, expected; // the record value it sets
    } sets[] = {
        {"joy_main", 2, CPU::kIdMainSwitch, 2},
        {"JOY_CONFIG_MAIN", 4, CPU::kIdPort1, 4},
        {"joy_config_alternate", 5, CPU::kIdPort2, 5},
        {"mute", 1, CPU::kIdVolume, 0},
        {"mute", 0, CPU::kIdVolume, 3},
    };
    for (const tSet& s : sets) {
        SCOPED_TRACE(s.name);
        Record().SetValue(CPU::kIdVolume, 5);
        EXPECT_TRUE(Config().SetSettingValue(s.name, s.value, false, false));
        EXPECT_EQ(Config().Value(s.id), s.expected);
        EXPECT_EQ(Record().SavedValue(s.id), s.expected) << "both copies";
    }
    EXPECT_FALSE(Config().SetSettingValue("volume", 1, true, false));
    EXPECT_FALSE(Config().SetSettingValue(nullptr, 1, true, false));

    // Current only: the saved copy keeps its value; apply reaches the machine.
    EXPECT_TRUE(Config().SetSettingValue("mute", 1, true, true));
    EXPECT_EQ(Record().SavedValue(CPU::kIdVolume), 3);
    EXPECT_TRUE(board_->Sid().IsPaused());

    struct tGet {
        const char* name;
        void (*prepare)(CSettingsRecord&);
        int32_t expected;
    } gets[] = {
        {"joy_main", [](CSettingsRecord& r) { r.SetValue(CPU::kIdMainSwitch, 2); }, 2},
        {"joy_config_main", [](CSettingsRecord& r) { r.SetValue(CPU::kIdPort1, 3); }, 3},
        {"joy_config_alternate", [](CSettingsRecord& r) { r.SetValue(CPU::kIdPort2, 1); }, 1},
        {"mute", [](CSettingsRecord& r) { r.SetValue(CPU::kIdVolume, 0); }, 1},
        {"mute", [](CSettingsRecord& r) { r.SetValue(CPU::kIdVolume, -2); }, 1},
        {"mute", [](CSettingsRecord& r) { r.SetValue(CPU::kIdVolume, 1); }, 0},
        {"fps", [](CSettingsRecord& r) { r.SetValue(CPU::kIdFramesPerSecond, 1); }, 50},
        {"fps", [](CSettingsRecord& r) { r.SetValue(CPU::kIdFramesPerSecond, 0); }, 25},
        {"aspectRatio", [](CSettingsRecord& r) { r.SetValue(CPU::kIdKeepAspect, 1); }, 1},
    };
    for (const tGet& g : gets) {
        SCOPED_TRACE(g.name);
        g.prepare(Record());
        int32_t value = -99;
        EXPECT_TRUE(Config().GetSettingValue(g.name, &value));
        EXPECT_EQ(value, g.expected);
        EXPECT_TRUE(Config().GetSettingValue(g.name, nullptr));
    }
    int32_t value = -99;
    EXPECT_FALSE(Config().GetSettingValue("devices", &value));
    EXPECT_EQ(value, -99);

    // The screen's size: the machine's frame, or the overlay while a page shows.
    board_->Run(40);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(board_->GetSetting("pixelWidth", &w, nullptr));
    EXPECT_TRUE(board_->GetSetting("pixelHeight", &h, nullptr));
    EXPECT_EQ(w, 368);
    EXPECT_EQ(h, 270);
    board_->Vic().EnableOverlay(true);
    EXPECT_TRUE(board_->GetSetting("pixelHeight", &h, nullptr));
    EXPECT_EQ(h, 284);
    // The board's own names still answer behind the configuration's.
    EXPECT_TRUE(board_->GetSetting("frequency", &value, nullptr));
    EXPECT_EQ(value, 985249);
}

TEST_F(ConfigApplyTest, ButtonDefaultsArePackedAtConstruction) {
    EXPECT_EQ(Config().Value(CPU::kIdButtons), 8860241);
    const int32_t functions[] = {1, 5, 2, 3, 7, 8, 0, 0};
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(Config().Value(CPU::kIdButton1 + k), functions[k]);
    EXPECT_TRUE(Config().OnValueChanged(CPU::kIdButton1 + 2, 4, nullptr));
    EXPECT_EQ(Config().Value(CPU::kIdButtons), 8860753);
    EXPECT_TRUE(Config().IsModified()) << "value 9 changed";
    // The defaults of the stored values, and the CIA's key map, unchanged.
    const int32_t defaults[19] = {0, 6, 0, 0, 0, 1, 0, 1, 3, 8860753, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int32_t id = 0; id < 19; ++id)
        EXPECT_EQ(Config().Value(id), defaults[id]) << "id " << id;
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(Record().KeyMap()[i], CPU::kDefaultKeyMap[i]);
}

} // namespace
