// Ombrel, the Commodore 64 emulator. Until the machine can run, the program only says
// which version it is.

#include "ombrel_version.h"

#include <cstdio>

int main() {
    std::printf("Ombrel %s\n", OMBREL_VERSION_TEXT);
    return 0;
}
