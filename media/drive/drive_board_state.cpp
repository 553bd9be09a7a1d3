// The drive's snapshot block: u32 tag 2 (the stream's tag for the rest of the block);
// u32 cycle account (millionths of a cycle); u32 cycles since reset; u32 disk-change
// pulse; u8 write protected; u8 device flag; then the memory, processor, VIA, disk and
// head blocks. Write protection comes back as 1 or 0: "Full" returns as "Disk Notch".

#include "machine/state/stream.h"
#include "media/drive/drive_board.h"

namespace CPU {

namespace {

constexpr uint32_t kStateTag = 2;
// The account never holds more than the longest step; anything beyond is no drive's.
constexpr uint32_t kMaxAccount = 64 * uint32_t(C1541Board::kCycleUnit);

// The caller's tag comes back when the block ends, however it ends.
class TTagScope {
public:
    explicit TTagScope(ISStream& stream) : stream_(stream), tag_(stream.GetTag()) {}
    ~TTagScope() { stream_.SetTag(tag_); }
    TTagScope(const TTagScope&) = delete;
    TTagScope& operator=(const TTagScope&) = delete;

private:
    ISStream& stream_;
    uint16_t tag_;
};

} // namespace

void C1541Board::SaveState(ISStream* stream) {
    TTagScope scope(*stream);
    stream->WriteU32(kStateTag);
    stream->SetTag(uint16_t(kStateTag));
    // The account is small and positive only between instructions: whole cycles owed.
    const int64_t account = account_ < 0 ? 0 : account_;
    stream->WriteU32(uint32_t(account > int64_t(kMaxAccount) ? kMaxAccount : account));
    stream->WriteU32(uint32_t(sinceReset_));
    stream->WriteU32(uint32_t(pulse_));
    stream->WriteU8(uint8_t(writeProtection_ >= kProtectNotch ? 1 : 0));
    stream->WriteU8(deviceFlag_);
    memory_.SaveState(stream);
    cpu_.SaveState(stream);
    vias_.SaveState(stream);
    disk_.SaveState(*stream);
    head_.SaveState(stream);
}

void C1541Board::LoadState(ISStream* stream) {
    TTagScope scope(*stream);
    uint32_t tag = 0, account = 0, sinceReset = 0, pulse = 0;
    uint8_t protect = 0, flag = 0;
    stream->ReadU32(&tag);
    stream->SetTag(uint16_t(tag));
    stream->ReadU32(&account);
    stream->ReadU32(&sinceReset);
    stream->ReadU32(&pulse);
    stream->ReadU8(&protect);
    stream->ReadU8(&flag);
    const int32_t reset = int32_t(sinceReset), change = int32_t(pulse);
    const bool valid = account <= kMaxAccount && reset >= -1 && reset < kResetPeriod &&
                       change >= -1 && change < kPulseLength && protect <= 1;
    if (stream->Failed() || !valid) {
        stream->MarkFailed();
        return;
    }
    // The blocks change the parts one after the other: a block that fails leaves the
    // stream failed, and the machine's loader puts the whole machine back.
    if (!memory_.LoadState(stream) || !cpu_.LoadState(stream) || !vias_.LoadState(stream) ||
        !disk_.LoadState(*stream) || !head_.LoadState(stream)) {
        stream->MarkFailed();
        return;
    }
    account_ = account;
    sinceReset_ = reset;
    pulse_ = change;
    writeProtection_ = protect;
    head_.SetIgnoreWrites(false);
    deviceFlag_ = flag;
    // The head has the restored disk's track under it at the saved position: the disk
    // coming back with the snapshot is no disk change for the DOS to notice.
    disk_.SetMediumChanged(false);
    synced_ = nullptr;
    busyStarted_ = lightStarted_ = false;
    busyTimer_.Reset();
    lightTimer_.Reset();
    idle_ = 0;
    checkCounter_ = 0;
}

} // namespace CPU
