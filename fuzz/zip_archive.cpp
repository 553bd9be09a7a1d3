// ZIP archives from arbitrary bytes: the directory and the members are read only from
// inside the archive, no member passes the cap, and every member has a name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/loader/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CPU::CSMem in(TBuffer(data, uint32_t(size)), u"fuzz.zip");
    CPU::ZipDirectory directory;
    if (!directory.Read(in)) return 0;
    CPU::CZipStreams streams;
    bool several = false;
    directory.SelectEntries(several, streams);
    if (size_t(streams.EntryCount()) > CPU::ZipDirectory::kMaxMembers) std::abort();
    uint64_t total = 0;
    for (int i = 0; i < streams.EntryCount(); ++i) {
        CPU::CSMem& member = streams.Member(size_t(i));
        const uint32_t bytes = member.ReadAll().Size();
        if (bytes == 0 || member.Name()[0] != u'z') std::abort();
        total += bytes;
    }
    if (total > CPU::ZipDirectory::kMaxMemberBytes) std::abort();
    return 0;
}
