#pragma once

// CPU::CNetConfig: the menu page "NETWORK CONFIGURATION" (page kind 7). It searches for
// game servers on this machine, by broadcast on the local network and at an internet
// address the user types in, lists the games they offer, edits that address and the
// player name, joins a listed game and ends the current one. Its own netplay client,
// without a machine, does the searching; joining and leaving are the board's.

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/net/net_client.h"
#include "machine/interfaces/board.h"
#include "net/socket.h"

namespace CPU {

class CBoard;

// One shown line.
struct TNetConfigLine {
    std::string text;
    int32_t id;     // kIdEnd, kIdAddress, kIdName (also the search notice), or a game's index
    int32_t colour; // palette index
    uint8_t characterSet;
    int32_t row;
    tSocketAddressInet target; // a listed game's server and port
};

class CNetConfig : public IBoard {
public:
    static constexpr int32_t kIdEnd = -1;     // "End Current Session"
    static constexpr int32_t kIdAddress = -2; // the internet lookup address
    static constexpr int32_t kIdName = -3;    // the player name, and the search notice
    static constexpr size_t kMaxLines = 14;
    static constexpr uint32_t kSearchIntervalMs = 100;
    static constexpr size_t kAddressLength = 15;
    static constexpr size_t kNameLength = 8;
    static constexpr size_t kNameField = 16;
    static constexpr const char* kNameUnset = "<Not Set>";
    static constexpr const char* kAddressUnset = "xxx.xxx.xxx.xxx";
    static constexpr uint16_t kServerPort = OmbrelNET::CNetClient::kServerPort;

    explicit CNetConfig(CBoard& board);
    ~CNetConfig() override;
    CNetConfig(const CNetConfig&) = delete;
    CNetConfig& operator=(const CNetConfig&) = delete;

    // ---- IBoard (kind 7) ----
    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindNetwork; }
    void KeyDown(uint32_t virtualKey) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    void Sleep(uint32_t ms) override;

    // A fresh search (the first request goes out at the next Run) and the page drawn; the
    // board calls it each time it shows the page.
    void StartSearch();
    // Ends an edit as cancelled, stops the search and leaves the page.
    void Close();
    // The page and its lines; a selection other than -1 becomes the page's selection.
    void Draw(int32_t selection);

    // The player name to and from the settings file: empty means unset.
    void SetPlayerName(const std::u16string& name);
    std::u16string GetPlayerName() const;
    // The name for a join: null while it is unset.
    const char* PlayerNameOrNone() const;

    // The board tells the page which client plays and whether its socket is open.
    void SetConnectedClient(OmbrelNET::CNetClient* client, bool connected) {
        connected_ = client;
        connectedFlag_ = connected ? 1 : 0;
    }

    // The first two targets in place of this machine's server and the broadcast (tests
    // ask servers of their own).
    void SetSearchTargets(const tSocketAddressInet& local, const tSocketAddressInet& broadcast) {
        targets_[0] = local;
        targets_[1] = broadcast;
    }

    // ---- what the tests read ----
    const std::vector<TNetConfigLine>& Lines() const { return lines_; }
    int32_t Selection() const { return selection_; }
    const std::string& AddressText() const { return address_; }
    const std::string& NameText() const { return name_; }
    bool IsEditing() const { return cursor_ >= 0; }
    const tSocketAddressInet& LookupTarget() const { return targets_[2]; }
    OmbrelNET::CNetClient& SearchClient() { return search_; }
    // The number of targets the search asks in turn (the lookup address only when valid).
    int32_t TargetCount() const { return targets_[2].IsValid() ? 3 : 2; }

private:
    enum : int32_t { kFieldAddress = 0, kFieldName = 1 };

    void Rebuild();
    void AddGameLines();
    void StartEdit(int32_t field);
    void EndEdit(bool keep);
    void EnterOnLine();
    void TypeDigit(char digit);
    void TypeLetter(char letter);
    void Backspace();
    void SetLookupAddress();
    std::string Blinking(const std::string& text) const;

    CBoard& board_;
    int32_t selection_ = -1;
    OmbrelNET::CNetClient* connected_ = nullptr;
    OmbrelNET::CNetClient search_;
    uint8_t connectedFlag_ = 0;
    std::vector<TNetConfigLine> lines_;
    uint32_t searchTimer_ = 0;
    tSocketAddressInet targets_[3];
    int32_t nextTarget_ = 0;
    std::string address_ = kAddressUnset;
    std::string savedAddress_ = kAddressUnset;
    std::string name_ = kNameUnset;
    std::string savedName_ = kNameUnset;
    int32_t cursor_ = -1;
    int32_t blink_ = 0;
    int32_t field_ = kFieldAddress;
    int32_t spinner_ = 0;
};

} // namespace CPU
