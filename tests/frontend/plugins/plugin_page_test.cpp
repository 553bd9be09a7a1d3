// The plugin page: its lines, the keys and the mouse on them, connecting a plugin's
// device under a number, stepping an item's values, and what the page draws.

#include "tests/frontend/plugins/plugin_rig.h"
#include "tests/machine/board/disk_rig.h"

namespace CPU::plugin_test {
namespace {

using namespace platform::virtual_keys;

constexpr uint32_t kLeftButton = 0, kRightButton = 2;

TPluginConfigList Items(std::initializer_list<std::pair<const char*, std::vector<const char*>>> items,
                        int32_t selected = 0) {
    TPluginConfigList list{};
    for (const auto& [name, values] : items) {
        TPluginListItem& item = list.items[list.count++];
        std::snprintf(item.name, sizeof item.name, "%s", name);
        item.valueCount = int32_t(values.size());
        item.selected = selected;
        for (size_t v = 0; v < values.size(); ++v)
            std::snprintf(item.values[v], OBR_CONFIG_TEXT, "%s", values[v]);
    }
    return list;
}

class PluginPageTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped()) return;
        BootToReady();
    }
    CPluginConf& Page() { return board->PluginPage(); }
    void Open() {
        board->ShowPage(&Page(), [this] { Page().Refresh(); });
        ASSERT_EQ(board->ActiveBoard(), &Page());
    }
    void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t key : keys)
            board->ActiveBoard()->KeyDown(key);
    }
    // The page's line i as the overlay shows it.
    std::string Drawn(int row, int column = CPluginConf::kLineColumn) {
        static const std::vector<uint8_t> chargen =
            board_test::ReadShared("roms/chargen-901225-01.bin");
        return board_test::TOverlayText(board->Vic(), chargen).Row(row, column);
    }
    board_test::tCell CellAt(int column, int row) {
        static const std::vector<uint8_t> chargen =
            board_test::ReadShared("roms/chargen-901225-01.bin");
        return board_test::TOverlayText(board->Vic(), chargen).Cell(column, row);
    }
};

TEST_F(PluginPageTest, PluginWithoutDeviceAndThreeItemsShowsFiveLines) {
    State("probe_basic").config =
        Items({{"Mode", {"A", "B"}}, {"Speed", {"Off", "On"}}, {"Depth", {"1", "2", "3"}}}, 1);
    ASSERT_NE(Load("probe_basic"), nullptr);
    Open();
    EXPECT_EQ(Page().Lines(), (std::vector<std::string>{"Exit", "Unload Plugin", "Mode:B",
                                                        "Speed:On", "Depth:2"}));
    EXPECT_EQ(Page().HeaderCount(), 2);
    EXPECT_EQ(Page().Selected(), 0);
    // F4-F11 on the first item line (line 2) do nothing.
    Keys({kVkDown, kVkDown});
    ASSERT_EQ(Page().Selected(), 2);
    const uint32_t devices = Container().PluginBus().Count();
    for (uint32_t key = kVkF4; key <= kVkF11; ++key)
        board->ActiveBoard()->KeyDown(key);
    EXPECT_EQ(board->ActiveBoard(), &Page());
    EXPECT_EQ(Page().Lines()[2], "Mode:B");
    EXPECT_EQ(Container().PluginBus().Count(), devices);
    // The showing asked the plugin for its items with mode 2.
    EXPECT_EQ(State("probe_basic").Of("Configuration").back().args[0], OBR_CONFIG_SHOWN);
}

TEST_F(PluginPageTest, FunctionKeyConnectsTheDeviceUnderItsNumber) {
    board->MountOnDrive(ISerial::kTypeFloppy, 8); // a drive 8 to move aside
    ASSERT_NE(board->GetDevice(8), nullptr);
    State("probe_channels").deviceNumber = 9;
    TPlugin* plugin = Load("probe_channels", false);
    ASSERT_NE(plugin, nullptr);
    Open();
    ASSERT_EQ(Page().Lines().at(2), "Serial Device Disconnected");
    EXPECT_EQ(Page().HeaderCount(), 3);
    Keys({kVkDown, kVkDown, kVkF8});
    EXPECT_EQ(board->ActiveBoard(), &Page()) << "the page stays";
    EXPECT_EQ(Page().Lines().at(2), "Serial Device 8 Connected");
    EXPECT_EQ(plugin->DeviceNumber(), 8u);
    ASSERT_NE(board->GetDevice(8), nullptr);
    EXPECT_EQ(board->GetDevice(8)->GetType(), ISerial::kTypePlugin) << "the drive went";
    EXPECT_EQ(Page().Selected(), 2);

    // Enter disconnects; Enter again connects under the same number.
    Keys({kVkReturn});
    EXPECT_EQ(Page().Lines().at(2), "Serial Device Disconnected");
    EXPECT_EQ(board->GetDevice(8), nullptr);
    Keys({kVkSpace});
    EXPECT_EQ(Page().Lines().at(2), "Serial Device 8 Connected");
    EXPECT_EQ(board->GetDevice(8)->GetType(), ISerial::kTypePlugin);

    // F10 and F11 arrive as commands: from 8 to 10, then 11.
    EXPECT_TRUE(Page().Command(32786));
    EXPECT_EQ(Page().Lines().at(2), "Serial Device 10 Connected");
    EXPECT_EQ(board->GetDevice(8), nullptr) << "the old number is free";
    EXPECT_TRUE(Page().Command(32788));
    EXPECT_EQ(plugin->DeviceNumber(), 11u);
    EXPECT_EQ(board->GetDevice(11)->GetType(), ISerial::kTypePlugin);
    EXPECT_FALSE(Page().Command(32777));
}

TEST_F(PluginPageTest, AnyNumberAPluginAsksForIsMovedByTheFunctionKeys) {
    // A plugin may ask for a number no drive or printer has: it keeps it (only the low
    // byte is taken) and is connected under it. Once disconnected it comes back only
    // under a number of 4-11, which the function keys give it.
    for (uint16_t wanted : {200, 0x1FF}) {
        SCOPED_TRACE(wanted);
        Probe("probe_channels").Reset();
        State("probe_channels").deviceNumber = wanted;
        TPlugin* plugin = Load("probe_channels");
        ASSERT_NE(plugin, nullptr);
        const uint32_t number = wanted & 0xFF;
        EXPECT_EQ(plugin->DeviceNumber(), number);
        const std::string connected = "Serial Device " + std::to_string(number) + " Connected";
        Open();
        ASSERT_EQ(Page().Lines().at(2), connected);
        Keys({kVkDown, kVkDown, kVkReturn});
        EXPECT_EQ(board->ActiveBoard(), &Page());
        EXPECT_EQ(Page().Lines().at(2), "Serial Device Disconnected");
        Keys({kVkReturn});
        EXPECT_EQ(Page().Lines().at(2), "Serial Device Disconnected");
        EXPECT_EQ(plugin->DeviceNumber(), number);
        Keys({kVkF9});
        EXPECT_EQ(Page().Lines().at(2), "Serial Device 9 Connected");
        EXPECT_EQ(board->GetDevice(int32_t(number)), nullptr) << "the old number is free";
        ASSERT_NE(board->GetDevice(9), nullptr);
        EXPECT_EQ(board->GetDevice(9)->GetType(), ISerial::kTypePlugin);
        ASSERT_TRUE(board->LoadPlugin(nullptr, true));
        EXPECT_EQ(board->GetDevice(9), nullptr);
    }
}

TEST_F(PluginPageTest, EnterStepsAnItemsValuesAndTellsThePlugin) {
    State("probe_basic").config = Items({{"Sound", {"Off", "On"}}}, 1);
    TPlugin* plugin = Load("probe_basic");
    ASSERT_NE(plugin, nullptr);
    Open();
    ASSERT_EQ(Page().Lines().at(2), "Sound:On");
    Keys({kVkDown, kVkDown, kVkReturn});
    EXPECT_EQ(Page().Lines().at(2), "Sound:Off");
    EXPECT_EQ(Page().Selected(), 2);
    // Mode 1 with the new choice, then mode 2 as the page is built again.
    const auto calls = State("probe_basic").Of("Configuration");
    ASSERT_GE(calls.size(), 2u);
    const probe::tCall& changed = calls[calls.size() - 2];
    EXPECT_EQ(changed.args[0], OBR_CONFIG_CHANGED);
    TPluginConfigList seen;
    std::memcpy(&seen, changed.bytes.data(), sizeof seen);
    EXPECT_EQ(seen.items[0].selected, 0);
    Keys({kVkReturn});
    EXPECT_EQ(Page().Lines().at(2), "Sound:On") << "round again";
}

TEST_F(PluginPageTest, ItemsWithoutValuesOrWithAWrongIndexAreSafe) {
    TPluginConfigList list = Items({{"Empty", {}}, {"Wrong", {"X", "Y"}}, {"Negative", {"P"}}});
    list.items[1].selected = 7;
    list.items[2].selected = -3;
    State("probe_basic").config = list;
    TPlugin* plugin = Load("probe_basic");
    ASSERT_NE(plugin, nullptr);
    Open();
    EXPECT_EQ(Page().Lines(),
              (std::vector<std::string>{"Exit", "Unload Plugin", "Empty:", "Wrong:", "Negative:"}));
    Keys({kVkDown, kVkDown, kVkReturn}); // a count of 0 steps nowhere
    EXPECT_EQ(Page().Lines()[2], "Empty:");
    Keys({kVkDown, kVkReturn}); // out of range: starts over at the first value
    EXPECT_EQ(Page().Lines()[3], "Wrong:X");
    Keys({kVkDown, kVkReturn});
    EXPECT_EQ(Page().Lines()[4], "Negative:P");
}

TEST_F(PluginPageTest, PagesGoThroughThePluginsAndStartAtExit) {
    State("probe_basic").name = "First";
    State("probe_second").name = "Second";
    ASSERT_NE(Load("probe_basic"), nullptr);
    ASSERT_NE(Load("probe_second"), nullptr);
    Open();
    EXPECT_EQ(Drawn(CPluginConf::kNameRow), "First");
    Keys({kVkDown, kVkNext});
    EXPECT_EQ(Page().PluginIndex(), 1);
    EXPECT_EQ(Page().Selected(), 0);
    EXPECT_EQ(Drawn(CPluginConf::kTitleRow), "PLUGIN 2");
    EXPECT_EQ(Drawn(CPluginConf::kNameRow), "Second");
    // Page Down on the last plugin: the same page again, "Exit" selected.
    Keys({kVkDown, kVkNext});
    EXPECT_EQ(Page().PluginIndex(), 1);
    EXPECT_EQ(Page().Selected(), 0);
    Keys({kVkPrior, kVkPrior});
    EXPECT_EQ(Page().PluginIndex(), 0);
    EXPECT_EQ(Drawn(CPluginConf::kTitleRow), "PLUGIN 1");
    // Up and Down stop at the ends.
    Keys({kVkUp});
    EXPECT_EQ(Page().Selected(), 0);
    Keys({kVkDown, kVkDown, kVkDown});
    EXPECT_EQ(Page().Selected(), 1);
}

TEST_F(PluginPageTest, PageDrawsItsTextsInItsColours) {
    State("probe_basic").name = "Probe Name";
    State("probe_basic").version = "3.1";
    State("probe_basic").config = Items({{"Mode", {"Fast"}}});
    ASSERT_NE(Load("probe_basic"), nullptr);
    Open();
    EXPECT_EQ(Drawn(CPluginConf::kTitleRow), "PLUGIN 1");
    EXPECT_EQ(Drawn(CPluginConf::kNameRow), "Probe Name");
    EXPECT_EQ(Drawn(CPluginConf::kVersionRow), "Version:3.1");
    EXPECT_EQ(Drawn(10), "Exit");
    EXPECT_EQ(Drawn(12), "Unload Plugin");
    EXPECT_EQ(Drawn(14), "Mode:Fast");
    const struct {
        int column, row, foreground, background;
    } cells[] = {
        {4, 0, 7, 6},  // the title: yellow on blue
        {4, 3, 3, 6},  // the name: cyan
        {4, 5, 3, 6},  // the version
        {4, 10, 1, 2}, // "Exit", selected: white on red
        {4, 12, 1, 6}, // the other lines: white on blue
        {4, 14, 1, 6},
        {0, 20, -1, 6}, // the rest of the page is blue
    };
    for (const auto& c : cells) {
        const board_test::tCell cell = CellAt(c.column, c.row);
        EXPECT_EQ(cell.foreground, c.foreground) << c.column << "," << c.row;
        EXPECT_EQ(cell.background, c.background) << c.column << "," << c.row;
    }
    Keys({kVkDown});
    EXPECT_EQ(CellAt(4, 10).background, 6);
    EXPECT_EQ(CellAt(4, 12).background, 2);
}

TEST_F(PluginPageTest, MouseSelectsByRowAndClicksActivate) {
    State("probe_basic").config = Items({{"A", {"0", "1"}}, {"B", {"0", "1"}}});
    ASSERT_NE(Load("probe_basic"), nullptr);
    Open();
    IBoard* page = board->ActiveBoard();
    page->OnMouseMove(0, 0, 5, 14, 0); // line 2
    EXPECT_EQ(Page().Selected(), 2);
    page->OnMouseMove(0, 0, 5, 13, 0); // between lines: nothing
    EXPECT_EQ(Page().Selected(), 2);
    page->OnMouseMove(0, 0, 5, -1, 0);
    page->OnMouseMove(0, 0, 5, 9, 0);
    EXPECT_EQ(Page().Selected(), 2);
    page->OnMouseMove(0, 0, 5, 30, 0); // below the last line
    EXPECT_EQ(Page().Selected(), 2);
    // A click on the blank row below line 2 activates the line selected before.
    page->OnMouseDown(0, 0, 5, 15, kLeftButton, 0);
    EXPECT_EQ(Page().Lines()[2], "A:1");
    page->OnMouseDown(0, 0, 5, 18, kLeftButton, 0); // past the lines: nothing
    EXPECT_EQ(Page().Lines()[2], "A:1");
    page->OnMouseMove(0, 0, 5, 10, 0);
    page->OnMouseDown(0, 0, 5, 10, kLeftButton, 0); // "Exit"
    EXPECT_EQ(board->ActiveBoard(), board.get());
    Open();
    board->ActiveBoard()->OnMouseDown(0, 0, 5, 2, kRightButton, 0);
    EXPECT_EQ(board->ActiveBoard(), board.get()) << "the right button leaves";
}

TEST_F(PluginPageTest, LeavingAndUnloading) {
    ASSERT_NE(Load("probe_basic"), nullptr);
    for (uint32_t key : {kVkEscape, kVkLeft}) {
        Open();
        Keys({key});
        EXPECT_EQ(board->ActiveBoard(), board.get()) << key;
        EXPECT_EQ(board->Vic().GetHeight(), 270) << "the overlay is gone";
    }
    Open();
    Keys({kVkDown, kVkReturn}); // "Unload Plugin"
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_EQ(Container().Count(), 0u);
    EXPECT_EQ(board->PluginContainer(), nullptr);
    EXPECT_EQ(State("probe_basic").Of("Deinitialize").size(), 1u);
}

TEST_F(PluginPageTest, ToolbarButtonOpensThePageWhilePluginsAreLoaded) {
    const int32_t x = window.clientWidth - 150; // the first optional place
    board->SetToolbarShown(true);
    board->HostMouseDown(x, 5, 0, 1);
    EXPECT_EQ(board->ActiveBoard(), board.get()) << "no plugins: no button";
    State("probe_basic").name = "Shown";
    ASSERT_NE(Load("probe_basic"), nullptr);
    board->SetToolbarShown(true);
    board->HostMouseDown(x, 5, 0, 1);
    ASSERT_EQ(board->ActiveBoard(), &Page());
    EXPECT_EQ(Page().Selected(), 0);
    EXPECT_EQ(Drawn(CPluginConf::kNameRow), "Shown") << "the page was built before it showed";
    // Unloading by other means closes the page.
    EXPECT_TRUE(board->LoadPlugin(nullptr, true));
    EXPECT_EQ(board->ActiveBoard(), board.get());
}

} // namespace
} // namespace CPU::plugin_test
