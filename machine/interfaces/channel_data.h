#pragma once

// CPU::ISerialChannelData: a whole channel of a serial device read or written in one call,
// without the bus (ISerial::Medium with kMediumReader or kMediumWriter). The KERNAL's LOAD
// and SAVE traps and plugins use it; the channel-level devices implement it.

#include <cstdint>

namespace CPU {

class ISerialChannelData {
public:
    // Opens the channel with the name, takes what the device offers and closes it again.
    // The bytes (a file: its 2-byte load address first) go to destination, which holds
    // *size bytes. False when the device offers nothing (*size 0) or when the bytes do not
    // fit (*size then gives the room needed, so the caller may try again).
    virtual bool ReadChannelData(uint32_t channel, const char* name, uint8_t* destination,
                                 uint32_t* size) = 0;
    // Opens the channel with the name, hands it the bytes (the KERNAL's SAVE uses channel 1
    // and puts the load address first) and closes it. False when the device did not take
    // them.
    virtual bool WriteChannelData(uint32_t channel, const char* name, const uint8_t* data,
                                  uint32_t size) = 0;

protected:
    ~ISerialChannelData() = default;
};

} // namespace CPU
