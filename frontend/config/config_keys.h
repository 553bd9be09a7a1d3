#pragma once

// CPU::CConfigEntryKeys: the key map editor, the only entry of the menu's "Keys" folder.
// It draws the Commodore 64 keyboard as text with the name of the assigned PC key under
// every key; the user picks a key with the cursor keys or the mouse, presses Enter and
// then the PC key that is to stand for it. Every assignment is reported to the page at
// once (id 28 with the 64 codes), which hands the map to the CIA pair when it applies the
// configuration.

#include <cstdint>
#include <string>

#include "frontend/config/config_entry.h"

namespace CPU {

class CConfigEntryKeys : public CConfigEntry {
public:
    static constexpr uint32_t kKeys = 65;
    static constexpr uint32_t kRows = 5;
    static constexpr int32_t kBackLine = -1; // the ".." line
    static constexpr int32_t kLastKey = 61;  // SPACE: the selection goes no further
    static constexpr int32_t kNoPosition = -1;

    // One key of the keyboard picture.
    struct tKey {
        const char* label;
        int32_t position; // key map index a x 8 + b, or kNoPosition
        int32_t width;    // of its name field (one blank follows)
        bool fixed;       // drawn, never selected
    };
    // One keyboard row: its label text and where the label and the name line stand.
    struct tRow {
        const char* label;
        int32_t labelColumn, labelRow;
        int32_t nameColumn, nameRow;
        uint32_t firstKey, keyCount;
    };
    static const tKey kKeyTable[kKeys];
    static const tRow kRowTable[kRows];

    // The editor with id 28 and a copy of the page's key map; its config comes with
    // AddChild.
    CConfigEntryKeys(std::string name, TTextList values, const uint32_t keyMap[64]);

    // The text shown for a PC key: a fixed name, else the key's name (lookup), else the
    // code as one character. single: a one-character field, where only a letter, digit or
    // one of # + - < > , . shows as itself and any other name as "?".
    using TNameLookup = const char* (*)(uint32_t code);
    static std::string KeyName(uint32_t code, bool single, TNameLookup lookup = nullptr);
    void CheckDuplicates();

    void Draw(IConfigScreen& screen, int32_t row) override;
    void MoveSelection(int32_t delta) override;
    bool HitTest(int32_t column, int32_t row) override;
    bool Step(int32_t delta) override;
    void ChangeSelectedValue(int32_t delta) override;
    void KeyDown(uint32_t code) override;
    bool ChangeValue(int32_t delta) override;

    int32_t SelectedKey() const { return selectedKey_; }
    bool Capturing() const { return capturing_; }
    bool HasDuplicates() const { return duplicates_; }
    const uint32_t* KeyMap() const { return keyMap_; }
    static bool Editable(int32_t key);

private:
    uint32_t keyMap_[64];
    int32_t selectedKey_ = kBackLine;
    bool capturing_ = false;
    bool duplicates_ = false;
};

} // namespace CPU
