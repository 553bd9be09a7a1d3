// The datasette on the whole machine with the real ROMs: the KERNAL saves a program to
// tape and loads it back, a TAP image is loaded and started as a user (or the autostart)
// would, and a snapshot taken in the middle of a load finishes it in a fresh machine.

#include <string>

#include "machine/interfaces/rom_module.h"
#include "machine/state/stream.h"
#include "media/tape/tape_sound.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

constexpr uint16_t kBasicStart = 0x0801;
constexpr uint16_t kBasicEnd = 0x2D; // the KERNAL's end-of-program pointer

struct tQuit {
    int calls = 0;
    int code = -1;
    static void On(void* self, int code) {
        auto* q = static_cast<tQuit*>(self);
        ++q->calls;
        q->code = code;
    }
};

class TEvents {
public:
    intptr_t On(intptr_t value) {
        values.push_back(value);
        return 0;
    }
    std::vector<intptr_t> values;
};

class BoardTape : public BoardTest {
protected:
    void Type(const std::string& text) {
        board->Typer().Type(text.c_str(), 0);
        for (int i = 0; i < 200 && !board->Typer().IsIdle(); ++i)
            RunMs(20);
        RunMs(200);
    }
    // Runs until the text shows on a screen row below `below`; the row, or -1 after the
    // time is up.
    int RunUntil(const std::string& text, uint32_t seconds, int below = -1) {
        for (uint32_t ms = 0; ms < seconds * 1000; ms += 100) {
            for (int r = below + 1; r < 25; ++r)
                if (RowStartsWith(r, text)) return r;
            RunMs(100);
        }
        return -1;
    }
    std::vector<uint8_t> Program() {
        const uint16_t end =
            uint16_t(Memory().Peek(kBasicEnd) | (Memory().Peek(kBasicEnd + 1) << 8));
        std::vector<uint8_t> bytes;
        for (uint16_t a = kBasicStart; a < end; ++a)
            bytes.push_back(Memory().Peek(a));
        return bytes;
    }
    // Types a program and saves it to a new tape; the tape's image, saved as a TAP file.
    TBuffer SaveProgramToTape(const std::string& lines, std::vector<uint8_t>* program) {
        Boot();
        Type(lines);
        *program = Program();
        Type("SAVE\"PROG\"\n");
        const int prompt = RunUntil("PRESS RECORD & PLAY ON TAPE", 2);
        EXPECT_GE(prompt, 0);
        EXPECT_EQ(board->Cias().Tape(), nullptr);
        EXPECT_TRUE(board->Command(CBoard::kCommandTapeRecord));
        ITape* tape = board->Cias().Tape();
        EXPECT_NE(tape, nullptr) << "RECORD makes a tape";
        if (!tape) return TBuffer();
        EXPECT_GE(RunUntil("SAVING PROG", 5, prompt), 0);
        EXPECT_GE(RunUntil("READY.", 60, prompt), 0) << "the save never finished";
        EXPECT_TRUE(tape->IsActive());
        tape->Stop();
        CSMem out;
        EXPECT_TRUE(tape->Save(&out));
        return out.ReadAll();
    }

    tQuit quit;
    // The host of a second machine, which may take the first one's place.
    TFakeWindow otherWindow;
    TFakeLoop otherLoop;
};

TEST_F(BoardTape, SavedProgramLoadsBackFromTheSameTape) {
    std::vector<uint8_t> program;
    const TBuffer tap = SaveProgramToTape("10 PRINT 6*7\n20 GOTO 10\n", &program);
    if (HasFatalFailure() || tap.IsEmpty()) return;
    ASSERT_GT(program.size(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tap.ConstData()), 12), "C64-TAPE-RAW");
    EXPECT_EQ(tap[12], 1);

    Type("NEW\n");
    EXPECT_NE(Program(), program);
    ASSERT_TRUE(board->Command(CBoard::kCommandTapeRewind));
    ITape* tape = board->Cias().Tape();
    TEvents events;
    tape->Events().Add(TCallback::Of<&TEvents::On>(&events));
    Type("LOAD\n");
    const int prompt = RunUntil("PRESS PLAY ON TAPE", 2);
    ASSERT_GE(prompt, 0);
    ASSERT_TRUE(board->Command(CBoard::kCommandTapePlay));
    EXPECT_GE(RunUntil("FOUND PROG", 30, prompt), 0);
    ASSERT_GE(RunUntil("READY.", 60, prompt), 0) << "the load never finished";
    EXPECT_EQ(Program(), program);
    EXPECT_EQ(events.values, (std::vector<intptr_t>{1})) << "the second motor stop";
    EXPECT_EQ(FindRow("?LOAD  ERROR"), -1);
}

TEST_F(BoardTape, TapFileLoadsAndRunsToItsExitCode) {
    std::vector<uint8_t> program;
    const TBuffer tap = SaveProgramToTape("10 POKE 55295,42\n", &program);
    if (HasFatalFailure() || tap.IsEmpty()) return;

    // A fresh machine, the TAP file in its datasette, the debug cartridge's exit port.
    board = std::make_unique<CBoard>(&window, &loop, false);
    Boot();
    auto* tape = static_cast<CTapeSound*>(CreateTapeDevice());
    ASSERT_NE(tape, nullptr);
    CSMem file(tap, u"prog.tap");
    ASSERT_TRUE(tape->Load(&file, nullptr));
    board->SetTape(tape);
    uint32_t lines = IRomModule::kExromHigh | IRomModule::kGameHigh;
    ASSERT_NE(Memory().AttachCartridge(&lines, 4099, false), nullptr);
    Memory().SetQuitHandler(&tQuit::On, &quit);

    // What the autostart does: LOAD, PLAY, and RUN once the tape reports the load done.
    TEvents events;
    tape->Events().Add(TCallback::Of<&TEvents::On>(&events));
    Type("LOAD\n");
    ASSERT_TRUE(board->Command(CBoard::kCommandTapePlay));
    for (int s = 0; s < 90 && events.values.empty(); ++s)
        RunMs(1000);
    ASSERT_EQ(events.values, (std::vector<intptr_t>{1}));
    EXPECT_EQ(Program(), program);
    Type("RUN\n");
    RunMs(500);
    EXPECT_EQ(quit.calls, 1);
    EXPECT_EQ(quit.code, 42);
}

TEST_F(BoardTape, SnapshotInTheMiddleOfALoadFinishesInAFreshMachine) {
    std::vector<uint8_t> program;
    const TBuffer tap = SaveProgramToTape("10 PRINT \"TAPE IN A SNAPSHOT\"\n", &program);
    if (HasFatalFailure() || tap.IsEmpty()) return;
    Type("NEW\n");
    board->Command(CBoard::kCommandTapeRewind);
    Type("LOAD\n");
    board->Command(CBoard::kCommandTapePlay);
    ASSERT_GE(RunUntil("LOADING", 30), 0);
    RunMs(1000); // into the data
    auto* playing = static_cast<CTapeSound*>(board->Cias().Tape());
    ASSERT_TRUE(playing->IsPlaying());
    ASSERT_TRUE(playing->IsMotorOn());
    const uint32_t position = playing->Position();
    ASSERT_GT(position, 20u);
    CSMem snapshot;
    ASSERT_TRUE(board->SaveState(&snapshot));

    auto fresh = std::make_unique<CBoard>(&otherWindow, &otherLoop, false);
    fresh->Reset(true, nullptr);
    CSMem in(snapshot.ReadAll());
    ASSERT_TRUE(fresh->LoadState(&in));
    auto* restored = static_cast<CTapeSound*>(fresh->Cias().Tape());
    ASSERT_NE(restored, nullptr) << "the tape travels in the snapshot";
    EXPECT_EQ(restored->Position(), position);
    EXPECT_TRUE(restored->Image().Equals(playing->Image()));
    EXPECT_TRUE(restored->IsPlaying());
    // Both machines go on in step: the same pulses reach the same program.
    for (int slice = 0; slice < 25; ++slice) {
        board->Run(20);
        fresh->Run(20);
        ASSERT_EQ(fresh->Processor().Registers().pc, board->Processor().Registers().pc) << slice;
        ASSERT_EQ(restored->Position(), playing->Position()) << slice;
        ASSERT_EQ(restored->Countdown(), playing->Countdown()) << slice;
    }
    EXPECT_TRUE(restored->IsMotorOn()) << "the motor follows the restored port";
    board = std::move(fresh);
    ASSERT_GE(RunUntil("READY.", 60, FindRow("LOADING")), 0) << "the load never finished";
    EXPECT_EQ(Program(), program);
}

TEST_F(BoardTape, LoadingASnapshotWithoutATapeRemovesTheTape) {
    Boot();
    CSMem snapshot;
    ASSERT_TRUE(board->SaveState(&snapshot));
    board->Command(CBoard::kCommandTapeRecord);
    ASSERT_NE(board->Cias().Tape(), nullptr);
    CSMem in(snapshot.ReadAll());
    ASSERT_TRUE(board->LoadState(&in));
    EXPECT_EQ(board->Cias().Tape(), nullptr);
}

} // namespace
} // namespace CPU::board_test
