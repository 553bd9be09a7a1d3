#include "tests/machine/vic/vic_fixture.h"

namespace CPU::test {
namespace {

using VicRegisters = VicTest;

TEST_F(VicRegisters, ReadMasksFillTheUnusedBits) {
    struct tCase {
        uint16_t address;
        uint8_t written;
        uint8_t read;
    };
    const tCase cases[] = {
        {0xD000, 0x5A, 0x5A},                       // sprite X: raw
        {0xD015, 0x81, 0x81},                       // sprite enable: raw
        {0xD016, 0x08, 0xC8},                       // control 2: bits 6-7 read 1
        {0xD018, 0x14, 0x15},                       // memory pointers: bit 0 reads 1
        {0xD01A, 0x00, 0xF0},                       // mask: bits 4-7 read 1
        {0xD020, 0x02, 0xF2},                       // colours: upper nibble reads 1
        {0xD02E, 0x0C, 0xFC}, {0xD02F, 0x00, 0xFF}, // unused registers
        {0xD03F, 0x12, 0xFF}, {0xD05A, 0x03, 0xF3}, // $D05A is the mirror of $D01A
    };
    for (const tCase& c : cases) {
        Write(c.address, c.written);
        EXPECT_EQ(Read(c.address), c.read) << std::hex << c.address;
    }
    // The mirror reaches the window: $D040 reads what was stored at $D000.
    Write(0xD000, 0x77);
    EXPECT_EQ(Read(0xD040), 0x77);
    EXPECT_EQ(Read(0xD3C0), 0x77);
}

TEST_F(VicRegisters, D019ReadsLatchWithUnusedBitsSet) {
    EXPECT_EQ(Read(0xD019), 0x70);
    Write(0xD01A, 0x01);
    Write(0xD012, 0x10);
    RunTo(0x10, 0);
    EXPECT_EQ(Read(0xD019), 0xF1);
}

TEST_F(VicRegisters, RasterBit8AndCompareSplitBetweenD011AndD012) {
    Write(0xD012, 0x20);
    Write(0xD011, 0x9B); // compare bit 8 set
    EXPECT_EQ(vic.RasterCompare(), 0x120);
    // The stored bit 7 is the beam's, the written one only moved the compare.
    EXPECT_EQ(Read(0xD011) & 0x80, 0);
    EXPECT_EQ(Read(0xD011) & 0x7F, 0x1B);
    RunTo(0x105, 1);
    EXPECT_EQ(Read(0xD011) & 0x80, 0x80);
    EXPECT_EQ(Read(0xD012), 0x05);
    Write(0xD012, 0x40); // the compare's low byte; the raster still reads
    EXPECT_EQ(vic.RasterCompare(), 0x140);
    EXPECT_EQ(Read(0xD012), 0x05);
}

TEST_F(VicRegisters, RasterLatchSetWhileMaskedAndRaisedWhenUnmasked) {
    Write(0xD012, 100);
    RunTo(100, 2);
    EXPECT_EQ(vic.IrqLatch(), kVicIrqRaster);
    EXPECT_TRUE(irqs.empty());
    // Enabling the mask later in the line raises the line at once.
    Write(0xD01A, 0x01);
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].a, intptr_t(SourceBits(TInterruptSource::Vic)));
    EXPECT_EQ(irqs[0].b, 1);
    EXPECT_EQ(irqs[0].c, 0);
    EXPECT_EQ(vic.IrqLatch(), kVicIrqRaster | kVicIrqAny);
}

TEST_F(VicRegisters, CompareWriteOntoCurrentLineRaisesOnceWhenEnabled) {
    RunTo(40, 10);
    Write(0xD012, 40); // masked: no latch bit, no call
    EXPECT_EQ(vic.IrqLatch(), 0u);
    EXPECT_TRUE(irqs.empty());
    Write(0xD012, 41);
    Write(0xD01A, 0x01);
    irqs.clear();
    Write(0xD012, 40);
    Write(0xD012, 40); // unchanged: nothing more
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].b, 1);
    EXPECT_EQ(vic.IrqLatch(), kVicIrqRaster | kVicIrqAny);
    // Through $D011 bit 7 the same: compare 0x100 + 40 is not the line, back to 40 is.
    irqs.clear();
    Write(0xD011, 0x9B);
    EXPECT_TRUE(irqs.empty());
    Write(0xD011, 0x1B);
    EXPECT_EQ(irqs.size(), 1u);
}

TEST_F(VicRegisters, AcknowledgeReleasesTheLineWhenNothingEnabledRemains) {
    Write(0xD01A, 0x01);
    Write(0xD012, 20);
    RunTo(20, 1);
    irqs.clear();
    Write(0xD019, 0x01);
    EXPECT_EQ(vic.IrqLatch(), 0u);
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].b, 0);
    // Writing 0 with nothing enabled latched still releases the line.
    irqs.clear();
    Write(0xD019, 0x00);
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].b, 0);
}

TEST_F(VicRegisters, CollisionReadClearsButInspectionLeavesIt) {
    // Two sprites on one another at line 100, over blanks.
    for (uint16_t a = 0x0400; a < 0x07E8; ++a)
        Ram(a) = 32;
    for (int i = 0; i < 2; ++i) {
        Write(0xD000 + 2 * i, 100);
        Write(0xD001 + 2 * i, 100);
        Write(0x07F8 + i, 0x80); // data at $2000
    }
    for (int k = 0; k < 63; ++k)
        Ram(0x2000 + k) = 0xFF;
    Write(0xD015, 0x03);
    Write(0xD01A, 0x04);
    RunTo(102, 0);
    EXPECT_EQ(vic.IrqLatch() & kVicIrqSpriteSprite, kVicIrqSpriteSprite);
    EXPECT_EQ(memory.Peek(0xD01E), 0x03);
    EXPECT_EQ(memory.Peek(0xD01E), 0x03);
    EXPECT_NE(vic.IrqLatch() & kVicIrqSpriteSprite, 0u);
    irqs.clear();
    EXPECT_EQ(Read(0xD01E), 0x03);
    EXPECT_EQ(Read(0xD01E), 0x00);
    EXPECT_EQ(vic.IrqLatch(), 0u);
    ASSERT_FALSE(irqs.empty());
    EXPECT_EQ(irqs.back().b, 0);
}

TEST_F(VicRegisters, ColourRamReadsStoredNibbleUnderBusNoise) {
    Write(0xD800, 0xA7);
    EXPECT_EQ(Io(0x800), 0xA7); // the whole byte is stored
    RunTo(10, 5);
    // RC 0 + cycle 5 + line 9 = 14.
    EXPECT_EQ(Read(0xD800), 0xE7);
}

TEST_F(VicRegisters, LightPenLatchesOncePerFrame) {
    // Driven the way the CIA pair drives it: through its light-pen callback.
    const TCallback pen = TCallback::Of<&CVic::LatchLightPen>(&vic);
    Write(0xD01A, 0x08);
    irqs.clear();
    RunTo(100, 20);
    pen(0);
    EXPECT_EQ(Read(0xD013), ((20 + 51) % 63) * 8 / 2);
    EXPECT_EQ(Read(0xD014), 50);
    EXPECT_EQ(irqs.size(), 1u);
    // Further presses in the same frame change nothing.
    pen(1);
    RunTo(200, 30);
    pen(0);
    EXPECT_EQ(Read(0xD014), 50);
    EXPECT_EQ(irqs.size(), 1u);
    // The next frame latches again, but only on a fall of the line.
    pen(1);
    RunTo(10, 0);
    pen(1);
    EXPECT_EQ(Read(0xD014), 50);
    pen(0);
    EXPECT_EQ(Read(0xD014), 5);
    EXPECT_EQ(irqs.size(), 2u);
}

} // namespace
} // namespace CPU::test
