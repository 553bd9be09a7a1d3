// The head on its own, with VIA 2 as the drive's processor would set it: the byte clock
// of the speed zones, SYNC, the stepper, writing with and without full protection, and
// the snapshot block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/state/stream.h"
#include "media/disk/disk64.h"
#include "media/drive/disk_head.h"
#include "tests/media/drive/drive_rig.h"

namespace drive_test {
namespace {

using CPU::CMOS6522;
using CPU::Disk64;
using CPU::TDiskHead;

// A G64 image with 84 half-track entries whose track 1 holds the given bytes (zone 3) and
// no other track.
std::vector<uint8_t> G64WithTrack1(const std::vector<uint8_t>& track) {
    constexpr uint32_t kEntries = 84;
    constexpr uint32_t kBlock = 12 + 8 * kEntries;
    std::vector<uint8_t> g(kBlock + 2 + track.size(), 0);
    std::memcpy(g.data(), "GCR-1541", 8);
    g[9] = kEntries;
    g[10] = 0xF8;
    g[11] = 0x1E;
    g[12] = uint8_t(kBlock);
    g[13] = uint8_t(kBlock >> 8);
    g[12 + 4 * kEntries] = 3; // zone 3
    g[kBlock] = uint8_t(track.size());
    g[kBlock + 1] = uint8_t(track.size() >> 8);
    std::memcpy(g.data() + kBlock + 2, track.data(), track.size());
    return g;
}

// VIA 2 set up as the DOS leaves it for the head: outputs stepper, motor, LED and
// density, CA2 high (byte ready enabled), CB2 high (read).
class HeadRig : public TViaRig {
public:
    HeadRig() : head(via, disk) {
        head.ByteReady().Add(TCallback::Of<&HeadRig::OnByteReady>(this));
        via.Cb2Output(CMOS6522::kVia2).Add(TCallback::Of<&TDiskHead::OnHeadMode>(&head));
        via.Ca2Output(CMOS6522::kVia2).Add(TCallback::Of<&TDiskHead::OnByteReadyEnable>(&head));
        head.Reset();
        Write(0x1C02, 0x6F);
        Write(0x1C0C, 0xEE);
    }
    void Insert(const std::vector<uint8_t>& g64) {
        disk.Clear(g64.data(), uint32_t(g64.size()));
        head.ReloadMedium();
    }
    void InsertFormatted() {
        CPU::Disk64Dos d64;
        d64.NewFormatted("head test");
        ASSERT_TRUE(disk.SetImage(d64, -1));
        head.ReloadMedium();
    }
    // Motor on, the density and the stepper phase of the current position.
    void Spin(uint8_t density) {
        Write(0x1C00,
              uint8_t(CMOS6522::kHeadMotor | (density << CMOS6522::kDensityShift) | head.Phase()));
    }
    // Moves the stepper one phase at a time to reach the half track.
    void StepTo(int32_t halfTrack) {
        while (head.HalfTrack() != halfTrack) {
            const uint8_t phase =
                uint8_t((head.Phase() + (halfTrack > head.HalfTrack() ? 1 : 3)) & 3);
            Write(0x1C00, uint8_t((Peek(0x1C00) & ~3) | phase));
            head.Tick(1);
        }
    }
    // Ticks of `step` cycles, as the drive's steps come (1 for the exact cycle).
    void Run(uint32_t cycles, uint32_t step = 1) {
        for (uint32_t c = 0; c < cycles; c += step) {
            now += step;
            head.Tick(step);
            via.Tick(step);
            if (!(via.Via(CMOS6522::kVia2).pinsB & CMOS6522::kHeadSync) && syncAt < 0)
                syncAt = int64_t(now);
        }
    }
    intptr_t OnByteReady(intptr_t level) {
        if (level) {
            byteTimes.push_back(now);
            bytes.push_back(via.Via(CMOS6522::kVia2).pinsA);
        }
        return 0;
    }

    Disk64 disk;
    TDiskHead head;
    uint64_t now = 0;
    int64_t syncAt = -1;
    std::vector<uint64_t> byteTimes;
    std::vector<uint8_t> bytes;
};

// Bytes a revolution at 300 rpm make 8 x 5 x R bits a second at a 1 MHz clock: every 26
// cycles in zone 3 (track 1), every 32 in zone 0 (track 31).
TEST(DiskHead, BytesArriveAtTheRateOfTheSpeedZone) {
    const struct {
        int32_t halfTrack;
        uint8_t density;
        uint64_t cycles;
    } cases[] = {{2, 3, 26}, {62, 0, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halfTrack);
        HeadRig r;
        r.InsertFormatted();
        r.StepTo(c.halfTrack);
        r.Spin(c.density);
        r.Run(200000);
        // Past the SYNCs, the data bytes come at one pace.
        uint32_t at[64] = {};
        for (size_t i = 1; i < r.byteTimes.size(); ++i) {
            const uint64_t gap = r.byteTimes[i] - r.byteTimes[i - 1];
            if (gap < 64) ++at[gap];
        }
        EXPECT_GT(at[c.cycles], r.byteTimes.size() * 9 / 10);
        for (uint32_t g = 0; g < 64; ++g) {
            if (g != c.cycles && g != c.cycles + 1) {
                EXPECT_EQ(at[g], 0u) << "gap " << g;
            }
        }
    }
}

TEST(DiskHead, TenOnesMakeSyncAndTheFirstZeroStartsTheNextByte) {
    // Each SYNC lasts a few bits, so that ticks of several cycles see it. 0x55 leaves
    // one trailing 1 and 0xFF brings 8 more: 9, no SYNC yet; the tenth is the first bit
    // of the next 0xFF.
    const struct {
        const char* name;
        std::vector<uint8_t> track;
        uint32_t syncBit; // the bit position (from the track's start) of the tenth 1
    } cases[] = {
        {"aligned", {0x55, 0x55, 0xFF, 0xFF, 0x2A, 0xAA, 0xAA}, 3 * 8},
        // 0x57 leaves three 1s: the SYNC comes inside the next byte.
        {"across a byte boundary", {0x55, 0x57, 0xFF, 0xC0, 0x55, 0x55}, 2 * 8 + 6},
        // 0x53 leaves two 1s: the SYNC is the last bit of the 0xFF after it, which the
        // head must not take as a whole byte.
        {"at a byte's last bit", {0x55, 0x53, 0xFF, 0xFF, 0x55, 0x55}, 2 * 8 + 7},
    };
    for (const auto& c : cases) {
        for (uint32_t step : {1u, 3u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", ticks of " << step);
            std::vector<uint8_t> track = c.track;
            track.resize(400, 0x55);
            HeadRig r;
            r.Insert(G64WithTrack1(track));
            r.Spin(3);
            // 26 cycles a byte: 3.25 a bit (7692 x 40 millionths of a bit a cycle).
            r.Run(2000, step);
            ASSERT_GE(r.syncAt, 0) << "no SYNC";
            const double bitTime = 1000000.0 / (7692 * 40);
            EXPECT_NEAR(double(r.syncAt), (c.syncBit + 1) * bitTime, step);
            EXPECT_TRUE(r.Peek(0x1C00) & CMOS6522::kHeadSync) << "the SYNC ended";
        }
    }
}

TEST(DiskHead, SyncEndsAtTheFirstZeroWhichStartsTheByte) {
    // 40 ones, then the GCR of a header's first byte: 0x52.
    std::vector<uint8_t> track = {0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x52, 0x54, 0x35};
    track.resize(300, 0x55);
    HeadRig r;
    r.Insert(G64WithTrack1(track));
    r.Spin(3);
    r.Run(600);
    // Bytes during the SYNC are none; the first after it is 0x52.
    std::vector<uint8_t> afterSync;
    for (size_t i = 0; i < r.byteTimes.size(); ++i)
        if (int64_t(r.byteTimes[i]) > r.syncAt) afterSync.push_back(r.bytes[i]);
    ASSERT_GE(afterSync.size(), 2u);
    EXPECT_EQ(afterSync[0], 0x52);
    EXPECT_EQ(afterSync[1], 0x54);
}

TEST(DiskHead, StepperMovesByHalfTracksBetweenItsStops) {
    HeadRig r;
    r.InsertFormatted();
    const struct {
        uint8_t phase;
        int32_t halfTrack;
    } steps[] = {{1, 3}, {2, 4}, {3, 5}, {0, 6}, {2, 6}, {1, 5}, {0, 4},
                 {3, 3}, {2, 2}, {1, 2}, {0, 2}, {3, 2}, {1, 2}};
    for (const auto& s : steps) {
        r.Write(0x1C00, s.phase);
        r.head.Tick(1);
        EXPECT_EQ(r.head.HalfTrack(), s.halfTrack) << "phase " << int(s.phase);
    }
    // Inward it stops below the image's half-track count.
    r.StepTo(83);
    r.Write(0x1C00, uint8_t((r.head.Phase() + 1) & 3));
    r.head.Tick(1);
    EXPECT_EQ(r.head.HalfTrack(), 83);
}

TEST(DiskHead, HalfTrackWithoutDataReadsNothing) {
    HeadRig r;
    r.InsertFormatted();
    r.StepTo(3);
    EXPECT_FALSE(r.head.HasTrack());
    r.Spin(3);
    r.Run(20000);
    EXPECT_TRUE(r.byteTimes.empty());
    EXPECT_LT(r.syncAt, 0);
    r.StepTo(4); // track 2 has data again
    r.Run(2000);
    EXPECT_FALSE(r.byteTimes.empty());
}

// Writing: with "Full" protection the bits pass under the head unwritten, the bytes still
// go by; without it the head writes into a copy of its own.
TEST(DiskHead, WritesLandInTheImageUnlessFullyProtected) {
    for (bool ignore : {true, false}) {
        SCOPED_TRACE(ignore);
        HeadRig r;
        r.InsertFormatted();
        r.disk.SetDirty(false);
        const TBuffer before = r.disk.Image(); // shares the block
        r.head.SetIgnoreWrites(ignore);
        r.Write(0x1C03, 0xFF);
        r.Write(0x1C01, 0xA5);
        r.Spin(3);
        r.Write(0x1C0C, 0xCE); // CB2 low: write
        r.Run(26 * 100);
        EXPECT_GE(r.byteTimes.size(), 99u);
        EXPECT_GT(r.head.WriteCountdown(), 0u);
        if (ignore) {
            EXPECT_TRUE(r.disk.Image().Equals(before)) << "the image is as it was";
            EXPECT_FALSE(r.disk.IsDirty());
        } else {
            EXPECT_FALSE(r.disk.Image().Equals(before));
            EXPECT_TRUE(r.disk.IsDirty());
            EXPECT_NE(r.disk.Image().ConstData(), before.ConstData()) << "copy on write";
            // The bits are on track 1, in a run of the byte at the head's bit offset.
            uint32_t length = 0;
            const uint8_t* track = r.disk.TrackData(1, 0, &length);
            ASSERT_NE(track, nullptr);
            size_t best = 0;
            for (uint32_t shift = 0; shift < 8; ++shift) {
                size_t run = 0;
                for (uint32_t i = 0; i + 1 < length; ++i) {
                    const uint8_t b = uint8_t((track[i] << shift) | (track[i + 1] >> (8 - shift)));
                    run = b == 0xA5 ? run + 1 : 0;
                    best = std::max(best, run);
                }
            }
            EXPECT_GE(best, 90u);
        }
    }
}

TEST(DiskHead, StateRoundTripsThePositionAndClampsTheHalfTrack) {
    HeadRig a;
    a.InsertFormatted();
    a.StepTo(36);
    a.Spin(2);
    a.Run(1234);
    CPU::CSMem out;
    out.SetVersion(6);
    a.head.SaveState(&out);
    out.Flush();
    const TBuffer bytes = out.ReadAll();

    HeadRig b;
    b.InsertFormatted();
    CPU::CSMem in(bytes);
    in.SetVersion(6);
    ASSERT_TRUE(b.head.LoadState(&in));
    EXPECT_EQ(b.head.HalfTrack(), 36);
    EXPECT_EQ(b.head.Stream().BytePosition(), a.head.Stream().BytePosition());
    EXPECT_EQ(b.head.Stream().bitPos, a.head.Stream().bitPos);

    // A half track the disk cannot hold comes back inside the head's range.
    TBuffer hostile = bytes;
    hostile.Data()[2] = 0xFF;
    hostile.Data()[3] = 0x7F;
    CPU::CSMem wild(hostile);
    wild.SetVersion(6);
    HeadRig c;
    c.InsertFormatted();
    ASSERT_TRUE(c.head.LoadState(&wild));
    EXPECT_EQ(c.head.HalfTrack(), 83);
}

} // namespace
} // namespace drive_test
