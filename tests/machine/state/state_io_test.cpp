// One description of a block for both directions: what the writer puts in the stream for
// each block version, and what the reader takes, refuses and reads past.

#include <gtest/gtest.h>

#include <vector>

#include "machine/state/state_io.h"

namespace {

using CPU::CSMem;
using CPU::TStateReader;
using CPU::TStateWriter;

struct tFields {
    uint16_t a = 0;
    int16_t stall = 0;
    uint8_t added = 0; // since block version 2
    bool flag = false;
    uint32_t count = 0;
};

template <class TIo> void Fields(TIo& io, tFields& f) {
    io.U16(f.a);
    io.I16(f.stall);
    if (io.BlockHas(2)) io.U8(f.added);
    io.Flag(f.flag);
    io.U32(f.count);
    io.Check(f.count <= 3);
}

std::vector<uint8_t> Bytes(CSMem& m) {
    const TBuffer all = m.ReadAll();
    return std::vector<uint8_t>(all.ConstData(), all.ConstData() + all.Size());
}

TEST(StateIo, TheWriterWritesTheLayoutOfItsBlockVersion) {
    struct tCase {
        uint16_t version;
        std::vector<uint8_t> bytes;
    };
    const tCase cases[] = {
        // u16 block version, u16 a, i16 stall, [u8 added], u8 flag, u32 count
        {1, {0x01, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {2, {0x02, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x77, 0x01, 0x02, 0x00, 0x00, 0x00}},
    };
    for (const tCase& c : cases) {
        CSMem out;
        out.SetVersion(5); // block versions travel from stream version 5 on
        {
            TStateWriter io(out, c.version);
            tFields f{0x1234, -2, 0x77, true, 2};
            Fields(io, f);
            EXPECT_TRUE(io.Ok());
        }
        EXPECT_EQ(Bytes(out), c.bytes) << "version " << c.version;
    }
}

TEST(StateIo, TheReaderTakesEachVersionAndRefusesWhatDoesNotFit) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        tFields expected;
    };
    const tCase cases[] = {
        {"version 1: the added field keeps its default",
         {0x01, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x01, 0x02, 0x00, 0x00, 0x00},
         true,
         {0x1234, -2, 0x00, true, 2}},
        {"version 2",
         {0x02, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x77, 0x00, 0x03, 0x00, 0x00, 0x00},
         true,
         {0x1234, -2, 0x77, false, 3}},
        {"a flag of 2", {0x01, 0x00, 0x34, 0x12, 0, 0, 0x02, 0, 0, 0, 0}, false, {}},
        {"a count beyond its check", {0x01, 0x00, 0x34, 0x12, 0, 0, 0x00, 4, 0, 0, 0}, false, {}},
        {"cut inside the count", {0x01, 0x00, 0x34, 0x12, 0, 0, 0x00, 1, 0}, false, {}},
    };
    for (const tCase& c : cases) {
        CSMem in(TBuffer(c.bytes.data(), uint32_t(c.bytes.size())));
        in.SetVersion(5);
        tFields f;
        bool ok = false;
        {
            TStateReader io(in);
            Fields(io, f);
            ok = io.Ok();
        }
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(in.Failed(), !c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(f.a, c.expected.a) << c.name;
        EXPECT_EQ(f.stall, c.expected.stall) << c.name;
        EXPECT_EQ(f.added, c.expected.added) << c.name;
        EXPECT_EQ(f.flag, c.expected.flag) << c.name;
        EXPECT_EQ(f.count, c.expected.count) << c.name;
    }
}

TEST(StateIo, NestedBlocksAndSkippedBytesRoundTrip) {
    CSMem out;
    out.SetVersion(5);
    const uint8_t picture[] = {1, 2, 3, 4, 5};
    {
        TStateWriter io(out, CPU::kNoBlock);
        uint32_t length = sizeof picture;
        io.U32(length);
        io.Skipped(TBuffer(picture, sizeof picture), length);
        io.Block(3, [](TStateWriter& inner) {
            uint8_t v = 9;
            inner.U8(v);
            EXPECT_EQ(inner.BlockVersion(), 3);
        });
    }
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{5, 0, 0, 0, 1, 2, 3, 4, 5, 3, 0, 9}));

    CSMem in(out.ReadAll());
    in.SetVersion(5);
    TStateReader io(in, CPU::kNoBlock);
    uint32_t length = 0;
    io.U32(length);
    io.Skipped(TBuffer(), length);
    uint8_t v = 0;
    uint16_t innerVersion = 0;
    io.Block(0, [&](TStateReader& inner) {
        inner.U8(v);
        innerVersion = inner.BlockVersion();
    });
    EXPECT_TRUE(io.Ok());
    EXPECT_EQ(v, 9);
    EXPECT_EQ(innerVersion, 3);

    // A length that runs past the end fails the stream instead of sizing an allocation.
    const uint8_t cut[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    CSMem cutStream(TBuffer(cut, sizeof cut));
    TStateReader r(cutStream, CPU::kNoBlock);
    uint32_t huge = 0;
    r.U32(huge);
    r.Skipped(TBuffer(), huge);
    EXPECT_FALSE(r.Ok());
}

} // namespace
