#pragma once

// The netplay client on loopback. A scripted server is a UDP socket of the test's own on
// 127.0.0.1 (a free port): it reads what the client sends and sends it packets that the
// test writes record by record, numbered by a channel like a real server's, or crafted
// byte by byte. The machine is a board that counts what the client asks of it.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/net/net_client.h"
#include "machine/board/board.h"
#include "net/messages.h"
#include "net/packet.h"
#include "net/socket.h"
#include "platform/resources.h"
#include "tests/machine/board/board_rig.h"

namespace netplay_test {

using Bytes = std::vector<uint8_t>;
using OmbrelNET::CNetClient;

// A whole record of its type's size, the fields given by offset.
inline Bytes Record(uint8_t type, std::initializer_list<std::pair<int, uint8_t>> fields = {}) {
    Bytes r(size_t(NetMessageSize(type)), 0);
    r[0] = type;
    for (const auto& [at, value] : fields)
        r[size_t(at)] = value;
    return r;
}

inline Bytes JoinReply(uint8_t slot, bool streaming) {
    return Record(kMsgJoin, {{1, 1}, {2, slot}, {3, uint8_t(streaming ? 1 : 0)}});
}

inline Bytes ActivityReply(uint8_t slot) {
    return Record(kMsgActivity, {{1, 1}, {2, slot}});
}

struct tPlayer {
    uint8_t slot;
    const char* name;
};

inline Bytes Roster(std::initializer_list<tPlayer> players, uint8_t host) {
    Bytes r(size_t(NetMessageSize(kMsgRoster)), 0);
    NetMakeRoster(r.data());
    int i = 0;
    for (const tPlayer& p : players) {
        r[size_t(netmsg::kRosterSlots + i)] = p.slot;
        std::memcpy(r.data() + netmsg::kRosterNames + i * netmsg::kNameSize, p.name,
                    std::min<size_t>(8, std::strlen(p.name)));
        ++i;
    }
    r[netmsg::kRosterCount] = uint8_t(i);
    r[netmsg::kRosterHost] = host;
    return r;
}

inline Bytes Directory(const char* text) {
    Bytes r(size_t(NetMessageSize(kMsgDirectory)), 0);
    NetMakeDirectoryEntry(r.data(), text);
    return r;
}

inline Bytes Chat(uint8_t slot, const std::string& text) {
    Bytes r = Record(kMsgChat, {{3, slot}});
    NetPut16(r.data(), netmsg::kChatLength, uint16_t(text.size()));
    std::memcpy(r.data() + netmsg::kChatText, text.data(), std::min<size_t>(251, text.size()));
    return r;
}

inline Bytes Command(uint32_t id) {
    Bytes r = Record(kMsgCommand);
    NetSetCommandId(r.data(), id);
    return r;
}

// A packet of records in host order, as the wire carries it (unsequenced).
inline Bytes Datagram(const std::vector<Bytes>& records, uint32_t sequence = 0, uint32_t mask = 0) {
    TNetPacket p;
    for (const Bytes& r : records)
        EXPECT_TRUE(p.AddMessage(r.data()));
    p.SetSequence(sequence);
    p.SetMask(mask);
    p.SetCheck(p.Checksum());
    p.SwapHeader();
    return Bytes(p.Bytes(), p.Bytes() + p.TotalLength());
}

// One received packet: its sequence number and its records in host order.
struct tPacket {
    uint32_t sequence = 0;
    std::vector<Bytes> records;
};

inline std::vector<Bytes> RecordsOfType(const std::vector<tPacket>& packets, uint8_t type) {
    std::vector<Bytes> out;
    for (const tPacket& p : packets)
        for (const Bytes& r : p.records)
            if (r[0] == type) out.push_back(r);
    return out;
}

class TScriptedServer {
public:
    TScriptedServer() : socket_(true) {
        out_.Init(-1);
        EXPECT_TRUE(socket_.CreateUdp(AF_INET));
        EXPECT_TRUE(socket_.Bind(tSocketAddressInet("127.0.0.1", 0)));
        tSocketAddressInet local;
        EXPECT_TRUE(socket_.LocalAddress(local));
        address_ = local;
    }

    const tSocketAddressInet& Address() const { return address_; }
    uint16_t Port() const { return address_.GetPort(); }

    // Everything the client sent so far; waits up to `ms` for the first datagram.
    std::vector<tPacket> Receive(int ms = 0) {
        std::vector<tPacket> out;
        pollfd p{socket_.Handle(), POLLIN, 0};
        if (ms > 0 && ::poll(&p, 1, ms) <= 0) return out;
        uint8_t buffer[8192];
        for (;;) {
            tSocketAddressInet from;
            const int n = socket_.RecvFrom(buffer, sizeof(buffer), &from, MSG_DONTWAIT);
            if (n < 0) break;
            client_ = from;
            known_ = true;
            TNetPacket packet;
            if (!packet.Parse(buffer, n)) {
                ++rejected;
                continue;
            }
            tPacket got;
            got.sequence = packet.Sequence();
            for (int i = 0; i < packet.Count(); ++i) {
                const uint8_t* m = packet.Message(i);
                got.records.emplace_back(m, m + NetMessageSize(m[0]));
            }
            out.push_back(std::move(got));
        }
        return out;
    }

    // Records in sequenced packets of up to four, numbered as a server numbers them.
    void Send(const std::vector<Bytes>& records) {
        TNetPacket* p = nullptr;
        for (const Bytes& r : records) {
            if (!p || !p->AddMessage(r.data())) {
                if (p) Seal(p);
                p = out_.Store();
                EXPECT_TRUE(p->AddMessage(r.data()));
            }
        }
        if (p) Seal(p);
    }
    // One packet outside the channel (sequence 0).
    void SendUnsequenced(const std::vector<Bytes>& records) { SendRaw(Datagram(records)); }
    void SendTo(const Bytes& bytes, const tSocketAddressInet& to) {
        socket_.SendTo(bytes.data(), int(bytes.size()), to);
    }
    void SendRaw(const Bytes& bytes) {
        ASSERT_TRUE(known_) << "the client has not sent anything yet";
        socket_.SendTo(bytes.data(), int(bytes.size()), client_);
    }
    // A sequence number is skipped, as if its packet had been lost (content or not).
    void Lose(bool content) {
        TNetPacket* p = out_.Store();
        uint8_t keepAlive[1] = {kMsgKeepAlive};
        uint8_t key[2] = {kMsgKey, 0};
        p->AddMessage(content ? key : keepAlive);
        out_.Seal(p);
    }
    uint32_t NextSequence() const { return out_.NextSequence(); }
    const tSocketAddressInet& Client() const { return client_; }
    int rejected = 0;

private:
    void Seal(TNetPacket* p) {
        out_.Seal(p);
        socket_.SendTo(p->Bytes(), p->TotalLength(), client_);
    }

    TSocket socket_;
    tSocketAddressInet address_;
    tSocketAddressInet client_;
    bool known_ = false;
    TNetChannel out_;
};

// A machine that counts the client's calls and records their order with the sink's.
class TCountingBoard : public CPU::CBoard {
public:
    explicit TCountingBoard(CPU::IWindow* window, std::vector<std::string>* log = nullptr)
        : CBoard(window, nullptr, false), log_(log) {}
    bool Run(uint32_t ms) override {
        ++runs;
        if (log_) log_->push_back("run");
        return realRuns ? CBoard::Run(ms) : true;
    }
    void FrameDone() override {
        ++framesDone;
        CBoard::FrameDone();
    }
    bool LoadState(CPU::ISStream* stream) override {
        ++loads;
        return CBoard::LoadState(stream);
    }
    void Sleep(uint32_t ms) override {
        ++sleeps;
        (void)ms;
    }
    int runs = 0;
    int framesDone = 0;
    int loads = 0;
    int sleeps = 0;
    bool realRuns = false;

private:
    std::vector<std::string>* log_;
};

// A sink that writes down every event it gets.
class TRecordingSink : public CPU::INetEvent {
public:
    explicit TRecordingSink(std::vector<std::string>* log = nullptr) : log_(log) {}
    void PortBits(uint32_t port, uint8_t bits) override {
        Note("port " + std::to_string(port) + "=" + std::to_string(bits));
    }
    void Key(uint32_t row, uint32_t column, bool pressed) override {
        Note("key " + std::to_string(row) + "," + std::to_string(column) +
             (pressed ? " down" : " up"));
    }
    void Result(int32_t code) override { Note("result " + std::to_string(code)); }
    std::vector<std::string> events;

private:
    void Note(const std::string& e) {
        events.push_back(e);
        if (log_) log_->push_back(e);
    }
    std::vector<std::string>* log_;
};

// A clock of the time of day that moves only when the test says so.
struct TDayClock {
    uint32_t now = 36000000; // 10:00
    std::function<uint32_t()> Source() {
        return [this] { return now; };
    }
};

// Runs the client until the predicate holds or the time is up; false on time-out.
template <typename F> bool RunUntil(CNetClient& client, F done, int maxMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        client.Run(20);
    }
    return true;
}

// A client connected to the scripted server, its join read off the socket.
struct TConnected {
    explicit TConnected(CPU::CBoard* machine = nullptr, CPU::CVic* screen = nullptr,
                        CPU::CSid* sound = nullptr) {
        client.SetTimeSource(clock.Source());
        client.SetScreen(screen);
        client.SetSound(sound);
        client.SetPlayerName("TESTER");
        EXPECT_TRUE(client.Open(machine, server.Address(), true));
        client.FlushOutgoing();
        join = server.Receive(500);
    }
    // The client's run after the server's packets are on their way.
    void Deliver() { client.Run(20); }
    std::vector<tPacket> Sent() { return server.Receive(); }

    TDayClock clock;
    TScriptedServer server;
    CNetClient client;
    std::vector<tPacket> join;
};

inline bool HaveRoms() {
    return platform::HasBuiltinRom(platform::kRomKernal) &&
           platform::HasBuiltinRom(platform::kRomBasic) &&
           platform::HasBuiltinRom(platform::kRomCharacters);
}

} // namespace netplay_test
