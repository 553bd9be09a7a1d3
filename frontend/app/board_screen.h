#pragma once

// CPU::CBoardScreen: the machine as the emulator's front end. This part holds the
// power-on: ROM images (configured files, else the built-in ones), the resets, the
// "-debugcart" cartridge and the fast start-up; it also keeps the emulated clock chips in
// step with the PC clock and routes the debug cartridge's exit register to the message
// loop's quit request. CPU::CBoardSave derives from it; only that class is built.

#include <cstdint>
#include <string>

#include "frontend/config/config.h"
#include "machine/board/board.h"

namespace CPU {

class CBoardScreen : public CBoard {
public:
    // The PC-time counter starts here at power-on, so the first slice syncs the clocks.
    static constexpr uint32_t kPcTimeSyncMs = 60000;

    CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound);
    ~CBoardScreen() override;

    bool Run(uint32_t ms) override;
    virtual void PowerOn(bool hard, ISStream* cartridge);

    // The configuration page with the settings record.
    CConfig& Config() { return config_; }

    // Reads the settings file into the record (before power-on); false when there is
    // none, and the defaults stay.
    bool LoadConfig() override;
    // The configuration's named values first, then the machine's. The two-argument form is
    // the plugins' (applied at once, the file keeps the stored value).
    bool SetSetting(const char* key, int32_t value) override;
    bool SetSetting(const char* key, int32_t value, bool apply, bool temporary);
    bool GetSetting(const char* key, int32_t* value, char* text) override;
    // A new host joystick with the configured button functions, handed to the CIA pair.
    virtual void CreateJoystick();
    // Whether the KERNAL image in use is the built-in one.
    bool KernalBuiltIn() const { return kernalBuiltIn_; }

private:
    static void OnQuit(void* self, int exitCode);

    CConfig config_;
    uint32_t pcTime_ = 0;
    bool kernalBuiltIn_ = true;
};

// The front end's board: it answers that it is the front end, which lets power-on use the
// fast start-up, and writes the settings file when it goes.
class CBoardSave : public CBoardScreen {
public:
    using CBoardScreen::CBoardScreen;
    ~CBoardSave() override;
    bool AllowsFastStartup() override { return true; }
    // Writes the settings file when the record changed.
    void SaveConfig() override;
};

} // namespace CPU
