#include "net/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct tParseCase {
    const char* text;
    bool ok;
    int family;
    const char* shown; // ToText afterwards, null when not checked
};

TEST(SocketAddress, InetSetTakesIpv4ThenNumericIpv6AndNeverResolvesNames) {
    const tParseCase cases[] = {
        {"127.0.0.1", true, AF_INET, "127.0.0.1"},
        {"0.0.0.0", true, AF_INET, "0.0.0.0"},
        {"10.1.2.3", true, AF_INET, "10.1.2.3"},
        {"::1", true, AF_INET6, "::1"},
        {"::", true, AF_INET6, "::"},
        {"fe80::1:2", true, AF_INET6, nullptr},
        {"localhost", false, 0, nullptr},
        {"example.invalid", false, 0, nullptr},
        {"", false, 0, nullptr},
        {"1.2.3.4.5", false, 0, nullptr},
    };
    for (const tParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        tSocketAddressInet address;
        EXPECT_EQ(address.Set(c.text, 35272), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(address.Family(), c.family);
        EXPECT_EQ(address.GetPort(), 35272);
        EXPECT_EQ(address.Length(), c.family == AF_INET ? 16u : 28u);
        if (c.shown) {
            char text[64];
            ASSERT_TRUE(address.ToText(text, sizeof(text)));
            EXPECT_STREQ(text, c.shown);
        }
    }
}

TEST(SocketAddress, V4AllOnesIsStoredButReportedAsFailure) {
    tSocketAddressV4 address;
    EXPECT_FALSE(address.Set("255.255.255.255", 1));
    char text[32];
    ASSERT_TRUE(address.ToText(text, sizeof(text)));
    EXPECT_STREQ(text, "255.255.255.255");
}

TEST(SocketAddress, ValidityNeedsAPort) {
    EXPECT_FALSE(tSocketAddressV4(0x7F000001u, 0).IsValid());
    EXPECT_TRUE(tSocketAddressV4(0x7F000001u, 1).IsValid());
    EXPECT_FALSE(tSocketAddressV6(tSocketAddressV6::kLoopback, 0).IsValid());
    EXPECT_TRUE(tSocketAddressV6(tSocketAddressV6::kLoopback, 9).IsValid());
    tSocketAddressInet empty;
    EXPECT_FALSE(empty.IsValid());
    tSocketAddressInet set("127.0.0.1", 5);
    EXPECT_TRUE(set.IsValid());
    set.Clear();
    EXPECT_FALSE(set.IsValid());
}

TEST(SocketAddress, KeepPortLeavesThePortAlone) {
    tSocketAddressInet address("127.0.0.1", 4000);
    address.SetPort(kKeepPort);
    EXPECT_EQ(address.GetPort(), 4000);
    ASSERT_TRUE(address.Set("::1", kKeepPort));
    EXPECT_EQ(address.GetPort(), 4000);
    EXPECT_EQ(address.Family(), AF_INET6);
}

TEST(SocketAddress, MulticastRanges) {
    const struct {
        const char* text;
        bool multicast;
    } cases[] = {{"224.0.0.1", true},  {"239.255.255.255", true}, {"223.255.255.255", false},
                 {"240.0.0.0", false}, {"ff02::1", true},         {"fe80::1", false},
                 {"::1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tSocketAddressInet address(c.text, 1);
        EXPECT_EQ(address.IsMulticast(), c.multicast);
    }
}

TEST(SocketAddress, EqualityComparesFamilyAddressAndPort) {
    const tSocketAddressInet a("127.0.0.1", 10);
    EXPECT_TRUE(tSocketAddress::Equals(a, tSocketAddressInet("127.0.0.1", 10)));
    EXPECT_FALSE(tSocketAddress::Equals(a, tSocketAddressInet("127.0.0.1", 11)));
    EXPECT_FALSE(tSocketAddress::Equals(a, tSocketAddressInet("127.0.0.2", 10)));
    EXPECT_FALSE(tSocketAddress::Equals(a, tSocketAddressInet("::ffff:127.0.0.1", 10)));
    EXPECT_TRUE(tSocketAddress::Equals(tSocketAddressInet("::1", 3), tSocketAddressInet("::1", 3)));
    EXPECT_FALSE(
        tSocketAddress::Equals(tSocketAddressInet("::1", 3), tSocketAddressInet("::2", 3)));
}

TEST(SocketAddress, ToTextFailsWhenTheBufferIsTooSmall) {
    const tSocketAddressInet a("127.0.0.1", 10);
    char small[9];
    EXPECT_FALSE(a.ToText(small, sizeof(small)));
    char exact[10];
    EXPECT_TRUE(a.ToText(exact, sizeof(exact)));
}

TEST(SocketAddress, ResolverReturnsOnlyInetAddresses) {
    tSocketAddressInet found[4];
    const int n = ResolveAddresses("127.0.0.1", "35272", found, 4);
    ASSERT_GE(n, 1);
    EXPECT_EQ(found[0].Family(), AF_INET);
    EXPECT_EQ(found[0].GetPort(), 35272);
    EXPECT_EQ(ResolveAddresses("name.invalid", "1", found, 4), 0);
    EXPECT_EQ(ResolveAddresses("127.0.0.1", "1", found, 0), 0);
}

TEST(SocketErrors, ErrnoMapsToTheWinsockCodes) {
    const struct {
        int error;
        int code;
    } cases[] = {{EAGAIN, 10035},       {EWOULDBLOCK, 10035},  {EINPROGRESS, 10035},
                 {EINTR, 10004},        {EBADF, 10009},        {EACCES, 10013},
                 {EINVAL, 10022},       {ENOTSOCK, 10038},     {EMSGSIZE, 10040},
                 {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},   {ECONNRESET, 10054},
                 {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(SocketErrorFromErrno(c.error), c.code);
    }
}

TEST(SocketErrors, TextTable) {
    const struct {
        int code;
        bool known;
        const char* text;
    } cases[] = {
        {10004, true,
         "WSAEINTR - A blocking operation was interrupted by a call to WSACancelBlockingCall."},
        {10009, true, "WSAEBADF - The file handle supplied is not valid."},
        {10013, true,
         "WSAEACCES - An attempt was made to access a socket in a way forbidden by its access "
         "permissions."},
        {10022, true, "WSAEINVAL - An invalid argument was supplied."},
        {10035, true,
         "WSAEWOULDBLOCK - A non-blocking socket operation could not be completed immediately."},
        {10038, true,
         "WSAENOTSOCK - An operation was attempted on something that is not a socket."},
        {10040, true,
         "WSAEMSGSIZE - A message sent on a datagram socket was larger than the internal message "
         "buffer."},
        {10047, true,
         "WSAEAFNOSUPPORT - An address incompatible with the requested protocol was used."},
        {10054, false, "no text available !!"},
        {0, false, "no text available !!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TSocket socket;
        socket.SetLastError(c.code);
        char text[256] = {};
        EXPECT_EQ(WsaErrorText(socket, text, sizeof(text)), c.known);
        EXPECT_STREQ(text, c.text);
    }
}

// A UDP socket bound to a free loopback port of the family; skips when the family cannot
// bind (IPv6 switched off, for instance).
bool BindLoopback(TSocket& socket, bool v6, tSocketAddressInet& bound) {
    tSocketAddressInet address(v6 ? "::1" : "127.0.0.1", 0);
    if (!socket.CreateUdp(address.Family()) || !socket.Bind(address)) return false;
    return socket.LocalAddress(bound);
}

class UdpLoopback : public ::testing::TestWithParam<bool> {};

TEST_P(UdpLoopback, DatagramsArriveWithTheirSender) {
    const bool v6 = GetParam();
    TSocket a, b;
    tSocketAddressInet addressA, addressB;
    if (!BindLoopback(a, v6, addressA) || !BindLoopback(b, v6, addressB))
        GTEST_SKIP() << (v6 ? "::1" : "127.0.0.1") << " cannot be bound here";
    const char payload[] = "ombrel";
    ASSERT_EQ(a.SendTo(payload, sizeof(payload), addressB), static_cast<int>(sizeof(payload)));
    ASSERT_EQ(b.Poll(kPollRead, 1, 0), kPollRead);
    char buffer[64];
    tSocketAddressInet from;
    ASSERT_EQ(b.RecvFrom(buffer, sizeof(buffer), &from), static_cast<int>(sizeof(payload)));
    EXPECT_STREQ(buffer, payload);
    EXPECT_TRUE(tSocketAddress::Equals(from, addressA));

    // Nothing more waits: a non-blocking read reports "would block".
    EXPECT_EQ(b.RecvFrom(buffer, sizeof(buffer), &from, MSG_DONTWAIT), -1);
    EXPECT_EQ(b.LastError(), kSockErrWouldBlock);
}

TEST_P(UdpLoopback, PollTimesOutAfterItsTimeAndWaitsWithoutLimitForData) {
    const bool v6 = GetParam();
    TSocket a, b;
    tSocketAddressInet addressA, addressB;
    if (!BindLoopback(a, v6, addressA) || !BindLoopback(b, v6, addressB))
        GTEST_SKIP() << (v6 ? "::1" : "127.0.0.1") << " cannot be bound here";
    auto start = Clock::now();
    EXPECT_EQ(b.Poll(kPollRead, 0, 20000), 0);
    const long long waited = MsSince(start);
    EXPECT_GE(waited, 19);
    EXPECT_LT(waited, 1000);

    // Microseconds above one second carry into the seconds: 0 s + 1.05 s.
    start = Clock::now();
    EXPECT_EQ(b.Poll(kPollRead, 0, 1050000), 0);
    EXPECT_GE(MsSince(start), 1049);

    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a.SendTo("x", 1, addressB);
    });
    start = Clock::now();
    EXPECT_EQ(b.Poll(kPollRead, 0, -1), kPollRead);
    EXPECT_GE(MsSince(start), 40);
    sender.join();
    EXPECT_EQ(b.Poll(kPollWrite, 0, 0), kPollWrite);
}

INSTANTIATE_TEST_SUITE_P(Families, UdpLoopback, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "IPv6" : "IPv4"; });

TEST(StreamSocket, TimedConnectToAClosedPortFailsWithRefused) {
    // A bound stream socket that does not listen: connecting to it is refused.
    TSocket closed;
    ASSERT_TRUE(closed.CreateTcp(AF_INET));
    ASSERT_TRUE(closed.Bind(tSocketAddressInet("127.0.0.1", 0)));
    tSocketAddressInet target;
    ASSERT_TRUE(closed.LocalAddress(target));

    TSocket client;
    ASSERT_TRUE(client.CreateTcp(AF_INET));
    const auto start = Clock::now();
    EXPECT_FALSE(client.ConnectTimeout(target, 2000));
    EXPECT_EQ(client.LastError(), kSockErrConnRefused);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(StreamSocket, TimedConnectReachesAListenerAndSendAllDelivers) {
    TSocket server;
    ASSERT_TRUE(server.StartStreamServer(tSocketAddressInet("127.0.0.1", 0), 4, true));
    tSocketAddressInet target;
    ASSERT_TRUE(server.LocalAddress(target));

    TSocket client;
    ASSERT_TRUE(client.CreateTcp(AF_INET));
    ASSERT_TRUE(client.ConnectTimeout(target, 2000));
    TSocket accepted;
    tSocketAddressInet peer;
    ASSERT_TRUE(server.Accept(accepted, &peer));
    EXPECT_EQ(peer.Family(), AF_INET);

    std::string data(100000, 'q');
    std::thread writer([&] {
        EXPECT_EQ(client.SendAll(data.data(), static_cast<int>(data.size())),
                  static_cast<int>(data.size()));
    });
    std::string got;
    char buffer[8192];
    while (got.size() < data.size()) {
        ASSERT_EQ(accepted.Poll(kPollRead, 2, 0), kPollRead);
        const int n = accepted.Recv(buffer, sizeof(buffer));
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
    EXPECT_EQ(got, data);

    // The peer gone, a send reports an error instead of raising SIGPIPE.
    accepted.Close();
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = client.Send(data.data(), static_cast<int>(data.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(client.LastError(), kSockErrConnReset);
}

TEST(SocketSet, ReportsReadyHandlesAndKeepsEachOnce) {
    TSocket a, b;
    tSocketAddressInet addressA, addressB;
    ASSERT_TRUE(BindLoopback(a, false, addressA));
    ASSERT_TRUE(BindLoopback(b, false, addressB));
    TSocketSet set;
    set.Add(a.Handle(), kPollRead);
    set.Add(a.Handle(), kPollRead);
    set.Add(b.Handle(), kPollRead);
    EXPECT_EQ(set.Select(0, 10000), 0);
    ASSERT_EQ(a.SendTo("y", 1, addressB), 1);
    EXPECT_EQ(set.Select(1, 0), 1);
    EXPECT_EQ(set.Test(b.Handle()), kPollRead);
    EXPECT_EQ(set.Test(a.Handle()), 0);
}

TEST(Socket, CopyOfAnOwningSocketHasItsOwnHandle) {
    TSocket a;
    tSocketAddressInet address;
    ASSERT_TRUE(BindLoopback(a, false, address));
    TSocket copy(a);
    ASSERT_TRUE(copy.IsOpen());
    EXPECT_NE(copy.Handle(), a.Handle());
    a.Close();
    // The copy still reaches the socket.
    tSocketAddressInet local;
    EXPECT_TRUE(copy.LocalAddress(local));
    EXPECT_EQ(local.GetPort(), address.GetPort());
}

} // namespace
