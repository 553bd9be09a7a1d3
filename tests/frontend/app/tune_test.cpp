// The front end plays a tune: a soft power-on that leaves the SID alone, the tune menu as
// the active page with the sound on, the tune menu as a home page that other pages return
// to, and the media loader's ".sid" files played with the song their entry number names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string.h"
#include "machine/interfaces/rom_module.h"
#include "media/loader/media_loader.h"
#include "media/psid/psid_file.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/media/psid/psid_fixtures.h"

namespace CPU::front_test {
namespace {

// Init stores A at $02; play counts at $03.
const char* const kTune = R"(
* = $1000
        jmp init
        jmp play
init    sta $02
        rts
play    inc $03
        rts
)";

class FrontTuneTest : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        PSID_NEEDS("python3", "acme");
        ASSERT_TRUE(folder.Ok());
        BootToReady();
    }
    std::vector<uint8_t> TuneBytes(uint16_t songs, uint16_t start, const char* magic = "PSID") {
        psid_test::tTuneSpec spec;
        spec.magic = magic;
        spec.init = 0x1000;
        spec.play = 0x1003;
        spec.songs = songs;
        spec.start = start;
        spec.data = psid_test::Assemble(folder, kTune);
        return psid_test::MakeTune(folder, spec);
    }
    PsidFile Tune(uint16_t songs, uint16_t start) {
        const std::vector<uint8_t> bytes = TuneBytes(songs, start);
        PsidFile tune;
        tune.LoadBuffer(bytes.data(), uint32_t(bytes.size()));
        return tune;
    }
    CSIDMenu& Menu() { return board->TuneMenu(); }
    TTempFolder folder;
};

TEST_F(FrontTuneTest, PlayingShowsTheMenuWithTheSoundOnAndTheSidKept) {
    // A voice's frequency stands for the SID's state: a reset would clear it.
    board->Memory().WriteByte(0xD400, 0x34);
    board->Memory().WriteByte(0xD401, 0x12);
    ASSERT_EQ(board->Sid().Voice(0).Registers().frequency, 0x1234);
    board->ShowPage(&board->Config()); // a page that holds the sound
    ASSERT_TRUE(board->Sid().IsHeld());
    window.cursor.clear();
    PsidFile tune = Tune(3, 2);
    board->PlaySidFile(tune, -1, true);
    EXPECT_EQ(board->Sid().Voice(0).Registers().frequency, 0x1234);
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindTune), &Menu());
    EXPECT_EQ(board->ActiveBoard(), &Menu());
    EXPECT_TRUE(board->Vic().HasOverlay());
    EXPECT_EQ(window.cursor, "arrow");
    EXPECT_TRUE(board->ToolbarShown());
    EXPECT_FALSE(board->Sid().IsHeld()) << "the tune is to be heard";
    EXPECT_EQ(Menu().CurrentSong(), 2);
    EXPECT_EQ(Menu().Entries().size(), 4u);
    // The message loop gives the page its slices: the machine plays under it.
    for (int i = 0; i < 25; ++i)
        board->ActiveBoard()->Run(20);
    EXPECT_EQ(board->Memory().Peek(0x02), 1);
    EXPECT_GE(board->Memory().Peek(0x03), 20);
    // The guard was only for the power-on: a hard reset clears the SID again.
    board->PowerOn(true, nullptr);
    EXPECT_EQ(board->Sid().Voice(0).Registers().frequency, 0);
}

TEST_F(FrontTuneTest, WithoutShowTheMachineStaysActive) {
    PsidFile tune = Tune(3, 2);
    board->PlaySidFile(tune, 3, false);
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_FALSE(board->Vic().HasOverlay());
    EXPECT_EQ(Menu().CurrentSong(), 3);
    RunMs(200);
    EXPECT_EQ(board->Memory().Peek(0x02), 2);
}

TEST_F(FrontTuneTest, PagesOpenedOverTheMenuReturnToItAndClosingResetsTheMachine) {
    PsidFile tune = Tune(3, 2);
    board->PlaySidFile(tune, -1, true);
    board->ShowPage(&board->Config());
    ASSERT_EQ(board->ActiveBoard(), &board->Config());
    board->CloseMenu();
    EXPECT_EQ(board->ActiveBoard(), &Menu()) << "the tune menu is a home page";
    EXPECT_TRUE(board->Vic().HasOverlay());
    // Escape on the menu: the machine without the tune.
    window.KeyDownEvents.Fire(27);
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_FALSE(board->Vic().HasOverlay());
    EXPECT_EQ(board->Memory().Cartridge(), nullptr);
    EXPECT_EQ(board->Processor().Registers().pc, 0xFCE2) << "at the KERNAL's reset";
}

TEST_F(FrontTuneTest, TheMenuPassesTheOpenFileCommandAndDroppedFilesToTheMachine) {
    PsidFile tune = Tune(3, 2);
    board->PlaySidFile(tune, -1, true);
    window.CommandEvents.Fire(intptr_t(CBoardScreen::kCommandOpenFiles));
    EXPECT_EQ(board->dialogs, 1);
    window.CommandEvents.Fire(intptr_t(CBoardScreen::kCommandSpeed));
    EXPECT_EQ(board->SpeedFactor(), 1) << "other commands are refused on the page";
    board->recordOpened = true;
    std::vector<TString> paths = {TString(u"/x/one.d64"), TString(u"/x/two.prg")};
    tFileList list{paths.data(), 2};
    window.DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&list));
    ASSERT_EQ(board->opened.size(), 2u);
    EXPECT_EQ(board->opened[1], u"/x/two.prg");
}

TEST_F(FrontTuneTest, TheLoaderPlaysASidFileWithTheSongOfItsEntryNumber) {
    const std::vector<uint8_t> bytes = TuneBytes(3, 2);
    struct tCase {
        int32_t entry;
        bool autostart;
        int32_t song;
    } cases[] = {{0, false, 2}, {1, false, 1},  {3, false, 3},
                 {5, false, 2}, {-1, false, 2}, {3, true, 3}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << " autostart " << c.autostart);
        board->PowerOn(true, nullptr);
        RunMs(100);
        CSMem file(TBuffer(bytes.data(), uint32_t(bytes.size())), u"/music/Tune.SID");
        ASSERT_TRUE(board->LoadFile(&file, c.entry, c.autostart));
        if (c.autostart) {
            EXPECT_EQ(board->ActiveBoard(), board.get()) << "the machine boots first";
            RunMs(3000); // the start delay counts the processor's own cycles
        }
        EXPECT_EQ(board->ActiveBoard(), &Menu());
        EXPECT_EQ(Menu().CurrentSong(), c.song);
        RunMs(100);
        EXPECT_EQ(board->Memory().Peek(0x02), c.song - 1);
    }
}

TEST_F(FrontTuneTest, ATuneTheLoaderDoesNotPlayShowsItsErrorAndTheMachineRunsOn) {
    std::vector<uint8_t> broken = TuneBytes(3, 2);
    broken[7] = 0x76; // the data offset of version 1 in a version 2 header
    std::vector<uint8_t> basic = TuneBytes(1, 1, "RSID");
    basic[0x77] |= 0x02;
    for (const auto& bytes : {broken, basic, std::vector<uint8_t>(0x20, 0)}) {
        board->PowerOn(true, nullptr);
        RunMs(100);
        CSMem file(TBuffer(bytes.data(), uint32_t(bytes.size())), u"/music/bad.sid");
        ASSERT_TRUE(board->LoadFile(&file, 0, false));
        EXPECT_STREQ(board->StatusText(), "Error Loading SID File");
        EXPECT_EQ(board->ActiveBoard(), board.get());
        // The KERNAL's clock at $A2 goes on counting.
        const uint8_t before = board->Memory().Peek(0xA2);
        RunMs(200);
        EXPECT_NE(board->Memory().Peek(0xA2), before);
    }
}

} // namespace
} // namespace CPU::front_test
