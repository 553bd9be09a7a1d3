#pragma once

// A fixture for window tests on SDL's dummy video driver: video started before each test,
// events left over and the subsystem dropped after it, so tests cannot see each other's.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/window.h"

namespace window_test {

class DummyVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        std::string error;
        ASSERT_TRUE(platform::StartVideo(&error)) << error;
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

} // namespace window_test
