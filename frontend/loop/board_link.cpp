#include "frontend/loop/loop_board.h"

namespace Ombrel {

std::unique_ptr<ILoopBoard> MakeLoopBoard(CPU::CBoard* board) {
    (void)board;
    return nullptr;
}

} // namespace Ombrel
