#pragma once

// The cartridge of "-debugcart": a program ends the emulator by writing its exit code to
// $D7FF.

#include <memory>

#include "machine/state/stream.h"

namespace Ombrel {

// The head of a CRT image, all the cartridge loader reads of it: header length 64 and
// hardware type 4099 (the debug cartridge), big-endian as the CRT format stores them, and
// EXROM and GAME lines 1 (inactive: the machine keeps its normal memory map).
std::unique_ptr<CPU::CSMem> MakeDebugCartridge();

} // namespace Ombrel
