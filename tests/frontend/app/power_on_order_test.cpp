// What a power-on starts with, in its order of precedence (the cartridge stream, the
// game list, the snapshot chooser, the plugins' cartridge, the RAM expansion); when the
// first slice may boot at once; the clock chips set from the PC's time on the first
// slice and then every emulated minute, never during netplay.

#include <memory>
#include <string>

#include "frontend/loop/debug_cartridge.h"
#include "machine/cartridge/ram_expansion.h"
#include "machine/cia/cia_tod.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/util/temp_folder.h"

namespace CPU::front_test {
namespace {

class TCartridgePlugins : public TFakePlugins {
public:
    bool InitCartridge(uint32_t argument) override {
        initArguments.push_back(argument);
        return true;
    }
    std::vector<uint32_t> initArguments;
};

class TFastFrontBoard : public TTestBoard {
public:
    using TTestBoard::TTestBoard;
    bool AllowsFastStartup() override { return frontEnd; }
    bool frontEnd = true;
};

TEST_F(FrontTest, PowerOnStartsWithTheFirstThatApplies) {
    enum class Start { Cartridge, GameList, Chooser, Plugins, RamExpansion, Nothing };
    const struct {
        const char* what;
        bool hard;
        int cartridge; // 0 none, 1 a debug cartridge, 2 a stream that is no cartridge
        bool gameList, chooser, plugins;
        uint32_t ram;
        Start start;
    } cases[] = {
        {"everything", true, 1, true, true, true, 1, Start::Cartridge},
        {"a refused cartridge", true, 2, true, true, true, 1, Start::GameList},
        {"no cartridge", true, 0, true, true, true, 1, Start::GameList},
        {"no game list", true, 0, false, true, true, 1, Start::Chooser},
        {"no snapshots", true, 0, false, false, true, 1, Start::Plugins},
        {"no plugins", true, 0, false, false, false, 1, Start::RamExpansion},
        {"REU 512 KB", true, 0, false, false, false, 2, Start::RamExpansion},
        {"GeoRAM", true, 0, false, false, false, 3, Start::RamExpansion},
        {"nothing", true, 0, false, false, false, 0, Start::Nothing},
        {"a soft power-on", false, 1, true, true, true, 1, Start::Nothing},
    };
    TFakePage list(IBoard::kKindGameList), chooser(IBoard::kKindSnapshots);
    list.draws = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board = std::make_unique<TTestBoard>(&window, &loop, false, &clock);
        TCartridgePlugins plugins;
        board->gameList = c.gameList ? &list : nullptr;
        board->snapshots = c.chooser ? &chooser : nullptr;
        if (c.plugins) board->SetPluginContainer(&plugins);
        board->Config().Record().SetValue(kIdRamExtension, int32_t(c.ram));
        board->Config().Record().SetValue(kIdFastStartup, 1);
        std::unique_ptr<CSMem> stream;
        if (c.cartridge == 1) stream = Ombrel::MakeDebugCartridge();
        if (c.cartridge == 2) {
            stream = std::make_unique<CSMem>();
            const char junk[] = "C64 CARTRIDGE   but nothing after it";
            stream->Reset(false, reinterpret_cast<const uint8_t*>(junk), sizeof junk);
        }
        window.cursor.clear();
        const int frames = list.frames, presents = window.presents;
        board->PowerOn(c.hard, stream.get());

        IRomModule* cart = board->Memory().Cartridge();
        const bool page = c.start == Start::GameList || c.start == Start::Chooser;
        EXPECT_EQ(cart && cart->Type() == IRomModule::kTypeDebug, c.start == Start::Cartridge);
        EXPECT_EQ(board->gameListLoads, c.hard && c.cartridge != 1 ? 1 : 0);
        IBoard* active = board.get();
        if (c.start == Start::GameList) active = &list;
        if (c.start == Start::Chooser) active = &chooser;
        EXPECT_EQ(board->ActiveBoard(), active);
        EXPECT_EQ(board->Vic().HasOverlay(), page);
        EXPECT_EQ(window.cursor, page ? "arrow" : "");
        // The game list is drawn at once; no page pauses the sound here.
        EXPECT_EQ(list.frames > frames && window.presents > presents, c.start == Start::GameList);
        EXPECT_FALSE(board->Sid().IsHeld());
        EXPECT_EQ(plugins.initArguments,
                  c.start == Start::Plugins ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
        const bool ram = cart && cart->Type() == IRomModule::kTypeRamExpansion;
        EXPECT_EQ(ram, c.start == Start::RamExpansion);
        if (ram) {
            EXPECT_EQ(static_cast<CartridgeRAM*>(cart)->Kind(), c.ram);
        }
        if (c.start == Start::Nothing && c.hard) {
            EXPECT_EQ(cart, nullptr);
        }
        board->SetPluginContainer(nullptr);
        board.reset();
    }
}

TEST_F(FrontTest, EachConditionAloneKeepsTheFirstSliceFromBootingAtOnce) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    platform::tResource kernal;
    ASSERT_TRUE(platform::FindResource("rom", platform::kRomKernal, &kernal));
    const std::u16string kernalFile = folder.File16("kernal.bin");
    folder.Write("kernal.bin",
                 std::string(reinterpret_cast<const char*>(kernal.data), kernal.size));
    TFakePage list(IBoard::kKindGameList);
    enum What {
        kNone,
        kSettingOff,
        kNotFrontEnd,
        kPlugins,
        kCartridge,
        kRamExpansion,
        kKernalFile,
        kNetplay,
        kGameList
    };
    for (const What what : {kNone, kSettingOff, kNotFrontEnd, kPlugins, kCartridge, kRamExpansion,
                            kKernalFile, kNetplay, kGameList}) {
        SCOPED_TRACE(what);
        auto fast = std::make_unique<TFastFrontBoard>(&window, &loop, false, &clock);
        TFakePlugins plugins;
        fast->Config().Record().SetValue(kIdFastStartup, what != kSettingOff ? 1 : 0);
        fast->frontEnd = what != kNotFrontEnd;
        if (what == kPlugins) fast->SetPluginContainer(&plugins);
        if (what == kRamExpansion) fast->Config().Record().SetValue(kIdRamExtension, 1);
        if (what == kKernalFile) fast->Config().Record().SetText(kSlotKernal, kernalFile);
        if (what == kNetplay) fast->SetNetClient(new TFakeNetClient());
        if (what == kGameList) fast->gameList = &list;
        std::unique_ptr<CSMem> cartridge;
        if (what == kCartridge) cartridge = Ombrel::MakeDebugCartridge();
        fast->PowerOn(true, cartridge.get());
        EXPECT_EQ(fast->FastBoot(), what == kNone);
        EXPECT_EQ(fast->KernalBuiltIn(), what != kKernalFile);
        fast->Run(20);
        const uint32_t ran = fast->Processor().SliceCycles();
        if (what == kNone)
            EXPECT_GE(ran, CBoard::kFastBootCycles);
        else
            EXPECT_LT(ran, CBoard::kFastBootCycles / 100);
        fast->SetPluginContainer(nullptr);
    }
}

// The processor stops at a JAM opcode: slices then end at once, and only the board's
// count of emulated milliseconds moves.
void Halt(CBoard& board) {
    board.Memory().WriteByte(0xC000, 0x02);
    board.Processor().SetPc(0xC000);
}

class TCountingTime : public ITimeOfDaySource {
public:
    uint32_t TimeOfDayMs() override {
        ++calls;
        return 12 * 3600000 + 34 * 60000 + 56 * 1000;
    }
    int calls = 0;
};

TEST_F(FrontTest, ClocksFollowThePcTimeOnTheFirstSliceAndThenEveryEmulatedMinute) {
    const struct {
        uint32_t setting;
        bool first, second;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        TCountingTime time;
        board->Cias().SetTimeOfDaySource(&time);
        board->Config().Record().SetValue(kIdSyncPcTime, int32_t(c.setting));
        board->PowerOn(true, nullptr);
        EXPECT_EQ(board->Cias().Chip(0).tod.CurrentTime(), CiaTod::kNoTime);
        board->Run(20);
        const int perSync = int(c.first) + int(c.second);
        EXPECT_EQ(time.calls, perSync);
        EXPECT_EQ(board->Cias().Chip(0).tod.CurrentTime() != CiaTod::kNoTime, c.first);
        EXPECT_EQ(board->Cias().Chip(1).tod.CurrentTime() != CiaTod::kNoTime, c.second);
        // 59980 more emulated milliseconds: no sync; the next 20 bring one.
        Halt(*board);
        for (int i = 0; i < 2999; ++i)
            board->Run(20);
        EXPECT_EQ(time.calls, perSync);
        board->Run(20);
        EXPECT_EQ(time.calls, 2 * perSync);
        board->Cias().SetTimeOfDaySource(nullptr);
    }
    // Never while a netplay client runs: every player's clock must agree.
    TCountingTime time;
    board->Cias().SetTimeOfDaySource(&time);
    board->Config().Record().SetValue(kIdSyncPcTime, 3);
    board->PowerOn(true, nullptr);
    board->SetNetClient(new TFakeNetClient());
    Halt(*board);
    for (int i = 0; i < 3001; ++i)
        board->Run(20);
    EXPECT_EQ(time.calls, 0);
    board->Cias().SetTimeOfDaySource(nullptr);
}

} // namespace
} // namespace CPU::front_test
