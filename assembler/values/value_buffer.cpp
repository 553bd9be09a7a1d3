/*
 * Handles values that hold raw bytes: storing them, reading them as numbers, dates or text, and
 * turning them into lists. The number getters use the first bytes in big-endian order and give
 * zero when there are too few. The list builders for buffers and for strings return a new list
 * carrying one reference that the caller must release.
 */
#include "assembler/values/value_kinds.h"

// The buffer kind, and the array forms of byte sequences and key:value texts.

namespace values {
namespace {

// Characters [start, start + n) without copying the whole text first (as Mid does).
TString Slice(const TString& text, int start, int n) {
    // The range has to lie inside text, since it isn't checked here; a count of zero or less gives
    // an empty string. The length is set last, once the characters are in the reserved space.
    TString out;
    if (n <= 0) return out;
    char16_t* p = out.ReserveBuffer(n);
    std::memcpy(p, text.c_str() + start, static_cast<size_t>(n) * sizeof(char16_t));
    out.SetLength(n);
    return out;
}

} // namespace

void BufferClear(TValue& v) {
    v.PBuffer() = TBuffer();
}
bool BufferIsEmpty(const TValue& v) {
    return v.PBuffer().IsEmpty();
}

// Writes the type byte, a four-byte little-endian size and the bytes, so three bytes of content
// take eight. BufferReadBinary starts after the type byte.
void BufferWriteBinary(const TValue& v, TBuffer& out) {
    out.AppendByte(TValue::kBuffer);
    AppendLE32(out, v.PBuffer().Size());
    out.Append(v.PBuffer());
}

int BufferReadBinary(TValue& v, const TBuffer& in, int position) {
    if (!Fits(in, position, 4)) return -1;
    const uint32_t n = ReadLE32(in.PtrAt(static_cast<uint32_t>(position)));
    // The sum is made in 64 bits because 4 + 0xFFFFFFFF would wrap to 3 in 32 bits and pass. The
    // upper limit keeps the returned 4 + n within an int.
    if (!Fits(in, position, uint64_t{4} + n) || n > 0x7FFFFFF0u) return -1;
    v.PBuffer() = TBuffer(in.PtrAt(static_cast<uint32_t>(position) + 4), n);
    return static_cast<int>(4 + n);
}

TValue& StrictBufferSet(TValue& v, const tSetArg& arg) {
    // Bytes replace the bytes, text turns the value into a strict string; the rest is
    // ignored.
    if (arg.type == TValue::kBuffer || arg.type == TValue::kString) return BaseSet(v, arg);
    return v;
}

// The source is converted to bytes whatever its type, so v stays a buffer.
TValue& StrictBufferAssign(TValue& v, const TValue& source) {
    if (&v == &source) return v;
    const bool valid = source.IsValid();
    TBuffer bytes;
    source.GetBuffer(bytes);
    v.SetBuffer(bytes);
    // SetBuffer clears the error flag on its way through BaseSet, so the source's validity is read
    // first and applied last.
    v.SetError(!valid);
    return v;
}

bool BufferGetBool(const TValue& v) {
    const TBuffer& b = v.PBuffer();
    return b.Size() >= 1 && b[0] != 0;
}
// Bytes after the fourth are ignored: 00 00 01 02 FF reads as 258, and three bytes read as 0.
int32_t BufferGetInt(const TValue& v) {
    const TBuffer& b = v.PBuffer();
    return b.Size() >= 4 ? static_cast<int32_t>(ReadBE32(b.ConstData())) : 0;
}
uint32_t BufferGetUInt(const TValue& v) {
    const TBuffer& b = v.PBuffer();
    return b.Size() >= 4 ? ReadBE32(b.ConstData()) : 0;
}
double BufferGetFloat(const TValue& v) {
    const TBuffer& b = v.PBuffer();
    return b.Size() >= 8 ? ReadDouble(b.ConstData()) : 0.0;
}
int64_t BufferGetInt64(const TValue& v) {
    const TBuffer& b = v.PBuffer();
    return b.Size() >= 8 ? static_cast<int64_t>(ReadBE64(b.ConstData())) : 0;
}
void BufferGetDateTime(const TValue& v, TDateTime& out) {
    const TBuffer& b = v.PBuffer();
    // Twelve bytes are required, of which nine are used: two big-endian words and one signed byte.
    if (b.Size() < 12) {
        out = TDateTime(0, TDateTime::kNoTime, TDateTime::kLocal);
        return;
    }
    const uint8_t* p = b.ConstData();
    out = TDateTime(ReadBE32(p), ReadBE32(p + 4), static_cast<int8_t>(p[8]));
}
void BufferGetString(const TValue& v, TString& out) {
    const TBuffer& b = v.PBuffer();
    out = b.IsEmpty() ? TString() : BytesToText(b.ConstData(), b.Size());
}
void BufferGetBuffer(const TValue& v, TBuffer& out) {
    out = v.PBuffer();
}

// Gives one int element per byte, sign-extended: 7F becomes 127 and FF becomes -1.
void BufferGetArray(const TValue& v, TNamedValueList*& out) {
    TNamedValueList* list = TNamedValueList::Create(nullptr);
    list->AddRef();
    const TBuffer& b = v.PBuffer();
    list->Reserve(static_cast<int>(b.Size()));
    for (uint32_t i = 0; i < b.Size(); ++i)
        list->Append(TNamedValue(TValue(static_cast<int32_t>(static_cast<int8_t>(b[i])))));
    out = list;
}

// Splits at commas, and each item at its first colon: "a:1,b,c:2:3" gives a = "1", an unnamed "b"
// and c = "2:3". Values stay strings, and parentheses have no special meaning, so the text of a
// nested array is not rebuilt. An empty text gives an empty list.
void StringGetArray(const TValue& v, TNamedValueList*& out) {
    TNamedValueList* list = TNamedValueList::Create(nullptr);
    list->AddRef();
    const TString& text = v.PString();
    const int n = text.GetLength();
    int p = 0;
    while (p < n) {
        int end = text.Find(u',', p);
        if (end < 0) end = n;
        const TString item = Slice(text, p, end - p);
        const int colon = item.Find(u':');
        if (!item.IsEmpty() && colon >= 0) {
            const TString key = Slice(item, 0, colon);
            const TString value = Slice(item, colon + 1, item.GetLength() - colon - 1);
            list->SetByName(TNamedValue(TValue(value), key));
        } else {
            list->Append(TNamedValue(TValue(item)));
        }
        // Steps over the comma. A comma at the very end leaves p equal to n, so "x," has one
        // element, while ",x" starts with an empty one.
        p = end + 1;
    }
    out = list;
}

} // namespace values
