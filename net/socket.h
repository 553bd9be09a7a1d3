#pragma once

// Socket addresses of both IP families behind one interface, and a socket object that
// keeps the last error instead of reporting it at once. POSIX sockets underneath; the
// error numbers are mapped to the Winsock codes the rest of Ombrel speaks (10035 for
// a call that would block, and so on), so callers compare against one set of codes.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// A port argument of this value leaves the stored port as it is.
inline constexpr uint16_t kKeepPort = 0xFFFF;

class tSocketAddress {
public:
    virtual ~tSocketAddress() = default;
    virtual socklen_t Length() const = 0;
    virtual bool IsValid() const = 0;
    virtual void Clear() = 0;
    virtual int Family() const = 0;
    virtual const sockaddr* SockAddr() const = 0;
    virtual sockaddr* SockAddr() = 0;
    virtual bool Set(const char* host, uint16_t port) = 0;
    // The address without the port; false when it does not fit `size` bytes.
    virtual bool ToText(char* buffer, size_t size) const = 0;
    virtual uint16_t GetPort() const = 0;
    virtual void SetPort(uint16_t port) = 0;
    virtual bool IsMulticast() const = 0;

    // Same family, then the same address and port.
    static bool Equals(const tSocketAddress& a, const tSocketAddress& b);
};

class tSocketAddressV4 : public tSocketAddress {
public:
    tSocketAddressV4();
    tSocketAddressV4(const tSocketAddressV4& other) = default;
    tSocketAddressV4& operator=(const tSocketAddressV4& other) = default;
    // Address and port in host order.
    tSocketAddressV4(uint32_t address, uint16_t port);
    tSocketAddressV4(const char* host, uint16_t port);

    socklen_t Length() const override { return sizeof(sockaddr_in); }
    bool IsValid() const override;
    void Clear() override;
    int Family() const override { return address_.sin_family; }
    const sockaddr* SockAddr() const override {
        return reinterpret_cast<const sockaddr*>(&address_);
    }
    sockaddr* SockAddr() override { return reinterpret_cast<sockaddr*>(&address_); }
    // Dotted decimal only. 255.255.255.255 is stored but reported as a failure, as
    // inet_addr cannot tell it from its error value.
    bool Set(const char* host, uint16_t port) override;
    bool ToText(char* buffer, size_t size) const override;
    uint16_t GetPort() const override { return ntohs(address_.sin_port); }
    void SetPort(uint16_t port) override;
    bool IsMulticast() const override;
    bool Equals(const tSocketAddressV4& other) const;

private:
    sockaddr_in address_;
};

class tSocketAddressV6 : public tSocketAddress {
public:
    enum : int { kUnspecified = 0, kLoopback = 1 };

    tSocketAddressV6();
    tSocketAddressV6(const tSocketAddressV6& other) = default;
    tSocketAddressV6& operator=(const tSocketAddressV6& other) = default;
    explicit tSocketAddressV6(const sockaddr_in6& address) : address_(address) {}
    // code kUnspecified (::) or kLoopback (::1).
    tSocketAddressV6(int code, uint16_t port);
    tSocketAddressV6(const char* host, uint16_t port);

    socklen_t Length() const override { return sizeof(sockaddr_in6); }
    bool IsValid() const override;
    void Clear() override;
    int Family() const override { return address_.sin6_family; }
    const sockaddr* SockAddr() const override {
        return reinterpret_cast<const sockaddr*>(&address_);
    }
    sockaddr* SockAddr() override { return reinterpret_cast<sockaddr*>(&address_); }
    // A numeric IPv6 text; no name lookup.
    bool Set(const char* host, uint16_t port) override;
    bool ToText(char* buffer, size_t size) const override;
    uint16_t GetPort() const override { return ntohs(address_.sin6_port); }
    void SetPort(uint16_t port) override;
    bool IsMulticast() const override { return address_.sin6_addr.s6_addr[0] == 0xFF; }
    bool Equals(const tSocketAddressV6& other) const;

private:
    sockaddr_in6 address_;
};

// Either family in one object; the family field decides how each operation behaves.
// Every peer address of the netplay code is one of these.
class tSocketAddressInet : public tSocketAddress {
public:
    // An empty IPv6 address with v6 set, else an empty IPv4 address.
    explicit tSocketAddressInet(bool v6 = false);
    tSocketAddressInet(const char* host, uint16_t port);
    tSocketAddressInet(const tSocketAddressInet& other) = default;
    tSocketAddressInet& operator=(const tSocketAddressInet& other) = default;
    explicit tSocketAddressInet(const tSocketAddressV4& v4);
    explicit tSocketAddressInet(const tSocketAddressV6& v6);

    socklen_t Length() const override;
    bool IsValid() const override;
    void Clear() override;
    int Family() const override { return storage_.v4.sin_family; }
    const sockaddr* SockAddr() const override {
        return reinterpret_cast<const sockaddr*>(&storage_);
    }
    sockaddr* SockAddr() override { return reinterpret_cast<sockaddr*>(&storage_); }
    // IPv4 dotted text first, then a numeric IPv6 text; host names are not resolved
    // (ResolveAddresses does that).
    bool Set(const char* host, uint16_t port) override;
    bool ToText(char* buffer, size_t size) const override;
    uint16_t GetPort() const override;
    void SetPort(uint16_t port) override;
    bool IsMulticast() const override;
    bool Equals(const tSocketAddressInet& other) const {
        return tSocketAddress::Equals(*this, other);
    }
    // Takes a platform address of either family as received; false for other families
    // (the object is then cleared).
    bool Assign(const sockaddr* address, socklen_t length);

private:
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } storage_;
};

// Fills up to n addresses for host and service from the system resolver (IPv4 and IPv6
// results only); returns how many were filled.
int ResolveAddresses(const char* host, const char* service, tSocketAddressInet* out, int n);

// Winsock-compatible error codes that the callers test.
enum : int {
    kSockErrInterrupted = 10004,
    kSockErrBadHandle = 10009,
    kSockErrAccess = 10013,
    kSockErrInvalid = 10022,
    kSockErrWouldBlock = 10035,
    kSockErrNotSocket = 10038,
    kSockErrMessageSize = 10040,
    kSockErrFamily = 10047,
    kSockErrAddressInUse = 10048,
    kSockErrConnReset = 10054,
    kSockErrTimedOut = 10060,
    kSockErrConnRefused = 10061,
};

// The Winsock code for an errno value (unknown values pass through unchanged).
int SocketErrorFromErrno(int error);

// Poll flags.
enum : int { kPollRead = 1, kPollWrite = 2, kPollError = 4 };

class TSocket {
public:
    TSocket(int handle, bool owns) : handle_(handle), owns_(owns) {}
    explicit TSocket(bool owns = true) : owns_(owns) {}
    // Duplicates an owned handle (dup), so each object closes its own; shares otherwise.
    TSocket(const TSocket& other);
    TSocket& operator=(const TSocket&) = delete;
    virtual ~TSocket();

    virtual int Send(const void* data, int length, int flags = 0);
    virtual int Recv(void* buffer, int size, int flags = 0);
    virtual bool Close();

    // Nothing to start on POSIX; kept so callers read the same on every platform.
    static bool Startup() { return true; }
    static void Cleanup() {}

    int Handle() const { return handle_; }
    bool IsOpen() const { return handle_ >= 0; }
    int LastError() const { return lastError_; }
    void SetLastError(int code) { lastError_ = code; }
    // Takes over a handle; an owned old handle is closed first.
    void Attach(int handle, bool owns);

    bool CreateUdp(int family);
    bool CreateTcp(int family);
    bool Bind(const tSocketAddress& address);
    bool Listen(int backlog);
    bool Accept(TSocket& client, tSocketAddressInet* address);
    bool Connect(const tSocketAddress& address);
    // Waits at most `milliseconds` for the connection; a refused or unreachable peer is
    // read from SO_ERROR and stored as the last error.
    bool ConnectTimeout(const tSocketAddress& address, int milliseconds);
    bool Shutdown(int how);
    bool LocalAddress(tSocketAddressInet& address);
    bool PeerAddress(tSocketAddressInet& address);
    bool SetOption(int level, int option, const void* value, socklen_t length);
    bool SetOption(int level, int option, int value) {
        return SetOption(level, option, &value, sizeof(value));
    }
    bool GetOption(int level, int option, void* value, socklen_t* length);
    bool IoControl(unsigned long command, void* argument);
    bool SetNonBlocking(bool on);
    // A stream socket bound and listening, optionally with SO_REUSEADDR.
    bool StartStreamServer(const tSocketAddress& address, int backlog, bool reuse);

    int SendAll(const void* data, int length);
    int SendTo(const void* data, int length, const tSocketAddress& to, int flags = 0);
    int SendToAll(const void* data, int length, const tSocketAddress& to);
    // One datagram; `from` receives the sender when given.
    int RecvFrom(void* buffer, int size, tSocketAddressInet* from, int flags = 0);

    // Waits until the socket is ready for the flagged kinds of access. microseconds -1
    // waits without limit; microseconds above 1000000 carry into the seconds. -1 on
    // error, 0 when the time ran out, else the flags that are ready.
    int Poll(int flags, long seconds, long microseconds);
    // The netplay client's wait: readable within 20 ms.
    int Poll() { return Poll(kPollRead, 0, 20000); }

    // join: true joins, false leaves. IPv4 takes the interface as dotted text (null:
    // any); IPv6 fails when an interface text is given.
    bool Multicast(bool join, const tSocketAddress& group, const char* interfaceText, int ttl,
                   bool loop);

protected:
    bool Fail(); // stores errno as the last error; false

    int handle_ = -1;
    int lastError_ = 0;
    bool owns_ = true;
};

// The text for the socket's last error; false (with "no text available !!") for 0 and
// codes without a text.
bool WsaErrorText(const TSocket& socket, char* buffer, size_t size);
bool WsaErrorText(int code, char* buffer, size_t size);

// Up to 64 handles in each of the read, write and error sets.
class TSocketSet {
public:
    static constexpr int kMaxHandles = 64;

    void Clear();
    void Add(int handle, int flags);
    // The ready flags of the handle after Select.
    int Test(int handle) const;
    // Same time-out rule as TSocket::Poll; -1 on error, else the number of ready handles.
    int Select(long seconds, long microseconds);

private:
    struct tList {
        int handles[kMaxHandles];
        int ready[kMaxHandles];
        int count = 0;
    };
    tList lists_[3];
    int highest_ = -1;
};
