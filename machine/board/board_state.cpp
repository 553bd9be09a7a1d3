// The snapshot layout: head ("[CS]", version, mode, picture), the chips' sections in a
// fixed order, the SID table counter, the plugin flag and the end marker.
//
// A snapshot is untrusted input. The machine is saved to memory before a load and put
// back from there when any part of the file is refused, so a refused load leaves the
// machine exactly as it was.

#include <algorithm>
#include <memory>

#include "machine/board/board.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/tape.h"
#include "machine/state/state_io.h"

namespace CPU {

namespace {

// A chip's section, saved or loaded through the chip's own description; a load stops at
// the first section that is refused.
template <class TChip> void Section(TStateWriter& io, TChip& chip) {
    if constexpr (requires { chip.SaveState(io.Stream()); })
        chip.SaveState(io.Stream());
    else
        chip.SaveState(&io.Stream());
}
template <class TChip> void Section(TStateReader& io, TChip& chip) {
    if (!io.Ok()) return;
    if constexpr (requires { chip.LoadState(io.Stream()); })
        io.Check(chip.LoadState(io.Stream()));
    else
        io.Check(chip.LoadState(&io.Stream()));
}

} // namespace

struct CBoard::tSnapshotHead {
    uint32_t magic = kSnapshotMagic;
    uint32_t version = kSnapshotVersion;
};

// "[CS]" and the version; a newer version is refused before anything of the machine
// changes.
template <class TIo> void CBoard::SnapshotHead(TIo& io, tSnapshotHead& head) {
    io.U32(head.magic);
    if (!io.Ok() || head.magic != kSnapshotMagic) {
        io.Check(false);
        return;
    }
    io.U32(head.version);
    io.Check(head.version <= kSnapshotVersion);
}

// Everything after the version: the picture, the chips' sections in their fixed order,
// the disk box, the SID table counter, the plugin flag and the end marker. Streams with
// option 2 end after the memory section.
template <class TIo> void CBoard::SnapshotBody(TIo& io, const TBuffer& picture) {
    ISStream& s = io.Stream();
    if (io.StreamHas(3)) {
        uint8_t mode = kSnapshotMode;
        uint16_t pictureLength = static_cast<uint16_t>(picture.Size());
        io.U8(mode);
        io.U16(pictureLength);
        if (io.Ok()) io.Skipped(picture, pictureLength);
    }
    Section(io, memory_);
    uint32_t end = kSnapshotEnd; // present in every version; its value is not compared
    if (s.HasOption(2)) {
        if (io.Ok()) io.U32(end);
        return;
    }
    Section(io, cpu_);
    Section(io, vic_);
    Section(io, cia_);
    Section(io, sid_);
    if (!io.Ok()) return;
    DiskBoxSection(io);
    uint16_t counter = static_cast<uint16_t>(CSid::RandomIndex.load() % kRandomTableSize);
    if (io.StreamHas(4)) io.U16(counter);
    if (io.StreamHas(6)) {
        if constexpr (TIo::kLoading)
            ReadPluginBlock(io);
        else
            WritePluginBlock(io);
    }
    io.U32(end);
    if constexpr (TIo::kLoading) {
        if (io.Ok()) CSid::RandomIndex.store(counter % kRandomTableSize);
    }
}

namespace {

// The machine's own plugin block: flag 0 when it writes; when it reads, a block with flag
// 1 is read past.
template <class TIo> uint32_t MachinePluginBlock(TIo& io) {
    uint8_t flag = 0;
    io.U8(flag);
    if (flag == 0) return 0;
    uint32_t length = 0;
    io.U32(length);
    if (io.Ok()) io.Skipped(TBuffer(), length);
    return length;
}

} // namespace

void CBoard::WritePluginBlock(TStateWriter& io) {
    MachinePluginBlock(io);
}

uint32_t CBoard::ReadPluginBlock(TStateReader& io) {
    return MachinePluginBlock(io);
}

// The disk box's section: its entries, each a kind, a name and a compressed image. A
// machine's own backup leaves them out: the box keeps itself aside for that (Keep).
template <class TIo> void CBoard::DiskBoxSection(TIo& io) {
    ISStream& s = io.Stream();
    if constexpr (TIo::kLoading)
        io.Check(diskBox_.LoadState(&s));
    else if (backingUp_)
        diskBox_.SaveEmptyState(s);
    else
        diskBox_.SaveState(&s);
}

bool CBoard::SaveState(ISStream* s) {
    if (!s) return false;
    return WriteSnapshot(s, !s->HasMode());
}

bool CBoard::WriteSnapshot(ISStream* s, bool withPicture) {
    s->SetVersion(kSnapshotVersion);
    TStateWriter io(*s, kNoBlock);
    tSnapshotHead head;
    SnapshotHead(io, head);
    TBuffer picture;
    if (withPicture) picture = vic_.EncodeScreenImage(0, 0);
    // The length field holds 16 bits: a picture that does not fit is left out.
    if (picture.Size() > 0xFFFF) picture = TBuffer();
    SnapshotBody(io, picture);
    return io.Ok();
}

bool CBoard::ReadSnapshotHead(ISStream* s, uint32_t* version) {
    TStateReader io(*s, kNoBlock);
    tSnapshotHead head;
    SnapshotHead(io, head);
    *version = head.version;
    return io.Ok();
}

bool CBoard::ReadSnapshotBody(ISStream* s, uint32_t version) {
    s->SetVersion(version);
    TStateReader io(*s, kNoBlock);
    SnapshotBody(io, TBuffer());
    return io.Ok();
}

bool CBoard::LoadState(ISStream* s) {
    if (!s) return false;
    // A snapshot chosen in the browser or the game list is played on the machine.
    if (active_->Kind() == kKindSnapshots || active_->Kind() == kKindGameList) {
        vic_.EnableOverlay(false);
        active_ = this;
        previousMenu_ = 0;
    }
    fastBoot_ = 0;

    // A wrong magic or version is refused before anything of the machine changes.
    uint32_t version = 0;
    if (!ReadSnapshotHead(s, &version)) return false;
    // The serial bus starts over from the loaded state (or the restored one).
    kernalTraps_.Reset();

    // The machine as it is now, to go back to when the file is refused part-way. The
    // disk box, and the disks of drives that only refer to its entries, are kept aside.
    CSMem backup;
    const uint32_t index = CSid::RandomIndex.load();
    auto box = std::make_unique<CDiskBox::tKept>();
    diskBox_.Keep(*box);
    backingUp_ = true;
    WriteSnapshot(&backup, false);
    backingUp_ = false;
    const bool backedUp = !backup.Failed();

    // The tape the snapshot holds (in the CIA block) is the one the machine keeps: a
    // snapshot without one leaves none. The old tape waits aside until the load is
    // through, so that a refused file gives back the very same tape.
    ITape* oldTape = cia_.TakeTape();
    if (!ReadSnapshotBody(s, version)) {
        if (backedUp) {
            CSMem restore(backup.ReadAll());
            uint32_t own = 0;
            if (ReadSnapshotHead(&restore, &own)) ReadSnapshotBody(&restore, own);
        }
        diskBox_.Restore(*box);
        cia_.SetTape(oldTape);
        CSid::RandomIndex.store(index);
        return false;
    }
    delete oldTape;

    // The loaded box's entries go back into the drives that refer to them; what was
    // being typed belonged to the machine before.
    diskBox_.ReinsertAll();
    diskSelect_.StopTyping();
    loop_->ResetNotify(&cia_);
    ApplyDiskSettings(s->HasMode());
    return true;
}

} // namespace CPU
