#pragma once

// TString (UTF-16) and TStringA (8-bit): one reference-counted, copy-on-write string
// template over the character width. A string is one pointer to a pool block that copies
// share; the first change through a shared copy copies the block. Null is the empty
// string. Reference counts are plain integers: a string and its copies belong to one
// thread at a time, and strings cross threads by hand-over, never shared.
//
// TString's reverse search, ordering, number and code-page conversions and text files, and
// TStringA's own members, are defined in base/string_text.cpp.

#include "base/memory_pool.h"

#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

// The block header. The characters follow at kStringHeaderSize, which on x86-64 is 20:
// they start right behind the reference count, inside the struct's tail padding, so the
// header is only ever touched field by field (never copied as a whole).
struct tStringBlock {
    uint32_t length;   // characters in use, without the terminator
    uint32_t capacity; // characters the block holds, terminator included
    void* converted;   // pool block with the text in the other width, or null
    int32_t refcount;  // strings sharing the block
};

inline constexpr size_t kStringHeaderSize = offsetof(tStringBlock, refcount) + sizeof(int32_t);
#if defined(__x86_64__)
static_assert(kStringHeaderSize == 20, "characters start behind the reference count");
#endif

// The character operations of one width. The number conversions work in the "C" locale,
// case folding touches the ASCII letters only, and the 32-bit text-to-integer conversions
// clamp to their 32-bit range (long is 64-bit here). The formatted prints follow C99
// vsnprintf: they return the length the whole text needs and write at most size - 1
// characters and a terminator.
template <typename Char> struct TStringTraits;

// Enough characters for any integer text of the traits, radix 2 included, with sign and
// terminator.
inline constexpr size_t kIntTextSize = 66;

template <> struct TStringTraits<char> {
    using Other = char16_t;

    static double ToDouble(const char* text);
    static double ToDouble(const char* text, char** end);
    static size_t Length(const char* text) { return std::strlen(text); }
    static size_t OtherLength(const char16_t* text);
    static char* Upper(char* text);
    static char* Lower(char* text);
    static const char* FindChar(const char* text, char ch);
    static const char* FindLastChar(const char* text, char ch);
    static int CompareN(const char* a, const char* b, size_t n);
    static int CompareNNoCase(const char* a, const char* b, size_t n);
    static int Compare(const char* a, const char* b);
    static int CompareNoCase(const char* a, const char* b);
    static int Print(char* dst, size_t size, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // dst holds kIntTextSize characters. Only radix 10 writes a sign: other radixes show
    // a negative value's two's complement, as the C runtime's _itoa family does.
    static char* FromInt32(int32_t value, char* dst, int radix);
    static char* FromInt64(int64_t value, char* dst, int radix);
    static char* FromUint32(uint32_t value, char* dst, int radix);
    static int32_t ToInt32(const char* text);
    static uint32_t ToUint32(const char* text, char** end, int radix);
    static int64_t ToInt64(const char* text);
    static size_t Span(const char* text, const char* set);
    static char LowerChar(char ch);
    static char UpperChar(char ch);
    static const char* FindText(const char* text, const char* part);
    // The C runtime's multibyte conversions (mbstowcs, wcstombs shape): at most max units
    // or bytes written, a terminator when it fits; dst null returns the count needed.
    static size_t MultiByteToWide(char16_t* dst, const char* src, size_t max);
    static size_t WideToMultiByte(char* dst, const char16_t* src, size_t max);
    static int PrintV(char* dst, size_t size, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    static bool IsValidUtf8(const char* bytes, size_t length);
    static void* Utf8ToUtf16(const char* bytes, size_t& count, size_t& header);

    static constexpr const char* kFormatFloat = "%f";
    static constexpr const char* kFormatInt = "%d";
    static constexpr const char* kFormatUint = "%u";
    static constexpr const char* kFormatInt64 = "%" PRId64;
};

// The wide formatted print reads "%s" and "%ls" as const char16_t*, "%hs" and "%S" as
// const char* (UTF-8), "%c" as one UTF-16 unit and "%hc" and "%C" as one byte; numbers
// convert as in the 8-bit print.
template <> struct TStringTraits<char16_t> {
    using Other = char;

    static double ToDouble(const char16_t* text);
    static double ToDouble(const char16_t* text, char16_t** end);
    static size_t Length(const char16_t* text) {
        size_t n = 0;
        while (text[n])
            ++n;
        return n;
    }
    static size_t OtherLength(const char* text) { return std::strlen(text); }
    static char16_t* Upper(char16_t* text);
    static char16_t* Lower(char16_t* text);
    static const char16_t* FindChar(const char16_t* text, char16_t ch);
    static const char16_t* FindLastChar(const char16_t* text, char16_t ch);
    static int CompareN(const char16_t* a, const char16_t* b, size_t n);
    static int CompareNNoCase(const char16_t* a, const char16_t* b, size_t n);
    static int Compare(const char16_t* a, const char16_t* b);
    static int CompareNoCase(const char16_t* a, const char16_t* b);
    static int Print(char16_t* dst, size_t size, const char16_t* format, ...);
    static char16_t* FromInt32(int32_t value, char16_t* dst, int radix);
    static char16_t* FromInt64(int64_t value, char16_t* dst, int radix);
    static char16_t* FromUint32(uint32_t value, char16_t* dst, int radix);
    static int32_t ToInt32(const char16_t* text);
    static uint32_t ToUint32(const char16_t* text, char16_t** end, int radix);
    static int64_t ToInt64(const char16_t* text);
    static size_t Span(const char16_t* text, const char16_t* set);
    static char16_t LowerChar(char16_t ch);
    static char16_t UpperChar(char16_t ch);
    static const char16_t* FindText(const char16_t* text, const char16_t* part);
    static size_t MultiByteToWide(char16_t* dst, const char* src, size_t max);
    static size_t WideToMultiByte(char* dst, const char16_t* src, size_t max);
    static int PrintV(char16_t* dst, size_t size, const char16_t* format, va_list args);
    static bool HasWideChars(const char16_t* units, size_t count);
    static void* Utf16ToUtf8(const char16_t* units, size_t& count, size_t& header);

    static constexpr const char16_t* kFormatFloat = u"%f";
    static constexpr const char16_t* kFormatInt = u"%d";
    static constexpr const char16_t* kFormatUint = u"%u";
    static constexpr const char16_t* kFormatInt64 = u"%" PRId64;
};

// The template both strings are made of. Derived is the string class itself, so that
// operations that return a string return the right one.
template <typename Char, typename Derived> class TStringBase {
public:
    using Traits = TStringTraits<Char>;
    // Beyond this the header's 32-bit fields and the int positions would overflow; a
    // longer string is an allocation failure (std::bad_alloc).
    static constexpr int kMaxLength = 0x3FFFFFE0;

    TStringBase() = default;
    TStringBase(const TStringBase& other) : block_(other.block_) {
        if (block_) ++block_->refcount;
    }
    TStringBase(TStringBase&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    ~TStringBase() { Release(); }

    // Drops the reference; the last one returns the block and its converted copy.
    void Release();
    void Clear() { Release(); }

    int GetLength() const { return block_ ? static_cast<int>(block_->length) : 0; }
    bool IsEmpty() const { return GetLength() == 0; }
    // Characters the block holds, terminator included (0 for null).
    int Capacity() const { return block_ ? static_cast<int>(block_->capacity) : 0; }

    // The characters, or a static empty text for null; never unshares.
    const Char* c_str() const { return block_ ? Chars() : kEmpty; }
    // Unshares, then the writable characters (a writable empty text for null).
    Char* GetBuffer();
    // Room for n characters keeping the text; the length is left to SetLength.
    Char* ReserveBuffer(int n);
    // Negative: nothing; 0: null; otherwise length n with a terminator at n (characters
    // between the old and the new length are not initialised).
    void SetLength(int n);
    // Gives the block room for n characters and a terminator: capacity steps of 16. n 0
    // makes the string null. Without keep the text becomes empty.
    void Reserve(int n, bool keep);
    void MakeUnique();

    // Index of the first ch at or after start; -1 when absent or start is out of range.
    int Find(Char ch, int start = 0) const;
    // A copy of the string cut by KeepRange.
    Derived Mid(int start, int count) const;
    // Keeps count characters from start (count -1: the rest). A start at or beyond the
    // length, or count 0, leaves the null string; a negative start changes nothing.
    void KeepRange(int start, int count);

protected:
    Char* Chars() const {
        return reinterpret_cast<Char*>(reinterpret_cast<unsigned char*>(block_) +
                                       kStringHeaderSize);
    }
    static Char* WritableEmpty() {
        // Per thread, so that handing it out (and resetting it) never races.
        thread_local Char empty[1];
        empty[0] = 0;
        return empty;
    }
    // True when p points into this string's block: a source that Reserve could free.
    bool Holds(const void* p) const {
        if (!block_) return false;
        const auto* first = reinterpret_cast<const unsigned char*>(block_);
        const auto* last = reinterpret_cast<const unsigned char*>(Chars() + block_->capacity);
        const auto* q = static_cast<const unsigned char*>(p);
        std::less_equal<const unsigned char*> le;
        return le(first, q) && le(q, last);
    }
    void Share(const TStringBase& other);
    void AssignChars(const Char* p, int n);
    void AppendChars(const Char* p, int n);
    // Moves n characters to offset, length offset + n; grows the block when it is short.
    void CopyCharsAt(const Char* p, int n, int offset);
    void EraseRange(int pos, int count);
    // The equality rule of the no-case comparisons: n -1 stands for 65535; a text shorter
    // than n must match the other's length exactly; an empty string equals nothing.
    bool EqualsRule(const Char* text, size_t textLength, int n,
                    int (*compareN)(const Char*, const Char*, size_t)) const;
    void SetBlockLength(uint32_t n) {
        block_->length = n;
        Chars()[n] = 0;
    }

    static constexpr Char kEmpty[1] = {};
    tStringBlock* block_ = nullptr;

private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

// Text length through the traits, 0 for null.
inline size_t SafeWcsLen(const char16_t* text) {
    return text ? TStringTraits<char16_t>::Length(text) : 0;
}

class TString : public TStringBase<char16_t, TString> {
public:
    TString() = default;
    TString(const char16_t* text) { AssignText(text); }
    TString(const TString& other) = default;
    TString(TString&& other) noexcept = default;
    TString& operator=(const TString& other) {
        Assign(other);
        return *this;
    }
    TString& operator=(TString&& other) noexcept;
    TString& operator=(const char16_t* text) {
        AssignText(text);
        return *this;
    }

    // Unshares, then a writable pointer to character i (the first one when i is out of
    // range; a writable empty text for null).
    char16_t* CharAt(int i);
    // An empty or null text leaves the string null.
    void AssignText(const char16_t* text);
    void Assign(const TString& other) { Share(other); }
    void Append(const char16_t* text);
    void AppendString(const TString& other);
    static TString Concat(const TString& a, const char16_t* b);
    // Removes count characters at pos (count -1: to the end).
    void Erase(int pos, int count) { EraseRange(pos, count); }
    // Case-insensitive (ASCII) equality over n characters; see EqualsRule.
    bool CompareNoCase(const char16_t* text, int n = -1) const;
    // As CompareNoCase; two strings sharing one block (two nulls too) are equal at once.
    bool EqualsNoCase(const TString& other, int n = -1) const;
    // Moves n characters to offset in the own block: length offset + n.
    void CopyChars(const char16_t* source, int n, int offset) { CopyCharsAt(source, n, offset); }

    // The text as UTF-8 for system calls: surrogate pairs joined, a lone surrogate as
    // U+FFFD. The pointer stays valid until the block is released or the next call on
    // any string sharing it.
    const char* Utf8Text() const;

    // Search, ordering, conversions and text files (string_text.cpp).
    // Index of the last ch at or before end (-1, or an end beyond the text: the whole text).
    int ReverseFind(char16_t ch, int end = -1) const;
    // Ordering by UTF-16 units; null and empty strings sort first and equal each other.
    int Compare(const TString& other) const;
    static TString FromInt(int32_t value);
    // From the ANSI code page (UTF-8 here); null text gives the null string.
    static TString FromAnsi(const char* text);
    static TString FromUtf8(const char* text);
    void AppendChar(char16_t unit);
    // Reads a text file: a UTF-16 mark (FF FE little-endian, FE FF big-endian) or a UTF-8
    // mark (EF BB BF) picks the encoding, otherwise ANSI. False (string unchanged) when
    // the file cannot be read whole, ends inside a mark, or is too large for a string.
    bool LoadTextFile(const char16_t* path);

    friend class TStringBase<char16_t, TString>;
};

class TStringA : public TStringBase<char, TStringA> {
public:
    TStringA() = default;
    // From UTF-16 through the ANSI code page; a null text gives the null string.
    TStringA(const char16_t* wide);
    TStringA(const char* text);
    TStringA(const TStringA& other) = default;
    TStringA(TStringA&& other) noexcept = default;
    TStringA& operator=(const TStringA& other) {
        Share(other);
        return *this;
    }
    TStringA& operator=(TStringA&& other) noexcept;
    TStringA& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    void AssignWide(const char16_t* wide);
    void Assign(const char* text);
    // n -1: up to the terminator; a null pointer counts 0.
    void AssignBytes(const void* bytes, int n);
    void Append(const TStringA& other);
    void AppendCString(const char* text);
    void AppendChar(char ch);
    // Copies n bytes to position: length position + n.
    void AppendBytes(const void* bytes, int n, int position);
    // Case-sensitive equality over n characters, by the rule of TString::CompareNoCase.
    bool Compare(const char* text, int n = -1) const;
    // Inserts one blank at position (clipped to the length).
    void InsertBlank(int position);
    // Removes the character at position; out of range changes nothing.
    void EraseChar(int position);
    TStringA& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    TStringA& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    TStringA& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    friend class TStringBase<char, TStringA>;
};

// ---------------------------------------------------------------------------------------
// Template members.

template <typename Char, typename Derived> void TStringBase<Char, Derived>::Release() {
    if (!block_) return;
    if (--block_->refcount <= 0) {
        auto& pool = TMemoryPool::Instance();
        pool.Free(block_->converted);
        pool.Free(block_);
    }
    block_ = nullptr;
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::Share(const TStringBase& other) {
    if (other.block_ == block_) return;
    if (other.block_) ++other.block_->refcount;
    Release();
    block_ = other.block_;
}

template <typename Char, typename Derived> Char* TStringBase<Char, Derived>::GetBuffer() {
    if (!block_) return WritableEmpty();
    MakeUnique();
    return Chars();
}

template <typename Char, typename Derived> Char* TStringBase<Char, Derived>::ReserveBuffer(int n) {
    Reserve(n, true);
    return block_ ? Chars() : WritableEmpty();
}

template <typename Char, typename Derived> void TStringBase<Char, Derived>::SetLength(int n) {
    if (n < 0) return;
    if (n == 0) {
        Release();
        return;
    }
    Reserve(n, true);
    SetBlockLength(static_cast<uint32_t>(n));
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::Reserve(int n, bool keep) {
    if (n < 0) return;
    if (n == 0) {
        Release();
        return;
    }
    if (n > kMaxLength) throw std::bad_alloc();
    const uint32_t c = (static_cast<uint32_t>(n) & ~15u) + 16;
    if (block_ && c <= block_->capacity && block_->refcount <= 1) {
        // The old characters stay in place; the terminator keeps c_str consistent.
        if (!keep) SetBlockLength(0);
        return;
    }
    size_t size = c * sizeof(Char) + kStringHeaderSize;
    void* memory = TMemoryPool::Instance().Alloc(size);
    auto* block = static_cast<tStringBlock*>(memory);
    block->length = 0;
    block->capacity = static_cast<uint32_t>((size - kStringHeaderSize) / sizeof(Char));
    block->converted = nullptr;
    block->refcount = 1;
    auto* chars = reinterpret_cast<Char*>(static_cast<unsigned char*>(memory) + kStringHeaderSize);
    uint32_t m = 0;
    if (keep && block_) {
        m = block_->length < static_cast<uint32_t>(n) ? block_->length : static_cast<uint32_t>(n);
        std::memcpy(chars, Chars(), m * sizeof(Char));
    }
    block->length = m;
    chars[m] = 0;
    Release();
    block_ = block;
}

template <typename Char, typename Derived> void TStringBase<Char, Derived>::MakeUnique() {
    if (!block_ || block_->refcount <= 1) return;
    size_t size = block_->capacity * sizeof(Char) + kStringHeaderSize;
    void* memory = TMemoryPool::Instance().Alloc(size);
    auto* block = static_cast<tStringBlock*>(memory);
    block->length = block_->length;
    block->capacity = static_cast<uint32_t>((size - kStringHeaderSize) / sizeof(Char));
    block->converted = nullptr;
    block->refcount = 1;
    std::memcpy(static_cast<unsigned char*>(memory) + kStringHeaderSize, Chars(),
                (block_->length + 1) * sizeof(Char));
    --block_->refcount;
    block_ = block;
}

template <typename Char, typename Derived>
int TStringBase<Char, Derived>::Find(Char ch, int start) const {
    const int length = GetLength();
    if (start < 0 || start >= length) return -1;
    const Char* chars = Chars();
    for (int i = start; i < length; ++i)
        if (chars[i] == ch) return i;
    return -1;
}

template <typename Char, typename Derived>
Derived TStringBase<Char, Derived>::Mid(int start, int count) const {
    // The result of KeepRange on a copy, without copying the whole text first: scanning a
    // long text piece by piece stays linear.
    if (!block_ || start < 0) return Derived(Self());
    Derived part;
    const int length = GetLength();
    if (start < length && count != 0) {
        const int rest = length - start;
        part.AssignChars(Chars() + start, count >= 0 && count < rest ? count : rest);
    }
    return part;
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::KeepRange(int start, int count) {
    if (!block_ || start < 0) return;
    const int length = GetLength();
    if (start >= length || count == 0) {
        Release();
        return;
    }
    MakeUnique();
    const int rest = length - start;
    std::memmove(Chars(), Chars() + start, rest * sizeof(Char));
    SetBlockLength(static_cast<uint32_t>(count >= 0 && count < rest ? count : rest));
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::AssignChars(const Char* p, int n) {
    if (!p || n <= 0) {
        Release();
        return;
    }
    if (Holds(p)) {
        // The source lies in our own block: keep it alive while a new block is filled.
        Derived hold(Self());
        Reserve(n, false);
        std::memmove(Chars(), p, n * sizeof(Char));
    } else {
        Reserve(n, false);
        std::memcpy(Chars(), p, n * sizeof(Char));
    }
    SetBlockLength(static_cast<uint32_t>(n));
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::AppendChars(const Char* p, int n) {
    if (!p || n <= 0) return;
    const int length = GetLength();
    if (n > kMaxLength - length) throw std::bad_alloc();
    if (Holds(p)) {
        Derived hold(Self());
        Reserve(length + n, true);
        std::memcpy(Chars() + length, p, n * sizeof(Char));
    } else {
        Reserve(length + n, true);
        std::memcpy(Chars() + length, p, n * sizeof(Char));
    }
    SetBlockLength(static_cast<uint32_t>(length + n));
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::CopyCharsAt(const Char* p, int n, int offset) {
    if (!p || n <= 0 || offset < 0) return;
    if (n > kMaxLength - offset) throw std::bad_alloc();
    const int end = offset + n;
    if (!block_ || block_->refcount > 1 || static_cast<uint32_t>(end) >= block_->capacity) {
        // No room in a block of our own: grow first instead of writing past the block.
        Derived hold(Self());
        Reserve(end, true);
        std::memmove(Chars() + offset, p, n * sizeof(Char));
    } else {
        std::memmove(Chars() + offset, p, n * sizeof(Char));
    }
    SetBlockLength(static_cast<uint32_t>(end));
}

template <typename Char, typename Derived>
void TStringBase<Char, Derived>::EraseRange(int pos, int count) {
    const int length = GetLength();
    if (!block_ || count == 0 || pos < 0 || pos >= length) return;
    if (pos == 0 && (count < 0 || count >= length)) {
        Release();
        return;
    }
    if (count < 0 || count > length - pos) count = length - pos;
    MakeUnique();
    std::memmove(Chars() + pos, Chars() + pos + count, (length - pos - count) * sizeof(Char));
    SetBlockLength(static_cast<uint32_t>(length - count));
}

template <typename Char, typename Derived>
bool TStringBase<Char, Derived>::EqualsRule(const Char* text, size_t textLength, int n,
                                            int (*compareN)(const Char*, const Char*,
                                                            size_t)) const {
    if (n < 0) n = 65535;
    const int own = GetLength();
    if (static_cast<size_t>(own) < static_cast<size_t>(n) || textLength < static_cast<size_t>(n)) {
        if (textLength != static_cast<size_t>(own)) return false;
        n = own;
    }
    if (n == 0 || own == 0) return false;
    return compareN(Chars(), text, static_cast<size_t>(n)) == 0;
}

inline TString& TString::operator=(TString&& other) noexcept {
    if (this != &other) {
        Release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

inline TStringA& TStringA::operator=(TStringA&& other) noexcept {
    if (this != &other) {
        Release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}
