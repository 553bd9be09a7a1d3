#include "frontend/config/config_keys.h"

#include <cstring>

#include "frontend/config/pc_key_names.h"
#include "frontend/config/settings_record.h"

namespace CPU {

namespace {

// Matrix position of the key on CIA 1 port A line a and port B line b.
constexpr int32_t At(int32_t a, int32_t b) {
    return a * 8 + b;
}
constexpr int32_t kNone = CConfigEntryKeys::kNoPosition;

// Names that the editor gives itself, before the key's own name.
constexpr struct {
    uint32_t code;
    const char* name;
} kFixedNames[] = {
    {27, "ESC"},  {32, "SPACE"}, {33, "PRIOR"},  {34, "NEXT"}, {36, "HOME"},
    {35, "END"},  {9, "TAB"},    {161, "SH"},    {160, "SH"},  {40, "CRSR"},
    {39, "CRSR"}, {8, "BACK"},   {13, "RETURN"},
};

// One-character names that show as themselves besides letters and digits.
constexpr const char* kShownSigns = "#+-<>,.";

constexpr int32_t kDeleteColumn = 29, kDeleteRow = 7;
constexpr int32_t kWarningColumn = -2, kWarningRow = 20;
constexpr int32_t kLegendColumn = -2;
constexpr struct {
    int32_t row;
    const char* text;
    int32_t colour;
} kLegend[] = {
    {22, "SH  = SHIFT             (L/R Shift Keys)", kColourYellow},
    {23, "SL  = SHIFT LOCK", kColourYellow},
    {24, "C=  = Commodore", kColourYellow},
    {25, "RS  = Run/Stop          (Escape Key)", kColourYellow},
    {26, "CRV = Cursor Vertical   (Cursor Keys)", kColourYellow},
    {27, "CRH = Cursor Horizontal (Cursor Keys)", kColourYellow},
    {28, "?   = Key set, name not shown", kColourWhite},
};
// Name lines of the keyboard rows 0-4 stand on these text rows.
constexpr int32_t kBackRow = 0;

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

// The keyboard as the machine's schematic lays it out, row by row.
const CConfigEntryKeys::tKey CConfigEntryKeys::kKeyTable[kKeys] = {
    // Row 0: keys 0-15.
    {"_", At(7, 1), 3, false},
    {"1", At(7, 0), 1, false},
    {"2", At(7, 3), 1, false},
    {"3", At(1, 0), 1, false},
    {"4", At(1, 3), 1, false},
    {"5", At(2, 0), 1, false},
    {"6", At(2, 3), 1, false},
    {"7", At(3, 0), 1, false},
    {"8", At(3, 3), 1, false},
    {"9", At(4, 0), 1, false},
    {"0", At(4, 3), 1, false},
    {"+", At(5, 0), 1, false},
    {"-", At(5, 3), 1, false},
    {"\x80", At(6, 0), 1, false},
    {"HOME", At(6, 3), 4, false},
    {"DEL", At(0, 0), 4, false},
    // Row 1: keys 16-30.
    {"CTRL", At(7, 2), 4, false},
    {"Q", At(7, 6), 1, false},
    {"W", At(1, 1), 1, false},
    {"E", At(1, 6), 1, false},
    {"R", At(2, 1), 1, false},
    {"T", At(2, 6), 1, false},
    {"Y", At(3, 1), 1, false},
    {"U", At(3, 6), 1, false},
    {"I", At(4, 1), 1, false},
    {"O", At(4, 6), 1, false},
    {"P", At(5, 1), 1, false},
    {"@", At(5, 6), 1, false},
    {"*", At(6, 1), 1, false},
    {"|", At(6, 6), 1, false},
    {"RESTORE", kNone, 2, false},
    // Row 2: keys 31-45.
    {"RS", At(7, 7), 2, true},
    {"SL", kNone, 2, false},
    {"A", At(1, 2), 1, false},
    {"S", At(1, 5), 1, false},
    {"D", At(2, 2), 1, false},
    {"F", At(2, 5), 1, false},
    {"G", At(3, 2), 1, false},
    {"H", At(3, 5), 1, false},
    {"J", At(4, 2), 1, false},
    {"K", At(4, 5), 1, false},
    {"L", At(5, 2), 1, false},
    {":", At(5, 5), 1, false},
    {";", At(6, 2), 1, false},
    {"=", At(6, 5), 1, false},
    {"RETURN", At(0, 1), 6, true},
    // Row 3: keys 46-60.
    {"C=", At(7, 5), 2, false},
    {"SH", At(1, 7), 3, true},
    {"Z", At(1, 4), 1, false},
    {"X", At(2, 7), 1, false},
    {"C", At(2, 4), 1, false},
    {"V", At(3, 7), 1, false},
    {"B", At(3, 4), 1, false},
    {"N", At(4, 7), 1, false},
    {"M", At(4, 4), 1, false},
    {",", At(5, 7), 1, false},
    {".", At(5, 4), 1, false},
    {"/", At(6, 7), 1, false},
    {"SH", At(6, 4), 2, true},
    {"CRV", At(0, 7), 3, true},
    {"CRH", At(0, 2), 3, true},
    // Row 4: keys 61-64.
    {"SPACE", At(7, 4), 5, false},
    {"", kNone, 1, false},
    {"", kNone, 1, false},
    {"", kNone, 1, false},
};

const CConfigEntryKeys::tRow CConfigEntryKeys::kRowTable[kRows] = {
    {"_ 1 2 3 4 5 6 7 8 9 0 + - \x80 HOME DEL", 0, 2, -2, 3, 0, 16},
    {"CTRL Q W E R T Y U I O P @ * | RESTORE", -2, 6, -2, 7, 16, 15},
    {"RS SL A S D F G H J K L : ; = RETURN", -2, 10, -2, 11, 31, 15},
    {"C= SH  Z X C V B N M , . / SH CRV CRH", -2, 14, -2, 15, 46, 15},
    {"         SPACE           ", 4, 18, 13, 19, 61, 4},
};

CConfigEntryKeys::CConfigEntryKeys(std::string name, TTextList values, const uint32_t keyMap[64])
    : CConfigEntry(std::move(name), kIdKeys, std::move(values), nullptr) {
    std::memcpy(keyMap_, keyMap, sizeof keyMap_);
    CheckDuplicates();
}

bool CConfigEntryKeys::Editable(int32_t key) {
    return key >= 0 && uint32_t(key) < kKeys && kKeyTable[key].position != kNoPosition &&
           !kKeyTable[key].fixed;
}

std::string CConfigEntryKeys::KeyName(uint32_t code, bool single, TNameLookup lookup) {
    for (const auto& f : kFixedNames)
        if (f.code == code) return f.name;
    const char* known = (lookup ? lookup : &PcKeyName)(code);
    if (!known) {
        // The code itself as one character; a code no 8-bit character holds (and 0,
        // which would end the drawn text) shows as "?".
        return code == 0 || code > 0xFF ? "?" : std::string(1, char(code));
    }
    std::string name = known;
    if (name.size() == 1) {
        if (!IsLetterOrDigit(name[0]) && !std::strchr(kShownSigns, name[0])) name = "?";
    } else if (single && !name.empty() && IsLetterOrDigit(name[0])) {
        name = "?";
    }
    return name;
}

void CConfigEntryKeys::CheckDuplicates() {
    duplicates_ = false;
    for (uint32_t i = 0; i < 64 && !duplicates_; ++i)
        for (uint32_t j = i + 1; j < 64; ++j)
            if (keyMap_[i] == keyMap_[j]) duplicates_ = true;
}

void CConfigEntryKeys::Draw(IConfigScreen& screen, int32_t) {
    screen.FillScreen(kColourBlue);
    screen.DrawText("..", 0, kBackRow, kColourWhite,
                    selectedKey_ == kBackLine ? kColourRed : kColourBlue);
    for (const tRow& r : kRowTable)
        screen.DrawText(r.label, r.labelColumn, r.labelRow, kColourBlue, kColourYellow);
    for (const tRow& r : kRowTable) {
        // One field of width + 1 characters per key: its PC key's name cut to the width.
        std::string line;
        struct tField {
            int32_t column;
            std::string name;
        } selected{}, fixed[kKeys];
        uint32_t fixedCount = 0;
        bool haveSelected = false;
        for (uint32_t k = r.firstKey; k < r.firstKey + r.keyCount; ++k) {
            const tKey& key = kKeyTable[k];
            std::string name;
            if (key.position != kNoPosition)
                name = KeyName(keyMap_[key.position], key.width == 1).substr(0, size_t(key.width));
            name.resize(size_t(key.width), ' ');
            const int32_t column = r.nameColumn + int32_t(line.size());
            if (int32_t(k) == selectedKey_) selected = {column, name}, haveSelected = true;
            if (key.fixed) fixed[fixedCount++] = {column, name};
            line += name + ' ';
        }
        screen.DrawText(line.c_str(), r.nameColumn, r.nameRow, kColourWhite, kColourBlue);
        if (haveSelected)
            screen.DrawText(selected.name.c_str(), selected.column, r.nameRow, kColourWhite,
                            capturing_ ? kColourCyan : kColourRed);
        for (uint32_t i = 0; i < fixedCount; ++i)
            screen.DrawText(fixed[i].name.c_str(), fixed[i].column, r.nameRow, kColourBlack,
                            kColourBlue);
    }
    // The PC key fixed to RESTORE.
    screen.DrawText("DELETE", kDeleteColumn, kDeleteRow, kColourBlack, kColourBlue);
    if (duplicates_)
        screen.DrawText("KEYS DEFINED TWICE !", kWarningColumn, kWarningRow, kColourGreen,
                        kColourBlue);
    for (const auto& l : kLegend)
        screen.DrawText(l.text, kLegendColumn, l.row, l.colour, kColourBlue);
    screen.FrameDone();
    // The editor is the open child of "Keys": all input reaches it from now on.
    if (Parent()) Parent()->SetState(0);
}

void CConfigEntryKeys::MoveSelection(int32_t delta) {
    if (capturing_ || delta == 0) return;
    const int32_t direction = delta > 0 ? 1 : -1;
    int32_t key = selectedKey_;
    do {
        key += direction;
        if (key < kBackLine) key = kBackLine;
        if (key > kLastKey) key = kLastKey;
    } while (key != kBackLine && !Editable(key));
    selectedKey_ = key;
}

bool CConfigEntryKeys::HitTest(int32_t column, int32_t row) {
    if (capturing_) return false;
    if (row == kBackRow) {
        selectedKey_ = kBackLine;
        return true;
    }
    for (const tRow& r : kRowTable) {
        if (row != r.nameRow) continue;
        int32_t start = r.nameColumn;
        for (uint32_t k = r.firstKey; k < r.firstKey + r.keyCount; ++k) {
            const int32_t end = start + kKeyTable[k].width + 1;
            if (column >= start && column < end) {
                if (!Editable(int32_t(k))) return false;
                selectedKey_ = int32_t(k);
                return true;
            }
            start = end;
        }
    }
    return false;
}

bool CConfigEntryKeys::Step(int32_t delta) {
    if (delta < 0) {
        capturing_ = false;
        if (CConfigEntry* parent = Parent()) {
            // Back in the root's list with "Keys" selected.
            SetState(kClosed);
            parent->SetState(kActive);
            parent->Step(-1);
        } else if (Config()) {
            Config()->Close();
        }
        return false;
    }
    if (delta == 0) return false;
    ChangeValue(+1);
    return true;
}

void CConfigEntryKeys::ChangeSelectedValue(int32_t) {}

void CConfigEntryKeys::KeyDown(uint32_t code) {
    if (capturing_ && Editable(selectedKey_)) {
        keyMap_[kKeyTable[selectedKey_].position] = code;
        CheckDuplicates();
        if (Config()) Config()->OnValueChanged(kIdKeys, 0, keyMap_);
    }
    capturing_ = false;
}

bool CConfigEntryKeys::ChangeValue(int32_t) {
    if (selectedKey_ == kBackLine) {
        Step(-1);
        return false;
    }
    capturing_ = !capturing_;
    return true;
}

} // namespace CPU
