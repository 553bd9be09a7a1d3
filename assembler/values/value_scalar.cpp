#include "assembler/values/value_kinds.h"

#include "base/ascii.h"
#include "base/text_conversion.h"

#include <cmath>
#include <limits>

// The scalar kinds: bool, int, uint, int64, float, string and date, with their getters,
// the Strict twins' converting setters, and the text and byte forms they share.

using Traits = TStringTraits<char16_t>;

// ---------------------------------------------------------------------------------------
// Text forms.

TString UIntToText(uint32_t value) {
    char16_t digits[kIntTextSize];
    Traits::FromUint32(value, digits, 10);
    return TString(digits);
}

TString Int64ToText(int64_t value) {
    char16_t digits[kIntTextSize];
    Traits::FromInt64(value, digits, 10);
    return TString(digits);
}

TString FloatToText(double value) {
    // "%f" into 32 characters: at most 31 are kept (1e30 has 38).
    char16_t text[32];
    Traits::Print(text, 32, u"%f", value);
    return TString(text);
}

int32_t TextToInt(const TString& text) {
    return Traits::ToInt32(text.c_str());
}
uint32_t TextToUInt(const TString& text) {
    return Traits::ToUint32(text.c_str(), nullptr, 10);
}
int64_t TextToInt64(const TString& text) {
    return Traits::ToInt64(text.c_str());
}
double TextToFloat(const TString& text) {
    return Traits::ToDouble(text.c_str());
}

TDateTime TextToDate(const TString& text) {
    if (text.IsEmpty()) return TDateTime(0, TDateTime::kNoTime, TDateTime::kLocal);
    const TStringA narrow(text.c_str());
    return TDateTime::Parse(narrow);
}

TString DateToText(const TDateTime& value) {
    const TStringA text = TDateTime::Format(value);
    return TString::FromAnsi(text.c_str());
}

TString BytesToText(const uint8_t* bytes, uint32_t size) {
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        const int n = static_cast<int>((size - 2) / 2);
        TString s;
        if (n == 0) return s;
        char16_t* out = s.ReserveBuffer(n);
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        s.SetLength(n);
        return s;
    }
    if (size >= 4 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        uint32_t end = 3;
        while (end < size && bytes[end] != 0)
            ++end;
        const auto* text = reinterpret_cast<const char*>(bytes + 3);
        if (!IsValidUtf8(text, end - 3)) return TString();
        TStringA narrow;
        narrow.AssignBytes(text, static_cast<int>(end - 3));
        return TString::FromUtf8(narrow.c_str());
    }
    uint32_t end = 0;
    while (end < size && bytes[end] != 0)
        ++end;
    if (end == 0) return TString();
    TStringA narrow;
    narrow.AssignBytes(bytes, static_cast<int>(end));
    return TString::FromAnsi(narrow.c_str());
}

TBuffer TextToBytes(const TString& text) {
    TBuffer out;
    const int n = text.GetLength();
    out.Reserve(2 + 2 * static_cast<uint32_t>(n));
    out[0] = 0xFF;
    out[1] = 0xFE;
    const char16_t* c = text.c_str();
    for (int i = 0; i < n; ++i) {
        out[2 + 2 * i] = static_cast<uint8_t>(c[i] & 0xFF);
        out[3 + 2 * i] = static_cast<uint8_t>(c[i] >> 8);
    }
    return out;
}

int CompareNames(const TString& a, const TString& b) {
    const bool ea = a.IsEmpty(), eb = b.IsEmpty();
    if (ea || eb) return ea == eb ? 0 : (ea ? -1 : 1);
    const char16_t* p = a.c_str();
    const char16_t* q = b.c_str();
    const int na = a.GetLength(), nb = b.GetLength();
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        const char16_t x = AsciiLower(p[i]), y = AsciiLower(q[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

int CompareTextFolded(const TString& a, const TString& b) {
    return CompareNames(a, b);
}

// ---------------------------------------------------------------------------------------
// Number conversions shared by getters and strict setters.

namespace values {
namespace {

double Nudge(double d) {
    return d >= 0 ? d + 0.0000001 : d - 0.0000001;
}

int32_t FloatToInt32(double d) {
    const double t = std::trunc(d);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

int64_t FloatToInt64(double d) {
    const double t = std::trunc(d);
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

uint32_t FloatToUInt32(double d) {
    return static_cast<uint32_t>(static_cast<uint64_t>(FloatToInt64(d)));
}

TDateTime Seconds(uint32_t s) {
    TDateTime t;
    t.FromSeconds(s);
    return t;
}

TDateTime Milliseconds(int64_t ms) {
    TDateTime t;
    t.FromMilliseconds(static_cast<uint64_t>(ms));
    return t;
}

const TDateTime kNoDate(0, TDateTime::kNoTime, TDateTime::kLocal);

} // namespace

void AppendBE32(TBuffer& out, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.AppendBytes(b, 4);
}
void AppendBE64(TBuffer& out, uint64_t value) {
    AppendBE32(out, static_cast<uint32_t>(value >> 32));
    AppendBE32(out, static_cast<uint32_t>(value));
}
void AppendLE32(TBuffer& out, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    out.AppendBytes(b, 4);
}
void AppendDouble(TBuffer& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    AppendLE32(out, static_cast<uint32_t>(bits));
    AppendLE32(out, static_cast<uint32_t>(bits >> 32));
}
void AppendDate(TBuffer& out, const TDateTime& value) {
    AppendBE32(out, value.day);
    AppendBE32(out, value.time);
    const uint8_t tail[4] = {static_cast<uint8_t>(value.kind), 0, 0, 0};
    out.AppendBytes(tail, 4);
}
uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t ReadBE64(const uint8_t* p) {
    return (uint64_t{ReadBE32(p)} << 32) | ReadBE32(p + 4);
}
uint32_t ReadLE32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
double ReadDouble(const uint8_t* p) {
    const uint64_t bits = (uint64_t{ReadLE32(p + 4)} << 32) | ReadLE32(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
bool Fits(const TBuffer& in, int position, uint64_t n) {
    return position >= 0 && static_cast<uint64_t>(position) + n <= in.Size();
}

int ReadTextPayload(const TBuffer& in, int position, TString& out) {
    if (!Fits(in, position, 4)) return -1;
    const uint32_t n = ReadLE32(in.PtrAt(static_cast<uint32_t>(position)));
    if (!Fits(in, position, uint64_t{4} + n) || n > 0x7FFFFFF0u) return -1;
    out = n ? BytesToText(in.PtrAt(static_cast<uint32_t>(position) + 4), n) : TString();
    return static_cast<int>(4 + n);
}

// ---------------------------------------------------------------------------------------
// Getters of the scalar kinds (and the base's defaults for type 0 and other kinds).

bool ScalarGetBool(const TValue& v) {
    switch (v.RawType()) {
    case TValue::kBool: return v.PBool() != 0;
    case TValue::kInt: return v.PInt() != 0;
    case TValue::kUInt: return v.PUInt() != 0;
    case TValue::kInt64: return v.PInt64() != 0;
    case TValue::kFloat: return v.PFloat() != 0.0;
    case TValue::kString: return TextToInt(v.PString()) != 0;
    case TValue::kDate: return v.PDate().ToSeconds() != 0;
    default: return false;
    }
}

int32_t ScalarGetInt(const TValue& v) {
    switch (v.RawType()) {
    case TValue::kBool: return v.PBool();
    case TValue::kInt: return v.PInt();
    case TValue::kUInt: return static_cast<int32_t>(v.PUInt());
    case TValue::kInt64: return static_cast<int32_t>(static_cast<uint32_t>(v.PInt64()));
    case TValue::kFloat: return FloatToInt32(Nudge(v.PFloat()));
    case TValue::kString: return TextToInt(v.PString());
    case TValue::kDate: return static_cast<int32_t>(v.PDate().ToSeconds());
    default: return 0;
    }
}

uint32_t ScalarGetUInt(const TValue& v) {
    switch (v.RawType()) {
    case TValue::kBool: return v.PBool();
    case TValue::kInt: return static_cast<uint32_t>(v.PInt());
    case TValue::kUInt: return v.PUInt();
    case TValue::kInt64: return static_cast<uint32_t>(v.PInt64());
    case TValue::kFloat: return FloatToUInt32(Nudge(v.PFloat()));
    case TValue::kString: return TextToUInt(v.PString());
    case TValue::kDate: return v.PDate().ToSeconds();
    default: return 0;
    }
}

int64_t ScalarGetInt64(const TValue& v) {
    switch (v.RawType()) {
    case TValue::kBool: return v.PBool();
    case TValue::kInt: return v.PInt();
    case TValue::kUInt: return v.PUInt();
    case TValue::kInt64: return v.PInt64();
    case TValue::kFloat: return FloatToInt64(v.PFloat());
    case TValue::kString: return TextToInt64(v.PString());
    case TValue::kDate: return static_cast<int64_t>(v.PDate().ToMilliseconds());
    default: return 0;
    }
}

double ScalarGetFloat(const TValue& v) {
    switch (v.RawType()) {
    case TValue::kBool: return v.PBool();
    case TValue::kInt: return v.PInt();
    case TValue::kUInt: return v.PUInt();
    case TValue::kInt64: return static_cast<double>(v.PInt64());
    case TValue::kFloat: return v.PFloat();
    case TValue::kString: return TextToFloat(v.PString());
    case TValue::kDate: return static_cast<int32_t>(v.PDate().ToSeconds());
    default: return 0.0;
    }
}

void ScalarGetString(const TValue& v, TString& out) {
    switch (v.RawType()) {
    case TValue::kBool: out = TString::FromInt(v.PBool()); break;
    case TValue::kInt: out = TString::FromInt(v.PInt()); break;
    case TValue::kUInt: out = UIntToText(v.PUInt()); break;
    case TValue::kInt64: out = Int64ToText(v.PInt64()); break;
    case TValue::kFloat: out = FloatToText(v.PFloat()); break;
    case TValue::kString: out = v.PString(); break;
    case TValue::kDate: out = DateToText(v.PDate()); break;
    default: out = TString(); break;
    }
}

void ScalarGetDateTime(const TValue& v, TDateTime& out) {
    switch (v.RawType()) {
    case TValue::kBool: out = Seconds(v.PBool()); break;
    case TValue::kInt: out = Seconds(static_cast<uint32_t>(v.PInt())); break;
    case TValue::kUInt: out = Seconds(v.PUInt()); break;
    case TValue::kInt64: out = Milliseconds(v.PInt64()); break;
    case TValue::kFloat: out = Seconds(FloatToUInt32(Nudge(v.PFloat()))); break;
    case TValue::kString: out = TextToDate(v.PString()); break;
    case TValue::kDate: out = v.PDate(); break;
    default: out = kNoDate; break;
    }
}

void ScalarGetBuffer(const TValue& v, TBuffer& out) {
    TBuffer b;
    switch (v.RawType()) {
    case TValue::kBool: b.AppendByte(v.PBool()); break;
    case TValue::kInt: AppendBE32(b, static_cast<uint32_t>(v.PInt())); break;
    case TValue::kUInt: AppendBE32(b, v.PUInt()); break;
    case TValue::kInt64: AppendBE64(b, static_cast<uint64_t>(v.PInt64())); break;
    case TValue::kFloat: AppendDouble(b, v.PFloat()); break;
    case TValue::kString: b = TextToBytes(v.PString()); break;
    case TValue::kDate: AppendDate(b, v.PDate()); break;
    default: break;
    }
    out = b;
}

void ScalarClear(TValue& v) {
    switch (v.RawType()) {
    case TValue::kString: v.PString() = TString(); break;
    case TValue::kDate: v.SetPDate(kNoDate); break;
    case TValue::kFloat: v.PFloat() = 0.0; break;
    case TValue::kInt64: v.PInt64() = 0; break;
    default: v.PInt() = 0; break;
    }
}

bool ScalarIsEmpty(const TValue& v) {
    switch (v.RawType()) {
    case TValue::kBool: return v.PBool() == 0;
    case TValue::kInt: return v.PInt() == 0;
    case TValue::kUInt: return v.PUInt() == 0;
    case TValue::kInt64: return v.PInt64() == 0;
    case TValue::kFloat: return v.PFloat() == 0.0;
    case TValue::kString: return v.PString().IsEmpty();
    case TValue::kDate: {
        const TDateTime t = v.PDate();
        return t.day == 0 && t.time >= TDateTime::kNoTime;
    }
    default: return true;
    }
}

// ---------------------------------------------------------------------------------------
// Strict twins: every setter converts into the own type.

TValue& StrictScalarSet(TValue& v, const tSetArg& arg) {
    const int own = v.RawType();
    if (arg.type == own) return BaseSet(v, arg);
    tSetArg out;
    out.type = own;
    switch (own) {
    case TValue::kBool:
        switch (arg.type) {
        case TValue::kInt: out.b = arg.i != 0; break;
        case TValue::kUInt: out.b = arg.u != 0; break;
        case TValue::kInt64: out.b = arg.n != 0; break;
        case TValue::kFloat: out.b = arg.d != 0.0; break;
        case TValue::kString: out.b = TextToInt(*arg.s) != 0; break;
        case TValue::kDate: out.b = arg.t.ToSeconds() != 0; break;
        default: out.b = 0; break;
        }
        break;
    case TValue::kInt:
        switch (arg.type) {
        case TValue::kBool: out.i = arg.b; break;
        case TValue::kUInt: out.i = static_cast<int32_t>(arg.u); break;
        case TValue::kInt64: out.i = static_cast<int32_t>(static_cast<uint32_t>(arg.n)); break;
        case TValue::kFloat: out.i = FloatToInt32(arg.d); break;
        case TValue::kString: out.i = TextToInt(*arg.s); break;
        case TValue::kDate: out.i = static_cast<int32_t>(arg.t.ToSeconds()); break;
        default: out.i = 0; break;
        }
        break;
    case TValue::kUInt:
        switch (arg.type) {
        case TValue::kBool: out.u = arg.b; break;
        case TValue::kInt: out.u = static_cast<uint32_t>(arg.i); break;
        case TValue::kInt64: out.u = static_cast<uint32_t>(arg.n); break;
        case TValue::kFloat: out.u = FloatToUInt32(arg.d); break;
        case TValue::kString: out.u = TextToUInt(*arg.s); break;
        case TValue::kDate: out.u = arg.t.ToSeconds(); break;
        default: out.u = 0; break;
        }
        break;
    case TValue::kInt64:
        switch (arg.type) {
        case TValue::kBool: out.n = arg.b; break;
        case TValue::kInt: out.n = arg.i; break;
        case TValue::kUInt: out.n = arg.u; break;
        case TValue::kFloat: out.n = FloatToInt64(arg.d); break;
        case TValue::kString: out.n = TextToInt64(*arg.s); break;
        case TValue::kDate: out.n = static_cast<int64_t>(arg.t.ToMilliseconds()); break;
        default: out.n = 0; break;
        }
        break;
    case TValue::kFloat:
        switch (arg.type) {
        case TValue::kBool: out.d = arg.b; break;
        case TValue::kInt: out.d = arg.i; break;
        case TValue::kUInt: out.d = arg.u; break;
        case TValue::kInt64: out.d = static_cast<double>(arg.n); break;
        case TValue::kString: out.d = TextToFloat(*arg.s); break;
        case TValue::kDate: out.d = arg.t.ToSeconds(); break;
        default: out.d = 0.0; break;
        }
        break;
    case TValue::kString: {
        TString s;
        switch (arg.type) {
        case TValue::kBool: s = TString::FromInt(arg.b); break;
        case TValue::kInt: s = TString::FromInt(arg.i); break;
        case TValue::kUInt: s = UIntToText(arg.u); break;
        case TValue::kInt64: s = Int64ToText(arg.n); break;
        case TValue::kFloat: s = FloatToText(arg.d); break;
        case TValue::kDate: s = DateToText(arg.t); break;
        default: break;
        }
        out.s = &s;
        return BaseSet(v, out);
    }
    case TValue::kDate:
        switch (arg.type) {
        case TValue::kBool: out.t = Seconds(arg.b); break;
        case TValue::kInt: out.t = Seconds(static_cast<uint32_t>(arg.i)); break;
        case TValue::kUInt: out.t = Seconds(arg.u); break;
        case TValue::kInt64: out.t = Milliseconds(arg.n); break;
        case TValue::kFloat: out.t = Seconds(FloatToUInt32(arg.d)); break;
        case TValue::kString: out.t = TextToDate(*arg.s); break;
        default: out.t = kNoDate; break;
        }
        break;
    default: return v;
    }
    return BaseSet(v, out);
}

TValue& StrictScalarAssign(TValue& v, const TValue& source) {
    if (&v == &source) return v;
    const bool valid = source.IsValid();
    tSetArg a;
    a.type = v.RawType();
    TString s;
    switch (a.type) {
    case TValue::kBool: a.b = source.GetBool() ? 1 : 0; break;
    case TValue::kInt: a.i = source.GetInt(); break;
    case TValue::kUInt: a.u = source.GetUInt(); break;
    case TValue::kInt64: a.n = source.GetInt64(); break;
    case TValue::kFloat: a.d = source.GetFloat(); break;
    case TValue::kString:
        source.GetString(s);
        a.s = &s;
        break;
    case TValue::kDate: source.GetDateTime(a.t); break;
    default: return v;
    }
    BaseSet(v, a);
    v.SetError(!valid);
    return v;
}

// ---------------------------------------------------------------------------------------
// Binary form of the scalars.

void ScalarWriteBinary(const TValue& v, TBuffer& out) {
    out.AppendByte(static_cast<uint8_t>(v.RawType()));
    switch (v.RawType()) {
    case TValue::kBool: out.AppendByte(v.PBool()); break;
    case TValue::kInt: AppendBE32(out, static_cast<uint32_t>(v.PInt())); break;
    case TValue::kUInt: AppendBE32(out, v.PUInt()); break;
    case TValue::kInt64: AppendBE64(out, static_cast<uint64_t>(v.PInt64())); break;
    case TValue::kFloat: AppendDouble(out, v.PFloat()); break;
    case TValue::kDate: AppendDate(out, v.PDate()); break;
    case TValue::kString: {
        if (v.PString().IsEmpty()) {
            AppendLE32(out, 0);
            break;
        }
        const TBuffer bytes = TextToBytes(v.PString());
        AppendLE32(out, bytes.Size());
        out.Append(bytes);
        break;
    }
    default: break;
    }
}

int ScalarReadBinary(TValue& v, const TBuffer& in, int position) {
    const auto at = [&](int k) { return in.PtrAt(static_cast<uint32_t>(position + k)); };
    switch (v.RawType()) {
    case TValue::kBool:
        if (!Fits(in, position, 1)) return -1;
        v.PBool() = *at(0);
        return 1;
    case TValue::kInt:
        if (!Fits(in, position, 4)) return -1;
        v.PInt() = static_cast<int32_t>(ReadBE32(at(0)));
        return 4;
    case TValue::kUInt:
        if (!Fits(in, position, 4)) return -1;
        v.PUInt() = ReadBE32(at(0));
        return 4;
    case TValue::kInt64:
        if (!Fits(in, position, 8)) return -1;
        v.PInt64() = static_cast<int64_t>(ReadBE64(at(0)));
        return 8;
    case TValue::kFloat:
        if (!Fits(in, position, 8)) return -1;
        v.PFloat() = ReadDouble(at(0));
        return 8;
    case TValue::kDate:
        if (!Fits(in, position, 12)) return -1;
        v.SetPDate(TDateTime(ReadBE32(at(0)), ReadBE32(at(4)), static_cast<int8_t>(*at(8))));
        return 12;
    case TValue::kString: {
        TString s;
        const int r = ReadTextPayload(in, position, s);
        if (r >= 0) v.PString() = s;
        return r;
    }
    default: return -1;
    }
}

} // namespace values
