#pragma once

// CPU::Disk64: the disk in a 1541. The drive head reads and writes its GCR form (the G64
// base); the rest of the system reads the D64 sector image kept beside it. The GCR image
// is rebuilt whenever a sector image comes in; the drive writes only GCR and sets dirty;
// the sector image catches up (decoded) only when someone asks for it or the disk is
// saved. A disk opened from a G64 file has no sector image of its own.

#include <cstdint>

#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"

namespace CPU {

class ISStream;

class Disk64 : public G64 {
public:
    // The snapshot block's version and kinds.
    static constexpr uint32_t kStateVersion = 1;
    static constexpr uint32_t kKindGcr = 0;
    static constexpr uint32_t kKindSectors = 1;
    static constexpr uint32_t kKindReference = 2;
    // What a snapshot may hold: an inflated or plain GCR image, a sector image, a name.
    static constexpr uint32_t kMaxStateImage = 1u << 20;
    // zlib's room for incompressible data: what compressing the largest image may give.
    static constexpr uint32_t kMaxStateCompressed = kMaxStateImage + (kMaxStateImage >> 8) + 64;
    static constexpr uint32_t kMaxStateName = 259;

    Disk64() = default;
    ~Disk64() override;

    // As the base, and the sector image goes too unless it is what the GCR image is
    // being built from.
    void Eject() override;

    // The disk becomes the source's image (a shared copy) and its GCR form; false, with
    // the disk empty, for a size that is no D64 size. reference is the disk box's.
    bool SetImage(const Disk64Dos& source, int32_t reference);
    // A host file by its name: ".g64" (any case) loads the GCR image unchanged, anything
    // else is read as a D64 or X64 image. False when it is not open or not usable.
    bool Open(ISStream& stream);
    // Writes a G64 file when the stream's name ends in ".g64", else a D64 image (decoded
    // from the GCR image when the drive wrote to it or there is no sector image).
    bool Save(ISStream& stream);
    // The sector image to read, brought up to date; a disk without one is decoded into
    // spare, which is returned then. Empty when there is no disk.
    Disk64Dos& SyncSectors(Disk64Dos& spare);

    // The snapshot block. A stream with a mode set (netplay) always carries the content,
    // uncompressed and without name, ID and dirty flag, so that every peer writes the same
    // bytes; LoadState refuses (and marks the stream) a block that does not fit what the
    // stream holds, and leaves the disk as it was then.
    bool SaveState(ISStream& stream);
    bool LoadState(ISStream& stream);

    const Disk64Dos& SectorImage() const { return sectors_; }
    int32_t Reference() const { return reference_; }
    void SetReference(int32_t reference) { reference_ = reference; }

private:
    // Builds the GCR image from the own sector image, keeping it.
    bool RebuildFromSectors();

    Disk64Dos sectors_;
    bool loading_ = false;
    int32_t reference_ = -1;
};

} // namespace CPU
