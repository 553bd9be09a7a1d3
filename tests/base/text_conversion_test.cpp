#include "base/text_conversion.h"

#include "base/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/util/hex.h"

namespace {

// Takes a pool slot of the size class that `request` lands in, fills it with `fill` and
// returns it: the pool hands the same slot out again on the next request of that class.
void PrimeSlot(size_t request, unsigned char fill) {
    auto& pool = TMemoryPool::Instance();
    size_t size = request;
    void* p = pool.Alloc(size);
    ASSERT_TRUE(pool.Owns(p));
    std::memset(p, fill, size);
    pool.Free(p);
}

TEST(IsValidUtf8, AcceptsWholeSequencesOnly) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", false},
        {"A", true},
        {"\xC3\xA9", true},
        {"\xC3", false},
        {"\xC3"
         "A",
         false},
        {"\xE2\x82\xAC", true},
        {"\xE2\x82", false},
        {"\xF0\x9F\x98\x80", true},
        {"\xF0\x9F\x98", false},
        {"\x80", false}, // stray continuation byte
        {"A\xBF", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
        {"\xC0\x80", true},     // overlong forms are not rejected
        {"\xED\xA0\x80", true}, // nor are encoded surrogates
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << Hex(c.bytes);
    EXPECT_FALSE(IsValidUtf8(nullptr, 3));
}

TEST(HasWideChars, FindsUnitsAbove255) {
    const std::u16string latin = u"abc\u00e9\u00ff";
    EXPECT_FALSE(HasWideChars(latin.data(), latin.size()));
    const std::u16string wide = u"ab\u0100";
    EXPECT_TRUE(HasWideChars(wide.data(), wide.size()));
    // Only the first count units are looked at.
    EXPECT_FALSE(HasWideChars(wide.data(), 2));
    EXPECT_FALSE(HasWideChars(wide.data(), 0));
}

TEST(Utf8ToUtf16, DecodesSixteenBitCharactersAndFailsOnBrokenSequences) {
    const struct {
        std::string bytes;
        std::optional<std::u16string> units;
    } cases[] = {
        {"", u""},
        {"Az", u"Az"},
        {"\xC3\xA9", u"\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xEF\xBF\xBF", u"\uffff"},
        {"\xF0\x9F\x98\x80", u"?"}, // outside the 16-bit range: one '?'
        {"a\xF0\x9F\x98\x80"
         "b",
         u"a?b"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xC3", std::nullopt},
        {"\x80", std::nullopt},
        {"\xC3"
         "A",
         std::nullopt},
        {"\xE2\x82", std::nullopt},
        {"\xF0\x9F\x98", std::nullopt},
        {"\xF0\x9F"
         "A\x80",
         std::nullopt},
        {"ok\xF8", std::nullopt},
        {"\xFF", std::nullopt},
    };
    auto& pool = TMemoryPool::Instance();
    const uint32_t freeBefore = pool.FreeSmall();
    for (const auto& c : cases) {
        size_t count = c.bytes.size();
        size_t header = 20;
        void* block = Utf8ToUtf16(c.bytes.data(), count, header);
        if (!c.units) {
            EXPECT_EQ(block, nullptr) << Hex(c.bytes);
            continue;
        }
        ASSERT_NE(block, nullptr) << Hex(c.bytes);
        std::u16string got(count, u'\0');
        std::memcpy(got.data(), static_cast<unsigned char*>(block) + 20, count * 2);
        EXPECT_EQ(got, *c.units) << Hex(c.bytes);
        // The granted size leaves room for a terminator behind the text.
        EXPECT_GE(header, 20 + 2 * count + 2);
        pool.Free(block);
    }
    // Failed conversions gave their blocks back.
    EXPECT_EQ(pool.FreeSmall(), freeBefore);
}

TEST(Utf8ToUtf16, LeavesTheCallersHeaderUntouched) {
    PrimeSlot(16 + 2 * 3 + 2, 0xA5);
    size_t count = 3, header = 16;
    auto* block = static_cast<unsigned char*>(Utf8ToUtf16("abc", count, header));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(header, TMemoryPool::kSmallSize);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0xA5) << i;
    TMemoryPool::Instance().Free(block);
}

TEST(Utf8ToUtf16, HandlesAnOddHeaderSize) {
    size_t count = 3, header = 7;
    auto* block = static_cast<unsigned char*>(Utf8ToUtf16("\xC3\xA9z", count, header));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(count, 2u);
    char16_t units[2];
    std::memcpy(units, block + 7, sizeof units);
    EXPECT_EQ(units[0], u'\u00e9');
    EXPECT_EQ(units[1], u'z');
    TMemoryPool::Instance().Free(block);
}

TEST(Utf16ToUtf8, EncodesEachUnitOnItsOwn) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"A", "A"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
        {u"\u007f\u0080", "\x7F\xC2\x80"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u07ff\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\uffff", "\xEF\xBF\xBF"},
        // A surrogate pair is not joined: each half takes three bytes.
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
    };
    for (const auto& c : cases) {
        size_t count = c.units.size();
        size_t header = 4;
        auto* block = static_cast<char*>(Utf16ToUtf8(c.units.data(), count, header));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(block + 4, count), c.bytes) << Hex(c.bytes);
        EXPECT_GT(header, 4 + count) << "no room for a terminator";
        TMemoryPool::Instance().Free(block);
    }
}

TEST(Utf16ToUtf8, GrowsItsBlockAndKeepsTheHeader) {
    // 40 three-byte units do not fit the 128-byte slot that 40 * 1.5 + 16 asks for.
    PrimeSlot(40 + 20 + 16, 0x5A);
    const std::u16string text(40, u'\u20ac');
    size_t count = text.size(), header = 16;
    auto* block = static_cast<unsigned char*>(Utf16ToUtf8(text.data(), count, header));
    ASSERT_EQ(count, 120u);
    EXPECT_GT(header, 16u + 120u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0x5A) << i;
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(block[16 + 3 * i], 0xE2);
        EXPECT_EQ(block[16 + 3 * i + 1], 0x82);
        EXPECT_EQ(block[16 + 3 * i + 2], 0xAC);
    }
    TMemoryPool::Instance().Free(block);
}

TEST(Utf16ToUtf8, RoundTripsThroughUtf8ToUtf16) {
    std::u16string text;
    // Every unit that is not a surrogate half, in steps that visit all encoded lengths.
    for (int u = 1; u <= 0xFFFF; u += 7)
        if (u < 0xD800 || u > 0xDFFF) text += static_cast<char16_t>(u);
    text += std::u16string(3000, u'x'); // beyond every pool slot
    size_t count = text.size(), header = 0;
    auto* utf8 = static_cast<char*>(Utf16ToUtf8(text.data(), count, header));
    size_t units = count, header2 = 0;
    auto* back = static_cast<char16_t*>(Utf8ToUtf16(utf8, units, header2));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back, units), text);
    TMemoryPool::Instance().Free(utf8);
    TMemoryPool::Instance().Free(back);
}

TEST(CodePageConversion, WideToMultiByteWritesUtf8ForBothCodePages) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"}, // a pair becomes one character
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
    };
    for (unsigned cp : {kCodePageAnsi, kCodePageUtf8}) {
        for (const auto& c : cases) {
            const int n = static_cast<int>(c.units.size());
            ASSERT_EQ(WideToMultiByte(cp, c.units.data(), n, nullptr, 0),
                      static_cast<int>(c.bytes.size()));
            std::string out(c.bytes.size(), '?');
            EXPECT_EQ(
                WideToMultiByte(cp, c.units.data(), n, out.data(), static_cast<int>(out.size())),
                static_cast<int>(c.bytes.size()));
            EXPECT_EQ(out, c.bytes) << cp;
        }
    }
}

TEST(CodePageConversion, MultiByteToWideReplacesInvalidBytes) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00e9\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF"
         "b",
         u"a\ufffd"
         "b"},
        {"\x80", u"\ufffd"},
        {"\xC3", u"\ufffd"},
        {"\xC3"
         "A",
         u"\ufffd"
         "A"},
    };
    for (unsigned cp : {kCodePageAnsi, kCodePageUtf8}) {
        for (const auto& c : cases) {
            const int n = static_cast<int>(c.bytes.size());
            ASSERT_EQ(MultiByteToWide(cp, c.bytes.data(), n, nullptr, 0),
                      static_cast<int>(c.units.size()))
                << Hex(c.bytes);
            std::u16string out(c.units.size(), u'?');
            EXPECT_EQ(
                MultiByteToWide(cp, c.bytes.data(), n, out.data(), static_cast<int>(out.size())),
                static_cast<int>(c.units.size()));
            EXPECT_EQ(out, c.units) << Hex(c.bytes);
        }
    }
}

TEST(CodePageConversion, CountingRules) {
    // -1 takes the terminator along and counts it.
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, "ab", -1, nullptr, 0), 3);
    char16_t wide[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, "ab", -1, wide, 4), 3);
    EXPECT_EQ(wide[2], 0);
    EXPECT_EQ(WideToMultiByte(kCodePageUtf8, u"\u00e9", -1, nullptr, 0), 3);

    // A result that does not fit is a failure and writes nothing.
    char small[2] = {'x', 'x'};
    EXPECT_EQ(WideToMultiByte(kCodePageUtf8, u"abc", 3, small, 2), 0);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(MultiByteToWide(kCodePageAnsi, "abc", 3, wide, 2), 0);

    // Unknown code pages, empty or missing input.
    EXPECT_EQ(WideToMultiByte(1252, u"abc", 3, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWide(437, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(WideToMultiByte(kCodePageUtf8, u"abc", 0, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, "abc", -2, nullptr, 0), 0);
}

} // namespace
