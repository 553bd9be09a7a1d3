#pragma once

// The tune page over a whole machine: the board of the board tests (ROM images from the
// shared folder, a fake window and loop) with the page built on its parts. The fixture
// stands in for the front end that the page talks to: it records what the page asks of it
// and, for PlaySidFile, does what the front end does (a soft power-on that leaves the SID
// alone, the tune handed to the page, the page shown).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/vic/vic.h"
#include "media/psid/psid_file.h"
#include "media/psid/sid_menu.h"
#include "tests/machine/board/board_rig.h"
#include "tests/media/psid/psid_fixtures.h"

namespace psid_test {

// The play count a test tune keeps in zero page ($03 low, $04 high).
inline constexpr uint16_t kPlayCount = 0x03;
// Where a test tune's init routine stores the A it was given.
inline constexpr uint16_t kInitA = 0x02;

// A tune at $1000 with the usual jump table: init ($1000) stores A and clears the count,
// play ($1003) counts.
inline const char* const kCountingTune = R"(
* = $1000
        jmp init
        jmp play
init    sta $02
        lda #0
        sta $03
        sta $04
        rts
play    inc $03
        bne +
        inc $04
+       rts
)";
inline constexpr uint16_t kCountingInit = 0x1000;
inline constexpr uint16_t kCountingPlay = 0x1003;

class TuneTest : public CPU::board_test::BoardTest, public CPU::ITuneMachine {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (IsSkipped()) return;
        PSID_NEEDS("python3", "acme");
        ASSERT_TRUE(folder.Ok());
        board->Reset(true, nullptr); // the power-on the front end begins with
        menu = std::make_unique<CPU::CSIDMenu>(this, &board->Sid(), &board->Memory(),
                                               &board->Processor());
    }
    void TearDown() override {
        menu.reset();
        BoardTest::TearDown();
    }

    // ---- ITuneMachine ----
    bool RunMachine(uint32_t ms) override { return board->Run(ms); }
    void CloseMenu() override {
        calls += "C";
        board->CloseMenu();
    }
    void HardResetMachine() override {
        calls += "R";
        board->Reset(true, nullptr);
    }
    void PlaySidFile(CPU::PsidFile& tune, int32_t song, bool show) override {
        calls += "P";
        playedTune = &tune;
        playedSong = song;
        playedShown = show;
        if (playForReal) Play(tune, song, show);
    }
    bool MachineCommand(uint32_t id) override {
        commands.push_back(id);
        return true;
    }
    void MachineDroppedFiles(const CPU::tFileList& files) override { dropped += files.count; }
    void MachineFrameDone() override {
        ++frames;
        board->FrameDone();
    }
    CPU::CVic& Screen() override { return board->Vic(); }

    // What the front end does to play a tune.
    void Play(const CPU::PsidFile& tune, int32_t song, bool show) {
        board->Sid().SetResetGuard(true);
        board->Reset(false, nullptr);
        board->Sid().SetResetGuard(false);
        if (show) board->Vic().EnableOverlay(true);
        menu->SetTune(tune, song, show);
        if (show) board->SetActiveBoard(menu.get());
    }

    // A tune with its code assembled by acme and its header packed by Python.
    CPU::PsidFile MakePsid(tTuneSpec spec, const std::string& source) {
        if (!source.empty()) {
            std::vector<uint8_t> code = Assemble(folder, source, "tune" + std::to_string(made));
            spec.data.insert(spec.data.end(), code.begin(), code.end());
        }
        const std::vector<uint8_t> bytes = MakeTunes(folder, {spec})[0];
        if (keepFiles)
            files.push_back(folder.Write("fixture" + std::to_string(made) + ".sid",
                                         std::string(bytes.begin(), bytes.end())));
        ++made;
        CPU::PsidFile tune;
        tune.LoadBuffer(bytes.data(), uint32_t(bytes.size()));
        return tune;
    }
    tTuneSpec CountingSpec(uint16_t songs = 3, uint16_t start = 2) {
        tTuneSpec spec;
        spec.init = kCountingInit;
        spec.play = kCountingPlay;
        spec.songs = songs;
        spec.start = start;
        return spec;
    }

    uint32_t PlayCount() { return Memory().Peek(kPlayCount) | Memory().Peek(kPlayCount + 1) << 8; }
    // Plays counted over one emulated second after a settling fifth of one.
    uint32_t PlaysPerSecond() {
        RunMs(200);
        const uint32_t before = PlayCount();
        RunMs(1000);
        return PlayCount() - before;
    }
    uint16_t RamWord(uint16_t address) {
        const uint8_t* ram = Memory().Ram();
        return uint16_t(ram[address] | ram[uint16_t(address + 1)] << 8);
    }

    TTempFolder folder;
    std::unique_ptr<CPU::CSIDMenu> menu;
    std::string calls;
    CPU::PsidFile* playedTune = nullptr;
    int32_t playedSong = 0;
    bool playedShown = false;
    bool playForReal = true;
    std::vector<uint32_t> commands;
    uint32_t dropped = 0;
    int frames = 0;
    bool keepFiles = false;
    std::vector<std::string> files;
    int made = 0;
};

} // namespace psid_test
