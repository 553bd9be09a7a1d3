// Arbitrary bytes as assembler source text given directly. Every input must end in a
// result code with a message, never a crash, hang or read outside the output area; a
// failed assembly must leave the output area untouched.

#include "assembler/assembler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A line feed in front makes the input text, never a file name.
    std::string text = "\n";
    text.append(reinterpret_cast<const char*>(data), size);
    const TString source = TString::FromUtf8(text.c_str());
    // Both placements: relative (65535) and absolute (65536).
    for (uint32_t capacity : {65535u, 65536u}) {
        std::vector<uint8_t> out(capacity, 0xA5);
        uint32_t length = capacity;
        uint16_t start = 0;
        Ombrel::TExpPosition at;
        TString error;
        const int32_t code =
            Ombrel::AssembleFile(source, out.data(), &length, &start, &at, &error, false);
        if (code < 0 || code >= Ombrel::kAsmCodeCount) std::abort();
        if (code == 0 && length > capacity) std::abort();
        if (code != 0) {
            for (uint8_t b : out)
                if (b != 0xA5) std::abort();
            if (error.IsEmpty()) std::abort();
        }
    }
    return 0;
}
