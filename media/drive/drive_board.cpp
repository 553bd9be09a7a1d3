#include "media/drive/drive_board.h"

#include "base/ascii.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

// The DOS idle loop: the jump that closes it, and the CLI that opens the main loop.
constexpr uint16_t kIdleLoopJump = 0xEC9B;
constexpr uint16_t kMainLoopStart = 0xEBE7;
// The byte-send routine: Compatible takes the byte where the 8-bit loop begins, Super
// Fast where the routine starts a byte; the Super Fast sector traps.
constexpr uint16_t kSendBitLoop = 0xE95C;
constexpr uint16_t kSendByteStart = 0xE919;
constexpr uint16_t kReadSector = 0xF4D1;
constexpr uint16_t kFindHeader = 0xF3BB;

} // namespace

C1541Board::C1541Board(uint8_t number, const IClock* clock)
    : cpu_(&memory_), vias_(memory_, uint8_t((number - 8) & 3)), head_(vias_, disk_),
      busyTimer_(clock), lightTimer_(clock) {
    vias_.SetIrqHandler(TInterruptLine::Of<&C1541Board::OnViaIrq>(this));
    // Byte ready reaches the processor's S.O. pin; CA2 of VIA 2 enables it and CB2 selects
    // reading or writing.
    const TCallback so = TCallback::Of<&C1541Board::OnSoLine>(this);
    vias_.Ca2Output(CMOS6522::kVia2).Add(so);
    vias_.Ca2Output(CMOS6522::kVia2).Add(TCallback::Of<&TDiskHead::OnByteReadyEnable>(&head_));
    vias_.Cb2Output(CMOS6522::kVia2).Add(TCallback::Of<&TDiskHead::OnHeadMode>(&head_));
    head_.ByteReady().Add(so);
    head_.ByteReady().Add(TCallback::Of<&CMOS6522::OnByteReady>(&vias_));
    head_.SetSectorSource(this, &C1541Board::SectorSource);
    InstallIdleTraps(true);
    Reset(true);
}

C1541Board::~C1541Board() = default;

void C1541Board::InstallIdleTraps(bool on) {
    cpu_.RemoveTrap(kIdleLoopJump);
    cpu_.RemoveTrap(kMainLoopStart);
    if (!on) return;
    cpu_.AddTrap(kIdleLoopJump, tTrap::Of<&C1541Board::TrapIdleLoop>(this), true);
    cpu_.AddTrap(kMainLoopStart, tTrap::Of<&C1541Board::TrapMainLoop>(this), true);
}

// ---- ROM, reset, settings --------------------------------------------------------------

void C1541Board::LoadDos() {
    if (settings_.romPath[0] != 0) {
        CSFile file(settings_.romPath);
        if (memory_.LoadRom(file)) return;
    }
    memory_.LoadRomResource();
}

void C1541Board::Reset(bool hard) {
    account_ = 0;
    Events().Clear();
    if (hard) {
        memory_.ReleaseBlocks();
        memory_.AllocateBlocks();
        LoadDos();
    }
    memory_.Clear();
    cpu_.ResetRegisters();
    vias_.Reset();
    head_.Reset();
    busyStarted_ = lightStarted_ = false;
    busyTimer_.Reset();
    lightTimer_.Reset();
    sinceReset_ = 0;
    idle_ = 0;
    pulse_ = -1;
    cpu_.Reset();
}

bool C1541Board::SetRomFile(const tDriveSettings* settings) {
    if (!settings) return false;
    tDriveSettings next = *settings;
    next.romPath[tDriveSettings::kRomPathUnits - 1] = 0; // a path always ends
    const bool changed = !AsciiEqualsNoCase(next.romPath, settings_.romPath);
    settings_ = next;
    idle_ = 0;
    if (changed) {
        InstallIdleTraps(false);
        memory_.ReleaseRom();
        bool own = false;
        if (settings_.romPath[0] != 0) {
            CSFile file(settings_.romPath);
            own = memory_.LoadRom(file);
        }
        // A user's ROM runs at full cost: its code need not match the traps' addresses.
        if (!own) {
            memory_.LoadRomResource();
            InstallIdleTraps(true);
        }
    }
    return true;
}

bool C1541Board::SetFastLoading(uint32_t setting) {
    fastLoading_ = setting;
    for (uint16_t address : {kSendBitLoop, kSendByteStart, kReadSector, kFindHeader})
        cpu_.RemoveTrap(address);
    switch (setting & kFastModeMask) {
    case kFastCompatible:
        cpu_.AddTrap(kSendBitLoop, tTrap::Of<&C1541Board::TrapSendByte>(this), true);
        break;
    case kFastSuper:
        cpu_.AddTrap(kSendByteStart, tTrap::Of<&C1541Board::TrapSendByteFast>(this), true);
        cpu_.AddTrap(kReadSector, tTrap::Of<&TDiskHead::TrapReadSector>(&head_), true);
        cpu_.AddTrap(kFindHeader, tTrap::Of<&TDiskHead::TrapFindHeader>(&head_), true);
        break;
    default:
        vias_.DropFastByte();
        vias_.fastLoadingActive = false;
        break;
    }
    return true;
}

void C1541Board::SetWriteProtection(uint32_t mode) {
    writeProtection_ = mode;
    SetWriteProtectSense(mode >= kProtectNotch);
    head_.SetIgnoreWrites(mode == kProtectFull);
}

void C1541Board::SetWriteProtectSense(bool protectedNow) {
    vias_.SetWriteProtected(protectedNow);
}

// ---- the bus ---------------------------------------------------------------------------

uint8_t C1541Board::GetLines(uint8_t atnReleased) {
    if (!atnReleased) idle_ = 0; // ATN wakes the drive
    vias_.ClearOutputsChanged();
    return vias_.BusOutputs(atnReleased != 0);
}

void C1541Board::SetLines(uint8_t lines) {
    if (!vias_.SetBusLines(lines)) return;
    head_.ResetMotorOffCycles();
    if (idle_ == kIdleMotorOff) idle_ = 0;
}

int32_t C1541Board::TakeEvent() {
    const int32_t value = vias_.pendingFastByte;
    vias_.pendingFastByte = -1;
    return value;
}

IUserPort* C1541Board::UserPortDevice() {
    return (fastLoading_ & kFastOfferUserPort) ? &vias_ : nullptr;
}

void* C1541Board::Medium(uint32_t index) {
    if (index == kMediumDisk) return &disk_;
    if (index == kMediumImage) {
        if ((fastLoading_ & kFastModeMask) != kFastSuper && !(fastLoading_ & kFastOfferImage))
            return nullptr;
        // The computer's LOAD reads this: it must see what the drive has written.
        return const_cast<Disk64Dos*>(SyncedSectors());
    }
    return nullptr;
}

const Disk64Dos* C1541Board::SyncedSectors() {
    if (disk_.IsEmpty()) return nullptr;
    const TBuffer& gcr = disk_.Image();
    if (head_.TakeWritten() || !synced_ || syncedFrom_ != gcr.ConstData() ||
        syncedSize_ != gcr.Size()) {
        synced_ = &disk_.SyncSectors(spare_);
        syncedFrom_ = gcr.ConstData();
        syncedSize_ = gcr.Size();
    }
    return synced_->IsEmpty() ? nullptr : synced_;
}

uint32_t C1541Board::StatusWord() {
    uint32_t status = head_.Track() & kStatusTrackMask;
    if (!vias_.led) return status;
    status |= kStatusLed;
    if (vias_.fastLoadingActive) status |= kStatusFast;
    if (head_.WriteCountdown() > 0) {
        status |= kStatusWriting;
        if (writeProtection_ >= kProtectNotch) status |= kStatusWriteRefused;
    }
    return status;
}

// ---- the clock -------------------------------------------------------------------------

void C1541Board::CheckLight() {
    if (idle_ >= 0 && vias_.led) {
        if (!lightStarted_) {
            lightTimer_.Lap();
            lightStarted_ = true;
        } else if (lightTimer_.Elapsed() >= kBusyAfterMs) {
            if (!busyStarted_) Events().Fire(0);
            busyTimer_.Lap();
            busyStarted_ = true;
        }
        return;
    }
    lightStarted_ = false;
    if ((busyStarted_ && busyTimer_.Elapsed() >= kQuietAfterMs) || idle_ < 0) {
        vias_.DropFastByte();
        vias_.fastLoadingActive = false;
        busyStarted_ = false;
        Events().Fire(1);
    }
}

bool C1541Board::UpdateActivitySlow(uint32_t cycles) {
    bool changed = false;
    if (disk_.MediumChanged()) {
        disk_.SetMediumChanged(false);
        head_.ReloadMedium();
        synced_ = nullptr;
        changed = true;
    }
    if (checkCounter_ >= kLightCheckCalls) {
        checkCounter_ = 0;
        CheckLight();
    }
    if (sinceReset_ != -1) {
        sinceReset_ += int32_t(cycles);
        if (sinceReset_ >= kResetPeriod) sinceReset_ = -1;
    } else if (changed) {
        // A disk going in covers the write-protect sensor for a moment, then uncovers it.
        pulse_ = 0;
        SetWriteProtectSense(true);
    }
    if (pulse_ != -1) {
        idle_ = 0;
        pulse_ += int32_t(cycles);
        if (pulse_ >= kPulseLength) {
            pulse_ = -1;
            SetWriteProtectSense(writeProtection_ >= kProtectNotch);
        } else if (pulse_ >= kPulseOffFrom) {
            SetWriteProtectSense(false);
        }
    }
    if (idle_ == 0) {
        idle_ = 1;
        head_.ResetMotorOffCycles();
    } else if (idle_ == 1 && head_.MotorOffCycles() == TDiskHead::kMotorOffLong) {
        idle_ = kIdleMotorOff;
        account_ = 0;
    }
    return IsAsleep();
}

inline void C1541Board::Advance(uint32_t cycles) {
    if (UpdateActivity(cycles)) return;
    account_ += int64_t(cycles) * kCycleUnit;
    // The drive runs while it owes cycles: an instruction runs once the computer's time
    // has passed the cycles charged for it, so the drive never acts ahead of the bus.
    while (account_ > 0) {
        const TStepResult result = cpu_.Step();
        if (result > TStepResult::Interrupt) {
            Reset(true);
            return;
        }
        const uint32_t used = cpu_.TakeStepCycles();
        account_ -= int64_t(used) * kCycleUnit;
        vias_.Tick(used);
        head_.Tick(used);
    }
}

void C1541Board::Clock(uint32_t cycles) {
    Advance(cycles);
}

bool C1541Board::ClockIfIdle(uint32_t cycles) {
    if (!C1541Board::IsIdle()) return false;
    Advance(cycles);
    return true;
}

void C1541Board::ClockSteps(const uint32_t* steps, uint32_t count, const TCallback& refresh) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!C1541Board::IsIdle()) refresh(0);
        Advance(steps[i]);
    }
}

} // namespace CPU
