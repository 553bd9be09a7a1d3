#include "machine/state/stream.h"
#include "tests/machine/vic/vic_fixture.h"

namespace CPU::test {
namespace {

// The fields of the section in stream order, so that cases can change one of them.
struct tFields {
    uint16_t version = 2;
    uint32_t compare = 0x123, mask = 0x05, latch = 0x81;
    uint8_t background = 0x12, sprite = 0x34, pendingBackground = 1, pendingSprite = 0;
    uint32_t line = 200, cycle = 40;
    uint32_t lineWord = 3 | 7u << 8 | uint32_t(CVic::kLineDen | CVic::kLineDisplay) << 16;
    uint8_t started = 1;
    uint32_t spriteWord = 0x00010001;
};

TBuffer Section(const tFields& f, uint32_t streamVersion) {
    CSMem out;
    out.SetVersion(streamVersion);
    if (streamVersion >= 5) out.WriteU16(f.version);
    out.WriteU32(f.compare);
    out.WriteU32(f.mask);
    out.WriteU32(f.latch);
    out.WriteU8(f.background);
    out.WriteU8(f.sprite);
    out.WriteU8(f.pendingBackground);
    out.WriteU8(f.pendingSprite);
    out.WriteU32(f.line);
    out.WriteU32(f.cycle);
    out.WriteU32(f.lineWord);
    if (streamVersion >= 2) out.WriteU8(f.started);
    if (streamVersion >= 5 && f.version >= 2) out.WriteU32(f.spriteWord);
    out.Flush();
    return out.ReadAll();
}

class VicState : public VicTest {
protected:
    bool Load(const TBuffer& bytes, uint32_t streamVersion) {
        CSMem in(bytes);
        in.SetVersion(streamVersion);
        in.SetTag(77);
        const bool ok = vic.LoadState(&in);
        EXPECT_EQ(in.GetTag(), 77); // the caller's tag comes back
        return ok;
    }
    std::vector<uint32_t> Observable() {
        return {static_cast<uint32_t>(vic.RasterLine()),
                vic.Cycle(),
                vic.LineStateWord(),
                vic.SpriteWord(),
                vic.IrqLatch(),
                vic.IrqMask(),
                static_cast<uint32_t>(vic.RasterCompare()),
                memory.Peek(0xD01E),
                memory.Peek(0xD01F)};
    }
};

TEST_F(VicState, SaveThenLoadGivesTheSameChipAndTheSameFuture) {
    for (uint16_t k = 0; k < 63; ++k)
        Ram(0x3000 + k) = 0xFF;
    Ram(0x07F8) = Ram(0x07F9) = 0xC0;
    Write(0xD015, 0x03);
    Write(0xD001, 120);
    Write(0xD003, 122);
    Write(0xD01A, 0x07);
    Write(0xD012, 130);
    RunTo(121, 50);
    CSMem out;
    out.SetVersion(5);
    vic.SaveState(&out);
    out.Flush();
    const std::vector<uint32_t> saved = Observable();
    irqs.clear();
    RunCycles(3 * kFrameCycles, 3);
    const std::vector<tLineCall> first = irqs;
    ASSERT_FALSE(first.empty());

    ASSERT_TRUE(Load(out.ReadAll(), 5));
    EXPECT_EQ(Observable(), saved);
    EXPECT_EQ(Read(0xD012), 121);
    EXPECT_EQ(vic.FrameCounter(), 0u);
    irqs.clear();
    now -= 3 * kFrameCycles;
    RunCycles(3 * kFrameCycles, 3);
    ASSERT_EQ(irqs.size(), first.size());
    for (size_t k = 0; k < irqs.size(); ++k) {
        EXPECT_EQ(irqs[k].cycle, first[k].cycle);
        EXPECT_EQ(irqs[k].b, first[k].b);
    }
}

TEST_F(VicState, ValuesThatDoNotFitFailTheLoadAndChangeNothing) {
    struct tCase {
        const char* name;
        void (*spoil)(tFields&);
    };
    const tCase cases[] = {
        {"section version", [](tFields& f) { f.version = 3; }},
        {"compare", [](tFields& f) { f.compare = 0x200; }},
        {"mask", [](tFields& f) { f.mask = 0x10; }},
        {"latch", [](tFields& f) { f.latch = 0x40; }},
        {"pending", [](tFields& f) { f.pendingSprite = 2; }},
        {"raster line", [](tFields& f) { f.line = 312; }},
        {"cycle", [](tFields& f) { f.cycle = 63; }},
        {"RC", [](tFields& f) { f.lineWord = (f.lineWord & ~0xFFu) | 8; }},
        {"row", [](tFields& f) { f.lineWord = (f.lineWord & ~0xFF00u) | 26u << 8; }},
        {"line flags", [](tFields& f) { f.lineWord |= 0x0200u << 16; }},
        {"line-start flag", [](tFields& f) { f.started = 2; }},
        {"sprite word", [](tFields& f) { f.spriteWord = 0x100; }},
    };
    Write(0xD012, 10);
    RunTo(33, 20);
    const std::vector<uint32_t> before = Observable();
    // Each case starts from a chip loaded with the good section.
    for (const tCase& c : cases) {
        ASSERT_TRUE(Load(Section(tFields(), 5), 5)) << c.name;
        const std::vector<uint32_t> good = Observable();
        tFields f;
        c.spoil(f);
        EXPECT_FALSE(Load(Section(f, 5), 5)) << c.name;
        EXPECT_EQ(Observable(), good) << c.name;
    }
    // A cut section fails as well.
    TBuffer cut = Section(tFields(), 5);
    cut.SetSize(cut.Size() - 3);
    const std::vector<uint32_t> good = Observable();
    EXPECT_FALSE(Load(cut, 5));
    EXPECT_EQ(Observable(), good);
    EXPECT_NE(before, good);
}

TEST_F(VicState, OlderStreamsLackTheLaterFields) {
    tFields f;
    // Version 4: no section version (tag 0), so no sprite word.
    ASSERT_TRUE(Load(Section(f, 4), 4));
    EXPECT_EQ(vic.SpriteWord(), 0u);
    EXPECT_EQ(vic.RasterLine(), 200);
    EXPECT_EQ(vic.LineStateWord(), f.lineWord);
    // Version 1: no line-start flag either; the section is one byte shorter.
    const TBuffer v1 = Section(f, 1);
    EXPECT_EQ(v1.Size(), Section(f, 4).Size() - 1);
    ASSERT_TRUE(Load(v1, 1));
    EXPECT_EQ(vic.Cycle(), 40u);
    // A version 5 section of version 1 has no sprite word either.
    f.version = 1;
    ASSERT_TRUE(Load(Section(f, 5), 5));
    EXPECT_EQ(vic.SpriteWord(), 0u);
}

} // namespace
} // namespace CPU::test
