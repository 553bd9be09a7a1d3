// T64 archives from arbitrary bytes: entries and their data are taken only from inside
// the archive, copies fit their buffer, and the conversion into a disk ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"
#include "media/files/cbm_file.h"
#include "media/files/t64_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CPU::CSMem in(TBuffer(data, uint32_t(size)), u"fuzz.t64");
    CPU::TCbmFile file;
    if (!file.LoadHostFile(in, true)) return 0;
    const TBuffer& archive = file.Data();
    static std::vector<uint8_t> copy(CPU::T64Archive::kMaxCopy);
    char line[CPU::Disk64Dos::kListLineBytes];
    CPU::T64Archive::HeaderLine(archive, line);
    const uint32_t count = CPU::T64Archive::EntryCount(archive);
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        const uint8_t* entry = CPU::T64Archive::EntryData(archive, i);
        if (CPU::T64Archive::CopyEntry(entry, copy.data(), archive) > copy.size()) std::abort();
        CPU::T64Archive::FileLine(entry, line);
    }
    CPU::T64Archive::FindEntry("*", archive);
    CPU::T64Archive::FindEntry("GAME*", archive);
    CPU::Disk64Dos disk;
    CPU::T64Archive::ToDisk(archive, disk);
    if (disk.TrackCount() != 35) std::abort();
    return 0;
}
