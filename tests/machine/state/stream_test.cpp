#include "machine/state/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/path.h"
#include "tests/util/temp_folder.h"

namespace {

std::vector<uint8_t> Bytes(const TBuffer& b) {
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

TBuffer Filled(uint32_t n, uint8_t seed) {
    TBuffer b(n);
    for (uint32_t i = 0; i < n; ++i)
        b.Data()[i] = uint8_t(seed + i * 7);
    return b;
}

// A write-only back end that records every write it is given.
class RecordingStream : public CPU::CSCache {
public:
    RecordingStream() { ResetCache(true, u"recorder"); }
    bool IsOpen() override { return true; }
    TBuffer ReadAll() override { return TBuffer(); }
    std::vector<uint32_t> writes;
    // Bytes the back end accepts in all before it starts refusing, like a full disk.
    int64_t room = -1;

protected:
    int BackendWrite(const TBuffer& bytes) override {
        writes.push_back(bytes.Size());
        if (room < 0) return int(bytes.Size());
        const int64_t taken = std::min<int64_t>(room, bytes.Size());
        room -= taken;
        return taken ? int(taken) : -1;
    }
    int BackendRead(TBuffer*, uint32_t, uint32_t) override { return -1; }
};

TEST(StateStream, ScalarsAreLittleEndianRawBytes) {
    CPU::CSMem out;
    out.WriteU8(uint8_t(1));
    out.WriteU16(0x0203);
    out.WriteU32(0x04050607);
    out.WriteU8(int8_t(-2));
    ASSERT_TRUE(out.WriteBuffer(TBuffer()));
    EXPECT_EQ(Bytes(out.ReadAll()), (std::vector<uint8_t>{1, 3, 2, 7, 6, 5, 4, 0xFE}));

    CPU::CSMem in(out.ReadAll());
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    int8_t d = 0;
    in.ReadU8(&a);
    in.ReadU16(&b);
    in.ReadU32(&c);
    in.ReadU8(&d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0x0203);
    EXPECT_EQ(c, 0x04050607u);
    EXPECT_EQ(d, -2);
    EXPECT_FALSE(in.Failed());
}

TEST(StateStream, ScalarsGatherInTheCacheUntilItWouldOverflow) {
    RecordingStream s;
    for (int i = 0; i < 8190; ++i)
        s.WriteU8(uint8_t(i));
    EXPECT_TRUE(s.writes.empty());
    s.WriteU32(0x11223344);
    ASSERT_EQ(s.writes, std::vector<uint32_t>{8190});
    // Large blocks bypass the cache, after what it holds.
    ASSERT_TRUE(s.WriteBuffer(Filled(20000, 1)));
    EXPECT_EQ(s.writes, (std::vector<uint32_t>{8190, 4, 20000}));
}

TEST(StateStream, ReadPastTheEndYieldsZeroAndMarksTheStreamFailed) {
    const uint8_t three[] = {0xAA, 0xBB, 0xCC};
    struct Case {
        const char* what;
        int width; // 1, 2, 4 or 0 for ReadBuffer
    } cases[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}, {"buffer", 0}};
    for (const Case& c : cases) {
        CPU::CSMem s(TBuffer(three, 3));
        uint16_t first = 0;
        s.ReadU16(&first);
        ASSERT_EQ(first, 0xBBAA) << c.what;
        ASSERT_FALSE(s.Failed());
        uint32_t v = 0xDEADBEEF;
        if (c.width == 1) {
            uint8_t x = 0x55, y = 0x55;
            s.ReadU8(&x); // the last byte is still there
            s.ReadU8(&y);
            EXPECT_EQ(x, 0xCC);
            v = y;
        } else if (c.width == 2) {
            uint16_t x = 0x5555;
            s.ReadU16(&x);
            v = x;
        } else if (c.width == 4) {
            s.ReadU32(&v);
        } else {
            TBuffer b = Filled(4, 9);
            EXPECT_FALSE(s.ReadBuffer(&b, 10));
            v = b.Size();
        }
        EXPECT_EQ(v, 0u) << c.what;
        EXPECT_TRUE(s.Failed()) << c.what;
    }
}

TEST(StateStream, ReadBufferTakesCachedBytesThenTheBackEnd) {
    const TBuffer data = Filled(30000, 3);
    CPU::CSMem s(data);
    uint8_t first = 0;
    s.ReadU8(&first); // pulls the first 8 KB into the cache
    TBuffer rest;
    ASSERT_TRUE(s.ReadBuffer(&rest, 29999));
    EXPECT_EQ(first, data[0]);
    EXPECT_TRUE(rest.Equals(data.Mid(1)));
    EXPECT_EQ(s.Tell(), 30000);

    CPU::CSMem six(Filled(6, 0));
    TBuffer out;
    EXPECT_FALSE(six.ReadBuffer(&out, 10));
    // A count from hostile data does not become an allocation.
    CPU::CSMem small(Filled(100, 0));
    EXPECT_FALSE(small.ReadBuffer(&out, 0xFFFFFFF0u));
    EXPECT_EQ(out.Size(), 0u);
}

TEST(StateStream, BlockVersionIsReadOnlyFromVersion5AndTheCallerTagComesBack) {
    struct Case {
        uint32_t streamVersion;
        uint16_t seenTag;
        uint32_t bytesLeft; // after the block reader read the field behind the version
    } cases[] = {{4, 0, 4}, {5, 7, 0}, {6, 7, 0}};
    for (const Case& c : cases) {
        CPU::CSMem out;
        out.SetVersion(c.streamVersion);
        out.SetTag(3);
        {
            CPU::TBlockWriter block(out, 7);
            EXPECT_EQ(out.GetTag(), 7);
            {
                CPU::TBlockWriter inner(out, 9);
                EXPECT_EQ(out.GetTag(), 9);
            }
            EXPECT_EQ(out.GetTag(), 7);
            out.WriteU16(0x4242);
        }
        EXPECT_EQ(out.GetTag(), 3);

        // The writer always writes the versions; an old reader simply does not expect them.
        CPU::CSMem in(out.ReadAll());
        in.SetVersion(c.streamVersion);
        in.SetTag(3);
        {
            CPU::TBlockReader block(in);
            EXPECT_EQ(block.Version(), c.seenTag) << c.streamVersion;
            EXPECT_EQ(in.GetTag(), c.seenTag);
            if (c.streamVersion >= 5) {
                CPU::TBlockReader inner(in);
                EXPECT_EQ(inner.Version(), 9);
            }
            uint16_t field = 0;
            in.ReadU16(&field);
            EXPECT_EQ(field, c.streamVersion >= 5 ? 0x4242 : 0x0007);
        }
        EXPECT_EQ(in.GetTag(), 3);
        EXPECT_EQ(in.ReadAll().Size() - in.Tell(), c.bytesLeft);
    }
}

TEST(StateStream, ModeFlagAndOptions) {
    struct Case {
        bool flag;
        uint32_t options;
        bool hasMode, option1, option2;
    } cases[] = {
        {false, 0, false, false, false}, {true, 0, true, false, false},
        {true, 2, true, false, true},    {false, 1, true, true, false},
        {false, 3, true, true, true},
    };
    for (const Case& c : cases) {
        CPU::CSMem s;
        s.SetMode(c.flag, c.options);
        EXPECT_EQ(s.HasMode(), c.hasMode);
        EXPECT_EQ(s.HasOption(1), c.option1);
        EXPECT_EQ(s.HasOption(2), c.option2);
    }
}

TEST(StateStream, MemoryDigestIsRfc1321Md5OfEverythingWritten) {
    struct Case {
        std::string text;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        // Written as scalars and never flushed by the caller: the digest still covers them.
        CPU::CSMem s;
        for (char ch : c.text)
            s.WriteU8(uint8_t(ch));
        uint8_t digest[16];
        s.Md5(digest);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, c.md5) << c.text;

        CPU::CSMem read(TBuffer(c.text.data(), uint32_t(c.text.size())));
        uint8_t again[16];
        read.Md5(again);
        EXPECT_EQ(0, std::memcmp(digest, again, 16));
    }
}

TEST(StateStream, MemoryStreamSeeksTellsAndSharesItsBuffer) {
    const TBuffer data = Filled(20, 0);
    CPU::CSMem s(data, u"tune.sid");
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(std::u16string(s.Name()), u"tune.sid");
    uint32_t v;
    s.ReadU32(&v);
    EXPECT_EQ(s.Tell(), 4);
    EXPECT_EQ(s.Seek(10), 10);
    uint8_t b;
    s.ReadU8(&b);
    EXPECT_EQ(b, data[10]);
    EXPECT_EQ(s.Tell(), 11);
    // ReadAll is the whole buffer whatever the position, and no copy of it.
    EXPECT_EQ(s.ReadAll().ConstData(), data.ConstData());
    EXPECT_EQ(s.Seek(-1), 20);
    s.ReadU8(&b);
    EXPECT_TRUE(s.Failed());

    // A read stream takes no writes.
    CPU::CSMem ro(data);
    EXPECT_FALSE(ro.WriteBuffer(Filled(3, 0)));
    EXPECT_TRUE(ro.Failed());
    EXPECT_EQ(ro.ReadAll().Size(), 20u);

    s.Reset(true, nullptr, 0);
    EXPECT_FALSE(s.IsOpen());
    s.WriteU16(0xBEEF);
    EXPECT_EQ(s.Tell(), 2);
    EXPECT_EQ(Bytes(s.ReadAll()), (std::vector<uint8_t>{0xEF, 0xBE}));
}

TEST(StateStream, FileRoundTripThroughCacheAndLargeBlocks) {
    TTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::u16string path = dir.File16("state.bin");
    const TBuffer block = Filled(50000, 5);
    {
        CPU::CSFile out;
        ASSERT_TRUE(out.Open(path.c_str(), true));
        for (int i = 0; i < 3000; ++i)
            out.WriteU32(uint32_t(i * 2654435761u));
        ASSERT_TRUE(out.WriteBuffer(block));
        out.WriteU16(0x1234);
        EXPECT_EQ(out.Tell(), 3000 * 4 + 50000 + 2);
        EXPECT_TRUE(out.Close());
    }
    CPU::CSFile in(path.c_str());
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(std::u16string(in.Name()), path);
    for (int i = 0; i < 3000; ++i) {
        uint32_t v = 0;
        in.ReadU32(&v);
        ASSERT_EQ(v, uint32_t(i * 2654435761u)) << i;
    }
    EXPECT_EQ(in.Tell(), 12000);
    TBuffer got;
    ASSERT_TRUE(in.ReadBuffer(&got, 50000));
    EXPECT_TRUE(got.Equals(block));
    uint16_t tail = 0;
    in.ReadU16(&tail);
    EXPECT_EQ(tail, 0x1234);
    EXPECT_FALSE(in.Failed());
    in.ReadU16(&tail);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(tail, 0);

    EXPECT_EQ(in.Seek(12000), 12000);
    uint8_t b = 0;
    in.ReadU8(&b);
    EXPECT_EQ(b, block[0]);
    EXPECT_EQ(in.ReadAll().Size(), 62002u);
    EXPECT_EQ(in.Seek(-1), 62002);
}

TEST(StateStream, FailedWritesAreReported) {
    // /dev/full takes the open and refuses every byte, as a full disk does.
    {
        CPU::CSFile full;
        ASSERT_TRUE(full.Open(u"/dev/full", true));
        full.WriteU32(1);
        EXPECT_FALSE(full.WriteBuffer(Filled(100, 0)));
        EXPECT_TRUE(full.Failed());
        EXPECT_FALSE(full.Close());
    }
    {
        // Only scalars: the failure shows when the cache is flushed on close.
        CPU::CSFile full;
        ASSERT_TRUE(full.Open(u"/dev/full", true));
        full.WriteU8(uint8_t(7));
        EXPECT_FALSE(full.Failed());
        EXPECT_FALSE(full.Close());
    }
    {
        // A back end that takes only part of a block.
        RecordingStream s;
        s.room = 10;
        s.WriteU32(5);
        EXPECT_FALSE(s.WriteBuffer(Filled(100, 0)));
        EXPECT_TRUE(s.Failed());
    }
    // A stream opened for reading writes nothing.
    TTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::u16string path = dir.File16("ro.bin");
    ASSERT_TRUE(Filled(10, 0).SaveToFile(path.c_str()));
    CPU::CSFile ro(path.c_str());
    EXPECT_FALSE(ro.WriteBuffer(Filled(4, 0)));
    EXPECT_EQ(ro.ReadAll().Size(), 10u);
}

TEST(StateStream, FolderListsItsSnapshotsSortedWithoutRegardToCase) {
    TTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    for (const char* name : {"zeta.s64", "Beta.S64", "alpha.s64", "notes.txt", ".s64", "x.s64.bak"})
        dir.Write(name, name);
    CPU::CSFile folder;
    EXPECT_FALSE(folder.Open(dir.Path16().c_str(), false));
    EXPECT_FALSE(folder.IsOpen());
    ASSERT_EQ(folder.EntryCount(), 3);
    const char* expected[] = {"alpha.s64", "Beta.S64", "zeta.s64"};
    for (int i = 0; i < 3; ++i) {
        auto entry = folder.OpenEntry(i);
        ASSERT_NE(entry, nullptr) << i;
        const TBuffer text = entry->ReadAll();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ConstData()), text.Size()),
                  expected[i]);
    }
    EXPECT_EQ(folder.OpenEntry(3), nullptr);
    EXPECT_EQ(folder.OpenEntry(-1), nullptr);

    CPU::CSFile none;
    EXPECT_FALSE(none.Open(u"", false));
    EXPECT_FALSE(none.Open((dir.Path16() + u"/missing.s64").c_str(), false));
    EXPECT_EQ(none.EntryCount(), 0);
    uint8_t b = 9;
    none.ReadU8(&b);
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(none.Failed());
}

TEST(StateStream, CopySharesTheReadPositionAndStreamFields) {
    CPU::CSMem s(Filled(16, 0), u"a.prg");
    s.SetVersion(6);
    s.SetTag(2);
    s.SetMode(true, 0);
    uint8_t b;
    s.ReadU8(&b);
    CPU::CSFile file;
    file.CopyFrom(s);
    EXPECT_EQ(file.GetVersion(), 6u);
    EXPECT_EQ(file.GetTag(), 2);
    EXPECT_TRUE(file.HasMode());
    EXPECT_EQ(std::u16string(file.Name()), u"a.prg");
    // The cached bytes came along: the copy goes on where the source stood.
    uint8_t next = 0;
    file.ReadU8(&next);
    EXPECT_EQ(next, Filled(16, 0)[1]);
}

} // namespace

namespace {

// Binds a Unix socket at the path; the descriptor, or -1.
int BindSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(StateStream, FilesAreReadOnlyWhenRegularAndRefusedAtOnceOtherwise) {
    TTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::u16string plain = dir.File16("plain.prg");
    ASSERT_TRUE(Filled(300, 1).SaveToFile(plain.c_str()));
    const std::u16string fifo = dir.File16("pipe.prg");
    ASSERT_EQ(mkfifo(platform::ToUtf8(fifo.c_str()).c_str(), 0600), 0);
    const std::u16string sock = dir.File16("socket.prg");
    const int listening = BindSocket(platform::ToUtf8(sock.c_str()));
    ASSERT_GE(listening, 0);
    const std::u16string link = dir.File16("link.prg");
    ASSERT_EQ(
        symlink(platform::ToUtf8(plain.c_str()).c_str(), platform::ToUtf8(link.c_str()).c_str()),
        0);

    const struct {
        const char* what;
        std::u16string path;
        int error;
        int64_t size;
    } cases[] = {
        {"a regular file", plain, 0, 300},
        {"a link to one", link, 0, 300},
        {"a missing file", dir.Path16() + u"/none.prg", ENOENT, -1},
        {"a folder", dir.Path16(), EISDIR, -1},
        // A FIFO without a writer would block the open; a device never ends.
        {"a FIFO", fifo, platform::kNotRegularFile, -1},
        {"a device", u"/dev/zero", platform::kNotRegularFile, -1},
        {"a socket", sock, platform::kNotRegularFile, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPU::CSFile file(c.path.c_str());
        EXPECT_EQ(file.IsOpen(), c.error == 0);
        EXPECT_EQ(file.OpenError(), c.error) << platform::FileErrorText(file.OpenError());
        EXPECT_EQ(file.Size(), c.size);
        EXPECT_EQ(file.ReadAll().Size(), c.size < 0 ? 0u : uint32_t(c.size));
    }
    close(listening);
    EXPECT_STREQ(platform::FileErrorText(platform::kNotRegularFile), "not a regular file");
    EXPECT_STREQ(platform::FileErrorText(ENOENT), "no such file or directory");
}

TEST(StateStream, WholeReadsStopAtTheCapAndPrefixReadsAtTheirLimit) {
    TTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    const std::u16string path = dir.File16("huge.d64");
    // A sparse file: five gigabytes that take no room and no time unless they are read.
    const int fd = open(platform::ToUtf8(path.c_str()).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const bool made = ftruncate(fd, int64_t{5} << 30) == 0 && pwrite(fd, "AB", 2, 0) == 2;
    close(fd);
    ASSERT_TRUE(made);
    CPU::CSFile huge(path.c_str());
    ASSERT_TRUE(huge.IsOpen());
    EXPECT_EQ(huge.Size(), int64_t{5} << 30);
    EXPECT_TRUE(huge.ReadAll().IsEmpty());
    EXPECT_TRUE(huge.Failed());
    huge.ClearFailed();
    EXPECT_EQ(Bytes(huge.ReadAllUpTo(3)), (std::vector<uint8_t>{'A', 'B', 0}));
    EXPECT_FALSE(huge.Failed());

    // Exactly the cap still reads; one byte more does not.
    const std::u16string edge = dir.File16("edge.bin");
    for (const int64_t size :
         {int64_t{CPU::kMaxWholeFileBytes}, int64_t{CPU::kMaxWholeFileBytes} + 1}) {
        SCOPED_TRACE(size);
        const int e =
            open(platform::ToUtf8(edge.c_str()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(e, 0);
        ASSERT_EQ(ftruncate(e, size), 0);
        close(e);
        CPU::CSFile file(edge.c_str());
        EXPECT_EQ(file.ReadAll().Size(),
                  size == CPU::kMaxWholeFileBytes ? CPU::kMaxWholeFileBytes : 0u);
        EXPECT_EQ(file.Failed(), size != CPU::kMaxWholeFileBytes);
    }

    // A memory stream gives its own bytes the same way.
    CPU::CSMem memory(Filled(10, 3));
    EXPECT_EQ(memory.Size(), 10);
    EXPECT_EQ(Bytes(memory.ReadAllUpTo(4)), Bytes(Filled(4, 3)));
    EXPECT_EQ(memory.ReadAllUpTo(100).Size(), 10u);
}
