#pragma once

// The chip's view of its register bytes, inline for the clock and drawing paths that
// look at them on every event. Only the chip's own files include this.

#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

namespace CPU {

inline uint8_t* CVic::Io() const {
    uint8_t* io = memory_ != nullptr ? memory_->IoStore() : nullptr;
    return io != nullptr ? io : blankIo_;
}

} // namespace CPU
