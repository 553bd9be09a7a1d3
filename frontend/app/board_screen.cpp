#include "frontend/app/board_screen.h"

#include "frontend/loop/quit_queue.h"
#include "machine/state/stream.h"
#include "platform/resources.h"

namespace CPU {

CBoardScreen::CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound)
    : CBoard(window, loop, realSound) {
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
        if (settings_.syncPcTime != 0 && !NetClient())
            Cias().SyncTodWithPcTime(static_cast<int32_t>(settings_.syncPcTime) - 1);
    }
    return CBoard::Run(ms);
}

void CBoardScreen::PowerOn(bool hard, ISStream* cartridge) {
    // The machine's reset: overlay off, the machine active, built-in ROM images on a hard
    // one, RAM pattern, debugger off, speed 1, chip resets, the cartridge stream.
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
            if (settings_.romFiles[i].empty()) continue;
            CSFile file(settings_.romFiles[i].c_str());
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

    // Fast start-up: the first slice boots to READY at once, only for the plain machine.
    SetFastBoot(settings_.fastStartup && AllowsFastStartup() && !PluginContainer() &&
                !Memory().Cartridge() && kernalBuiltIn_ && !NetClient());
    MessageLoop()->ResetNotify(&Cias());
}

} // namespace CPU
