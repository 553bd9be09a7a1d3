#pragma once

// CPU::IPlugin: the plugin container as the machine sees it. It is a serial device, a
// joystick behind the host joystick and a user-port device, and besides those the machine
// calls it after every processor step, at every reset, with input and page events, for
// each frame and sound chunk and inside snapshots. It is also the interrupt listener of
// the machine's processor.

#include <cstdint>

#include "machine/interfaces/joystick.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/user_port.h"

namespace CPU {

class CProcessor;
class ISStream;
class TPlugin;

class IPlugin : public ISerial, public IJoystick, public IUserPort {
public:
    // Event codes.
    static constexpr uint32_t kEventChar = 0;
    static constexpr uint32_t kEventKeyDown = 1;
    static constexpr uint32_t kEventKeyUp = 2;
    static constexpr uint32_t kEventMouse = 3; // value (x << 16) | y in screen pixels
    static constexpr uint32_t kEventFreeze = 4;
    static constexpr uint32_t kEventSnapshotLoaded = 0x40;
    static constexpr uint32_t kEventSnapshotSaved = 0x41;
    static constexpr uint32_t kEventSpeed = 0x42;
    static constexpr uint32_t kEventPageActive = 0x43;
    static constexpr uint32_t kEventMachineActive = 0x44;

    // The bases' Reset slots stay reachable beside the container's own.
    using ISerial::Reset;

    virtual bool Load(const char16_t* path) {
        (void)path;
        return false;
    }
    virtual void SetHostJoystick(IJoystick* joystick) { (void)joystick; }
    virtual bool InitCartridge(uint32_t argument) {
        (void)argument;
        return false;
    }
    virtual bool IsSerialDevice() { return false; }
    virtual uint32_t DeviceNumber() { return 0; }
    virtual bool HasSound() { return false; }
    // line 0 IRQ, 1 NMI, 2 software; state 1 asserted or entered, 0 dropped.
    virtual void InterruptChanged(CProcessor* processor, uint32_t line, uint32_t state) {
        (void)processor, (void)line, (void)state;
    }
    // After every processor step with its cycles and result code.
    virtual void Calc(uint32_t cycles, uint32_t stepResult) { (void)cycles, (void)stepResult; }
    // At every machine reset. (IJoystick::Reset is the joystick face's own: it clears the
    // plugins' port states.)
    virtual void MachineReset() {}
    virtual void Event(uint32_t code, uint32_t value) { (void)code, (void)value; }
    virtual void Picture(uint32_t width, uint32_t height, const uint32_t* pixels, bool frame) {
        (void)width, (void)height, (void)pixels, (void)frame;
    }
    // One rendered chunk: 16-bit mono samples at 44100 Hz (on the SID's render thread).
    virtual void Sound(uint32_t count, const int16_t* samples) { (void)count, (void)samples; }
    // The plugins' configuration items: preview, the user stepped a value and the plugin
    // is told; otherwise the plugin page shows the plugin and it may change its items.
    virtual void Configure(bool preview) { (void)preview; }
    virtual TPlugin* GetPlugin(int32_t index) {
        (void)index;
        return nullptr;
    }
    // The plugin block of a snapshot, after the flag byte the board reads and writes.
    virtual void LoadSnapshot(ISStream* stream) { (void)stream; }
    virtual void SaveSnapshot(ISStream* stream) { (void)stream; }
};

} // namespace CPU
