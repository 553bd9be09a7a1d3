// ASCII case folding: letters fold, nothing else does, whatever the locale and the width
// of the two texts.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/ascii.h"

namespace {

TEST(Ascii, OnlyTheTwentySixLettersFold) {
    for (int c = 0; c < 0x100; ++c) {
        const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
        EXPECT_EQ(AsciiLower(char16_t(c)), upper ? char16_t(c + 32) : char16_t(c)) << c;
        EXPECT_EQ(AsciiUpper(char16_t(c)), lower ? char16_t(c - 32) : char16_t(c)) << c;
    }
    // '@' and '[' sit next to the capitals, '`' and '{' next to the small letters.
    EXPECT_EQ(AsciiLower('@'), '@');
    EXPECT_EQ(AsciiLower('['), '[');
    EXPECT_EQ(AsciiUpper('`'), '`');
    EXPECT_EQ(AsciiUpper('{'), '{');
    // Letters beyond ASCII stay: U+00C9 and U+00E9 are two different units.
    EXPECT_EQ(AsciiLower(u'\u00C9'), u'\u00C9');
    EXPECT_EQ(AsciiLower(u'\u0130'), u'\u0130');
}

TEST(Ascii, EqualityFoldsBothSidesOfAnyWidth) {
    struct tCase {
        std::u16string a;
        const char* b;
        bool equal;
    };
    const tCase cases[] = {
        {u"cpu_AKKU", "CPU_akku", true},
        {u"-WARP", "-warp", true},
        {u"-warp", "-war", false},
        {u"-wa", "-warp", false},
        {u"", "", true},
        {u"", "x", false},
        {u"\u00C9t\u00E9", "\xC3\x89t\xC3\xA9", false}, // UTF-16 against UTF-8 bytes
        {u"[", "{", false},                             // 0x5B against 0x7B
        {u"@", "`", false},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(AsciiEqualsNoCase(c.a.data(), c.a.size(), c.b), c.equal) << c.b;
        EXPECT_EQ(AsciiEqualsNoCase(c.a.c_str(), c.b), c.equal) << c.b;
    }
    // With a length the text may hold a null of its own, which the keyword does not.
    const std::u16string withNull(u"ab\0", 3);
    // (The keyword's own array is longer than its text, so no reading past it is asked.)
    EXPECT_FALSE(AsciiEqualsNoCase(withNull.data(), withNull.size(), "ab\0"));
    EXPECT_TRUE(AsciiEqualsNoCase(withNull.data(), 2, "AB"));
}

TEST(Ascii, OrderFoldsLettersAndKeepsTheUnitOrderOtherwise) {
    struct tCase {
        const char16_t* a;
        size_t n;
        const char* b;
        int sign;
    };
    const tCase cases[] = {
        {u"LDA", 3, "lda", 0},  {u"LDA", 3, "ldx", -1}, {u"lda", 2, "lda", -1},
        {u"LDAX", 4, "lda", 1}, {u"_", 1, "a", -1}, // '_' is 0x5F, below 'a' (0x61)
        {u"\u00E9", 1, "z", 1}, {u"b", 1, "A", 1},
    };
    for (const tCase& c : cases) {
        const int r = AsciiCompareNoCase(c.a, c.n, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.b;
    }
}

TEST(Ascii, PrefixAndSuffixTests) {
    EXPECT_TRUE(AsciiStartsWithNoCase("CPU_status", "cpu_"));
    EXPECT_FALSE(AsciiStartsWithNoCase("cp", "cpu_"));
    EXPECT_TRUE(AsciiStartsWithNoCase("anything", ""));
    const std::u16string name = u"GAME.S64";
    EXPECT_TRUE(AsciiEndsWithNoCase(name.data(), name.size(), ".s64"));
    EXPECT_FALSE(AsciiEndsWithNoCase(name.data(), name.size(), ".p00"));
    EXPECT_FALSE(AsciiEndsWithNoCase(name.data(), size_t(2), ".s64"));
    EXPECT_TRUE(AsciiEndsWithNoCase(name.data(), name.size(), ""));
}

TEST(Ascii, ALocaleWithOtherCaseRulesChangesNothing) {
    // Turkish folds 'I' to a dotless i; a C library call would follow the locale.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(AsciiLower('I'), 'i');
    EXPECT_TRUE(AsciiEqualsNoCase("FILE", "file"));
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
