#pragma once

// A video chip on a powered-on memory map with the character ROM, and recorders for the
// lines it drives (IRQ, bus stall) that note the beam position of every call.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/callback.h"
#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

namespace CPU::test {

inline std::string SharedPath(const char* name) {
    return std::string(OMBREL_SHARED_DIR) + "/" + name;
}

// The 4 KB character ROM image, or empty when the file is absent.
inline std::vector<uint8_t> CharacterRom() {
    std::ifstream in(SharedPath("roms/chargen-901225-01.bin"), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() != 4096) bytes.clear();
    return bytes;
}

struct tLineCall {
    uint64_t cycle; // absolute cycle at the end of the Clock call that made it
    int32_t line;   // raster line while it was made
    intptr_t a, b, c;
};

class VicTest : public ::testing::Test {
protected:
    static constexpr uint32_t kFrameCycles = 312 * 63;

    void SetUp() override {
        chargen = CharacterRom();
        memory.AllocateRam();
        if (!chargen.empty())
            memory.LoadRomBytes(kBankCharacters, chargen.data(),
                                static_cast<uint32_t>(chargen.size()));
        memory.PowerOn();
        vic.Init(&memory);
        vic.SetIrqCallback(TInterruptLine::Of<&VicTest::OnIrq>(this));
        vic.SetStallCallback(TLineCallback::Of<&VicTest::OnStall>(this));
    }

    bool HasCharacterRom() const { return !chargen.empty(); }

    void OnIrq(TInterruptSource source, bool on, int32_t delay) {
        irqs.push_back({now, vic.RasterLine(), intptr_t(SourceBits(source)), on, delay});
    }
    intptr_t OnStall(intptr_t count, intptr_t first, intptr_t second) {
        stalls.push_back({now, vic.RasterLine(), count, first, second});
        return 0;
    }

    // One Clock call; `now` is the absolute cycle once it is done.
    bool Clock(uint32_t n) {
        now += n;
        const bool frame = vic.Clock(n);
        frames += frame ? 1 : 0;
        return frame;
    }
    void RunCycles(uint64_t n, uint32_t step = 1) {
        while (n > 0) {
            const uint32_t s = n < step ? static_cast<uint32_t>(n) : step;
            Clock(s);
            n -= s;
        }
    }
    // Up to the given line and cycle of the current frame (or the next one).
    void RunTo(int32_t line, uint32_t cycle) {
        while (vic.RasterLine() != line || vic.Cycle() != cycle)
            Clock(1);
    }
    void RunFrame() { RunCycles(kFrameCycles, 4); }

    void Write(uint16_t address, uint8_t value) { memory.WriteByte(address, value); }
    uint8_t Read(uint16_t address) { return memory.ReadByte(address); }
    uint8_t& Io(uint32_t reg) { return memory.IoStore()[reg]; }
    uint8_t& Ram(uint16_t address) { return memory.Ram()[address]; }

    // A pixel of the machine's frame by raster line (top-down).
    uint32_t Pixel(int32_t x, int32_t line) {
        const uint32_t* frame = vic.GetScreenBuffer();
        return frame[(CVic::kLastVisibleLine - line) * CVic::kWidth + x];
    }
    // A pixel of the current screen by its top-down y.
    uint32_t ScreenPixel(int32_t x, int32_t y) {
        const uint32_t* screen = vic.GetScreenBuffer();
        return screen[(vic.GetHeight() - 1 - y) * CVic::kWidth + x];
    }
    uint32_t Colour(uint32_t index) const { return CVic::kPalettes[0][index & 15]; }

    // The glyph row of a screen code in the ROM (upper-case set first).
    uint8_t Glyph(uint32_t code, uint32_t row, bool upperCase = true) const {
        return chargen[(upperCase ? 0 : 2048) + code * 8 + row];
    }

    // Reads back one 8 x 8 cell drawn in the given foreground colour: the ASCII character
    // whose glyph it shows, or '?' when none matches.
    char ReadCell(int32_t x, int32_t y, uint32_t foreground, bool upperCase = false) {
        uint8_t rows[8];
        for (int32_t g = 0; g < 8; ++g) {
            uint8_t bits = 0;
            for (int32_t b = 0; b < 8; ++b)
                bits = static_cast<uint8_t>(bits << 1 | (ScreenPixel(x + b, y + g) == foreground));
            rows[g] = bits;
        }
        auto matches = [&](uint32_t code) {
            for (uint32_t g = 0; g < 8; ++g)
                if (Glyph(code, g, upperCase) != rows[g]) return false;
            return true;
        };
        for (uint32_t code = 32; code < 64; ++code)
            if (matches(code)) return static_cast<char>(code);
        for (uint32_t code = 65; code <= 90; ++code)
            if (matches(code)) return static_cast<char>(code);
        // Codes 1-26 are the small letters of the lower-case set, capitals in the other.
        for (uint32_t code = 1; code <= 26; ++code)
            if (matches(code)) return static_cast<char>((upperCase ? 'A' : 'a') + code - 1);
        if (matches(0)) return '@';
        return '?';
    }
    // A run of cells on the text grid of the overlay, trailing blanks dropped.
    std::string ReadOverlayText(int32_t column, int32_t row, int32_t count, uint32_t foreground) {
        std::string s;
        for (int32_t i = 0; i < count; ++i)
            s += ReadCell(24 + 8 * (column + i), 43 + 8 * row, foreground);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    std::vector<uint8_t> chargen;
    CMemory memory;
    CVic vic;
    uint64_t now = 0;
    int frames = 0;
    std::vector<tLineCall> irqs;
    std::vector<tLineCall> stalls;
};

} // namespace CPU::test
