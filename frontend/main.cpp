// Ombrel, the Commodore 64 emulator: `Ombrel [file] [entry] [options]` (see -h).

#include "frontend/entry/entry.h"

int main(int argc, char** argv) {
    return Ombrel::OmbrelMain(argc, argv);
}
