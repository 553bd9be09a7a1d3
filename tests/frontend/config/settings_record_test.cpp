// The settings file's layout, judged by Python's struct: what SaveState writes is read
// back field by field, and fixtures that Python writes (every version, cut and hostile
// files) are read by LoadState.

#include "frontend/config/settings_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "machine/cia/cia_keyboard.h"
#include "machine/state/stream.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/util/temp_folder.h"

namespace {

using config_test::ReadWithPython;
using config_test::WriteWithPython;
using CPU::CSettingsRecord;

#define REQUIRE_PYTHON()                                                                           \
    if (!config_test::HavePython()) GTEST_SKIP() << "python3 is not installed"

// A record as the page starts it: the stored defaults and the CIA's key map.
CSettingsRecord DefaultRecord() {
    CSettingsRecord record;
    const int32_t defaults[][2] = {{1, 6},  {5, 1},  {7, 1},  {8, 3},
                                   {11, 1}, {15, 1}, {16, 1}, {9, 8860241}};
    for (const auto& d : defaults)
        record.SetValue(d[0], d[1]);
    record.UnpackButtons();
    record.SetKeyMap(CPU::kDefaultKeyMap);
    record.MarkSaved();
    return record;
}

bool SaveTo(CSettingsRecord& record, const std::string& path) {
    CPU::CSFile file;
    if (!file.Open(platform::FromUtf8(path.c_str()).c_str(), true)) return false;
    return record.SaveState(file) && file.Close();
}

void LoadFrom(CSettingsRecord& record, const std::string& path) {
    CPU::CSFile file(platform::FromUtf8(path.c_str()).c_str());
    ASSERT_TRUE(file.IsOpen());
    record.LoadState(file);
}

std::vector<long long> Units(const std::u16string& text) {
    std::vector<long long> units{(long long)text.size()};
    for (char16_t c : text)
        units.push_back(c);
    return units;
}

TEST(SettingsFile, WrittenLayoutAsAnIndependentReaderSeesIt) {
    REQUIRE_PYTHON();
    TTempFolder folder;
    for (bool withTexts : {false, true}) {
        SCOPED_TRACE(withTexts ? "with texts" : "all texts empty");
        CSettingsRecord record = DefaultRecord();
        record.SetValue(CPU::kIdVolume, 5);
        record.SetValue(40, 9); // not stored
        if (withTexts) {
            record.SetText(CPU::kSlotKernal, u"/roms/k\u00e9rnal.bin");
            record.SetText(CPU::kSlotPlayerName, u"Player");
            record.SetText(49, u"last");
        }
        const std::string path = folder.File("written.conf");
        ASSERT_TRUE(SaveTo(record, path));
        auto f = ReadWithPython(path);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f["n"], std::vector<long long>{19});
        ASSERT_EQ(f["values"].size(), 19u);
        EXPECT_EQ(f["values"][6], 2) << "the version is written as 2";
        EXPECT_EQ(f["values"][8], 5);
        EXPECT_EQ(f["values"][9], 8860241);
        EXPECT_EQ(f["m_at"], std::vector<long long>{80});
        EXPECT_EQ(f["m"], std::vector<long long>{50});
        EXPECT_EQ(f["first_text_at"], std::vector<long long>{84});
        EXPECT_EQ(f["text0"], withTexts ? Units(u"/roms/k\u00e9rnal.bin") : Units(u""));
        EXPECT_EQ(f["text5"], withTexts ? Units(u"Player") : Units(u""));
        EXPECT_EQ(f["text49"], withTexts ? Units(u"last") : Units(u""));
        EXPECT_EQ(f["text1"], Units(u""));
        // The key map is last.
        ASSERT_EQ(f["keys"].size(), 64u);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(f["keys"][i], CPU::kDefaultKeyMap[i]) << "index " << i;
        EXPECT_EQ(f["end"], f["size"]);
        if (!withTexts) {
            EXPECT_EQ(f["size"], std::vector<long long>{540});
        }
        EXPECT_FALSE(record.IsModified()) << "the saved copies take the written record";
    }
}

TEST(SettingsFile, WrittenThenReadGivesTheSameRecord) {
    TTempFolder folder;
    CSettingsRecord record = DefaultRecord();
    uint32_t map[64];
    for (uint32_t i = 0; i < 64; ++i)
        map[i] = 0x1000 + i * 7;
    record.SetKeyMap(map);
    for (int32_t id = 0; id < 19; ++id)
        record.SetValue(id, id * 1000 - 7);
    record.SetText(3, u"/drive/1541.rom");
    record.SetText(7, u"spare");
    const std::string path = folder.File("round.conf");
    ASSERT_TRUE(SaveTo(record, path));
    CSettingsRecord back;
    LoadFrom(back, path);
    for (int32_t id = 0; id < 19; ++id)
        EXPECT_EQ(back.Value(id), id == 6 ? 2 : id * 1000 - 7) << "id " << id;
    EXPECT_EQ(std::memcmp(back.KeyMap(), map, sizeof map), 0);
    EXPECT_EQ(back.Text(3), u"/drive/1541.rom");
    EXPECT_EQ(back.Text(7), u"spare");
    EXPECT_EQ(back.Value(CPU::kIdRomFloppy), 1);
    EXPECT_FALSE(back.IsModified());
}

// What a record holds after reading a fixture, beside a record that had texts and a key
// map of its own before.
struct tExpect {
    const char* name;
    std::string fixture; // a Python expression giving the file's bytes
    int32_t version;
    std::u16string slot0, slot1, slot4;
    bool keyMapFromFile; // codes 100 + i, else the key map from before
    int32_t buttons[8];
    int32_t flag44, flag48;
};

// 19 values with the version, value 9 and the function-keys value given.
#define BASE19(version, buttons)                                                                   \
    "vals([0,6,0,0,0,1," #version ",1,3," #buttons ",0,1,0,0,0,1,1,0,0])"

TEST(SettingsFile, FixturesOfEveryVersionAsPythonWritesThem) {
    REQUIRE_PYTHON();
    const std::string keys = "keys([100 + i for i in range(64)])";
    const std::string fifty = "+['']*45)";
    const tExpect cases[] = {
        {"version 2 with texts and key map",
         BASE19(2, 8860241) "+texts(['/k.rom','','','','/plugin.so']" + fifty + "+" + keys,
         2,
         u"/k.rom",
         u"",
         u"/plugin.so",
         true,
         {1, 5, 2, 3, 7, 8, 0, 0},
         1,
         1},
        {"a zero character cuts the text",
         BASE19(2, 0) "+texts(['ab\\0cd','x\\0']" + std::string("+['']*48)") + "+" + keys,
         2,
         u"ab",
         u"x",
         u"",
         true,
         {0, 0, 0, 0, 0, 0, 0, 0},
         1,
         0},
        {"value 9 = 33 unpacks buttons 1 and 2",
         BASE19(2, 33) "+texts(['']*50)+" + keys,
         2,
         u"",
         u"",
         u"",
         true,
         {1, 2, 0, 0, 0, 0, 0, 0},
         0,
         0},
        {"version 1: texts read, the key map stays",
         BASE19(1, 8860241) "+texts(['/k.rom'])+" + keys,
         1,
         u"/k.rom",
         u"old1",
         u"old4",
         false,
         {1, 5, 2, 3, 7, 8, 0, 0},
         1,
         1},
        {"version 0: values only, every text empty",
         BASE19(0, 8860241) "+texts(['/k.rom'])+" + keys,
         0,
         u"",
         u"",
         u"",
         false,
         {1, 5, 2, 3, 7, 8, 0, 0},
         0,
         0},
        {"fewer than 7 values is version 0",
         "vals([0,6,0,0,0,1])+texts(['/k.rom'])+" + keys,
         0,
         u"",
         u"",
         u"",
         false,
         {0, 0, 0, 0, 0, 0, 0, 0},
         0,
         0},
    };
    TTempFolder folder;
    for (const tExpect& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("fixture.conf");
        ASSERT_TRUE(WriteWithPython(path, c.fixture));
        CSettingsRecord record;
        record.SetText(0, u"old0");
        record.SetText(1, u"old1");
        record.SetText(4, u"old4");
        record.SetKeyMap(CPU::kDefaultKeyMap);
        LoadFrom(record, path);
        EXPECT_EQ(record.Value(CPU::kIdVersion), c.version);
        EXPECT_EQ(record.Text(0), c.slot0);
        EXPECT_EQ(record.Text(1), c.slot1);
        EXPECT_EQ(record.Text(4), c.slot4);
        for (uint32_t i = 0; i < 64; ++i)
            EXPECT_EQ(record.KeyMap()[i], c.keyMapFromFile ? 100 + i : CPU::kDefaultKeyMap[i])
                << "index " << i;
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_EQ(record.Value(CPU::kIdButton1 + k), c.buttons[k]) << "button " << k + 1;
        EXPECT_EQ(record.Value(CPU::kIdRomKernal), c.flag44);
        EXPECT_EQ(record.Value(CPU::kIdPlugin), c.flag48);
        EXPECT_FALSE(record.IsModified()) << "the saved copies take what was read";
    }
}

// Hostile and cut files: read what fits, stop at the end, keep the rest, quickly.
TEST(SettingsFile, HostileAndCutFilesReadWhatFitsAndKeepTheRest) {
    REQUIRE_PYTHON();
    struct tCase {
        const char* name;
        std::string fixture;
        int32_t value8;  // volume after the read (3 before)
        int32_t value66; // the last value (41 before)
        std::u16string slot0, slot49;
        uint32_t key0, key63; // key map before: 5000 + i
    } cases[] = {
        {"N far above the table, the file ends in the values",
         "P('<I',0xFFFFFFFF)+P('<20i',*([0,0,0,0,0,0,2,0,5]+[0]*11))", 5, 41, u"old", u"old", 5000,
         5063},
        {"N = 100: 67 values kept, 33 skipped, texts and key map still in step",
         "vals([0,0,0,0,0,0,2,0,4]+[0]*57+[66]+[9]*33)+texts(['t0']+['']*48+['t49'])"
         "+keys(list(range(64)))",
         4, 66, u"t0", u"t49", 0, 63},
        {"M = 60: slots 0-49 read, ten records skipped",
         "vals([0,0,0,0,0,0,2,0,2])+texts(['a']*49+['z']+['skip']*10)+keys([7]*64)", 2, 41, u"a",
         u"z", 7, 7},
        {"a length past the end of the file",
         "vals([0,0,0,0,0,0,2,0,1])+P('<II',50,0x7FFFFFFF)+b'a\\0b\\0'", 1, 41, u"old", u"old",
         5000, 5063},
        {"cut inside the key map: what was read replaces the start",
         "vals([0,0,0,0,0,0,2])+texts(['']*50)+keys([1,2,3])+b'\\x09\\x09'", 3, 41, u"", u"", 1,
         5063},
        {"cut before the version: a file of version 0, every text empty",
         "P('<I',19)+P('<3i',0,0,0)+b'\\x01\\x02'", 3, 41, u"", u"", 5000, 5063},
        {"all $FF", "b'\\xff'*1000", -1, -1, u"old", u"old", 5000, 5063},
        {"empty file: version 0", "b''", 3, 41, u"", u"", 5000, 5063},
    };
    TTempFolder folder;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("hostile.conf");
        ASSERT_TRUE(WriteWithPython(path, c.fixture));
        CSettingsRecord record;
        record.SetValue(CPU::kIdVolume, 3);
        record.SetValue(66, 41);
        record.SetText(0, u"old");
        record.SetText(49, u"old");
        uint32_t map[64];
        for (uint32_t i = 0; i < 64; ++i)
            map[i] = 5000 + i;
        record.SetKeyMap(map);
        const auto start = std::chrono::steady_clock::now();
        LoadFrom(record, path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(record.Value(CPU::kIdVolume), c.value8);
        EXPECT_EQ(record.Value(66), c.value66);
        EXPECT_EQ(record.Text(0), c.slot0);
        EXPECT_EQ(record.Text(49), c.slot49);
        EXPECT_EQ(record.KeyMap()[0], c.key0);
        EXPECT_EQ(record.KeyMap()[63], c.key63);
    }
}

TEST(SettingsRecord, ChangeDetectionCountsStoredValuesKeysAndTexts) {
    struct tCase {
        const char* name;
        void (*change)(CSettingsRecord&);
        bool modified;
    } cases[] = {
        {"nothing", [](CSettingsRecord&) {}, false},
        {"a stored value", [](CSettingsRecord& r) { r.SetValue(CPU::kIdVolume, 0); }, true},
        {"id 18", [](CSettingsRecord& r) { r.SetValue(18, 1); }, true},
        {"an id above 18", [](CSettingsRecord& r) { r.SetValue(24, 2); }, false},
        {"a value and its saved copy", [](CSettingsRecord& r) { r.SetValueAndSaved(1, 3); }, false},
        {"a temporary change", [](CSettingsRecord& r) { r.SetValueTemporary(8, 0); }, false},
        {"a temporary change the user then makes",
         [](CSettingsRecord& r) {
             r.SetValueTemporary(8, 0);
             r.SetValue(8, 0);
         },
         true},
        {"one key",
         [](CSettingsRecord& r) {
             uint32_t map[64];
             std::memcpy(map, r.KeyMap(), sizeof map);
             map[24] = 45;
             r.SetKeyMap(map);
         },
         true},
        {"a spare text slot", [](CSettingsRecord& r) { r.SetText(30, u"x"); }, true},
        {"the player name", [](CSettingsRecord& r) { r.SetText(5, u"Me"); }, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsRecord record = DefaultRecord();
        c.change(record);
        EXPECT_EQ(record.IsModified(), c.modified);
    }
}

TEST(SettingsRecord, ATemporaryChangeIsWrittenAsItsSavedCopy) {
    CSettingsRecord record = DefaultRecord();
    record.SetValueTemporary(CPU::kIdVolume, 0); // a plugin mutes
    record.SetValue(CPU::kIdPalette, 1);         // the user changes something else
    CPU::CSMem out;
    ASSERT_TRUE(record.SaveState(out));
    CPU::CSMem in(out.ReadAll());
    CSettingsRecord back;
    back.LoadState(in);
    EXPECT_EQ(back.Value(CPU::kIdVolume), 3) << "the muted volume is never the stored one";
    EXPECT_EQ(back.Value(CPU::kIdPalette), 1);
    EXPECT_EQ(record.Value(CPU::kIdVolume), 0) << "while the run goes on it stays muted";
}

TEST(SettingsRecord, ButtonsPackIntoValueNine) {
    CSettingsRecord record = DefaultRecord();
    ASSERT_EQ(record.Value(CPU::kIdButtons), 8860241);
    record.PackButton(2, 4); // button 3: "Toggle Speed"
    EXPECT_EQ(record.Value(CPU::kIdButtons), 8860753);
    record.PackButton(7, 0x1F); // only the low four bits
    EXPECT_EQ(uint32_t(record.Value(CPU::kIdButtons)) >> 28, 0xFu);
}

} // namespace
