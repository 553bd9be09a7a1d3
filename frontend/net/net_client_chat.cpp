// The text lines over the screen (server messages and chat), the chat line opened with
// F12 and its commands: "/list" names the players, "/kick n" and "/session lock|unlock"
// ask the server for what only the game host may do.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "frontend/net/net_client.h"
#include "machine/vic/vic.h"

namespace OmbrelNET {

namespace {

constexpr uint32_t kEscape = 27;
constexpr uint32_t kEnter = 13;
constexpr uint32_t kBackspace = 8;

// Palette colours and places of the lines.
constexpr int32_t kLineColour = 13; // light green
constexpr int32_t kInputColour = 7; // yellow
constexpr int32_t kBackground = 0;  // black
constexpr int32_t kInputRow = -3;   // above the text area, in the border
constexpr int32_t kRowsPerLine = 2;

constexpr char kCommandMark = '/';
constexpr const char* kChatPrompt = "CHAT:";

bool IsChatCharacter(uint32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return c < 128 && c != 0 && std::strchr(" @/*-+\"!?,.;:", int(c)) != nullptr;
}

} // namespace

// ---- lines --------------------------------------------------------------------------

void CNetClient::ShowLine(const char* text) {
    // A line that would not fit across the screen is not shown at all.
    if (!text || std::strlen(text) > kMaxLineLength) return;
    lines_.push_back({text, Now()});
    if (lines_.size() > kMaxLines) lines_.erase(lines_.begin());
    linesVisible_ = 1;
}

void CNetClient::ExpireLines() {
    const uint32_t now = Now();
    std::erase_if(lines_,
                  [now](const TNetLine& line) { return AgeMs(line.stamp, now) >= kLineLifeMs; });
    if (lines_.empty() && !IsChatOpen()) linesVisible_ = 0;
}

void CNetClient::OnChat(const uint8_t* record) {
    // The packet layer has bounded the length to the record's 251 text bytes.
    const int length = NetChatTextLength(record);
    if (length < 0 || uint32_t(length) >= kChatIgnoreLength) return;
    std::string line;
    const int index = NetPlayerIndexOf(roster_, record[netmsg::kChatSlot]);
    if (index >= 0) {
        line = NetPlayerName(roster_, index);
        line += ": ";
    }
    const uint8_t* text = record + netmsg::kChatText;
    for (int i = 0; i < length && text[i] != 0; ++i)
        line += char(text[i]);
    ShowLine(line.c_str());
}

// ---- the chat line ------------------------------------------------------------------

void CNetClient::OpenChat() {
    linesVisible_ = 1;
    chatLength_ = 0;
    std::memset(chat_, 0, sizeof(chat_));
    blinkStamp_ = Now();
}

void CNetClient::CloseChat() {
    chatLength_ = kChatClosed;
    if (lines_.empty()) linesVisible_ = 0;
    blinkStamp_ = kNoStamp;
}

void CNetClient::ChatKey(uint32_t character) {
    if (!IsChatOpen()) return;
    switch (character) {
    case kEscape: CloseChat(); return;
    case kEnter: {
        const int32_t n = chatLength_;
        chat_[n] = 0;
        CloseChat();
        uint8_t record[kNetMaxMessageSize] = {kMsgChat};
        NetPut16(record, netmsg::kChatLength, uint16_t(n));
        record[netmsg::kChatSlot] = kNoSlot; // the server writes the sender's slot
        std::memcpy(record + netmsg::kChatText, chat_, size_t(n));
        if (!ChatCommand(chat_, n)) QueueMessage(record);
        return;
    }
    case kBackspace:
        if (chatLength_ > 0) {
            chat_[--chatLength_] = 0;
            chat_[chatLength_ + 1] = 0;
            blinkStamp_ = Now();
        }
        return;
    default:
        if (!IsChatCharacter(character) || chatLength_ >= kChatInputMax) return;
        chat_[chatLength_++] = char(character);
        // The cursor cell after the text starts empty.
        chat_[chatLength_] = 0;
        chat_[chatLength_ + 1] = 0;
        return;
    }
}

bool CNetClient::ChatCommand(const char* text, int32_t length) {
    if (!text) return false;
    if (length < 0) length = int32_t(std::strlen(text));
    if (length < 2 || text[0] != kCommandMark) return false;
    const std::string rest(text + 1, size_t(length - 1));
    char line[128];
    if (AsciiEqualsNoCase(rest.c_str(), "list")) {
        const int count = std::max(NetRosterCount(roster_), 0);
        for (int i = 0; i < count; ++i) {
            const uint8_t slot = roster_[netmsg::kRosterSlots + i];
            std::snprintf(line, sizeof(line), "%d: %s %s", slot, NetPlayerName(roster_, i),
                          slot == roster_[netmsg::kRosterHost] ? "/GAME-HOST" : "");
            ShowLine(line);
        }
        return true;
    }
    if (AsciiStartsWithNoCase(rest.c_str(), "kick")) {
        // "kick n": the number from the sixth character on. Without one (or past a byte)
        // it is no command and goes out as chat: it must not remove the first player.
        constexpr size_t kNumberAt = 5;
        uint32_t number = 0;
        size_t i = kNumberAt;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && number <= 0xFF)
            number = number * 10 + uint32_t(rest[i++] - '0');
        if (i == kNumberAt || number > 0xFF) return false;
        uint8_t admin[kNetMaxMessageSize] = {kMsgAdmin};
        admin[netmsg::kAdminCommand] = kAdminRemove;
        admin[netmsg::kAdminArgument] = uint8_t(number);
        QueueMessage(admin);
        return true;
    }
    if (AsciiStartsWithNoCase(rest.c_str(), "session")) {
        // "session lock" and "session unlock"; any other word sends nothing.
        constexpr size_t kWordAt = 8;
        if (rest.size() > kWordAt) {
            const std::string word = rest.substr(kWordAt);
            const bool lock = AsciiEqualsNoCase(word.c_str(), "lock");
            if (lock || AsciiEqualsNoCase(word.c_str(), "unlock")) {
                uint8_t admin[kNetMaxMessageSize] = {kMsgAdmin};
                admin[netmsg::kAdminCommand] = kAdminLock;
                admin[netmsg::kAdminArgument] = lock ? 1 : 0;
                QueueMessage(admin);
            }
        }
        return true;
    }
    return false;
}

// ---- drawing ------------------------------------------------------------------------

void CNetClient::DrawChat() {
    if (!linesVisible_ || !screen_) return;
    if (IsChatOpen()) {
        const uint32_t now = Now();
        if (blinkStamp_ == kNoStamp) {
            blinkStamp_ = now;
        } else if (AgeMs(blinkStamp_, now) >= kBlinkMs) {
            blinkStamp_ = now;
            char& cell = chat_[chatLength_];
            cell = cell != 0 ? 0 : char(kCursorCell);
        }
        std::string input = kChatPrompt;
        input += chat_; // the text and, while it blinks on, the cursor cell
        screen_->DrawText(input.c_str(), 0, kInputRow, kInputColour, kBackground, false);
    }
    for (size_t i = 0; i < lines_.size(); ++i)
        screen_->DrawText(lines_[i].text.c_str(), 0, int32_t(i) * kRowsPerLine, kLineColour,
                          kBackground, false);
}

} // namespace OmbrelNET
