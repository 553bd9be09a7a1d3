// Arbitrary file contents through TString::LoadTextFile. A file marked as UTF-16 must
// read back unit for unit; every other file must load without fault into a terminated
// string no longer than its bytes.

#include "base/string.h"
#include "platform/path.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// One file in a private folder, rewritten for every input and removed at exit.
struct TFuzzFile {
    std::string folder;
    std::string name;
    std::u16string path;

    TFuzzFile() {
        char pattern[] = "/tmp/ombrel-fuzz-text-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        name = folder + "/input.txt";
        path = platform::FromUtf8(name.c_str());
    }
    ~TFuzzFile() {
        unlink(name.c_str());
        rmdir(folder.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzFile file;
    FILE* f = std::fopen(file.name.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    TString s;
    const bool loaded = s.LoadTextFile(file.path.c_str());
    const int length = s.GetLength();
    if (!loaded) {
        // Only a file that ends inside a byte-order mark is refused.
        if (size == 0 || size > 2 || length != 0) std::abort();
        return 0;
    }
    if (s.c_str()[length] != 0 || static_cast<size_t>(length) > size) std::abort();

    const bool le = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const bool be = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (le || be) {
        const size_t units = (size - 2) / 2;
        if (static_cast<size_t>(length) != units) std::abort();
        for (size_t i = 0; i < units; ++i) {
            const uint8_t a = data[2 + 2 * i], b = data[3 + 2 * i];
            const char16_t expected =
                le ? static_cast<char16_t>(a | b << 8) : static_cast<char16_t>(a << 8 | b);
            if (s.c_str()[i] != expected) std::abort();
        }
    }
    // The string works on as any other.
    s.AppendChar(u'.');
    if (s.GetLength() != length + 1) std::abort();
    return 0;
}
