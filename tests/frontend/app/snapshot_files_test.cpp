// Snapshots as the front end writes and reads them: the bytes of a quick snapshot (its
// picture read back by Python's zlib), the plugin block, the reader's table of accepted
// and refused files, what a load puts right afterwards, quick save and load through their
// commands, the names the save dialog gives, and a save that fails part-way.

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "machine/cia/cia_joyport.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/plugin.h"
#include "machine/state/stream.h"
#include "platform/path.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/util/shell.h"
#include "tests/util/temp_folder.h"

namespace CPU::front_test {
namespace {

using board_test::Buffer;
using board_test::Bytes;
using board_test::StatePart;
using board_test::TFakeDrive;

std::vector<uint8_t> ReadBytes(const std::u16string& path) {
    std::ifstream in(platform::ToUtf8(path.c_str()), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void WriteBytes(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(platform::ToUtf8(path.c_str()), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Exists(const std::u16string& path) {
    return std::filesystem::exists(platform::ToUtf8(path.c_str()));
}

std::vector<uint8_t> Tail(const std::vector<uint8_t>& v, size_t n) {
    return std::vector<uint8_t>(v.end() - long(std::min(n, v.size())), v.end());
}

// Plugins whose block is a u32 length and that many bytes.
class TBlockPlugins : public TFakePlugins {
public:
    void SaveSnapshot(ISStream* s) override {
        s->WriteU32(uint32_t(data.size()));
        if (!data.empty()) s->WriteBuffer(Buffer(data));
    }
    void LoadSnapshot(ISStream* s) override {
        uint32_t n = 0;
        s->ReadU32(&n);
        TBuffer b;
        if (n > 0 && s->ReadBuffer(&b, n)) loaded = Bytes(b);
        ++loads;
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> loaded;
    int loads = 0;
};

// The test board with the save dialog answered by the test and the real snapshot chooser.
class TSnapshotBoard : public TTestBoard {
public:
    using TTestBoard::TTestBoard;
    bool FileDialog(std::u16string& path, const tFileFilter& filter, const char* title,
                    bool save) override {
        offered = path;
        dialogFilter = filter;
        dialogTitle = title ? title : "";
        dialogSave = save;
        ++dialogs;
        if (!answer) return false;
        path = *answer;
        return true;
    }
    IBoard* SnapshotChooser() override { return CBoardScreen::SnapshotChooser(); }

    std::optional<std::u16string> answer;
    std::u16string offered;
    std::string dialogTitle;
    bool dialogSave = false;
};

class SnapshotFiles : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        board = std::make_unique<TSnapshotBoard>(&window, &loop, false, &clock);
        snap = static_cast<TSnapshotBoard*>(board.get());
        // A documents folder of the test's own (the front end's tests have a home each).
        std::filesystem::remove(platform::ToUtf8(CBoardScreen::QuickSnapshotPath().c_str()));
        BootToReady();
    }
    void TearDown() override {
        if (board) board->SetPluginContainer(nullptr);
        if (!IsSkipped())
            std::filesystem::remove(platform::ToUtf8(CBoardScreen::QuickSnapshotPath().c_str()));
        FrontTest::TearDown();
    }
    // A command as the window hands it on: to the active page.
    bool Command(uint32_t id) { return board->ActiveBoard()->Command(id); }
    std::vector<uint8_t> Save(bool modeFlag = false, uint32_t options = 0) {
        CSMem out;
        out.SetMode(modeFlag, options);
        EXPECT_TRUE(board->SaveState(&out));
        return Bytes(out.ReadAll());
    }
    bool Load(const std::vector<uint8_t>& bytes) {
        CSMem in(Buffer(bytes));
        return board->LoadState(&in);
    }
    // A v6 file with its plugin block replaced.
    static std::vector<uint8_t> WithPluginBlock(const std::vector<uint8_t>& v6,
                                                const std::vector<uint8_t>& block) {
        std::vector<uint8_t> v(v6.begin(), v6.end() - 5);
        v.insert(v.end(), block.begin(), block.end());
        v.insert(v.end(), v6.end() - 4, v6.end());
        return v;
    }

    TSnapshotBoard* snap = nullptr;
};

TEST_F(SnapshotFiles, AQuickSnapshotIsTheHeadAPictureTheMachineAndTheTail) {
    ASSERT_TRUE(Command(CBoardScreen::kCommandQuickSave));
    EXPECT_STREQ(board->StatusText(), "Snapshot Saved");
    const std::u16string path = CBoardScreen::QuickSnapshotPath();
    EXPECT_EQ(platform::ToUtf8(path.c_str()), std::string(getenv("HOME")) + "/snapshot.s64");
    const std::vector<uint8_t> s = ReadBytes(path);
    ASSERT_GT(s.size(), 100u);
    const uint8_t head[] = {0x5B, 0x43, 0x53, 0x5D, 0x06, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(std::memcmp(s.data(), head, sizeof head), 0);
    EXPECT_EQ(Tail(s, 5), (std::vector<uint8_t>{0x00, 0x20, 0x61, 0xA5, 0x3F}));

    // An independent reader: Python walks the PNG's chunks and inflates its image data.
    if (!test_util::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string script = R"(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
n = struct.unpack('<H', d[9:11])[0]
png = d[11:11 + n]
assert png[:8] == b'\x89PNG\r\n\x1a\n'
at, idat, w, h = 8, b'', 0, 0
while at < len(png):
    length, kind = struct.unpack('>I4s', png[at:at + 8])
    body = png[at + 8:at + 8 + length]
    assert zlib.crc32(kind + body) == struct.unpack('>I', png[at + 8 + length:at + 12 + length])[0]
    if kind == b'IHDR': w, h, depth, colour = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
    at += 12 + length
rows = zlib.decompress(idat)
assert len(rows) == h * (w + 1) and depth == 8 and colour == 3
assert all(rows[y * (w + 1)] == 0 for y in range(h))
print(w, h)
)";
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string checker = folder.Write("check.py", script);
    int status = 0;
    const std::string out = test_util::Run(
        "python3 '" + checker + "' '" + platform::ToUtf8(path.c_str()) + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.substr(0, 8), "368 270\n") << "the frame's own size";
}

TEST_F(SnapshotFiles, ModeBitsLeaveOutThePictureAndThePluginData) {
    TBlockPlugins plugins;
    board->SetPluginContainer(&plugins);
    // Without mode bits the first plugin's data goes in, with its length.
    EXPECT_EQ(Tail(Save(), 9),
              (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x00, 0x20, 0x61, 0xA5, 0x3F}));
    plugins.data = {0xAA, 0xBB};
    EXPECT_EQ(Tail(Save(), 11), (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB,
                                                      0x20, 0x61, 0xA5, 0x3F}));
    // Every save tells the plugins afterwards.
    EXPECT_EQ(plugins.events.back(), (TFakePlugins::tEvent{IPlugin::kEventSnapshotSaved, 0}));

    // A netplay state stream: no picture, flag 0.
    const std::vector<uint8_t> net = Save(true);
    EXPECT_EQ(net[8], 2);
    EXPECT_EQ(net[9], 0);
    EXPECT_EQ(net[10], 0);
    EXPECT_EQ(Tail(net, 5), (std::vector<uint8_t>{0x00, 0x20, 0x61, 0xA5, 0x3F}));
    // Option 2 ends after the memory section with the end marker.
    const std::vector<uint8_t> memoryOnly = Save(true, 2);
    EXPECT_LT(memoryOnly.size(), net.size() / 2 + 70000);
    EXPECT_EQ(std::memcmp(net.data(), memoryOnly.data(), memoryOnly.size() - 4), 0);
    EXPECT_EQ(Tail(memoryOnly, 4), (std::vector<uint8_t>{0x20, 0x61, 0xA5, 0x3F}));
}

TEST_F(SnapshotFiles, TheReaderTakesKnownVersionsAndRefusesTheRestUnchanged) {
    const std::vector<uint8_t> good = Save();
    std::vector<uint8_t> v5(good.begin(), good.end() - 5);
    v5.insert(v5.end(), good.end() - 4, good.end());
    v5[4] = 5;
    std::vector<uint8_t> v7 = good, tag = good;
    v7[4] = 7;
    tag[3] = 0x5E;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
        const char* status;
    } cases[] = {
        {"version 6", good, true, ""},
        {"version 5: no plugin block", v5, true, ""},
        {"plugin data, no plugin", WithPluginBlock(good, {1, 3, 0, 0, 0, 7, 8, 9}), true,
         "Warning: snapshot holds data of a missing plugin"},
        {"plugin flag with no data", WithPluginBlock(good, {1, 0, 0, 0, 0}), true, ""},
        {"version 7", v7, false, ""},
        {"wrong tag", tag, false, ""},
        {"plugin data past the end", WithPluginBlock(good, {1, 0x10, 0, 0, 0, 1, 2}), false, ""},
        {"cut in the head", std::vector<uint8_t>(good.begin(), good.begin() + 7), false, ""},
        {"cut in the memory", std::vector<uint8_t>(good.begin(), good.begin() + 30000), false, ""},
        {"cut before the end", std::vector<uint8_t>(good.begin(), good.end() - 2), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine moves on from the saved state, with a tape in.
        RunBusyLoop();
        if (!board->Cias().Tape()) board->SetTape(CreateTapeDevice());
        ITape* tape = board->Cias().Tape();
        ASSERT_NE(tape, nullptr);
        board->ShowStatus("");
        const std::vector<uint8_t> before = Save(true);
        ASSERT_EQ(Load(c.bytes), c.loads);
        EXPECT_STREQ(board->StatusText(), c.status);
        if (c.loads) {
            EXPECT_EQ(StatePart(Save()), StatePart(good));
        } else {
            EXPECT_EQ(Save(true), before) << "a second save gives the same bytes";
            EXPECT_EQ(board->Cias().Tape(), tape) << "the very same tape";
        }
    }
}

TEST_F(SnapshotFiles, PluginDataGoesToTheFirstPluginWhicheverWroteIt) {
    const std::vector<uint8_t> good = Save();
    TBlockPlugins plugins;
    board->SetPluginContainer(&plugins);
    ASSERT_TRUE(Load(WithPluginBlock(good, {1, 3, 0, 0, 0, 7, 8, 9})));
    EXPECT_EQ(plugins.loads, 1);
    EXPECT_EQ(plugins.loaded, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_STREQ(board->StatusText(), "");
    EXPECT_EQ(plugins.events.back(), (TFakePlugins::tEvent{IPlugin::kEventSnapshotLoaded, 0}));
    // A file without plugin data leaves the plugins alone.
    ASSERT_TRUE(Load(good));
    EXPECT_EQ(plugins.loads, 1);
}

TEST_F(SnapshotFiles, ALoadLeavesThePagesAndPutsTheSettingsBack) {
    board->Config().Record().SetValue(kIdPort1, 1);
    board->Config().Record().SetValue(kIdFastLoading, 2);
    board->Config().Record().SetValue(kIdWriteProtection, 1);
    board->Cias().SetPortSource(0, CiaJoyPort::kKeySet2);
    const uint32_t configured = CConfig::PortSourceToDevice(1, 0);
    ASSERT_NE(configured, uint32_t(CiaJoyPort::kKeySet2));
    const std::vector<uint8_t> s = Save();

    TFakePage list(IBoard::kKindGameList);
    const struct {
        const char* what;
        IBoard* page;
    } pages[] = {
        {"the machine", board.get()},
        {"the snapshot chooser", &board->SnapshotBrowser()},
        {"the game list", &list},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.what);
        board->Vic().EnableOverlay(p.page != board.get());
        board->SetActiveBoard(p.page);
        board->SetFastBoot(true);
        board->SetDiskModes(0, 0);
        for (int i = 0; i < 3; ++i)
            board->Run(20);
        ASSERT_NE(board->PcTimeCounter(), CBoardScreen::kPcTimeSyncMs);
        ASSERT_TRUE(Load(s));
        EXPECT_EQ(board->ActiveBoard(), board.get());
        EXPECT_FALSE(board->Vic().HasOverlay());
        EXPECT_EQ(board->PreviousMenuKind(), 0u);
        EXPECT_FALSE(board->FastBoot());
        EXPECT_EQ(board->Cias().GetPortSource(0), configured);
        EXPECT_EQ(board->FastLoading(), 2);
        EXPECT_EQ(board->WriteProtection(), 1);
        // The next slice syncs the clocks with the PC's.
        EXPECT_EQ(board->PcTimeCounter(), CBoardScreen::kPcTimeSyncMs);
    }
}

TEST_F(SnapshotFiles, QuickSaveThenQuickLoadBringsTheMachineBack) {
    board->Memory().WriteByte(0xC000, 0x11);
    ASSERT_TRUE(Command(CBoardScreen::kCommandQuickSave));
    const std::vector<uint8_t> saved = Save(true);
    board->Memory().WriteByte(0xC000, 0x22);
    RunMs(200);
    ASSERT_TRUE(Command(CBoardScreen::kCommandQuickLoad));
    EXPECT_EQ(board->Memory().Peek(0xC000), 0x11);
    EXPECT_EQ(Save(true), saved);
    // The user was offered to save changed disks first, and could have cancelled.
    EXPECT_EQ(board->asked, std::vector<bool>{true});

    // Cancelled: nothing is loaded.
    board->agree = false;
    board->Memory().WriteByte(0xC000, 0x33);
    board->ShowStatus("");
    Command(CBoardScreen::kCommandQuickLoad);
    EXPECT_EQ(board->Memory().Peek(0xC000), 0x33);
    EXPECT_STREQ(board->StatusText(), "Error Loading Snapshot");
}

TEST_F(SnapshotFiles, QuickLoadReportsAMissingOrRefusedFile) {
    const std::u16string path = CBoardScreen::QuickSnapshotPath();
    const struct {
        const char* what;
        std::optional<std::vector<uint8_t>> file;
    } cases[] = {
        {"no file", std::nullopt},
        {"not a snapshot", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
        {"a newer version",
         [&] {
             std::vector<uint8_t> v = Save();
             v[4] = 7;
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(platform::ToUtf8(path.c_str()));
        if (c.file) WriteBytes(path, *c.file);
        board->Memory().WriteByte(0xC000, 0x5A);
        const std::vector<uint8_t> before = Save(true);
        board->ShowStatus("");
        EXPECT_FALSE(board->QuickLoadSnapshot());
        Command(CBoardScreen::kCommandQuickLoad);
        EXPECT_STREQ(board->StatusText(), "Error Loading Snapshot");
        EXPECT_EQ(Save(true), before);
    }
}

TEST_F(SnapshotFiles, QuickSaveWhileADriveIsBusyWritesNothing) {
    class TBusyDrive : public TFakeDrive {
    public:
        bool GetFlag() override { return busy; }
        bool busy = true;
    };
    auto* drive = new TBusyDrive;
    board->Cias().SetSerialDevice(drive);
    const std::u16string path = CBoardScreen::QuickSnapshotPath();
    WriteBytes(path, {1, 2, 3});
    EXPECT_TRUE(Command(CBoardScreen::kCommandQuickSave));
    EXPECT_STREQ(board->StatusText(), "Can't Save Snapshot During Disk Access");
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    // Once it is quiet, the save goes through.
    drive->busy = false;
    EXPECT_TRUE(Command(CBoardScreen::kCommandQuickSave));
    EXPECT_STREQ(board->StatusText(), "Snapshot Saved");
    EXPECT_GT(ReadBytes(path).size(), 1000u);
}

TEST_F(SnapshotFiles, TheSaveDialogAddsTheExtensionWhenTheNameLacksIt) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"game", "game.s64"},         {"game.S64", "game.S64"}, {"ab", "ab.s64"},
        {"s64", "s64.s64"},           {"x.s64", "x.s64"},       {"game.s6", "game.s6.s64"},
        {"mygames4", "mygames4.s64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        snap->answer = folder.File16(c.chosen);
        EXPECT_TRUE(board->SaveSnapshotFile(false, true));
        const std::vector<uint8_t> s = ReadBytes(folder.File16(c.written));
        ASSERT_GT(s.size(), 11u);
        EXPECT_EQ(s[0], 0x5B);
        EXPECT_EQ(snap->offered, CBoardScreen::QuickSnapshotPath());
        EXPECT_EQ(snap->dialogTitle, "Save Snapshot");
        EXPECT_TRUE(snap->dialogSave);
        EXPECT_EQ(snap->dialogFilter.description, "Ombrel Snapshot File (*.s64)");
        EXPECT_EQ(snap->dialogFilter.patterns, "*.s64");
    }
    // Cancelled: false, and nothing written.
    snap->answer.reset();
    EXPECT_FALSE(board->SaveSnapshotFile(false, true));
    EXPECT_FALSE(Exists(CBoardScreen::QuickSnapshotPath()));
}

TEST_F(SnapshotFiles, ASaveThatFailsPartWayKeepsThePreviousSnapshot) {
    ASSERT_TRUE(Command(CBoardScreen::kCommandQuickSave));
    const std::u16string path = CBoardScreen::QuickSnapshotPath();
    const std::vector<uint8_t> previous = ReadBytes(path);
    ASSERT_GT(previous.size(), 20000u);
    board->Memory().WriteByte(0xC000, 0x99);

    // Files may grow to 16 KB only: the write stops part-way, as on a full disk.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16384;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = Command(CBoardScreen::kCommandQuickSave);
    const std::string status = board->StatusText();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(saved);
    EXPECT_EQ(status, "Error Saving Snapshot");
    EXPECT_EQ(ReadBytes(path), previous);
    // No half-written file is left beside it.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(getenv("HOME")))
        files += e.path().filename().string().find("snapshot") != std::string::npos;
    EXPECT_EQ(files, 1u);
}

TEST_F(SnapshotFiles, PowerOnShowsTheChooserWhileItHoldsSnapshots) {
    board->Config().Record().SetValue(kIdRamExtension, 1);
    // A folder of two snapshots and a file that is none.
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::vector<uint8_t> s = Save();
    const std::string bytes(s.begin(), s.end());
    folder.Write("one.s64", bytes);
    folder.Write("two.s64", bytes);
    folder.Write("three.s64", "not a snapshot");
    CSFile dir(folder.Path16().c_str());
    ASSERT_TRUE(board->SelectSnapshot(dir, true));
    EXPECT_EQ(board->ActiveBoard(), &board->SnapshotBrowser());
    EXPECT_EQ(board->SnapshotBrowser().Count(), 2u);
    EXPECT_EQ(board->SnapshotBrowser().GridSize(), 2);

    board->ActiveBoard()->KeyDown(27); // Escape: the list is kept
    EXPECT_EQ(board->ActiveBoard(), board.get());
    board->PowerOn(true, nullptr);
    EXPECT_EQ(board->ActiveBoard(), &board->SnapshotBrowser());
    EXPECT_EQ(window.cursor, "arrow");
    EXPECT_TRUE(board->ToolbarShown());
    EXPECT_EQ(board->Memory().Cartridge(), nullptr) << "no RAM expansion beside the chooser";
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindSnapshots), &board->SnapshotBrowser());
}

} // namespace
} // namespace CPU::front_test
