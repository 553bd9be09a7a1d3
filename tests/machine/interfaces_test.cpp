// What the device interfaces answer for the slots a device does not override.

#include <gtest/gtest.h>

#include "machine/interfaces/joystick.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "machine/interfaces/user_port.h"

namespace CPU {
namespace {

// A device that overrides only the clock, reset, type, status queries and the lines.
class TMinimalDevice : public ISerial {
public:
    explicit TMinimalDevice(bool* deleted) : deleted_(deleted) {}
    ~TMinimalDevice() override { *deleted_ = true; }

    void Clock(uint32_t cycles) override { clocked += cycles; }
    void Reset(bool) override {}
    uint32_t GetType() override { return kTypeFloppy; }
    bool IsFlagClear() override { return true; }
    bool GetFlag() override { return false; }
    uint32_t StatusWord() override { return 18; }
    uint8_t GetLines(uint8_t) override { return 0x1B; }
    void SetLines(uint8_t lines) override { last = lines; }

    uint32_t clocked = 0;
    uint8_t last = 0;

private:
    bool* deleted_;
};

TEST(DeviceInterfaces, ASerialDeviceKeepsTheTrivialAnswersForWhatItDoesNotOverride) {
    bool deleted = false;
    ISerial* device = new TMinimalDevice(&deleted);
    EXPECT_EQ(device->TakeEvent(), -1);
    EXPECT_EQ(device->Cpu(), nullptr);
    EXPECT_EQ(device->Memory(), nullptr);
    EXPECT_EQ(device->Bridge(), nullptr);
    EXPECT_EQ(device->UserPortDevice(), nullptr);
    EXPECT_EQ(device->Medium(ISerial::kMediumDisk), nullptr);
    EXPECT_FALSE(device->IsIdle());
    EXPECT_FALSE(device->SetRomFile(nullptr));
    EXPECT_FALSE(device->SetFastLoading(2));
    device->SetWriteProtection(1);
    device->LoadState(nullptr); // ignored: nothing is read
    EXPECT_EQ(device->GetLines(1), 0x1B);
    device->Events().Add(TCallback());
    EXPECT_EQ(device->Events().Size(), 1u);
    device->Release(); // without its own Release the device is deleted
    EXPECT_TRUE(deleted);
}

TEST(DeviceInterfaces, AJoystickWithoutReadPressesNothingAndLeavesThePaddles) {
    IJoystick joystick;
    uint8_t a = 0x12, b = 0x34;
    EXPECT_EQ(joystick.Read(5, &a, &b), 0xFF);
    EXPECT_EQ(a, 0x12);
    EXPECT_EQ(b, 0x34);
    EXPECT_FALSE(joystick.SetNext(&joystick));
    EXPECT_FALSE(joystick.IsMouseCaptured());
}

TEST(DeviceInterfaces, UndrivenUserPortAndIdleTape) {
    IUserPort port;
    EXPECT_EQ(port.GetUserPort(), 0xFFFF);
    ITape tape;
    uint8_t input = 0x17;
    EXPECT_EQ(tape.Clock(100, 0x37, &input), -1);
    EXPECT_EQ(input, 0x17);
    EXPECT_FALSE(tape.Wait());
    EXPECT_FALSE(tape.IsActive());
}

TEST(DeviceInterfaces, ThePluginContainerIsAlsoASerialDeviceJoystickAndUserPort) {
    IPlugin plugin;
    ISerial& serial = plugin;
    IJoystick& joystick = plugin;
    IUserPort& port = plugin;
    EXPECT_EQ(serial.GetType(), 0u);
    uint8_t a = 0, b = 0;
    EXPECT_EQ(joystick.Read(9, &a, &b), 0xFF);
    EXPECT_EQ(port.GetUserPort(), 0xFFFF);
    plugin.Reset();     // the container's reset
    plugin.Reset(true); // the serial slot stays reachable
}

} // namespace
} // namespace CPU
