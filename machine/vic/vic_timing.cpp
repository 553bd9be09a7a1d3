#include <algorithm>
#include <bit>

#include "machine/vic/vic.h"
#include "machine/vic/vic_io.h"

// The raster beam. A call covers the cycles s..e of the current line (e = s + n) and acts
// in each window of vic_timing.h that it touches, so a program sees the same interrupts
// and stalls whether the processor steps one cycle or eight at a time.

namespace CPU {

namespace {

// Whether the line is a bad line: a display line whose low three bits equal YSCROLL,
// in a frame whose DEN was set on line 48.
bool IsBadLine(int32_t line, uint8_t d011, uint16_t flags) {
    return line >= kVicFirstBadLine && line <= kVicLastBadLine && ((line ^ d011) & 7) == 0 &&
           (flags & CVic::kLineDen);
}

// The lines on which the vertical border can flip, for either RSEL.
bool IsBorderLine(int32_t line) {
    for (const tVicRows& rows : kVicRows)
        if (line == rows.top || line == rows.closes) return true;
    return false;
}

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
        if (s <= kVicSpritesAtLineStartLastCall) FetchSprites(kVicSpritesAtLineStart, e, io);
        if (e >= kVicLineStart && !line_.started) StartLine(io);
        if (e >= kVicSpriteDmaFirst && s <= kVicSpriteDmaLast) StartSpriteDma(io);
        if (e >= kVicSpritesAtLineEndFirstCall) FetchSprites(kVicSpritesAtLineEnd, e, io);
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
    // call reaches the compare at the line's end. (DEN on line 48 is taken by the first
    // call of the line.)
    if (IsBorderLine(line)) {
        for (const tVicColumns& columns : kVicColumns)
            at(static_cast<uint32_t>(columns.left + 7) / 8 + kVicCyclesPerLine -
               kVicBeamCycleOffset);
        at(kVicBorderCompare);
    }
    // The character fetch stalls on every call of its cycles. The flags a bad line sets
    // up to cycle 57 are set by the first call that reaches their window.
    if (IsBadLine(line, d011, flags) || (flags & kLineBadFetch)) {
        if (s < kVicFetchFirst) {
            at(kVicFetchFirst);
        } else if (s <= kVicFetchLast) {
            nextEvent_ = 0;
            return;
        }
    }
    if (line_.rc == 7) at(kVicRcCheck);
    if (!line_.started) at(kVicLineStart);
    // Sprites with DMA on and no fetch since the line start, each from its slot.
    const uint32_t waiting =
        sprites_.word & ~(sprites_.word >> kSpriteFetchedShift) & kSpriteDmaBits;
    if ((flags & kLineDen) && waiting != 0) {
        const tVicSpriteSlots& early = kVicSpritesAtLineStart;
        const uint32_t earlyBits = ((1u << early.count) - 1) << early.first;
        if ((waiting & earlyBits) && s <= kVicSpritesAtLineStartLastCall) {
            const uint32_t due =
                VicSpriteSlot(early, static_cast<uint32_t>(std::countr_zero(waiting & earlyBits)));
            if (due <= s) {
                nextEvent_ = 0;
                return;
            }
            at(due);
        }
        const tVicSpriteSlots& late = kVicSpritesAtLineEnd;
        const uint32_t lateBits = ((1u << late.count) - 1) << late.first;
        if (waiting & lateBits)
            at(VicSpriteSlot(late, static_cast<uint32_t>(std::countr_zero(waiting & lateBits))));
    }
    // DMA starts for an enabled sprite whose Y is the line's low byte (looked for only
    // while no earlier event is planned).
    if (const uint8_t enabled = io[kVicSpriteEnable];
        enabled != 0 && s < kVicSpriteDmaFirst && next > kVicSpriteDmaFirst) {
        for (uint32_t i = 0; i < 8; ++i) {
            if ((enabled >> i & 1) && io[kVicSprite0Y + 2 * i] == static_cast<uint8_t>(line)) {
                at(kVicSpriteDmaFirst);
                break;
            }
        }
    }
    nextEvent_ = next;
}

void CVic::UpdateLineState(uint32_t s, uint32_t e, uint32_t n, const uint8_t* io) {
    const int32_t line = beam_.line;
    uint16_t flags = line_.flags;
    if ((line < kVicFirstBadLine || line > kVicLastBorderLine) && !(flags & kLineBadFetch)) {
        // Above and below the window's rows and border edges (no bad line, no fetch, no
        // border flip-flop) only the row counter's test applies.
        if (e >= kVicRcCheck && s <= kVicRcCheck && line_.rc == 7) {
            flags |= kLineRcSeven;
            if (!(flags & kLineBadLate)) flags |= kLineGoIdle;
            line_.flags = flags;
        }
        return;
    }
    const uint8_t d011 = io[kVicControl1];
    // DEN is looked at during line 48 only: set later, the frame stays blank.
    if (line == kVicFirstBadLine && (d011 & kVicDen)) flags |= kLineDen;
    if (IsBadLine(line, d011, flags)) {
        flags |= kLineDisplay;
        if (e >= kVicFetchFirst && s <= kVicFetchLast) flags |= kLineBadFetch | kLineRowShown;
        if (e >= kVicRcReset && s <= kVicRcReset) line_.rc = 0;
        if (e >= kVicFetchLast && s <= kVicBadLateLast) flags |= kLineBadLate;
    }
    if ((flags & kLineBadFetch) && e >= kVicFetchFirst && s <= kVicFetchLast) {
        // The fetch's cycles go to the processor's stall chunk by chunk: the call that
        // crosses its first cycle marks how many of its cycles lie in the window, calls
        // inside mark 3, the call that crosses its end reports what is left as a negative.
        constexpr int32_t kFirst = kVicFetchFirst, kEnd = kVicFetchLast + 1;
        const int32_t c = static_cast<int32_t>(e) - kFirst;
        if (c >= static_cast<int32_t>(kVicFetchCycles)) {
            Steal(0, 0, std::max<int32_t>(static_cast<int32_t>(s), kFirst) - kEnd);
        } else {
            const int32_t x = s < kVicFetchFirst ? c : 3;
            Steal(std::min<int32_t>(c, static_cast<int32_t>(n)), 0, x);
        }
    }
    if (e >= kVicRcCheck && s <= kVicRcCheck && line_.rc == 7) {
        flags |= kLineRcSeven;
        if (!(flags & kLineBadLate)) flags |= kLineGoIdle;
    }
    // The vertical border flip-flop, compared when the beam passes the left edge.
    const tVicRows& rows = kVicRows[(d011 & kVicRsel) ? 1 : 0];
    if (line == rows.top || line == rows.closes) {
        const int32_t left = kVicColumns[(io[kVicControl2] & kVicCsel) ? 1 : 0].left;
        const int32_t x = VicBeamX(e);
        const bool passes = (x >= left && x - 8 * static_cast<int32_t>(n) <= left) ||
                            (e >= kVicBorderCompare && s <= kVicBorderCompare);
        if (passes) {
            if (line == rows.closes)
                flags &= ~kLineOpen;
            else if (d011 & kVicDen)
                flags |= kLineOpen;
        }
    }
    line_.flags = flags;
}

void CVic::StartLine(const uint8_t* io) {
    line_.started = 1;
    sprites_.word &= ~kSpriteFetchedBits;
    UpdateGeometry(true);
    if (line_.flags & kLineBadFetch) FetchRow(io);
    if (beam_.line >= kFirstVisibleLine && beam_.line <= kLastVisibleLine) DrawLine(beam_.line);
    AdvanceSpriteCounters(io);
}

bool CVic::EndLine(uint32_t overrun, uint8_t* io) {
    line_.started = 0;
    uint16_t flags = line_.flags;
    if ((flags & kLineRowShown) && (flags & kLineRcSeven)) {
        line_.row = line_.row >= kVicTextRows ? 0 : static_cast<uint8_t>(line_.row + 1);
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
        sprites_.word &= ~kSpriteDmaBits;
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
