#pragma once

// What the message loops use of the machine. The loops reach CPU::CBoard through this
// link only, so that they can be driven by a small fake as well.

#include <cstdint>
#include <memory>

#include "base/buffer.h"

namespace CPU {
class CBoard;
class IBoard;
class IWindow;
} // namespace CPU

namespace Ombrel {

class ILoopBoard {
public:
    virtual ~ILoopBoard() = default;
    // The page that gets time and input now (the machine, a menu page, the netplay
    // client); read afresh at every step, since any step may switch it.
    virtual CPU::IBoard* ActiveBoard() = 0;
    virtual CPU::IWindow* Window() = 0;
    virtual void ShowStatus(const char* text) = 0;
    // The machine's own frame tick (true: it finished the frame) and end of frame
    // (overlays, present).
    virtual bool FrameTick() = 0;
    virtual void FrameDone() = 0;
    // The screen as PNG file bytes of that size.
    virtual TBuffer ScreenImage(int32_t width, int32_t height) = 0;
};

// The link over the machine; null when the program was built without it.
std::unique_ptr<ILoopBoard> MakeLoopBoard(CPU::CBoard* board);

} // namespace Ombrel
