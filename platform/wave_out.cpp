#include "platform/wave_out.h"

namespace platform {
namespace {

// A program without an audio layer: every Open fails, so nothing is ever queued.
class NoWaveOut final : public IWaveOut {
public:
    bool Open(const WaveFormat&, DoneCallback, void*) override { return false; }
    bool IsOpen() const override { return false; }
    bool Prepare(WaveHeader*) override { return false; }
    bool Unprepare(WaveHeader*) override { return true; }
    bool Write(WaveHeader*) override { return false; }
    void Reset() override {}
    void Close() override {}
    bool SetVolume(uint32_t) override { return false; }
};

std::atomic<WaveOutMaker> gMaker{nullptr};

} // namespace

void SetWaveOutMaker(WaveOutMaker maker) {
    gMaker.store(maker);
}

std::unique_ptr<IWaveOut> CreateWaveOut() {
    const WaveOutMaker maker = gMaker.load();
    if (maker != nullptr) return maker();
    return std::make_unique<NoWaveOut>();
}

} // namespace platform
