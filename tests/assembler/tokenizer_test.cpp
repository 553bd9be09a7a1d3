#include "assembler/expression.h"
#include "assembler_test_util.h"

#include <gtest/gtest.h>

namespace {

using Ombrel::TExpToken;
using Ombrel::TExpTokenizer;

std::vector<TExpToken> Tokens(const std::string& text) {
    TExpTokenizer t(Wide(text), -1);
    std::vector<TExpToken> out;
    for (int guard = 0; guard < 10000; ++guard) {
        TExpToken k = t.NextToken();
        if (k.kind == Ombrel::kTokEnd) break;
        out.push_back(k);
    }
    return out;
}

std::string Text(const TExpToken& t) {
    return t.text.Utf8Text();
}

TEST(AsmTokenizer, SplitsAnInstructionLine) {
    const auto t = Tokens("lda#$10,x");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].kind, Ombrel::kKwInstruction);
    EXPECT_EQ(t[0].precedence, 1);
    EXPECT_EQ(t[1].kind, uint32_t{'#'});
    EXPECT_EQ(t[1].precedence, 3);
    EXPECT_EQ(t[2].kind, Ombrel::kTokValue);
    EXPECT_EQ(t[2].value.GetInt(), 16);
    EXPECT_FALSE(t[2].value.Strict());
    EXPECT_EQ(t[3].kind, uint32_t{','});
    EXPECT_EQ(t[3].precedence, 4);
    EXPECT_EQ(t[4].kind, Ombrel::kKwRegX);
}

TEST(AsmTokenizer, NumbersAndTheirSixteenBitMark) {
    struct tCase {
        const char* text;
        bool number;
        uint32_t value;
        bool marked;
    };
    const tCase cases[] = {
        {"$FF", true, 255, false},
        {"$0FF", true, 255, true},
        {"$100", true, 256, true},
        {"%11111111", true, 255, false},
        {"%011111111", true, 255, true},
        {"%102", false, 0, false},
        {"@17", true, 15, false},
        {"@400", true, 256, true},
        {"0x1F", true, 31, false},
        {"017", true, 15, false},
        {"256", true, 256, true},
        {"255", true, 255, false},
        {"$", false, 0, false},
        {"%", false, 0, false},
        {"4294967296", true, 2147483647, true},
        {"$123456789", true, 0xFFFFFFFF, true},
        {"12ab", false, 0, false},
        {"$12g", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = Tokens(c.text);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].kind, c.number ? Ombrel::kTokValue : Ombrel::kTokWord);
        if (c.number) {
            EXPECT_EQ(t[0].value.GetUInt(), c.value);
            EXPECT_EQ(t[0].value.Strict(), c.marked);
        }
    }
}

TEST(AsmTokenizer, KeywordsIgnoreCaseButNotLabels) {
    for (const char* s : {"LDA", "Lda", "lda"})
        EXPECT_EQ(Tokens(s)[0].kind, Ombrel::kKwInstruction) << s;
    EXPECT_EQ(Tokens("X")[0].kind, Ombrel::kKwRegX);
    EXPECT_EQ(Tokens(".TEXT")[0].kind, Ombrel::kKwByte);
    EXPECT_EQ(Tokens(".text")[0].precedence, 0);
    for (const char* s : {"@loop", "loop:", "10:", "lda:"})
        EXPECT_EQ(Tokens(s)[0].kind, Ombrel::kTokWord) << s;
}

TEST(AsmTokenizer, CompoundAssignmentsAndEquals) {
    auto t = Tokens("a+=1");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].kind, Ombrel::kTokAddAssign);
    EXPECT_EQ(t[1].precedence, 0);
    t = Tokens("a+==b");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].kind, Ombrel::kTokAddAssign);
    EXPECT_EQ(t[2].kind, uint32_t{'='});
    t = Tokens("a==b");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].kind, uint32_t{'='});
    EXPECT_EQ(t[2].kind, uint32_t{'='});
    t = Tokens("*=$1000");
    EXPECT_EQ(t[0].kind, Ombrel::kTokMulAssign);
}

TEST(AsmTokenizer, CommentsStringsAndLines) {
    auto t = Tokens("; hi\nnop");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, Ombrel::kTokComment);
    EXPECT_EQ(Text(t[0]), " hi");
    EXPECT_EQ(t[0].position.start, 0);
    EXPECT_EQ(t[0].position.length, 4);
    EXPECT_EQ(t[1].kind, Ombrel::kTokLineEnd);
    EXPECT_EQ(t[1].position.line, 0);
    EXPECT_EQ(t[2].position.line, 1);

    t = Tokens("\"a\\nb\" 'c\\d'");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, Ombrel::kTokValue);
    EXPECT_EQ(std::string(t[0].value.String().Utf8Text()), "a\nb");
    EXPECT_EQ(t[0].position.start, 0);
    EXPECT_EQ(t[0].position.length, 6);
    EXPECT_EQ(std::string(t[1].value.String().Utf8Text()), "c\\d");

    t = Tokens("\"two\nlines\" nop");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].position.line, 1);

    t = Tokens("nop\r\nnop");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].position.line, 1);

    t = Tokens("\"open");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, Ombrel::kTokWord);
    EXPECT_EQ(Text(t[0]), "open");
}

TEST(AsmTokenizer, PushedBackTokensReturnInOrderAndEndRepeats) {
    TExpTokenizer t(Wide("nop"), 3);
    const TExpToken a = t.NextToken();
    EXPECT_EQ(a.position.file, 3);
    const TExpToken end = t.NextToken();
    EXPECT_EQ(end.kind, Ombrel::kTokEnd);
    TExpToken first, second;
    first.kind = 33;
    second.kind = 35;
    t.PushBack(first);
    t.PushBack(second);
    EXPECT_EQ(t.NextToken().kind, 33u);
    EXPECT_EQ(t.NextToken().kind, 35u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.NextToken().kind, Ombrel::kTokEnd);
}

} // namespace

namespace {

TEST(AsmTokenizer, EveryKeywordClassAndFlag) {
    struct tCase {
        const char* text;
        uint32_t kind;
        int32_t flag;
    };
    const tCase cases[] = {
        {"adc", Ombrel::kKwInstruction, 1}, {"xas", Ombrel::kKwInstruction, 1},
        {"JAM", Ombrel::kKwInstruction, 1}, {"bvs", Ombrel::kKwBranch, 1},
        {"BCC", Ombrel::kKwBranch, 1},      {".byte", Ombrel::kKwByte, 1},
        {"text", Ombrel::kKwByte, 1},       {".text", Ombrel::kKwByte, 0},
        {".word", Ombrel::kKwWord, 1},      {"dbyte", Ombrel::kKwDbyte, 1},
        {"y", Ombrel::kKwRegY, 1},          {".end", Ombrel::kKwSkipped, 0},
        {".skip", Ombrel::kKwSkipped, 0},   {".fil", Ombrel::kKwInclude, 0},
        {".LIB", Ombrel::kKwInclude, 0},    {".org", Ombrel::kKwOrigin, 0},
        {"org", Ombrel::kKwOrigin, 1},      {"align", Ombrel::kKwAlign, 1},
        {"incbin", Ombrel::kKwIncbin, 1},   {"ldaa", Ombrel::kTokWord, 0},
        {".bytes", Ombrel::kTokWord, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = Tokens(c.text);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].kind, c.kind);
        EXPECT_EQ(t[0].precedence, c.flag);
    }
    // Every mnemonic of the processor's table is a keyword.
    const CPU::TInstructionTable table;
    for (uint32_t i = 0; i < table.Count(); ++i) {
        const CPU::TInstruction* r = table.Record(i);
        if (r->opcode > 255) continue;
        const auto t = Tokens(r->mnemonic);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_TRUE(t[0].kind == Ombrel::kKwInstruction || t[0].kind == Ombrel::kKwBranch)
            << r->mnemonic;
    }
}

} // namespace
