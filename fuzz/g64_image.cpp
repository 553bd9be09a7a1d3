// G64 images from arbitrary bytes: the tables, blocks and speed blocks are never read
// outside the image, decoding ends, and a mounted G64 saves as a D64.

#include <cstddef>
#include <cstdint>

#include "machine/state/stream.h"
#include "media/disk/bit_stream.h"
#include "media/disk/disk64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CPU::G64::kMaxImage) return 0;
    CPU::Disk64 disk;
    CPU::CSMem in(TBuffer(data, uint32_t(size)), u"fuzz.g64");
    if (!disk.Open(in)) return 0;
    const uint32_t halves = disk.HalfTrackCount();
    for (uint32_t track = 0; track <= halves / 2 + 1; ++track)
        for (uint32_t half = 0; half < 2; ++half) {
            uint32_t cache = 0, length = 0;
            disk.SpeedZone(track, half, &cache);
            uint8_t* bytes = disk.TrackDataGrow(track, half, &length);
            if (!bytes) continue;
            // What the head does with a track: look for headers, write a few bits.
            TBitStream stream;
            stream.Init(bytes, length, true);
            CPU::G64::DecodeTrack(stream);
            stream.WriteBits(0x155, 9);
            disk.SetSpeedZone(CPU::G64::DefaultZone(track), track, half);
            disk.SetDirty(true);
        }
    CPU::Disk64Dos spare;
    disk.SyncSectors(spare);
    CPU::CSMem writer;
    disk.Save(writer);
    return 0;
}
