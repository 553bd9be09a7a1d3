// Loading plugin files: the interface version rule, files that cannot be used, the host
// record a plugin is initialised with, the order of its calls, the ignore mask, its
// configuration items and the device number it asks for.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "frontend/entry/entry_values.h"
#include "tests/frontend/plugins/plugin_rig.h"

namespace CPU::plugin_test {
namespace {

struct tVersionCase {
    const char* variant;
    int32_t version;
    bool loads;
    const char* error; // part of the reason when refused
};

TEST_F(PluginTest, InterfaceVersionRuleDecidesWhichFilesLoad) {
    const tVersionCase cases[] = {
        {"probe_basic", 6, true, ""},
        // Version 5 had no line-level serial device: without that export it is welcome.
        {"probe_basic", 5, true, ""},
        {"probe_lines", 5, false, "OBR_SetSerialPort"},
        {"probe_lines", 6, true, ""},
        {"probe_basic", 7, false, "version 7"},
        {"probe_basic", 4, false, "version 4"},
        {"probe_basic", -1, false, "version -1"},
        {"probe_no_init", 6, false, "no OBR_Initialize"},
        {"probe_no_version", 6, false, "no OBR_InterfaceVersion"},
    };
    for (const tVersionCase& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " answering " + std::to_string(c.version));
        Probe(c.variant).Reset();
        State(c.variant).interfaceVersion = c.version;
        TPlugin plugin(board.get(), &board->Memory(), nullptr);
        EXPECT_EQ(plugin.Load(Probe(c.variant).Path().c_str()), c.loads);
        EXPECT_EQ(plugin.IsLoaded(), c.loads);
        EXPECT_EQ(Container().Count(), c.loads ? 1u : 0u);
        if (!c.loads) {
            EXPECT_NE(plugin.LoadError().find(c.error), std::string::npos) << plugin.LoadError();
            // Refused before initialisation: the plugin never ran.
            EXPECT_TRUE(State(c.variant).Of("Initialize").empty());
        } else {
            EXPECT_EQ(State(c.variant).Of("Initialize").size(), 1u);
        }
    }
}

// A copy of a real plugin file, changed: how a broken or foreign shared object looks.
std::string BrokenCopy(const std::string& name, size_t keep, size_t at,
                       std::vector<uint8_t> patch) {
    std::ifstream in(PluginPath("probe_basic"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (keep < bytes.size()) bytes.resize(keep);
    for (size_t i = 0; i < patch.size() && at + i < bytes.size(); ++i)
        bytes[at + i] = char(patch[i]);
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

TEST_F(PluginTest, FileThatIsNoPluginGivesAClearErrorAndLeavesNoContainer) {
    const std::string text = ::testing::TempDir() + "ombrel_not_a_plugin.so";
    std::ofstream(text) << "this is no shared object\n";
    // The ELF header's fields: the class byte (1: 32-bit objects) and the machine.
    constexpr size_t kElfClass = 4, kElfMachine = 18, kAll = size_t(-1);
    const std::string empty = BrokenCopy("ombrel_empty.so", 0, 0, {});
    const std::string truncated = BrokenCopy("ombrel_truncated.so", 256, 0, {});
    const std::string foreign = BrokenCopy("ombrel_foreign.so", kAll, kElfMachine, {0xEF, 0xBE});
    const std::string narrow = BrokenCopy("ombrel_32bit.so", kAll, kElfClass, {1});
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {::testing::TempDir() + "ombrel_no_such_plugin.so", "No such file"},
        {text, "cannot be loaded"},
        {empty, "cannot be loaded"},
        {truncated, "cannot be loaded"},
        {foreign, "cannot be loaded"},
        {narrow, "cannot be loaded"},
        {PluginPath("probe_unresolved"), "Probe_Missing"},
        {PluginPath("probe_version7"), "version 7"},
        {::testing::TempDir(), "not a regular file"},
        {"", "no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TPlugin plugin(board.get(), &board->Memory(), nullptr);
        EXPECT_FALSE(plugin.Load(platform::FromUtf8(c.path.c_str()).c_str()));
        EXPECT_NE(plugin.LoadError().find(c.reason), std::string::npos) << plugin.LoadError();
        EXPECT_EQ(Container().Count(), 0u);

        // Through the board: said on stderr with the file's name and on the status line,
        // no container hooked in. (No path at all is the board's way to unload.)
        if (c.path.empty()) continue;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(board->LoadPlugin(platform::FromUtf8(c.path.c_str()).c_str(), true));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Ombrel: plugin " + c.path + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(board->PluginContainer(), nullptr);
        EXPECT_EQ(board->GetDevice(TPluginContainer::kDeviceNumber), nullptr);
        EXPECT_STREQ(board->StatusText(), "Error Loading Plugin");
    }
    for (const std::string& path : {text, empty, truncated, foreign, narrow})
        std::remove(path.c_str());
}

TEST_F(PluginTest, PluginsLoadedBeforeGoOnWhenAnotherFileFails) {
    BootToReady();
    TPlugin* plugin = Load("probe_channels");
    ASSERT_NE(plugin, nullptr);
    const std::string text = ::testing::TempDir() + "ombrel_not_a_plugin_either.so";
    std::ofstream(text) << "no shared object\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(board->LoadPlugin(platform::FromUtf8(text.c_str()).c_str(), true));
    testing::internal::GetCapturedStderr();
    std::remove(text.c_str());
    // Still in the machine: the container, its device on the bus, the steps reported.
    EXPECT_EQ(board->PluginContainer(), &Container());
    ASSERT_NE(board->GetDevice(8), nullptr);
    EXPECT_EQ(board->GetDevice(8)->GetType(), ISerial::kTypePlugin);
    const uint64_t calls = State("probe_channels").calcCalls;
    board->Run(20);
    EXPECT_GT(State("probe_channels").calcCalls, calls);
}

TEST_F(PluginTest, BareFileNameIsLookedForInTheCurrentFolderOnly) {
    // "probe_basic.so" without a folder is the file here, never one of the search path.
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(OMBREL_TEST_PLUGIN_DIR);
    TPlugin plugin(board.get(), &board->Memory(), nullptr);
    EXPECT_TRUE(plugin.Load(u"probe_basic.so"));
    TPlugin other(board.get(), &board->Memory(), nullptr);
    EXPECT_FALSE(other.Load(u"libc.so.6")) << "no such file in this folder";
    std::filesystem::current_path(here);
}

TEST_F(PluginTest, FailedInitialisationFreesThePlugin) {
    const struct {
        int32_t result;
        bool throws;
        const char* error;
    } cases[] = {{3, false, "answered 3"}, {-1, false, "answered -1"}, {0, true, "threw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Probe("probe_channels").Reset();
        State("probe_channels").initializeResult = c.result;
        if (c.throws) State("probe_channels").throwing.insert("Initialize");
        testing::internal::CaptureStderr();
        EXPECT_EQ(Load("probe_channels"), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(Container().Count(), 0u);
        EXPECT_EQ(Container().PluginBus().Count(), 0u) << "no device left behind";
        EXPECT_EQ(board->PluginContainer(), nullptr);
        EXPECT_EQ(board->GetDevice(8), nullptr);
        // Initialised but not accepted: it is not deinitialised either.
        EXPECT_EQ(State("probe_channels").Entries(),
                  (std::vector<std::string>{"InterfaceVersion", "Initialize"}));
    }
}

TEST_F(PluginTest, HostRecordAsThePluginSeesIt) {
    Ombrel::ProcessEntryValues().entryText = u"one two";
    window.handle = &window;
    State("probe_basic").userData = 0xFEEDFACECAFEull;
    TPlugin* plugin = Load("probe_basic");
    Ombrel::ProcessEntryValues().entryText.clear();
    ASSERT_NE(plugin, nullptr);
    const probe::tState& s = State("probe_basic");
    const probe::tCall init = s.Of("Initialize").at(0);
    EXPECT_EQ(init.args, (std::vector<int64_t>{256, OBR_HOST_VERSION, 8}));
    EXPECT_EQ(s.entryText, "one two");
    EXPECT_EQ(s.host.window, &window);
    EXPECT_EQ(s.host.plugin, plugin);
    // One plugin loaded: a thread that never bound itself finds it.
    uintptr_t userData = 0;
    void* handle = nullptr;
    void* handleWithoutData = nullptr;
    std::thread([&] {
        handle = s.host.GetPluginHandle(&userData);
        handleWithoutData = s.host.GetPluginHandle(nullptr);
    }).join();
    EXPECT_EQ(handle, plugin);
    EXPECT_EQ(handleWithoutData, plugin);
    EXPECT_EQ(userData, 0xFEEDFACECAFEull);
    // The watch callbacks come with OBR_MemoryEvent only.
    EXPECT_NE(s.host.AddMemoryWatch, nullptr);
    EXPECT_NE(s.host.RemoveMemoryWatch, nullptr);
    ASSERT_NE(Load("probe_plain"), nullptr);
    EXPECT_EQ(State("probe_plain").host.AddMemoryWatch, nullptr);
    EXPECT_EQ(State("probe_plain").host.RemoveMemoryWatch, nullptr);
    EXPECT_NE(State("probe_plain").host.ReadMemory, nullptr);
}

TEST_F(PluginTest, CallsComeInTheirOrderOverAPluginsLife) {
    static uint8_t image[OBR_CARTRIDGE_IMAGE_SIZE];
    State("probe_basic").cartridgeImage = image;
    ASSERT_NE(Load("probe_basic"), nullptr);
    EXPECT_EQ(State("probe_basic").Entries(),
              (std::vector<std::string>{"InterfaceVersion", "Initialize", "Configuration",
                                        "InitCartridge"}));
    EXPECT_EQ(State("probe_basic").Of("Configuration").at(0).args.at(0), OBR_CONFIG_READ);
    EXPECT_EQ(State("probe_basic").Of("InitCartridge").at(0).args, (std::vector<int64_t>{0, 1}));
    State("probe_basic").calls.clear();
    EXPECT_TRUE(board->LoadPlugin(nullptr, true));
    EXPECT_EQ(State("probe_basic").Entries(), (std::vector<std::string>{"Deinitialize"}));
    EXPECT_EQ(Container().Count(), 0u);
    EXPECT_EQ(board->PluginContainer(), nullptr);
    EXPECT_EQ(board->Memory().Cartridge(), nullptr) << "its cartridge went with it";
}

TEST_F(PluginTest, NamesAreCopiedAndANullNameIsEmpty) {
    State("probe_basic").nullName = true;
    State("probe_basic").version = "2.5 beta";
    TPlugin* plugin = Load("probe_basic");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->Name(), "");
    State("probe_basic").version = "changed later";
    EXPECT_EQ(plugin->Version(), "2.5 beta");
}

// What a plugin that exports everything no longer gets with one bit of the mask.
TEST_F(PluginTest, IgnoreMaskSwitchesOffExportsAsIfMissing) {
    BootToReady();
    const struct {
        const char* variant;
        uint32_t mask;
        bool calc, media, lines, channels, userPort;
    } cases[] = {
        {"probe_both", 0x00, true, true, true, true, true},
        {"probe_both", OBR_IGNORE_CALC, false, true, true, true, true},
        {"probe_both", OBR_IGNORE_LINES, true, true, false, true, true},
        {"probe_both", OBR_IGNORE_CHANNELS, true, true, true, false, true},
        {"probe_both", OBR_IGNORE_LINES | OBR_IGNORE_CHANNELS, true, true, false, false, true},
        {"probe_both", OBR_IGNORE_MEDIA, true, false, true, true, true},
        {"probe_both", OBR_IGNORE_USER_PORT, true, true, true, true, false},
        // Only the low byte is read.
        {"probe_both", 0x1FF00, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        Probe(c.variant).Reset();
        State(c.variant).ignoreMask = c.mask;
        State(c.variant).userPort = 0x1234;
        TPlugin* plugin = Load(c.variant);
        ASSERT_NE(plugin, nullptr);
        RunMs(100);
        const int16_t samples[4] = {};
        Container().Sound(4, samples);
        const probe::tState& s = State(c.variant);
        EXPECT_EQ(s.calcCalls > 0, c.calc);
        EXPECT_EQ(s.pictureCalls > 0, c.media);
        EXPECT_EQ(s.soundCalls.load() > 0, c.media);
        EXPECT_EQ(plugin->HasSound(), c.media);
        EXPECT_EQ(plugin->IsSerialDevice(), c.lines || c.channels);
        EXPECT_EQ(plugin->GetUserPort(), c.userPort ? 0x1234 : 0xFFFF);
        const bool lines = s.getLinesCalls > 0;
        EXPECT_EQ(lines, c.lines) << "the bus asks the line face only when it exists";
        ISerial* device = board->GetDevice(8);
        const bool channelDevice = device && device->Medium(ISerial::kMediumReader) != nullptr;
        EXPECT_EQ(channelDevice, c.channels);
        ASSERT_TRUE(board->LoadPlugin(nullptr, true));
    }
}

TEST_F(PluginTest, ConfigurationItemsAreTakenUpToTheirLimits) {
    // Count 0: no items at all.
    ASSERT_NE(Load("probe_basic"), nullptr);
    EXPECT_EQ(Container().Plugins().back()->ItemCount(), 0u);

    // More than 8 items of more than 8 values, and texts that fill their 16 bytes.
    TPluginConfigList list{};
    list.count = 12;
    for (int i = 0; i < OBR_CONFIG_ITEMS; ++i) {
        TPluginListItem& item = list.items[i];
        item.valueCount = i == 0 ? 20 : 2;
        item.selected = 1;
        std::snprintf(item.name, sizeof item.name, "Item%d", i);
        for (int v = 0; v < OBR_CONFIG_VALUES; ++v)
            std::snprintf(item.values[v], OBR_CONFIG_TEXT, "v%d.%d", i, v);
    }
    std::memset(list.items[2].name, 'N', sizeof list.items[2].name); // no NUL
    State("probe_second").config = list;
    TPlugin* plugin = Load("probe_second");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->ItemCount(), 8u);
    EXPECT_EQ(plugin->Item(0).valueCount, 8);
    EXPECT_EQ(plugin->Item(0).values[7], "v0.7");
    EXPECT_EQ(plugin->Item(1).name, "Item1");
    EXPECT_EQ(plugin->Item(1).valueCount, 2);
    EXPECT_EQ(plugin->Item(1).values[1], "v1.1");
    EXPECT_EQ(plugin->Item(1).values[2], "") << "past the item's count";
    EXPECT_EQ(plugin->Item(2).name, std::string(16, 'N'));
    EXPECT_EQ(plugin->Item(7).selected, 1);
}

TEST_F(PluginTest, DeviceNumberMovesToTheNextFreeOne) {
    const struct {
        uint16_t first, second;
        uint8_t got;
    } cases[] = {
        {8, 8, 9},  {8, 9, 9},
        {9, 9, 10}, {11, 11, 12},  // nothing free from 11 to 11: it passes the drives
        {7, 7, 8},  {0x108, 8, 9}, // only the low byte is taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second));
        Probe("probe_channels").Reset();
        Probe("probe_channels2").Reset();
        State("probe_channels").deviceNumber = c.first;
        State("probe_channels2").deviceNumber = c.second;
        TPlugin* first = Load("probe_channels");
        TPlugin* second = Load("probe_channels2");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->DeviceNumber(), uint32_t(c.first & 0xFF));
        EXPECT_EQ(second->DeviceNumber(), c.got);
        ASSERT_TRUE(board->LoadPlugin(nullptr, true));
    }
}

} // namespace
} // namespace CPU::plugin_test
