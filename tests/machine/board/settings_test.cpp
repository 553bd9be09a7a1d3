// Settings and queries by name: every key reads and writes what it names, values outside
// their range are refused, keys are matched without regard to case.

#include <cstring>

#include "ombrel_version.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

class BoardSettings : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (board) board->Reset(true, nullptr);
    }
    int32_t Get(const char* key) {
        int32_t value = -12345;
        EXPECT_TRUE(board->GetSetting(key, &value, nullptr)) << key;
        return value;
    }
};

TEST_F(BoardSettings, WrittenValuesReadBackUnderTheSameKey) {
    struct tCase {
        const char* set;
        int32_t value;
        const char* get;
        int32_t expected;
    } cases[] = {
        {"disk_fast_loading", 0, "disk_fast_loading", 0},
        {"disk_fast_loading", 2, "disk_fast_loading", 2},
        {"DISK_FAST_LOADING", 1, "disk_fast_loading", 1},
        {"disk_write_protection", 1, "disk_write_protection", 1},
        {"disk_write_protection", 0, "Disk_Write_Protection", 0},
        {"disk_settings", (2 << 8) | 1, "disk_fast_loading", 2},
        {"disk_settings", (0 << 8) | 1, "disk_write_protection", 1},
        {"joy_main", 1, "joy_main", 1},
        {"joy_main", 2, "JOY_MAIN", 2},
        {"cpu_akku", 65, "cpu_akku", 65},
        {"CPU_X", 7, "cpu_x", 7},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(board->SetSetting(c.set, c.value)) << c.set;
        EXPECT_EQ(Get(c.get), c.expected) << c.set << " " << c.value;
    }
    EXPECT_EQ(Cpu().Registers().a, 65);
}

TEST_F(BoardSettings, ValuesOutsideTheirRangeAreRefusedAndChangeNothing) {
    ASSERT_TRUE(board->SetSetting("disk_settings", (1 << 8) | 0));
    struct tCase {
        const char* key;
        int32_t value;
    } cases[] = {
        {"disk_fast_loading", 3},
        {"disk_fast_loading", -1},
        {"disk_write_protection", 2},
        {"disk_settings", (3 << 8) | 0},
        {"disk_settings", (1 << 8) | 2},
        {"disk_settings", 0x10000},
        {"disk_function_key", 111},
        {"disk_function_key", 117},
        {"tape_sound", 4},
        {"tape_sound", -1},
        {"joy_main", 0},
        {"joy_main", 3},
    };
    for (const tCase& c : cases)
        EXPECT_FALSE(board->SetSetting(c.key, c.value)) << c.key << " " << c.value;
    EXPECT_EQ(Get("disk_fast_loading"), 1);
    EXPECT_EQ(Get("disk_write_protection"), 0);
}

TEST_F(BoardSettings, UnknownKeysAreRefusedAndLeaveTheOutputsAlone) {
    int32_t value = 99;
    char text[CBoard::kMaxSettingText] = "keep";
    EXPECT_FALSE(board->GetSetting("no_such_key", &value, text));
    EXPECT_FALSE(board->SetSetting("no_such_key", 1));
    EXPECT_FALSE(board->SetSetting("cpu_nothing", 1));
    EXPECT_FALSE(board->GetSetting("cpu_nothing", &value, text));
    EXPECT_FALSE(board->GetSetting(nullptr, &value, text));
    EXPECT_EQ(value, 99);
    EXPECT_STREQ(text, "keep");
}

TEST_F(BoardSettings, FixedAnswers) {
    board->SetSpeedFactor(5);
    EXPECT_EQ(Get("frequency"), 985249);
    EXPECT_EQ(Get("is_main_board"), 1);
    EXPECT_EQ(Get("tape_pos"), -1);
    EXPECT_EQ(Get("tape_length"), 0);
    EXPECT_EQ(Get("devices"), 0);

    // The identification text is kept scrambled: it must come out as the text itself.
    char text[CBoard::kMaxSettingText] = {};
    ASSERT_TRUE(board->GetSetting("author", nullptr, text));
    EXPECT_STREQ(text, "Ombrel Emulators");
    // The project's version in four numbers, and a build number of four digits.
    ASSERT_TRUE(board->GetSetting("version", nullptr, text));
    EXPECT_STREQ(text, OMBREL_VERSION_NUMBERS);
    int dots = 0;
    for (const char* p = text; *p; ++p)
        dots += *p == '.';
    EXPECT_EQ(dots, 3);
    ASSERT_TRUE(board->GetSetting("revision", nullptr, text));
    EXPECT_EQ(std::strspn(text, "0123456789"), 4u);
    EXPECT_EQ(std::strlen(text), 4u);
}

TEST_F(BoardSettings, DevicesMaskNamesDriveTapeAndPlugins) {
    board->Cias().SetSerialDevice(new TFakeDrive);
    board->SetTape(new TFakeTape);
    EXPECT_EQ(Get("devices"), (1 << 8) | (1 << 1));
    TFakePlugins plugins;
    board->SetPluginContainer(&plugins);
    EXPECT_EQ(uint32_t(Get("devices")), (1u << 8) | (1u << 1) | (1u << 31));
    board->SetPluginContainer(nullptr);
    EXPECT_EQ(Get("tape_pos"), 17);
    EXPECT_TRUE(board->SetSetting("tape_pos", 300));
    EXPECT_EQ(Get("tape_pos"), 300);
    EXPECT_EQ(Get("tape_length"), 1234);
}

TEST_F(BoardSettings, DiskSettingsReachEveryDrive) {
    auto* drive = new TFakeDrive;
    board->Cias().SetSerialDevice(drive);
    ASSERT_TRUE(board->SetSetting("disk_settings", (2 << 8) | 1));
    EXPECT_EQ(drive->fastLoading, 2);
    EXPECT_EQ(drive->writeProtection, 1);
}

TEST_F(BoardSettings, CommandKeyRunsTheCommand) {
    auto* tape = new TFakeTape;
    board->SetTape(tape);
    ASSERT_TRUE(board->SetSetting("command", CBoard::kCommandTapeStop));
    EXPECT_EQ(tape->calls, "S");
}

TEST_F(BoardSettings, TapeSoundSetsBothProcessFlags) {
    ASSERT_TRUE(board->SetSetting("tape_sound", 1));
    EXPECT_TRUE(CBoard::TapeSoundOn());
    EXPECT_FALSE(CBoard::TapeEnabled());
    ASSERT_TRUE(board->SetSetting("tape_sound", 2));
    EXPECT_FALSE(CBoard::TapeSoundOn());
    EXPECT_TRUE(CBoard::TapeEnabled());
}

TEST_F(BoardSettings, FunctionKeyWhileTheTyperIsBusyTypesNothing) {
    board->Typer().Type("LIST\n", 0);
    const std::string typing = board->Typer().Text();
    EXPECT_TRUE(board->SetSetting("disk_function_key", 112));
    EXPECT_EQ(board->Typer().Text(), typing);
    EXPECT_EQ(Get("disk_function_key"), 0); // not idle at the prompt, no drive 8
}

TEST_F(BoardSettings, MuteStopsAndUnmuteLetsTheSidRun) {
    ASSERT_TRUE(board->SetSetting("mute", 1));
    EXPECT_TRUE(board->Sid().IsPaused());
    ASSERT_TRUE(board->SetSetting("mute", 0));
    EXPECT_FALSE(board->Sid().IsPaused());
}

} // namespace
} // namespace CPU::board_test
