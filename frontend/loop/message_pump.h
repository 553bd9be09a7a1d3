#pragma once

// The message pump the loops call once per pass: it hands the thread's waiting window
// events to the window and tells the loop about a quit request. A window layer brings
// its own pump; a run without a window uses THeadlessPump, whose only messages are quit
// requests.

#include <cstdint>

#include "frontend/loop/quit_queue.h"

namespace CPU {
class IWindow;
}

namespace Ombrel {

class IMessagePump {
public:
    virtual ~IMessagePump() = default;
    // Handles every waiting message, offering keys to the accelerator table first when
    // asked. Stops at a quit request: true, with its exit code (the request is taken).
    virtual bool PumpAll(CPU::IWindow* window, bool accelerators, int32_t* exitCode) = 0;
    // Handles only waiting paint requests. True when a quit request waits; it stays
    // queued for the next PumpAll.
    virtual bool PumpPaint(CPU::IWindow* window) = 0;
};

class THeadlessPump : public IMessagePump {
public:
    explicit THeadlessPump(TQuitQueue* queue = &ProcessQuitQueue()) : queue_(queue) {}

    bool PumpAll(CPU::IWindow*, bool, int32_t* exitCode) override { return queue_->Take(exitCode); }
    bool PumpPaint(CPU::IWindow*) override { return queue_->Pending(); }

private:
    TQuitQueue* queue_;
};

} // namespace Ombrel
