#pragma once

// CPU::CBMSerial: the base of every serial-bus device that speaks the bus protocol in its
// own code (the DOS-level drives, the printer, the plugin channel devices) instead of
// running a drive processor.
//
// The protocol runs on a thread of the device's own as straight-line code: pull DATA,
// wait up to 196 cycles for CLK, read eight bits. That thread and the emulation thread
// take strict turns through a TGate: the device thread runs only while the emulation
// thread waits in Clock, SetLines or Reset, and it parks whenever it waits for a line
// level or for a number of machine cycles. The device so sees the bus exactly as the
// computer drives it, cycle for cycle, and the fields need no locks: each hand-over
// through the gate orders every access before it.
//
//   cbm_serial.h      this interface, the wait conditions and the protocol's timing
//   cbm_serial.cpp    the ISerial face, lockstep, reset and the thread's life
//   cbm_protocol.cpp  the protocol: ATN, listening, talking, fast loading

#include <cstdint>

#include "base/buffer.h"
#include "base/sync.h"
#include "base/thread.h"
#include "base/timer.h"
#include "machine/interfaces/serial.h"

namespace CPU {

// The wait condition word of a device thread: which lines it waits for and how.
namespace SerialCondition {

constexpr uint32_t kLineMask = 0x1F;      // bits 0-4: the lines looked at
constexpr uint32_t kMet = 1u << 20;       // the emulation thread saw the condition hold
constexpr uint32_t kChange = 1u << 30;    // holds when a line differs from the reference
constexpr uint32_t kAllPulled = 1u << 31; // holds when every line is pulled (0)
// Neither kChange nor kAllPulled: holds when any line is released (1).

constexpr uint32_t kAtnPulled = kAllPulled | ISerial::kLineAtn;
constexpr uint32_t kClkPulled = kAllPulled | ISerial::kLineClk;
constexpr uint32_t kDataPulled = kAllPulled | ISerial::kLineData;
constexpr uint32_t kClkReleased = ISerial::kLineClk;
constexpr uint32_t kDataReleased = ISerial::kLineData;
constexpr uint32_t kAtnOrClkChanged = kChange | ISerial::kLineAtn | ISerial::kLineClk;

// A word of 0, or one already met, never holds.
constexpr bool Test(uint32_t condition, uint8_t bus, uint8_t reference) {
    if (condition == 0 || (condition & kMet)) return false;
    const uint8_t mask = uint8_t(condition & kLineMask);
    if (condition & kChange) return ((bus ^ reference) & mask) != 0;
    if (condition & kAllPulled) return (bus & mask) == 0;
    return (bus & mask) != 0;
}

} // namespace SerialCondition

// Machine cycles of the protocol (985249 per second).
namespace SerialTiming {

constexpr uint32_t kPass = 1; // park at the top of every loop pass
// ATN begins: the talker takes CLK. The KERNAL pulls CLK some 20 cycles after ATN, and a
// raster line of VIC-II DMA can come in between: a device that stopped waiting after 30
// cycles took the still released CLK for "ready to send", let go of its ATN acknowledge
// and the KERNAL reported the device as not present. The computer gives the devices
// 1 ms to answer ATN, so the device waits as long for CLK.
constexpr uint32_t kAtnClk = 1000;
constexpr uint32_t kListenersReady = 982; // every listener releases DATA
constexpr uint32_t kEoiTimeout = 196;     // CLK pulled later than this marks EOI
constexpr uint32_t kEoiAckPulse = 78;     // DATA pulse acknowledging EOI, then CLK
constexpr uint32_t kBitValid = 255;       // receive: CLK released, the bit is valid
constexpr uint32_t kBitEnd = 157;         // receive: CLK pulled again
constexpr uint32_t kFrameAckDelay = 19;   // byte received: before the frame acknowledge
constexpr uint32_t kFrameAtnWindow = 29;  // then the window for ATN, or a pause
constexpr uint32_t kAfterLastByte = 98;   // EOI byte received: pause before idling
constexpr uint32_t kTurnaround = 117;     // TALK: the computer releases CLK
constexpr uint32_t kTurnaroundHold = 78;  // TALK: after taking CLK
constexpr uint32_t kListenerTry = 9820;   // one try of waiting for a ready listener
constexpr uint32_t kFirstBitDelay = 39;   // before the first bit of a byte
constexpr uint32_t kEoiAck = 1500;        // the listener acknowledges EOI
// The listener releases DATA after its EOI acknowledge. The KERNAL holds it some 60
// cycles and VIC-II DMA can stretch that past 117: the talk then stopped before its last
// byte and the LOAD that waited for it never ended.
constexpr uint32_t kEoiRelease = 1000;
constexpr uint32_t kEoiHold = 29;       // pause before pulling CLK after EOI
constexpr uint32_t kBitSetup = 88;      // send: DATA set up before CLK is released
constexpr uint32_t kBitHold = 78;       // send: CLK released, the bit is valid
constexpr uint32_t kByteAck = 4910;     // the listener acknowledges the byte
constexpr uint32_t kBetweenBytes = 117; // pause between two bytes
constexpr uint32_t kEndOfData = 10000;  // data ran out: window for ATN
constexpr uint32_t kHandoverPoll = 100; // fast mode 2: poll while a byte waits

} // namespace SerialTiming

// Bytes the computer sends under ATN.
namespace SerialCommand {

constexpr uint8_t kListen = 0x20; // $20-$3E: LISTEN device n
constexpr uint8_t kUnlisten = 0x3F;
constexpr uint8_t kTalk = 0x40; // $40-$5E: TALK device n
constexpr uint8_t kUntalk = 0x5F;
constexpr uint8_t kSecondary = 0x60; // $60-$6F: secondary address (channel) c
constexpr uint8_t kClose = 0xE0;     // $E0-$EF: CLOSE channel c
constexpr uint8_t kOpen = 0xF0;      // $F0-$FF: OPEN channel c
constexpr uint8_t kDeviceMask = 0x1F;
constexpr uint8_t kChannelMask = 0x0F;

} // namespace SerialCommand

class CBMSerial : public TThread, public ISerial {
public:
    // Bytes received are handed up in batches of this many (and at EOI, UNLISTEN, ATN).
    static constexpr uint32_t kReceiveBatch = 128;
    // Fast-loading modes (the drive setting "Fast Loading").
    static constexpr uint32_t kFastOff = 0;
    static constexpr uint32_t kFastCompatible = 1; // bytes whole, handshakes on the lines
    static constexpr uint32_t kFastSuperFast = 2;  // bytes whole, no lines after TALK
    // The handover value: bits 0-7 the byte, bit 16 the last byte; kNoHandover when empty.
    static constexpr int32_t kHandoverEoi = 0x10000;
    static constexpr int32_t kNoHandover = -1;
    // Busy ends (the event list fires 1) after this many waits and clock calls and at
    // least kQuietMs of real time since the activity timer's mark.
    static constexpr uint32_t kQuietCount = 10000;
    static constexpr int kQuietMs = 300;
    // Status word bits (StatusWord).
    static constexpr uint32_t kStatusLight = 1u << 31;
    static constexpr uint32_t kStatusFast = 1u << 30;
    static constexpr uint32_t kStatusListener = 1u << 29;
    // The light blinks while bytes move: every other 2560 bytes it is off for the first
    // 100 of them.
    static constexpr uint32_t kBlinkPeriod = 2560;
    static constexpr uint32_t kBlinkOff = 100;

    // Starts the device thread, which parks at the start of the protocol. clock: the
    // activity timer's clock (null: the performance counter); tests pass their own.
    explicit CBMSerial(uint8_t deviceNumber, const IClock* clock = nullptr);
    // Stops and joins the device thread (StopDevice).
    ~CBMSerial() override;

    // ISerial; everything runs on the emulation thread.
    void Clock(uint32_t cycles) override;
    // Returns once the device thread is parked at the start of the protocol.
    void Reset(bool hard) override;
    uint32_t GetType() override { return 0; }
    bool IsFlagClear() override { return !busy_; }
    bool GetFlag() override { return busy_; }
    bool IsIdle() override;
    uint32_t StatusWord() override;
    bool SetRomFile(const tDriveSettings* settings) override;
    bool SetFastLoading(uint32_t mode) override;
    int32_t TakeEvent() override;
    uint8_t GetLines(uint8_t atnReleased) override;
    void SetLines(uint8_t lines) override;

    uint8_t DeviceNumber() const { return number_; }
    uint32_t FastLoading() const { return fastMode_; }
    const tDriveSettings& DriveSettings() const { return settings_; }
    // Bytes moved since the device was last addressed by LISTEN or TALK.
    uint32_t ByteCount() const { return byteCount_; }

protected:
    // The device's hooks, called on the device thread.
    // Bytes received from the bus; underAtn: addressing bytes; end: EOI, UNLISTEN or ATN
    // closed the batch.
    virtual void OnCommandBytes(TBuffer& bytes, bool underAtn, bool end);
    // The bytes to talk next (appended to out); false when there are none.
    virtual bool NextTalkByte(TBuffer& out);
    // Bytes NextTalkByte gave out that the computer did not take.
    virtual void PutBackUnsent(TBuffer& unsent);

    // Device-thread primitives. Each returns false at once while a reset is under way.
    // Parks for a number of machine cycles; 0 only tests for a reset.
    bool Yield(uint32_t cycles);
    // True at once when the condition holds against the lines; otherwise parks until it
    // holds (true) or timeout cycles pass (false). Timeout 0 only tests, -1 waits for the
    // condition alone.
    bool WaitLines(uint32_t condition, int32_t timeout);
    // Waits without a time-out until ATN or CLK differ from reference.
    bool WaitLineChange(uint8_t reference);

    uint8_t LinesIn() const { return linesIn_; }
    bool IsResetting() const { return resetting_; }

    // Ends the device thread and waits for it. A class whose hooks use its own members
    // calls this first in its destructor, so that no hook runs while they are destroyed.
    // Idempotent.
    void StopDevice();

private:
    // The thread body: parks at the start while a reset is under way, then runs the
    // protocol until the next reset or the end.
    int Run(void* argument) override;
    // One park: counts the wait, hands control to the emulation thread and takes it back.
    // True when the condition was met and no reset is under way; the wait is cleared.
    bool Park();
    // Emulation thread: lets the device thread run until it parks again.
    void Wake();
    // With resetting set: brings the device back to the start of the protocol.
    void Restart();

    // The protocol (cbm_protocol.cpp).
    void ProtocolLoop();
    void FlushReceived(bool end);
    bool OnAddressByte(uint8_t byte);
    int AwaitTalker();
    int ReceiveBits(uint8_t* byte);
    int TransferBytes();
    int AwaitListener(bool eoi);
    int SendEoi();
    int SendBits(uint8_t byte);
    int AwaitByteAck();

    bool AtnPulled() const { return (linesIn_ & kLineAtn) == 0; }
    bool ClkPulled() const { return (linesIn_ & kLineClk) == 0; }
    bool DataPulled() const { return (linesIn_ & kLineData) == 0; }
    void PullLine(uint8_t line) { linesOut_ &= uint8_t(~line); }
    void ReleaseLine(uint8_t line) { linesOut_ |= line; }
    void MarkActivity();
    void CountWait();

    // Bus.
    uint8_t linesIn_ = kIdleBus;  // the last bus value SetLines gave
    uint8_t linesOut_ = kIdleBus; // this device's outputs: CLK and DATA only
    // Lockstep.
    bool resetting_ = true; // until the constructor's reset: every wait ends at once
    bool stopping_ = false;
    bool threadRunning_ = false;
    uint32_t delay_ = 0;     // cycles until Clock wakes the device thread; 0 none
    uint32_t condition_ = 0; // SerialCondition word; 0 none
    uint8_t reference_ = 0;  // what a kChange condition compares against
    TGate gate_;
    // Activity: busy while the thread works; quiet after kQuietCount waits and clock
    // calls and kQuietMs since the timer's mark.
    TTimer activity_;
    bool activityMarked_ = false;
    uint32_t activityCount_ = 0;
    bool busy_ = false;
    // Transfer.
    TBuffer received_;      // data bytes
    TBuffer receivedAtn_;   // addressing bytes
    int32_t talkState_ = 0; // 1 after TALK, -1 after LISTEN, 0 when ATN begins
    bool underAtn_ = false;
    bool addressed_ = false;
    bool eoiSeen_ = false;
    uint32_t byteCount_ = 0;
    // Fast loading.
    uint32_t fastMode_ = kFastOff;
    int32_t handover_ = kNoHandover;
    // Identity.
    uint8_t number_;
    tDriveSettings settings_;
};

} // namespace CPU
