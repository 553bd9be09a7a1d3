// TString's reverse search, ordering, conversions and text files, and TStringA's own
// members.

#include "base/string.h"

#include "base/text_conversion.h"
#include "platform/file.h"

#include <bit>
#include <cstdio>
#include <utility>

// ---- TString.

int TString::ReverseFind(char16_t ch, int end) const {
    const int length = GetLength();
    if (length == 0) return -1;
    if (end < 0 || end >= length) end = length - 1;
    const char16_t* chars = Chars();
    for (int i = end; i >= 0; --i)
        if (chars[i] == ch) return i;
    return -1;
}

int TString::Compare(const TString& other) const {
    if (block_ == other.block_) return 0;
    const bool emptyA = IsEmpty(), emptyB = other.IsEmpty();
    if (emptyA || emptyB) return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    const int r = Traits::Compare(Chars(), other.Chars());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

TString TString::FromInt(int32_t value) {
    char16_t digits[kIntTextSize];
    Traits::FromInt32(value, digits, 10);
    TString s;
    s.Reserve(32, false);
    s.AssignChars(digits, static_cast<int>(Traits::Length(digits)));
    return s;
}

TString TString::FromAnsi(const char* text) {
    TString s;
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) return s;
    if (length > static_cast<size_t>(kMaxLength)) throw std::bad_alloc();
    // A byte never makes more than one UTF-16 unit, so the text's length is room enough.
    s.Reserve(static_cast<int>(length), false);
    const size_t n = Traits::MultiByteToWide(s.Chars(), text, s.block_->capacity);
    if (n == static_cast<size_t>(-1) || n == 0 || n >= s.block_->capacity) return TString();
    s.SetBlockLength(static_cast<uint32_t>(n));
    return s;
}

TString TString::FromUtf8(const char* text) {
    TString s;
    if (!text) return s;
    // Both counts include the terminator.
    const int needed = MultiByteToWide(kCodePageUtf8, text, -1, nullptr, 0);
    if (needed <= 1 || needed - 1 > kMaxLength) return s;
    s.Reserve(needed - 1, false);
    const int n =
        MultiByteToWide(kCodePageUtf8, text, -1, s.Chars(), static_cast<int>(s.block_->capacity));
    if (n <= 1) return TString();
    s.SetBlockLength(static_cast<uint32_t>(n - 1));
    return s;
}

void TString::AppendChar(char16_t unit) {
    AppendChars(&unit, 1);
}

namespace {

enum class TTextKind { Ansi, Utf8, Utf16Le, Utf16Be };

struct TMark {
    unsigned char bytes[3];
    size_t size;
    TTextKind kind;
};

constexpr TMark kMarks[] = {
    {{0xFF, 0xFE, 0}, 2, TTextKind::Utf16Le},
    {{0xFE, 0xFF, 0}, 2, TTextKind::Utf16Be},
    {{0xEF, 0xBB, 0xBF}, 3, TTextKind::Utf8},
};

// The bytes behind the mark, in a pool block laid out as a string block: header, text,
// two zero bytes.
struct TFileText {
    unsigned char* block = nullptr;
    size_t granted = 0;
    size_t bytes = 0;
    TTextKind kind = TTextKind::Ansi;
};

bool ReadText(int fd, int64_t size, TFileText& out) {
    unsigned char head[4];
    const int64_t got = platform::ReadFile(fd, head, sizeof head);
    // More bytes than the size queried: the file changed under us.
    if (got < 0 || got > size) return false;
    const auto have = static_cast<size_t>(got);
    size_t mark = 0;
    for (const TMark& m : kMarks) {
        if (have >= m.size && std::memcmp(head, m.bytes, m.size) == 0) {
            mark = m.size;
            out.kind = m.kind;
            break;
        }
        // A file that ends inside a mark is a broken mark, not text.
        if (size == got && have > 0 && have < m.size && std::memcmp(head, m.bytes, have) == 0)
            return false;
    }
    const auto bytes = static_cast<uint64_t>(size) - mark;
    if (bytes > static_cast<uint64_t>(TString::kMaxLength)) return false;
    auto& pool = TMemoryPool::Instance();
    size_t granted = kStringHeaderSize + bytes + 2;
    if (granted < sizeof(tStringBlock)) granted = sizeof(tStringBlock);
    auto* block = static_cast<unsigned char*>(pool.Alloc(granted));
    unsigned char* text = block + kStringHeaderSize;
    std::memcpy(text, head + mark, have - mark);
    const uint64_t rest = static_cast<uint64_t>(size) - have;
    if (rest > 0 &&
        platform::ReadFile(fd, text + (have - mark), rest) != static_cast<int64_t>(rest)) {
        pool.Free(block);
        return false;
    }
    text[bytes] = 0;
    text[bytes + 1] = 0;
    out.block = block;
    out.granted = granted;
    out.bytes = static_cast<size_t>(bytes);
    return true;
}

} // namespace

bool TString::LoadTextFile(const char16_t* path) {
    if (!path) return false;
    const int64_t size = platform::FileSize(path);
    if (size < 0) return false;
    const int fd = platform::OpenFile(path, platform::kOpenRead);
    if (fd < 0) return false;
    TFileText file;
    const bool ok = ReadText(fd, size, file);
    platform::CloseFile(fd);
    if (!ok) return false;

    Release();
    auto& pool = TMemoryPool::Instance();
    unsigned char* text = file.block + kStringHeaderSize;
    switch (file.kind) {
    case TTextKind::Utf16Le:
    case TTextKind::Utf16Be: {
        // The block becomes the string's own; a trailing odd byte is dropped.
        const size_t units = file.bytes / 2;
        if (units == 0) {
            pool.Free(file.block);
            break;
        }
        if (file.kind == TTextKind::Utf16Be)
            for (size_t i = 0; i < units; ++i)
                std::swap(text[2 * i], text[2 * i + 1]);
        if constexpr (std::endian::native == std::endian::big)
            for (size_t i = 0; i < units; ++i)
                std::swap(text[2 * i], text[2 * i + 1]);
        auto* block = reinterpret_cast<tStringBlock*>(file.block);
        block->capacity = static_cast<uint32_t>((file.granted - kStringHeaderSize) / 2);
        block->converted = nullptr;
        block->refcount = 1;
        block_ = block;
        SetBlockLength(static_cast<uint32_t>(units));
        break;
    }
    case TTextKind::Utf8:
        *this = FromUtf8(reinterpret_cast<const char*>(text));
        pool.Free(file.block);
        break;
    case TTextKind::Ansi:
        *this = FromAnsi(reinterpret_cast<const char*>(text));
        pool.Free(file.block);
        break;
    }
    return true;
}

// ---- TStringA.

TStringA::TStringA(const char16_t* wide) {
    AssignWide(wide);
}

TStringA::TStringA(const char* text) {
    Assign(text);
}

void TStringA::AssignWide(const char16_t* wide) {
    if (!wide || !*wide) {
        Release();
        return;
    }
    // The exact UTF-8 size: twice the units would cut text of three-byte characters.
    const size_t needed = Traits::WideToMultiByte(nullptr, wide, 0);
    if (needed == static_cast<size_t>(-1) || needed == 0) {
        Release();
        return;
    }
    if (needed > static_cast<size_t>(kMaxLength)) throw std::bad_alloc();
    Reserve(static_cast<int>(needed), false);
    const size_t n = Traits::WideToMultiByte(Chars(), wide, block_->capacity);
    if (n == static_cast<size_t>(-1) || n == 0 || n >= block_->capacity) {
        Release();
        return;
    }
    SetBlockLength(static_cast<uint32_t>(n));
}

void TStringA::Assign(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<size_t>(kMaxLength)) throw std::bad_alloc();
    AssignChars(text, static_cast<int>(n));
}

void TStringA::AssignBytes(const void* bytes, int n) {
    const char* text = static_cast<const char*>(bytes);
    if (!text) n = 0;
    if (n == -1) {
        Assign(text);
        return;
    }
    AssignChars(text, n);
}

void TStringA::Append(const TStringA& other) {
    AppendChars(other.c_str(), other.GetLength());
}

void TStringA::AppendCString(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<size_t>(kMaxLength)) throw std::bad_alloc();
    AppendChars(text, static_cast<int>(n));
}

void TStringA::AppendChar(char ch) {
    AppendChars(&ch, 1);
}

void TStringA::AppendBytes(const void* bytes, int n, int position) {
    CopyCharsAt(static_cast<const char*>(bytes), n, position);
}

bool TStringA::Compare(const char* text, int n) const {
    return EqualsRule(text, text ? std::strlen(text) : 0, n, Traits::CompareN);
}

void TStringA::InsertBlank(int position) {
    const int length = GetLength();
    if (length >= kMaxLength) throw std::bad_alloc();
    if (position < 0) position = 0;
    if (position > length) position = length;
    Reserve(length + 1, true); // leaves the block unshared
    char* chars = Chars();
    std::memmove(chars + position + 1, chars + position, static_cast<size_t>(length - position));
    chars[position] = ' ';
    SetBlockLength(static_cast<uint32_t>(length + 1));
}

void TStringA::EraseChar(int position) {
    EraseRange(position, 1);
}

TStringA& TStringA::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

TStringA& TStringA::FormatV(const char* format, va_list args) {
    if (!format) {
        Release();
        return *this;
    }
    // An argument may point into our own text: the old block stays alive until the print
    // is done, and the text goes into a new one.
    const TStringA old(*this);
    const size_t formatLength = std::strlen(format);
    if (formatLength > static_cast<size_t>(kMaxLength - 32) / 2) throw std::bad_alloc();
    Reserve(static_cast<int>(2 * formatLength + 32), false);
    va_list again;
    va_copy(again, args);
    int n = Traits::PrintV(Chars(), block_->capacity, format, args);
    if (n >= 0 && static_cast<uint32_t>(n) >= block_->capacity) {
        // vsnprintf told the size needed: print once more at full length.
        Reserve(n, false);
        n = Traits::PrintV(Chars(), block_->capacity, format, again);
    }
    va_end(again);
    if (n <= 0)
        Release();
    else
        SetBlockLength(static_cast<uint32_t>(n));
    return *this;
}

TStringA& TStringA::AppendFormat(const char* format, ...) {
    if (!format) return *this;
    const int length = GetLength();
    const TStringA old(*this); // arguments may point into our own text
    const size_t formatLength = std::strlen(format);
    if (formatLength > static_cast<size_t>(kMaxLength - 32 - length) / 2) throw std::bad_alloc();
    Reserve(length + static_cast<int>(2 * formatLength) + 32, true);
    va_list args;
    va_start(args, format);
    int n = Traits::PrintV(Chars() + length, block_->capacity - length, format, args);
    va_end(args);
    if (n >= 0 && static_cast<uint32_t>(n) >= block_->capacity - length) {
        if (n > kMaxLength - length) throw std::bad_alloc();
        Reserve(length + n, true);
        va_start(args, format);
        n = Traits::PrintV(Chars() + length, block_->capacity - length, format, args);
        va_end(args);
    }
    if (n < 0) n = 0; // a format error leaves the text as it was
    if (length + n == 0)
        Release();
    else
        SetBlockLength(static_cast<uint32_t>(length + n));
    return *this;
}
