#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/util/fake_dialogs.h"

namespace {

using platform::DialogProgram;
using platform::FileDialogMode;
using platform::tFileDialog;
using Args = std::vector<std::string>;

const platform::tFileFilter kDisks{"Disk Images (*.d64; *.g64)", "*.d64;*.g64"};

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(FileDialogArguments, EachProgramGetsTheModeFilterTitleAndProposedName) {
    const struct {
        const char* what;
        DialogProgram program;
        tFileDialog dialog;
        Args expected;
    } cases[] = {
        {"zenity open",
         DialogProgram::Zenity,
         {FileDialogMode::Open, "Open", kDisks, ""},
         {"--file-selection", "--title=Open",
          "--file-filter=Disk Images (*.d64; *.g64) | *.[dD]64 *.[gG]64"}},
        {"zenity several",
         DialogProgram::Zenity,
         {FileDialogMode::OpenMultiple, "Pick", kDisks, "ignored.d64"},
         {"--file-selection", "--title=Pick", "--multiple", "--separator=\n",
          "--file-filter=Disk Images (*.d64; *.g64) | *.[dD]64 *.[gG]64"}},
        {"zenity save with a name",
         DialogProgram::Zenity,
         {FileDialogMode::Save, "Save Snapshot", {"Snapshots (*.s64)", "*.s64"}, "game.s64"},
         {"--file-selection", "--title=Save Snapshot", "--save", "--confirm-overwrite",
          "--filename=game.s64", "--file-filter=Snapshots (*.s64) | *.[sS]64"}},
        {"zenity save without a name or filter",
         DialogProgram::Zenity,
         {FileDialogMode::Save, "Save", {"", ""}, ""},
         {"--file-selection", "--title=Save", "--save", "--confirm-overwrite"}},
        {"kdialog open",
         DialogProgram::Kdialog,
         {FileDialogMode::Open, "Open", kDisks, ""},
         {"--title=Open", "--getopenfilename", "--", ".",
          "*.d64 *.g64|Disk Images (*.d64; *.g64)"}},
        {"kdialog several",
         DialogProgram::Kdialog,
         {FileDialogMode::OpenMultiple, "Pick", kDisks, ""},
         {"--title=Pick", "--multiple", "--separate-output", "--getopenfilename", "--", ".",
          "*.d64 *.g64|Disk Images (*.d64; *.g64)"}},
        {"kdialog save with a name",
         DialogProgram::Kdialog,
         {FileDialogMode::Save, "Save Snapshot", {"Snapshots (*.s64)", " *.s64 ; "}, "-x.s64"},
         {"--title=Save Snapshot", "--getsavefilename", "--", "-x.s64", "*.s64|Snapshots (*.s64)"}},
        {"kdialog save without a name",
         DialogProgram::Kdialog,
         {FileDialogMode::Save, "Save", {"", ""}, ""},
         {"--title=Save", "--getsavefilename", "--", "."}},
        {"no program", DialogProgram::None, {FileDialogMode::Open, "Open", kDisks, ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::FileDialogArguments(c.program, c.dialog), c.expected);
    }
}

class FakeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fake_.Ok()) GTEST_SKIP() << "no temporary folder";
    }
    std::string File(const std::string& name) { return fake_.Folder().Write(name, "x"); }
    TFakeDialogs fake_;
};

TEST_F(FakeDialogTest, ZenityIsPreferredAndKdialogServesWithoutIt) {
    const std::string chosen = File("game.d64");
    fake_.Install("kdialog");
    std::string path;
    EXPECT_EQ(platform::FindDialogProgram(&path), DialogProgram::Kdialog);
    EXPECT_EQ(path, fake_.Folder().File("kdialog"));
    fake_.Answer(chosen + "\n", 0);
    EXPECT_EQ(platform::RunFileDialog({FileDialogMode::Open, "Open", kDisks, ""}),
              std::vector<std::u16string>{platform::FromUtf8(chosen.c_str())});
    EXPECT_EQ(fake_.Arguments().front(), "--title=Open");

    fake_.Install("zenity");
    EXPECT_EQ(platform::FindDialogProgram(&path), DialogProgram::Zenity);
    fake_.Answer(chosen + "\n", 0);
    EXPECT_EQ(platform::RunFileDialog({FileDialogMode::Open, "Open", kDisks, ""}).size(), 1u);
    EXPECT_EQ(fake_.Arguments().front(), "--file-selection");
}

TEST_F(FakeDialogTest, HostileTextsArriveAsOneArgumentEachAndNothingRunsAShell) {
    fake_.Install("zenity");
    const std::string marker = fake_.Folder().File("marker");
    const std::string texts[] = {
        "two  blanks and 'quotes' and \"doubles\"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`; touch " + marker,
        "-leading-dash",
        "--save",
        "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC",
        "a\nline break",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        fake_.Answer("", 1);
        platform::RunFileDialog({FileDialogMode::Save, text, kDisks, text});
        const Args got = fake_.Arguments();
        const Args want = platform::FileDialogArguments(DialogProgram::Zenity,
                                                        {FileDialogMode::Save, text, kDisks, text});
        EXPECT_EQ(got, want);
        ASSERT_GE(got.size(), 5u);
        EXPECT_EQ(got[1], "--title=" + text);
        EXPECT_EQ(got[4], "--filename=" + text);
        EXPECT_FALSE(Exists(marker));
    }
    fake_.Install("kdialog");
    ::remove(fake_.Folder().File("zenity").c_str());
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        fake_.Answer("", 1);
        platform::RunFileDialog({FileDialogMode::Save, text, kDisks, text});
        const Args got = fake_.Arguments();
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0], "--title=" + text);
        EXPECT_EQ(got[3], text);
        EXPECT_FALSE(Exists(marker));
    }
}

TEST_F(FakeDialogTest, AnswersBecomePathsOnlyWhenTheyNameWhatTheModeNeeds) {
    fake_.Install("zenity");
    const std::string a = File("a.prg"), b = File("b b.prg"), odd = File("line\nbreak.prg");
    const std::string folder = fake_.Folder().Path();
    std::string huge(platform::kMaxDialogOutput + 10, 'x');
    huge = a + "\n" + huge;
    const std::string invalid = File("bad\xFF.prg");
    auto u = [](const std::string& s) { return platform::FromUtf8(s.c_str()); };
    const struct {
        const char* what;
        FileDialogMode mode;
        std::string output;
        int code;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"one file", FileDialogMode::Open, a + "\n", 0, {u(a)}},
        {"one file without the line break", FileDialogMode::Open, a, 0, {u(a)}},
        {"blanks in the name", FileDialogMode::Open, b + "\n", 0, {u(b)}},
        {"a line break inside one name", FileDialogMode::Open, odd + "\n", 0, {u(odd)}},
        {"cancelled", FileDialogMode::Open, "", 1, {}},
        {"cancelled with output", FileDialogMode::Open, a + "\n", 1, {}},
        {"an error", FileDialogMode::Open, a + "\n", 255, {}},
        {"empty output", FileDialogMode::Open, "", 0, {}},
        {"only a line break", FileDialogMode::Open, "\n", 0, {}},
        {"not a path", FileDialogMode::Open, "hello world\n", 0, {}},
        {"a folder", FileDialogMode::Open, folder + "\n", 0, {}},
        {"a missing file", FileDialogMode::Open, folder + "/gone.prg\n", 0, {}},
        {"a NUL inside", FileDialogMode::Open, a + std::string(1, '\0') + "\n", 0, {}},
        {"invalid UTF-8 names no file", FileDialogMode::Open, invalid + "\n", 0, {}},
        {"huge output", FileDialogMode::Open, huge, 0, {}},
        {"several", FileDialogMode::OpenMultiple, a + "\n" + b + "\n", 0, {u(a), u(b)}},
        {"several of one", FileDialogMode::OpenMultiple, b + "\n", 0, {u(b)}},
        {"several with a gap", FileDialogMode::OpenMultiple, a + "\n\n" + b + "\n", 0, {}},
        {"a line break splits a name into others",
         FileDialogMode::OpenMultiple,
         odd + "\n" + a + "\n",
         0,
         {}},
        {"several, one missing", FileDialogMode::OpenMultiple, a + "\n/nonexistent\n", 0, {}},
        {"save a new name",
         FileDialogMode::Save,
         folder + "/new.s64\n",
         0,
         {u(folder + "/new.s64")}},
        {"save over a file", FileDialogMode::Save, a + "\n", 0, {u(a)}},
        {"save into a missing folder", FileDialogMode::Save, folder + "/gone/x.s64\n", 0, {}},
        {"save a relative name", FileDialogMode::Save, "x.s64\n", 0, {}},
        {"save onto a folder", FileDialogMode::Save, folder + "\n", 0, {}},
        {"save cancelled", FileDialogMode::Save, folder + "/new.s64\n", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.Answer(c.output, c.code);
        EXPECT_EQ(platform::RunFileDialog({c.mode, "T", kDisks, ""}), c.expected);
        EXPECT_TRUE(fake_.Ran());
    }
}

TEST_F(FakeDialogTest, WithoutADisplayOrAProgramTheDialogIsCancelledAtOnce) {
    const std::string a = File("a.prg");
    // Neither program on the path.
    fake_.Answer(a + "\n", 0);
    EXPECT_EQ(platform::FindDialogProgram(nullptr), DialogProgram::None);
    EXPECT_TRUE(platform::RunFileDialog({FileDialogMode::Open, "T", kDisks, ""}).empty());
    // A program, but no display: it never starts.
    fake_.Install("zenity");
    unsetenv("DISPLAY");
    EXPECT_FALSE(platform::HasDisplay());
    EXPECT_TRUE(platform::RunFileDialog({FileDialogMode::Open, "T", kDisks, ""}).empty());
    EXPECT_FALSE(fake_.Ran());
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(platform::HasDisplay());
    EXPECT_EQ(platform::RunFileDialog({FileDialogMode::Open, "T", kDisks, ""}).size(), 1u);
}

TEST_F(FakeDialogTest, AQuestionTheWindowSystemCannotShowIsAskedByTheDialogProgram) {
    using platform::MessageAnswer;
    using platform::MessageButtons;
    const platform::tQuestion disk = {"Disk Changes", "Save the <b>session</b> first?", true,
                                      MessageButtons::YesNoCancel};
    struct tCase {
        MessageButtons buttons;
        std::string output;
        int exitCode;
        bool answered;
        MessageAnswer answer;
    };
    // kdialog first: zenity, once on the path, is the one asked.
    const struct {
        const char* program;
        std::vector<tCase> cases;
        Args arguments; // for the disk question
    } programs[] = {
        {"kdialog",
         {{MessageButtons::YesNoCancel, "", 0, true, MessageAnswer::Yes},
          {MessageButtons::YesNoCancel, "", 1, true, MessageAnswer::No},
          {MessageButtons::YesNoCancel, "", 2, true, MessageAnswer::Cancel},
          {MessageButtons::YesNo, "", 2, false, MessageAnswer::Ok},
          {MessageButtons::YesNoCancel, "", 255, false, MessageAnswer::Ok}},
         {"--title", "Disk Changes", "--warningyesnocancel", "Save the <b>session</b> first?"}},
        {"zenity",
         {{MessageButtons::YesNoCancel, "", 0, true, MessageAnswer::Yes},
          {MessageButtons::YesNoCancel, "", 1, true, MessageAnswer::No},
          {MessageButtons::YesNoCancel, "Cancel\n", 1, true, MessageAnswer::Cancel},
          {MessageButtons::YesNo, "Cancel\n", 1, true, MessageAnswer::No},
          {MessageButtons::YesNoCancel, "", 5, false, MessageAnswer::Ok},
          {MessageButtons::Ok, "", 0, true, MessageAnswer::Ok}},
         // Plain text, whole, with the box's own button names.
         {"--question", "--no-markup", "--title", "Disk Changes", "--text",
          "Save the <b>session</b> first?", "--ok-label", "Yes", "--cancel-label", "No",
          "--extra-button", "Cancel"}},
    };
    for (const auto& p : programs) {
        fake_.Install(p.program);
        for (const tCase& c : p.cases) {
            SCOPED_TRACE(testing::Message() << p.program << " exit " << c.exitCode);
            fake_.Answer(c.output, c.exitCode);
            platform::tQuestion question = disk;
            question.buttons = c.buttons;
            MessageAnswer answer = MessageAnswer::Ok;
            EXPECT_EQ(platform::RunQuestionDialog(question, &answer), c.answered);
            EXPECT_EQ(answer, c.answer);
        }
        fake_.Answer("", 0);
        MessageAnswer answer = MessageAnswer::Ok;
        ASSERT_TRUE(platform::RunQuestionDialog(disk, &answer)) << p.program;
        EXPECT_EQ(fake_.Arguments(), p.arguments) << p.program;
    }
    // Without a display nothing is asked.
    unsetenv("DISPLAY");
    MessageAnswer answer = MessageAnswer::Ok;
    fake_.Answer("", 0);
    EXPECT_FALSE(platform::RunQuestionDialog(disk, &answer));
    EXPECT_FALSE(fake_.Ran());
}

TEST(RunProgram, PassesArgumentsAsTheyAreAndCollectsOutputUpToTheLimit) {
    const std::string printf = platform::FindOnPath("printf");
    if (printf.empty()) GTEST_SKIP() << "no printf on the path";
    platform::tProgramRun run = platform::RunProgram(printf, {"%s|%s", "a b", "$(x)"}, 100);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "a b|$(x)");
    EXPECT_FALSE(run.truncated);
    run = platform::RunProgram(printf, {"0123456789"}, 4);
    EXPECT_EQ(run.output, "0123");
    EXPECT_TRUE(run.truncated);
    run = platform::RunProgram("/nonexistent/program", {}, 4);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(platform::FindOnPath("no-such-program-anywhere"), "");
    EXPECT_EQ(platform::FindOnPath("/bin/sh"), "");
}

} // namespace
