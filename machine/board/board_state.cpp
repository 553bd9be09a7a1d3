// The snapshot layout: head ("[CS]", version, mode, picture), the chips' sections in a
// fixed order, the SID table counter, the plugin flag and the end marker.
//
// A snapshot is untrusted input. The machine is saved to memory before a load and put
// back from there when any part of the file is refused, so a refused load leaves the
// machine exactly as it was.

#include <algorithm>

#include "machine/board/board.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/tape.h"

namespace CPU {

namespace {

constexpr uint16_t kDiskBoxBlockVersion = 1;
constexpr uint32_t kMaxDiskBoxName = 63;
constexpr uint32_t kSkipChunk = 65536;

// Reads and drops n bytes in pieces, so that a length read from the file never sizes an
// allocation by itself.
bool SkipBytes(ISStream* s, uint32_t n) {
    while (n > 0) {
        const uint32_t chunk = std::min(n, kSkipChunk);
        TBuffer dropped;
        if (!s->ReadBuffer(&dropped, chunk)) return false;
        n -= chunk;
    }
    return true;
}

} // namespace

bool CBoard::SaveState(ISStream* s) {
    if (!s) return false;
    return WriteSnapshot(s, !s->HasMode());
}

bool CBoard::WriteSnapshot(ISStream* s, bool withPicture) {
    s->SetVersion(kSnapshotVersion);
    s->WriteU32(kSnapshotMagic);
    s->WriteU32(kSnapshotVersion);
    s->WriteU8(kSnapshotMode);
    TBuffer picture;
    if (withPicture) picture = vic_.EncodeScreenImage(0, 0);
    // The length field holds 16 bits: a picture that does not fit is left out.
    if (picture.Size() > 0xFFFF) picture = TBuffer();
    s->WriteU16(uint16_t(picture.Size()));
    if (!picture.IsEmpty()) s->WriteBuffer(picture);

    memory_.SaveState(s);
    if (s->HasOption(2)) {
        s->WriteU32(kSnapshotEnd);
        return !s->Failed();
    }
    cpu_.SaveState(s);
    vic_.SaveState(s);
    cia_.SaveState(s);
    sid_.SaveState(*s);
    WriteDiskBoxSection(s);
    s->WriteU16(uint16_t(CSid::RandomIndex.load() % kRandomTableSize));
    s->WriteU8(uint8_t(0)); // no plugin block: the front end writes its own
    s->WriteU32(kSnapshotEnd);
    return !s->Failed();
}

void CBoard::WriteDiskBoxSection(ISStream* s) {
    // TODO(disk box): the disk box writes its entries here once it exists; until then
    // the box is empty.
    TBlockWriter block(*s, kDiskBoxBlockVersion);
    s->WriteU32(0);
}

bool CBoard::ReadDiskBoxSection(ISStream* s) {
    TBlockReader block(*s);
    uint32_t count = 0;
    s->ReadU32(&count);
    for (uint32_t i = 0; i < count && !s->Failed(); ++i) {
        uint32_t kind = 0, nameLength = 0, imageLength = 0;
        s->ReadU32(&kind);
        s->ReadU32(&nameLength);
        if (s->Failed() || kind > 1 || nameLength > kMaxDiskBoxName) return false;
        if (!SkipBytes(s, nameLength)) return false;
        s->ReadU32(&imageLength);
        // TODO(disk box): keep the entry (inflating its image) once the disk box exists.
        if (s->Failed() || !SkipBytes(s, imageLength)) return false;
    }
    return !s->Failed();
}

bool CBoard::ReadSnapshotHead(ISStream* s, uint32_t* version) {
    uint32_t magic = 0;
    s->ReadU32(&magic);
    if (s->Failed() || magic != kSnapshotMagic) return false;
    s->ReadU32(version);
    return !s->Failed() && *version <= kSnapshotVersion;
}

bool CBoard::ReadSnapshotBody(ISStream* s, uint32_t version) {
    s->SetVersion(version);
    if (version >= 3) {
        uint8_t mode = 0;
        uint16_t pictureLength = 0;
        s->ReadU8(&mode);
        s->ReadU16(&pictureLength);
        if (s->Failed() || !SkipBytes(s, pictureLength)) return false;
    }
    if (!memory_.LoadState(s) || s->Failed()) return false;
    if (s->HasOption(2)) {
        uint32_t end = 0;
        s->ReadU32(&end);
        return !s->Failed();
    }
    if (!cpu_.LoadState(s) || s->Failed()) return false;
    if (!vic_.LoadState(s) || s->Failed()) return false;
    if (!cia_.LoadState(s) || s->Failed()) return false;
    if (!sid_.LoadState(*s) || s->Failed()) return false;
    if (!ReadDiskBoxSection(s)) return false;
    uint16_t counter = 0;
    if (version >= 4) s->ReadU16(&counter);
    if (version >= 6) {
        uint8_t plugin = 0;
        s->ReadU8(&plugin);
        if (plugin != 0) {
            uint32_t length = 0;
            s->ReadU32(&length);
            if (s->Failed() || !SkipBytes(s, length)) return false;
        }
    }
    uint32_t end = 0;
    s->ReadU32(&end); // present in every version; its value is not compared
    if (s->Failed()) return false;
    CSid::RandomIndex.store(counter % kRandomTableSize);
    return true;
}

bool CBoard::LoadState(ISStream* s) {
    if (!s) return false;
    if (active_->Kind() == kKindSnapshots) {
        vic_.EnableOverlay(false);
        active_ = this;
        previousMenu_ = 0;
    }
    fastBoot_ = 0;

    // A wrong magic or version is refused before anything of the machine changes.
    uint32_t version = 0;
    if (!ReadSnapshotHead(s, &version)) return false;

    // The machine as it is now, to go back to when the file is refused part-way.
    CSMem backup;
    const uint32_t index = CSid::RandomIndex.load();
    WriteSnapshot(&backup, false);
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
        cia_.SetTape(oldTape);
        CSid::RandomIndex.store(index);
        return false;
    }
    delete oldTape;

    // TODO(disk box): put the box's current entries back into drives 8-11 (ReinsertAll).
    loop_->ResetNotify(&cia_);
    ApplyDiskSettings(s->HasMode());
    return true;
}

} // namespace CPU
