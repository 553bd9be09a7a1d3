#pragma once

// CPU::IMessageLoop: the loop that paces the active page (real time, or warp), and
// CPU::IProgress, its reporter for long operations.

#include <cstdint>

namespace CPU {

class CBoard;
class CCia;

class IProgress {
public:
    virtual ~IProgress() = default;
    // Shows "text: n%" and redraws; false when the application is quitting, so that the
    // operation stops.
    virtual bool Progress(const char* text, uint32_t done, uint32_t total) {
        (void)text, (void)done, (void)total;
        return true;
    }
};

class IMessageLoop {
public:
    virtual ~IMessageLoop() = default;

    virtual bool Attach(CBoard* board, void* instance) {
        (void)board, (void)instance;
        return true;
    }
    // Sent by the machine's reset and state loaders; the loops ignore it.
    virtual void ResetNotify(CCia* cias) { (void)cias; }
    // Runs the board until the window closes; the exit code.
    virtual int32_t Run(CBoard* board) {
        (void)board;
        return 0;
    }
    virtual IProgress* Progress() { return nullptr; }
};

} // namespace CPU
