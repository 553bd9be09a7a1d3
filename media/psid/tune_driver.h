#pragma once

// The tune driver: a small 6502 routine that the player writes into free RAM at an
// address D beside a PSID tune. The tune's init routine returns into BRK bytes at D+47;
// the BRK goes through the interrupt entry and the BRK vector $0316 to the installer at
// D+12, which points the IRQ vector $0314 at the handler at D, starts CIA 1's timer A with
// the tune's period and waits at D+44. Each timer interrupt then runs the play routine
// once and acknowledges the CIA.
//
//   D+0   JSR play / LDA $DC0D / PLA TAY PLA TAX PLA / RTI     the interrupt handler
//   D+12  SEI / $0314-$0315 = D / timer A latch = T / $DC0D = $81 / $DC0E = $11 / CLI
//   D+44  JMP D+44
//   D+47  BRK BRK BRK BRK                                     after the init routine
//   D+51  (magic "PSID" only) a copy of the KERNAL's interrupt entry: PHA TXA PHA TYA PHA,
//         the pushed status's B flag decides JMP ($0316) or JMP ($0314); the RAM vectors
//         $FFFA-$FFFF point here, for tunes that switch the KERNAL ROM off.
//
// A tune without a play address runs its own interrupt: its driver is JMP D, where the
// init routine returns to.

#include <cstdint>

namespace CPU {

class PsidFile;

// CIA 1 timer A periods: one play step per PAL frame (50 Hz) or per NTSC frame (60 Hz).
inline constexpr uint16_t kTuneTimer50Hz = 19640;
inline constexpr uint16_t kTuneTimer60Hz = 16367;
// How the tune's clock is started: the timer A interrupt enabled (ICR bit 7 sets), the
// timer started continuous with its latch loaded.
inline constexpr uint8_t kCiaIcrSetTimerA = 0x81;
inline constexpr uint8_t kCiaCraStartLoad = 0x11;

// Where the driver goes: the first candidate (for a "PSID" tune $0200, else $0800), then
// $0800, $0900 ... $9F00, then $C000 ... $CE00, the first one the tune leaves free
// (PsidFile::IsPageUsed); $CF00 when every candidate is used.
uint16_t ChooseDriverAddress(const PsidFile& tune);

// The driver's offsets.
inline constexpr uint16_t kDriverInstaller = 12; // the BRK vector's target
inline constexpr uint16_t kDriverWait = 44;      // JMP to itself
inline constexpr uint16_t kDriverAfterInit = 47; // the BRK bytes the init routine returns to
inline constexpr uint16_t kDriverEntry = 51;     // the interrupt entry of a "PSID" tune
inline constexpr uint32_t kDriverHandlerBytes = 51;
inline constexpr uint32_t kDriverEntryBytes = 19;
inline constexpr uint32_t kDriverJumpBytes = 3;

// Writes the tune's driver form at the address into the 64 KB RAM image, with the timer
// period for the handler's installer: with a play address the handler and installer, the
// BRK vector $0316 = D+12, and for a "PSID" tune also the interrupt entry with $FFFA-$FFFF
// pointing at it; without one only JMP D. The number of driver bytes written at D.
uint32_t WriteTuneDriver(uint8_t* ram, uint16_t address, const PsidFile& tune, uint16_t timer);

} // namespace CPU
