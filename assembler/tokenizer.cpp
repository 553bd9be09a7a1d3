#include "assembler/expression.h"

#include "base/ascii.h"
#include <algorithm>
#include <array>
#include <string>

// The tokenizer: words, numbers in four notations, quoted strings, comments, line ends,
// one-character operators, compound assignments and the keywords of the language.

namespace Ombrel {
namespace {

struct tOperator {
    uint32_t character;
    uint32_t precedence;
};

// Sorted by character code for the bisection.
constexpr tOperator kOperators[] = {{'#', 3},  {'*', 31}, {'+', 30}, {',', 4}, {'-', 30},
                                    {'/', 31}, {'<', 40}, {'=', 2},  {'>', 40}};

struct tKeyword {
    const char* text;
    uint32_t keywordClass;
    uint32_t flag;
};

constexpr tKeyword kKeywordList[] = {
    {"adc", kKwInstruction, 1}, {"alr", kKwInstruction, 1}, {"anc", kKwInstruction, 1},
    {"and", kKwInstruction, 1}, {"arr", kKwInstruction, 1}, {"asl", kKwInstruction, 1},
    {"aso", kKwInstruction, 1}, {"axa", kKwInstruction, 1}, {"axs", kKwInstruction, 1},
    {"bit", kKwInstruction, 1}, {"brk", kKwInstruction, 1}, {"clc", kKwInstruction, 1},
    {"cld", kKwInstruction, 1}, {"cli", kKwInstruction, 1}, {"clv", kKwInstruction, 1},
    {"cmp", kKwInstruction, 1}, {"cpx", kKwInstruction, 1}, {"cpy", kKwInstruction, 1},
    {"dcm", kKwInstruction, 1}, {"dec", kKwInstruction, 1}, {"dex", kKwInstruction, 1},
    {"dey", kKwInstruction, 1}, {"eor", kKwInstruction, 1}, {"inc", kKwInstruction, 1},
    {"ins", kKwInstruction, 1}, {"inx", kKwInstruction, 1}, {"iny", kKwInstruction, 1},
    {"jam", kKwInstruction, 1}, {"jmp", kKwInstruction, 1}, {"jsr", kKwInstruction, 1},
    {"las", kKwInstruction, 1}, {"lax", kKwInstruction, 1}, {"lda", kKwInstruction, 1},
    {"ldx", kKwInstruction, 1}, {"ldy", kKwInstruction, 1}, {"lse", kKwInstruction, 1},
    {"lsr", kKwInstruction, 1}, {"nop", kKwInstruction, 1}, {"oal", kKwInstruction, 1},
    {"ora", kKwInstruction, 1}, {"pha", kKwInstruction, 1}, {"php", kKwInstruction, 1},
    {"pla", kKwInstruction, 1}, {"plp", kKwInstruction, 1}, {"rla", kKwInstruction, 1},
    {"rol", kKwInstruction, 1}, {"ror", kKwInstruction, 1}, {"rra", kKwInstruction, 1},
    {"rti", kKwInstruction, 1}, {"rts", kKwInstruction, 1}, {"sax", kKwInstruction, 1},
    {"say", kKwInstruction, 1}, {"sbc", kKwInstruction, 1}, {"sec", kKwInstruction, 1},
    {"sed", kKwInstruction, 1}, {"sei", kKwInstruction, 1}, {"sta", kKwInstruction, 1},
    {"stx", kKwInstruction, 1}, {"sty", kKwInstruction, 1}, {"tas", kKwInstruction, 1},
    {"tax", kKwInstruction, 1}, {"tay", kKwInstruction, 1}, {"tsx", kKwInstruction, 1},
    {"txa", kKwInstruction, 1}, {"txs", kKwInstruction, 1}, {"tya", kKwInstruction, 1},
    {"xaa", kKwInstruction, 1}, {"xas", kKwInstruction, 1}, {"bcc", kKwBranch, 1},
    {"bcs", kKwBranch, 1},      {"beq", kKwBranch, 1},      {"bmi", kKwBranch, 1},
    {"bne", kKwBranch, 1},      {"bpl", kKwBranch, 1},      {"bvc", kKwBranch, 1},
    {"bvs", kKwBranch, 1},      {".byte", kKwByte, 1},      {".text", kKwByte, 0},
    {"byte", kKwByte, 1},       {"text", kKwByte, 1},       {".word", kKwWord, 1},
    {"word", kKwWord, 1},       {".dbyte", kKwDbyte, 1},    {"dbyte", kKwDbyte, 1},
    {"x", kKwRegX, 1},          {"y", kKwRegY, 1},          {".end", kKwSkipped, 0},
    {".page", kKwSkipped, 0},   {".skip", kKwSkipped, 0},   {".fil", kKwInclude, 0},
    {".lib", kKwInclude, 0},    {".org", kKwOrigin, 0},     {"org", kKwOrigin, 1},
    {"align", kKwAlign, 1},     {"incbin", kKwIncbin, 1},
};
static_assert(std::size(kKeywordList) == 95);

// Characters [start, start + n) of a text as a string of their own. TString::Mid copies
// the whole text first, which would make scanning quadratic in the source length.
TString Slice(const TString& text, int start, int n) {
    TString out;
    if (n <= 0) return out;
    char16_t* p = out.ReserveBuffer(n);
    std::char_traits<char16_t>::copy(p, text.c_str() + start, static_cast<size_t>(n));
    out.SetLength(n);
    return out;
}

// Case-insensitive comparison of a 16-bit text with an 8-bit keyword (all lower case).
int CompareKeyword(const char16_t* a, int n, const char* b) {
    return AsciiCompareNoCase(a, static_cast<size_t>(n), b);
}

const std::array<tKeyword, 95>& Keywords() {
    static const std::array<tKeyword, 95> sorted = [] {
        std::array<tKeyword, 95> k{};
        std::copy(std::begin(kKeywordList), std::end(kKeywordList), k.begin());
        std::sort(k.begin(), k.end(), [](const tKeyword& a, const tKeyword& b) {
            return std::string(a.text) < std::string(b.text);
        });
        return k;
    }();
    return sorted;
}

} // namespace

int TExpTokenizer::FindOperator(uint32_t character) {
    int lo = 0, hi = static_cast<int>(std::size(kOperators)) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (kOperators[mid].character == character) return mid;
        if (kOperators[mid].character < character)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int TExpTokenizer::FindKeyword(const TString& text) {
    const auto& k = Keywords();
    int lo = 0, hi = static_cast<int>(k.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareKeyword(text.c_str(), text.GetLength(), k[mid].text);
        if (c == 0) return mid;
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

char16_t TExpTokenizer::UnescapeChar(char16_t c) {
    if (c == u'n') return 10;
    if (c == u'r') return 13;
    return c;
}

bool TExpTokenizer::ParseNumber(const TString& text, TValue& value) {
    const int n = text.GetLength();
    if (n == 0) return false;
    const char16_t* c = text.c_str();
    using Traits = TStringTraits<char16_t>;
    char16_t* end = nullptr;
    if (n >= 2 && (c[0] == u'$' || c[0] == u'@')) {
        // "$" reads as "0x", the at sign as "0", each with C base detection.
        std::u16string converted = c[0] == u'$' ? u"0x" : u"0";
        converted.append(c + 1, c + n);
        const uint32_t v = Traits::ToUint32(converted.c_str(), &end, 0);
        if (end != converted.c_str() + converted.size()) return false;
        // Signs and blanks are accepted by the C routine but are no digits here.
        if (c[1] == u'+' || c[1] == u'-') return false;
        value.SetUInt(v);
        const bool marked = c[0] == u'$' ? (n >= 4 || v >= 256) : v >= 256;
        if (marked) value.SetType(TValue::kUInt, true);
        return true;
    }
    if (n >= 2 && c[0] == u'%') {
        uint32_t v = 0;
        for (int i = 1; i < n; ++i) {
            if (c[i] != u'0' && c[i] != u'1') return false;
            v = (v << 1) | static_cast<uint32_t>(c[i] - u'0');
        }
        value.SetUInt(v);
        if (n >= 10) value.SetType(TValue::kUInt, true);
        return true;
    }
    if (c[0] < u'0' || c[0] > u'9') return false;
    const uint32_t magnitude = Traits::ToUint32(c, &end, 0);
    if (end != c + n) return false;
    const int32_t v = magnitude > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(magnitude);
    value.SetInt(v);
    if (v >= 256) value.SetType(TValue::kInt, true);
    return true;
}

void TExpTokenizer::Reset() {
    current_ = TExpToken();
    current_.position.file = file_;
    cursor_ = start_;
    line_ = lineAtStart_;
    complete_ = false;
    compound_ = 0;
    collected_ = false;
}

bool TExpTokenizer::EndToken() {
    bool made = false;
    if (cursor_ > start_) {
        current_.position = {start_, cursor_ - start_, lineAtStart_, file_};
        if (pending_) {
            current_.kind = pending_;
            const int op = FindOperator(pending_);
            current_.precedence = op >= 0 ? static_cast<int32_t>(kOperators[op].precedence) : 0;
        } else if (current_.kind == kTokEnd) {
            current_.kind = kTokWord;
        }
        if (!collected_) current_.text = Slice(text_, start_, cursor_ - start_);
        compound_ = 0;
        complete_ = true;
        made = true;
    }
    start_ = cursor_;
    lineAtStart_ = line_;
    pending_ = 0;
    return made;
}

void TExpTokenizer::PushOperator(uint32_t kind) {
    if (!EndToken()) pending_ = kind;
}

void TExpTokenizer::OnEquals() {
    if (compound_ < 1 &&
        (pending_ == '+' || pending_ == '-' || pending_ == '*' || pending_ == '/')) {
        pending_ = (pending_ << 8) | '=';
        compound_ = 1;
        return;
    }
    if (!EndToken()) pending_ = '=';
}

void TExpTokenizer::LookupKeyword() {
    const TString& t = current_.text;
    const int n = t.GetLength();
    if (n == 0) return;
    const char16_t* c = t.c_str();
    if (c[0] != u'@' && c[n - 1] != u':') {
        const int k = FindKeyword(t);
        if (k >= 0) {
            current_.kind = Keywords()[k].keywordClass;
            current_.precedence = static_cast<int32_t>(Keywords()[k].flag);
            return;
        }
    }
    if (ParseNumber(t, current_.value)) current_.kind = kTokValue;
}

void TExpTokenizer::EndComment(const TString& collected) {
    current_.kind = kTokComment;
    current_.text = collected;
    current_.position = {start_ - 1, cursor_ - start_ + 1, lineAtStart_, file_};
    start_ = cursor_;
    lineAtStart_ = line_;
    quote_ = 0;
}

TExpToken TExpTokenizer::NextToken() {
    if (!queue_.empty()) {
        TExpToken t = queue_.front();
        queue_.pop_front();
        return t;
    }
    Reset();
    const int length = text_.GetLength();
    const char16_t* s = text_.c_str();
    TString collected;
    if (quote_ == 0) {
        while (!complete_ && cursor_ < length) {
            const char16_t c = s[cursor_];
            switch (c) {
            case 9:
            case 13:
            case 32:
                EndToken();
                lineAtStart_ = line_;
                pending_ = 0;
                start_ = cursor_ + 1;
                break;
            case 10:
                PushOperator(kTokLineEnd);
                ++line_;
                break;
            case '!':
            case '#':
            case '(':
            case ')':
            case '*':
            case '+':
            case ',':
            case '-':
            case '/':
            case '<':
            case '>': PushOperator(c); break;
            case '"':
            case '\'':
            case ';':
                quote_ = c == ';' ? 3 : c;
                EndToken();
                lineAtStart_ = line_;
                pending_ = 0;
                start_ = cursor_ + 1;
                break;
            case '=': OnEquals(); break;
            default:
                if (pending_ != 0) {
                    EndToken();
                    start_ = cursor_;
                }
                break;
            }
            ++cursor_;
            if (quote_ != 0 && !complete_) break;
        }
        if (complete_) {
            // A scan that ended on an operator's successor rescans from the token start.
            if (current_.kind == kTokWord) LookupKeyword();
            return current_;
        }
    }
    if (quote_ != 0) {
        collected_ = true;
        escape_ = false;
        while (!complete_ && cursor_ < length) {
            const char16_t c = s[cursor_];
            if (escape_) {
                collected.AppendChar(UnescapeChar(c));
                escape_ = false;
            } else if (quote_ == 3 && (c == 13 || c == 10)) {
                EndComment(collected);
                complete_ = true;
                break;
            } else if (c == quote_) {
                current_.kind = kTokValue;
                current_.text = collected;
                current_.value.SetStringValue(collected);
                current_.position = {start_ - 1, cursor_ - start_ + 2, lineAtStart_, file_};
                start_ = cursor_ + 1;
                lineAtStart_ = line_;
                quote_ = 0;
                complete_ = true;
            } else if (c == '\\' && quote_ == '"') {
                escape_ = true;
            } else {
                if (c == 10) ++line_;
                collected.AppendChar(c);
            }
            ++cursor_;
        }
        if (complete_) return current_;
        if (quote_ == 3) {
            EndComment(collected);
            return current_;
        }
        // An unterminated string ends as a word of its content.
        quote_ = 0;
        if (cursor_ > start_ || !collected.IsEmpty()) {
            current_.kind = kTokWord;
            current_.text = collected;
            current_.position = {start_, cursor_ - start_, lineAtStart_, file_};
            start_ = cursor_;
            lineAtStart_ = line_;
            return current_;
        }
        return current_;
    }
    // The text ended: what was collected becomes a word (or the pending operator).
    EndToken();
    if (current_.kind == kTokWord) LookupKeyword();
    return current_;
}

} // namespace Ombrel
