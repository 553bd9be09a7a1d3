// D64 and X64 images from arbitrary bytes: every DOS operation stays inside the image and
// ends, and a file that is written reads back whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"

namespace {

using CPU::Disk64Dos;

// Small inputs grow to an image size so that the DOS layer sees a usable disk: the
// bytes become its start (the first tracks) and, for the directory track, its BAM and
// first directory sectors.
Disk64Dos ImageFrom(const uint8_t* data, size_t size) {
    Disk64Dos disk;
    const uint32_t n = size > Disk64Dos::kMaxImageFile ? Disk64Dos::kMaxImageFile : uint32_t(size);
    CPU::CSMem stream(TBuffer(data, n), (size & 1) ? u"fuzz.x64" : u"fuzz.d64");
    disk.LoadImage(stream, true);
    if (disk.TrackCount() == 0) {
        static const uint32_t kSizes[4] = {Disk64Dos::kImage35, Disk64Dos::kImage35Errors,
                                           Disk64Dos::kImage40, Disk64Dos::kImage40Errors};
        std::vector<uint8_t> bytes(kSizes[size % 4], 0);
        const size_t dir = Disk64Dos::SectorOffset(18, 0);
        const size_t take = n < 3 * 256 ? n : 3 * 256;
        std::memcpy(bytes.data() + dir, data, take);
        if (n > take) std::memcpy(bytes.data(), data + take, n - take < dir ? n - take : dir);
        disk.ResetImage(bytes.data(), uint32_t(bytes.size()));
    }
    return disk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Disk64Dos disk = ImageFrom(data, size);
    static std::vector<uint8_t> out(Disk64Dos::kReadRoom);
    char line[Disk64Dos::kListLineBytes];
    const uint8_t* bam = disk.SectorPtr(18, 0);
    Disk64Dos::ListHeader(line, bam, true);
    Disk64Dos::ListFooter(bam, line, false);
    for (int32_t n = 0;; ++n) {
        const uint8_t* entry = disk.DirEntry(n);
        if (!entry) break;
        if (disk.ReadFile(entry, out.data(), n & 1) > Disk64Dos::kReadRoom) std::abort();
        disk.LoadAddress(entry);
        if (Disk64Dos::ListFile(entry, line, n & 2) > Disk64Dos::kListLineBytes) std::abort();
    }
    disk.FindFile("*");
    disk.FindFile("A*");
    Disk64Dos copy;
    copy.NewFormatted("COPY");
    copy.CopyFiles(disk);
    for (int32_t n = 0; n < 16; ++n) {
        disk.ScratchFile(n);
        disk.UnscratchFile(n);
    }
    disk.SwapEntries(0, 9);
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> bytes(3000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7);
        return bytes;
    }();
    if (const uint8_t* entry = disk.WriteFile("FUZZ", file.data(), uint32_t(file.size()), 2)) {
        // A write only succeeds when every sector was written.
        if (disk.ReadFile(entry, out.data(), false) != file.size() ||
            std::memcmp(out.data(), file.data(), file.size()) != 0)
            std::abort();
    }
    return 0;
}
