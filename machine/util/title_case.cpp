#include "machine/util/title_case.h"

#include "base/ascii.h"

namespace CPU {

void TitleCaseName(char* name) {
    if (!name) return;
    name[0] = AsciiUpper(name[0]);
    for (unsigned i = 1; i < kTitleCaseBytes; ++i) {
        const char before = name[i - 1];
        name[i] = (before == ' ' || before == '-') ? AsciiUpper(name[i]) : AsciiLower(name[i]);
    }
}

} // namespace CPU
