// The wave output a program gets: the device of the maker it installed, or, in a program
// without an audio layer, a device that never opens.

#include <gtest/gtest.h>

#include "platform/wave_out.h"

namespace {

using platform::IWaveOut;
using platform::WaveFormat;
using platform::WaveHeader;

class TCountedDevice final : public IWaveOut {
public:
    static int made;
    bool Open(const WaveFormat&, DoneCallback, void*) override { return true; }
    bool IsOpen() const override { return true; }
    bool Prepare(WaveHeader*) override { return true; }
    bool Unprepare(WaveHeader*) override { return true; }
    bool Write(WaveHeader*) override { return true; }
    void Reset() override {}
    void Close() override {}
    bool SetVolume(uint32_t) override { return true; }
};
int TCountedDevice::made = 0;

std::unique_ptr<IWaveOut> MakeCounted() {
    ++TCountedDevice::made;
    return std::make_unique<TCountedDevice>();
}

WaveFormat CdFormat() {
    WaveFormat f;
    f.rate = 44100;
    f.channels = 2;
    f.bitsPerSample = 16;
    f.blockAlign = 4;
    f.byteRate = 44100 * 4;
    return f;
}

TEST(WaveOutMaker, WithoutAMakerTheDeviceRefusesToOpenAndQueuesNothing) {
    platform::SetWaveOutMaker(nullptr);
    std::unique_ptr<IWaveOut> out = platform::CreateWaveOut();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(out->Open(CdFormat(), nullptr, nullptr));
    EXPECT_FALSE(out->IsOpen());
    WaveHeader header;
    EXPECT_FALSE(out->Prepare(&header));
    EXPECT_FALSE(out->Write(&header));
    EXPECT_EQ(header.flags.load(), 0u);
}

TEST(WaveOutMaker, TheInstalledMakerBuildsEveryDeviceUntilItIsRemoved) {
    TCountedDevice::made = 0;
    platform::SetWaveOutMaker(&MakeCounted);
    std::unique_ptr<IWaveOut> first = platform::CreateWaveOut();
    std::unique_ptr<IWaveOut> second = platform::CreateWaveOut();
    EXPECT_EQ(TCountedDevice::made, 2);
    EXPECT_TRUE(first->Open(CdFormat(), nullptr, nullptr));
    EXPECT_NE(first.get(), second.get());
    platform::SetWaveOutMaker(nullptr);
    EXPECT_FALSE(platform::CreateWaveOut()->Open(CdFormat(), nullptr, nullptr));
    EXPECT_EQ(TCountedDevice::made, 2);
}

} // namespace
