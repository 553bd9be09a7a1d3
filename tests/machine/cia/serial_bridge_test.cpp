// The serial-bus hub: devices by number, nested hubs, the wired AND, the queries that go
// to one device and the snapshot block.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/cia/serial_bridge.h"
#include "machine/state/stream.h"
#include "tests/machine/cia/cia_rig.h"

namespace {

using CPU::CSerialBridge;
using CPU::ISerial;

using THubDevice = cia_test::TFakeSerial;
using THubFactory = cia_test::THookedFactory;

TEST(SerialBridge, AttachFindAndRemoveThroughANestedHub) {
    THubFactory factory;
    CSerialBridge hub;
    ISerial* eight = hub.Attach(1, 8, true);
    ASSERT_NE(eight, nullptr);
    ISerial* inner = hub.Attach(ISerial::kTypeBridge, 20, false);
    ASSERT_NE(inner, nullptr);
    ISerial* nine = inner->Bridge()->Attach(3, 9, true);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(hub.Find(8), eight);
    EXPECT_EQ(hub.Find(9), nine) << "found inside the nested hub";
    EXPECT_EQ(hub.Find(10), nullptr);

    // Number 9 moves to the outer hub: the nested one gives it up.
    ISerial* moved = hub.Attach(2, 9, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(inner->Bridge()->Count(), 0u);
    EXPECT_EQ(hub.Find(9), moved);
    EXPECT_EQ(factory.releases, 1);

    ASSERT_TRUE(inner->Bridge()->Attach(1, 11, false));
    EXPECT_TRUE(hub.Remove(11)) << "removed inside the nested hub";
    EXPECT_EQ(hub.Find(11), nullptr);
    EXPECT_FALSE(hub.Remove(11));
    EXPECT_EQ(hub.Count(), 3u);
}

TEST(SerialBridge, TheSeventeenthDeviceIsRefused) {
    THubFactory factory;
    CSerialBridge hub;
    for (uint32_t n = 0; n < CSerialBridge::kMaxDevices; ++n)
        ASSERT_NE(hub.Attach(1, 4 + n, false), nullptr);
    const size_t made = factory.made.size();
    EXPECT_EQ(hub.Attach(1, 30, false), nullptr);
    EXPECT_EQ(factory.made.size(), made) << "nothing is made for a full hub";
    auto* spare = new THubDevice(31, 1u);
    EXPECT_EQ(hub.AttachDevice(spare, 31), nullptr);
    delete spare; // still the caller's
    EXPECT_NE(hub.Attach(2, 4, false), nullptr) << "a number in use is replaced";
    EXPECT_EQ(hub.Count(), CSerialBridge::kMaxDevices);
}

TEST(SerialBridge, FactoryFailureLeavesEveryHubAsItWas) {
    THubFactory factory;
    CSerialBridge hub;
    ISerial* inner = hub.Attach(ISerial::kTypeBridge, 20, false);
    ASSERT_NE(inner->Bridge()->Attach(1, 9, false), nullptr);
    EXPECT_EQ(hub.Attach(7, 9, false), nullptr) << "no kind 7";
    EXPECT_EQ(inner->Bridge()->Count(), 1u) << "the nested hub keeps its device 9";
}

TEST(SerialBridge, LinesAreTheWiredAnd) {
    THubFactory factory;
    CSerialBridge hub;
    EXPECT_EQ(hub.GetLines(1), ISerial::kIdleBus) << "an empty hub pulls nothing";
    hub.Attach(1, 8, true);
    hub.Attach(1, 9, false);
    factory.made[0]->pulls = ISerial::kIdleBus & ~ISerial::kLineClk;
    factory.made[1]->pulls = ISerial::kIdleBus & ~ISerial::kLineData;
    EXPECT_EQ(hub.GetLines(0), ISerial::kIdleBus & ~(ISerial::kLineClk | ISerial::kLineData));
    EXPECT_EQ(factory.made[0]->lastAtn, 0);
    hub.SetLines(0x1A);
    hub.Clock(7);
    for (THubDevice* d : factory.made) {
        EXPECT_EQ(d->seen.back(), 0x1A);
        EXPECT_EQ(d->clocked, 7u);
    }
}

TEST(SerialBridge, QueriesGoToTheCurrentOrTheBusyDevice) {
    THubFactory factory;
    CSerialBridge hub;
    hub.Attach(1, 9, false);
    hub.Attach(1, 8, true);
    THubDevice* nine = factory.made[0];
    THubDevice* eight = factory.made[1];
    nine->status = 0x99;
    eight->status = 0x88;
    EXPECT_EQ(hub.StatusWord(), 0u) << "no GetFlag asked yet";
    EXPECT_FALSE(hub.GetFlag());
    nine->busy = true;
    EXPECT_FALSE(hub.IsFlagClear());
    EXPECT_TRUE(hub.GetFlag());
    EXPECT_EQ(hub.StatusWord(), 0x99u) << "the busy device's word";
    EXPECT_EQ(hub.Medium(0), &eight->medium) << "the current device's medium";

    // Settings go to every device; the answer is true only when all take them.
    EXPECT_TRUE(hub.SetFastLoading(2));
    EXPECT_EQ(nine->fast, 2);
    EXPECT_EQ(eight->fast, 2);
    nine->acceptsSettings = false;
    EXPECT_FALSE(hub.SetFastLoading(1));
    EXPECT_EQ(eight->fast, 1);
    hub.SetWriteProtection(1);
    EXPECT_EQ(nine->protection, 1);

    eight->events = {0x10041};
    EXPECT_EQ(hub.TakeEvent(), 0x10041);
    EXPECT_EQ(hub.TakeEvent(), -1);
    eight->idle = true;
    EXPECT_FALSE(hub.IsIdle());
    nine->idle = true;
    EXPECT_TRUE(hub.IsIdle());
}

TEST(SerialBridge, RemovingKeepsTheCurrentDevice) {
    THubFactory factory;
    CSerialBridge hub;
    hub.Attach(1, 4, false);
    hub.Attach(1, 8, true);
    hub.Attach(1, 9, false);
    ASSERT_EQ(hub.CurrentIndex(), 1);
    EXPECT_TRUE(hub.Remove(4));
    EXPECT_EQ(hub.CurrentIndex(), 0) << "the same device, one place down";
    EXPECT_EQ(hub.DeviceAt(0), factory.made[1]);
    EXPECT_TRUE(hub.Remove(8));
    EXPECT_EQ(hub.CurrentIndex(), -1);
    EXPECT_EQ(hub.Medium(0), nullptr) << "no current device: no medium";
    EXPECT_EQ(hub.NumberAt(0), 9u);
}

TEST(SerialBridge, DetachCurrentTakesOneDeviceOut) {
    THubFactory factory;
    CSerialBridge hub;
    hub.Attach(1, 9, false);
    hub.Attach(3, 8, true);
    ISerial* taken = hub.DetachCurrent();
    EXPECT_EQ(taken, factory.made[1]);
    EXPECT_EQ(hub.Count(), 0u);
    EXPECT_EQ(factory.releases, 1) << "the others are released";
    taken->Release();
}

std::vector<uint8_t> Bytes(CPU::CSMem& stream) {
    const TBuffer all = stream.ReadAll();
    return std::vector<uint8_t>(all.ConstData(), all.ConstData() + all.Size());
}

TEST(SerialBridge, SnapshotOfTwoKindsAtTwoNumbersRoundTrips) {
    THubFactory factory;
    CSerialBridge hub;
    hub.Attach(1, 8, true);
    hub.Attach(ISerial::kTypePrinter, 4, false);
    CPU::CSMem saved;
    hub.SaveState(&saved);
    ASSERT_FALSE(saved.Failed());
    const std::vector<uint8_t> bytes = Bytes(saved);
    const std::vector<uint8_t> expected = {
        1,                                  // version
        2, 0, 0, 0,                         // count
        0, 0, 0, 0,                         // current index
        1, 0, 0, 0, 8, 0x08, 0, 0xDE, 0xC0, // type 1, number 8, its block
        5, 0, 0, 0, 4, 1,                   // type 5, number 4, the printer's one byte
    };
    EXPECT_EQ(bytes, expected);

    CSerialBridge loaded;
    CPU::CSMem in(TBuffer(bytes.data(), uint32_t(bytes.size())));
    loaded.LoadState(&in);
    ASSERT_FALSE(in.Failed());
    ASSERT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded.NumberAt(0), 8u);
    EXPECT_EQ(loaded.DeviceAt(0)->GetType(), 1u);
    EXPECT_EQ(static_cast<THubDevice*>(loaded.DeviceAt(0))->number, 8u) << "its own block";
    EXPECT_EQ(loaded.NumberAt(1), 4u);
    EXPECT_EQ(loaded.DeviceAt(1)->GetType(), ISerial::kTypePrinter);
    EXPECT_EQ(loaded.CurrentIndex(), 0);
}

TEST(SerialBridge, BadSnapshotsFailAndKeepTheDevices) {
    THubFactory factory;
    auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto state = [&](uint32_t count, int32_t current, std::vector<uint32_t> types) {
        std::vector<uint8_t> b = {1};
        u32(b, count);
        u32(b, uint32_t(current));
        for (uint32_t type : types) {
            u32(b, type);
            b.push_back(8);
            if (type >= 1 && type <= 3) u32(b, 0xC0DE0008);
            if (type == ISerial::kTypePrinter) b.push_back(1);
        }
        return b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"17 devices", state(17, -1, std::vector<uint32_t>(17, 1))},
        {"current past the count", state(1, 1, {1})},
        {"current below -1", state(1, -2, {1})},
        {"unknown type", state(1, 0, {9})},
        {"type 0", state(1, 0, {0})},
        {"a device's block refused", {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 1, 2, 3, 4}},
        {"cut short", state(2, 0, {1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSerialBridge hub;
        ISerial* kept = hub.Attach(2, 9, true);
        CPU::CSMem in(TBuffer(c.bytes.data(), uint32_t(c.bytes.size())));
        hub.LoadState(&in);
        EXPECT_TRUE(in.Failed());
        ASSERT_EQ(hub.Count(), 1u);
        EXPECT_EQ(hub.DeviceAt(0), kept);
        EXPECT_EQ(hub.CurrentIndex(), 0);
    }
    // An empty hub with no current device is fine.
    CSerialBridge hub;
    const std::vector<uint8_t> empty = state(0, -1, {});
    CPU::CSMem in(TBuffer(empty.data(), uint32_t(empty.size())));
    hub.LoadState(&in);
    EXPECT_FALSE(in.Failed());
}

// Every device a snapshot names starts a thread of its own on a real bus: nested hubs of
// 16 could ask for thousands. One snapshot makes at most one device per number it can
// name (256), nested hubs included.
TEST(SerialBridge, ASnapshotMakesAtMost256DevicesInAll) {
    auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    // A hub of `hubs` nested hubs, each holding 16 devices of type 1.
    auto tree = [&](uint32_t hubs) {
        std::vector<uint8_t> b = {1};
        u32(b, hubs);
        u32(b, uint32_t(-1));
        for (uint32_t h = 0; h < hubs; ++h) {
            u32(b, ISerial::kTypeBridge);
            b.push_back(uint8_t(200 + h));
            b.push_back(1);
            u32(b, 16);
            u32(b, uint32_t(-1));
            for (uint32_t d = 0; d < 16; ++d) {
                u32(b, 1);
                b.push_back(uint8_t(16 * h + d));
                u32(b, 0xC0DE0000 | (16 * h + d));
            }
        }
        return b;
    };
    for (const auto& [hubs, loads] : {std::pair{15u, true}, std::pair{16u, false}}) {
        SCOPED_TRACE(hubs);
        THubFactory factory;
        const std::vector<uint8_t> bytes = tree(hubs);
        CSerialBridge hub;
        ISerial* kept = hub.Attach(2, 9, true);
        CPU::CSMem in(TBuffer(bytes.data(), uint32_t(bytes.size())));
        hub.LoadState(&in);
        EXPECT_EQ(!in.Failed(), loads);
        if (loads) {
            EXPECT_EQ(hub.Count(), hubs);
            EXPECT_EQ(factory.made.size(), 1 + 16 * size_t{hubs});
            EXPECT_NE(hub.Find(16 * hubs - 1), nullptr);
        } else {
            ASSERT_EQ(hub.Count(), 1u);
            EXPECT_EQ(hub.DeviceAt(0), kept);
            EXPECT_EQ(size_t(factory.releases), factory.made.size() - 1) << "all made went";
        }
    }
}

TEST(SerialBridge, PlaceholderBlocks) {
    CPU::CSMem out;
    CPU::TPluginDummy plugin;
    plugin.SaveState(&out);
    CPU::CPrinterTemp printer;
    printer.SaveState(&out);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(printer.GetType(), ISerial::kTypePrinter);
    EXPECT_EQ(plugin.GetType(), ISerial::kTypePlugin);

    // A plugin's block with data that no plugin is here to read is skipped whole.
    const std::vector<uint8_t> block = {1, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0x77};
    CPU::CSMem in(TBuffer(block.data(), uint32_t(block.size())));
    plugin.LoadState(&in);
    uint8_t next = 0;
    in.ReadU8(&next);
    EXPECT_EQ(next, 0x77);
    EXPECT_FALSE(in.Failed());
}

} // namespace
