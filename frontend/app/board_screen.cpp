#include "frontend/app/board_screen.h"

#include <cstdio>

#include "frontend/config/settings_file.h"
#include "frontend/input/host_joystick.h"
#include "frontend/loop/quit_queue.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/plugin.h"
#include "machine/state/stream.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/resources.h"

namespace CPU {

namespace {

constexpr const char* kErrorLoading = "Error Loading File";

} // namespace

CBoardScreen::CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound, const IClock* clock)
    : CBoard(window, loop, realSound, clock),
      config_(*this, Window(), Memory(), Cias(), Sid(), Vic()) {
    // The debug cartridge's exit register posts the quit request of the message loop.
    Memory().SetQuitHandler(&CBoardScreen::OnQuit, this);
    // Input on the page of a minimised window: the window was never minimised, and the
    // page before comes back as a restoring size event would bring it.
    dummy_.onInput = [this] {
        if (Minimised()) OnSize(0, true);
    };
}

CBoardScreen::~CBoardScreen() {
    Memory().SetQuitHandler(nullptr, nullptr);
}

void CBoardScreen::OnQuit(void* self, int exitCode) {
    (void)self;
    Ombrel::PostQuitMessage(exitCode);
}

IBoard* CBoardScreen::GetSubBoard(uint32_t kind) {
    switch (kind) {
    case kKindConfiguration: return &config_;
    case kKindDiskBox: return &DiskBox();
    case kKindNetClient: return NetClient();
    case kKindNetwork: return &netConfig_;
    case kKindDummy: return &dummy_;
    case kKindTune: return &tuneMenu_;
    case kKindDiskEditor: return &diskMod_;
    case kKindGameList: return &gameList_;
    // The machine's own pages (the browsers); the plugin list is the desktop board's.
    default: return CBoard::GetSubBoard(kind);
    }
}

void CBoardScreen::ShowPage(IBoard* page, const std::function<void()>& prepare) {
    Window()->SetCursor("arrow");
    SetToolbarShown(true);
    Vic().EnableOverlay(true);
    if (prepare) prepare();
    SetActiveBoard(page);
    SetSoundPaused(true);
}

bool CBoardScreen::Run(uint32_t ms) {
    // Emulated milliseconds, not wall time: a warp run syncs as often per emulated minute.
    pcTime_ += ms;
    if (pcTime_ >= kPcTimeSyncMs) {
        pcTime_ = 0;
        const int32_t sync = config_.Value(kIdSyncPcTime);
        if (sync > 0 && !NetClient()) Cias().SyncTodWithPcTime(sync - 1);
    }
    return CBoard::Run(ms);
}

void CBoardScreen::LoadConfiguredRoms() {
    // Configured ROM files replace the built-in images; a file that cannot be read
    // leaves the built-in one. A replaced image needs the processor's reset again.
    static constexpr struct {
        int kind;
        uint32_t id;
    } kRoms[] = {{kBankKernal, platform::kRomKernal},
                 {kBankBasic, platform::kRomBasic},
                 {kBankCharacters, platform::kRomCharacters}};
    bool replaced = false;
    kernalBuiltIn_ = true;
    for (uint32_t i = 0; i < 3; ++i) {
        const std::u16string path = config_.GetPathSetting(kSlotKernal + i);
        if (path.empty()) continue;
        CSFile file(path.c_str());
        // Only an image of the ROM's own size is one: any other file would be run as
        // the machine's code.
        const char* unusable = !file.IsOpen() ? platform::FileErrorText(file.OpenError())
                               : file.Size() != int64_t{CMemory::KindSize(kRoms[i].kind)}
                                   ? "not an image of that ROM's size"
                                   : nullptr;
        if (!unusable && Memory().LoadRomStream(kRoms[i].kind, &file)) {
            replaced = true;
            if (kRoms[i].kind == kBankKernal) kernalBuiltIn_ = false;
            continue;
        }
        Memory().LoadRomResource(kRoms[i].kind, "rom", kRoms[i].id);
        const platform::tRomDescription* rom = platform::RomDescription(kRoms[i].id);
        std::fprintf(stderr,
                     "Ombrel: the %s ROM file %s cannot be used (%s); the built-in one is used\n",
                     rom ? rom->role : "ROM", platform::ToUtf8(path.c_str()).c_str(),
                     unusable ? unusable : "cannot be read");
        std::fflush(stderr);
        ShowStatus(kErrorLoading);
    }
    if (replaced) {
        Memory().UpdateMemoryMap();
        Processor().ResetRegisters();
        Processor().Reset();
    }
}

void CBoardScreen::PowerOn(bool hard, ISStream* cartridge) {
    // The machine's reset: overlay off, the machine active, built-in ROM images on a hard
    // one, RAM pattern, debugger off, speed 1, chip resets, the cartridge stream. Whether
    // the RAM expansion goes in is power-on's to decide below; the configuration then
    // gives it back to the machine's own hard resets.
    const int32_t ram = config_.Value(kIdRamExtension);
    const uint32_t ramKind =
        ram > 0 && ram < CConfig::ChoiceCount(kIdRamExtension) ? uint32_t(ram) : 0;
    SetRamExpansion(0);
    Reset(hard, cartridge);
    if (hard) LoadConfiguredRoms();
    pcTime_ = kPcTimeSyncMs;
    config_.ApplyAfterReset();

    // What else the machine starts with, in this order of precedence: the cartridge
    // stream, the built-in game list, the snapshot chooser, the plugins' cartridge, the
    // RAM expansion.
    bool gameList = false;
    if (hard && !CartridgeLoaded()) {
        if (IBoard* list = LoadGameList()) {
            // A page opened without pausing the sound: a game may play a tune in it.
            Window()->SetCursor("arrow");
            SetToolbarShown(true);
            Vic().EnableOverlay(true);
            SetActiveBoard(list);
            if (!list->FrameTick()) FrameDone();
            gameList = true;
        } else if (IBoard* chooser = SnapshotChooser()) {
            Window()->SetCursor("arrow");
            SetToolbarShown(true);
            Vic().EnableOverlay(true);
            SetActiveBoard(chooser);
        } else if (IPlugin* plugins = PluginContainer()) {
            plugins->InitCartridge(1);
        } else if (ramKind != 0) {
            ApplyRamExpansion(ramKind);
        }
    }

    // Fast start-up: the first slice boots to READY at once, only for the plain machine.
    SetFastBoot(config_.Value(kIdFastStartup) != 0 && AllowsFastStartup() && !PluginContainer() &&
                !Memory().Cartridge() && kernalBuiltIn_ && !NetClient() && !gameList);
    MessageLoop()->ResetNotify(&Cias());
}

uint32_t CBoardScreen::ToolbarIndex() {
    if (!ToolbarShown()) return 0;
    return 1 + (DiskBoxHoldsDisks() ? 1 : 0) + (NetClient() ? 2 : 0) + (PluginContainer() ? 4 : 0);
}

void CBoardScreen::FrameDone() {
    DrawOverlays();
    if (INetClient* client = NetClient()) client->DrawChat();
    Window()->Present(ToolbarIndex());
    if (IPlugin* plugins = PluginContainer())
        plugins->Picture(uint32_t(Vic().GetWidth()), uint32_t(Vic().GetHeight()),
                         Vic().GetScreenBuffer(), true);
}

bool CBoardScreen::LoadConfig() {
    const bool read = ReadSettingsFile(config_);
    // The player name lives in the network page; the file keeps it in text slot 5.
    netConfig_.SetPlayerName(config_.Record().Text(kSlotPlayerName));
    return read;
}

bool CBoardScreen::SetSetting(const char* key, int32_t value) {
    return SetSetting(key, value, true, true);
}

bool CBoardScreen::SetSetting(const char* key, int32_t value, bool apply, bool temporary) {
    if (config_.SetSettingValue(key, value, apply, temporary)) return true;
    return CBoard::SetSetting(key, value);
}

bool CBoardScreen::GetSetting(const char* key, int32_t* value, char* text) {
    if (config_.GetSettingValue(key, value)) return true;
    return CBoard::GetSetting(key, value, text);
}

void CBoardScreen::CreateJoystick() {
    // The old joystick goes first: its point-and-click joystick is the process's until
    // then, and the new one's takes its place.
    SetHostJoystick(nullptr);
    // The emulator's board lets the middle button switch the mouse mode.
    auto* joystick = new CJoystick(TCallback::Of<&CBoardScreen::OnJoystickButton>(this),
                                   /*switchingDisabled=*/false, this);
    if (IPlugin* plugins = PluginContainer()) {
        joystick->SetNext(plugins);
        plugins->SetHostJoystick(joystick);
    }
    for (uint32_t i = 0; i < CJoystick::kButtons; ++i)
        joystick->SetConfig(i, uint32_t(config_.Value(kIdButton1 + int32_t(i))));
    SetHostJoystick(joystick);
}

void CBoardScreen::PlaySidFile(PsidFile& tune, int32_t song, bool show) {
    // The SID is not reset, so that nothing of the chip's state is lost between songs.
    Sid().SetResetGuard(true);
    PowerOn(false, nullptr);
    Sid().SetResetGuard(false);
    tuneMenu_.SetTune(tune, song, show);
    if (!show) return;
    // The page's opening steps, but the tune is to be heard.
    Window()->SetCursor("arrow");
    SetToolbarShown(true);
    Vic().EnableOverlay(true);
    SetActiveBoard(&tuneMenu_);
    SetSoundPaused(false);
}

IBoard* CBoardScreen::LoadGameList() {
    gameList_.Load(NetClient() != nullptr);
    return gameList_.Shown() ? &gameList_ : nullptr;
}

void CBoardScreen::OpenDiskModPage(int32_t drive, int32_t entry) {
    ShowPage(&diskMod_, [&] { diskMod_.Open(drive, entry); });
}

bool CBoardScreen::RomsComplete() {
    CMemory& memory = Memory();
    return memory.HasBlock(kBankKernal) && memory.HasBlock(kBankBasic) &&
           memory.HasBlock(kBankCharacters);
}

void CBoardScreen::MediumFailed(const char16_t* name, const char* status, const char* reason) {
    CBoard::MediumFailed(name, status, reason);
    std::fprintf(stderr, "Ombrel: %s: %s (%s)\n", status ? status : kErrorLoading,
                 platform::ToUtf8(name).c_str(), reason ? reason : "cannot be used");
    std::fflush(stderr);
    ++loadFailures_;
    if (quitOnLoadFailure_ && loadFailures_ == 1) Ombrel::PostQuitMessage(loadFailureExitCode_);
}

void CBoardScreen::MediumIgnored(const char16_t* name, const char* reason) {
    // Dropped on the window such a file does nothing; named on the command line it is
    // what the user asked for, and it failed.
    if (commandLineLoad_) MediumFailed(name, kErrorLoading, reason);
}

bool CBoardScreen::LoadCommandLineFile(const std::u16string& path, int32_t entry, bool autostart) {
    const uint32_t before = loadFailures_;
    CSFile file(path.c_str());
    commandLineLoad_ = true;
    const bool taken = LoadFile(&file, entry, autostart);
    commandLineLoad_ = false;
    // Not taken: not open, or a name too short to tell a kind by.
    if (!taken)
        MediumFailed(path.c_str(), kErrorLoading,
                     file.IsOpen() ? "not a kind of file Ombrel opens"
                                   : platform::FileErrorText(file.OpenError()));
    return loadFailures_ == before;
}

} // namespace CPU
