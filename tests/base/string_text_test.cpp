#include "base/string.h"

#include "platform/path.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/util/hex.h"

namespace {

std::u16string Text(const TString& s) {
    return std::u16string(s.c_str(), s.GetLength());
}
std::string Text(const TStringA& s) {
    return std::string(s.c_str(), s.GetLength());
}

// Each text of a test in a file of its own.
std::u16string WriteNext(const TTempFolder& folder, int& count, const std::string& bytes) {
    return platform::FromUtf8(
        folder.Write("file" + std::to_string(count++) + ".txt", bytes).c_str());
}

std::string Utf16Le(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::string Utf16Be(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

const std::string kLe = "\xFF\xFE";
const std::string kBe = "\xFE\xFF";
const std::string kUtf8 = "\xEF\xBB\xBF";

TEST(StringLoadTextFile, ReadsEveryEncodingBackExactly) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    int files = 0;
    const std::u16string sample = u"Ombrel: caf\u00e9 \u20ac \U0001F600 \u00ff\r\nline 2\t|";
    std::u16string large;
    for (int i = 0; i < 3000; ++i)
        large += static_cast<char16_t>(0x20 + (i * 37) % 0x5000);
    const std::string sampleUtf8 = platform::ToUtf8(sample.c_str());
    const struct {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"le mark A", kLe + std::string("A\0", 2), u"A"},
        {"utf-8 mark A", kUtf8 + "A", u"A"},
        {"plain AB", "AB", u"AB"},
        {"utf-8 mark only", kUtf8, u""},
        {"le mark only", kLe, u""},
        {"be mark only", kBe, u""},
        {"empty file", "", u""},
        {"be mark A", kBe + std::string("\0A", 2), u"A"},
        {"le sample", kLe + Utf16Le(sample), sample},
        {"be sample", kBe + Utf16Be(sample), sample},
        {"utf-8 sample", kUtf8 + sampleUtf8, sample},
        {"unmarked utf-8 sample", sampleUtf8, sample},
        {"le large", kLe + Utf16Le(large), large},
        {"be large", kBe + Utf16Be(large), large},
        {"utf-8 large", kUtf8 + platform::ToUtf8(large.c_str()), large},
        {"unmarked large", platform::ToUtf8(large.c_str()), large},
        // UTF-16 keeps every unit, zeros included; 8-bit text ends at its first zero.
        {"le with zero", kLe + Utf16Le(std::u16string(u"a\0b", 3)), std::u16string(u"a\0b", 3)},
        {"8-bit with zero", std::string("a\0b", 3), u"a"},
        // A trailing odd byte of UTF-16 text is dropped.
        {"le odd", kLe + std::string("A\0B", 3), u"A"},
        {"be odd", kBe + std::string("\0AB", 3), u"A"},
        {"le single odd byte", kLe + "x", u""},
        // Invalid bytes of 8-bit text become U+FFFD.
        {"8-bit invalid",
         "a\xFF"
         "b",
         u"a\ufffd"
         "b"},
        {"utf-8 invalid", kUtf8 + "\xC3", u"\ufffd"},
        // Bytes that only look like the start of a mark are text.
        {"ef bb text", "\xEF\xBB\x80", u"\ufec0"},
        {"fe text",
         "\xFE"
         "ab",
         u"\ufffd"
         "ab"},
    };
    for (const auto& c : cases) {
        const std::u16string path = WriteNext(folder, files, c.bytes);
        TString s(u"previous");
        ASSERT_TRUE(s.LoadTextFile(path.c_str())) << c.name;
        EXPECT_EQ(Text(s), c.text) << c.name << ": " << Hex(c.bytes.substr(0, 16));
        EXPECT_EQ(s.c_str()[s.GetLength()], 0) << c.name;
    }
}

TEST(StringLoadTextFile, BrokenMarksAndUnreadableFilesFailAndKeepTheString) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    int files = 0;
    // Files that end inside a byte-order mark.
    for (const std::string bytes : {"\xFF", "\xFE", "\xEF", "\xEF\xBB"}) {
        const std::u16string path = WriteNext(folder, files, bytes);
        TString s(u"kept");
        EXPECT_FALSE(s.LoadTextFile(path.c_str())) << Hex(bytes);
        EXPECT_EQ(Text(s), u"kept");
    }
    const std::u16string missing = folder.Path16() + u"/missing.txt";
    const std::u16string directory = folder.Path16();
    for (const char16_t* path :
         {missing.c_str(), directory.c_str(), static_cast<const char16_t*>(nullptr)}) {
        TString s(u"kept");
        EXPECT_FALSE(s.LoadTextFile(path));
        EXPECT_EQ(Text(s), u"kept");
    }
}

TEST(StringLoadTextFile, AFileLongerThanItsReportedSizeFails) {
    // Files of /proc report size 0 and yet hold text: the size cannot be trusted.
    if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc";
    TString s(u"kept");
    EXPECT_FALSE(s.LoadTextFile(u"/proc/self/status"));
    EXPECT_EQ(Text(s), u"kept");
}

TEST(StringReverseFind, SearchesBackFromEnd) {
    const struct {
        const char16_t* text;
        char16_t ch;
        int end;
        int index;
    } cases[] = {
        {u"abca", u'a', 1, 0},  {u"abca", u'a', -1, 3},  {u"abca", u'a', 3, 3},
        {u"abca", u'a', 99, 3}, {u"abca", u'c', 1, -1},  {u"abca", u'x', -1, -1},
        {u"abca", u'a', 0, 0},  {nullptr, u'a', -1, -1}, {u"/a/b", u'/', -1, 2},
    };
    for (const auto& c : cases) {
        const TString s(c.text);
        EXPECT_EQ(s.ReverseFind(c.ch, c.end), c.index) << c.end;
        EXPECT_EQ(Text(s), c.text ? c.text : u"") << "the text is left whole";
    }
}

TEST(StringCompare, OrdersEmptyFirstThenByUnits) {
    TString emptyBlock(u"x");
    emptyBlock.Reserve(5, false); // a block holding no text
    const struct {
        TString a, b;
        int order;
    } cases[] = {
        {TString(), emptyBlock, 0},
        {TString(), TString(), 0},
        {emptyBlock, TString(u"a"), -1},
        {TString(u"a"), TString(), 1},
        {TString(u"abc"), TString(u"abd"), -1},
        {TString(u"abd"), TString(u"abc"), 1},
        {TString(u"ab"), TString(u"abc"), -1},
        {TString(u"B"), TString(u"a"), -1}, // by unit value, case counts
        {TString(u"\uffff"), TString(u"a"), 1},
        {TString(u"same"), TString(u"same"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.Compare(c.b), c.order)
            << std::string(c.a.Utf8Text()) << "|" << c.b.Utf8Text();
}

TEST(StringConversions, FromIntFromAnsiFromUtf8) {
    const struct {
        int32_t value;
        const char16_t* text;
    } ints[] = {{0, u"0"},
                {42, u"42"},
                {-7, u"-7"},
                {INT32_MIN, u"-2147483648"},
                {INT32_MAX, u"2147483647"}};
    for (const auto& c : ints) {
        const TString s = TString::FromInt(c.value);
        EXPECT_EQ(Text(s), c.text);
        EXPECT_GE(s.Capacity(), 32);
    }

    const struct {
        const char* bytes;
        std::u16string text;
    } texts[] = {
        {"plain", u"plain"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"bad\xFF\xC3", u"bad\ufffd\ufffd"},
        {"", u""},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(Text(TString::FromAnsi(c.bytes)), c.text) << Hex(c.bytes);
        EXPECT_EQ(Text(TString::FromUtf8(c.bytes)), c.text) << Hex(c.bytes);
    }
    EXPECT_EQ(TString::FromAnsi(nullptr).Capacity(), 0);
    EXPECT_EQ(TString::FromUtf8(nullptr).Capacity(), 0);
    // Longer than any pool slot.
    std::string big;
    for (int i = 0; i < 1000; ++i)
        big += "\xE2\x82\xAC";
    EXPECT_EQ(Text(TString::FromUtf8(big.c_str())), std::u16string(1000, u'\u20ac'));
    EXPECT_EQ(Text(TString::FromAnsi(big.c_str())), std::u16string(1000, u'\u20ac'));
}

TEST(StringAppendChar, AppendsOneUnitToAPrivateCopy) {
    TString s(u"ab");
    TString shared(s);
    s.AppendChar(u'c');
    s.AppendChar(u'\u20ac');
    EXPECT_EQ(Text(s), u"abc\u20ac");
    EXPECT_EQ(Text(shared), u"ab");
    TString null;
    null.AppendChar(u'x');
    EXPECT_EQ(Text(null), u"x");
}

// ---- TStringA.

TEST(StringA, AssignsFromWideTextInFull) {
    const struct {
        std::u16string wide;
        std::string bytes;
    } cases[] = {
        {u"ascii", "ascii"},
        // Three bytes per unit: more than twice the units.
        {std::u16string(20, u'\u20ac'),
         [] {
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "\xE2\x82\xAC";
             return s;
         }()},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        const TStringA a(c.wide.c_str());
        EXPECT_EQ(Text(a), c.bytes) << Hex(c.bytes);
        TStringA b("old");
        b.AssignWide(c.wide.c_str());
        EXPECT_EQ(Text(b), c.bytes);
    }
    TStringA n("old");
    n.AssignWide(nullptr);
    EXPECT_EQ(n.Capacity(), 0);
}

TEST(StringA, AssignAndAppend) {
    TStringA a;
    a.Assign("abc");
    EXPECT_EQ(Text(a), "abc");
    a.AssignBytes("x\0y", 3);
    EXPECT_EQ(Text(a), std::string("x\0y", 3));
    a.AssignBytes("whole", -1);
    EXPECT_EQ(Text(a), "whole");
    a.AssignBytes(nullptr, 5);
    EXPECT_EQ(a.Capacity(), 0);
    a.Assign(nullptr);
    EXPECT_TRUE(a.IsEmpty());

    TStringA b("ab");
    TStringA shared(b);
    b.AppendCString("cd");
    b.AppendChar('e');
    b.Append(TStringA("fg"));
    b.AppendCString(nullptr);
    EXPECT_EQ(Text(b), "abcdefg");
    EXPECT_EQ(Text(shared), "ab");
    b.Append(b);
    EXPECT_EQ(Text(b), "abcdefgabcdefg");
    TStringA c = b;
    EXPECT_EQ(c.c_str(), b.c_str());
    c = "other";
    EXPECT_EQ(Text(b), "abcdefgabcdefg");
}

TEST(StringA, AppendBytesGrowsInsteadOfOverrunning) {
    TStringA a("head");
    const std::string tail(300, 't');
    a.AppendBytes(tail.data(), 300, 4);
    EXPECT_EQ(Text(a), "head" + tail);
    a.AppendBytes("XY", 2, 1); // inside the text: length becomes 3
    EXPECT_EQ(Text(a), "hXY");
    TStringA null;
    null.AppendBytes("abc", 3, 0);
    EXPECT_EQ(Text(null), "abc");
}

TEST(StringA, CompareFindMidKeepRange) {
    const struct {
        const char* own;
        const char* text;
        int n;
        bool equal;
    } cases[] = {
        {"key", "key", -1, true},   {"key", "KEY", -1, false}, {"key", "keys", -1, false},
        {"keyX", "keyY", 3, true},  {"", "", -1, false},       {"ab", "ab", 10, true},
        {"ab", nullptr, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TStringA(c.own).Compare(c.text, c.n), c.equal) << c.own;

    EXPECT_EQ(TStringA("x,y").Find(','), 1);
    EXPECT_EQ(TStringA("xy").Find(','), -1);
    EXPECT_EQ(TStringA().Find(','), -1);

    const TStringA a("abcdef");
    EXPECT_EQ(Text(a.Mid(1, 3)), "bcd");
    EXPECT_TRUE(a.Mid(6, 1).IsEmpty());
    TStringA k(a);
    k.KeepRange(4, -1);
    EXPECT_EQ(Text(k), "ef");
    EXPECT_EQ(Text(a), "abcdef");
}

TEST(StringA, InsertBlankAndEraseChar) {
    const struct {
        const char* text;
        int position;
        const char* result;
    } inserts[] = {
        {"abc", 10, "abc "}, {"abc", 0, " abc"}, {"abc", 1, "a bc"},
        {"abc", -3, " abc"}, {"", 0, " "},
    };
    for (const auto& c : inserts) {
        TStringA s(c.text);
        TStringA shared(s);
        s.InsertBlank(c.position);
        EXPECT_EQ(Text(s), c.result) << c.position;
        EXPECT_EQ(Text(shared), c.text);
    }
    const struct {
        const char* text;
        int position;
        const char* result;
        bool null;
    } erases[] = {
        {"abc", 1, "ac", false},   {"abc", 2, "ab", false}, {"abc", 3, "abc", false},
        {"abc", -1, "abc", false}, {"a", 0, "", true},
    };
    for (const auto& c : erases) {
        TStringA s(c.text);
        TStringA shared(s);
        s.EraseChar(c.position);
        EXPECT_EQ(Text(s), c.result) << c.position;
        EXPECT_EQ(s.Capacity() == 0, c.null);
        EXPECT_EQ(Text(shared), c.text);
    }
}

TEST(StringA, SetLengthAndGetBuffer) {
    TStringA s("abcdef");
    TStringA shared(s);
    s.SetLength(3);
    EXPECT_EQ(Text(s), "abc");
    s.GetBuffer()[0] = 'X';
    EXPECT_EQ(Text(s), "Xbc");
    EXPECT_EQ(Text(shared), "abcdef");
    s.SetLength(0);
    EXPECT_EQ(s.Capacity(), 0);
    TStringA null;
    EXPECT_EQ(null.GetBuffer()[0], 0);
}

TStringA FormatThroughV(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TStringA s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

TEST(StringAFormat, PrintsAtAnyLength) {
    const std::string long3000(3000, 'q');
    const struct {
        TStringA result;
        std::string expected;
    } cases[] = {
        {TStringA().Format("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50"},
        {TStringA().Format("%s", long3000.c_str()), long3000}, // far beyond 2064 bytes
        {FormatThroughV("%s|%s", long3000.c_str(), "end"), long3000 + "|end"},
        {TStringA().Format("%s", ""), ""},
        {TStringA().Format("%08.3f", -3.14159), "-003.142"},
        {TStringA().Format("%" PRId64, static_cast<int64_t>(-1) << 40), "-1099511627776"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.result), c.expected);
        EXPECT_EQ(c.result.c_str()[c.result.GetLength()], 0);
    }
}

TEST(StringAFormat, ArgumentsMayPointIntoTheOwnText) {
    for (int n : {20, 200, 600}) {
        TStringA s(std::string(n, 'a').c_str());
        s.Format("<%s>", s.c_str());
        const std::string expected = std::string(1, '<').append(size_t(n), 'a').append(1, '>');
        EXPECT_EQ(Text(s), expected);
        TStringA t(std::string(n, 'b').c_str());
        t.AppendFormat("%s", t.c_str());
        EXPECT_EQ(Text(t), std::string(2 * n, 'b'));
    }
    TStringA w(std::string(600, 'w').c_str());
    w.AppendBytes(w.c_str(), 600, 600);
    EXPECT_EQ(Text(w), std::string(1200, 'w'));
    TStringA t("xy");
    t.AppendFormat("%s%s", t.c_str(), t.c_str());
    EXPECT_EQ(Text(t), "xyxyxy");
}

TEST(StringAFormat, AppendFormatKeepsTheTextAndGrowsWithoutLimit) {
    TStringA s("head:");
    TStringA shared(s);
    s.AppendFormat("%d,%u", -1, 2u);
    EXPECT_EQ(Text(s), "head:-1,2");
    const std::string big(5000, 'z');
    s.AppendFormat("[%s]", big.c_str());
    EXPECT_EQ(Text(s), "head:-1,2[" + big + "]");
    EXPECT_EQ(Text(shared), "head:");
    TStringA empty;
    empty.AppendFormat("%s", "");
    EXPECT_TRUE(empty.IsEmpty());
    empty.AppendFormat("%c", 'k');
    EXPECT_EQ(Text(empty), "k");
}

} // namespace
