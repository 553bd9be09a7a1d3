#include "media/psid/tune_driver.h"

#include <cstring>

#include "machine/cia/cia_chip.h"
#include "media/psid/psid_file.h"

namespace CPU {

namespace {

// 6502 opcodes of the driver.
enum : uint8_t {
    kBrk = 0x00,
    kJsr = 0x20,
    kAndImmediate = 0x29,
    kRti = 0x40,
    kPha = 0x48,
    kJmpAbsolute = 0x4C,
    kCli = 0x58,
    kPla = 0x68,
    kJmpIndirect = 0x6C,
    kSei = 0x78,
    kStaAbsolute = 0x8D,
    kTxa = 0x8A,
    kTya = 0x98,
    kTay = 0xA8,
    kLdaImmediate = 0xA9,
    kTax = 0xAA,
    kLdaAbsolute = 0xAD,
    kTsx = 0xBA,
    kLdaAbsoluteX = 0xBD,
    kBeq = 0xF0,
};

// RAM vectors the KERNAL's interrupt entry jumps through, and the processor's own.
constexpr uint16_t kIrqVector = 0x0314;
constexpr uint16_t kBrkVector = 0x0316;
constexpr uint16_t kNmiVectorHw = 0xFFFA;
constexpr uint16_t kHardwareVectorBytes = 6; // NMI, reset, IRQ/BRK

constexpr uint8_t kCia1Page = 0xDC;    // CIA 1's registers at $DC00
constexpr uint8_t kStatusBreak = 0x10; // the B flag in the pushed status
constexpr uint8_t kStackPage = 0x01;
constexpr uint8_t kPushedStatus = 0x04; // $0104,X after PHA TXA PHA TYA PHA and TSX
constexpr uint8_t kIrqLow = uint8_t(kIrqVector), kIrqHigh = uint8_t(kIrqVector >> 8);
constexpr uint8_t kBrkLow = uint8_t(kBrkVector), kBrkHigh = uint8_t(kBrkVector >> 8);

// The handler and the installer; zero bytes are patched (offsets below).
// clang-format off
constexpr uint8_t kHandler[kDriverHandlerBytes] = {
    kJsr, 0, 0,                                         // +0  JSR play
    kLdaAbsolute, kCiaIcr, kCia1Page,                   // +3  LDA $DC0D: acknowledge
    kPla, kTay, kPla, kTax, kPla,                       // +6  Y, X and A of the entry
    kRti,                                               // +11
    kSei,                                               // +12 the installer
    kLdaImmediate, 0, kStaAbsolute, kIrqLow, kIrqHigh,  // +13 $0314 = <D
    kLdaImmediate, 0, kStaAbsolute, kIrqLow + 1, kIrqHigh, // +18 $0315 = >D
    kLdaImmediate, 0, kStaAbsolute, kCiaTaLo, kCia1Page,   // +23 timer A latch
    kLdaImmediate, 0, kStaAbsolute, kCiaTaHi, kCia1Page,   // +28
    kLdaImmediate, kCiaIcrSetTimerA, kStaAbsolute, kCiaIcr, kCia1Page, // +33
    kLdaImmediate, kCiaCraStartLoad, kStaAbsolute, kCiaCra, kCia1Page, // +38
    kCli,                                               // +43
    kJmpAbsolute, 0, 0,                                 // +44 wait here for ever
    kBrk, kBrk, kBrk, kBrk,                             // +47 after the init routine
};
// clang-format on
constexpr uint32_t kPlayOperand = 1;
constexpr uint32_t kVectorLowOperand = 14;
constexpr uint32_t kVectorHighOperand = 19;
constexpr uint32_t kTimerLowOperand = 24;
constexpr uint32_t kTimerHighOperand = 29;
constexpr uint32_t kWaitOperand = kDriverWait + 1;

// The KERNAL's interrupt entry, for tunes that switch its ROM off.
// clang-format off
constexpr uint8_t kEntry[kDriverEntryBytes] = {
    kPha, kTxa, kPha, kTya, kPha,              // +51
    kTsx,                                      // +56
    kLdaAbsoluteX, kPushedStatus, kStackPage,  // +57 the pushed status
    kAndImmediate, kStatusBreak,               // +60
    kBeq, 3,                                   // +62 to +67
    kJmpIndirect, kBrkLow, kBrkHigh,           // +64 BRK
    kJmpIndirect, kIrqLow, kIrqHigh,           // +67 IRQ
};
// clang-format on

// Candidates after the first: pages $08-$9F, then $C0-$CE; $CF00 when all are used.
constexpr uint16_t kFirstPsid = 0x0200;
constexpr uint16_t kFirstOther = 0x0800;
constexpr uint16_t kLowEnd = 0x9F00;
constexpr uint16_t kHighStart = 0xC000;
constexpr uint16_t kHighEnd = 0xCE00;
constexpr uint16_t kFallback = 0xCF00;
constexpr uint16_t kPage = 0x0100;

void PutWord(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

} // namespace

uint16_t ChooseDriverAddress(const PsidFile& tune) {
    const uint16_t first = tune.HasMagic() ? kFirstPsid : kFirstOther;
    if (!tune.IsPageUsed(first)) return first;
    for (uint32_t c = kFirstOther; c <= kLowEnd; c += kPage)
        if (!tune.IsPageUsed(uint16_t(c))) return uint16_t(c);
    for (uint32_t c = kHighStart; c <= kHighEnd; c += kPage)
        if (!tune.IsPageUsed(uint16_t(c))) return uint16_t(c);
    return kFallback;
}

uint32_t WriteTuneDriver(uint8_t* ram, uint16_t address, const PsidFile& tune, uint16_t timer) {
    uint8_t* d = ram + address;
    const uint16_t play = tune.PlayAddress();
    if (play == 0) {
        d[0] = kJmpAbsolute;
        PutWord(d + 1, address);
        return kDriverJumpBytes;
    }
    std::memcpy(d, kHandler, sizeof kHandler);
    PutWord(d + kPlayOperand, play);
    d[kVectorLowOperand] = uint8_t(address);
    d[kVectorHighOperand] = uint8_t(address >> 8);
    d[kTimerLowOperand] = uint8_t(timer);
    d[kTimerHighOperand] = uint8_t(timer >> 8);
    PutWord(d + kWaitOperand, uint16_t(address + kDriverWait));
    PutWord(ram + kBrkVector, uint16_t(address + kDriverInstaller));
    if (!tune.HasMagic()) return kDriverHandlerBytes;
    std::memcpy(d + kDriverEntry, kEntry, sizeof kEntry);
    for (uint16_t v = 0; v < kHardwareVectorBytes; v += 2)
        PutWord(ram + kNmiVectorHw + v, uint16_t(address + kDriverEntry));
    return kDriverHandlerBytes + kDriverEntryBytes;
}

} // namespace CPU
