// The front end's side of network play: joining a game (the client takes over the active
// page and the CIA pair's input), leaving it, the client's failure road to the network
// page, and the quick save and load that every player does together.

#include <cstdio>
#include <string>

#include "frontend/app/board_screen.h"
#include "frontend/net/net_client.h"
#include "net/socket.h"
#include "platform/virtual_keys.h"

namespace CPU {

namespace {

// The server address as text: an IPv4 or IPv6 number, else a name the resolver knows.
bool ServerAddress(const char* host, uint16_t port, tSocketAddressInet& address) {
    if (address.Set(host, port)) return true;
    const std::string service = std::to_string(port);
    return ResolveAddresses(host, service.c_str(), &address, 1) == 1;
}

} // namespace

void CBoardSave::DetachNetEvents() {
    if (INetEvent* source = Cias().NetSink()) source->RemoveSink(&Cias());
    Cias().SetNetSink(nullptr);
    if (INetClient* client = NetClient()) client->RemoveSink(&netEvent_);
}

void CBoardSave::ConnectNet(const char* host, uint32_t port, const char* name) {
    // Without a server the network page offers the games it finds; a game being played
    // goes on meanwhile, its input still routed through its client.
    if (!host) {
        ShowPage(&NetworkPage(), [this] { NetworkPage().StartSearch(); });
        return;
    }
    DetachNetEvents();
    // Every player runs at normal speed.
    SetNormalFrameDivisor(Config().Value(kIdFramesPerSecond) == 1 ? 1 : 2);
    CBoard::SetSpeed(kSpeedNormal);

    tSocketAddressInet address;
    const uint16_t serverPort =
        port == 0 || port > 0xFFFF ? OmbrelNET::CNetClient::kServerPort : uint16_t(port);
    if (!ServerAddress(host, serverPort, address)) {
        std::fprintf(stderr, "Ombrel: the netplay server address %s is not an address\n", host);
        ShowStatus("Error Connecting to Server");
        OpenNetConfigPage();
        return;
    }

    auto* client = dynamic_cast<OmbrelNET::CNetClient*>(NetClient());
    if (!client) {
        client = new OmbrelNET::CNetClient();
        SetNetClient(client);
    }
    client->SetDisconnectCallback(TCallback::Of<&CBoardSave::OnNetLost>(this));
    client->SetPlayerName(name ? name : NetworkPage().PlayerNameOrNone());
    client->SetScreen(&Vic());
    client->SetSound(&Sid());
    if (!client->Open(this, address, true)) {
        // A client without a socket would never run the machine: the game is left.
        std::fprintf(stderr, "Ombrel: cannot reach the netplay server %s (socket error %d)\n", host,
                     client->LastError());
        ShowStatus("Error Connecting to Server");
        OpenNetConfigPage();
        return;
    }

    if (ActiveBoard() != static_cast<IBoard*>(client)) {
        // The client serves the page that was active and stands in its place.
        client->OnSwitchRequest(ActiveBoard());
        SetActiveBoard(client);
    }
    client->AddSink(&netEvent_);
    // Local keys and joystick moves go to the client; the server's copies come back to
    // the CIA pair.
    client->AddSink(&Cias());
    Cias().SetNetSink(client);
    NetworkPage().SetConnectedClient(client, client->IsOpen());
    SetFastBoot(false);
}

void CBoardSave::DisconnectNet() {
    DetachNetEvents();
    INetClient* client = ReleaseNetClient();
    if (!client) return;
    // The page the client served becomes active again; the pages that belong to the game
    // close.
    const uint32_t kind = client->Kind();
    IBoard* page = kind == kKindNetClient ? static_cast<IBoard*>(this) : GetSubBoard(kind);
    SetActiveBoard(page ? page : this);
    NetworkPage().SetConnectedClient(nullptr, false);
    if (kind == kKindTune || kind == kKindNetwork) ActiveBoard()->KeyDown(platform::kVkEscape);
    client->Detaching();
    delete client;
}

void CBoardSave::OpenNetConfigPage() {
    DisconnectNet();
    ShowPage(&NetworkPage(), [this] { NetworkPage().StartSearch(); });
}

intptr_t CBoardSave::OnNetLost(intptr_t) {
    // A run without a window shows no page: say it where a script sees it.
    std::fprintf(stderr, "Ombrel: the netplay server stopped answering; the game has ended\n");
    OpenNetConfigPage();
    return 0;
}

void CBoardSave::OnSnapshotResult(uint32_t id) {
    // Every player of the game does this at the same packet: its in-memory snapshot.
    if (id == kCommandQuickLoad)
        QuickLoad();
    else if (id == kCommandQuickSave)
        QuickSave();
}

} // namespace CPU
