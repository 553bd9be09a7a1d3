#include <chrono>
#include <thread>

#include "machine/interfaces/board.h"

namespace CPU {

void IBoard::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace CPU
