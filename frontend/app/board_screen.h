#pragma once

// CPU::CBoardScreen: the machine as the emulator's front end. This part holds the
// power-on: ROM images (configured files, else the built-in ones), the resets, the
// "-debugcart" cartridge and the fast start-up; it also keeps the emulated clock chips in
// step with the PC clock and routes the debug cartridge's exit register to the message
// loop's quit request. CPU::CBoardSave derives from it; only that class is built.

#include <cstdint>
#include <string>

#include "machine/board/board.h"

namespace CPU {

class CBoardScreen : public CBoard {
public:
    // The configuration values power-on reads, with their defaults; the configuration
    // page owns them once it exists.
    struct tPowerOnSettings {
        // KERNAL, BASIC and character ROM files; empty: the built-in image.
        std::u16string romFiles[3];
        bool fastStartup = false; // "Fast Startup"
        uint32_t syncPcTime = 0;  // "Sync PC Time": 0 off, 1 CIA1, 2 CIA2, 3 both
    };

    // The PC-time counter starts here at power-on, so the first slice syncs the clocks.
    static constexpr uint32_t kPcTimeSyncMs = 60000;

    CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound);
    ~CBoardScreen() override;

    bool Run(uint32_t ms) override;
    virtual void PowerOn(bool hard, ISStream* cartridge);

    tPowerOnSettings& PowerOnSettings() { return settings_; }
    // Whether the KERNAL image in use is the built-in one.
    bool KernalBuiltIn() const { return kernalBuiltIn_; }

private:
    static void OnQuit(void* self, int exitCode);

    tPowerOnSettings settings_;
    uint32_t pcTime_ = 0;
    bool kernalBuiltIn_ = true;
};

// The front end's board; for now it only answers that it is the front end, which lets
// power-on use the fast start-up.
class CBoardSave : public CBoardScreen {
public:
    using CBoardScreen::CBoardScreen;
    bool AllowsFastStartup() override { return true; }
};

} // namespace CPU
