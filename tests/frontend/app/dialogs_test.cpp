// The board's open and save dialogs through stand-ins for zenity: what they are asked,
// what their answers become, and that a board without a window never shows one.

#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/util/fake_dialogs.h"

namespace CPU::front_test {
namespace {

using Args = std::vector<std::string>;

const platform::tFileFilter kSnapshots{"Snapshot Files (*.s64)", "*.s64"};

class BoardDialogs : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(fake.Ok());
        fake.Install("zenity");
        window.handle = &window;
        board->realDialogs = true;
    }
    std::u16string U(const std::string& s) { return platform::FromUtf8(s.c_str()); }
    TFakeDialogs fake;
};

TEST_F(BoardDialogs, OpenAndSaveAskTheDesktopAndTakeItsAnswer) {
    const std::string a = fake.Folder().Write("a.s64", "x");
    std::u16string path = u"left over";
    fake.Answer(a + "\n", 0);
    EXPECT_TRUE(board->FileDialog(path, kSnapshots, "Load Snapshot", false));
    EXPECT_EQ(path, U(a));
    EXPECT_EQ(fake.Arguments(), (Args{"--file-selection", "--title=Load Snapshot",
                                      "--file-filter=Snapshot Files (*.s64) | *.[sS]64"}));
    fake.Answer("", 1);
    EXPECT_FALSE(board->FileDialog(path, kSnapshots, "Load Snapshot", false));
    EXPECT_EQ(path, u"") << "an open dialog starts from an empty name";

    // Saving offers the name in the buffer, and keeps it when cancelled.
    path = U("sp\xC3\xA4t -game.s64");
    fake.Answer("", 1);
    EXPECT_FALSE(board->FileDialog(path, kSnapshots, "Save Snapshot", true));
    EXPECT_EQ(path, U("sp\xC3\xA4t -game.s64"));
    EXPECT_EQ(fake.Arguments(), (Args{"--file-selection", "--title=Save Snapshot", "--save",
                                      "--confirm-overwrite", "--filename=sp\xC3\xA4t -game.s64",
                                      "--file-filter=Snapshot Files (*.s64) | *.[sS]64"}));
    const std::string target = fake.Folder().File("new.s64");
    fake.Answer(target + "\n", 0);
    EXPECT_TRUE(board->FileDialog(path, kSnapshots, "Save Snapshot", true));
    EXPECT_EQ(path, U(target));
}

TEST_F(BoardDialogs, SeveralFilesUpToTheRoomGiven) {
    const std::string a = fake.Folder().Write("a.d64", "x"), b = fake.Folder().Write("b.d64", "x"),
                      c = fake.Folder().Write("c.d64", "x");
    std::vector<std::u16string> paths = {u"stale"};
    fake.Answer(a + "\n" + b + "\n" + c + "\n", 0);
    EXPECT_EQ(board->MultiFileDialog(paths, 2, kSnapshots, "Pick"), 2u);
    EXPECT_EQ(paths, (std::vector<std::u16string>{U(a), U(b)}));
    EXPECT_EQ(fake.Arguments()[2], "--multiple");
    fake.Answer(c + "\n", 0);
    EXPECT_EQ(board->MultiFileDialog(paths, 16, kSnapshots, "Pick"), 1u);
    EXPECT_EQ(paths, std::vector<std::u16string>{U(c)});
    fake.Answer("", 1);
    EXPECT_EQ(board->MultiFileDialog(paths, 16, kSnapshots, "Pick"), 0u);
    EXPECT_TRUE(paths.empty());
}

TEST_F(BoardDialogs, WithoutAWindowNoDialogIsShown) {
    window.handle = nullptr;
    const std::string a = fake.Folder().Write("a.s64", "x");
    fake.Answer(a + "\n", 0);
    std::u16string path = u"x.s64";
    EXPECT_FALSE(board->FileDialog(path, kSnapshots, "Save", true));
    std::vector<std::u16string> paths;
    EXPECT_EQ(board->MultiFileDialog(paths, 16, kSnapshots, "Pick"), 0u);
    EXPECT_FALSE(board->Loader().OpenFiles(nullptr, 0));
    EXPECT_FALSE(fake.Ran());
}

TEST_F(BoardDialogs, TheOpenFilesCommandLoadsWhatTheDialogChose) {
    BootToReady();
    const std::string prg = fake.Folder().Write("p.prg", std::string("\x00\xC0\x11\x22", 4));
    fake.Answer(prg + "\n", 0);
    EXPECT_TRUE(board->Command(CBoardScreen::kCommandOpenFiles));
    EXPECT_EQ(board->Memory().Peek(0xC000), 0x11);
    EXPECT_EQ(board->Memory().Peek(0xC001), 0x22);
    const Args args = fake.Arguments();
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[1], "--title=Open");
    EXPECT_EQ(args[4], "--file-filter=" + MediaLoader::kOpenFilesFilter.description + " | " +
                           "*.[dD]64 *.[gG]64 *.[cC][rR][tT] *.[tT][aA][pP] *.[tT]64 *.[xX]64 "
                           "*.[sS]64 *.[zZ][iI][pP] *.[pP][rR][gG] *.[pP]00 *.[sS][iI][dD] "
                           "*.[wW][aA][vV] *.[aA][sS][mM]");
}

} // namespace
} // namespace CPU::front_test
