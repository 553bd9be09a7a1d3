// Lock-step's safety net: the server asks every player for an MD5 digest of its machine
// state now and then; when one differs from the game host's it orders a resynchronisation,
// the host sends its whole state, and every player loads it and catches up by running the
// packets that arrived since again.
//
// The transfer's byte stream: the zlib stream of the saved state followed by a trailer
// {u32 sequence number of the packet that carried the order, u32 length of the state,
// u16 program counter}, all big-endian, cut into 249-byte chunks; the last chunk is
// shorter, and a stream that is a multiple of 249 bytes long ends with an empty one.

#include <algorithm>
#include <cstring>

#include "frontend/net/net_client.h"
#include "machine/board/board.h"
#include "machine/interfaces/serial.h"
#include "machine/state/stream.h"

namespace OmbrelNET {

namespace {

void PutBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t GetBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

bool CNetClient::DriveBusy() {
    // A drive in the middle of a transfer cannot be captured the same way on every
    // machine.
    CPU::ISerial* drive = machine_->GetDevice(-1);
    return drive && drive->GetFlag();
}

bool CNetClient::SaveMachineState(TBuffer& out) {
    // Mode flag 1: netplay state, which carries disks whole and no picture, so that every
    // machine in the same state writes the same bytes.
    CPU::CSMem stream;
    stream.Reset(true, nullptr, 0);
    stream.SetMode(true, 0);
    if (!machine_->SaveState(&stream) || !stream.Flush() || stream.Failed()) return false;
    out = stream.ReadAll();
    return true;
}

void CNetClient::OnDigestRequest(const TNetPacket& packet) {
    // A new digest cycle makes a transfer still being collected worthless.
    stateIn_ = TBuffer();
    if (!machine_ || DriveBusy()) return;
    TBuffer state;
    if (!SaveMachineState(state)) return;
    uint8_t report[kNetMaxMessageSize] = {kMsgDigestAnswer};
    NetPut32(report, netmsg::kDigestSequence, packet.Sequence());
    CPU::CSMem digest(state);
    digest.Md5(report + netmsg::kDigestBytes);
    QueueMessage(report);
}

void CNetClient::OnResync(const TNetPacket& packet, const uint8_t* record) {
    // Only the player the order names sends; everyone takes its state.
    if (!machine_ || ownSlot_ < 0 || record[netmsg::kResyncHost] != ownSlot_ || DriveBusy()) return;
    TBuffer state;
    if (!SaveMachineState(state)) return;
    uint8_t trailer[kStateTrailerBytes];
    PutBig32(trailer, packet.Sequence());
    PutBig32(trailer + 4, state.Size());
    const uint16_t pc = machine_->Processor().Registers().pc;
    trailer[8] = uint8_t(pc >> 8);
    trailer[9] = uint8_t(pc);
    state.AppendBytes(trailer, kStateTrailerBytes);
    if (!state.CompressInPlace()) return;
    // A transfer still going out is replaced.
    stateOut_ = state;
    stateOutPosition_ = 0;
}

void CNetClient::SendStateChunks() {
    for (int k = 0; k < kChunksPerPump && !stateOut_.IsEmpty(); ++k) {
        const uint32_t n = std::min(kChunkBytes, stateOut_.Size() - stateOutPosition_);
        uint8_t chunk[kNetMaxMessageSize] = {kMsgStateChunk};
        NetPut16(chunk, netmsg::kStateLength, uint16_t(n));
        if (n)
            std::memcpy(chunk + netmsg::kStateData, stateOut_.ConstData() + stateOutPosition_, n);
        QueueMessage(chunk);
        stateOutPosition_ += n;
        // A full last chunk cannot end the stream: an empty one follows.
        if (stateOutPosition_ >= stateOut_.Size() && n != kChunkBytes) {
            stateOut_ = TBuffer();
            stateOutPosition_ = 0;
        }
    }
}

bool CNetClient::OnStateChunk(const TNetPacket& packet, const uint8_t* record) {
    if (ownSlot_ < 0) return false;
    // The packet layer has checked the length against the 249 data bytes.
    const uint32_t n = uint32_t(std::max(NetStateChunkLength(record), 0));
    if (n > 0) {
        // A stream that never ends would grow without bound.
        if (stateIn_.Size() + n > kMaxStateBytes) {
            stateIn_ = TBuffer();
            return false;
        }
        stateIn_.AppendBytes(record + netmsg::kStateData, n);
    }
    if (!stateIn_.IsEmpty() && n != kChunkBytes) return CompleteStateTransfer(packet);
    return false;
}

bool CNetClient::CompleteStateTransfer(const TNetPacket& packet) {
    (void)packet; // the replay ends with it: it is the ring's newest packet
    // Whatever happens below, the collection is over.
    TBuffer state;
    state.Swap(stateIn_);
    if (!machine_ || !state.UncompressInPlace(kMaxStateBytes)) return false;
    if (state.Size() <= kStateTrailerBytes) return false;
    const uint32_t size = state.Size() - kStateTrailerBytes;
    const uint8_t* trailer = state.ConstData() + size;
    const uint32_t sequence = GetBig32(trailer);
    const uint32_t length = GetBig32(trailer + 4);
    if (length != size) return false;
    state.SetSize(size);

    CPU::CSMem stream(state);
    stream.SetMode(true, 0);
    // A state the machine refuses leaves it as it was; the next digest cycle tells.
    machine_->LoadState(&stream);

    int position = 0;
    if (!received_.FindBySequence(sequence, &position)) return false;
    // Every packet since the order, this one included, once more: ticks and input only.
    for (int i = position + 1; i < received_.Count(); ++i)
        HandleRecords(*received_.Item(i), true);
    return true;
}

} // namespace OmbrelNET
