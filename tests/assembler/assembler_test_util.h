#pragma once

// Helpers of the assembler tests: assemble text given directly into a buffer.

#include "assembler/assembler.h"

#include <cstdint>
#include <string>
#include <vector>

struct tAsmResult {
    int32_t code = -1;
    std::vector<uint8_t> bytes; // the produced length of the output area
    uint16_t start = 0;
    uint32_t size = 0;
    std::string message;
    Ombrel::TExpPosition position;
};

inline TString Wide(const std::string& s) {
    return TString::FromUtf8(s.c_str());
}

// Source text is given directly (a line feed makes it text); capacity 65535 places the
// code relative to the first origin.
inline tAsmResult Assemble(const std::string& source, uint32_t capacity = 65535,
                           bool fullPath = true, uint8_t fill = 0) {
    tAsmResult r;
    std::vector<uint8_t> out(capacity, fill);
    r.size = capacity;
    TString error;
    const TString text = Wide(source);
    r.code =
        Ombrel::AssembleFile(text, out.data(), &r.size, &r.start, &r.position, &error, fullPath);
    r.message = error.Utf8Text();
    if (r.code == Ombrel::kAsmOk && r.size <= capacity)
        r.bytes.assign(out.begin(), out.begin() + r.size);
    return r;
}
