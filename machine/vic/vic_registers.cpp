#include "machine/memory/memory.h"
#include "machine/vic/vic.h"
#include "machine/vic/vic_io.h"

// Construction, reset, the register window at $D000-$D03F, colour RAM reads, the
// interrupt latch and mask, and the light pen.

namespace CPU {

// The two palettes, 0x00RRGGBB, in colour-index order (black, white, red, cyan, purple,
// green, blue, yellow, orange, brown, light red, dark grey, grey, light green, light
// blue, light grey).
const uint32_t CVic::kPalettes[2][16] = {
    {0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43, 0x352879, 0xB8C76F, 0x6F4F25,
     0x433900, 0x9A6759, 0x444444, 0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595},
    {0x191D19, 0xFCF9FC, 0x933A4C, 0xB6FAFA, 0xD27DED, 0x6ACF6F, 0x4F44D8, 0xFBFB8B, 0xD89C5B,
     0x7F5307, 0xEF839F, 0x575753, 0xA3A7A7, 0xB7FBBF, 0xA397FF, 0xEFE9E7},
};

CVic::CVic() = default;

CVic::CVic(CMemory* memory) {
    Init(memory);
}

CVic::~CVic() {
    Release();
}

void CVic::Init(CMemory* memory) {
    memory_ = memory;
    irqLine_ = TInterruptLine();
    nmiLine_ = TInterruptLine();
    stallLine_ = TLineCallback();
    beam_.divisor = 2;
    palette_ = kPalettes[0];
    if (memory_ != nullptr) {
        TIoRange window;
        window.base = 0xD000;
        window.size = 0x40;
        window.mask = kIoReadWrite;
        window.object = this;
        window.handler = &CVic::AccessRegister;
        memory_->MapIoArea(window, false);
        // Colour RAM: only reads need the chip (the high nibble is not stored); writes
        // keep the whole byte in the backing store.
        TIoRange colours;
        colours.base = 0xD800;
        colours.size = 0x400;
        colours.mask = kIoRead;
        colours.object = this;
        colours.handler = &CVic::AccessColorRam;
        memory_->MapIoArea(colours, false);
        // The chip decodes only A0-A5: $D040-$D3FF repeat the window.
        TIoRange mirror;
        mirror.base = 0xD040;
        mirror.size = 0x3C0;
        mirror.mirrorBase = 0xD000;
        mirror.mirrorStep = 0x40;
        memory_->MapIoArea(mirror, false);
    }
    Reset();
}

void CVic::Release() {
    frame_.reset();
    overlay_.reset();
    recordedWidth_ = recordedHeight_ = 0;
    visibleWidth_ = visibleHeight_ = 0;
    palette_ = kPalettes[0];
}

void CVic::Reset() {
    beam_.line = 0;
    beam_.cycle = 0;
    beam_.frames = 0;
    nextEvent_ = 0;
    irq_.latch = 0;
    irq_.mask = 0;
    collisions_ = tCollisions();
    line_ = tLine();
    sprites_ = tSprites();
    lightPen_ = 0;
    records_.count = 0;
    lastRecords_.count = 0;
    geometry_ = tGeometry();
    visible_ = tVisible();
    backgroundIndex_ = 0;
    // The next geometry update makes the frame buffer again.
    recordedWidth_ = recordedHeight_ = 0;
    if (!overlay_) visibleWidth_ = visibleHeight_ = 0;
}

void CVic::SetPalette(int32_t table) {
    palette_ = kPalettes[table == 1 ? 1 : 0];
}

bool CVic::AccessRegister(void* vic, uint16_t address, uint8_t* value, uint32_t mode,
                          uint32_t flags) {
    return static_cast<CVic*>(vic)->RegisterAccess(address, value, mode, flags);
}

bool CVic::AccessColorRam(void* vic, uint16_t address, uint8_t* value, uint32_t mode,
                          uint32_t flags) {
    return static_cast<CVic*>(vic)->ColorRamRead(address, value, mode, flags);
}

void CVic::ReleaseIrqIfIdle() {
    if ((irq_.latch & irq_.mask & kVicIrqSources) == 0) {
        irq_.latch &= ~kVicIrqAny;
        irqLine_(TInterruptSource::Vic, false, 0);
    }
}

bool CVic::RegisterAccess(uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags) {
    const uint32_t reg = address & 0x3F;
    uint8_t* io = Io();
    const bool inspect = (flags & kAccessInspect) != 0;
    if (mode & kIoRead) {
        switch (reg) {
        case kVicRaster: *value = static_cast<uint8_t>(beam_.line); return false;
        case kVicControl2: *value = io[reg] | 0xC0; return false;
        case kVicMemoryPointers: *value = io[reg] | 0x01; return false;
        case kVicIrqLatch:
            // Bits 4-6 are not connected and read as 1.
            *value = static_cast<uint8_t>((irq_.latch & (kVicIrqAny | kVicIrqSources)) | 0x70);
            return false;
        case kVicIrqMask: *value = static_cast<uint8_t>(irq_.mask | 0xF0); return false;
        case kVicSpriteSprite:
            *value = collisions_.spriteSprite;
            if (!inspect) {
                collisions_.spriteSprite = 0;
                collisions_.pendingSprite = 0;
                irq_.latch &= ~kVicIrqSpriteSprite;
                ReleaseIrqIfIdle();
            }
            return false;
        case kVicSpriteBackground:
            *value = collisions_.spriteBackground;
            if (!inspect) {
                collisions_.spriteBackground = 0;
                collisions_.pendingBackground = 0;
                irq_.latch &= ~kVicIrqSpriteBackground;
                ReleaseIrqIfIdle();
            }
            return false;
        default:
            if (reg >= kVicUnused) {
                *value = 0xFF;
                return false;
            }
            if (reg >= kVicBorderColour) {
                *value = io[reg] | 0xF0;
                return false;
            }
            return true; // raw, $D011 bit 7 included (the beam keeps it current)
        }
    }
    // A write.
    const uint8_t v = *value;
    Replan();
    switch (reg) {
    case kVicControl1:
        // Bit 7 is the compare's bit 8; the stored bit 7 stays the beam's.
        *value = static_cast<uint8_t>((v & 0x7F) | (io[kVicControl1] & kVicRst8));
        SetRasterCompare((irq_.compare & 0xFF) | ((v & 0x80) << 1));
        return true;
    case kVicRaster: SetRasterCompare((irq_.compare & 0x100) | v); return false;
    case kVicIrqLatch:
        // A 1 acknowledges a source.
        irq_.latch &= ~static_cast<uint32_t>(v & 0x7F);
        ReleaseIrqIfIdle();
        return false;
    case kVicIrqMask:
        irq_.mask = v & kVicIrqSources;
        if (irq_.mask & irq_.latch & kVicIrqSources) {
            irq_.latch |= kVicIrqAny;
            irqLine_(TInterruptSource::Vic, true, 0);
        } else {
            irq_.latch &= ~kVicIrqAny;
            irqLine_(TInterruptSource::Vic, false, 0);
        }
        return false;
    case kVicSpriteSprite:
    case kVicSpriteBackground: return false; // read only
    default: return true;
    }
}

bool CVic::ColorRamRead(uint16_t address, uint8_t* value, uint32_t /*mode*/, uint32_t /*flags*/) {
    // Colour RAM is 4 bits wide; the upper nibble is whatever the bus last carried,
    // modelled from the beam so that it changes like open bus does.
    const uint8_t stored = Io()[(address - 0xD000) & 0xFFF] & 0x0F;
    const uint32_t noise =
        line_.rc + beam_.cycle + static_cast<uint32_t>(beam_.line > 0 ? beam_.line - 1 : 0);
    *value = static_cast<uint8_t>(stored | ((noise & 0x0F) << 4));
    return false;
}

void CVic::SetRasterCompare(int32_t value) {
    value &= 0x1FF;
    if (value == irq_.compare) return;
    const bool wasEqual = irq_.compare == beam_.line;
    irq_.compare = value;
    // A compare that moves onto the current line fires at once (only when enabled).
    if ((irq_.mask & kVicIrqRaster) && value == beam_.line && !wasEqual) {
        irq_.latch |= kVicIrqRaster | kVicIrqAny;
        irqLine_(TInterruptSource::Vic, true, 0);
    }
}

bool CVic::RaiseIrq(uint32_t sources, int32_t delay) {
    irq_.latch |= sources;
    if (irq_.mask & sources) {
        irq_.latch |= kVicIrqAny;
        irqLine_(TInterruptSource::Vic, true, delay);
        return true;
    }
    return false;
}

intptr_t CVic::LatchLightPen(intptr_t level) {
    const bool low = level == 0;
    if (low && !(lightPen_ & 2)) {
        if (!(lightPen_ & 1)) {
            lightPen_ |= 1;
            const uint32_t x = static_cast<uint32_t>(VicBeamX(beam_.cycle));
            if (memory_ != nullptr && memory_->IoStore() != nullptr) {
                tAddress a;
                a.address = 0xD000 + kVicLightPenX;
                memory_->WriteIo(&a, static_cast<uint8_t>(x / 2));
                a.address = 0xD000 + kVicLightPenY;
                a.bank = tAddress::kCurrentBank;
                memory_->WriteIo(&a, static_cast<uint8_t>(beam_.line / 2));
            } else {
                Io()[kVicLightPenX] = static_cast<uint8_t>(x / 2);
                Io()[kVicLightPenY] = static_cast<uint8_t>(beam_.line / 2);
            }
            RaiseIrq(kVicIrqLightPen, 0);
        }
        lightPen_ |= 2;
    } else if (!low) {
        lightPen_ &= ~2u;
    }
    return 0;
}

} // namespace CPU
