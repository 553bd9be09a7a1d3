// Construction and wiring, the slice that clocks the machine, the end of a frame and the
// overlays drawn over the machine's own screen.

#include "machine/board/board.h"

#include <algorithm>

#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/joystick.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "media/tape/tape_sound.h"

namespace CPU {

namespace {

// The tape drive the machine makes: audible through the host's wave output, or for a
// machine without sound one that plays nothing and paces by sleeping.
template <bool kRealSound> ITape* NewTapeDrive() {
    return new CTapeSound(kRealSound);
}

} // namespace

CBoard::CBoard(IWindow* window, IMessageLoop* loop, bool realSound, const IClock* clock)
    : cpu_(&memory_), memory_(), vic_(&memory_), cia_(&memory_), sid_(&memory_, realSound),
      loader_(this), window_(window ? window : &ownWindow_),
      loop_(loop ? loop : &ownLoop_), status_(clock), pointerTimer_(clock), clock_(clock) {
    RegisterDriveMakers();
    Subscribe(true);
    cia_.SetIrqCallback(TInterruptLine::Of<&CBoard::OnIrqLine>(this));
    cia_.SetNmiCallback(TInterruptLine::Of<&CBoard::OnNmiLine>(this));
    cia_.SetLightPenCallback(TCallback::Of<&CVic::LatchLightPen>(&vic_));
    cia_.SetMenuKeyCallback(TKeyCallback::Of<&CBoard::OnMenuKey>(this));
    sid_.SetPaddleReader(CSid::TPaddleReader::Of<&CBoard::ReadPaddles>(this));
    vic_.SetIrqCallback(TInterruptLine::Of<&CBoard::OnIrqLine>(this));
    vic_.SetNmiCallback(TInterruptLine::Of<&CBoard::OnNmiLine>(this));
    vic_.SetStallCallback(TLineCallback::Of<&CBoard::StealCpuCycles>(this));
    memory_.SetInterrupt(&cpu_);
    SetTapeDeviceMaker(realSound ? &NewTapeDrive<true> : &NewTapeDrive<false>);
    window_->SetScreen(&vic_);
    countdown_ = kCountdownFree;
}

CBoard::~CBoard() {
    DetachPluginHooks();
    joystick_.reset();
    DisconnectNet();
    Subscribe(false);
    // A post-load event still pending must not call into a board that is going.
    cpu_.Timers().CancelAll(this);
    sid_.SetPaddleReader({});
    cia_.SetMenuKeyCallback({});
}

void CBoard::Subscribe(bool on) {
    struct tEntry {
        TCallbackList* list;
        TCallback callback;
    };
    const tEntry entries[] = {
        {&window_->KeyDownEvents, TCallback::Of<&CBoard::HandleKeyDown>(this)},
        {&window_->KeyUpEvents, TCallback::Of<&CBoard::HandleKeyUp>(this)},
        {&window_->CharEvents, TCallback::Of<&CBoard::HandleChar>(this)},
        {&window_->MouseMoveEvents, TCallback::Of<&CBoard::HandleMouseMove>(this)},
        {&window_->MouseDownEvents, TCallback::Of<&CBoard::HandleMouseDown>(this)},
        {&window_->MouseUpEvents, TCallback::Of<&CBoard::HandleMouseUp>(this)},
        {&window_->DoubleClickEvents, TCallback::Of<&CBoard::HandleDoubleClick>(this)},
        {&window_->CommandEvents, TCallback::Of<&CBoard::HandleCommand>(this)},
        {&window_->SizeEvents, TCallback::Of<&CBoard::HandleSize>(this)},
        {&window_->DropFilesEvents, TCallback::Of<&CBoard::HandleDroppedFiles>(this)},
    };
    for (const tEntry& e : entries) {
        if (on)
            e.list->Add(e.callback);
        else
            e.list->Remove(e.callback);
    }
}

void CBoard::OnIrqLine(TInterruptSource source, bool on, int32_t delay) {
    cpu_.SetIrq(source, on, delay);
}

void CBoard::OnNmiLine(TInterruptSource source, bool on, int32_t delay) {
    cpu_.SetNmi(source, on, delay);
}

intptr_t CBoard::StealCpuCycles(intptr_t count, intptr_t first, intptr_t second) {
    cpu_.StealCycles(int32_t(count), int32_t(first), int32_t(second));
    return 0;
}

void CBoard::ReadPaddles(uint8_t* potX, uint8_t* potY) {
    cia_.GetPaddles(potX, potY);
}

bool CBoard::Attach(void* instance) {
    LoadConfig();
    window_->Open(instance);
    const bool result = loop_->Attach(this, instance);
    toolbarShown_ = 1;
    return result;
}

int32_t CBoard::RunMessageLoop() {
    const int32_t result = loop_->Run(this);
    AskSaveDiskChanges(false);
    return result;
}

void CBoard::RedrawFrame() {
    if (!active_->FrameTick()) FrameDone();
}

void CBoard::RestartPointerTimer() {
    pointerTimer_.Lap();
    pointerTimerRunning_ = true;
}

bool CBoard::Run(uint32_t ms) {
    uint32_t budget;
    if (fastBoot_)
        budget = kFastBootCycles;
    else if (ms == kOneFrameMs)
        budget = kOneFrameCycles;
    else
        // The slice counter is 32 bits wide: a budget beyond it would never end the slice.
        budget = uint32_t(std::min<uint64_t>(uint64_t(speed_) * ms * kCyclesPerMs, 0xFFFF0000u));
    const bool oneFrame = !fastBoot_ && ms == kOneFrameMs;
    cpu_.StartSlice();

    if (window_->IsMaximised() && active_->IsSame(this) && pointerTimerRunning_ &&
        pointerTimer_.Elapsed() >= kPointerHideMs) {
        window_->SetCursor(nullptr);
        pointerTimerRunning_ = false;
        toolbarShown_ = 0;
        RedrawFrame();
    }

    while (cpu_.SliceCycles() <= budget) {
        if (watched_ && countdown_ >= 0) [[unlikely]] {
            if (countdown_ == 0) break;
            --countdown_;
        }
        const TStepResult r = cpu_.Step();
        if (r > TStepResult::Interrupt) [[unlikely]] {
            if (r != TStepResult::Halted) Reset(true, nullptr);
            break;
        }
        const uint32_t c = cpu_.TakeStepCycles();
        if (vic_.Clock(c)) [[unlikely]] {
            if (!fastBoot_) {
                RedrawFrame();
                if (oneFrame) budget = 0;
            }
        }
        cia_.Clock(c);
        sid_.Clock(c);
        if (watched_) [[unlikely]] {
            if (plugins_) plugins_->Calc(c, static_cast<uint32_t>(r));
            if (breakpoint_ != 0) {
                const uint16_t pc = cpu_.Registers().pc;
                bool hit = pc == uint16_t(breakpoint_);
                if (breakpoint_ < 0) {
                    const uint32_t lines =
                        cpu_.Line(CProcessor::kLineIrq) | cpu_.Line(CProcessor::kLineNmi);
                    if (lines & CProcessor::kLineSources) hit = true;
                }
                if (hit) {
                    breakpoint_ = 0;
                    countdown_ = 0;
                }
            }
            watched_ = countdown_ >= 0 || breakpoint_ != 0 || plugins_ != nullptr;
        }
    }
    // Whatever looks at the drive between slices sees it up to date.
    cia_.CatchUpSerial();
    if (countdown_ >= 0) RedrawFrame();
    fastBoot_ = 0;
    return true;
}

void CBoard::RunChipsOnly(uint32_t ms) {
    cpu_.SetPc(0x1000);
    memory_.WriteByte(0xDC0D, 0x1F);
    memory_.WriteByte(0xDD0D, 0x1F);
    if (!vic_.GetScreenBuffer()) vic_.FillScreen(0);
    const uint32_t cycles = ms == kOneFrameMs ? 19700 : ms * kCyclesPerMs;
    if (cycles == 0) return;
    for (uint32_t pass = (cycles - 1) / 6 + 1; pass > 0; --pass) {
        cia_.Clock(6);
        sid_.Clock(6);
    }
    cia_.CatchUpSerial();
}

bool CBoard::FrameTick() {
    if (window_->WantsFrames()) FrameDone();
    return true;
}

void CBoard::FrameDone() {
    DrawOverlays();
    if (net_) net_->DrawChat();
    window_->Present(0);
}

void CBoard::DrawOverlays() {
    if (!active_->IsSame(this)) return;
    ISerial* drive = cia_.SerialDevice();
    if (countdown_ >= kCountdownPanels) {
        vic_.DrawCpuState(cpu_, 0);
        if (drive && drive->Cpu()) vic_.DrawCpuState(*drive->Cpu(), 1);
        if (monitorAddress_ >= 0) vic_.DrawMemoryDump(cpu_, memory_, monitorAddress_);
    }
    status_.Draw(vic_);
    ITape* tape = cia_.Tape();
    if (drive && (!tape || drive->GetFlag()))
        vic_.DrawDriveLight(true, drive->StatusWord());
    else if (tape)
        vic_.DrawDriveLight(true, tape->GetStatus());
    else
        vic_.DrawDriveLight(false, 0);
    if (IRomModule* cartridge = memory_.Cartridge()) vic_.DrawDeviceLights(cartridge->LedState());
}

void CBoard::ShowStatus(const char* text) {
    // Cut at the line's 79 characters: a longer text must never be copied past it.
    status_.Show(text);
}

void CBoard::Sleep(uint32_t ms) {
    if (ITape* tape = cia_.Tape())
        if (tape->Wait()) return;
    IBoard::Sleep(ms);
}

} // namespace CPU
