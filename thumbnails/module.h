#pragma once

// The module lock count: while it is above 0 something still holds code or objects of the
// thumbnailer (a class factory, a server lock, a thumbnail object), and the library must
// stay loaded. Factories and objects of different threads share it, so it is atomic.

#include <cstdint>

void LockModule();
void UnlockModule();
int32_t ModuleLockCount();
