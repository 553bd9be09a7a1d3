#include "base/string.h"

#include "base/ascii.h"
#include "base/text_conversion.h"
#include "platform/path.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <sys/types.h>
#include <type_traits>

namespace {

// Numbers are written and read in the "C" locale whatever the process locale is.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Switches the calling thread to the "C" locale for one formatted print.
class TCLocaleScope {
public:
    TCLocaleScope() : old_(uselocale(CLocale())) {}
    ~TCLocaleScope() { uselocale(old_); }
    TCLocaleScope(const TCLocaleScope&) = delete;
    TCLocaleScope& operator=(const TCLocaleScope&) = delete;

private:
    locale_t old_;
};

template <typename Char> constexpr unsigned Unit(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c);
}

template <typename Char> Char* MapInPlace(Char* text, Char (*map)(Char)) {
    for (Char* p = text; *p; ++p)
        *p = map(*p);
    return text;
}

template <typename Char> const Char* FindFirst(const Char* text, Char ch) {
    for (;; ++text) {
        if (*text == ch) return text;
        if (!*text) return nullptr;
    }
}

template <typename Char> const Char* FindLast(const Char* text, Char ch) {
    const Char* found = nullptr;
    for (;; ++text) {
        if (*text == ch) found = text;
        if (!*text) return found;
    }
}

// strncmp / _strnicmp: units compared unsigned, up to n or the first terminator.
template <typename Char, bool Fold> int CompareUpTo(const Char* a, const Char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned x = Unit(a[i]), y = Unit(b[i]);
        if constexpr (Fold) {
            x = Unit(AsciiLower(a[i]));
            y = Unit(AsciiLower(b[i]));
        }
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

template <typename Char>
Char* IntegerText(uint64_t magnitude, bool negative, Char* dst, int radix) {
    Char* p = dst;
    if (radix < 2 || radix > 36) {
        *p = 0;
        return dst;
    }
    if (negative) *p++ = '-';
    Char digits[kIntTextSize];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<Char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    while (n)
        *p++ = digits[--n];
    *p = 0;
    return dst;
}

template <typename Char>
Char* SignedText(int64_t value, uint64_t twosComplement, Char* dst, int radix) {
    // Like _itoa: only radix 10 writes a sign.
    if (radix == 10 && value < 0)
        return IntegerText(0 - static_cast<uint64_t>(value), true, dst, radix);
    return IntegerText(twosComplement, false, dst, radix);
}

template <typename Char> constexpr bool IsSpace(Char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr int DigitValue(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
    return 99;
}

struct TParsed {
    uint64_t magnitude = 0; // saturated at UINT64_MAX
    bool negative = false;
    bool overflow = false;
    size_t end = 0; // characters consumed; 0 when no digit was found
};

// The strtoul grammar: blanks, a sign, an optional 0x (radix 16 or 0), digits of the radix
// (radix 0: 0x hexadecimal, leading 0 octal, else decimal).
template <typename Char> TParsed ParseInteger(const Char* text, int radix) {
    TParsed r;
    if (!text || radix < 0 || radix == 1 || radix > 36) return r;
    size_t i = 0;
    while (IsSpace(text[i]))
        ++i;
    if (text[i] == '+' || text[i] == '-') r.negative = text[i++] == '-';
    const bool hexPrefix = text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                           DigitValue(Unit(text[i + 2])) < 16;
    if ((radix == 16 || radix == 0) && hexPrefix) {
        i += 2;
        radix = 16;
    } else if (radix == 0) {
        radix = text[i] == '0' ? 8 : 10;
    }
    const size_t first = i;
    for (;; ++i) {
        const int d = DigitValue(Unit(text[i]));
        if (d >= radix) break;
        if (r.magnitude > (UINT64_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(radix)) {
            r.overflow = true;
            r.magnitude = UINT64_MAX;
        } else if (!r.overflow) {
            r.magnitude = r.magnitude * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        }
    }
    r.end = i == first ? 0 : i;
    return r;
}

template <typename Char> int32_t ParseInt32(const Char* text) {
    const TParsed p = ParseInteger(text, 10);
    if (p.negative)
        return p.magnitude >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(p.magnitude);
    return p.magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p.magnitude);
}

template <typename Char> uint32_t ParseUint32(const Char* text, Char** end, int radix) {
    const TParsed p = ParseInteger(text, radix);
    if (end) *end = const_cast<Char*>(text) + p.end;
    if (p.magnitude > UINT32_MAX) return UINT32_MAX;
    const auto m = static_cast<uint32_t>(p.magnitude);
    return p.negative ? 0u - m : m;
}

template <typename Char> int64_t ParseInt64(const Char* text) {
    const TParsed p = ParseInteger(text, 10);
    if (p.negative) {
        return p.magnitude >= 0x8000000000000000u ? INT64_MIN : -static_cast<int64_t>(p.magnitude);
    }
    return p.magnitude > INT64_MAX ? INT64_MAX : static_cast<int64_t>(p.magnitude);
}

template <typename Char> size_t SpanUntil(const Char* text, const Char* set) {
    size_t n = 0;
    for (; text[n]; ++n)
        for (const Char* s = set; *s; ++s)
            if (*s == text[n]) return n;
    return n;
}

template <typename Char> const Char* FindPart(const Char* text, const Char* part) {
    if (!*part) return text;
    for (; *text; ++text) {
        size_t i = 0;
        while (part[i] && text[i] == part[i])
            ++i;
        if (!part[i]) return text;
    }
    return nullptr;
}

double WideToDouble(const char16_t* text, char16_t** end) {
    // strtod reads ASCII only; any other unit ends the number.
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow += *p < 0x80 ? static_cast<char>(*p) : '\x01';
    char* stop = nullptr;
    const double value = strtod_l(narrow.c_str(), &stop, CLocale());
    if (end) *end = const_cast<char16_t*>(text) + (stop - narrow.c_str());
    return value;
}

size_t MultiByteToWideImpl(char16_t* dst, const char* src, size_t max) {
    const std::u16string wide = platform::FromUtf8(src);
    if (!dst) return wide.size();
    const size_t n = wide.size() < max ? wide.size() : max;
    std::memcpy(dst, wide.data(), n * sizeof(char16_t));
    if (n < max) dst[n] = 0;
    return n;
}

size_t WideToMultiByteImpl(char* dst, const char16_t* src, size_t max) {
    const std::string bytes = platform::ToUtf8(src);
    if (!dst) return bytes.size();
    size_t n = bytes.size();
    if (n > max) {
        // Whole characters only: step back over the continuation bytes of a cut one.
        n = max;
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, bytes.data(), n);
    if (n < max) dst[n] = 0;
    return n;
}

// ---- The wide formatted print.

// Collects the output: characters past size - 1 are counted, not written.
class TWideSink {
public:
    TWideSink(char16_t* dst, size_t size) : dst_(dst), size_(size) {}
    void Put(char16_t c) {
        if (count_ + 1 < size_) dst_[count_] = c;
        ++count_;
    }
    void Pad(size_t n) {
        while (n--)
            Put(u' ');
    }
    size_t Finish() {
        if (size_) dst_[count_ < size_ ? count_ : size_ - 1] = 0;
        return count_;
    }

private:
    char16_t* dst_;
    size_t size_;
    size_t count_ = 0;
};

struct TDirective {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    enum class Size { Default, Char, Short, Long, LongLong, Max, SizeT, PtrDiff, LongDouble };
    Size size = Size::Default;
};

// Formats one numeric conversion through the 8-bit print (the "C" locale is in force).
template <typename T>
void PutNumber(TWideSink& out, const TDirective& d, const char* lengthText, char conversion,
               T value) {
    std::string directive(1, '%');
    directive += d.flags;
    if (d.width >= 0) directive += std::to_string(d.width);
    if (d.precision >= 0) {
        directive += '.';
        directive += std::to_string(d.precision);
    }
    directive += lengthText;
    directive += conversion;
    char small[128];
    int n = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        for (int i = 0; i < n; ++i)
            out.Put(static_cast<unsigned char>(small[i]));
        return;
    }
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), directive.c_str(), value);
    for (int i = 0; i < n; ++i)
        out.Put(static_cast<unsigned char>(large[i]));
}

template <typename Unit16>
void PutText(TWideSink& out, const TDirective& d, const Unit16* text, size_t n) {
    if (d.precision >= 0 && static_cast<size_t>(d.precision) < n)
        n = static_cast<size_t>(d.precision);
    const size_t pad = d.width > 0 && static_cast<size_t>(d.width) > n ? d.width - n : 0;
    if (!d.leftAlign) out.Pad(pad);
    for (size_t i = 0; i < n; ++i)
        out.Put(text[i]);
    if (d.leftAlign) out.Pad(pad);
}

int WidePrintV(char16_t* dst, size_t size, const char16_t* format, va_list args) {
    if (!format || (size && !dst)) return -1;
    TCLocaleScope locale;
    TWideSink out(dst, size);
    const char16_t* f = format;
    while (*f) {
        if (*f != u'%') {
            out.Put(*f++);
            continue;
        }
        ++f;
        if (*f == u'%') {
            out.Put(*f++);
            continue;
        }
        TDirective d;
        for (; *f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0'; ++f) {
            d.flags += static_cast<char>(*f);
            if (*f == u'-') d.leftAlign = true;
        }
        auto readNumber = [&f]() {
            long v = 0;
            for (; *f >= u'0' && *f <= u'9'; ++f)
                v = v < 100000000 ? v * 10 + (*f - u'0') : v;
            return static_cast<int>(v);
        };
        if (*f == u'*') {
            ++f;
            d.width = va_arg(args, int);
            if (d.width < 0) {
                d.leftAlign = true;
                d.flags += '-';
                d.width = d.width == INT_MIN ? INT_MAX : -d.width;
            }
        } else if (*f >= u'0' && *f <= u'9') {
            d.width = readNumber();
        }
        if (*f == u'.') {
            ++f;
            if (*f == u'*') {
                ++f;
                d.precision = va_arg(args, int);
                if (d.precision < 0) d.precision = -1;
            } else {
                d.precision = readNumber();
            }
        }
        using Size = TDirective::Size;
        if (f[0] == u'h' && f[1] == u'h')
            d.size = Size::Char, f += 2;
        else if (f[0] == u'h')
            d.size = Size::Short, ++f;
        else if (f[0] == u'l' && f[1] == u'l')
            d.size = Size::LongLong, f += 2;
        else if (f[0] == u'l' || f[0] == u'w')
            d.size = Size::Long, ++f;
        else if (f[0] == u'j')
            d.size = Size::Max, ++f;
        else if (f[0] == u'z')
            d.size = Size::SizeT, ++f;
        else if (f[0] == u't')
            d.size = Size::PtrDiff, ++f;
        else if (f[0] == u'L')
            d.size = Size::LongDouble, ++f;
        else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4')
            d.size = Size::LongLong, f += 3;
        else if (f[0] == u'I' && f[1] == u'3' && f[2] == u'2')
            f += 3;
        const char16_t c = *f;
        if (!c) return -1;
        ++f;
        switch (c) {
        case u'd':
        case u'i':
            switch (d.size) {
            case Size::Long: PutNumber(out, d, "l", 'd', va_arg(args, long)); break;
            case Size::LongLong: PutNumber(out, d, "ll", 'd', va_arg(args, long long)); break;
            case Size::Max: PutNumber(out, d, "j", 'd', va_arg(args, intmax_t)); break;
            case Size::SizeT: PutNumber(out, d, "z", 'd', va_arg(args, ssize_t)); break;
            case Size::PtrDiff: PutNumber(out, d, "t", 'd', va_arg(args, ptrdiff_t)); break;
            case Size::Char:
                PutNumber(out, d, "", 'd',
                          static_cast<int>(static_cast<signed char>(va_arg(args, int))));
                break;
            case Size::Short:
                PutNumber(out, d, "", 'd', static_cast<int>(static_cast<short>(va_arg(args, int))));
                break;
            default: PutNumber(out, d, "", 'd', va_arg(args, int)); break;
            }
            break;
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            const char conv = static_cast<char>(c);
            switch (d.size) {
            case Size::Long: PutNumber(out, d, "l", conv, va_arg(args, unsigned long)); break;
            case Size::LongLong:
                PutNumber(out, d, "ll", conv, va_arg(args, unsigned long long));
                break;
            case Size::Max: PutNumber(out, d, "j", conv, va_arg(args, uintmax_t)); break;
            case Size::SizeT: PutNumber(out, d, "z", conv, va_arg(args, size_t)); break;
            case Size::PtrDiff: PutNumber(out, d, "t", conv, va_arg(args, ptrdiff_t)); break;
            case Size::Char:
                PutNumber(
                    out, d, "", conv,
                    static_cast<unsigned>(static_cast<unsigned char>(va_arg(args, unsigned))));
                break;
            case Size::Short:
                PutNumber(
                    out, d, "", conv,
                    static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))));
                break;
            default: PutNumber(out, d, "", conv, va_arg(args, unsigned)); break;
            }
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (d.size == Size::LongDouble)
                PutNumber(out, d, "L", static_cast<char>(c), va_arg(args, long double));
            else
                PutNumber(out, d, "", static_cast<char>(c), va_arg(args, double));
            break;
        case u'p': PutNumber(out, d, "", 'p', va_arg(args, void*)); break;
        case u'c':
        case u'C': {
            // As in the wide prints of the Windows runtime: %c and %lc take a UTF-16 unit,
            // %hc and %C one byte of the ANSI code page (UTF-8: only ASCII stands alone).
            const bool narrow = d.size == Size::Short || (c == u'C' && d.size != Size::Long);
            const int value = va_arg(args, int);
            char16_t u = static_cast<char16_t>(value);
            if (narrow) {
                const auto b = static_cast<unsigned char>(value);
                u = b < 0x80 ? b : u'\xFFFD';
            }
            PutText(out, d, &u, 1);
            break;
        }
        case u's':
        case u'S':
            // %s and %ls take const char16_t*, %hs and %S const char* (UTF-8).
            if (d.size == Size::Short || (c == u'S' && d.size != Size::Long)) {
                const char* s = va_arg(args, const char*);
                const std::u16string wide = platform::FromUtf8(s ? s : "(null)");
                PutText(out, d, wide.data(), wide.size());
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s) s = u"(null)";
                PutText(out, d, s, TStringTraits<char16_t>::Length(s));
            }
            break;
        default:
            // %n and unknown conversions: refuse the format rather than guess its arguments.
            return -1;
        }
    }
    const size_t n = out.Finish();
    return n > INT_MAX ? -1 : static_cast<int>(n);
}

} // namespace

// ---- 8-bit traits.

double TStringTraits<char>::ToDouble(const char* text) {
    return strtod_l(text, nullptr, CLocale());
}
double TStringTraits<char>::ToDouble(const char* text, char** end) {
    return strtod_l(text, end, CLocale());
}
size_t TStringTraits<char>::OtherLength(const char16_t* text) {
    return TStringTraits<char16_t>::Length(text);
}
char* TStringTraits<char>::Upper(char* text) {
    return MapInPlace(text, AsciiUpper<char>);
}
char* TStringTraits<char>::Lower(char* text) {
    return MapInPlace(text, AsciiLower<char>);
}
const char* TStringTraits<char>::FindChar(const char* text, char ch) {
    return FindFirst(text, ch);
}
const char* TStringTraits<char>::FindLastChar(const char* text, char ch) {
    return FindLast(text, ch);
}
int TStringTraits<char>::CompareN(const char* a, const char* b, size_t n) {
    return CompareUpTo<char, false>(a, b, n);
}
int TStringTraits<char>::CompareNNoCase(const char* a, const char* b, size_t n) {
    return CompareUpTo<char, true>(a, b, n);
}
int TStringTraits<char>::Compare(const char* a, const char* b) {
    return CompareUpTo<char, false>(a, b, SIZE_MAX);
}
int TStringTraits<char>::CompareNoCase(const char* a, const char* b) {
    return CompareUpTo<char, true>(a, b, SIZE_MAX);
}
int TStringTraits<char>::Print(char* dst, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = PrintV(dst, size, format, args);
    va_end(args);
    return n;
}
char* TStringTraits<char>::FromInt32(int32_t value, char* dst, int radix) {
    return SignedText(value, static_cast<uint32_t>(value), dst, radix);
}
char* TStringTraits<char>::FromInt64(int64_t value, char* dst, int radix) {
    return SignedText(value, static_cast<uint64_t>(value), dst, radix);
}
char* TStringTraits<char>::FromUint32(uint32_t value, char* dst, int radix) {
    return IntegerText(value, false, dst, radix);
}
int32_t TStringTraits<char>::ToInt32(const char* text) {
    return ParseInt32(text);
}
uint32_t TStringTraits<char>::ToUint32(const char* text, char** end, int radix) {
    return ParseUint32(text, end, radix);
}
int64_t TStringTraits<char>::ToInt64(const char* text) {
    return ParseInt64(text);
}
size_t TStringTraits<char>::Span(const char* text, const char* set) {
    return SpanUntil(text, set);
}
char TStringTraits<char>::LowerChar(char ch) {
    return AsciiLower(ch);
}
char TStringTraits<char>::UpperChar(char ch) {
    return AsciiUpper(ch);
}
const char* TStringTraits<char>::FindText(const char* text, const char* part) {
    return FindPart(text, part);
}
size_t TStringTraits<char>::MultiByteToWide(char16_t* dst, const char* src, size_t max) {
    return MultiByteToWideImpl(dst, src, max);
}
size_t TStringTraits<char>::WideToMultiByte(char* dst, const char16_t* src, size_t max) {
    return WideToMultiByteImpl(dst, src, max);
}
int TStringTraits<char>::PrintV(char* dst, size_t size, const char* format, va_list args) {
    TCLocaleScope locale;
    return std::vsnprintf(dst, size, format, args);
}
bool TStringTraits<char>::IsValidUtf8(const char* bytes, size_t length) {
    return ::IsValidUtf8(bytes, length);
}
void* TStringTraits<char>::Utf8ToUtf16(const char* bytes, size_t& count, size_t& header) {
    return ::Utf8ToUtf16(bytes, count, header);
}

// ---- Wide traits.

double TStringTraits<char16_t>::ToDouble(const char16_t* text) {
    return WideToDouble(text, nullptr);
}
double TStringTraits<char16_t>::ToDouble(const char16_t* text, char16_t** end) {
    return WideToDouble(text, end);
}
char16_t* TStringTraits<char16_t>::Upper(char16_t* text) {
    return MapInPlace(text, AsciiUpper<char16_t>);
}
char16_t* TStringTraits<char16_t>::Lower(char16_t* text) {
    return MapInPlace(text, AsciiLower<char16_t>);
}
const char16_t* TStringTraits<char16_t>::FindChar(const char16_t* text, char16_t ch) {
    return FindFirst(text, ch);
}
const char16_t* TStringTraits<char16_t>::FindLastChar(const char16_t* text, char16_t ch) {
    return FindLast(text, ch);
}
int TStringTraits<char16_t>::CompareN(const char16_t* a, const char16_t* b, size_t n) {
    return CompareUpTo<char16_t, false>(a, b, n);
}
int TStringTraits<char16_t>::CompareNNoCase(const char16_t* a, const char16_t* b, size_t n) {
    return CompareUpTo<char16_t, true>(a, b, n);
}
int TStringTraits<char16_t>::Compare(const char16_t* a, const char16_t* b) {
    return CompareUpTo<char16_t, false>(a, b, SIZE_MAX);
}
int TStringTraits<char16_t>::CompareNoCase(const char16_t* a, const char16_t* b) {
    return CompareUpTo<char16_t, true>(a, b, SIZE_MAX);
}
int TStringTraits<char16_t>::Print(char16_t* dst, size_t size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WidePrintV(dst, size, format, args);
    va_end(args);
    return n;
}
char16_t* TStringTraits<char16_t>::FromInt32(int32_t value, char16_t* dst, int radix) {
    return SignedText(value, static_cast<uint32_t>(value), dst, radix);
}
char16_t* TStringTraits<char16_t>::FromInt64(int64_t value, char16_t* dst, int radix) {
    return SignedText(value, static_cast<uint64_t>(value), dst, radix);
}
char16_t* TStringTraits<char16_t>::FromUint32(uint32_t value, char16_t* dst, int radix) {
    return IntegerText(value, false, dst, radix);
}
int32_t TStringTraits<char16_t>::ToInt32(const char16_t* text) {
    return ParseInt32(text);
}
uint32_t TStringTraits<char16_t>::ToUint32(const char16_t* text, char16_t** end, int radix) {
    return ParseUint32(text, end, radix);
}
int64_t TStringTraits<char16_t>::ToInt64(const char16_t* text) {
    return ParseInt64(text);
}
size_t TStringTraits<char16_t>::Span(const char16_t* text, const char16_t* set) {
    return SpanUntil(text, set);
}
char16_t TStringTraits<char16_t>::LowerChar(char16_t ch) {
    return AsciiLower(ch);
}
char16_t TStringTraits<char16_t>::UpperChar(char16_t ch) {
    return AsciiUpper(ch);
}
const char16_t* TStringTraits<char16_t>::FindText(const char16_t* text, const char16_t* part) {
    return FindPart(text, part);
}
size_t TStringTraits<char16_t>::MultiByteToWide(char16_t* dst, const char* src, size_t max) {
    return MultiByteToWideImpl(dst, src, max);
}
size_t TStringTraits<char16_t>::WideToMultiByte(char* dst, const char16_t* src, size_t max) {
    return WideToMultiByteImpl(dst, src, max);
}
int TStringTraits<char16_t>::PrintV(char16_t* dst, size_t size, const char16_t* format,
                                    va_list args) {
    return WidePrintV(dst, size, format, args);
}
bool TStringTraits<char16_t>::HasWideChars(const char16_t* units, size_t count) {
    return ::HasWideChars(units, count);
}
void* TStringTraits<char16_t>::Utf16ToUtf8(const char16_t* units, size_t& count, size_t& header) {
    return ::Utf16ToUtf8(units, count, header);
}

// ---- TString.

char16_t* TString::CharAt(int i) {
    if (!block_) return WritableEmpty();
    MakeUnique();
    return i >= 0 && i < GetLength() ? Chars() + i : Chars();
}

void TString::AssignText(const char16_t* text) {
    const size_t n = SafeWcsLen(text);
    if (n > static_cast<size_t>(kMaxLength)) throw std::bad_alloc();
    AssignChars(text, static_cast<int>(n));
}

void TString::Append(const char16_t* text) {
    const size_t n = SafeWcsLen(text);
    if (n > static_cast<size_t>(kMaxLength)) throw std::bad_alloc();
    AppendChars(text, static_cast<int>(n));
}

void TString::AppendString(const TString& other) {
    AppendChars(other.c_str(), other.GetLength());
}

TString TString::Concat(const TString& a, const char16_t* b) {
    TString result;
    if (!a.IsEmpty()) result.Share(a);
    result.Append(b);
    return result;
}

bool TString::CompareNoCase(const char16_t* text, int n) const {
    return EqualsRule(text, SafeWcsLen(text), n, Traits::CompareNNoCase);
}

bool TString::EqualsNoCase(const TString& other, int n) const {
    if (block_ == other.block_) return true;
    return EqualsRule(other.c_str(), static_cast<size_t>(other.GetLength()), n,
                      Traits::CompareNNoCase);
}

const char* TString::Utf8Text() const {
    if (!block_ || block_->length == 0) return "";
    const std::string bytes = platform::ToUtf8(Chars(), block_->length);
    size_t size = bytes.size() + 1;
    auto& pool = TMemoryPool::Instance();
    auto* copy = static_cast<char*>(pool.Alloc(size));
    std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
    pool.Free(block_->converted);
    block_->converted = copy;
    return copy;
}
