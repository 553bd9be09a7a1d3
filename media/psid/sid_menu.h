#pragma once

// CPU::CSIDMenu: the page "SID SONGS" (page kind 8), shown while a PSID tune plays. It lists
// the tune's songs, marks the one playing, shows the tune's name, author and release texts
// and the voices' level bars, and plays another song when one is picked. The machine runs
// on under it, so the tune keeps playing.
//
// The page also owns the player set-up (PlaySong): the tune and its driver copied into
// RAM, CIA 1's timer as the tune's clock and the song's init routine started.
//
// Layout (text cells of the overlay): "SID SONGS" at column 14 above the text area, "EXIT"
// on row 0, song k on row k + 2 at column 2 with "*" at column 0 for the one playing (the
// selection on red), the name, author and release texts at column 12 on rows 18, 20 and
// 22, the level bars from row 5: at column 14, or at 12 and 24 for a tune with two chips.
// Songs whose rows fall below the text area are not drawn (the page does not scroll).

#include <cstdint>
#include <string>
#include <vector>

#include "machine/interfaces/board.h"
#include "media/psid/psid_file.h"

namespace CPU {

class CMemory;
class CProcessor;
class CSid;
class CVic;

// What the page uses of the machine it lies over (the front-end board implements it).
class ITuneMachine {
public:
    virtual ~ITuneMachine() = default;
    // The machine's own slice: the tune plays on.
    virtual bool RunMachine(uint32_t ms) = 0;
    // Back to the remembered home page, else the machine.
    virtual void CloseMenu() = 0;
    // A hard reset without a cartridge (stops the tune).
    virtual void HardResetMachine() = 0;
    // A soft power-on, then the song through the page (shown when show is set).
    virtual void PlaySidFile(PsidFile& tune, int32_t song, bool show) = 0;
    // The machine's handling of a command and of dropped files.
    virtual bool MachineCommand(uint32_t id) = 0;
    virtual void MachineDroppedFiles(const tFileList& files) = 0;
    // The machine's frame end: overlays and presenting.
    virtual void MachineFrameDone() = 0;
    // The screen the page draws on.
    virtual CVic& Screen() = 0;
};

class CSIDMenu : public IBoard {
public:
    // Palette colours of the page.
    static constexpr int32_t kColourBackground = 0;
    static constexpr int32_t kColourEntry = 1;
    static constexpr int32_t kColourSelection = 2;
    static constexpr int32_t kColourTuneText = 3;
    static constexpr int32_t kColourTitle = 7;
    // Text cells.
    static constexpr int32_t kTitleColumn = 14;
    static constexpr int32_t kTitleRow = -2;
    static constexpr int32_t kMarkColumn = 0;
    static constexpr int32_t kEntryColumn = 2;
    static constexpr int32_t kExitRow = 0;
    static constexpr int32_t kSongRowOffset = 2; // song k on row k + 2
    static constexpr int32_t kTuneTextColumn = 12;
    static constexpr int32_t kNameRow = 18;
    static constexpr int32_t kAuthorRow = 20;
    static constexpr int32_t kReleasedRow = 22;
    static constexpr int32_t kTextRows = 25; // rows below are not drawn
    // The level display: 20 bars over 10-1500 Hz.
    static constexpr int kLevelBars = 20;
    static constexpr int kLevelLowHz = 10;
    static constexpr int kLevelHighHz = 1500;
    static constexpr int32_t kLevelRow = 5;
    static constexpr int32_t kLevelColumn = 14;
    static constexpr int32_t kLevelColumnFirst = 12;
    static constexpr int32_t kLevelColumnSecond = 24;
    // The id of "EXIT".
    static constexpr int32_t kExitId = -1;
    // Commands the page passes to the machine: the open-file dialog.
    static constexpr uint32_t kCommandOpenFiles = 32786;

    // The mouse button that leaves the page.
    static constexpr uint32_t kButtonRight = 2;

    struct tEntry {
        std::string text; // "EXIT" or "Song %d"
        int32_t id = kExitId;
        uint32_t colour = kColourEntry;
        uint8_t flag = 0; // the character set for the drawing (0: lower and upper case)
        int32_t row = kExitRow;
    };

    // machine, sid, memory and processor are not owned and outlive the page.
    CSIDMenu(ITuneMachine* machine, CSid* sid, CMemory* memory, CProcessor* processor);

    // Plays the song of the tune on the machine; with show the page's list is rebuilt and
    // the page drawn. The page keeps its own copy of the tune.
    void SetTune(const PsidFile& tune, int32_t song, bool show);
    // The player set-up for the page's tune; the song number started.
    int32_t PlaySong(int32_t song);
    // Draws the whole page; −1 keeps the selection.
    void Draw(int32_t selection);
    // Leaves the page and hard-resets the machine, which stops the tune.
    void Close();

    // ---- IBoard ----
    bool Run(uint32_t ms) override { return machine_->RunMachine(ms); }
    uint32_t Kind() override { return kKindTune; }
    void KeyDown(uint32_t virtualKey) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    bool Command(uint32_t id) override;
    void OpenDroppedFiles(const tFileList& files) override { machine_->MachineDroppedFiles(files); }
    bool FrameTick() override;
    void Activated(bool active) override {
        if (active) Draw(-1);
    }

    // ---- state (tests and the front end) ----
    int32_t Selected() const { return selected_; }
    int32_t CurrentSong() const { return current_; }
    const std::vector<tEntry>& Entries() const { return entries_; }
    PsidFile& Tune() { return tune_; }
    const uint8_t* Levels(int chip) const { return levels_[chip & 1]; }
    // Where the last PlaySong put the driver.
    uint16_t DriverAddress() const { return driver_; }

private:
    void RebuildList();
    // The entry on a text row, or −1.
    int32_t EntryOnRow(int32_t row) const;
    void Pick();

    ITuneMachine* machine_;
    CSid* sid_;
    CMemory* memory_;
    CProcessor* processor_;
    int32_t selected_ = -1;
    int32_t current_ = -1;
    std::vector<tEntry> entries_;
    PsidFile tune_;
    uint8_t levels_[2][kLevelBars] = {};
    uint16_t driver_ = 0;
};

} // namespace CPU
