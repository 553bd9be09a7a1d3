#pragma once

// CPU::CSettingsRecord: every setting the emulator keeps between runs, as the
// configuration page holds it: 67 values by configuration entry id, 50 UTF-16 text slots
// and the 64-entry key map, each with a saved copy that tells whether anything changed
// since the file was read or written.
//
// The file "Ombrel.conf" is this record, little-endian, with no magic or checksum:
//   u32 N (19), N x i32 values of ids 0..N-1,
//   u32 M (50), M x {u32 length L in UTF-16 units, 2L bytes of UTF-16LE},
//   64 x u32 key map (matrix index order).
// Value 6 is the format version: 0 values only, 1 with texts, 2 with the key map too.

#include <cstdint>
#include <string>

namespace CPU {

class ISStream;

// Configuration entry ids: the index of each value in the record.
enum TConfigId : int32_t {
    kIdReserved = 0, // kept as read
    kIdPort1 = 1,    // port source index 0-8
    kIdPort2 = 2,
    kIdPalette = 3,
    kIdWriteProtection = 4, // 0 off, 1 disk notch, 2 full
    kIdFunctionKeys = 5,
    kIdVersion = 6, // format version of the file
    kIdFastLoading = 7,
    kIdVolume = 8,  // 0 off, 1-5: 20 % steps
    kIdButtons = 9, // the eight button functions packed, 4 bits each
    kIdKeepAspect = 10,
    kIdFramesPerSecond = 11, // 0: 25, 1: 50
    kIdHideBorder = 12,
    kIdFastStartup = 13,
    kIdSyncPcTime = 14, // 0 off, 1 CIA1, 2 CIA2, 3 both
    kIdIdleMode = 15,
    kIdModificationAlert = 16,
    kIdRamExtension = 17, // 0 off, 1 REU 2 MB, 2 REU 512 KB, 3 GeoRAM 2 MB
    kIdDualSid = 18,
    kIdHelp = 23,
    kIdMainSwitch = 24, // 0 ports off, 1 on, 2 on and swapped
    kIdLoadFile = 26,
    kIdBack = 27,
    kIdKeys = 28,
    kIdServer = 29,
    kIdJoinGame = 30,
    kIdGameExe = 31,
    kIdPrinter = 32,
    kIdSaveDisk = 33,
    kIdModifyDisk = 34,
    kIdTapePlay = 35,
    kIdTapeRecord = 36,
    kIdTapeStop = 37,
    kIdTapeToMark = 38,
    kIdSaveTape = 39,
    kIdSeekOffset = 40,
    kIdSeekSet = 41,
    kIdTapeSetMark = 42,
    kIdTapeSound = 43,
    kIdRomKernal = 44, // 44 + slot: text slot 0-5 holds a text
    kIdRomBasic = 45,
    kIdRomChar = 46,
    kIdRomFloppy = 47,
    kIdPlugin = 48,
    kIdPlayerName = 49,
    kIdButton1 = 51, // 51-58: function of buttons 1-8
    kIdButton8 = 58,
};

// Text slots.
enum TConfigSlot : uint32_t {
    kSlotKernal = 0,
    kSlotBasic = 1,
    kSlotChar = 2,
    kSlotFloppy = 3,
    kSlotPlugin = 4,
    kSlotPlayerName = 5,
};

class CSettingsRecord {
public:
    static constexpr uint32_t kValues = 67;
    static constexpr uint32_t kTexts = 50;
    static constexpr uint32_t kKeys = 64;
    // Ids 0..18 are stored and count for change detection.
    static constexpr uint32_t kStoredValues = 19;
    static constexpr int32_t kFormatVersion = 2;
    // The first text slots whose "set" flag (value kIdRomKernal + slot) is derived.
    static constexpr uint32_t kFlaggedSlots = 6;
    static constexpr uint32_t kButtons = 8;
    static constexpr uint32_t kButtonBits = 4;

    // All values 0, texts empty, the key map 0; the saved copies equal.
    CSettingsRecord() = default;

    // ---- values: ids outside 0..66 read 0 and store nothing ----
    int32_t Value(int32_t id) const;
    // A change the user made: also ends a temporary change of that id.
    void SetValue(int32_t id, int32_t value);
    // Both the value and its saved copy: the change alone asks for no write.
    void SetValueAndSaved(int32_t id, int32_t value);
    // A temporary change (a plugin's mute, a netplay game's port switch): the value is in
    // force, but what the file keeps is the saved copy until the user sets the value.
    void SetValueTemporary(int32_t id, int32_t value);
    int32_t SavedValue(int32_t id) const;

    // ---- texts: slots outside 0..49 read empty and store nothing ----
    const std::u16string& Text(uint32_t slot) const;
    void SetText(uint32_t slot, const std::u16string& text);

    // ---- key map ----
    const uint32_t* KeyMap() const { return keyMap_; }
    void SetKeyMap(const uint32_t map[kKeys]);

    // Button k (0-7) takes the function; value 9 keeps the other buttons' bits.
    void PackButton(uint32_t button, int32_t function);
    // Values 51..58 from value 9.
    void UnpackButtons();

    // The saved copies take the current record (temporary changes stay temporary).
    void MarkSaved();
    // Whether what the file would hold differs from the saved copies: values 0..18 (a
    // temporary change counts as its saved copy), the key map, all 50 texts.
    bool IsModified() const;

    // Writes the file's layout (value 6 becomes 2 first); the saved copies then take the
    // record. False when the stream did not take every byte.
    bool SaveState(ISStream& stream);
    // Reads the file's layout as far as it goes: at most 67 values and 50 texts (the
    // surplus is skipped), a length never beyond the bytes the stream still has, a
    // record cut by the end of the stream left unread. What was not read keeps its value.
    // Then values 51..58 are unpacked, the flags 44..49 derived from slots 0..5, and the
    // saved copies take the record.
    void LoadState(ISStream& stream);

private:
    static bool ValidId(int32_t id) { return id >= 0 && uint32_t(id) < kValues; }
    // The value the file keeps for an id.
    int32_t StoredValue(uint32_t id) const;

    int32_t values_[kValues] = {};
    int32_t saved_[kValues] = {};
    bool temporary_[kValues] = {};
    std::u16string texts_[kTexts];
    std::u16string savedTexts_[kTexts];
    uint32_t keyMap_[kKeys] = {};
    uint32_t savedKeyMap_[kKeys] = {};
};

} // namespace CPU
