#pragma once

// CPU::CVic: the PAL VIC-II (6569) of the machine, with the frame buffer it draws, the
// overlay screen that the menus draw on and the monitor's panels.
//
// The board clocks it after every processor step with that step's cycles. All per-call
// work is window tests on the cycle count; a raster line is drawn once, at its cycle 36.
// The chip plans the next cycle at which a call can act, so that the calls before it
// cost one comparison; a register write clears the plan.
// The register bytes live in the memory map's I/O backing store ($D000-$D03F, colour RAM
// at $D800): the chip reads them there when it needs them and keeps only what the array
// cannot hold.
//
//   vic.h               this interface
//   vic_timing.h        raster timing, display window and sprite slots as named facts
//   vic_io.h            the register bytes, inline for the chip's own files
//   vic_registers.cpp   construction, reset, the register window, interrupts, light pen
//   vic_timing.cpp      the raster beam: line state, bad lines, bus stalls, vertical border
//   vic_sprites.cpp     sprite DMA, fetches, counters, drawing, collisions, the records
//   vic_picture.cpp     geometry and fetch addresses, one raster line: border and modes
//   vic_screen.cpp      the current screen, overlay, coordinates, the PNG screen image,
//                       the overlay and monitor methods (forwards to the painter)
//   overlay_painter.h   fills, text, level bars, pictures and the monitor's panels
//   vic_state.cpp       the snapshot section

#include <cstdint>
#include <memory>

#include "base/buffer.h"
#include "machine/callback.h"
#include "machine/cpu/interrupt.h"
#include "machine/vic/overlay_painter.h"
#include "machine/vic/vic_timing.h"

namespace CPU {

class CMemory;
class CProcessor;
class IMemory;
class ISStream;

// Register numbers (offsets in the 64-byte window at $D000; mirrored up to $D3FF).
enum VicRegister : uint32_t {
    kVicSprite0X = 0x00, // X low byte of sprite n at 2n, Y at 2n + 1
    kVicSprite0Y = 0x01,
    kVicSpriteXHigh = 0x10,
    kVicControl1 = 0x11, // RST8 ECM BMM DEN RSEL YSCROLL(3)
    kVicRaster = 0x12,
    kVicLightPenX = 0x13,
    kVicLightPenY = 0x14,
    kVicSpriteEnable = 0x15,
    kVicControl2 = 0x16, // - - RES MCM CSEL XSCROLL(3)
    kVicSpriteExpandY = 0x17,
    kVicMemoryPointers = 0x18, // VM13-VM10 CB13-CB11 -
    kVicIrqLatch = 0x19,
    kVicIrqMask = 0x1A,
    kVicSpritePriority = 0x1B,
    kVicSpriteMulticolour = 0x1C,
    kVicSpriteExpandX = 0x1D,
    kVicSpriteSprite = 0x1E,
    kVicSpriteBackground = 0x1F,
    kVicBorderColour = 0x20,
    kVicBackground0 = 0x21, // 0x21-0x24: background colours 0-3
    kVicBackground1 = 0x22,
    kVicBackground2 = 0x23,
    kVicSpriteMulti0 = 0x25,
    kVicSpriteMulti1 = 0x26,
    kVicSprite0Colour = 0x27, // 0x27-0x2E
    kVicUnused = 0x2F,        // 0x2F-0x3F read $FF
};

// $D011 and $D016 bits.
constexpr uint8_t kVicRst8 = 0x80;
constexpr uint8_t kVicEcm = 0x40;
constexpr uint8_t kVicBmm = 0x20;
constexpr uint8_t kVicDen = 0x10;
constexpr uint8_t kVicRsel = 0x08;
constexpr uint8_t kVicMcm = 0x10;
constexpr uint8_t kVicCsel = 0x08;

// The 5-bit memory modes (tAddress::bank) the chip's fetches are looked at under: RAM
// everywhere, and the same with the character ROM at $D000-$DFFF (the PLA's CHAROM for the
// video chip in banks 0 and 2).
constexpr uint8_t kVicModeRam = 24;
constexpr uint8_t kVicModeCharacterRom = 26;

// Interrupt latch ($D019) and mask ($D01A) bits.
constexpr uint32_t kVicIrqRaster = 0x01;
constexpr uint32_t kVicIrqSpriteBackground = 0x02;
constexpr uint32_t kVicIrqSpriteSprite = 0x04;
constexpr uint32_t kVicIrqLightPen = 0x08;
constexpr uint32_t kVicIrqSources = 0x0F; // the four above
constexpr uint32_t kVicIrqAny = 0x80;     // latch only: an enabled source is latched

class CVic {
public:
    // PAL 6569: 312 raster lines of 63 cycles.
    static constexpr int32_t kLines = kVicLines;
    static constexpr uint32_t kCyclesPerLine = kVicCyclesPerLine;
    // The raster compare is 9 bits wide.
    static constexpr int32_t kRasterCompareMask = 0x1FF;
    // The frame covers raster lines 16-285 and 368 pixels, sprite X 0 at pixel 0.
    static constexpr int32_t kWidth = 368;
    static constexpr int32_t kFrameHeight = 270;
    static constexpr int32_t kOverlayHeight = 284;
    static constexpr int32_t kFirstVisibleLine = 16;
    static constexpr int32_t kLastVisibleLine = 285;
    static constexpr uint32_t kMaxSpriteRecords = 64;

    // Line flags (bits 16-31 of the line state word in a snapshot).
    static constexpr uint16_t kLineDisplay = 0x0001;  // display state (clear: idle)
    static constexpr uint16_t kLineRowShown = 0x0002; // a fetched row is being shown
    static constexpr uint16_t kLineDen = 0x0004;      // DEN was set on line 48
    static constexpr uint16_t kLineRcSeven = 0x0008;  // RC was 7 at cycle 57
    static constexpr uint16_t kLineGoIdle = 0x0010;   // idle at the end of this line
    static constexpr uint16_t kLineBadLate = 0x0020;  // bad line during cycles 53-57
    static constexpr uint16_t kLineBadFetch = 0x0040; // bad-line fetch on this line
    static constexpr uint16_t kLineOpen = 0x0100;     // vertical border flip-flop reset
    static constexpr uint16_t kLineFlagsKnown = 0x017F;

    // One sprite appearance in a frame: bits 0-7 the data block, 10-12 the sprite, 13 X
    // expansion, 14 Y expansion, 15-23 X, 24-31 Y.
    using SpriteRecord = uint32_t;

    CVic();
    explicit CVic(CMemory* memory);
    ~CVic();
    CVic(const CVic&) = delete;
    CVic& operator=(const CVic&) = delete;

    // ---- registers and interrupts (vic_registers.cpp) ----
    // Stores the map, clears the callbacks, divisor 2, first palette, registers the
    // register window, its mirror and colour RAM, then resets.
    void Init(CMemory* memory);
    // Frees the buffers and drops the palette.
    void Release();
    // Beam, frame counter, interrupts, collisions, line and sprite state, light pen,
    // geometry and the recorded frame size. Keeps compare value, divisor, palette,
    // callbacks and buffers.
    void Reset();

    // The interrupt line (source "VIC", on, delay), the NMI line (never driven) and the
    // bus stall request (count, first, second) of CPU::IInterrupt::StealCycles.
    void SetIrqCallback(const TInterruptLine& callback) { irqLine_ = callback; }
    void SetNmiCallback(const TInterruptLine& callback) { nmiLine_ = callback; }
    void SetStallCallback(const TLineCallback& callback) { stallLine_ = callback; }

    // The TIoMap handlers. mode kIoRead / kIoWrite; flags bit 0 is an inspection.
    // False: handled (a read wrote *value); true: the map does its default.
    bool RegisterAccess(uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);
    bool ColorRamRead(uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);
    // The light-pen input (0 = line low); CIA 1 port B bit 4. Returns 0 (the shape of
    // the CIA pair's TCallback).
    intptr_t LatchLightPen(intptr_t level);
    // Latches interrupt sources (kVicIrq* bits); true when the mask let one through to the
    // line. delay: see THoldOff.
    bool RaiseIrq(uint32_t sources, int32_t delay);
    void SetRasterCompare(int32_t value);

    // ---- raster timing (vic_timing.cpp) ----
    // Advances the beam by a step's cycles; true when this call wrapped the frame and
    // the frame counter is a multiple of the divisor. Most steps reach no cycle at which
    // the chip acts: those only move the beam.
    bool Clock(uint32_t cycles) {
        const uint32_t e = beam_.cycle + cycles;
        if (e < nextEvent_) [[likely]] {
            beam_.cycle = e;
            return false;
        }
        return ClockEvents(cycles);
    }

    int32_t RasterLine() const { return beam_.line; }
    uint32_t Cycle() const { return beam_.cycle; }
    uint32_t FrameCounter() const { return beam_.frames; }
    // 1 shows every frame, 2 every second one, 6 at high speed. Values below 1 give 1.
    void SetFrameDivisor(int32_t divisor) { beam_.divisor = divisor < 1 ? 1 : divisor; }
    int32_t FrameDivisor() const { return beam_.divisor; }
    int32_t RasterCompare() const { return irq_.compare; }
    uint32_t IrqLatch() const { return irq_.latch; }
    uint32_t IrqMask() const { return irq_.mask; }
    uint32_t LineStateWord() const;
    uint32_t SpriteWord() const { return sprites_.word; }

    // ---- picture (vic_picture.cpp, vic_sprites.cpp) ----
    // Recomputes geometry, mode and fetch addresses from $D011/$D016/$D018/$DD00;
    // atLineStart also refreshes the visible-rectangle copies. Makes the frame buffer.
    void UpdateGeometry(bool atLineStart);
    void DrawLine(int32_t line);
    // First record of the last frame under (x, y) (key -1) or with the key; the key is
    // the sprite number while the frame showed at most 8 records, else the data block.
    int32_t SpriteAt(int32_t key, int32_t* x, int32_t* y) const;
    uint32_t SpriteRecordCount() const { return lastRecords_.count; }

    // 0: the first palette table, 1: the second.
    void SetPalette(int32_t table);
    const uint32_t* Palette() const { return palette_; }
    static const uint32_t kPalettes[2][16];

    // ---- screens (vic_screen.cpp) ----
    void EnableOverlay(bool on);
    bool HasOverlay() const { return overlay_ != nullptr; }
    // The overlay when it exists, else the frame (null before the first frame).
    uint32_t* GetScreenBuffer();
    // The frame alone (kWidth x kFrameHeight, bottom row first), overlay or not; null
    // before the first frame. The netplay stream carries it.
    uint32_t* FrameBuffer() { return frame_.get(); }
    int32_t GetWidth() const { return visibleWidth_; }
    int32_t GetHeight() const { return visibleHeight_; }
    uint32_t GetBorderColor() const;
    bool GetVisibleRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
    void WindowToScreen(int32_t clientLeft, int32_t clientTop, int32_t clientWidth,
                        int32_t clientHeight, int32_t* x, int32_t* y, int32_t* column,
                        int32_t* row);
    void ScreenToWindow(int32_t clientLeft, int32_t clientTop, int32_t clientWidth,
                        int32_t clientHeight, int32_t* x, int32_t* y) const;
    // The visible screen as PNG (0 = its own size); empty when there is no screen.
    TBuffer EncodeScreenImage(int32_t width, int32_t height) const;
    // Set while the window last asked for the visible rectangle of the frame.
    bool IsCropped() const { return crop_ != 0; }
    // The window shows the whole buffer again (the configuration's "Hide Border" off).
    void ClearVisibleAreaFlag() { crop_ = 0; }
    // Text rows of the display window (25, or 24 with RSEL clear).
    int32_t TextRows() const { return geometry_.rows; }

    // ---- overlay drawing: forwards to TOverlayPainter (vic_screen.cpp) ----
    void FillScreen(int32_t colour);
    // An 8-bit text in the character ROM's glyphs; cut at kMaxText characters.
    void DrawText(const char* text, int32_t column, int32_t row, int32_t foreground,
                  int32_t background, bool upperCase);
    // 20 level bars from 20 bytes.
    void DrawLevelBars(const uint8_t* levels, int32_t column, int32_t row);
    // A picture of 4-bit colour indices, rows of width + 1 bytes with pixels pointing
    // at the first row's second byte, reduced by an integer factor; frame -1 draws no
    // rectangle around it.
    void DrawBitmap(int32_t x, const uint8_t* pixels, int32_t width, int32_t height, int32_t y,
                    int32_t factor, int32_t frameColour);
    static constexpr uint32_t kMaxText = TOverlayPainter::kMaxText;

    // ---- monitor panels: forwards to TOverlayPainter ----
    void DrawCpuState(CProcessor& processor, int32_t panel);
    void DrawMemoryDump(CProcessor& processor, IMemory& memory, int32_t address);
    void DrawDeviceLights(uint32_t lights);
    void DrawDriveLight(bool shown, uint32_t state);

    // ---- state (vic_state.cpp) ----
    void SaveState(ISStream* stream) const;
    // False, and the chip as it was, when the section is cut or holds a value that does
    // not fit.
    bool LoadState(ISStream* stream);

private:
    struct tBeam {
        int32_t line = 0;    // 0..311
        uint32_t cycle = 0;  // 0..62 between calls
        uint32_t frames = 0; // completed since reset or state load
        int32_t divisor = 2; // a frame is reported when frames % divisor == 0
    };
    struct tIrq {
        int32_t compare = 0; // 9 bits, kept over resets
        uint32_t mask = 0;   // bits 0-3
        uint32_t latch = 0;  // bits 0-3, bit 7 any enabled source latched
    };
    struct tCollisions {
        uint8_t spriteBackground = 0;  // $D01F
        uint8_t spriteSprite = 0;      // $D01E
        uint8_t pendingBackground = 0; // raise at the end of this line
        uint8_t pendingSprite = 0;
    };
    struct tLine {
        uint8_t rc = 0;      // row line counter, 0..7
        uint8_t row = 0;     // text row index, 0..25
        uint16_t flags = 0;  // kLine*
        uint8_t started = 0; // the work of cycle 36 is done
    };
    // tSprites::word.
    static constexpr uint32_t kSpriteDmaBits = 0x000000FF;     // DMA on, sprite n in bit n
    static constexpr uint32_t kSpriteFetchedBits = 0x00FF0000; // fetched since cycle 36
    static constexpr uint32_t kSpriteWordKnown = kSpriteDmaBits | kSpriteFetchedBits;
    static constexpr uint32_t kSpriteFetchedShift = 16;
    struct tSprites {
        uint32_t word = 0;       // kSprite*Bits
        uint8_t counter[8] = {}; // bits 0-6 sprite line 0..20, bit 7 Y-expansion toggle
        uint8_t data[8][3] = {}; // the next line's 24 pixel bits
    };
    struct tRecords {
        SpriteRecord entries[kMaxSpriteRecords] = {};
        uint32_t count = 0;
    };
    // What UpdateGeometry derives, in frame pixels and raster lines.
    struct tGeometry {
        int32_t left = 0, right = 0, width = 0, columns = 0, xOffset = 0;
        int32_t top = 0, bottom = 0, height = 0, rows = 0, yOffset = 0;
        uint32_t mode = 0; // ECM BMM MCM as bits 2 1 0
        uint16_t bank = 0;
        bool ultimax = false;
        uint16_t matrixBase = 0; // video matrix: bank + VM13-VM10 x 1024
        uint16_t matrix = 0;     // where its bytes are fetched (folded in Ultimax mode)
        uint8_t matrixBank = kVicModeRam;
        uint16_t characters = 0;
        uint8_t charactersBank = kVicModeRam;
        uint16_t bitmap = 0;
        bool valid = false; // the registers have been read since reset
        uint32_t key = 0;   // the inputs these fields were derived from
    };
    // The visible-rectangle copies.
    struct tVisible {
        int32_t first = 0, last = 0, top = 0, bottom = 0;
    };

    static bool AccessRegister(void* vic, uint16_t address, uint8_t* value, uint32_t mode,
                               uint32_t flags);
    static bool AccessColorRam(void* vic, uint16_t address, uint8_t* value, uint32_t mode,
                               uint32_t flags);

    // The snapshot section's fields, for both directions (vic_state.cpp).
    struct tSaved;
    template <class TIo> static void Fields(TIo& io, tSaved& saved);

    // The register bytes: the memory's I/O store, or a blank one while it has none.
    uint8_t* Io() const;
    void ReleaseIrqIfIdle();

    // Timing.
    bool ClockEvents(uint32_t cycles);
    // The first cycle of this line at which a Clock call would act, given the registers
    // as they are now (0: the next call acts whatever its length).
    void PlanNextEvent(const uint8_t* io);
    // A register write may move a bad line, the border or sprite DMA: the next call
    // looks at everything again.
    void Replan() { nextEvent_ = 0; }
    void UpdateLineState(uint32_t s, uint32_t e, uint32_t n, const uint8_t* io);
    void StartLine(const uint8_t* io);
    bool EndLine(uint32_t overrun, uint8_t* io);
    void Steal(int32_t count, int32_t first, int32_t second) const;

    // Fetches. A pointer to need readable bytes at the address, or null.
    const uint8_t* FetchPointer(uint16_t address, uint8_t bank, uint32_t need) const;
    void FetchRow(const uint8_t* io);

    // Sprites.
    // The sprites of one group of slots that are due by cycle e.
    void FetchSprites(const tVicSpriteSlots& slots, uint32_t e, const uint8_t* io);
    void StartSpriteDma(const uint8_t* io);
    void AdvanceSpriteCounters(const uint8_t* io);
    void DrawSprites(uint32_t* pixels, const uint8_t* io);
    void AddSpriteRecord(uint32_t sprite, uint8_t block, const uint8_t* io);

    // Picture.
    // flags: also mark the foreground pixels in lineFlags_ (sprites are drawn).
    void DrawCells(uint32_t* pixels, int32_t x, const uint8_t* io, bool flags);
    void Fill(uint32_t* pixels, int32_t from, int32_t to, uint32_t colour);
    void EnsureFrame();
    // At a line start: the visible-rectangle copies follow the geometry.
    void TakeVisible(bool atLineStart);

    // Screens.
    int32_t ScreenHeight() const { return overlay_ ? kOverlayHeight : recordedHeight_; }
    uint32_t* CurrentScreen() { return overlay_ ? overlay_.get() : frame_.get(); }
    // The current screen as the overlay painter draws on it.
    tOverlayScreen OverlayScreen();

    CMemory* memory_ = nullptr;
    TInterruptLine irqLine_;
    TInterruptLine nmiLine_;
    TLineCallback stallLine_;

    tBeam beam_;
    uint32_t nextEvent_ = 0; // Clock calls that end before this cycle only move the beam
    tIrq irq_;
    tCollisions collisions_;
    tLine line_;
    tSprites sprites_;
    uint32_t lightPen_ = 0; // bit 0 latched in this frame, bit 1 the input is low
    tRecords records_;      // this frame's
    tRecords lastRecords_;  // the finished frame's, searched by SpriteAt
    tGeometry geometry_;
    tVisible visible_;
    uint8_t backgroundIndex_ = 0; // $D021 latched on the last display line

    // Row buffers of the current text row (filled on bad lines).
    uint8_t rowColours_[kVicTextColumns] = {};
    uint8_t rowCodes_[kVicTextColumns] = {};
    // Per pixel of the line being drawn: bit 0 foreground graphics, bit 1 + i sprite i.
    uint16_t lineFlags_[kWidth] = {};

    const uint32_t* palette_ = kPalettes[0];
    std::unique_ptr<uint32_t[]> frame_;   // kWidth x kFrameHeight, bottom row first
    std::unique_ptr<uint32_t[]> overlay_; // kWidth x kOverlayHeight, bottom row first
    int32_t recordedWidth_ = 0, recordedHeight_ = 0;
    int32_t visibleWidth_ = 0, visibleHeight_ = 0;
    uint8_t crop_ = 0;
    uint32_t driveLight_ = 0; // the drive light's remembered state
    // Stands in for the I/O store while the memory has none (before power-on), so that a
    // clock or a register access never reaches through a null pointer.
    mutable uint8_t blankIo_[4096] = {};
};

} // namespace CPU
