#pragma once

// CPU::CGameList: the page "GAME LIST" of a game executable. At every hard power-on it
// reads the list the executable carries (game_list_file.h) and offers its games in one
// or two columns, with a random tune of the list playing behind the page on the emulated
// machine. The chosen game starts by its kind: a cartridge is attached, a snapshot
// loaded, a tune played; programs are copied into memory and started with RUN; disks and
// tape archives go onto drive 8 and start by a typed LOAD (or straight into memory) and
// RUN once the machine has booted. Entry 0, "Ombrel-Emulator", gives the plain machine.
// A list of one game starts it at once; an executable without a list never shows the
// page (it may carry a cartridge instead).

#include <cstdint>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "frontend/games/game_list_file.h"
#include "machine/interfaces/board.h"

namespace CPU {

class CBoardScreen;
class ISerial;

class CGameList : public IBoard {
public:
    // The board boots for this long before a program, disk or archive is started.
    static constexpr uint32_t kBootCycles = 2390520;
    // Each typed key is down this long, and up this long.
    static constexpr uint32_t kKeyCycles = 50000;
    static constexpr uint32_t kFadeStepMs = 15;
    // From this many entries on the list has two columns.
    static constexpr size_t kTwoColumns = 20;
    static constexpr const char* kEmulatorName = "Ombrel-Emulator";
    // Start states.
    static constexpr int32_t kIdle = -1, kLoading = 0, kTypingRun = 1;
    // The commands the page acts on.
    static constexpr uint32_t kCommandHelp = 32775;
    static constexpr uint32_t kCommandQuickLoad = 32777;
    static constexpr uint32_t kCommandOpenFile = 32786;

    explicit CGameList(CBoardScreen& board);
    ~CGameList() override;
    CGameList(const CGameList&) = delete;
    CGameList& operator=(const CGameList&) = delete;

    // Reads the list the program carries (none: its cartridge, when it has one). Then
    // Shown() tells whether the page is to be shown.
    void Load(bool netplay);
    // The list from an inflated record sequence, as Load takes it after reading.
    void LoadList(const TBuffer& records, bool netplay);
    void Draw(int32_t selection);

    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindGameList; }
    void KeyDown(uint32_t virtualKey) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    bool Command(uint32_t id) override;
    bool FrameTick() override {
        Draw(selection_);
        return true;
    }

    void SetNetplay(bool running) { netplay_ = running; }
    void PlayTune(int32_t index);
    void StopTune();

    // The one-shot timer's callbacks.
    intptr_t StartEntry(intptr_t);
    intptr_t TypeNextKey(intptr_t);
    intptr_t OpenFileLater(intptr_t);
    // The drive's event list: 1, the drive has gone idle.
    intptr_t OnDriveEvent(intptr_t event);

    // What the board and tests look at.
    bool Shown() const { return shown_; }
    int32_t Selection() const { return selection_; }
    const std::vector<TGameRecord>& Games() const { return games_; }
    const std::vector<TGameRecord>& Tunes() const { return tunes_; }
    int32_t CurrentTune() const { return tune_; }
    int32_t StartState() const { return state_; }
    const std::string& TypedText() const { return typed_; }
    // The layout: header row, rows of the left column (all of them with one column), and
    // the columns' text columns.
    int32_t HeaderRow() const;
    int32_t LeftRows() const;
    bool TwoColumns() const { return games_.size() >= kTwoColumns; }
    // The entry drawn at a text cell, -1 for none.
    int32_t EntryAt(int32_t column, int32_t row) const;

private:
    void Clear();
    void FinishFade();
    void StartSelected();
    void BeginEntry(const TGameRecord& entry);
    void TypeLoad(const uint8_t* dirEntry, uint32_t number);
    void DirectLoad(const class Disk64Dos& image, const uint8_t* dirEntry);
    void CopyProgram(const TGameRecord& entry);
    void StartRunSoon();
    void Arm(intptr_t (CGameList::*method)(intptr_t), uint32_t cycles);
    void Press(uint32_t key, bool down);
    void HookDrive(bool add);
    void MuteForTune();
    void ComeBack(bool wasActive);

    CBoardScreen& board_;
    bool shown_ = false;
    int32_t selection_ = -1;
    bool listRead_ = false;
    int32_t state_ = kIdle;
    TBuffer list_;
    std::string typed_;
    int32_t tune_ = -1;
    uint8_t levels_[20] = {};
    bool netplay_ = false;
    int32_t savedVolume_ = 0;
    uint32_t fadeMs_ = 0;
    std::vector<TGameRecord> games_;
    std::vector<TGameRecord> tunes_;
    ISerial* hooked_ = nullptr; // the drive whose events the typed LOAD waits for
};

} // namespace CPU
