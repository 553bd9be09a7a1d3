#pragma once

// The host's wave output: PCM buffers queued on an audio device, each reported back
// through a completion callback once it has played.
//
// The interface is abstract so that the sound outputs can be driven by a device of a
// test's own. The device itself belongs to the SDL layer (platform/sdl), which only the
// emulator links: the emulator installs its maker at start-up, and CreateWaveOut gives
// a device from it. Without one it gives a device that never opens, so that the chips
// pace their sound in silence.

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

struct WaveFormat {
    uint32_t rate = 0;          // frames per second
    uint16_t channels = 0;      // 1 or 2, interleaved left first
    uint16_t bitsPerSample = 0; // per channel: 8 (unsigned) or 16 (signed little-endian)
    uint16_t blockAlign = 0;    // bytes per frame
    uint32_t byteRate = 0;      // bytes per second
};

// Header flags.
enum : uint32_t {
    kWaveDone = 1,     // the device has finished with the buffer
    kWavePrepared = 2, // Prepare succeeded
    kWaveQueued = 16,  // written and not yet done
};

// One buffer as the device sees it. The writer owns the bytes; it must not touch them
// between Write and the completion of the header.
struct WaveHeader {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uintptr_t user = 0;
    std::atomic<uint32_t> flags{0};
};

class IWaveOut {
public:
    // Called once per finished header, on the device's thread (or inside Reset). It must
    // not call back into the device.
    using DoneCallback = void (*)(void* instance, WaveHeader* header);

    virtual ~IWaveOut() = default;

    // Opens the default device; false when there is none or the format is not playable.
    virtual bool Open(const WaveFormat& format, DoneCallback done, void* instance) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool Prepare(WaveHeader* header) = 0;
    // False while the header is still queued.
    virtual bool Unprepare(WaveHeader* header) = 0;
    // Queues a prepared header behind the others; false when the device is closed, the
    // header is not prepared or already queued.
    virtual bool Write(WaveHeader* header) = 0;
    // Stops playback and marks every queued header done, reporting each one.
    virtual void Reset() = 0;
    // Resets, then closes the device.
    virtual void Close() = 0;
    // Low 16 bits left, high 16 bits right, 0xFFFF = full level.
    virtual bool SetVolume(uint32_t volume) = 0;
};

using WaveOutMaker = std::unique_ptr<IWaveOut> (*)();
// The maker CreateWaveOut uses from now on (null: the device that never opens).
void SetWaveOutMaker(WaveOutMaker maker);
std::unique_ptr<IWaveOut> CreateWaveOut();

} // namespace platform
