// The configuration menu's tree against its table, navigation scripts on the real tree
// with a recording IConfig, and what the lines draw.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/config/config.h"
#include "frontend/config/config_keys.h"
#include "machine/cia/cia_keyboard.h"
#include "tests/frontend/config/menu_fakes.h"

namespace {

using config_test::TFakeConfig;
using config_test::TTextRecorder;
using CPU::CConfigEntry;

// One line of the expected tree: depth, text, id, value texts joined with "|" ("-" for
// a folder).
struct tLine {
    int depth;
    const char* text;
    int32_t id;
    const char* values;
};

const tLine kTree[] = {
    {0, "Configuration", 0, "-"},
    {1, "Help", 23, ""},
    {1, "Load File", 26, ""},
    {1, "Joystick", 0, "-"},
    {2, "..", 27, ""},
    {2, "Port 1", 1,
     "Off|Key Set 1|Key Set 2|Joystick Port 1|Joystick Port 2|Mouse 1351|Auto Select"},
    {2, "Port 2", 2,
     "Off|Key Set 1|Key Set 2|Joystick Port 1|Joystick Port 2|Mouse 1351|Auto Select"},
    {2, "Joystick Buttons", 0, "-"},
    {3, "..", 27, ""},
    {3, "Button 1", 51,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 2", 52,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 3", 53,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 4", 54,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 5", 55,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 6", 56,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 7", 57,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {3, "Button 8", 58,
     "Off|FIRE BUTTON|Quick Save|Quick Load|Toggle Speed|Space Key|Enter Key|Paddle Button "
     "X|Paddle Button Y"},
    {2, "Main Switch (F5)", 24, "Off|On|Toggled"},
    {1, "Keys", 0, "-"},
    {2, "", 28, ""},
    {1, "Graphic", 0, "-"},
    {2, "..", 27, ""},
    {2, "Palette", 3, "1|2"},
    {2, "Keep Aspect Ratio", 10, "Off|On"},
    {2, "Frames Per Second", 11, "25|50"},
    {2, "Hide Border", 12, "Off|On"},
    {1, "Sound", 0, "-"},
    {2, "..", 27, ""},
    {2, "Volume", 8, "Off|20%|40%|60%|80%|100%"},
    {2, "Dual SID", 18, "Off|On"},
    {2, "Tape Sound", 43, "Off|On"},
    {1, "Floppy", 0, "-"},
    {2, "..", 27, ""},
    {2, "Save Current Disk", 33, ""},
    {2, "Modify Current Disk", 34, ""},
    {2, "Function Keys", 5, "Off|On"},
    {2, "Write Protection", 4, "Off|Disk Notch|Full"},
    {2, "Fast Loading", 7, "Off|Compatible|Super Fast"},
    {2, "Idle Mode", 15, "Off|On"},
    {1, "Tape", 0, "-"},
    {2, "..", 27, ""},
    {2, "Press Play Button", 35, ""},
    {2, "Press Record & Play Button", 36, ""},
    {2, "Press Stop Button", 37, ""},
    {2, "Press Rewind Button (Zero)", 38, ""},
    {2, "Press Reset Counter (Zero)", 42, ""},
    {2, "Seek Offset", 40, "+1|+5|+10|+20|+50|-50|-20|-10|-5|-1"},
    {2, "Seek Set Offset", 41, ""},
    {2, "Save Current Tape", 39, ""},
    {1, "Network", 0, "-"},
    {2, "..", 27, ""},
    {2, "Join a Game", 30, ""},
    {2, "Game Host Server", 29, "Off|On"},
    {1, "Misc", 0, "-"},
    {2, "..", 27, ""},
    {2, "Printer", 32, "Off|MPS-801"},
    {2, "Sync PC Time", 14, "Off|CIA1|CIA2|CIA1+2"},
    {2, "Modification Alert", 16, "Off|On"},
    {2, "Create Game Exe", 31, ""},
    {1, "Extended", 0, "-"},
    {2, "..", 27, ""},
    {2, "ROM Kernal", 44, "Intern|File"},
    {2, "ROM Basic", 45, "Intern|File"},
    {2, "ROM Char", 46, "Intern|File"},
    {2, "ROM Floppy", 47, "Intern|File"},
    {2, "Fast Startup", 13, "Off|On"},
    {2, "RAM Extension", 17, "Off|REU1750 2MB|REU1750 512kB|GeoRAM 2MB"},
    {2, "Extension Dll", 0, "-"},
    {3, "..", 27, ""},
    {3, "Loaded", 48, "Off|File"},
};

void Flatten(const CConfigEntry* e, int depth, std::vector<tLine>& out,
             std::vector<std::string>& keep) {
    std::string values;
    if (e->IsFolder() || (e->Id() == 0)) {
        values = "-";
    } else {
        for (size_t i = 0; i < e->Values().size(); ++i)
            values += (i ? "|" : "") + e->Values()[i];
    }
    keep.push_back(values);
    out.push_back({depth, e->Name().c_str(), e->Id(), nullptr});
    for (size_t i = 0; i < e->ChildCount(); ++i)
        Flatten(e->Child(i), depth + 1, out, keep);
}

std::unique_ptr<CConfigEntry> Tree(TFakeConfig& config) {
    auto tree = CPU::BuildConfigTree(&config, CPU::kDefaultKeyMap);
    // As the page's opening does: the ports without plugins.
    for (int32_t id : {1, 2})
        CPU::FindEntry(tree.get(), id)->SetValues(CPU::PortTexts(false));
    return tree;
}

TEST(ConfigTree, TheTreeAsTheTableHasIt) {
    TFakeConfig config;
    auto tree = Tree(config);
    std::vector<tLine> lines;
    std::vector<std::string> values;
    Flatten(tree.get(), 0, lines, values);
    ASSERT_EQ(lines.size(), std::size(kTree));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(kTree[i].text);
        EXPECT_EQ(lines[i].depth, kTree[i].depth);
        EXPECT_STREQ(lines[i].text, kTree[i].text);
        EXPECT_EQ(lines[i].id, kTree[i].id);
        EXPECT_EQ(values[i], kTree[i].values);
    }
    // Every entry reports to the page; the editor is the one kind of its own.
    CConfigEntry* keys = tree->Child(3);
    ASSERT_EQ(keys->ChildCount(), 1u);
    EXPECT_NE(dynamic_cast<CPU::CConfigEntryKeys*>(keys->Child(0)), nullptr);
    EXPECT_EQ(keys->Child(0)->Config(), &config);
    EXPECT_EQ(CPU::FindEntry(tree.get(), 48)->Config(), &config);
    // Opening: "Help" selected, the root active.
    EXPECT_EQ(tree->Selected(), 0);
    EXPECT_EQ(tree->Child(0)->Selected(), CConfigEntry::kMarked);
    EXPECT_EQ(tree->State(), CConfigEntry::kActive);
    // With plugins the port list has the extension ports.
    const CPU::TTextList nine = CPU::PortTexts(true);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[7], "Extension Port 1");
    EXPECT_EQ(nine[8], "Extension Port 2");
}

TEST(ConfigTree, ChoiceCountsOfApplyAllAgreeWithTheValueTexts) {
    TFakeConfig config;
    auto tree = Tree(config);
    for (int32_t id : {3, 4, 7, 8, 10, 11, 12, 15, 17, 18, 24, 32}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CPU::CConfig::ChoiceCount(id),
                  int32_t(CPU::FindEntry(tree.get(), id)->Values().size()));
    }
}

// A script of keys on the real tree; Enter and Right step in, Left out, as the page does.
struct tNavigation {
    TFakeConfig config;
    std::unique_ptr<CConfigEntry> tree = Tree(config);
    bool stepBack = false;

    void Key(char k) {
        switch (k) {
        case 'E': // Enter: a ".." report steps back afterwards
        {
            const size_t before = config.reports.size();
            tree->Step(+1);
            for (size_t i = before; i < config.reports.size(); ++i)
                if (config.reports[i].id == CPU::kIdBack) tree->Step(-1);
            break;
        }
        case 'L': tree->Step(-1); break;
        case 'U': tree->MoveSelection(-1); break;
        case 'D': tree->MoveSelection(+1); break;
        }
    }
    void Keys(const char* script) {
        for (const char* k = script; *k; ++k)
            Key(*k);
    }
    // The active level: follow the open children.
    CConfigEntry* Active() {
        CConfigEntry* e = tree.get();
        while (e->State() >= 0)
            e = e->Child(size_t(e->State()));
        return e;
    }
    std::string SelectedName() {
        CConfigEntry* a = Active();
        return a->Selected() >= 0 ? a->Child(size_t(a->Selected()))->Name() : "(none)";
    }
};

TEST(ConfigTree, NavigationScripts) {
    struct tCase {
        const char* name;
        std::function<void(TFakeConfig&)> prepare;
        const char* keys;
        const char* active;
        const char* selected;
        std::vector<TFakeConfig::tReport> reports;
        int closes;
    } cases[] = {
        {"into Sound, Volume at 100% wraps to Off",
         [](TFakeConfig& c) { c.values[8] = 5; },
         "DDDDDEDE",
         "Sound",
         "Volume",
         {{8, 0}},
         0},
        {"Volume steps on",
         [](TFakeConfig& c) { c.values[8] = 3; },
         "DDDDDEDEE",
         "Sound",
         "Volume",
         {{8, 4}, {8, 5}},
         0},
        {"an action reports 0 every time",
         [](TFakeConfig&) {},
         "EE",
         "Configuration",
         "Help",
         {{23, 0}, {23, 0}},
         0},
        {"Up on the first entry does nothing",
         [](TFakeConfig&) {},
         "UU",
         "Configuration",
         "Help",
         {},
         0},
        {"Down on the last entry does nothing",
         [](TFakeConfig&) {},
         "DDDDDDDDDDDDDD",
         "Configuration",
         "Extended",
         {},
         0},
        {"Left at the root applies and leaves",
         [](TFakeConfig&) {},
         "L",
         "Configuration",
         "Help",
         {},
         1},
        {"Left in Joystick Buttons returns to Joystick with it selected",
         [](TFakeConfig&) {},
         "DDEDDDEDL",
         "Joystick",
         "Joystick Buttons",
         {},
         0},
        {"a folder opens with .. selected", [](TFakeConfig&) {}, "DDDDE", "Graphic", "..", {}, 0},
        {".. closes its folder",
         [](TFakeConfig&) {},
         "DDDDEE",
         "Configuration",
         "Graphic",
         {{27, 0}},
         0},
        {"Enter on a choice and down",
         [](TFakeConfig& c) { c.values[3] = 1; },
         "DDDDEDE",
         "Graphic",
         "Palette",
         {{3, 0}},
         0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tNavigation n;
        c.prepare(n.config);
        n.Keys(c.keys);
        EXPECT_EQ(n.Active()->Name(), c.active);
        EXPECT_EQ(n.SelectedName(), c.selected);
        EXPECT_EQ(n.config.reports, c.reports);
        EXPECT_EQ(n.config.closes, c.closes);
    }
}

TEST(ConfigTree, HitTestSelectsTheLineUnderThePointer) {
    tNavigation n;
    const int32_t top = n.tree->TopRow();
    EXPECT_EQ(top, -1) << "eleven entries in the root";
    EXPECT_TRUE(n.tree->HitTest(0, top + 4 + 2 * 5)); // "Sound"; the column is not looked at
    EXPECT_EQ(n.SelectedName(), "Sound");
    EXPECT_EQ(n.tree->Child(0)->Selected(), CConfigEntry::kUnmarked);
    EXPECT_EQ(n.tree->Child(5)->Selected(), CConfigEntry::kMarked);
    for (int32_t row : {top + 3, top + 5, top + 4 + 2 * 11, -30}) {
        EXPECT_FALSE(n.tree->HitTest(10, row)) << row;
        EXPECT_EQ(n.SelectedName(), "Sound");
    }
}

TEST(ConfigTree, LinesDrawNamesValuesAndColours) {
    tNavigation n;
    n.config.values[7] = 7; // a settings file's value outside "Fast Loading"'s list
    n.config.values[1] = 7; // an extension port without plugins
    n.config.values[2] = 8;
    TTextRecorder screen;
    n.tree->Draw(screen, 0);
    EXPECT_EQ(screen.fills, std::vector<int32_t>{6});
    EXPECT_EQ(screen.frames, 1);
    const auto* title = screen.Find("Configuration");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->column, 20 - 13 / 2);
    EXPECT_EQ(title->row, -1);
    EXPECT_EQ(title->foreground, 7);
    const char* names[] = {"Help",   "Load File", "Joystick", "Keys", "Graphic", "Sound",
                           "Floppy", "Tape",      "Network",  "Misc", "Extended"};
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(names[i]);
        const auto* line = screen.At(6, -1 + 4 + 2 * i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text, names[i]);
        EXPECT_EQ(line->foreground, 1);
        EXPECT_EQ(line->background, i == 0 ? 2 : 6) << "the selected line on red";
    }
    // Folders show their names only; actions their empty value.
    EXPECT_EQ(screen.At(26, 3 + 4), nullptr);
    ASSERT_NE(screen.At(26, 3), nullptr);
    EXPECT_EQ(screen.At(26, 3)->text, "");

    n.Keys("DDDDDDE"); // "Floppy"
    n.Keys("DDDDD");   // "Fast Loading"
    n.tree->Draw(screen, 0);
    const auto* fast = screen.Find("Fast Loading");
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->background, 2);
    ASSERT_NE(screen.At(26, fast->row), nullptr);
    EXPECT_EQ(screen.At(26, fast->row)->text, "<wrong index>");
    EXPECT_EQ(screen.At(26, fast->row)->background, 6);

    n.Keys("L"
           "UUUU"
           "E"); // back, up to "Joystick", in
    n.tree->Draw(screen, 0);
    for (const char* port : {"Port 1", "Port 2"}) {
        const auto* line = screen.Find(port);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(screen.At(26, line->row)->text, "<wrong index>") << port;
    }
    // A value changed from there is drawn again.
    n.config.values[1] = 6;
    n.tree->Draw(screen, 0);
    EXPECT_EQ(screen.At(26, screen.Find("Port 1")->row)->text, "Auto Select");
}

TEST(ConfigTree, ReopeningShowsTheFolderThatWasLeftOpen) {
    tNavigation n;
    n.Keys("DDDDDE"); // "Sound"
    // Leaving the page keeps the tree; the next opening draws from where it was.
    TTextRecorder screen;
    n.tree->Draw(screen, 0);
    EXPECT_NE(screen.Find("Sound"), nullptr);
    EXPECT_NE(screen.Find("Volume"), nullptr);
    EXPECT_EQ(screen.Find("Help"), nullptr);
}

} // namespace
