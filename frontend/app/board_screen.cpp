#include "frontend/app/board_screen.h"

#include "frontend/config/settings_file.h"
#include "frontend/loop/quit_queue.h"
#include "machine/state/stream.h"
#include "platform/resources.h"

namespace CPU {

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

CBoardSave::~CBoardSave() {
    SaveConfig();
}

void CBoardSave::SaveConfig() {
    // TODO(network page): slot 5 takes the network page's player name first, once the
    // page exists.
    WriteSettingsFile(Config());
}

} // namespace CPU
