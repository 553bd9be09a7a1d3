// The serial-bus protocol as a device runs it on its own thread: ATN, the listener's side,
// the talker's side and the two fast-loading modes. Every wait parks the thread until the
// lines or the cycle count say go on (cbm_serial.cpp); a reset makes every wait fail at
// once, so each step that waits also gives up when one is under way.

#include "media/serial/cbm_serial.h"

namespace CPU {

namespace {

using namespace SerialTiming;
using SerialCondition::kAtnPulled;
using SerialCondition::kClkPulled;
using SerialCondition::kClkReleased;
using SerialCondition::kDataPulled;
using SerialCondition::kDataReleased;

constexpr int32_t kNoTimeout = -1;
constexpr uint32_t kBitsPerByte = 8;

// AwaitTalker's answers.
constexpr int kByteFollows = 0;
constexpr int kAtnChanged = 1;
constexpr int kFailed = 2;
constexpr int kEoi = 4;

// The talker's steps: 0 go on, 1 ATN came, 2 the listener did not answer, 4 send EOI.
constexpr int kGoOn = 0;
constexpr int kAtnCame = 1;
constexpr int kNoAnswer = 2;
constexpr int kSendEoi = 4;

// TransferBytes: the data ran out (the device stays addressed), or the talk ended.
constexpr int kDataRanOut = 0;
constexpr int kTalkEnded = 1;

} // namespace

void CBMSerial::ProtocolLoop() {
    // One pass per byte or ATN edge; a pass that returns false gives the transfer up and
    // the next ATN resynchronises the device.
    for (;;) {
        Yield(kPass);
        if (resetting_) return;

        if (AtnPulled() && !underAtn_) {
            // ATN begins: every device acknowledges it by pulling DATA.
            underAtn_ = true;
            talkState_ = 0;
            eoiSeen_ = false;
            ReleaseLine(kLineClk);
            PullLine(kLineData);
            FlushReceived(true);
            if (!ClkPulled()) WaitLines(kClkPulled, kAtnClk);
        } else if (!AtnPulled() && underAtn_) {
            underAtn_ = false;
            Yield(kPass);
        }
        if (resetting_) return;

        if (!AtnPulled() && talkState_ == 1) {
            talkState_ = 0;
            if (TransferBytes() == kTalkEnded) {
                addressed_ = false;
                return;
            }
            continue;
        }

        if (!addressed_ && !underAtn_) {
            // Not involved: the bus is left released (the frame acknowledge of an UNLISTEN
            // or UNTALK would hold DATA otherwise) until the next ATN.
            ReleaseLine(kLineClk | kLineData);
            FlushReceived(true);
            if (!AtnPulled() && !WaitLines(kAtnPulled, kNoTimeout)) return;
            continue;
        }

        const int talker = AwaitTalker();
        if (talker == kAtnChanged || talker == kFailed) return;
        if (talker == kEoi) {
            PullLine(kLineData);
            if (!Yield(kEoiAckPulse)) return;
            ReleaseLine(kLineData);
            if (!WaitLines(kClkPulled, kEoiAckPulse)) return;
            eoiSeen_ = true;
        }

        uint8_t byte = 0;
        if (ReceiveBits(&byte) != 0) return;
        // A byte under ATN that does not address this device is dropped unacknowledged,
        // except UNLISTEN and UNTALK, which are for every device: after a talk that ATN
        // cut short the device is no longer addressed, and an UNTALK left without its
        // frame acknowledge would set the KERNAL's status to a time-out.
        if (underAtn_ && !OnAddressByte(byte)) {
            if (byte == SerialCommand::kUnlisten || byte == SerialCommand::kUntalk) {
                if (!Yield(kFrameAckDelay)) return;
                PullLine(kLineData);
            }
            continue;
        }
        TBuffer& into = underAtn_ ? receivedAtn_ : received_;
        into.AppendByte(byte);
        const bool atnNow = AtnPulled();
        ++byteCount_;
        if (!Yield(kFrameAckDelay)) return;
        PullLine(kLineData); // frame acknowledge
        if (!atnNow) {
            if (WaitLines(kAtnPulled, kFrameAtnWindow)) return;
        } else {
            Yield(kFrameAtnWindow);
        }
        if (resetting_) return;
        if (eoiSeen_) {
            ReleaseLine(kLineClk);
            PullLine(kLineData);
            eoiSeen_ = false;
            FlushReceived(true);
            Yield(kAfterLastByte);
            if (!WaitLines(kAtnPulled, kNoTimeout)) return;
        } else if (into.Size() >= kReceiveBatch) {
            FlushReceived(false);
        }
        if (resetting_) return;
    }
}

void CBMSerial::FlushReceived(bool end) {
    // The hooks stay out of a reset: it empties both buffers anyway, and during the
    // destructor the subclass that owns the hooks may be gone.
    if (resetting_) return;
    if (!receivedAtn_.IsEmpty()) {
        OnCommandBytes(receivedAtn_, true, end);
        receivedAtn_.SetSize(0);
    }
    if (!received_.IsEmpty()) {
        OnCommandBytes(received_, false, end);
        received_.SetSize(0);
    }
}

bool CBMSerial::OnAddressByte(uint8_t byte) {
    using namespace SerialCommand;
    const bool wasAddressed = addressed_;
    const bool forMe = (byte & kDeviceMask) == number_;
    if (byte >= kListen && byte < kUnlisten) {
        if (forMe) {
            addressed_ = true;
            talkState_ = -1;
            byteCount_ = 0;
            return true;
        }
    } else if (byte >= kTalk && byte < kUntalk) {
        if (forMe) {
            addressed_ = true;
            talkState_ = 1;
            byteCount_ = 0;
            return true;
        }
    } else if (byte == kUnlisten) {
        FlushReceived(true);
        addressed_ = false;
        eoiSeen_ = false;
    } else if (byte == kUntalk) {
        addressed_ = false;
        eoiSeen_ = false;
    }
    return wasAddressed;
}

int CBMSerial::AwaitTalker() {
    if (ClkPulled()) WaitLineChange(linesIn_);
    if (resetting_) return kFailed;
    if (AtnPulled() != underAtn_) return kAtnChanged;
    if (ClkPulled()) return kFailed;
    ReleaseLine(kLineData); // ready for data
    if (!WaitLines(kDataReleased, kListenersReady)) return kFailed;
    if (WaitLines(kClkPulled, kEoiTimeout)) return kByteFollows;
    // The talker held CLK released past the window: the byte that follows is the last.
    return resetting_ ? kFailed : kEoi;
}

int CBMSerial::ReceiveBits(uint8_t* byte) {
    uint8_t bits = 0;
    for (uint32_t i = 0; i < kBitsPerByte; ++i) {
        if (!WaitLines(kClkReleased, kBitValid)) return kFailed;
        if (!DataPulled()) bits |= uint8_t(1u << i); // least significant bit first
        if (!WaitLines(kClkPulled, kBitEnd)) return kFailed;
    }
    *byte = bits;
    return 0;
}

int CBMSerial::TransferBytes() {
    FlushReceived(true);
    // Turnaround: the computer lets go of CLK, the device takes it.
    if (!WaitLines(kClkReleased, kTurnaround)) return kTalkEnded;
    PullLine(kLineClk);
    ReleaseLine(kLineData);
    if (!Yield(kTurnaroundHold)) return kTalkEnded;

    // The talk buffer is the data buffer; `sent` bytes of it are on their way.
    received_.SetSize(0);
    if (resetting_ || !NextTalkByte(received_) || received_.IsEmpty()) {
        // Nothing to say: the computer's read times out.
        received_.SetSize(0);
        ReleaseLine(kLineClk | kLineData);
        WaitLines(kAtnPulled, kNoTimeout);
        return kTalkEnded;
    }
    uint32_t sent = 0;
    for (;;) {
        Yield(kPass);
        if (resetting_) break;
        if (sent == received_.Size()) {
            received_.SetSize(0);
            if (!WaitLines(kAtnPulled, kEndOfData)) {
                ReleaseLine(kLineClk | kLineData);
                WaitLines(kAtnPulled, kNoTimeout);
            }
            return kDataRanOut;
        }
        if (received_.Size() - sent == 1) {
            NextTalkByte(received_);
            if (received_.Size() - sent == 1) eoiSeen_ = true; // the last byte
        }
        const uint8_t byte = received_[sent];

        if (fastMode_ == kFastSuperFast) {
            // One byte at a time through the handover value; the lines stay as they are.
            bool atn = false;
            while (handover_ != kNoHandover && !resetting_) {
                atn = WaitLines(kAtnPulled, kHandoverPoll);
                if (atn) break;
            }
            if (atn || resetting_) break;
            handover_ = (eoiSeen_ ? kHandoverEoi : 0) | byte;
            ++sent;
            ++byteCount_;
            eoiSeen_ = false;
            continue;
        }

        const int listener = AwaitListener(eoiSeen_);
        if (listener == kSendEoi) {
            eoiSeen_ = false;
            if (SendEoi() != kGoOn) break;
        } else if (listener != kGoOn) {
            break;
        }
        if (SendBits(byte) != kGoOn || AwaitByteAck() != kGoOn) break;
        ++sent;
        ++byteCount_;
    }
    // The transfer stopped: what the computer did not take goes back to the channel, so
    // the next TALK resumes with it.
    if (sent < received_.Size() && !resetting_) {
        received_.Erase(0, sent);
        PutBackUnsent(received_);
    }
    received_.SetSize(0);
    return kTalkEnded;
}

int CBMSerial::AwaitListener(bool eoi) {
    ReleaseLine(kLineClk); // ready to send
    while (!WaitLines(kDataReleased, kListenerTry)) {
        // A computer that stopped reacting is waited for until it pulls ATN.
        if (resetting_ || AtnPulled()) return kNoAnswer;
    }
    if (eoi) return kSendEoi;
    if (!Yield(kFirstBitDelay)) return kNoAnswer;
    if (AtnPulled()) return kAtnCame;
    PullLine(kLineClk);
    return kGoOn;
}

int CBMSerial::SendEoi() {
    // The listener acknowledges the EOI with a pulse on DATA.
    if (!DataPulled() && !WaitLines(kDataPulled, kEoiAck)) return kNoAnswer;
    if (AtnPulled()) return kAtnCame;
    if (!WaitLines(kDataReleased, kEoiRelease)) return kNoAnswer;
    if (AtnPulled()) return kAtnCame;
    if (!Yield(kEoiHold)) return kNoAnswer;
    PullLine(kLineClk);
    return kGoOn;
}

int CBMSerial::SendBits(uint8_t byte) {
    if (AtnPulled()) return kAtnCame;
    if (fastMode_ == kFastCompatible) {
        // The handshakes stay on the lines; the computer's trap takes the byte whole.
        handover_ = byte;
        return kGoOn;
    }
    for (uint32_t i = 0; i < kBitsPerByte; ++i) {
        if (byte & (1u << i))
            ReleaseLine(kLineData);
        else
            PullLine(kLineData);
        if (!Yield(kBitSetup)) return kAtnCame;
        ReleaseLine(kLineClk); // the bit is valid
        if (!Yield(kBitHold)) return kAtnCame;
        PullLine(kLineClk);
        ReleaseLine(kLineData);
    }
    return kGoOn;
}

int CBMSerial::AwaitByteAck() {
    if (!Yield(kPass)) return kNoAnswer;
    if (AtnPulled()) return kAtnCame;
    if (!WaitLines(kDataPulled, kByteAck)) return kNoAnswer; // frame acknowledge
    if (AtnPulled()) return kAtnCame;
    if (!Yield(kBetweenBytes)) return kNoAnswer;
    return kGoOn;
}

} // namespace CPU
