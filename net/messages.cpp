#include "net/messages.h"

#include <cstdio>
#include <utility>

void NetSwapMessage(uint8_t* message) {
    const uint8_t type = message[0];
    for (const tSwappedField& field : kSwappedFields) {
        if (field.type != type) continue;
        uint8_t* p = message + field.offset;
        if (field.size == 2) {
            std::swap(p[0], p[1]);
        } else {
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
    }
}

int NetStateChunkLength(const uint8_t* message) {
    const int n = NetGet16(message, netmsg::kStateLength);
    return n <= netmsg::kStateMaxData ? n : -1;
}

int NetDirectoryTextLength(const uint8_t* message) {
    const int n = NetGet16(message, netmsg::kDirLength);
    return n <= netmsg::kDirMaxText ? n : -1;
}

int NetChatTextLength(const uint8_t* message) {
    const int n = NetGet16(message, netmsg::kChatLength);
    return n <= netmsg::kChatMaxText ? n : -1;
}

int NetRosterCount(const uint8_t* message) {
    const int n = message[netmsg::kRosterCount];
    return n <= kNetPlayers ? n : -1;
}

bool NetMessageIsValid(const uint8_t* message) {
    switch (message[0]) {
    case kMsgStateChunk: return NetStateChunkLength(message) >= 0;
    case kMsgDirectory: return NetDirectoryTextLength(message) >= 0;
    case kMsgChat: return NetChatTextLength(message) >= 0;
    case kMsgRoster: {
        const int n = NetRosterCount(message);
        if (n < 0) return false;
        for (int i = 0; i < n; ++i)
            if (message[netmsg::kRosterSlots + i] >= kNetPlayers) return false;
        const uint8_t host = message[netmsg::kRosterHost];
        return host < kNetPlayers || host == kNoSlot;
    }
    case kMsgFramePart:
        return message[netmsg::kFrameIndex] < message[netmsg::kFrameCount] &&
               NetGet16(message, netmsg::kFrameUsed) <= netmsg::kFramePartSize;
    case kMsgSoundPart: {
        const int used = NetGet16(message, netmsg::kSoundUsed);
        if (message[netmsg::kSoundIndex] >= message[netmsg::kSoundCount]) return false;
        if (used > netmsg::kSoundPartSize || (used & 1)) return false;
        for (int i = 0; i < used; i += 2)
            if (message[netmsg::kSoundData + i] >= netmsg::kSoundRegisters) return false;
        return true;
    }
    default: return NetMessageSize(message[0]) != 0;
    }
}

void NetMakeKeepAlive(uint8_t* out) {
    out[0] = kMsgKeepAlive;
}

void NetMakeDirectoryEntry(uint8_t* out, const char* text) {
    std::memset(out, 0, kNetMessageSize[kMsgDirectory]);
    out[0] = kMsgDirectory;
    size_t n = text ? std::strlen(text) : 0;
    if (n > netmsg::kDirMaxText - 1) n = netmsg::kDirMaxText - 1;
    if (n) std::memcpy(out + netmsg::kDirText, text, n);
    NetPut16(out, netmsg::kDirLength, static_cast<uint16_t>(n));
}

void NetMakeDigestRequest(uint8_t* out) {
    out[0] = kMsgDigestRequest;
}

void NetMakePortBroadcast(uint8_t* out, uint8_t port0, uint8_t port1) {
    out[0] = kMsgPort;
    out[1] = port0;
    out[2] = port1;
}

void NetMakeRoster(uint8_t* out) {
    std::memset(out, 0, kNetMessageSize[kMsgRoster]);
    out[0] = kMsgRoster;
    out[netmsg::kRosterHost] = kNoSlot;
}

void NetMakeActivityReply(uint8_t* out, uint8_t slot) {
    out[0] = kMsgActivity;
    out[netmsg::kActivityState] = 1;
    out[netmsg::kActivitySlot] = slot;
}

void NetMakeJoinReply(uint8_t* out, uint8_t slot, uint8_t flags) {
    std::memset(out, 0, kNetMessageSize[kMsgJoin]);
    out[0] = kMsgJoin;
    out[netmsg::kJoinState] = 1;
    out[netmsg::kJoinSlot] = slot;
    out[netmsg::kJoinFlags] = flags;
}

void NetMakeResync(uint8_t* out, uint8_t hostSlot) {
    out[0] = kMsgResync;
    out[netmsg::kResyncHost] = hostSlot;
}

const char* NetPlayerName(const uint8_t* roster, int index) {
    // One buffer per thread: the text stays valid until this thread's next call.
    thread_local char text[16];
    if (index == -1) return "None";
    const int count = NetRosterCount(roster);
    if (index < 0 || count < 0 || index >= count) return nullptr;
    const uint8_t* name = roster + netmsg::kRosterNames + index * netmsg::kNameSize;
    if (name[0] != 0) {
        std::memcpy(text, name, netmsg::kNameSize);
        text[netmsg::kNameSize] = 0;
    } else {
        std::snprintf(text, sizeof(text), "Player%d", roster[netmsg::kRosterSlots + index] + 1);
    }
    return text;
}

int NetPlayerIndexOf(const uint8_t* roster, int slot) {
    const int count = NetRosterCount(roster);
    for (int i = 0; i < count; ++i)
        if (roster[netmsg::kRosterSlots + i] == slot) return i;
    return -1;
}

int NetPlayerFirstFree(const uint8_t* roster, const uint8_t* other, int start) {
    const int count = NetRosterCount(other);
    for (int i = start < 0 ? 0 : start; i < count; ++i)
        if (NetPlayerIndexOf(roster, other[netmsg::kRosterSlots + i]) < 0) return i;
    return -1;
}
