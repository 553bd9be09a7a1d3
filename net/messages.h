#pragma once

// The netplay messages: 18 fixed-size types, each starting with its type byte. Only the
// fields listed in kSwappedFields travel big-endian; every other multi-byte field travels
// as written (little-endian here), type 12's command id included.
//
// Messages are plain byte arrays; the accessors below read and write their fields in host
// order, and the Checked accessors bound the length and count fields that come from the
// network, so that nothing is ever copied past a message's size.

#include <cstddef>
#include <cstdint>
#include <cstring>

enum : uint8_t {
    kMsgKeepAlive = 1,
    kMsgActivity = 2,
    kMsgResendRequest = 3,
    kMsgDigestRequest = 4,
    kMsgDigestAnswer = 5,
    kMsgResync = 6,
    kMsgStateChunk = 7,
    kMsgKey = 8,
    kMsgPort = 9,
    kMsgDirectory = 10,
    kMsgChat = 11,
    kMsgCommand = 12,
    kMsgRoster = 13,
    kMsgJoin = 14,
    kMsgAdmin = 15,
    kMsgFramePart = 16,
    kMsgSoundPart = 17,
    kMsgMachineState = 18,
};

inline constexpr int kNetMessageTypes = 18;
inline constexpr int kNetMaxMessageSize = 256;
inline constexpr uint8_t kNoSlot = 0xFF;
inline constexpr int kNetPlayers = 8;
inline constexpr int kLobbySlot = 8;

// Sizes by type, type byte included; index 0 is unused.
inline constexpr uint16_t kNetMessageSize[kNetMessageTypes + 1] = {
    0, 1, 3, 5, 1, 21, 2, 256, 2, 3, 256, 256, 5, 83, 13, 10, 256, 56, 35};

// The size of a message of this type, 0 for a type outside 1 to 18.
constexpr int NetMessageSize(uint8_t type) {
    return type >= 1 && type <= kNetMessageTypes ? kNetMessageSize[type] : 0;
}

// Field offsets, after the type byte.
namespace netmsg {
inline constexpr int kActivityState = 1, kActivitySlot = 2;
inline constexpr int kResendSequence = 1;
inline constexpr int kDigestSequence = 1, kDigestBytes = 5, kDigestSize = 16;
inline constexpr int kResyncHost = 1;
inline constexpr int kStateLength = 1, kStateMask = 3, kStateData = 7, kStateMaxData = 249;
inline constexpr int kKeyEvent = 1;
inline constexpr int kPortBits = 1, kPortIndex = 2;
inline constexpr int kDirLength = 1, kDirText = 3, kDirMaxText = 253;
inline constexpr int kChatLength = 1, kChatSlot = 3, kChatText = 5, kChatMaxText = 251;
inline constexpr int kCommandId = 1;
inline constexpr int kRosterCount = 1, kRosterSlots = 2, kRosterNames = 10, kRosterHost = 74;
inline constexpr int kJoinState = 1, kJoinSlot = 2, kJoinFlags = 3, kJoinName = 5, kNameSize = 8;
inline constexpr int kAdminCommand = 1, kAdminArgument = 2;
inline constexpr int kFrameData = 1, kFramePartSize = 251, kFrameIndex = 252, kFrameCount = 253,
                     kFrameUsed = 254;
inline constexpr int kSoundData = 1, kSoundPartSize = 50, kSoundIndex = 51, kSoundCount = 52,
                     kSoundSlice = 53, kSoundUsed = 54, kSoundRegisters = 32;
inline constexpr int kMachineCounter = 1, kMachineJoy = 2, kMachineRegisters = 3;
} // namespace netmsg

// Join flag: the player asks for (or the server grants) host streaming.
inline constexpr uint8_t kJoinFlagStreaming = 0x01;
// Administration commands.
inline constexpr uint8_t kAdminRemove = 1, kAdminLock = 2;

// A multi-byte field that crosses the wire in network order.
struct tSwappedField {
    uint8_t type;
    uint8_t offset;
    uint8_t size; // 2 or 4
};

inline constexpr tSwappedField kSwappedFields[] = {
    {kMsgResendRequest, 1, 4}, {kMsgDigestAnswer, 1, 4}, {kMsgStateChunk, 1, 2},
    {kMsgStateChunk, 3, 4},    {kMsgDirectory, 1, 2},    {kMsgChat, 1, 2},
    {kMsgAdmin, 4, 2},         {kMsgAdmin, 6, 4},        {kMsgFramePart, 254, 2},
    {kMsgSoundPart, 54, 2},
};

// Turns the big-endian fields of a whole message between host and network order (the
// same operation both ways). The type byte must be valid and the message complete.
void NetSwapMessage(uint8_t* message);

// True when every length, count and index field of a message in host order lies inside
// its bounds: type 7 data at most 249 bytes, texts at most 253 (type 10) and 251 (type
// 11), a roster of at most 8 players in slots 0 to 7, part indexes below their counts
// with the bytes used inside a part, sound registers below 32.
bool NetMessageIsValid(const uint8_t* message);

// Host-order field access (unaligned).
inline uint16_t NetGet16(const uint8_t* message, int offset) {
    uint16_t v;
    std::memcpy(&v, message + offset, 2);
    return v;
}
inline uint32_t NetGet32(const uint8_t* message, int offset) {
    uint32_t v;
    std::memcpy(&v, message + offset, 4);
    return v;
}
inline void NetPut16(uint8_t* message, int offset, uint16_t v) {
    std::memcpy(message + offset, &v, 2);
}
inline void NetPut32(uint8_t* message, int offset, uint32_t v) {
    std::memcpy(message + offset, &v, 4);
}
// Type 12's command id: always little-endian, never converted.
inline uint32_t NetCommandId(const uint8_t* message) {
    return static_cast<uint32_t>(message[1]) | static_cast<uint32_t>(message[2]) << 8 |
           static_cast<uint32_t>(message[3]) << 16 | static_cast<uint32_t>(message[4]) << 24;
}
inline void NetSetCommandId(uint8_t* message, uint32_t id) {
    message[1] = static_cast<uint8_t>(id);
    message[2] = static_cast<uint8_t>(id >> 8);
    message[3] = static_cast<uint8_t>(id >> 16);
    message[4] = static_cast<uint8_t>(id >> 24);
}

// The key event of type 8: row x 32 + column x 4 + 1 when pressed.
constexpr uint8_t NetKeyEvent(int row, int column, bool pressed) {
    return static_cast<uint8_t>((row & 7) * 32 + (column & 7) * 4 + (pressed ? 1 : 0));
}

// Bounded accessors for the network's length fields; each returns -1 when the field
// breaks its bound, so a caller never copies past the message.
int NetStateChunkLength(const uint8_t* message);
int NetDirectoryTextLength(const uint8_t* message);
int NetChatTextLength(const uint8_t* message);
int NetRosterCount(const uint8_t* message);

// Builders: each writes a whole message of its type (the unused bytes zero) into `out`,
// which holds at least that type's size.
void NetMakeKeepAlive(uint8_t* out);
// The text is cut to the 252 bytes that leave room for its terminator.
void NetMakeDirectoryEntry(uint8_t* out, const char* text);
void NetMakeDigestRequest(uint8_t* out);
void NetMakePortBroadcast(uint8_t* out, uint8_t port0, uint8_t port1);
void NetMakeRoster(uint8_t* out); // count 0, host none
void NetMakeActivityReply(uint8_t* out, uint8_t slot);
void NetMakeJoinReply(uint8_t* out, uint8_t slot, uint8_t flags);
void NetMakeResync(uint8_t* out, uint8_t hostSlot);

// Roster helpers. The name lives in a buffer of the calling thread that the next call
// overwrites; null when the index is not below the roster's count, "None" for -1.
const char* NetPlayerName(const uint8_t* roster, int index);
// The slot's position in the roster list, -1 when absent.
int NetPlayerIndexOf(const uint8_t* roster, int slot);
// The first position from `start` of `other`'s list whose slot `roster` lacks, -1 when none.
int NetPlayerFirstFree(const uint8_t* roster, const uint8_t* other, int start);
