#include "base/string.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <string>

namespace {

using W = TStringTraits<char16_t>;
using A = TStringTraits<char>;

std::u16string Text(const TString& s) {
    return std::u16string(s.c_str(), s.GetLength());
}

std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (; *ascii; ++ascii)
        out += static_cast<char16_t>(*ascii);
    return out;
}

TEST(StringBlock, CharactersStartBehindTheReferenceCount) {
    EXPECT_EQ(kStringHeaderSize, offsetof(tStringBlock, refcount) + sizeof(int32_t));
    TString s(u"x");
    const auto* block = reinterpret_cast<const unsigned char*>(s.c_str()) - kStringHeaderSize;
    tStringBlock header;
    std::memcpy(&header, block, kStringHeaderSize);
    EXPECT_EQ(header.length, 1u);
    EXPECT_EQ(header.refcount, 1);
    EXPECT_EQ(header.converted, nullptr);
    TString copy(s);
    std::memcpy(&header, block, kStringHeaderSize);
    EXPECT_EQ(header.refcount, 2);
}

TEST(StringReserve, CapacitiesFollowThePoolSlots) {
    const struct {
        int n;
        int capacity;
    } cases[] = {
        {1, 54},   {15, 54},   {16, 54},   {47, 54}, // 2 x 64 + 20 = 148 no longer fits 128
        {48, 246}, {239, 246}, {240, 256}, // 2 x 256 + 20 bytes: heap memory of exactly the size
                                           // asked for
    };
    for (const auto& c : cases) {
        TString s;
        s.Reserve(c.n, false);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.n;
        EXPECT_EQ(s.GetLength(), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(s.c_str()), "");
    }
    const struct {
        int n;
        int capacity;
    } narrow[] = {{1, 108}, {15, 108}, {95, 108}, {96, 492}, {479, 492}, {480, 496}};
    for (const auto& c : narrow) {
        TStringA s;
        s.Reserve(c.n, false);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.n;
    }
}

TEST(StringReserve, KeepsTheTextOnlyWhenAsked) {
    TString s(u"hello");
    s.Reserve(100, true);
    EXPECT_EQ(Text(s), u"hello");
    s.Reserve(3, true); // fits: the block stays and so does the text
    EXPECT_EQ(Text(s), u"hello");
    s.Reserve(200, false);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.c_str()[0], 0);
    s.Reserve(0, true);
    EXPECT_EQ(s.Capacity(), 0);
}

TEST(StringNull, NullAndClearedStringsAreEmpty) {
    TString null;
    TString cleared(u"abc");
    cleared.KeepRange(0, 0);
    for (const TString* s : {&null, &cleared}) {
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_TRUE(s->IsEmpty());
        ASSERT_NE(s->c_str(), nullptr);
        EXPECT_EQ(s->c_str()[0], 0);
        EXPECT_EQ(s->Capacity(), 0); // no block is held
    }
    TString empty(u"");
    EXPECT_EQ(empty.Capacity(), 0);
    TString fromNull(nullptr);
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_EQ(null.GetBuffer()[0], 0);
    EXPECT_EQ(null.CharAt(3)[0], 0);
}

TEST(StringSetLength, ZeroClearsAndNegativeDoesNothing) {
    TString s(u"abc");
    s.SetLength(-1);
    EXPECT_EQ(Text(s), u"abc");
    s.SetLength(2);
    EXPECT_EQ(Text(s), u"ab");
    s.SetLength(0);
    EXPECT_EQ(s.Capacity(), 0);
    char16_t* p = s.ReserveBuffer(5);
    p[0] = u'x';
    p[1] = u'y';
    s.SetLength(2);
    EXPECT_EQ(Text(s), u"xy");
}

TEST(StringCopyOnWrite, ChangesThroughACopyLeaveTheOtherAlone) {
    struct Case {
        const char* name;
        void (*change)(TString&);
        std::u16string expected;
    };
    const Case cases[] = {
        {"Append", [](TString& s) { s.Append(u"def"); }, u"abcdef"},
        {"AppendString", [](TString& s) { s.AppendString(TString(u"!")); }, u"abc!"},
        {"Erase", [](TString& s) { s.Erase(1, 1); }, u"ac"},
        {"KeepRange", [](TString& s) { s.KeepRange(1, -1); }, u"bc"},
        {"GetBuffer", [](TString& s) { s.GetBuffer()[0] = u'X'; }, u"Xbc"},
        {"CharAt", [](TString& s) { *s.CharAt(2) = u'Z'; }, u"abZ"},
        {"CopyChars", [](TString& s) { s.CopyChars(u"QQ", 2, 1); }, u"aQQ"},
        {"SetLength", [](TString& s) { s.SetLength(1); }, u"a"},
        {"Reserve", [](TString& s) { s.Reserve(2, false); }, u""},
        {"AssignText", [](TString& s) { s.AssignText(u"new"); }, u"new"},
    };
    for (const auto& c : cases) {
        TString original(u"abc");
        TString copy(original);
        EXPECT_EQ(copy.c_str(), original.c_str()) << "copies share one block";
        c.change(copy);
        EXPECT_EQ(Text(copy), c.expected) << c.name;
        EXPECT_EQ(Text(original), u"abc") << c.name;
    }
}

TEST(StringCopyOnWrite, AssignmentSharesAndSelfAssignmentKeeps) {
    TString a(u"text");
    TString b;
    b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    TString& alias = b;
    b = alias;
    EXPECT_EQ(Text(b), u"text");
    TString moved(std::move(b));
    EXPECT_EQ(moved.c_str(), a.c_str());
    EXPECT_TRUE(b.IsEmpty());
    a.Clear();
    EXPECT_EQ(Text(moved), u"text");
}

TEST(StringAppend, SelfAppendDoublesEvenWhenTheBlockMustGrow) {
    TString s(std::u16string(40, u'a').c_str());
    s.AppendString(s); // 80 characters no longer fit the 54 of a small slot
    EXPECT_EQ(Text(s), std::u16string(80, u'a'));

    // A source inside the own block stays readable while the block is replaced.
    TString t(std::u16string(50, u'b').c_str());
    t.Append(t.c_str() + 10);
    EXPECT_EQ(Text(t), std::u16string(90, u'b'));

    // The same with heap blocks (beyond 512 bytes), whose release the sanitizer sees.
    TString h(std::u16string(300, u'h').c_str());
    h.Append(h.c_str());
    EXPECT_EQ(Text(h), std::u16string(600, u'h'));
    TString g(std::u16string(300, u'g').c_str());
    g.CopyChars(g.c_str(), 300, 300);
    EXPECT_EQ(Text(g), std::u16string(600, u'g'));
    TString k(std::u16string(300, u'k').c_str());
    TString shared(k);
    k.AssignText(shared.c_str() + 1);
    EXPECT_EQ(Text(k), std::u16string(299, u'k'));

    TString u(u"abcdef");
    u.AssignText(u.c_str() + 2);
    EXPECT_EQ(Text(u), u"cdef");
    TString v(std::u16string(53, u'v').c_str());
    v.AssignText(v.c_str()); // 53 characters ask for 64: a new block
    EXPECT_EQ(Text(v), std::u16string(53, u'v'));
}

TEST(StringAppend, ConcatAndEmptyAppends) {
    TString a(u"ab");
    TString c = TString::Concat(a, u"cd");
    EXPECT_EQ(Text(c), u"abcd");
    EXPECT_EQ(Text(a), u"ab");
    EXPECT_EQ(Text(TString::Concat(TString(), u"x")), u"x");
    TString same = TString::Concat(a, nullptr);
    EXPECT_EQ(same.c_str(), a.c_str()) << "nothing appended: still shared";
    a.Append(nullptr);
    a.Append(u"");
    EXPECT_EQ(Text(a), u"ab");
}

TEST(StringCopyChars, GrowsInsteadOfWritingPastTheBlock) {
    TString s(u"ab");
    const std::u16string tail(100, u't');
    s.CopyChars(tail.c_str(), 100, 2);
    EXPECT_EQ(Text(s), u"ab" + tail);
    TString null;
    null.CopyChars(u"xyz", 3, 0);
    EXPECT_EQ(Text(null), u"xyz");
    null.CopyChars(u"q", 1, -1);
    null.CopyChars(nullptr, 1, 0);
    EXPECT_EQ(Text(null), u"xyz");
}

TEST(StringFind, FindsFromStartWithinTheText) {
    const struct {
        const char16_t* text;
        char16_t ch;
        int start;
        int index;
    } cases[] = {
        {u"abcabc", u'b', 0, 1}, {u"abcabc", u'b', 2, 4}, {u"abcabc", u'c', 5, 5},
        {u"abc", u'c', 3, -1}, // start equal to the length
        {u"abc", u'a', -1, -1},  {u"abc", u'x', 0, -1},   {nullptr, u'a', 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TString(c.text).Find(c.ch, c.start), c.index);
}

TEST(StringKeepRange, KeepsTheRangeOrClears) {
    const struct {
        const char16_t* text;
        int start, count;
        const char16_t* kept;
        bool null;
    } cases[] = {
        {u"abcdef", 2, -1, u"cdef", false},  {u"abcdef", 2, 2, u"cd", false},
        {u"abcdef", 2, 100, u"cdef", false}, {u"abcdef", 0, 1, u"a", false},
        {u"abcdef", 6, 1, u"", true},        {u"abcdef", 9, -1, u"", true},
        {u"abcdef", 1, 0, u"", true},        {u"abcdef", -1, 2, u"abcdef", false},
    };
    for (const auto& c : cases) {
        TString s(c.text);
        s.KeepRange(c.start, c.count);
        EXPECT_EQ(Text(s), c.kept) << c.start << "," << c.count;
        EXPECT_EQ(s.Capacity() == 0, c.null);
        TString whole(c.text);
        TString mid = whole.Mid(c.start, c.count);
        EXPECT_EQ(Text(mid), c.kept);
        EXPECT_EQ(Text(whole), c.text) << "Mid leaves its source";
    }
    EXPECT_EQ(Text(TString(u"abc").Mid(1, 1)), u"b");
    EXPECT_TRUE(TString(u"abc").Mid(5, 1).IsEmpty());
}

TEST(StringErase, RemovesTheRangeOrNothing) {
    const struct {
        const char16_t* text;
        int pos, count;
        const char16_t* left;
        bool null;
    } cases[] = {
        {u"abc", 1, -1, u"a", false},    {u"abc", 0, 3, u"", true},
        {u"abc", 0, -1, u"", true},      {u"abc", 0, 9, u"", true},
        {u"abcde", 1, 2, u"ade", false}, {u"abcde", 3, 9, u"abc", false},
        {u"abc", 0, 1, u"bc", false},    {u"abc", 3, 1, u"abc", false},
        {u"abc", -1, 1, u"abc", false},  {u"abc", 1, 0, u"abc", false},
    };
    for (const auto& c : cases) {
        TString s(c.text);
        s.Erase(c.pos, c.count);
        EXPECT_EQ(Text(s), c.left) << c.pos << "," << c.count;
        EXPECT_EQ(s.Capacity() == 0, c.null);
    }
}

TEST(StringCompareNoCase, EqualityRules) {
    const std::u16string longA(70000, u'a');
    const std::u16string longB = std::u16string(65535, u'A') + u"different tail";
    const struct {
        std::u16string own, other;
        int n;
        bool equal;
    } cases[] = {
        {u"ABC", u"abc", -1, true},
        {u"ABC", u"abcd", -1, false},
        {u"ABx", u"abY", 2, true},
        {u"ABx", u"abY", 3, false},
        {u"ab", u"ab", 5, true}, // both shorter than n, same length
        {u"ab", u"abc", 5, false},
        {u"abc", u"ab", 2, true},
        {u"a\u00c9", u"A\u00e9", -1, false}, // only ASCII letters fold
        {u"[", u"{", -1, false},
        {longA, longB, -1, true}, // compared on the first 65535 characters
    };
    for (const auto& c : cases) {
        TString own(c.own.c_str());
        EXPECT_EQ(own.CompareNoCase(c.other.c_str(), c.n), c.equal) << c.n;
        TString other(c.other.c_str());
        EXPECT_EQ(own.EqualsNoCase(other, c.n), c.equal) << c.n;
    }
    // An empty string matches nothing, not even an empty text...
    EXPECT_FALSE(TString().CompareNoCase(u""));
    TString a(u"same");
    EXPECT_FALSE(a.CompareNoCase(nullptr));
    EXPECT_FALSE(a.EqualsNoCase(TString()));
    TString shared(a);
    EXPECT_TRUE(a.EqualsNoCase(shared));
    // ...but two strings without a block share "no block" and are equal at once.
    EXPECT_TRUE(TString().EqualsNoCase(TString()));
}

TEST(StringUtf8Text, JoinsPairsForSystemCalls) {
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain/path", "plain/path"},
        {u"caf\u00e9 \u20ac", "caf\xC3\xA9 \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
        {std::u16string(300, u'\u00e9'),
         [] {
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        TString s(c.text.c_str());
        EXPECT_EQ(std::string(s.Utf8Text()), c.utf8);
        EXPECT_EQ(std::string(s.Utf8Text()), c.utf8) << "asked twice";
    }
    TString null;
    EXPECT_STREQ(null.Utf8Text(), "");
}

// ---- Traits.

TEST(StringTraits, IntegerTextClampsTo32Bits) {
    const struct {
        const char* text;
        int32_t i32;
        int64_t i64;
    } cases[] = {
        {"0", 0, 0},
        {"  +12abc", 12, 12},
        {"-7", -7, -7},
        {"2147483647", INT32_MAX, 2147483647},
        {"2147483648", INT32_MAX, 2147483648LL},
        {"-2147483648", INT32_MIN, -2147483648LL},
        {"-2147483649", INT32_MIN, -2147483649LL},
        {"99999999999999999999", INT32_MAX, INT64_MAX},
        {"-99999999999999999999", INT32_MIN, INT64_MIN},
        {"9223372036854775807", INT32_MAX, INT64_MAX},
        {"-9223372036854775808", INT32_MIN, INT64_MIN},
        {"", 0, 0},
        {"x1", 0, 0},
        {"- 1", 0, 0},
        {"\t\n 42", 42, 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(A::ToInt32(c.text), c.i32) << c.text;
        EXPECT_EQ(A::ToInt64(c.text), c.i64) << c.text;
        const std::u16string w = Widen(c.text);
        EXPECT_EQ(W::ToInt32(w.c_str()), c.i32) << c.text;
        EXPECT_EQ(W::ToInt64(w.c_str()), c.i64) << c.text;
    }
}

TEST(StringTraits, UnsignedTextWithRadix) {
    const struct {
        const char* text;
        int radix;
        uint32_t value;
        int consumed;
    } cases[] = {
        {"4294967295", 10, UINT32_MAX, 10},
        {"4294967296", 10, UINT32_MAX, 10}, // overflow clamps as a 32-bit strtoul does
        {"-1", 10, 0xFFFFFFFFu, 2},         // negation of the value
        {"-5", 10, 0xFFFFFFFBu, 2},
        {"-4294967296", 10, UINT32_MAX, 11},
        {"ff", 16, 255, 2},
        {"0x1Fz", 16, 31, 4},
        {"0x", 16, 0, 1}, // only the 0 is a number
        {"010", 0, 8, 3}, // radix 0: leading 0 is octal
        {"0x10", 0, 16, 4},
        {"19", 0, 19, 2},
        {"z", 36, 35, 1},
        {"12", 2, 1, 1},
        {"", 10, 0, 0},
        {" +", 10, 0, 0},
        {"5", 1, 0, 0}, // no such radix
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(A::ToUint32(c.text, &end, c.radix), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
        const std::u16string w = Widen(c.text);
        char16_t* wend = nullptr;
        EXPECT_EQ(W::ToUint32(w.c_str(), &wend, c.radix), c.value) << c.text;
        EXPECT_EQ(wend - w.c_str(), c.consumed) << c.text;
    }
}

TEST(StringTraits, IntegerToText) {
    char buffer[kIntTextSize];
    char16_t wide[kIntTextSize];
    const struct {
        int64_t value;
        int width; // 32, 64 or 0 for unsigned 32
        int radix;
        const char* text;
    } cases[] = {
        {0, 32, 10, "0"},
        {-5, 32, 10, "-5"},
        {-5, 32, 16, "fffffffb"}, // no sign outside radix 10
        {INT32_MIN, 32, 10, "-2147483648"},
        {INT32_MAX, 32, 2, "1111111111111111111111111111111"},
        {INT64_MIN, 64, 10, "-9223372036854775808"},
        {-1, 64, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
        {UINT32_MAX, 0, 10, "4294967295"},
        {35, 0, 36, "z"},
        {5, 32, 37, ""},
    };
    for (const auto& c : cases) {
        if (c.width == 32) {
            A::FromInt32(static_cast<int32_t>(c.value), buffer, c.radix);
            W::FromInt32(static_cast<int32_t>(c.value), wide, c.radix);
        } else if (c.width == 64) {
            A::FromInt64(c.value, buffer, c.radix);
            W::FromInt64(c.value, wide, c.radix);
        } else {
            A::FromUint32(static_cast<uint32_t>(c.value), buffer, c.radix);
            W::FromUint32(static_cast<uint32_t>(c.value), wide, c.radix);
        }
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(std::u16string(wide), Widen(c.text));
    }
}

void CheckFloatingPoint() {
    const struct {
        const char* text;
        double value;
        int consumed;
    } cases[] = {
        {"1.5", 1.5, 3}, {" -2.25e3x", -2250.0, 8}, {"1,5", 1.0, 1},
        {"abc", 0.0, 0}, {"0x10", 16.0, 4},         {".5", 0.5, 2},
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_DOUBLE_EQ(A::ToDouble(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed);
        EXPECT_DOUBLE_EQ(A::ToDouble(c.text), c.value);
        const std::u16string w = Widen(c.text);
        char16_t* wend = nullptr;
        EXPECT_DOUBLE_EQ(W::ToDouble(w.c_str(), &wend), c.value) << c.text;
        EXPECT_EQ(wend - w.c_str(), c.consumed);
    }
    // A non-ASCII unit ends the number.
    EXPECT_DOUBLE_EQ(W::ToDouble(u"2\u0661"), 2.0);
    char printed[32];
    A::Print(printed, sizeof printed, A::kFormatFloat, 2.5);
    EXPECT_STREQ(printed, "2.500000");
    char16_t wprinted[32];
    W::Print(wprinted, 32, W::kFormatFloat, 2.5);
    EXPECT_EQ(std::u16string(wprinted), u"2.500000");
}

TEST(StringTraits, FloatingPointReadsAndPrintsWithADecimalPoint) {
    CheckFloatingPoint();
}

TEST(StringTraits, FloatingPointIgnoresADecimalCommaLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = true;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    CheckFloatingPoint();
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(StringTraits, NumberFormatsOfTheTables) {
    char text[64];
    A::Print(text, sizeof text, A::kFormatInt, -3);
    EXPECT_STREQ(text, "-3");
    A::Print(text, sizeof text, A::kFormatUint, 4000000000u);
    EXPECT_STREQ(text, "4000000000");
    A::Print(text, sizeof text, A::kFormatInt64, static_cast<int64_t>(-9000000000LL));
    EXPECT_STREQ(text, "-9000000000");
    char16_t wide[64];
    W::Print(wide, 64, W::kFormatInt64, static_cast<int64_t>(INT64_MIN));
    EXPECT_EQ(std::u16string(wide), u"-9223372036854775808");
    W::Print(wide, 64, W::kFormatUint, 4000000000u);
    EXPECT_EQ(std::u16string(wide), u"4000000000");
}

TEST(StringTraits, WidePrintReadsWideAndNarrowArguments) {
    char16_t out[128];
    const std::u16string expected = u"-12|   ab|cd  |\u00e9|\u20ac";
    EXPECT_EQ(W::Print(out, 128, u"%d|%5s|%-4s|%hs|%c", -12, u"ab", u"cd", "\xC3\xA9", u'\u20ac'),
              static_cast<int>(expected.size()));
    EXPECT_EQ(std::u16string(out), expected);

    const struct {
        const char16_t* format;
        std::u16string expected;
    } single[] = {
        {u"%.2f", u"3.14"},
        {u"%08.3f", u"0003.142"},
        {u"%e", u"3.141593e+00"},
        {u"%%", u"%"},
    };
    for (const auto& c : single) {
        W::Print(out, 128, c.format, 3.14159265);
        EXPECT_EQ(std::u16string(out), c.expected)
            << std::string(c.expected.begin(), c.expected.end());
    }
    W::Print(out, 128, u"%x %X %o %#x %5u|%-5d|%+d", 255u, 255u, 8u, 16u, 7u, 3, 4);
    EXPECT_EQ(std::u16string(out), u"ff FF 10 0x10     7|3    |+4");
    W::Print(out, 128, u"%lld %I64d %ld %zu %hhd %hd", -1LL, 1LL << 40, -2L, size_t{9}, 300, 70000);
    EXPECT_EQ(std::u16string(out), u"-1 1099511627776 -2 9 44 4464");
    W::Print(out, 128, u"%*d|%-*s|%.*s|%.1s", 4, 1, 3, u"a", 2, u"xyz", u"pq");
    EXPECT_EQ(std::u16string(out), u"   1|a  |xy|p");
    W::Print(out, 128, u"%S|%ls|%C|%lc|%hc", "n\xC3\xA9", u"w", 'b', u'\u20ac', 0xE9);
    EXPECT_EQ(std::u16string(out), u"n\u00e9|w|b|\u20ac|\ufffd");
    W::Print(out, 128, u"%s|%hs", static_cast<const char16_t*>(nullptr),
             static_cast<const char*>(nullptr));
    EXPECT_EQ(std::u16string(out), u"(null)|(null)");
}

TEST(StringTraits, PrintsReportTheFullLengthAndCutSafely) {
    char16_t small[5];
    EXPECT_EQ(W::Print(small, 5, u"%s-%d", u"abcdef", 42), 9);
    EXPECT_EQ(std::u16string(small), u"abcd");
    EXPECT_EQ(W::Print(nullptr, 0, u"%5d", 1), 5);
    char narrow[5];
    EXPECT_EQ(A::Print(narrow, 5, "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(narrow, "abcd");
    // A wide numeric field longer than any small scratch area is printed whole.
    std::u16string big(400, u'\0');
    EXPECT_EQ(W::Print(big.data(), big.size(), u"%300d", 7), 300);
    EXPECT_EQ(big.substr(298, 3), std::u16string(u" 7\0", 3));
    // Unknown or unsafe conversions refuse the format.
    EXPECT_LT(W::Print(small, 5, u"%n", nullptr), 0);
    EXPECT_LT(W::Print(small, 5, u"abc%"), 0);
}

TEST(StringTraits, CaseFoldsAsciiOnly) {
    char16_t wide[] = u"aZ\u00e9\u00c9[{";
    W::Upper(wide);
    EXPECT_EQ(std::u16string(wide), u"AZ\u00e9\u00c9[{");
    W::Lower(wide);
    EXPECT_EQ(std::u16string(wide), u"az\u00e9\u00c9[{");
    char narrow[] = "aZ\xC3\xA9@`";
    A::Upper(narrow);
    EXPECT_STREQ(narrow, "AZ\xC3\xA9@`");
    A::Lower(narrow);
    EXPECT_STREQ(narrow, "az\xC3\xA9@`");
    EXPECT_EQ(W::LowerChar(u'Q'), u'q');
    EXPECT_EQ(W::UpperChar(u'\u00e9'), u'\u00e9');
    EXPECT_EQ(A::UpperChar('z'), 'Z');
    EXPECT_EQ(A::LowerChar('\xC3'), '\xC3');
}

TEST(StringTraits, ComparisonsOrderByUnsignedUnits) {
    const struct {
        const char* a;
        const char* b;
        int exact, folded;
    } cases[] = {
        {"abc", "abc", 0, 0},  {"abc", "abd", -1, -1}, {"ABC", "abc", -1, 0},
        {"ab", "abc", -1, -1}, {"\xE9", "a", 1, 1},    {"a\xE9", "A\xE9", 1, 0},
    };
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(A::Compare(c.a, c.b)), c.exact) << c.a << " " << c.b;
        EXPECT_EQ(sign(A::CompareNoCase(c.a, c.b)), c.folded) << c.a << " " << c.b;
        std::u16string wa, wb;
        for (const char* p = c.a; *p; ++p)
            wa += static_cast<unsigned char>(*p);
        for (const char* p = c.b; *p; ++p)
            wb += static_cast<unsigned char>(*p);
        EXPECT_EQ(sign(W::Compare(wa.c_str(), wb.c_str())), c.exact);
        EXPECT_EQ(sign(W::CompareNoCase(wa.c_str(), wb.c_str())), c.folded);
    }
    EXPECT_EQ(A::CompareN("abX", "abY", 2), 0);
    EXPECT_NE(A::CompareN("abX", "abY", 3), 0);
    EXPECT_EQ(W::CompareNNoCase(u"ABx", u"abY", 2), 0);
    EXPECT_GT(W::Compare(u"\uffff", u"a"), 0);
}

TEST(StringTraits, SearchesSpansAndLengths) {
    const char16_t* text = u"path/to/file.txt";
    EXPECT_EQ(W::FindChar(text, u'/') - text, 4);
    EXPECT_EQ(W::FindLastChar(text, u'/') - text, 7);
    EXPECT_EQ(W::FindChar(text, u'\0') - text, 16);
    EXPECT_EQ(W::FindChar(text, u'#'), nullptr);
    EXPECT_EQ(W::FindText(text, u"file") - text, 8);
    EXPECT_EQ(W::FindText(text, u""), text);
    EXPECT_EQ(W::FindText(text, u"txtx"), nullptr);
    EXPECT_EQ(W::Span(text, u"./"), 4u);
    EXPECT_EQ(W::Span(text, u"#"), 16u);
    const char* narrow = "a,b;c";
    EXPECT_EQ(A::Span(narrow, ";,"), 1u);
    EXPECT_EQ(A::FindLastChar(narrow, ',') - narrow, 1);
    EXPECT_EQ(A::FindText(narrow, "b;") - narrow, 2);
    EXPECT_EQ(A::OtherLength(u"four"), 4u);
    EXPECT_EQ(W::OtherLength("three"), 5u);
}

TEST(StringTraits, RuntimeMultibyteConversionsKeepWholeCharacters) {
    char16_t wide[8];
    EXPECT_EQ(A::MultiByteToWide(nullptr, "a\xC3\xA9\xFF", 0), 3u);
    EXPECT_EQ(A::MultiByteToWide(wide, "a\xC3\xA9\xFF", 8), 3u);
    EXPECT_EQ(std::u16string(wide), u"a\u00e9\ufffd");
    EXPECT_EQ(W::MultiByteToWide(wide, "abcdef", 3), 3u); // full: no terminator
    EXPECT_EQ(std::u16string(wide, 3), u"abc");

    char narrow[8];
    EXPECT_EQ(W::WideToMultiByte(nullptr, u"\u20ac\u20ac", 0), 6u);
    // Five bytes of room hold one three-byte character, never a cut one.
    EXPECT_EQ(W::WideToMultiByte(narrow, u"\u20ac\u20ac", 5), 3u);
    EXPECT_EQ(std::string(narrow), "\xE2\x82\xAC");
    EXPECT_EQ(A::WideToMultiByte(narrow, u"\U0001F600", 8), 4u);
    EXPECT_EQ(std::string(narrow), "\xF0\x9F\x98\x80");
}

TEST(StringTraits, OwnEntriesForwardTheConversions) {
    EXPECT_TRUE(A::IsValidUtf8("\xC3\xA9", 2));
    EXPECT_FALSE(A::IsValidUtf8("\xC3", 1));
    EXPECT_TRUE(W::HasWideChars(u"\u0100", 1));
    size_t count = 2, header = 0;
    void* block = A::Utf8ToUtf16("\xC3\xA9", count, header);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(*static_cast<char16_t*>(block), u'\u00e9');
    TMemoryPool::Instance().Free(block);
    count = 1;
    header = 0;
    block = W::Utf16ToUtf8(u"\u00e9", count, header);
    EXPECT_EQ(std::string(static_cast<char*>(block), count), "\xC3\xA9");
    TMemoryPool::Instance().Free(block);
}

} // namespace
