#include "frontend/net/net_config_page.h"

#include "base/ascii.h"
#include "machine/board/board.h"
#include "machine/board/page_colours.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/virtual_keys.h"

namespace CPU {

namespace {

using namespace platform::virtual_keys;
namespace colours = page_colours;

constexpr int32_t kLightGreen = 13;
constexpr int32_t kRightButton = 2;

// Rows and columns of the page.
constexpr int32_t kAddressRow = 4;
constexpr int32_t kNameRow = 6;
constexpr int32_t kEndRow = 8;
constexpr int32_t kListTitleRow = 12;
constexpr int32_t kFirstGameRow = 14;
constexpr int32_t kTitleColumn = 4;
constexpr int32_t kLabelColumn = 17;

constexpr const char* kSearchNotice = "No Server Found - Searching  ";
constexpr size_t kSpinnerAt = 28; // the notice's last blank
constexpr char kSpinnerOn = char(0xFF);
constexpr char kSpinnerOff = char(0x7F);
constexpr char kCursorCell = char(0xA0);
constexpr int32_t kBlinkSteps = 4;
constexpr int32_t kBlinkOnFrom = 2;
// The dots of the address, where typing skips ahead and backspace skips back.
constexpr bool IsDotPlace(int32_t at) {
    return at == 3 || at == 7 || at == 11;
}

bool IsDigitKey(uint32_t key) {
    return key >= '0' && key <= '9';
}

bool IsLetterKey(uint32_t key) {
    return (key >= 0x41 && key <= 0x5A) || (key >= 0x61 && key <= 0x7A);
}

// The lookup text as inet_addr should read it: each number without its leading zeros
// (a number of zeros keeps one), so 010.000.001.005 is 10.0.1.5. Empty when the text holds
// anything but digits and dots.
std::string WithoutLeadingZeros(const std::string& text) {
    std::string out;
    bool inNumber = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            out += c;
            inNumber = false;
        } else if (c >= '0' && c <= '9') {
            const bool lastOfNumber = i + 1 == text.size() || text[i + 1] == '.';
            if (inNumber || c != '0' || lastOfNumber) {
                out += c;
                inNumber = true;
            }
        } else {
            return std::string();
        }
    }
    return out;
}

} // namespace

CNetConfig::CNetConfig(CBoard& board) : board_(board) {
    targets_[0] = tSocketAddressInet("127.0.0.1", kServerPort);
    // 255.255.255.255 is inet_addr's error value: the broadcast address is made directly.
    targets_[1] = tSocketAddressInet(tSocketAddressV4(0xFFFFFFFFu, kServerPort));
    targets_[2] = tSocketAddressInet();
}

CNetConfig::~CNetConfig() = default;

void CNetConfig::Sleep(uint32_t ms) {
    platform::SleepMs(int(ms));
}

// ---- the player name ----------------------------------------------------------------

void CNetConfig::SetPlayerName(const std::u16string& name) {
    std::string text = platform::ToUtf8(name.c_str(), name.size());
    // The name field holds 16 bytes; a character cut in two is left out.
    if (text.size() > kNameField) {
        size_t n = kNameField;
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
        text.resize(n);
    }
    name_ = text.empty() ? kNameUnset : text;
    savedName_ = name_;
}

std::u16string CNetConfig::GetPlayerName() const {
    const char* name = PlayerNameOrNone();
    return name ? platform::FromUtf8(name) : std::u16string();
}

const char* CNetConfig::PlayerNameOrNone() const {
    if (name_.empty() || AsciiEqualsNoCase(name_.c_str(), kNameUnset)) return nullptr;
    return name_.c_str();
}

// ---- searching ----------------------------------------------------------------------

void CNetConfig::StartSearch() {
    searchTimer_ = kSearchIntervalMs;
    nextTarget_ = 0;
    cursor_ = -1;
    field_ = kFieldAddress;
    blink_ = 0;
    spinner_ = 0;
    // A search client whose socket cannot be opened finds nothing: the notice stays.
    search_.Open(nullptr, tSocketAddressInet(), false);
    Rebuild();
    Draw(-1);
}

void CNetConfig::Close() {
    if (IsEditing()) EndEdit(false);
    search_.ResetSession();
    board_.CloseMenu();
}

bool CNetConfig::Run(uint32_t ms) {
    search_.Run(ms);
    searchTimer_ += ms;
    if (searchTimer_ < kSearchIntervalMs) return true;
    searchTimer_ = 0;
    // The targets in turn, one every 100 ms: this machine, the broadcast, the lookup.
    if (nextTarget_ >= TargetCount()) nextTarget_ = 0;
    const int32_t t = nextTarget_;
    nextTarget_ = t + 1 >= TargetCount() ? 0 : t + 1;
    search_.SendSearchRequest(targets_[t]);
    Rebuild();
    Draw(-1);
    return true;
}

std::string CNetConfig::Blinking(const std::string& text) const {
    std::string shown = text;
    if (blink_ >= kBlinkOnFrom && cursor_ >= 0) {
        if (size_t(cursor_) >= shown.size()) shown.resize(size_t(cursor_) + 1, ' ');
        shown[size_t(cursor_)] = kCursorCell;
    }
    return shown;
}

void CNetConfig::Rebuild() {
    lines_.clear();
    const bool editing = IsEditing();
    if (editing) blink_ = (blink_ + 1) % kBlinkSteps;
    lines_.push_back({editing && field_ == kFieldAddress ? Blinking(address_) : address_,
                      kIdAddress, colours::kLightGrey, 0, kAddressRow, tSocketAddressInet()});
    lines_.push_back({editing && field_ == kFieldName ? Blinking(name_) : name_, kIdName,
                      colours::kLightGrey, 0, kNameRow, tSocketAddressInet()});
    if (connectedFlag_) {
        lines_.push_back(
            {"End Current Session", kIdEnd, kLightGreen, 0, kEndRow, tSocketAddressInet()});
    } else {
        std::string notice = kSearchNotice;
        notice[kSpinnerAt] = spinner_ < 2 ? kSpinnerOn : kSpinnerOff;
        spinner_ = (spinner_ + 1) % kBlinkSteps;
        lines_.push_back(
            {notice, kIdName, colours::kLightGrey, 0, kFirstGameRow, tSocketAddressInet()});
    }
    AddGameLines();
    // Once a game is listed the notice gives its place to it.
    if (!connectedFlag_ && lines_.size() > 3) lines_.erase(lines_.begin() + 2);
    if (selection_ >= int32_t(lines_.size())) selection_ = -1;
    if (selection_ == -1 && !lines_.empty()) selection_ = 0;
}

void CNetConfig::AddGameLines() {
    int32_t n = 0;
    for (const OmbrelNET::TServerInfo& server : search_.ServerList()) {
        char host[64] = {};
        if (!server.address.ToText(host, sizeof(host))) continue;
        // The directory text: "game:port" entries, separated by commas.
        const int length = std::max(NetDirectoryTextLength(server.record), 0);
        const char* text = reinterpret_cast<const char*>(server.record + netmsg::kDirText);
        int start = 0;
        while (start < length && text[start] != 0) {
            int end = start;
            while (end < length && text[end] != 0 && text[end] != ',')
                ++end;
            const std::string entry(text + start, size_t(end - start));
            start = end < length && text[end] == ',' ? end + 1 : end;
            const size_t colon = entry.find(':');
            if (colon == std::string::npos) continue;
            if (lines_.size() >= kMaxLines) return;
            uint32_t port = 0;
            for (size_t i = colon + 1;
                 i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && port <= 0xFFFF; ++i)
                port = port * 10 + uint32_t(entry[i] - '0');
            TNetConfigLine line{std::string(host) + "/" + entry.substr(0, colon),
                                n,
                                colours::kWhite,
                                0,
                                kFirstGameRow + n,
                                tSocketAddressInet()};
            line.target.Set(host, uint16_t(port <= 0xFFFF ? port : 0));
            if (connected_ && tSocketAddress::Equals(connected_->ServerAddress(), line.target))
                line.text += " - CONNECTED";
            lines_.push_back(line);
            ++n;
        }
    }
}

void CNetConfig::Draw(int32_t selection) {
    CVic& vic = board_.Vic();
    vic.FillScreen(colours::kBlue);
    vic.DrawText("NETWORK CONFIGURATION", kTitleColumn, 2, colours::kYellow, colours::kBlue, false);
    vic.DrawText("Internet Lookup IP", kLabelColumn, kAddressRow, colours::kLightGrey,
                 colours::kBlue, false);
    vic.DrawText("Player Name", kLabelColumn, kNameRow, colours::kLightGrey, colours::kBlue, false);
    vic.DrawText("NETWORK SERVER LIST", kTitleColumn, kListTitleRow, colours::kYellow,
                 colours::kBlue, false);
    const auto colourOf = [this](const TNetConfigLine& line) {
        return line.id == kIdAddress && targets_[2].IsValid() ? kLightGreen : line.colour;
    };
    for (const TNetConfigLine& line : lines_)
        vic.DrawText(line.text.c_str(), 0, line.row, colourOf(line), colours::kBlue,
                     line.characterSet != 0);
    if (selection != -1) selection_ = selection;
    if (selection_ >= int32_t(lines_.size())) selection_ = -1;
    if (selection_ >= 0) {
        const TNetConfigLine& line = lines_[size_t(selection_)];
        vic.DrawText(line.text.c_str(), 0, line.row, colourOf(line), colours::kRed,
                     line.characterSet != 0);
    }
    board_.FrameDone();
}

// ---- keys and the mouse -------------------------------------------------------------

void CNetConfig::KeyDown(uint32_t key) {
    switch (key) {
    case kVkEscape:
    case kVkLeft:
        if (IsEditing())
            EndEdit(false);
        else
            Close();
        return;
    case kVkDown:
        if (selection_ + 1 < int32_t(lines_.size())) Draw(selection_ + 1);
        return;
    case kVkUp:
        if (selection_ > 0) Draw(selection_ - 1);
        return;
    case kVkReturn:
        if (IsEditing())
            EndEdit(true);
        else
            EnterOnLine();
        return;
    case kVkControl:
    case kVkSpace:
        // Whatever is selected, also during an edit.
        searchTimer_ = kSearchIntervalMs;
        board_.DisconnectNet();
        return;
    case kVkBack:
        if (IsEditing() && cursor_ > 0) Backspace();
        return;
    default: break;
    }
    if (!IsEditing()) return;
    if (IsDigitKey(key)) {
        if (field_ == kFieldAddress)
            TypeDigit(char(key));
        else
            TypeLetter(char(key));
    } else if (IsLetterKey(key) && field_ == kFieldName) {
        TypeLetter(char(key));
    }
}

void CNetConfig::EnterOnLine() {
    if (selection_ < 0 || selection_ >= int32_t(lines_.size())) return;
    const TNetConfigLine line = lines_[size_t(selection_)];
    switch (line.id) {
    case kIdEnd:
        searchTimer_ = kSearchIntervalMs;
        board_.DisconnectNet();
        return;
    case kIdAddress: StartEdit(kFieldAddress); return;
    case kIdName: StartEdit(kFieldName); return;
    default: {
        char host[64] = {};
        if (!line.target.ToText(host, sizeof(host))) return;
        board_.ConnectNet(host, line.target.GetPort(), PlayerNameOrNone());
        Close();
        return;
    }
    }
}

void CNetConfig::OnMouseMove(int32_t, int32_t, int32_t, int32_t row, uint32_t) {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].row != row) continue;
        if (int32_t(i) != selection_) Draw(int32_t(i));
        return;
    }
}

void CNetConfig::OnMouseDown(int32_t, int32_t, int32_t, int32_t row, uint32_t button, uint32_t) {
    if (button == kRightButton) {
        Close();
        return;
    }
    for (const TNetConfigLine& line : lines_) {
        if (line.row == row) {
            KeyDown(kVkReturn);
            return;
        }
    }
}

// ---- editing ------------------------------------------------------------------------

void CNetConfig::StartEdit(int32_t field) {
    field_ = field;
    cursor_ = 0;
}

void CNetConfig::TypeDigit(char digit) {
    if (size_t(cursor_) < address_.size())
        address_[size_t(cursor_)] = digit;
    else
        address_ += digit;
    ++cursor_;
    if (IsDotPlace(cursor_)) {
        if (size_t(cursor_) < address_.size())
            address_[size_t(cursor_)] = '.';
        else
            address_ += '.';
        ++cursor_;
    }
    if (size_t(cursor_) >= kAddressLength) EndEdit(true);
}

void CNetConfig::TypeLetter(char letter) {
    // The key is stored at the cursor and the rest of the field cleared.
    name_.resize(std::min(name_.size(), size_t(cursor_)));
    name_ += letter;
    ++cursor_;
    if (size_t(cursor_) >= kNameLength) EndEdit(true);
}

void CNetConfig::Backspace() {
    --cursor_;
    if (field_ == kFieldAddress) {
        // The dots stay: the cursor steps over them, and the characters are kept.
        if (IsDotPlace(cursor_)) --cursor_;
    } else if (size_t(cursor_) < name_.size()) {
        name_.erase(size_t(cursor_), 1);
    }
}

void CNetConfig::EndEdit(bool keep) {
    if (field_ == kFieldAddress) {
        if (keep)
            savedAddress_ = address_;
        else
            address_ = savedAddress_;
        SetLookupAddress();
    } else {
        if (keep)
            savedName_ = name_;
        else
            name_ = savedName_;
    }
    cursor_ = -1;
    field_ = kFieldAddress;
}

void CNetConfig::SetLookupAddress() {
    // Only digits and dots; an address inet_addr refuses (255.255.255.255 among them)
    // leaves no lookup target.
    const std::string text = WithoutLeadingZeros(address_);
    tSocketAddressV4 v4;
    if (!text.empty() && v4.Set(text.c_str(), kServerPort))
        targets_[2] = tSocketAddressInet(v4);
    else
        targets_[2] = tSocketAddressInet();
}

} // namespace CPU
