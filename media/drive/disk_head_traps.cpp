// Super Fast: two DOS routines of the head answered from the sector image.
//
// $F4D1 (JSR $F50A in the read job: set up the header, wait for the data block's SYNC,
// then read 256 bytes under BVC) stores the sector's bytes into the job's buffer and ends
// the job with OK at $F505. $F3BB (JSR $F556, wait for SYNC before a header) decodes the
// next header under the head and lands where the DOS would after reading it.
//
// Either trap takes the DOS's own road (the subroutine call it stands for) while the
// fast-loading flag is down or there is no sector image, and the read trap also when the
// image lacks the sector or its error byte marks it bad: the DOS then reads the GCR and
// reports the error itself.

#include <array>

#include "machine/cpu/processor.h"
#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"
#include "media/drive/disk_head.h"
#include "media/drive/via_pair.h"

namespace CPU {

namespace {

constexpr uint32_t kTrapCycles = 4;
constexpr uint32_t kJsrCycles = 6;

// DOS routines and landing points.
constexpr uint16_t kReadBlockSetup = 0xF50A; // header from the job, then wait for SYNC
constexpr uint16_t kReadJobOk = 0xF505;      // LDA #$01: the job ends with OK
constexpr uint16_t kWaitSync = 0xF556;
constexpr uint16_t kHeaderNone = 0xF41E; // no SYNC on the track
constexpr uint16_t kHeaderRetry = 0xF407;
constexpr uint16_t kHeaderFound = 0xF3E6;

// DOS zero page.
constexpr uint8_t kZpJob = 0x3D;         // the current job's buffer number
constexpr uint8_t kZpJobIds = 0x12;      // ID bytes per drive: $12/$13
constexpr uint8_t kZpHeader = 0x16;      // header: ID 1, ID 2, track, sector, checksum
constexpr uint8_t kZpBufferPtr = 0x30;   // $30/$31: the job's buffer
constexpr uint8_t kZpJobTrackPtr = 0x32; // $32/$33: the job's track and sector

// D64 error bytes: 0 (none recorded) and 1 mean the sector reads fine.
constexpr uint8_t kSectorOk = 1;

uint8_t ReadZp(CProcessor& cpu, uint8_t address) {
    const uint8_t operands[2] = {address, 0};
    uint8_t value = 0;
    cpu.ReadOperand(TAddressing::Zp, operands, &value);
    return value;
}

void WriteZp(CProcessor& cpu, uint8_t address, uint8_t value) {
    const uint8_t operands[2] = {address, 0};
    cpu.WriteOperand(TAddressing::Zp, operands, value);
}

// (zero page),Y with the processor's Y set to y.
uint8_t ReadIndirect(CProcessor& cpu, uint8_t pointer, uint8_t y) {
    cpu.SetY(y);
    const uint8_t operands[2] = {pointer, 0};
    uint8_t value = 0;
    cpu.ReadOperand(TAddressing::Izy, operands, &value);
    return value;
}

void WriteIndirect(CProcessor& cpu, uint8_t pointer, uint8_t y, uint8_t value) {
    cpu.SetY(y);
    const uint8_t operands[2] = {pointer, 0};
    cpu.WriteOperand(TAddressing::Izy, operands, value);
}

// The subroutine call the trap stands in for: the return address of a JSR at the trap
// (the program counter is one past it), then the routine.
void CallThrough(CProcessor& cpu, tContext& context, uint16_t routine) {
    cpu.PushPc(1);
    cpu.SetPc(routine);
    context.extra += kJsrCycles;
}

// Whether the image's error byte of a sector (when it has them) marks it bad.
bool SectorMarkedBad(const Disk64Dos& image, uint32_t track, uint32_t sector) {
    const uint32_t size = image.Bytes().Size();
    uint32_t sectors;
    if (size == Disk64Dos::kImage35Errors)
        sectors = Disk64Dos::kImage35;
    else if (size == Disk64Dos::kImage40Errors)
        sectors = Disk64Dos::kImage40;
    else
        return false;
    const int64_t offset = Disk64Dos::SectorOffset(track, sector);
    if (offset < 0) return true;
    const uint32_t at = sectors + uint32_t(offset / Disk64Dos::kSectorBytes);
    if (at >= size) return true;
    const uint8_t error = image.Bytes()[at];
    return error != 0 && error != kSectorOk;
}

} // namespace

void TDiskHead::TrapReadSector(CProcessor& cpu, const TInstruction&, tContext& context) {
    const Disk64Dos* image = sectorSource_ ? sectorSource_(sectorOwner_) : nullptr;
    if (!via_->fastLoadingActive || !image || image->IsEmpty()) {
        CallThrough(cpu, context, kReadBlockSetup);
        return;
    }
    const uint8_t x = uint8_t(2 * ReadZp(cpu, kZpJob));
    const uint8_t track = ReadIndirect(cpu, kZpJobTrackPtr, 0);
    const uint8_t sector = ReadIndirect(cpu, kZpJobTrackPtr, 1);
    const uint8_t* data = image->SectorPtr(track, sector);
    if (!data || SectorMarkedBad(*image, track, sector)) {
        CallThrough(cpu, context, kReadBlockSetup);
        return;
    }
    context.extra += kTrapCycles;
    WriteZp(cpu, kZpHeader, ReadZp(cpu, uint8_t(kZpJobIds + x)));
    WriteZp(cpu, kZpHeader + 1, ReadZp(cpu, uint8_t(kZpJobIds + 1 + x)));
    WriteZp(cpu, kZpHeader + 2, track);
    WriteZp(cpu, kZpHeader + 3, sector);
    for (uint32_t y = 0; y < Disk64Dos::kSectorBytes; ++y)
        WriteIndirect(cpu, kZpBufferPtr, uint8_t(y), data[y]);
    cpu.SetY(0); // as the DOS's loop leaves it
    cpu.SetPc(kReadJobOk);
}

void TDiskHead::TrapFindHeader(CProcessor& cpu, const TInstruction&, tContext& context) {
    const Disk64Dos* image = sectorSource_ ? sectorSource_(sectorOwner_) : nullptr;
    if (!via_->fastLoadingActive || !image || image->IsEmpty()) {
        CallThrough(cpu, context, kWaitSync);
        return;
    }
    context.extra += kTrapCycles;
    if (!stream_.start) {
        cpu.SetPc(kHeaderNone);
        return;
    }
    const std::array<uint8_t, G64::kHeaderBlock> h = G64::DecodeTrack(stream_);
    if (h[0] == 0) {
        cpu.SetPc(kHeaderNone);
        return;
    }
    if (h[0] != G64::kHeaderId || h[1] != (h[2] ^ h[3] ^ h[4] ^ h[5])) {
        cpu.SetPc(kHeaderRetry);
        return;
    }
    WriteZp(cpu, kZpHeader, h[4]);
    WriteZp(cpu, kZpJobIds, h[4]);
    WriteZp(cpu, kZpHeader + 1, h[5]);
    WriteZp(cpu, kZpJobIds + 1, h[5]);
    WriteZp(cpu, kZpHeader + 2, h[3]);
    WriteZp(cpu, kZpHeader + 3, h[2]);
    WriteZp(cpu, kZpHeader + 4, h[1]);
    cpu.SetPc(kHeaderFound);
}

} // namespace CPU
