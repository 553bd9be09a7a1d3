#include "base/buffer.h"
#include "base/memory_pool.h"
#include "platform/path.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

TBuffer Text(const char* s) {
    return TBuffer(s, static_cast<uint32_t>(std::strlen(s)));
}

std::string AsString(const TBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.ConstData()), b.Size());
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Text-like bytes that compress well but not trivially.
std::vector<uint8_t> PatternBytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>("emulator "[i % 9] + (i / 4096) % 3);
    return v;
}

// --- null buffer, sharing and copy on write ---

TEST(BufferBasics, NullBufferHasNoBytesAndNoData) {
    TBuffer b;
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.ConstData(), nullptr);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_TRUE(b.IsNull());
    TBuffer copy(b);
    EXPECT_TRUE(copy.IsNull());
}

TEST(BufferCopyOnWrite, CopiesShareUntilOneIsWritten) {
    TBuffer a = Text("abcdef");
    TBuffer b(a);
    EXPECT_EQ(a.ConstData(), b.ConstData());

    uint8_t* w = b.Data();
    EXPECT_NE(w, a.ConstData()) << "a write through a shared buffer must copy first";
    w[0] = 'X';
    EXPECT_EQ(AsString(a), "abcdef");
    EXPECT_EQ(AsString(b), "Xbcdef");

    // b has its own block now: further writes do not copy again.
    EXPECT_EQ(b.Data(), w);
}

TEST(BufferCopyOnWrite, LastHolderWritesWithoutCopying) {
    TBuffer a = Text("abcdef");
    const uint8_t* original = a.ConstData();
    {
        TBuffer b(a);
        TBuffer c;
        c = b;
        EXPECT_EQ(c.ConstData(), original);
    }
    EXPECT_EQ(a.Data(), original);
}

TEST(BufferCopyOnWrite, EveryEditUnsharesFirst) {
    const std::vector<std::function<void(TBuffer&)>> edits = {
        [](TBuffer& b) { b.Erase(0, 1); },
        [](TBuffer& b) { b.AppendByte('!'); },
        [](TBuffer& b) { b.AppendBytes("xy", 2); },
        [](TBuffer& b) { b.InsertBytes(1, "xy", 2); },
        [](TBuffer& b) { b.OverwriteBytes(1, "xy", 2); },
        [](TBuffer& b) { b.Assign("xy", 2); },
        [](TBuffer& b) { b.ZeroFill(); },
        [](TBuffer& b) { b.SetSize(3); },
        [](TBuffer& b) {
            b.MakeUnique();
            b[0] = 'Q';
        },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        TBuffer source = Text("abcdef");
        TBuffer copy(source);
        edits[i](copy);
        EXPECT_EQ(AsString(source), "abcdef") << "edit " << i;
    }
}

TEST(BufferCopyOnWrite, AssignmentToItselfAndToASharerKeepsContents) {
    TBuffer a = Text("abc");
    const uint8_t* p = a.ConstData();
    TBuffer& alias = a;
    a = alias;
    EXPECT_EQ(AsString(a), "abc");
    EXPECT_EQ(a.ConstData(), p);
    TBuffer b(a);
    b = a;
    EXPECT_EQ(AsString(b), "abc");
    // Still exactly two holders: one copy-on-write, then the other writes in place.
    b.Data()[0] = 'x';
    EXPECT_EQ(a.Data(), p);
}

TEST(BufferCopyOnWrite, MoveTransfersTheBlock) {
    TBuffer a = Text("abc");
    const uint8_t* p = a.ConstData();
    TBuffer b(std::move(a));
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(b.ConstData(), p);
    TBuffer c = Text("zz");
    c = std::move(b);
    EXPECT_EQ(c.ConstData(), p);
    EXPECT_EQ(AsString(c), "abc");
}

TEST(BufferCopyOnWrite, SwapExchangesBlocksAndCanMakeThemPrivate) {
    TBuffer a = Text("first");
    TBuffer b = Text("second");
    const uint8_t* pa = a.ConstData();
    const uint8_t* pb = b.ConstData();
    a.Swap(b);
    EXPECT_EQ(a.ConstData(), pb);
    EXPECT_EQ(b.ConstData(), pa);

    char outside[] = "wrapped";
    TBuffer wrapped = TBuffer::Wrap(outside, 7, false);
    TBuffer sharer(a);
    wrapped.Swap(a, true);
    EXPECT_EQ(AsString(a), "wrapped");
    EXPECT_NE(a.ConstData(), reinterpret_cast<uint8_t*>(outside));
    EXPECT_NE(wrapped.ConstData(), sharer.ConstData()) << "made unique before the swap";
    EXPECT_EQ(AsString(wrapped), "second");
}

// --- fixed blocks in caller memory ---

TEST(BufferFixed, CopiesOfAFixedBlockTakeTheirOwnBytes) {
    alignas(16) unsigned char memory[TBuffer::kHeaderSize + 16];
    const uint32_t smallFree = TMemoryPool::Instance().FreeSmall();
    {
        TBuffer fixed;
        fixed.AttachFixed(memory, sizeof memory);
        EXPECT_EQ(fixed.Size(), 16u);
        EXPECT_EQ(fixed.Capacity(), 16u);
        EXPECT_EQ(fixed.ConstData(), memory + TBuffer::kHeaderSize);
        std::memcpy(fixed.Data(), "0123456789abcdef", 16);
        EXPECT_EQ(fixed.ConstData(), memory + TBuffer::kHeaderSize) << "never shared: no copy";

        TBuffer copy(fixed);
        TBuffer assigned;
        assigned = fixed;
        for (const TBuffer* b : {&copy, &assigned}) {
            EXPECT_NE(b->ConstData(), fixed.ConstData());
            EXPECT_TRUE(b->Equals(fixed));
        }
        fixed.Data()[0] = 'X';
        EXPECT_EQ(copy[0], '0');

        // Growing past the caller's memory moves the bytes into a pool block.
        fixed.SetSize(40);
        EXPECT_NE(fixed.ConstData(), memory + TBuffer::kHeaderSize);
        EXPECT_EQ(std::memcmp(fixed.ConstData(), "X123456789abcdef", 16), 0);
    }
    // Only the two copies and the grown block came from the pool, and all went back.
    EXPECT_EQ(TMemoryPool::Instance().FreeSmall(), smallFree);
}

TEST(BufferFixed, ConstructorTakesTheDataSizeAndMakePrivateLeavesTheMemory) {
    alignas(16) unsigned char memory[TBuffer::kHeaderSize + 8];
    TBuffer fixed(reinterpret_cast<tBufferBlock*>(memory), 8);
    EXPECT_EQ(fixed.Size(), 8u);
    std::memcpy(fixed.Data(), "fixedmem", 8);
    fixed.MakePrivate();
    EXPECT_NE(fixed.ConstData(), memory + TBuffer::kHeaderSize);
    EXPECT_EQ(AsString(fixed), "fixedmem");
    TBuffer copy(fixed);
    EXPECT_EQ(copy.ConstData(), fixed.ConstData()) << "a private block is shareable";
}

TEST(BufferFixed, AttachFixedBelowTheHeaderSizeGivesANullBuffer) {
    alignas(16) unsigned char memory[TBuffer::kHeaderSize];
    TBuffer b = Text("old");
    b.AttachFixed(memory, TBuffer::kHeaderSize - 1);
    EXPECT_TRUE(b.IsNull());
    b.AttachFixed(memory, TBuffer::kHeaderSize);
    EXPECT_FALSE(b.IsNull());
    EXPECT_EQ(b.Size(), 0u);
}

// --- outside memory ---

TEST(BufferExternal, WrappedMemoryIsWrittenInPlaceUntilShared) {
    char outside[] = "abcdefg";
    {
        TBuffer w = TBuffer::Wrap(outside, 7, false);
        EXPECT_EQ(w.ConstData(), reinterpret_cast<uint8_t*>(outside));
        EXPECT_EQ(w.Capacity(), 7u);
        w.Data()[0] = 'X';
        EXPECT_EQ(outside[0], 'X');

        TBuffer c(w);
        EXPECT_EQ(c.ConstData(), w.ConstData()) << "a wrapper is shared, not copied";
        c.Data()[1] = 'Y';
        EXPECT_EQ(outside[1], 'b');
        EXPECT_EQ(AsString(c), "XYcdefg");

        w.MakePrivate();
        EXPECT_NE(w.ConstData(), reinterpret_cast<uint8_t*>(outside));
        w.Data()[2] = 'Z';
        EXPECT_EQ(outside[2], 'c');
    }
    EXPECT_STREQ(outside, "Xbcdefg") << "memory that is not owned is left alone";
}

TEST(BufferExternal, OwnedMemoryIsFreedByTheLastHolder) {
    // A leak or a double free here shows under AddressSanitizer.
    auto* owned = static_cast<uint8_t*>(std::malloc(5));
    std::memcpy(owned, "owned", 5);
    TBuffer a;
    a.Attach(owned, 5, true);
    {
        TBuffer b(a);
        a.Attach(std::malloc(3), 3, true); // releases one reference to the first block
        EXPECT_EQ(AsString(b), "owned");
    }
    EXPECT_EQ(a.Size(), 3u);
    a.Release();
    EXPECT_TRUE(a.IsNull());
}

// --- growth ---

TEST(BufferGrowth, CapacityFollowsTheSlotSizesAndTheQuarterRule) {
    const struct {
        uint32_t reserve;
        uint32_t capacity;
    } cases[] = {
        {0, 104},     {1, 104},         {104, 104},
        {105, 488},   {488, 488},       {489, 617}, // request 513 -> 641 from the heap
        {600, 756},                                 // request 624 -> 780
        {1000, 1256}, {100000, 125006},
    };
    for (const auto& c : cases) {
        TBuffer b;
        b.Reserve(c.reserve);
        EXPECT_EQ(b.Size(), c.reserve);
        EXPECT_EQ(b.Capacity(), c.capacity) << "reserve " << c.reserve;
    }
}

TEST(BufferGrowth, ShrinkingKeepsTheBlockAndGrowingWithinCapacityKeepsIt) {
    TBuffer b;
    b.Reserve(1000);
    const uint8_t* p = b.ConstData();
    b.SetSize(10);
    EXPECT_EQ(b.ConstData(), p);
    EXPECT_EQ(b.Capacity(), 1256u);
    b.SetSize(1256);
    EXPECT_EQ(b.ConstData(), p);
    b.SetSize(1257);
    EXPECT_NE(b.ConstData(), p);
}

TEST(BufferGrowth, ForceTakesANewBlockAndKeepCopiesTheBytes) {
    TBuffer b = Text("keep me");
    const uint8_t* p = b.ConstData();
    b.Reserve(4, true, true);
    EXPECT_NE(b.ConstData(), p);
    EXPECT_EQ(AsString(b), "keep");
    b.Reserve(200, true);
    EXPECT_EQ(std::memcmp(b.ConstData(), "keep", 4), 0);
}

TEST(BufferGrowth, AppendsAcrossManyReallocationsKeepEveryByte) {
    TBuffer b;
    for (uint32_t i = 0; i < 70000; ++i)
        b.AppendByte(static_cast<uint8_t>(i * 7));
    ASSERT_EQ(b.Size(), 70000u);
    for (uint32_t i = 0; i < 70000; ++i)
        ASSERT_EQ(b[i], static_cast<uint8_t>(i * 7));
}

// --- editing ---

TEST(BufferEdit, EditsFollowTheirClippingRules) {
    const TBuffer xyz = Text("XYZ");
    const struct {
        const char* what;
        std::function<void(TBuffer&)> edit;
        const char* expected;
    } cases[] = {
        {"erase to end", [](TBuffer& b) { b.Erase(2); }, "ab"},
        {"erase middle", [](TBuffer& b) { b.Erase(2, 2); }, "abef"},
        {"erase clipped", [](TBuffer& b) { b.Erase(4, 100); }, "abcd"},
        {"erase at size", [](TBuffer& b) { b.Erase(6, 1); }, "abcdef"},
        {"erase past size", [](TBuffer& b) { b.Erase(9, 1); }, "abcdef"},
        {"erase nothing", [](TBuffer& b) { b.Erase(1, 0); }, "abcdef"},
        {"erase negative pos", [](TBuffer& b) { b.Erase(-1, 2); }, "abcdef"},
        {"insert front", [&](TBuffer& b) { b.Insert(0, xyz); }, "XYZabcdef"},
        {"insert at end", [&](TBuffer& b) { b.Insert(6, xyz, 2); }, "abcdefXY"},
        {"insert clipped", [&](TBuffer& b) { b.Insert(3, xyz, 50); }, "abcXYZdef"},
        {"insert past size", [&](TBuffer& b) { b.Insert(7, xyz); }, "abcdef"},
        {"overwrite inside", [&](TBuffer& b) { b.Overwrite(2, xyz, 2); }, "abXYef"},
        {"overwrite grows", [&](TBuffer& b) { b.Overwrite(5, xyz); }, "abcdeXYZ"},
        {"overwrite at size", [&](TBuffer& b) { b.Overwrite(6, xyz); }, "abcdefXYZ"},
        {"overwrite past size", [&](TBuffer& b) { b.Overwrite(7, xyz); }, "abcdef"},
        {"append clipped", [&](TBuffer& b) { b.Append(xyz, 99); }, "abcdefXYZ"},
        {"append part", [&](TBuffer& b) { b.Append(xyz, 1); }, "abcdefX"},
        {"append byte", [](TBuffer& b) { b.AppendByte('!'); }, "abcdef!"},
        {"assign", [](TBuffer& b) { b.Assign("xy", 2); }, "xy"},
        {"append itself", [](TBuffer& b) { b.Append(b); }, "abcdefabcdef"},
        {"insert itself", [](TBuffer& b) { b.Insert(1, b); }, "aabcdefbcdef"},
        {"overwrite from itself", [](TBuffer& b) { b.OverwriteBytes(0, b.PtrAt(2), 4); }, "cdefef"},
        {"assign from itself", [](TBuffer& b) { b.Assign(b.PtrAt(2), 3); }, "cde"},
    };
    for (const auto& c : cases) {
        TBuffer b = Text("abcdef");
        c.edit(b);
        EXPECT_EQ(AsString(b), c.expected) << c.what;
    }
    EXPECT_EQ(AsString(xyz), "XYZ");
}

TEST(BufferEdit, AppendingItselfAcrossAReallocationReadsTheOldBytes) {
    // 104 bytes fill a small slot exactly: appending them again needs a new block, and the
    // source is the block being replaced (a use after free shows under ASan).
    TBuffer b(104);
    for (uint32_t i = 0; i < 104; ++i)
        b[i] = static_cast<uint8_t>(i);
    const uint8_t* old = b.ConstData();
    b.AppendBytes(b.ConstData() + 4, 100);
    EXPECT_NE(b.ConstData(), old);
    ASSERT_EQ(b.Size(), 204u);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(b[104 + i], i + 4);
}

TEST(BufferEdit, MidTakesARangeAsANewBuffer) {
    const TBuffer b = Text("abcdef");
    const struct {
        int64_t pos, len;
        const char* expected;
    } cases[] = {
        {2, 3, "cde"}, {2, -1, "cdef"}, {4, 100, "ef"}, {6, -1, ""}, {7, 1, ""}, {-1, 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsString(b.Mid(c.pos, c.len)), c.expected) << c.pos << "," << c.len;
    const TBuffer all = b.Mid(0);
    EXPECT_TRUE(all.Equals(b));
    EXPECT_NE(all.ConstData(), b.ConstData()) << "a private copy";
    EXPECT_EQ(TBuffer().Mid(0).Size(), 0u);
}

TEST(BufferEdit, ConcatAndEquals) {
    EXPECT_EQ(AsString(TBuffer::Concat(Text("ab"), Text("cde"))), "abcde");
    EXPECT_EQ(TBuffer::Concat(TBuffer(), TBuffer()).Size(), 0u);
    const TBuffer null;
    const TBuffer empty(0u);
    const struct {
        TBuffer a, b;
        bool equal;
    } cases[] = {
        {null, null, true},
        {null, empty, false},
        {empty, null, true},
        {Text("abc"), Text("abc"), true},
        {Text("abc"), Text("abd"), false},
        {Text("abc"), Text("ab"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.Equals(c.b), c.equal) << AsString(c.a) << " vs " << AsString(c.b);
}

// --- compression ---

TEST(BufferCompression, EmptyInputGivesTheEightByteStreamOfNoData) {
    const TBuffer packed = TBuffer().Compress();
    const uint8_t expected[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    ASSERT_EQ(packed.Size(), sizeof expected);
    EXPECT_EQ(std::memcmp(packed.ConstData(), expected, sizeof expected), 0);
    bool ok = false;
    EXPECT_EQ(packed.Uncompress(&ok).Size(), 0u);
    EXPECT_TRUE(ok) << "an empty result of a good stream is a success";
}

TEST(BufferCompression, RoundTripsAtLevelSixAcrossSliceBoundaries) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"one byte", {42}},
        {"one slice less one", PatternBytes(16383)},
        {"one slice", PatternBytes(16384)},
        {"one slice and one", PatternBytes(16385)},
        {"many slices", PatternBytes(300000)},
        {"incompressible", RandomBytes(200000, 7)},
    };
    for (const auto& c : cases) {
        const TBuffer input(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        const TBuffer packed = input.Compress();
        ASSERT_GT(packed.Size(), 0u) << c.what;

        // The same bytes that zlib's one-call compressor makes at level 6: the slicing
        // does not change the stream, and the level is the one asked for.
        std::vector<uint8_t> reference(compressBound(c.bytes.size()));
        uLongf referenceSize = reference.size();
        ASSERT_EQ(compress2(reference.data(), &referenceSize, c.bytes.data(), c.bytes.size(), 6),
                  Z_OK);
        ASSERT_EQ(packed.Size(), referenceSize) << c.what;
        EXPECT_EQ(std::memcmp(packed.ConstData(), reference.data(), referenceSize), 0) << c.what;

        bool ok = false;
        const TBuffer unpacked = packed.Uncompress(&ok);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_TRUE(unpacked.Equals(input)) << c.what;

        TBuffer inPlace(input);
        ASSERT_TRUE(inPlace.CompressInPlace());
        EXPECT_TRUE(inPlace.Equals(packed));
        ASSERT_TRUE(inPlace.UncompressInPlace());
        EXPECT_TRUE(inPlace.Equals(input)) << c.what;
    }
}

TEST(BufferCompression, CorruptOrCutInputIsAFailureThatChangesNothing) {
    const auto bytes = PatternBytes(50000);
    const TBuffer good = TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())).Compress();
    const uint32_t n = good.Size();
    ASSERT_GT(n, 100u);
    auto with = [&](std::function<void(TBuffer&)> change) {
        TBuffer b(good.ConstData(), n);
        change(b);
        return b;
    };
    const struct {
        const char* what;
        TBuffer input;
    } cases[] = {
        {"empty", TBuffer()},
        {"empty block", TBuffer(0u)},
        {"not zlib", Text("hello, world")},
        {"header only", good.Mid(0, 2)},
        {"cut in the data", good.Mid(0, n / 2)},
        {"cut before the checksum", good.Mid(0, n - 4)},
        {"cut in the checksum", good.Mid(0, n - 1)},
        {"bad header", with([](TBuffer& b) { b[0] = 0x79; })},
        {"bad checksum", with([&](TBuffer& b) { b[n - 1] ^= 0x01; })},
        {"bad data", with([&](TBuffer& b) { b[n / 3] ^= 0x55; })},
        {"preset dictionary", with([](TBuffer& b) {
             b[1] = 0xBB; // FDICT set, FCHECK still valid: 0x78BB % 31 == 0
         })},
    };
    for (const auto& c : cases) {
        bool ok = true;
        const TBuffer out = c.input.Uncompress(&ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(out.Size(), 0u) << c.what;

        TBuffer inPlace(c.input);
        EXPECT_FALSE(inPlace.UncompressInPlace()) << c.what;
        EXPECT_TRUE(inPlace.Equals(c.input)) << c.what << ": left as it was";
    }
}

TEST(BufferCompression, OutputBeyondTheLimitIsRefused) {
    const auto bytes = PatternBytes(40000);
    const TBuffer packed = TBuffer(bytes.data(), 40000).Compress();
    bool ok = true;
    EXPECT_EQ(packed.Uncompress(&ok, 39999).Size(), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(packed.Uncompress(&ok, 40000).Size(), 40000u);
    EXPECT_TRUE(ok);
    TBuffer inPlace(packed);
    EXPECT_FALSE(inPlace.UncompressInPlace(100));
    EXPECT_TRUE(inPlace.Equals(packed));
}

TEST(BufferCompression, BytesAfterTheStreamEndAreIgnored) {
    TBuffer packed = Text("payload").Compress();
    packed.AppendBytes("trailing", 8);
    bool ok = false;
    EXPECT_EQ(AsString(packed.Uncompress(&ok)), "payload");
    EXPECT_TRUE(ok);
}

// --- base64 ---

TEST(BufferBase64, EncodesTheRfc4648TestVectors) {
    // RFC 4648, section 10.
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsString(Text(c.plain).ToBase64()), c.encoded);
        EXPECT_EQ(AsString(TBuffer::FromBase64(Text(c.encoded))), c.plain);
        const std::u16string wide(c.encoded, c.encoded + std::strlen(c.encoded));
        EXPECT_EQ(AsString(TBuffer::FromBase64(wide.data(), wide.size())), c.plain);
    }
    EXPECT_EQ(TBuffer().ToBase64().Size(), 0u);
}

TEST(BufferBase64, DecodingStopsAtTheFirstForeignCharacter) {
    const struct {
        const char* encoded;
        const char* plain;
    } cases[] = {
        {"Zm9v!Zm9v", "foo"},
        {"Zm9v Zm9v", "foo"},
        {"Zm9vYmFy\nZm9v", "foobar"},
        {"Zm8=Zm9v", "fo"},
        {"Zm9vY", "foo"}, // one leftover character: no byte
        {"Zm9vYg", "foob"},
        {"Zm9vYmE", "fooba"}, // missing fill characters
        {"=Zm9v", ""},
        {"Z", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsString(TBuffer::FromBase64(Text(c.encoded))), c.plain) << c.encoded;
    const std::u16string wide = u"Zm9v\u00e9Zm9v"; // a non-ASCII character ends it too
    EXPECT_EQ(AsString(TBuffer::FromBase64(wide.data(), wide.size())), "foo");
    EXPECT_EQ(TBuffer::FromBase64(static_cast<const char*>(nullptr), 5).Size(), 0u);
}

TEST(BufferBase64, EveryByteValueRoundTripsWithoutLineBreaks) {
    for (uint32_t n : {1u, 2u, 3u, 57u, 58u, 256u, 1000u}) {
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        const TBuffer input(bytes.data(), n);
        const TBuffer text = input.ToBase64();
        EXPECT_EQ(text.Size(), (n + 2) / 3 * 4);
        const std::string s = AsString(text);
        EXPECT_EQ(s.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_TRUE(TBuffer::FromBase64(text).Equals(input)) << n;
    }
}

TEST(BufferBase64, AlphabetIndexes) {
    const struct {
        char32_t c;
        int index;
    } cases[] = {
        {'A', 0},  {'Z', 25},  {'a', 26},
        {'z', 51}, {'0', 52},  {'9', 61},
        {'+', 62}, {'/', 63},  {'=', -1},
        {'-', -1}, {'_', -1},  {' ', -1},
        {0, -1},   {0xC1, -1}, {0x41 + 0x10000, -1}, // a code above ASCII whose low bits spell "A"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TBuffer::Base64Index(c.c), c.index) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(TBuffer::IsBase64Char(c.c), c.index >= 0);
    }
}

// --- files ---

class BufferFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.Ok()); }

    std::string Native(const char* name) const { return folder_.File(name); }
    std::u16string Path(const char* name) const { return platform::FromUtf8(Native(name).c_str()); }
    std::string Read(const char* name) const {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const char* name, const std::string& bytes) const {
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempFolder folder_;
};

TEST_F(BufferFile, SaveAndLoadRoundTripWithLimits) {
    const auto bytes = RandomBytes(70000, 3);
    const TBuffer data(bytes.data(), 70000);
    ASSERT_TRUE(data.SaveToFile(Path("all.bin").c_str()));
    EXPECT_EQ(Read("all.bin"), AsString(data));
    ASSERT_TRUE(data.SaveToFile(Path("part.bin").c_str(), 1000));
    EXPECT_EQ(Read("part.bin"), AsString(data.Mid(0, 1000)));
    ASSERT_TRUE(data.SaveToFile(Path("over.bin").c_str(), 1000000));
    EXPECT_EQ(Read("over.bin").size(), 70000u);

    TBuffer loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Path("all.bin").c_str()));
    EXPECT_TRUE(loaded.Equals(data));
    ASSERT_TRUE(loaded.LoadFromFile(Path("all.bin").c_str(), 10));
    EXPECT_TRUE(loaded.Equals(data.Mid(0, 10)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"all.bin", "over.bin", "part.bin"}))
        << "no temporary files are left behind";
}

TEST_F(BufferFile, EmptyAndMissingFiles) {
    ASSERT_TRUE(TBuffer().SaveToFile(Path("empty.bin").c_str()));
    EXPECT_EQ(std::filesystem::file_size(Native("empty.bin")), 0u);
    TBuffer loaded = Text("old");
    ASSERT_TRUE(loaded.LoadFromFile(Path("empty.bin").c_str()));
    EXPECT_EQ(loaded.Size(), 0u);

    loaded = Text("old");
    EXPECT_FALSE(loaded.LoadFromFile(Path("missing.bin").c_str()));
    EXPECT_EQ(AsString(loaded), "old") << "a failed load keeps the contents";
    EXPECT_FALSE(loaded.LoadFromFile(folder_.Path16().c_str())) << "a folder is not a file";
    EXPECT_FALSE(Text("x").SaveToFile(Path("no-such-folder/file.bin").c_str()));
    EXPECT_FALSE(Text("x").SaveToFile(nullptr));
}

TEST_F(BufferFile, NewFilesGetTheUmaskModeAndOldFilesKeepTheirs) {
    const mode_t previous = umask(022);
    ASSERT_TRUE(Text("new").SaveToFile(Path("new.bin").c_str()));
    Write("private.bin", "old");
    ASSERT_EQ(chmod(Native("private.bin").c_str(), 0600), 0);
    ASSERT_TRUE(Text("replaced").SaveToFile(Path("private.bin").c_str()));
    umask(previous);

    struct stat st {};
    ASSERT_EQ(stat(Native("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(Native("private.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Read("private.bin"), "replaced");
}

TEST_F(BufferFile, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    Write("real.bin", "old");
    std::filesystem::create_symlink(Native("real.bin"), Native("link.bin"));
    ASSERT_TRUE(Text("new").SaveToFile(Path("link.bin").c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(Native("link.bin")));
    EXPECT_EQ(Read("real.bin"), "new");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"link.bin", "real.bin"}));
}

TEST_F(BufferFile, AWriteThatFailsMidwayKeepsTheOldFile) {
    Write("target.bin", "the old contents");
    // A file size limit makes the write stop part of the way, as a full disk would; the
    // signal it raises is ignored so that write() reports the error instead.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto bytes = RandomBytes(100000, 5);
    const bool saved100k = TBuffer(bytes.data(), 100000).SaveToFile(Path("target.bin").c_str());
    const bool savedSmall = Text("small").SaveToFile(Path("small.bin").c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved100k);
    EXPECT_TRUE(savedSmall);
    EXPECT_EQ(Read("target.bin"), "the old contents");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"small.bin", "target.bin"}))
        << "the partial temporary file is removed";
}

TEST_F(BufferFile, ARenameThatFailsKeepsTheTargetAndRemovesTheTemporary) {
    std::filesystem::create_directory(Native("folder"));
    Write("folder/inside.txt", "kept");
    EXPECT_FALSE(Text("data").SaveToFile(Path("folder").c_str()));
    EXPECT_EQ(Read("folder/inside.txt"), "kept");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder"}));
}

// A FIFO (a device node, as root, the same) is no file to replace: renaming over it
// would take its name away. Through a link the FIFO it names stays as well.
TEST_F(BufferFile, SavingOverSomethingThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(mkfifo(Native("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(Native("fifo"), Native("link"));
    for (const char* name : {"fifo", "link"}) {
        EXPECT_FALSE(Text("data").SaveToFile(Path(name).c_str())) << name;
        EXPECT_TRUE(std::filesystem::is_fifo(Native("fifo"))) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(Native("link"))) << name;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo", "link"})) << name;
    }
}

} // namespace
