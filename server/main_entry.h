#pragma once

// The program's entry, in the library so that tests can check its usage text.

// The usage text that "-h" prints before the version line.
extern const char kServerUsage[];

int ServerMain(int argc, char** argv);
