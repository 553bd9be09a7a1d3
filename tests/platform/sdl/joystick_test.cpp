// SDL's controllers as the host joystick reads them, on SDL's own virtual joysticks: the
// axes at their unsigned positions, the buttons, the capabilities by the axis count, and
// a controller that goes away.

#include "platform/sdl/joystick.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {

class SdlJoysticks : public ::testing::Test {
protected:
    void SetUp() override {
        // The layer starts SDL's joystick part at its first query; the probe makes sure it
        // has before a virtual controller is attached.
        platform::tJoyCaps caps;
        platform::SdlJoysticks().GetCaps(0, &caps);
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
            GTEST_SKIP() << "SDL's joysticks do not start here";
    }
    // A raw controller with that many axes and 8 buttons; its device index, or -1.
    int Attach(int axes) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, 8, 0);
        if (index >= 0) handle = SDL_JoystickOpen(index);
        return handle ? index : -1;
    }
    void TearDown() override {
        if (!handle) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(handle);
        SDL_JoystickClose(handle);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    SDL_Joystick* handle = nullptr;
};

TEST_F(SdlJoysticks, AxesAndButtonsOfARawController) {
    const int index = Attach(6);
    if (index < 0 || index > 3) GTEST_SKIP() << "no room for a virtual controller";
    const uint32_t id = uint32_t(index);
    platform::tJoyCaps caps;
    ASSERT_TRUE(platform::SdlJoysticks().GetCaps(id, &caps));
    EXPECT_EQ(caps.caps,
              platform::kJoyHasZ | platform::kJoyHasR | platform::kJoyHasU | platform::kJoyHasV);
    EXPECT_EQ(caps.x.min, 0u);
    EXPECT_EQ(caps.x.max, 65535u);
    EXPECT_EQ(caps.buttons, 8u);

    const struct {
        int axis;
        Sint16 value;
        uint32_t position;
    } axes[] = {{0, -32768, 0}, {1, 32767, 65535}, {2, 0, 32768},
                {3, -1, 32767}, {4, 100, 32868},   {5, -32000, 768}};
    for (const auto& a : axes)
        SDL_JoystickSetVirtualAxis(handle, a.axis, a.value);
    SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(handle, 7, SDL_PRESSED);
    platform::tJoyPosition p;
    ASSERT_TRUE(platform::SdlJoysticks().GetPosition(id, &p));
    const uint32_t got[] = {p.x, p.y, p.z, p.r, p.u, p.v};
    for (const auto& a : axes)
        EXPECT_EQ(got[a.axis], a.position) << "axis " << a.axis;
    EXPECT_EQ(p.buttons, 0x81u);
}

TEST_F(SdlJoysticks, FewerAxesFewerCapabilities) {
    const int index = Attach(3);
    if (index < 0 || index > 3) GTEST_SKIP() << "no room for a virtual controller";
    platform::tJoyCaps caps;
    ASSERT_TRUE(platform::SdlJoysticks().GetCaps(uint32_t(index), &caps));
    EXPECT_EQ(caps.caps, platform::kJoyHasZ);
    // The missing axes rest in the middle.
    platform::tJoyPosition p;
    ASSERT_TRUE(platform::SdlJoysticks().GetPosition(uint32_t(index), &p));
    EXPECT_EQ(p.r, 32768u);
    EXPECT_EQ(p.v, 32768u);
}

TEST_F(SdlJoysticks, AControllerThatGoesAwayFails) {
    const int index = Attach(2);
    if (index < 0 || index > 3) GTEST_SKIP() << "no room for a virtual controller";
    platform::tJoyPosition p;
    ASSERT_TRUE(platform::SdlJoysticks().GetPosition(uint32_t(index), &p));
    TearDown();
    handle = nullptr;
    EXPECT_FALSE(platform::SdlJoysticks().GetPosition(uint32_t(index), &p));
    platform::tJoyCaps caps;
    EXPECT_FALSE(platform::SdlJoysticks().GetCaps(uint32_t(index), &caps));
    EXPECT_FALSE(platform::SdlJoysticks().GetCaps(7, &caps)); // beyond the kept slots
}

TEST_F(SdlJoysticks, AGamepadReadsInTheStandardLayout) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) handle = SDL_JoystickOpen(index);
    if (!handle || index > 3) GTEST_SKIP() << "no room for a virtual controller";
    if (!SDL_IsGameController(index)) GTEST_SKIP() << "SDL has no gamepad mapping for it";
    platform::tJoyCaps caps;
    ASSERT_TRUE(platform::SdlJoysticks().GetCaps(uint32_t(index), &caps));
    EXPECT_EQ(caps.buttons, 8u);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_RIGHTX, 0);
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);
    platform::tJoyPosition p;
    ASSERT_TRUE(platform::SdlJoysticks().GetPosition(uint32_t(index), &p));
    EXPECT_EQ(p.x, 0u);
    EXPECT_EQ(p.y, 65535u);
    // A trigger rests at 0 and runs to the top of the range.
    EXPECT_EQ(p.r, 0u);
    EXPECT_GT(p.z, 65000u);
    EXPECT_EQ(p.u, 32768u);
    EXPECT_EQ(p.buttons, (1u << 1) | (1u << 7)); // B and Start
}

} // namespace
