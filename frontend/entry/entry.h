#pragma once

// The emulator's entry: reads the command line, builds the message loop, the window and
// the machine, runs until the window closes (or the program or the cycle limit ends the
// run) and tears everything down in a fixed order. The exit code is the run's result.

namespace Ombrel {

int OmbrelMain(int argc, char** argv);

} // namespace Ombrel
