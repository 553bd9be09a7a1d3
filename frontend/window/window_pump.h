#pragma once

// The message pump of a run with windows: SDL's events become window messages (keys
// offered to the accelerator table first) and go to their window's WindowProc; windows
// marked invalid are painted once the queue is empty. A quit message, and a quit request
// of the process queue (signals, the machine's exit register), end the pumping.

#include <vector>

#include "frontend/loop/message_pump.h"
#include "platform/sdl/window.h"

class TWindowPump : public Ombrel::IMessagePump {
public:
    explicit TWindowPump(Ombrel::TQuitQueue* queue = &Ombrel::ProcessQuitQueue()) : queue_(queue) {}

    bool PumpAll(CPU::IWindow* window, bool accelerators, int32_t* exitCode) override;
    bool PumpPaint(CPU::IWindow* window) override;

private:
    Ombrel::TQuitQueue* queue_;
    platform::TEventTranslator translator_;
    std::vector<platform::tMessage> messages_;
};
