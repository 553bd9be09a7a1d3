#pragma once

// The wave output on SDL2's audio device, whose callback drains the queued buffers in
// order.

#include <memory>

#include "platform/wave_out.h"

namespace platform {

std::unique_ptr<IWaveOut> CreateSdlWaveOut();
// Makes the SDL device the one CreateWaveOut gives (the emulator calls it at start-up).
void UseSdlWaveOut();

} // namespace platform
