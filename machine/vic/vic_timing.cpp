#include <algorithm>
#include <bit>

#include "machine/vic/vic.h"
#include "machine/vic/vic_io.h"

// The raster beam. A call covers the cycles s..e of the current line (e = s + n): an
// event in the window a..b happens in every call with e >= a and s <= b, an event at
// cycle k in the call with e >= k and s <= k. So a program sees the same interrupts and
// stalls whether the processor steps one cycle or eight at a time.
//
// Cycle numbers follow the 6569's line: the character fetches (c-accesses) of a bad line
// take the bus for cycles 11-53 ("The MOS 6567/6569 video controller (VIC-II) and its
// application in the Commodore 64", C. Bauer, 1996, section 3.6.3), sprites 0-2 are
// fetched at cycles 58-63 and sprites 3-7 at cycles 1-10.

namespace CPU {

namespace {
// Lines on which bad lines can happen (the display window's rows).
constexpr int32_t kFirstBadLine = 48;
constexpr int32_t kLastBadLine = 247;
// The work of the line start: fetched flags, geometry, row fetch, drawing.
constexpr uint32_t kLineStartCycle = 36;
} // namespace

uint32_t CVic::LineStateWord() const {
    return line_.rc | (uint32_t(line_.row) << 8) | (uint32_t(line_.flags) << 16);
}

void CVic::Steal(int32_t count, int32_t first, int32_t second) const {
    // A request of no cycles would still cost the processor a stall step of 2 cycles
    // (its minimum), so the stall would depend on how the line was stepped.
    if (count == 0 && second >= 0) return;
    stallLine_(count, first, second);
}

bool CVic::ClockEvents(uint32_t cycles) {
    uint8_t* io = Io();
    bool reported = false;
    uint32_t n = cycles;
    for (;;) {
        const uint32_t s = beam_.cycle;
        const uint32_t e = s + n;
        beam_.cycle = e;
        UpdateLineState(s, e, n, io);
        if (s <= 12) FetchSprites(3, 5, 0, e, io);
        if (e >= kLineStartCycle && !line_.started) StartLine(io);
        if (e >= 54 && s <= 55) StartSpriteDma(io);
        if (e >= 55) FetchSprites(0, 3, 58, e, io);
        if (e < kCyclesPerLine) break;
        // The line ends inside this call; the cycles past its end belong to the next.
        const uint32_t overrun = e - kCyclesPerLine;
        reported |= EndLine(overrun, io);
        beam_.cycle = 0;
        n = overrun;
    }
    PlanNextEvent(io);
    return reported;
}

// Every test of a Clock call is a window a..b on the cycle count (or a single cycle). With
// the registers unchanged, a call that ends before the first such a still ahead (and past
// every window already entered whose work repeats on each call) does nothing but move the
// beam, so the inline path may skip it. A register write clears the plan.
void CVic::PlanNextEvent(const uint8_t* io) {
    const uint32_t s = beam_.cycle;
    const int32_t line = beam_.line;
    const uint16_t flags = line_.flags;
    const uint8_t d011 = io[kVicControl1];
    uint32_t next = kCyclesPerLine;
    auto at = [&next, s](uint32_t k) {
        if (k > s && k < next) next = k;
    };
    // On the lines where the vertical border can flip, the beam passes the left edge
    // (pixel 24 or 31) in the call that ends at cycle 15 or 16 and starts by 15, or the
    // call reaches cycle 62. (DEN on line 48 is taken by the first call of the line.)
    if (line == 51 || line == 55 || line == 247 || line == 251) {
        at(15);
        at(16);
        at(62);
    }
    const bool badLine = line >= kFirstBadLine && line <= kLastBadLine &&
                         ((line ^ d011) & 7) == 0 && (flags & kLineDen);
    // The character fetch stalls on every call of cycles 11-53. The flags a bad line sets
    // up to cycle 57 are set by the first call that reaches their window.
    if (badLine || (flags & kLineBadFetch)) {
        if (s < 11) {
            at(11);
        } else if (s <= 53) {
            nextEvent_ = 0;
            return;
        }
    }
    if (line_.rc == 7) at(57);
    if (!line_.started) at(kLineStartCycle);
    // Sprites with DMA on and no fetch since cycle 36: sprites 3-7 are due from cycles 1,
    // 3, ... 9 (fetched by calls that start by cycle 12), sprites 0-2 from 59, 61, 63.
    const uint32_t waiting = sprites_.word & ~(sprites_.word >> 16) & 0xFF;
    if ((flags & kLineDen) && waiting != 0) {
        if ((waiting & 0xF8) && s <= 12) {
            const uint32_t due =
                2 * (static_cast<uint32_t>(std::countr_zero(waiting & 0xF8)) - 3) + 1;
            if (due <= s) {
                nextEvent_ = 0;
                return;
            }
            at(due);
        }
        if (waiting & 7) at(59 + 2 * static_cast<uint32_t>(std::countr_zero(waiting & 7)));
    }
    // DMA starts for an enabled sprite whose Y is the line's low byte (looked for only
    // while no earlier event is planned).
    if (const uint8_t enabled = io[kVicSpriteEnable]; enabled != 0 && s < 54 && next > 54) {
        for (uint32_t i = 0; i < 8; ++i) {
            if ((enabled >> i & 1) && io[kVicSprite0Y + 2 * i] == static_cast<uint8_t>(line)) {
                at(54);
                break;
            }
        }
    }
    nextEvent_ = next;
}

void CVic::UpdateLineState(uint32_t s, uint32_t e, uint32_t n, const uint8_t* io) {
    const int32_t line = beam_.line;
    uint16_t flags = line_.flags;
    if ((line < kFirstBadLine || line > 251) && !(flags & kLineBadFetch)) {
        // Above and below the window's rows and border edges (no bad line, no fetch, no
        // border flip-flop) only the row counter's test at cycle 57 applies.
        if (e >= 57 && s <= 57 && line_.rc == 7) {
            flags |= kLineRcSeven;
            if (!(flags & kLineBadLate)) flags |= kLineGoIdle;
            line_.flags = flags;
        }
        return;
    }
    const uint8_t d011 = io[kVicControl1];
    // DEN is looked at during line 48 only: set later, the frame stays blank.
    if (line == kFirstBadLine && (d011 & kVicDen)) flags |= kLineDen;
    if (line >= kFirstBadLine && line <= kLastBadLine && ((line ^ d011) & 7) == 0 &&
        (flags & kLineDen)) {
        flags |= kLineDisplay;
        if (e >= 11 && s <= 53) flags |= kLineBadFetch | kLineRowShown;
        if (e >= 13 && s <= 13) line_.rc = 0;
        if (e >= 53 && s <= 57) flags |= kLineBadLate;
    }
    if ((flags & kLineBadFetch) && e >= 11 && s <= 53) {
        // The 43 cycles 11..53 go to the character fetch chunk by chunk: the call that
        // crosses cycle 11 marks how many of its cycles lie in the window, calls inside
        // mark 3, the call that crosses cycle 54 reports what is left as a negative.
        const int32_t c = static_cast<int32_t>(e) - 11;
        if (c >= 43) {
            Steal(0, 0, std::max<int32_t>(static_cast<int32_t>(s), 11) - 54);
        } else {
            const int32_t x = s < 11 ? c : 3;
            Steal(std::min<int32_t>(c, static_cast<int32_t>(n)), 0, x);
        }
    }
    if (e >= 57 && s <= 57 && line_.rc == 7) {
        flags |= kLineRcSeven;
        if (!(flags & kLineBadLate)) flags |= kLineGoIdle;
    }
    // The vertical border flip-flop, compared when the beam passes the left edge.
    const bool rsel = (d011 & kVicRsel) != 0;
    const int32_t top = rsel ? 51 : 55;
    const int32_t bottom = rsel ? 251 : 247;
    if (line == top || line == bottom) {
        const int32_t left = (io[kVicControl2] & kVicCsel) ? 24 : 31;
        const int32_t x = static_cast<int32_t>((e + 51) % kCyclesPerLine) * 8;
        const bool passes =
            (x >= left && x - 8 * static_cast<int32_t>(n) <= left) || (e >= 62 && s <= 62);
        if (passes) {
            if (line == bottom)
                flags &= ~kLineOpen;
            else if (d011 & kVicDen)
                flags |= kLineOpen;
        }
    }
    line_.flags = flags;
}

void CVic::StartLine(const uint8_t* io) {
    line_.started = 1;
    sprites_.word &= ~0x00FF0000u;
    UpdateGeometry(true);
    if (line_.flags & kLineBadFetch) FetchRow(io);
    if (beam_.line >= kFirstVisibleLine && beam_.line <= kLastVisibleLine) DrawLine(beam_.line);
    AdvanceSpriteCounters(io);
}

bool CVic::EndLine(uint32_t overrun, uint8_t* io) {
    line_.started = 0;
    uint16_t flags = line_.flags;
    if ((flags & kLineRowShown) && (flags & kLineRcSeven)) {
        line_.row = line_.row >= 25 ? 0 : static_cast<uint8_t>(line_.row + 1);
        flags &= ~kLineRowShown;
    }
    if (flags & kLineGoIdle) flags &= ~(kLineGoIdle | kLineDisplay);
    if (flags & kLineDisplay)
        line_.rc = (line_.rc + 1) & 7;
    else
        flags &= ~kLineRowShown;
    flags &= ~(kLineRcSeven | kLineBadLate | kLineBadFetch);
    line_.flags = flags;

    bool reported = false;
    if (++beam_.line >= kLines) {
        ++beam_.frames;
        reported = beam_.frames % static_cast<uint32_t>(beam_.divisor) == 0;
        lightPen_ &= ~1u;
        // Only RC and the vertical border flip-flop survive the frame.
        line_.row = 0;
        line_.flags &= kLineOpen;
        sprites_.word &= ~0xFFFFu;
        lastRecords_ = records_;
        records_.count = 0;
        beam_.line = 0;
    }
    io[kVicRaster] = static_cast<uint8_t>(beam_.line);
    io[kVicControl1] =
        static_cast<uint8_t>((io[kVicControl1] & 0x7F) | ((beam_.line & 0x100) >> 1));

    const int32_t delay = static_cast<int32_t>(overrun);
    // Latched even while masked: enabling the mask later in the line raises it.
    if (beam_.line == irq_.compare) RaiseIrq(kVicIrqRaster, delay);
    if (collisions_.pendingBackground) {
        collisions_.pendingBackground = 0;
        RaiseIrq(kVicIrqSpriteBackground, delay);
    }
    if (collisions_.pendingSprite) {
        collisions_.pendingSprite = 0;
        RaiseIrq(kVicIrqSpriteSprite, delay);
    }
    return reported;
}

} // namespace CPU
