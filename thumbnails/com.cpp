#include "thumbnails/com.h"

#include <cerrno>
#include <initializer_list>

namespace {

// A system error code in the result-code form: failure bit, facility 7, the code.
constexpr HRESULT FromSystemCode(uint32_t code) {
    return static_cast<HRESULT>(0x80070000u | code);
}
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorDiskFull = 112;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at text[at]; false on anything else.
bool ReadHex(const char* text, int at, int digits, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(text[at + i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

} // namespace

HRESULT HResultFromErrno(int error) {
    switch (error) {
    case 0: return S_OK;
    case ENOENT: return FromSystemCode(kErrorFileNotFound);
    case ENOTDIR: return FromSystemCode(kErrorPathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    case ENOSPC:
    case EDQUOT: return FromSystemCode(kErrorDiskFull);
    default: return E_FAIL;
    }
}

bool GuidFromString(const char* text, GUID* out) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
    constexpr int kLength = 38;
    if (!text || !out) return false;
    for (int i = 0; i < kLength; ++i)
        if (text[i] == '\0') return false;
    if (text[kLength] != '\0' || text[0] != '{' || text[kLength - 1] != '}') return false;
    for (int dash : {9, 14, 19, 24})
        if (text[dash] != '-') return false;
    GUID g{};
    uint32_t v = 0;
    if (!ReadHex(text, 1, 8, &g.data1)) return false;
    if (!ReadHex(text, 10, 4, &v)) return false;
    g.data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v)) return false;
    g.data3 = static_cast<uint16_t>(v);
    // The last two groups are the eight bytes of data4, in text order.
    constexpr int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, &v)) return false;
        g.data4[i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return true;
}
