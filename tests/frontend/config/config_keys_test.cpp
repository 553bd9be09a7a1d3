// The key map editor: its key table against the keyboard, selection by keys and mouse,
// capturing a PC key, key names and what it draws.

#include "frontend/config/config_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frontend/config/pc_key_names.h"
#include "machine/cia/cia_keyboard.h"
#include "tests/frontend/config/menu_fakes.h"

namespace {

using config_test::TFakeConfig;
using config_test::TTextRecorder;
using CPU::CConfigEntry;
using CPU::CConfigEntryKeys;

// The editor as the menu holds it: the only entry of "Keys" under a root.
struct tEditor {
    TFakeConfig config;
    std::unique_ptr<CConfigEntry> root =
        std::make_unique<CConfigEntry>("Configuration", 0, CPU::TTextList{}, &config);
    CConfigEntry* keys = nullptr;
    CConfigEntryKeys* editor = nullptr;

    explicit tEditor(const uint32_t* map = CPU::kDefaultKeyMap) {
        CConfigEntry::AddChild(root.get(), std::make_unique<CConfigEntry>(
                                               "Help", 23, CPU::MakeTextList({""}), nullptr));
        keys = CConfigEntry::AddChild(
            root.get(), std::make_unique<CConfigEntry>("Keys", 0, CPU::TTextList{}, nullptr));
        editor = static_cast<CConfigEntryKeys*>(CConfigEntry::AddChild(
            keys, std::make_unique<CConfigEntryKeys>("", CPU::MakeTextList({""}), map)));
        root->MoveSelection(0);
        root->MoveSelection(+1); // "Keys"
        root->Step(+1);          // opened
        TTextRecorder screen;
        root->Draw(screen, 0); // the editor makes itself the open child
    }
    // Moves to a key by its index through Down presses from "..".
    void Select(int32_t key) {
        while (editor->SelectedKey() != key && editor->SelectedKey() < CConfigEntryKeys::kLastKey)
            root->MoveSelection(+1);
        ASSERT_EQ(editor->SelectedKey(), key);
    }
};

int32_t IndexOf(const char* label, int occurrence = 0) {
    for (uint32_t k = 0; k < CConfigEntryKeys::kKeys; ++k)
        if (std::strcmp(CConfigEntryKeys::kKeyTable[k].label, label) == 0 && occurrence-- == 0)
            return int32_t(k);
    return -2;
}

TEST(KeyMapEditor, KeyTableAsTheKeyboardHasIt) {
    // Rows hold keys 0-15, 16-30, 31-45, 46-60, 61-64.
    const uint32_t first[] = {0, 16, 31, 46, 61}, count[] = {16, 15, 15, 15, 4};
    for (uint32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(CConfigEntryKeys::kRowTable[r].firstKey, first[r]);
        EXPECT_EQ(CConfigEntryKeys::kRowTable[r].keyCount, count[r]);
    }
    // A sample of positions (a x 8 + b), widths and fixed keys.
    const struct {
        const char* label;
        int occurrence;
        int32_t position, width;
        bool fixed;
    } keys[] = {
        {"_", 0, 57, 3, false},    {"1", 0, 56, 1, false},       {"DEL", 0, 0, 4, false},
        {"HOME", 0, 51, 4, false}, {"\x80", 0, 48, 1, false},    {"CTRL", 0, 58, 4, false},
        {"|", 0, 54, 1, false},    {"RESTORE", 0, -1, 2, false}, {"RS", 0, 63, 2, true},
        {"SL", 0, -1, 2, false},   {"A", 0, 10, 1, false},       {"RETURN", 0, 1, 6, true},
        {"C=", 0, 61, 2, false},   {"SH", 0, 15, 3, true},       {"SH", 1, 52, 2, true},
        {"CRV", 0, 7, 3, true},    {"CRH", 0, 2, 3, true},       {"SPACE", 0, 60, 5, false},
        {"7", 0, 24, 1, false},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.label);
        const int32_t i = IndexOf(k.label, k.occurrence);
        ASSERT_GE(i, 0);
        EXPECT_EQ(CConfigEntryKeys::kKeyTable[i].position, k.position);
        EXPECT_EQ(CConfigEntryKeys::kKeyTable[i].width, k.width);
        EXPECT_EQ(CConfigEntryKeys::kKeyTable[i].fixed, k.fixed);
    }
    for (int32_t i : {62, 63, 64})
        EXPECT_EQ(CConfigEntryKeys::kKeyTable[i].position, -1);
    // Every matrix position but the four function keys appears once.
    std::set<int32_t> positions;
    for (const auto& key : CConfigEntryKeys::kKeyTable)
        if (key.position >= 0) {
            EXPECT_TRUE(positions.insert(key.position).second) << key.label;
        }
    EXPECT_EQ(positions.size(), 60u);
    for (int32_t f : {4, 5, 6, 3}) // F1, F3, F5, F7
        EXPECT_EQ(positions.count(f), 0u);
    // The default key map has no duplicates, and keeps F1-F7.
    tEditor e;
    EXPECT_FALSE(e.editor->HasDuplicates());
    EXPECT_EQ(e.editor->KeyMap()[4], 0x70u);
    EXPECT_EQ(e.editor->KeyMap()[3], 0x76u);
}

TEST(KeyMapEditor, MoveSelection) {
    const struct {
        const char* name;
        int32_t from;
        int32_t delta;
        int32_t to;
    } cases[] = {
        {"Down on .. selects _", -1, +1, IndexOf("_")},
        {"Down from | lands on A", IndexOf("|"), +1, IndexOf("A")},
        {"Down from = lands on C=", IndexOf("="), +1, IndexOf("C=")},
        {"Down on SPACE stays", IndexOf("SPACE"), +1, IndexOf("SPACE")},
        {"Up from _ returns to ..", IndexOf("_"), -1, -1},
        {"Up on .. stays", -1, -1, -1},
        {"Up from A lands on |", IndexOf("A"), -1, IndexOf("|")},
        {"Up from Z passes both fixed keys to C=", IndexOf("Z"), -1, IndexOf("C=")},
        {"Up from C= passes RETURN to =", IndexOf("C="), -1, IndexOf("=")},
        {"delta 0 leaves it", IndexOf("Q"), 0, IndexOf("Q")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tEditor e;
        if (c.from >= 0) e.Select(c.from);
        e.root->MoveSelection(c.delta);
        EXPECT_EQ(e.editor->SelectedKey(), c.to);
    }
    // Ignored while capturing.
    tEditor e;
    e.Select(IndexOf("Q"));
    e.root->Step(+1);
    ASSERT_TRUE(e.editor->Capturing());
    e.root->MoveSelection(+1);
    EXPECT_EQ(e.editor->SelectedKey(), IndexOf("Q"));
}

TEST(KeyMapEditor, HitTest) {
    const struct {
        const char* name;
        int32_t column, row;
        bool hit;
        int32_t selected; // -3: unchanged
    } cases[] = {
        {"row 0 is the .. line", 17, 0, true, -1},
        {"the left arrow's field starts at column -2", -2, 3, true, IndexOf("_")},
        {"and is four wide", 1, 3, true, IndexOf("_")},
        {"then 1", 2, 3, true, IndexOf("1")},
        {"HOME's field", 28, 3, true, IndexOf("HOME")},
        {"RETURN's field selects nothing", 30, 11, false, -3},
        {"RS is fixed", -1, 11, false, -3},
        {"A after RS and SL", 4, 11, true, IndexOf("A")},
        {"SPACE at column 13 of row 19", 13, 19, true, IndexOf("SPACE")},
        {"beside SPACE: no key", 20, 19, false, -3},
        {"a label row", 5, 2, false, -3},
        {"left of the line", -3, 7, false, -3},
        {"right of the line", 39, 15, false, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tEditor e;
        e.Select(IndexOf("Q"));
        EXPECT_EQ(e.root->HitTest(c.column, c.row), c.hit);
        EXPECT_EQ(e.editor->SelectedKey(), c.selected == -3 ? IndexOf("Q") : c.selected);
    }
    tEditor e;
    e.Select(IndexOf("Q"));
    e.root->Step(+1);
    EXPECT_FALSE(e.root->HitTest(-2, 3)) << "false while capturing";
    EXPECT_EQ(e.editor->SelectedKey(), IndexOf("Q"));
}

TEST(KeyMapEditor, CaptureStoresReportsAndWarnsOfDuplicates) {
    tEditor e;
    e.Select(IndexOf("7"));
    e.root->Step(+1); // Enter
    EXPECT_TRUE(e.editor->Capturing());
    e.root->KeyDown(45); // Insert
    EXPECT_FALSE(e.editor->Capturing());
    EXPECT_EQ(e.editor->KeyMap()[24], 45u);
    ASSERT_EQ(e.config.reports.size(), 1u);
    EXPECT_EQ(e.config.reports[0].id, 28);
    EXPECT_EQ(e.config.reports[0].value, 0);
    ASSERT_EQ(e.config.keyMap.size(), 64u);
    EXPECT_EQ(e.config.keyMap[24], 45u);
    EXPECT_FALSE(e.editor->HasDuplicates());
    // "S" takes the code of "A": both stand for one PC key.
    e.root->HitTest(4, 11); // A
    e.Select(IndexOf("S"));
    e.root->Step(+1);
    e.root->KeyDown('A');
    EXPECT_TRUE(e.editor->HasDuplicates());
    TTextRecorder screen;
    e.root->Draw(screen, 0);
    const auto* warning = screen.Find("KEYS DEFINED TWICE !");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->column, -2);
    EXPECT_EQ(warning->row, 20);
    EXPECT_EQ(warning->foreground, 5);
    // Changing one of them clears it.
    e.root->Step(+1);
    e.root->KeyDown('S');
    EXPECT_FALSE(e.editor->HasDuplicates());
    e.root->Draw(screen, 0);
    EXPECT_EQ(screen.Find("KEYS DEFINED TWICE !"), nullptr);
    // Enter twice: capturing stops, nothing changes.
    const size_t reports = e.config.reports.size();
    e.root->Step(+1);
    e.root->Step(+1);
    EXPECT_FALSE(e.editor->Capturing());
    EXPECT_EQ(e.config.reports.size(), reports);
    // A key without capturing assigns nothing.
    e.root->KeyDown('Q');
    EXPECT_EQ(e.config.reports.size(), reports);
}

TEST(KeyMapEditor, LeavingLandsInTheRootWithKeysSelected) {
    for (const char* how : {"Left", "right click", "Enter on .."}) {
        SCOPED_TRACE(how);
        tEditor e;
        if (std::string(how) != "Enter on ..") {
            e.Select(IndexOf("Q"));
            e.root->Step(+1);
            ASSERT_TRUE(e.editor->Capturing());
        }
        e.root->Step(std::string(how) == "Enter on .." ? +1 : -1);
        EXPECT_FALSE(e.editor->Capturing());
        EXPECT_EQ(e.root->State(), CConfigEntry::kActive);
        EXPECT_EQ(e.root->Selected(), 1);
        EXPECT_EQ(e.keys->Selected(), CConfigEntry::kMarked);
        EXPECT_EQ(e.config.closes, 0);
    }
}

const char* TestNames(uint32_t code) {
    switch (code) {
    case 1000: return "#";
    case 1001: return "!";
    case 1002: return "Num 1";
    case 1003: return "+";
    case 1004: return "x";
    case 1005: return "(Pause)";
    default: return nullptr;
    }
}

TEST(KeyMapEditor, KeyNames) {
    const struct {
        uint32_t code;
        bool single;
        const char* name;
    } cases[] =
        {
            {27, true, "ESC"},     {32, true, "SPACE"}, {33, false, "PRIOR"},
            {34, false, "NEXT"},   {36, false, "HOME"}, {35, false, "END"},
            {9, false, "TAB"},     {161, true, "SH"},   {160, true, "SH"},
            {40, true, "CRSR"},    {39, true, "CRSR"},  {8, false, "BACK"},
            {13, false, "RETURN"}, {1002, true, "?"},   {1002, false, "Num 1"},
            {1000, true, "#"},     {1001, true, "?"},   {1001, false, "?"},
            {1003, true, "+"},     {1004, true, "x"},   {1005, true, "(Pause)"},
            {'Z', true, "Z"},      {200, true, "\xC8"}, // no name: the code as one character
            {321, true, "?"},                           // above 255: no 8-bit character
            {0, true, "?"},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CConfigEntryKeys::KeyName(c.code, c.single, &TestNames), c.name);
    }
    // With the built-in names of a US keyboard.
    const struct {
        uint32_t code;
        bool single;
        const char* name;
    } real[] = {
        {'A', true, "A"},    {'7', true, "7"},        {0x61, false, "Num 1"},
        {0x61, true, "?"},   {0x2D, false, "Insert"}, {0x2E, false, "Delete"},
        {0x70, false, "F1"}, {0x7B, false, "F12"},    {0xBC, true, ","},
        {0xBE, true, "."},   {0xBD, true, "-"},       {0xBA, true, "?"},
        {0xDB, true, "?"},   {0xA2, false, "Ctrl"},   {0x6B, false, "Num +"},
    };
    for (const auto& c : real) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CConfigEntryKeys::KeyName(c.code, c.single), c.name);
    }
    EXPECT_EQ(CPU::PcKeyName(0x0A), nullptr);
}

TEST(KeyMapEditor, Drawing) {
    uint32_t map[64];
    std::memcpy(map, CPU::kDefaultKeyMap, sizeof map);
    map[51] = 0x61; // HOME's C64 key on the PC's keypad 1
    tEditor e(map);
    TTextRecorder screen;
    e.root->Draw(screen, 0);
    EXPECT_EQ(screen.fills.back(), 6);
    // ".." selected at the start: white on red.
    const auto* back = screen.At(0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text, "..");
    EXPECT_EQ(back->background, 2);
    // The label rows, blue on yellow.
    const struct {
        int32_t column, row;
        const char* start;
    } labels[] = {{0, 2, "_ 1 2 3"},
                  {-2, 6, "CTRL Q W"},
                  {-2, 10, "RS SL A"},
                  {-2, 14, "C= SH  Z"},
                  {4, 18, "         SPACE"}};
    for (const auto& l : labels) {
        const auto* t = screen.At(l.column, l.row);
        ASSERT_NE(t, nullptr) << l.start;
        EXPECT_EQ(t->text.rfind(l.start, 0), 0u);
        EXPECT_EQ(t->foreground, 6);
        EXPECT_EQ(t->background, 7);
    }
    // Name lines: "_" maps to the key right of 0 ("\" on the PC: shown as "?"), then the
    // digits; HOME shows "Num " of the keypad's "Num 1".
    const auto* line0 = screen.At(-2, 3);
    ASSERT_NE(line0, nullptr);
    EXPECT_EQ(line0->text.substr(0, 8), "?   1 2 ");
    EXPECT_EQ(line0->foreground, 1);
    EXPECT_EQ(line0->background, 6);
    EXPECT_NE(line0->text.find("Num  BACK "), std::string::npos) << line0->text;
    const auto* line4 = screen.At(13, 19);
    ASSERT_NE(line4, nullptr);
    EXPECT_EQ(line4->text.rfind("SPACE ", 0), 0u);
    // Fixed keys black: RETURN's name at its field.
    bool returnBlack = false;
    for (const auto& t : screen.texts)
        if (t.row == 11 && t.text == "RETURN" && t.foreground == 0) returnBlack = true;
    EXPECT_TRUE(returnBlack);
    // RESTORE's PC key.
    const auto* del = screen.At(29, 7);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->text, "DELETE");
    EXPECT_EQ(del->foreground, 0);
    // The legend.
    for (int32_t row = 22; row <= 28; ++row)
        EXPECT_NE(screen.At(-2, row), nullptr) << row;
    EXPECT_EQ(screen.At(-2, 28)->text, "?   = Key set, name not shown");
    EXPECT_EQ(screen.At(-2, 28)->foreground, 1);
    EXPECT_EQ(screen.At(-2, 22)->foreground, 7);
    EXPECT_EQ(screen.Find("KEYS DEFINED TWICE !"), nullptr);
    EXPECT_GE(screen.frames, 1);

    // The selected key red, cyan while capturing: "1" at column 2 of row 3.
    e.Select(IndexOf("1"));
    e.root->Draw(screen, 0);
    const auto* one = screen.At(2, 3);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->text, "1");
    EXPECT_EQ(one->background, 2);
    e.root->Step(+1);
    e.root->Draw(screen, 0);
    EXPECT_EQ(screen.At(2, 3)->background, 3);
}

TEST(KeyMapEditor, HostileKeyMapsDrawSelectAndReport) {
    uint32_t map[64];
    for (uint32_t i = 0; i < 64; ++i)
        map[i] = i % 3 == 0 ? 0 : (i % 3 == 1 ? 0xFFFFFFFFu : 0x80000000u + i);
    tEditor e(map);
    EXPECT_TRUE(e.editor->HasDuplicates());
    TTextRecorder screen;
    e.root->Draw(screen, 0);
    const auto* line0 = screen.At(-2, 3);
    ASSERT_NE(line0, nullptr);
    EXPECT_GT(line0->text.size(), 30u) << "a code 0 does not end the line";
    e.Select(IndexOf("SPACE"));
    e.root->Step(+1);
    e.root->KeyDown(0);
    EXPECT_EQ(e.config.keyMap[60], 0u);
}

} // namespace
