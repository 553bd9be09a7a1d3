#include "frontend/loop/loop_board.h"

#include "machine/board/board.h"

namespace Ombrel {

namespace {

class TBoardLink : public ILoopBoard {
public:
    explicit TBoardLink(CPU::CBoard* board) : board_(board) {}
    CPU::IBoard* ActiveBoard() override { return board_->ActiveBoard(); }
    CPU::IWindow* Window() override { return board_->Window(); }
    void ShowStatus(const char* text) override { board_->ShowStatus(text); }
    bool FrameTick() override { return board_->FrameTick(); }
    void FrameDone() override { board_->FrameDone(); }
    TBuffer ScreenImage(int32_t width, int32_t height) override {
        return board_->GetScreenImage(width, height);
    }

private:
    CPU::CBoard* board_;
};

} // namespace

std::unique_ptr<ILoopBoard> MakeLoopBoard(CPU::CBoard* board) {
    if (!board) return nullptr;
    return std::make_unique<TBoardLink>(board);
}

} // namespace Ombrel
