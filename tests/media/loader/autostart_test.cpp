// Autostart of every kind on the loader's rig: what each kind's action places or mounts,
// the commands typed (key by key, with the cycle of each key event) and the device's idle
// event that brings "RUN".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/loader/char_to_pc_key.h"
#include "platform/path.h"
#include "tests/media/loader/loader_rig.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace loader_test;

constexpr uint32_t kReturn = 0x0D;
constexpr uint32_t kShift = 0xA0;

// The expected trace of typing the text from the cycle of the kind's action on: one key
// event each 70000 cycles; the shift goes down before its key and up after it.
std::vector<TMachine::tKey> TraceOf(const std::string& text, uint64_t action) {
    std::vector<TMachine::tKey> out;
    uint64_t at = action;
    for (char c : text) {
        bool shift = false;
        uint32_t key = c == '"' ? (shift = true, uint32_t('2')) : CPU::CharToPcKey(c, shift);
        at += MediaLoader::kKeyStep;
        if (shift) out.push_back({at, kShift, true});
        out.push_back({at, key, true});
        at += MediaLoader::kKeyStep;
        out.push_back({at, key, false});
        if (shift) out.push_back({at, kShift, false});
    }
    return out;
}

TEST(AutostartTyping, RunIsTypedKeyByKeyAfterTheStartDelay) {
    TMachine m;
    MediaLoader loader(&m);
    CPU::CSMem file = Stream({0x01, 0x08, 0x00, 0x00}, u"/g/run.prg");
    ASSERT_TRUE(loader.LoadFile(file, 0, true));
    m.FireAll();
    // The whole trace, written out: 2390520 cycles of boot, then 70000 between events.
    const std::vector<TMachine::tKey> expected = {
        {2460520, 'R', true},     {2530520, 'R', false},     {2600520, 'U', true},
        {2670520, 'U', false},    {2740520, 'N', true},      {2810520, 'N', false},
        {2880520, kReturn, true}, {2950520, kReturn, false},
    };
    EXPECT_EQ(m.trace, expected);
    EXPECT_EQ(m.now, 3020520u) << "the end step comes one key step after the last release";
    EXPECT_EQ(loader.Step(), MediaLoader::kTypingDone);
}

TEST(AutostartTyping, TracesOfTheStartCommands) {
    // A disk whose third entry is named with a "$": LOAD"A$B",8,1 has quotes and "$".
    const Disk64Dos disk = DiskWith({{"FIRST", Disk64Dos::kTypePrg, {0x01, 0x08, 0}},
                                     {"SECOND", Disk64Dos::kTypePrg, {0x01, 0x08, 0}},
                                     {"A$B", Disk64Dos::kTypePrg, {0x01, 0x08, 0}}});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char16_t* name;
        int32_t entry;
        std::string typed;
    } cases[] = {
        {"a BASIC program", {0x01, 0x08, 0x00, 0x00}, u"basic.prg", 0, "RUN\n"},
        {"machine code at $C000", {0x00, 0xC0, 0x60}, u"code.prg", 0, "SYS49152\n"},
        {"a disk's third file", ImageBytes(disk), u"disk.d64", 3, "LOAD\"A$B\",8,1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Stream(c.bytes, c.name);
        ASSERT_TRUE(loader.LoadFile(file, c.entry, true));
        EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
        EXPECT_EQ(loader.TypedText(), c.typed);
        m.FireAll();
        EXPECT_EQ(m.trace, TraceOf(c.typed, MediaLoader::kStartDelay));
        EXPECT_EQ(m.keys, KeysOf(c.typed));
    }
}

TEST(AutostartTyping, CharactersTypeTheKeysOfTheCommodoreKeyboard) {
    // The punctuation of typed commands on the PC keys the key map gives the C64's keys;
    // the characters on shifted digits (and "$") with the left shift key, but for the two
    // whose own codes are cursor keys.
    const struct {
        char c;
        uint32_t key;
        bool shift;
    } cases[] = {
        {'$', '4', true},
        {',', 0xBC, false},
        {'\n', 0x0D, false},
        {'+', 0xDB, false},
        {'*', 0xBB, false},
        {'-', 0xDD, false},
        {'/', 0xBD, false},
        {'.', 0xBE, false},
        {';', 0xDE, false},
        {':', 0xC0, false},
        {'A', 'A', false},
        {'Z', 'Z', false},
        {'0', '0', false},
        {'9', '9', false},
        {' ', ' ', false},
        {'!', '1', true},
        {'#', '3', true},
        {'%', '5', true},
        {'&', '6', true},
        {')', '9', true},
        {'=', 0xBF, false},
        {'@', 0xBA, false},
        // The cursor keys right and down, which typed texts use as such.
        {'\'', 0x27, false},
        {'(', 0x28, false},
    };
    for (const auto& c : cases) {
        bool shift = false;
        EXPECT_EQ(CPU::CharToPcKey(c.c, shift), c.key) << c.c;
        EXPECT_EQ(shift, c.shift) << c.c;
    }
    bool shift = true;
    CPU::CharToPcKey('A', shift);
    EXPECT_TRUE(shift) << "never cleared: callers start with false";
}

TEST(AutostartPrograms, LoadAddressesDecidePlacePointersAndCommand) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t entry;
        uint16_t at;       // where the first copied byte lands
        uint8_t first;     // that byte
        uint16_t end;      // the BASIC end pointers, 0: left alone
        const char* typed; // null: the file fails
    } cases[] = {
        {"$0801", {0x01, 0x08, 0x0B, 0x08, 0x0A}, 0, 0x0801, 0x0B, 0x0804, "RUN\n"},
        {"$C000", {0x00, 0xC0, 0x60}, 0, 0xC000, 0x60, 0, "SYS49152\n"},
        {"$0800", {0x00, 0x08, 0x33}, 0, 0x0800, 0x33, 0, "RUN\n"},
        {"$1080", {0x80, 0x10, 0x42}, 0, 0x1080, 0x42, 0, "SYS4224\n"},
        {"entry 2: no load address", {0x00, 0xC0, 0x60}, 2, 0x0801, 0x00, 0x0804, "RUN\n"},
        {"a 1-byte file with entry 2", {0x99}, 2, 0x0801, 0x99, 0x0802, "RUN\n"},
        {"a 1-byte file", {0x99}, 0, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Stream(c.bytes, u"p.prg");
        ASSERT_TRUE(loader.LoadFile(file, c.entry, true));
        if (!c.typed) {
            ASSERT_EQ(m.failures.size(), 1u);
            EXPECT_EQ(m.failures[0].status, "Error Loading File");
            EXPECT_EQ(m.Fire(), 0u);
            continue;
        }
        m.FireAll();
        const uint8_t* ram = m.memory.Ram();
        EXPECT_EQ(ram[c.at], c.first);
        for (uint16_t pointer : {0x2D, 0x2F, 0x31, 0xAE})
            EXPECT_EQ(ram[pointer] | (ram[pointer + 1] << 8), c.end) << pointer;
        EXPECT_EQ(loader.TypedText(), c.typed);
        EXPECT_EQ(m.keys, KeysOf(c.typed));
    }
}

// A disk of three files, started with an entry; drive 8 fires its idle event once the
// load command is typed.
struct tDiskStart {
    TMachine m;
    MediaLoader loader{&m};
    void Start(int32_t entry, const std::vector<tFile>& files) {
        CPU::CSMem file = Stream(ImageBytes(DiskWith(files)), u"/g/game.d64");
        ASSERT_TRUE(loader.LoadFile(file, entry, true));
        EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
    }
};

TEST(AutostartDisks, TheEntryChoosesWhatIsTyped) {
    const std::vector<tFile> two = {{"ONE", Disk64Dos::kTypePrg, {1, 8, 0}},
                                    {"TWO", Disk64Dos::kTypePrg, {1, 8, 0}}};
    std::vector<tFile> three = two;
    three.push_back({"THREE", Disk64Dos::kTypePrg, {1, 8, 0}});
    const struct {
        const char* what;
        int32_t entry;
        const std::vector<tFile>* files;
        const char* typed; // null: nothing
        bool browser;
    } cases[] = {
        {"entry 0", 0, &three, "LOAD\"*\",8,1\n", false},
        {"entry 1", 1, &three, "LOAD\"*\",8,1\n", false},
        {"entry 2 names the second file", 2, &three, "LOAD\"TWO\",8,1\n", false},
        {"entry 3 names the third file", 3, &three, "LOAD\"THREE\",8,1\n", false},
        {"entry 3 of a disk of two files", 3, &two, "LOAD\"*\",8,1\n", false},
        {"entry -1 opens the disk browser", -1, &three, nullptr, true},
        {"entry -2 types nothing", -2, &three, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tDiskStart s;
        s.Start(c.entry, *c.files);
        EXPECT_EQ(s.m.inserted, "/g/game.d64");
        EXPECT_EQ(s.m.Drive8Listing().size(), c.files->size());
        s.m.FireAll();
        EXPECT_EQ(s.m.keys, KeysOf(c.typed ? c.typed : ""));
        EXPECT_EQ(s.m.browsers.size(), c.browser ? 1u : 0u);
        if (c.browser) {
            EXPECT_EQ(s.m.browsers[0], (std::pair<int32_t, int32_t>{8, -1}));
        }
        EXPECT_EQ(s.m.Drive8().Events().Size(), c.typed ? 1u : 0u);
        EXPECT_TRUE(s.m.status.empty());
    }
}

TEST(AutostartDisks, RunFollowsTheDrivesIdleEventOnce) {
    tDiskStart s;
    s.Start(0, {{"GAME", Disk64Dos::kTypePrg, {1, 8, 0}}});
    // The drive going idle while the command is still typed is not the load's end.
    s.m.Fire();
    s.m.Drive8().Events().Fire(1);
    EXPECT_EQ(s.loader.TypedText(), "LOAD\"*\",8,1\n");
    s.m.FireAll();
    ASSERT_EQ(s.m.keys, KeysOf("LOAD\"*\",8,1\n"));
    s.m.Drive8().Events().Fire(0); // busy
    EXPECT_EQ(s.m.Fire(), 0u);
    const uint64_t idle = s.m.now;
    s.m.Drive8().Events().Fire(1);
    EXPECT_EQ(s.m.Drive8().Events().Size(), 0u) << "the hook leaves the drive";
    s.m.FireAll();
    std::vector<TMachine::tKey> run(s.m.trace.end() - 8, s.m.trace.end());
    EXPECT_EQ(run, TraceOf("RUN\n", idle));
    s.m.Drive8().Events().Fire(1);
    EXPECT_EQ(s.m.Fire(), 0u) << "a second idle event types nothing";
}

TEST(AutostartDisks, AnIdleEventBetweenTheLastPressAndItsReleaseWaits) {
    tDiskStart s;
    s.Start(0, {{"GAME", Disk64Dos::kTypePrg, {1, 8, 0}}});
    const std::string load = "LOAD\"*\",8,1\n";
    // Up to the press of Return, the last key.
    while (s.m.keys.size() < KeysOf(load).size() - 1)
        ASSERT_NE(s.m.Fire(), 0u);
    ASSERT_EQ(s.m.keys.back(), (std::pair<uint32_t, bool>{kReturn, true}));
    s.m.Drive8().Events().Fire(1);
    EXPECT_EQ(s.loader.TypedText(), load) << "typing has not ended while Return is held";
    s.m.FireAll();
    EXPECT_EQ(s.m.keys, KeysOf(load)) << "Return is released";
    s.m.Drive8().Events().Fire(1);
    s.m.FireAll();
    EXPECT_EQ(s.m.keys, KeysOf(load + "RUN\n"));
}

TEST(AutostartDisks, TheHookGoesOnDrive8NotOnTheHub) {
    // With a printer or a second drive on the bus the current device is a hub, whose
    // list never hears drive 8's load.
    tDiskStart s;
    s.m.hub = std::make_unique<THub>();
    s.Start(0, {{"GAME", Disk64Dos::kTypePrg, {1, 8, 0}}});
    s.m.FireAll();
    EXPECT_EQ(s.m.hub->Events().Size(), 0u);
    ASSERT_EQ(s.m.Drive8().Events().Size(), 1u);
    s.m.Drive8().Events().Fire(1);
    s.m.FireAll();
    EXPECT_EQ(s.m.keys, KeysOf("LOAD\"*\",8,1\nRUN\n"));
}

TEST(AutostartDisks, MountedImagesAndArchivesShowTheirStatus) {
    const Disk64Dos disk = DiskWith({{"GAME", Disk64Dos::kTypePrg, {1, 8, 0}}});
    // A T64 archive of one program: header, one entry, the data.
    std::vector<uint8_t> t64(0x60, 0);
    const char magic[] = "C64 tape image file";
    std::copy(magic, magic + sizeof magic - 1, t64.begin());
    t64[0x22] = 1; // max entries
    t64[0x24] = 1; // used entries
    t64[0x41] = 0x82;
    t64[0x42] = 0x01, t64[0x43] = 0x08; // start $0801
    t64[0x44] = 0x04, t64[0x45] = 0x08; // end $0804
    t64[0x48] = 0x60;                   // data offset
    const std::string name = "TAPEGAME";
    std::fill(t64.begin() + 0x50, t64.begin() + 0x60, 0xA0);
    std::copy(name.begin(), name.end(), t64.begin() + 0x50);
    t64.insert(t64.end(), {0xAA, 0xBB, 0xCC});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char16_t* name;
        const char* status;
        std::vector<std::string> listing;
    } cases[] = {
        {"a D64", ImageBytes(disk), u"game.d64", "File Loaded Successfully", {"GAME PRG"}},
        {"an X64 without its header", ImageBytes(disk), u"game.x64", "Error Loading File", {}},
        {"a T64", t64, u"tape.T64", "Tape Inserted as Floppy Disk", {"TAPEGAME PRG"}},
        {"a broken D64", {1, 2, 3}, u"broken.d64", "Error Loading File", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Stream(c.bytes, c.name);
        ASSERT_TRUE(loader.LoadFile(file, 0, false));
        EXPECT_EQ(m.status, std::vector<std::string>{c.status});
        EXPECT_EQ(m.Drive8Listing(), c.listing);
        EXPECT_EQ(m.Fire(), 0u) << "mounting starts nothing";
        EXPECT_TRUE(m.keys.empty());
    }
}

TEST(AutostartTapes, LoadIsTypedThenPlayIsPressedAndRunFollowsTheTapesIdleEvent) {
    // A TAP image of version 1 with a handful of pulses.
    std::vector<uint8_t> tap = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R',
                                'A', 'W', 1,   0,   0,   0,   4,   0,   0,   0};
    tap.insert(tap.end(), {0x30, 0x42, 0x56, 0x30});
    {
        SCOPED_TRACE("mounted");
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Stream(tap, u"/t/game.tap");
        ASSERT_TRUE(loader.LoadFile(file, 0, false));
        EXPECT_EQ(m.status, std::vector<std::string>{"File Loaded Successfully"});
        ASSERT_NE(m.tape, nullptr);
        EXPECT_TRUE(m.keys.empty());
        EXPECT_EQ(m.Fire(), 0u);
    }
    TMachine m;
    MediaLoader loader(&m);
    CPU::CSMem file = Stream(tap, u"/t/game.tap");
    ASSERT_TRUE(loader.LoadFile(file, 0, true));
    EXPECT_EQ(m.tape, nullptr) << "nothing before the start delay";
    EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
    ASSERT_NE(m.tape, nullptr);
    EXPECT_EQ(m.tape->Events().Size(), 1u);
    m.FireAll();
    EXPECT_EQ(m.keys, KeysOf("LOAD\n"));
    EXPECT_EQ(m.commands, std::vector<uint32_t>{MediaLoader::kCommandTapePlay})
        << "PLAY at the end step, after the last release";
    const uint64_t idle = m.now;
    m.tape->Events().Fire(1);
    EXPECT_EQ(m.tape->Events().Size(), 0u);
    m.FireAll();
    EXPECT_EQ(m.keys, KeysOf("LOAD\nRUN\n"));
    EXPECT_EQ(m.trace.front().cycle, MediaLoader::kStartDelay + MediaLoader::kKeyStep);
    EXPECT_EQ(m.trace[m.trace.size() - 8].cycle, idle + MediaLoader::kKeyStep);
    EXPECT_EQ(m.commands.size(), 1u) << "RUN presses no PLAY";
}

TEST(AutostartTapes, ATapeThatCannotBeReadLeavesTheOldOne) {
    TMachine m;
    MediaLoader loader(&m);
    m.SetTape(new CPU::CTapeFile());
    CPU::ITape* before = m.tape.get();
    CPU::CSMem empty(TBuffer(), u"/t/empty.tap");
    loader.StartLoaded(empty, MediaLoader::kKindTape, false);
    EXPECT_EQ(m.tape.get(), before);
    ASSERT_EQ(m.failures.size(), 1u);
    EXPECT_EQ(m.failures[0].status, "Error Loading File");
}

TEST(AutostartTapes, AFileNamedTapWithoutTheImagesSignatureIsNoTape) {
    std::vector<uint8_t> text(100, 'x');
    std::vector<uint8_t> noSignature = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A',
                                        'X', 1,   0,   0,   0,   1,   0,   0,   0,   0x30};
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool start;
    } cases[] = {
        {"text", text, false},
        {"another signature", noSignature, false},
        {"another signature, started", noSignature, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMachine m;
        MediaLoader loader(&m);
        m.SetTape(new CPU::CTapeFile());
        CPU::ITape* before = m.tape.get();
        CPU::CSMem file = Stream(c.bytes, u"/t/game.tap");
        ASSERT_TRUE(loader.LoadFile(file, 0, c.start));
        if (c.start) {
            EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
        }
        EXPECT_EQ(m.tape.get(), before);
        ASSERT_EQ(m.failures.size(), 1u);
        EXPECT_EQ(m.failures[0].status, "Error Loading File");
        EXPECT_TRUE(m.status.empty() || m.status.back() != "File Loaded Successfully");
        EXPECT_TRUE(m.keys.empty()) << "nothing is typed";
        EXPECT_EQ(m.Fire(), 0u) << "nothing is pending";
    }
}

TEST(AutostartAssembler, SourcesAssembleIntoMemoryAndStartAtTheirOrigin) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string longError(60, 'x');
    const struct {
        const char* what;
        std::string source;
        bool hostFile;
        uint16_t at;
        uint8_t first;
        const char* typed;  // null: fails
        const char* status; // the failure's status
    } cases[] = {
        {"a host file at $C000", "*=$C000\n lda #$2A\n rts\n", true, 0xC000, 0xA9, "SYS49152\n",
         nullptr},
        {"a host file at $0801", "*=$0801\n .byte 11,8,10,0\n", true, 0x0801, 11, "RUN\n", nullptr},
        {"an archive member of one line", "*=$2000\n nop", false, 0x2000, 0xEA, "SYS8192\n",
         nullptr},
        {"an error in a host file", "*=$C000\n lda nowhere\n", true, 0, 0, nullptr,
         "prog.asm(2): error \"nowhere\" variable or label"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMachine m;
        MediaLoader loader(&m);
        const std::string path = folder.Write("prog.asm", c.source);
        std::unique_ptr<CPU::ISStream> stream;
        if (c.hostFile)
            stream = std::make_unique<CPU::CSFile>(folder.File16("prog.asm").c_str());
        else
            stream = std::make_unique<CPU::CSMem>(
                TBuffer(reinterpret_cast<const uint8_t*>(c.source.data()),
                        uint32_t(c.source.size())),
                u"zip/prog.asm");
        for (const bool start : {false, true}) {
            m.status.clear();
            m.failures.clear();
            m.keys.clear();
            ASSERT_TRUE(loader.LoadFile(*stream, 0, start));
            m.FireAll();
            if (!c.typed) {
                ASSERT_EQ(m.failures.size(), 1u);
                EXPECT_EQ(m.failures[0].status, c.status);
                EXPECT_EQ(m.failures[0].status.size(), 46u) << "cut to 46 characters";
                EXPECT_TRUE(m.keys.empty());
                continue;
            }
            EXPECT_TRUE(m.failures.empty());
            EXPECT_EQ(m.memory.Ram()[c.at], c.first);
            if (start)
                EXPECT_EQ(m.keys, KeysOf(c.typed));
            else
                EXPECT_EQ(m.status, std::vector<std::string>{"ASM File successfully loaded."});
        }
    }
}

TEST(AutostartTunes, ATuneIsRefusedAtOnceWhenItsHeaderIsWrong) {
    for (const bool start : {false, true}) {
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Stream({'P', 'S', 'I', 'D', 0, 2}, u"/t/song.sid");
        ASSERT_TRUE(loader.LoadFile(file, 5, start));
        ASSERT_EQ(m.failures.size(), 1u);
        EXPECT_EQ(m.failures[0].status, "Error Loading SID File");
        EXPECT_EQ(m.failures[0].reason, "its data offset does not fit its version");
        EXPECT_EQ(m.Fire(), 0u) << "at once, not after the start delay";
        EXPECT_TRUE(m.played.empty());
    }
}

TEST(AutostartTunes, ATunePlaysWithItsMenuAndTheSongOfItsEntryNumber) {
    // A version 2 header: load, init and play $1000, 3 songs, start song 2; then RTS.
    std::vector<uint8_t> tune(0x7C, 0);
    const uint8_t head[] = {'P', 'S',  'I', 'D',  0, 2, 0, 0x7C, 0x10,
                            0,   0x10, 0,   0x10, 0, 0, 3, 0,    2};
    std::copy(std::begin(head), std::end(head), tune.begin());
    tune.push_back(0x60);
    const struct {
        int32_t entry;
        int32_t song;
    } cases[] = {{0, -1}, {1, 1}, {3, 3}, {4, -1}, {-1, -1}};
    for (const auto& c : cases) {
        for (const bool start : {false, true}) {
            SCOPED_TRACE(testing::Message() << "entry " << c.entry << " start " << start);
            TMachine m;
            MediaLoader loader(&m);
            CPU::CSMem file = Stream(tune, u"/t/Song.SID");
            ASSERT_TRUE(loader.LoadFile(file, c.entry, start));
            // Started, it waits for the machine to boot like any other start.
            if (start) {
                EXPECT_TRUE(m.played.empty());
                EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
            }
            EXPECT_EQ(m.played, (std::vector<TMachine::tPlayed>{{3, c.song, true}}));
            EXPECT_TRUE(m.failures.empty());
            EXPECT_TRUE(m.keys.empty()) << "nothing is typed";
            EXPECT_EQ(m.Fire(), 0u);
        }
    }
}

TEST(AutostartDisks, ANewLoadDropsWhatAnEarlierStartStillHadToDo) {
    tDiskStart s;
    s.Start(0, {{"GAME", Disk64Dos::kTypePrg, {1, 8, 0}}});
    s.m.FireAll();
    ASSERT_EQ(s.m.Drive8().Events().Size(), 1u);
    // A program mounted now: the drive's idle event must no longer type RUN.
    CPU::CSMem file = Stream({0x00, 0xC0, 0x60}, u"/g/tool.prg");
    ASSERT_TRUE(s.loader.LoadFile(file, 0, false));
    EXPECT_EQ(s.m.Drive8().Events().Size(), 0u);
    s.m.Drive8().Events().Fire(1);
    EXPECT_EQ(s.m.Fire(), 0u);
    // And a start still waiting for its delay is dropped by a mount.
    CPU::CSMem later = Stream({0x01, 0x08, 0x00, 0x00}, u"/g/late.prg");
    ASSERT_TRUE(s.loader.LoadFile(later, 0, true));
    ASSERT_TRUE(s.loader.LoadFile(file, 0, false));
    EXPECT_EQ(s.m.Fire(), 0u);
}

TEST(AutostartDisks, ADestroyedLoaderLeavesNoHookBehind) {
    TMachine m;
    {
        MediaLoader loader(&m);
        CPU::CSMem file =
            Stream(ImageBytes(DiskWith({{"GAME", Disk64Dos::kTypePrg, {1, 8, 0}}})), u"game.d64");
        ASSERT_TRUE(loader.LoadFile(file, 0, true));
        m.FireAll();
        ASSERT_EQ(m.Drive8().Events().Size(), 1u);
    }
    EXPECT_EQ(m.Drive8().Events().Size(), 0u);
}

} // namespace
