#include "frontend/app/board_screen.h"

#include <cstdio>

#include "frontend/config/settings_file.h"
#include "frontend/loop/quit_queue.h"
#include "machine/state/stream.h"
#include "platform/file.h"
#include "platform/file_dialog.h"
#include "platform/path.h"
#include "platform/resources.h"

namespace CPU {

namespace {

constexpr const char* kErrorLoading = "Error Loading File";

} // namespace

CBoardScreen::CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound)
    : CBoard(window, loop, realSound), config_(*this, Window(), Memory(), Cias(), Sid(), Vic()) {
    // The debug cartridge's exit register posts the quit request of the message loop.
    Memory().SetQuitHandler(&CBoardScreen::OnQuit, this);
}

CBoardScreen::~CBoardScreen() {
    Memory().SetQuitHandler(nullptr, nullptr);
}

void CBoardScreen::OnQuit(void* self, int exitCode) {
    (void)self;
    Ombrel::PostQuitMessage(exitCode);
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

void CBoardScreen::PowerOn(bool hard, ISStream* cartridge) {
    // The machine's reset: overlay off, the machine active, built-in ROM images on a hard
    // one, RAM pattern, debugger off, speed 1, chip resets, the cartridge stream.
    // A hard reset plugs the configured RAM expansion in unless a cartridge image takes
    // the port.
    const int32_t ram = config_.Value(kIdRamExtension);
    SetRamExpansion(ram >= 0 && ram < CConfig::ChoiceCount(kIdRamExtension) ? uint32_t(ram) : 0);
    Reset(hard, cartridge);
    if (hard) {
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
            if (Memory().LoadRomStream(kRoms[i].kind, &file)) {
                replaced = true;
                if (kRoms[i].kind == kBankKernal) kernalBuiltIn_ = false;
            } else {
                Memory().LoadRomResource(kRoms[i].kind, "rom", kRoms[i].id);
            }
        }
        if (replaced) {
            Memory().UpdateMemoryMap();
            Processor().ResetRegisters();
            Processor().Reset();
        }
    }
    pcTime_ = kPcTimeSyncMs;
    config_.ApplyAfterReset();

    // Fast start-up: the first slice boots to READY at once, only for the plain machine.
    SetFastBoot(config_.Value(kIdFastStartup) != 0 && AllowsFastStartup() && !PluginContainer() &&
                !Memory().Cartridge() && kernalBuiltIn_ && !NetClient());
    MessageLoop()->ResetNotify(&Cias());
}

bool CBoardScreen::LoadConfig() {
    // TODO(network page): the player name of slot 5 goes to the network page once it
    // exists; until then the record keeps it.
    return ReadSettingsFile(config_);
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
    // TODO(host joystick): the PC joystick and mouse classes come with the host-input
    // work; until they exist there is no host joystick to make, and the control ports
    // read the key sets and the plugins only.
}

bool CBoardScreen::Command(uint32_t id) {
    if (id == kCommandHelp) {
        Vic().EnableOverlay(true);
        config_.ShowHelp();
        ShowPage(&config_);
    } else if (id == kCommandToggleJoystick) {
        config_.ToggleJoystick();
    }
    return CBoard::Command(id);
}

IBoard* CBoardScreen::GetSubBoard(uint32_t kind) {
    if (kind == kKindConfiguration) return &config_;
    return CBoard::GetSubBoard(kind);
}

void CBoardScreen::ShowPage(IBoard* page) {
    Window()->SetCursor("arrow");
    Vic().EnableOverlay(true);
    SetActiveBoard(page);
    SetSoundPaused(true);
}

bool CBoardScreen::FileDialog(std::u16string& name, const tFileFilter& filter, const char* title,
                              bool save) {
    platform::tFileDialog dialog;
    dialog.save = save;
    dialog.title = title ? title : "";
    dialog.filterName = filter.description ? filter.description : "";
    for (std::string patterns = filter.patterns ? filter.patterns : ""; !patterns.empty();) {
        const size_t end = patterns.find(';');
        if (end != 0) dialog.patterns.push_back(patterns.substr(0, end));
        patterns = end == std::string::npos ? "" : patterns.substr(end + 1);
    }
    if (save) dialog.proposedName = platform::ToUtf8(name.c_str());
    const std::string chosen = platform::RunFileDialog(dialog);
    if (chosen.empty()) return false;
    name = platform::FromUtf8(chosen.c_str());
    return true;
}

void CBoardScreen::OpenDiskModPage(int32_t drive, int32_t entry) {
    (void)drive, (void)entry;
    // TODO(disk editor): open the disk editor page on the drive once it exists.
}

void CBoardSave::KeyDown(uint32_t virtualKey) {
    CBoardScreen::KeyDown(virtualKey);
    constexpr uint32_t kVkF9 = 120;
    if (virtualKey == kVkF9) {
        // The page opens over the overlay, so the overlay is made first.
        Vic().EnableOverlay(true);
        Config().BuildMenu();
        ShowPage(&Config());
    }
}

void CBoardSave::PressConfigurationButton() {
    constexpr uint32_t kVkEscape = 27, kVkF9 = 120;
    if (ActiveBoard() == &Config() && !Config().InHelp())
        Config().KeyDown(kVkEscape);
    else
        KeyDown(kVkF9);
}

void CBoardSave::PressHelpButton() {
    constexpr uint32_t kVkEscape = 27;
    if (ActiveBoard() == &Config() && Config().InHelp())
        Config().KeyDown(kVkEscape);
    else
        Command(kCommandHelp);
}

CBoardSave::~CBoardSave() {
    SaveConfig();
}

void CBoardSave::SaveConfig() {
    // TODO(network page): slot 5 takes the network page's player name first, once the
    // page exists.
    WriteSettingsFile(Config());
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

void CBoardScreen::MediumUnknown(const char16_t* name) {
    // Dropped on the window such a file does nothing; named on the command line it is
    // what the user asked for, and it failed.
    if (commandLineLoad_) MediumFailed(name, kErrorLoading, "not a kind of file Ombrel opens");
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
