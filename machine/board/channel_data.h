#pragma once

// CPU::ISerialChannelData: whole-file access that a channel-level drive offers besides
// the bus protocol (ISerial::Medium with kMediumReader or kMediumWriter). The board's
// KERNAL traps use it to LOAD and SAVE a file in one step.

#include <cstdint>

#include "base/buffer.h"

namespace CPU {

class ISerialChannelData {
public:
    virtual ~ISerialChannelData() = default;

    // The whole file with its 2-byte load address first; false when there is none.
    virtual bool Read(const char* name, TBuffer* bytes) {
        (void)name, (void)bytes;
        return false;
    }
    // channel 1 (the KERNAL's SAVE); bytes start with the 2-byte load address. False
    // when any byte could not be stored.
    virtual bool Write(uint32_t channel, const char* name, const uint8_t* bytes, uint32_t count) {
        (void)channel, (void)name, (void)bytes, (void)count;
        return false;
    }
};

} // namespace CPU
