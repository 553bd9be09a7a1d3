/*
 * Puts the program's socket interface on top of the POSIX one, with address values for IPv4, IPv6
 * or either, a wrapper for one descriptor, and a set of descriptors waited on together. When a
 * system call fails, TSocket passes errno through SocketErrorFromErrno and keeps a Winsock-style
 * number in lastError_, which WsaErrorText turns into text. Addresses go to the kernel through
 * SockAddr and Length, and those it reports come back through tSocketAddressInet::Assign. Waiting
 * on one socket or on a set ends in poll, with the same helpers translating timeouts and kPoll
 * flags. A socket must be created or attached before the other calls can succeed.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Addresses

bool tSocketAddress::Equals(const tSocketAddress& a, const tSocketAddress& b) {
    // The family decides first, so an IPv4 address and its IPv4-mapped IPv6 form are different
    // even with the same port.
    if (a.Family() != b.Family()) return false;
    if (a.Family() == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(a.SockAddr());
        const auto* y = reinterpret_cast<const sockaddr_in*>(b.SockAddr());
        return x->sin_addr.s_addr == y->sin_addr.s_addr && x->sin_port == y->sin_port;
    }
    if (a.Family() == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(a.SockAddr());
        const auto* y = reinterpret_cast<const sockaddr_in6*>(b.SockAddr());
        // Only the 16 address bytes and the port count; the scope id and flow label are ignored.
        return std::memcmp(&x->sin6_addr, &y->sin6_addr, 16) == 0 && x->sin6_port == y->sin6_port;
    }
    // Two addresses of some other family are unequal, even when an address is compared with
    // itself.
    return false;
}

tSocketAddressV4::tSocketAddressV4() {
    Clear();
}

// Takes both values in host byte order. The port is stored directly, so the kKeepPort value has no
// special meaning here.
tSocketAddressV4::tSocketAddressV4(uint32_t address, uint16_t port) {
    Clear();
    address_.sin_addr.s_addr = htonl(address);
    address_.sin_port = htons(port);
}

tSocketAddressV4::tSocketAddressV4(const char* host, uint16_t port) {
    Clear();
    Set(host, port);
}

// An all-zero IP address still counts as valid; the test is for a family and a non-zero port.
bool tSocketAddressV4::IsValid() const {
    return address_.sin_family != 0 && address_.sin_port != 0;
}

void tSocketAddressV4::Clear() {
    std::memset(&address_, 0, sizeof(address_));
    address_.sin_family = AF_INET;
}

// Parses numeric text only, with no name lookup. The port is stored before the text is examined,
// so it changes even when the result is false.
bool tSocketAddressV4::Set(const char* host, uint16_t port) {
    SetPort(port);
    if (!host) return false;
    // inet_addr already returns network byte order, so the value is stored without htonl.
    const in_addr_t value = inet_addr(host);
    address_.sin_addr.s_addr = value;
    return value != INADDR_NONE;
}

// The text is built in a local array first, so a buffer that is too small stays untouched. The
// terminator needs room too: nine characters need a size of at least 10.
bool tSocketAddressV4::ToText(char* buffer, size_t size) const {
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address_.sin_addr, text, sizeof(text))) return false;
    const size_t n = std::strlen(text);
    if (!buffer || n + 1 > size) return false;
    std::memcpy(buffer, text, n + 1);
    return true;
}

// kKeepPort means "leave the port alone", so that number itself cannot be set through this method.
void tSocketAddressV4::SetPort(uint16_t port) {
    if (port != kKeepPort) address_.sin_port = htons(port);
}

// IPv4 multicast addresses start with the bits 1110. A first byte of 239 (0xEF) masks to 0xE0 and
// matches, while 240 (0xF0) does not.
bool tSocketAddressV4::IsMulticast() const {
    return (ntohl(address_.sin_addr.s_addr) & 0xF0000000u) == 0xE0000000u;
}

bool tSocketAddressV4::Equals(const tSocketAddressV4& other) const {
    return address_.sin_addr.s_addr == other.address_.sin_addr.s_addr &&
           address_.sin_port == other.address_.sin_port;
}

tSocketAddressV6::tSocketAddressV6() {
    Clear();
}

// A code other than kLoopback leaves the all-zero address, which in a bind means every local
// interface.
tSocketAddressV6::tSocketAddressV6(int code, uint16_t port) {
    Clear();
    if (code == kLoopback) address_.sin6_addr = in6addr_loopback;
    SetPort(port);
}

tSocketAddressV6::tSocketAddressV6(const char* host, uint16_t port) {
    Clear();
    Set(host, port);
}

bool tSocketAddressV6::IsValid() const {
    return address_.sin6_family != 0 && address_.sin6_port != 0;
}

void tSocketAddressV6::Clear() {
    std::memset(&address_, 0, sizeof(address_));
    address_.sin6_family = AF_INET6;
}

bool tSocketAddressV6::Set(const char* host, uint16_t port) {
    SetPort(port);
    if (!host) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    // AI_NUMERICHOST keeps getaddrinfo from asking a name server, so this call does not wait on
    // the network.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0) return false;
    if (result && result->ai_family == AF_INET6 &&
        result->ai_addrlen >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* found = reinterpret_cast<const sockaddr_in6*>(result->ai_addr);
        address_.sin6_addr = found->sin6_addr;
        // A link-local address is ambiguous without its interface, so the scope parsed from the
        // text is kept with it.
        address_.sin6_scope_id = found->sin6_scope_id;
    }
    freeaddrinfo(result);
    return true;
}

// NI_NUMERICHOST gives the number rather than a reverse lookup, and getnameinfo fails if the text
// does not fit the buffer.
bool tSocketAddressV6::ToText(char* buffer, size_t size) const {
    if (!buffer || size == 0) return false;
    return getnameinfo(SockAddr(), Length(), buffer, static_cast<socklen_t>(size), nullptr, 0,
                       NI_NUMERICHOST) == 0;
}

void tSocketAddressV6::SetPort(uint16_t port) {
    if (port != kKeepPort) address_.sin6_port = htons(port);
}

bool tSocketAddressV6::Equals(const tSocketAddressV6& other) const {
    return std::memcmp(&address_.sin6_addr, &other.address_.sin6_addr, 16) == 0 &&
           address_.sin6_port == other.address_.sin6_port;
}

tSocketAddressInet::tSocketAddressInet(bool v6) {
    std::memset(&storage_, 0, sizeof(storage_));
    // The family field lies at the same place in sockaddr_in and sockaddr_in6, so writing it
    // through the v4 view serves both.
    storage_.v4.sin_family = v6 ? AF_INET6 : AF_INET;
}

// If the text does not parse, the family stays 0 from the memset and IsValid returns false.
tSocketAddressInet::tSocketAddressInet(const char* host, uint16_t port) {
    std::memset(&storage_, 0, sizeof(storage_));
    Set(host, port);
}

tSocketAddressInet::tSocketAddressInet(const tSocketAddressV4& v4) {
    std::memset(&storage_, 0, sizeof(storage_));
    std::memcpy(&storage_.v4, v4.SockAddr(), sizeof(sockaddr_in));
}

tSocketAddressInet::tSocketAddressInet(const tSocketAddressV6& v6) {
    std::memset(&storage_, 0, sizeof(storage_));
    std::memcpy(&storage_.v6, v6.SockAddr(), sizeof(sockaddr_in6));
}

// The kernel checks this length against the family, so it must follow the address held now.
// Anything that is not IPv6 is measured as IPv4.
socklen_t tSocketAddressInet::Length() const {
    return Family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

bool tSocketAddressInet::IsValid() const {
    if (Family() == AF_INET6) return storage_.v6.sin6_port != 0;
    if (Family() == AF_INET) return storage_.v4.sin_port != 0;
    return false;
}

// Wipes address and port but keeps the family; an unset family becomes IPv4.
void tSocketAddressInet::Clear() {
    const int family = Family() == AF_INET6 ? AF_INET6 : AF_INET;
    std::memset(&storage_, 0, sizeof(storage_));
    storage_.v4.sin_family = static_cast<sa_family_t>(family);
}

// Tries the text as IPv4 and then as IPv6, so the family of the object follows the text. The
// parsing works on temporaries, and a failure leaves the old address and port in place.
bool tSocketAddressInet::Set(const char* host, uint16_t port) {
    // The old port is read now because the temporaries start with port 0; passing kKeepPort on to
    // them would lose it.
    const uint16_t keep = GetPort();
    const uint16_t newPort = port == kKeepPort ? keep : port;
    tSocketAddressV4 v4;
    if (v4.Set(host, newPort)) {
        *this = tSocketAddressInet(v4);
        return true;
    }
    tSocketAddressV6 v6;
    if (v6.Set(host, newPort)) {
        *this = tSocketAddressInet(v6);
        return true;
    }
    return false;
}

bool tSocketAddressInet::ToText(char* buffer, size_t size) const {
    if (Family() == AF_INET6) return tSocketAddressV6(storage_.v6).ToText(buffer, size);
    tSocketAddressV4 v4;
    std::memcpy(v4.SockAddr(), &storage_.v4, sizeof(sockaddr_in));
    return v4.ToText(buffer, size);
}

uint16_t tSocketAddressInet::GetPort() const {
    return ntohs(Family() == AF_INET6 ? storage_.v6.sin6_port : storage_.v4.sin_port);
}

void tSocketAddressInet::SetPort(uint16_t port) {
    if (port == kKeepPort) return;
    if (Family() == AF_INET6)
        storage_.v6.sin6_port = htons(port);
    else
        storage_.v4.sin_port = htons(port);
}

bool tSocketAddressInet::IsMulticast() const {
    if (Family() == AF_INET6) return storage_.v6.sin6_addr.s6_addr[0] == 0xFF;
    return (ntohl(storage_.v4.sin_addr.s_addr) & 0xF0000000u) == 0xE0000000u;
}

// Accepts an address from the kernel or getaddrinfo only if its length covers the whole structure
// of its family. On a refusal the object is an empty IPv4 address, not its former value.
bool tSocketAddressInet::Assign(const sockaddr* address, socklen_t length) {
    std::memset(&storage_, 0, sizeof(storage_));
    storage_.v4.sin_family = AF_INET;
    if (!address) return false;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(&storage_.v4, address, sizeof(sockaddr_in));
        return true;
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        std::memcpy(&storage_.v6, address, sizeof(sockaddr_in6));
        return true;
    }
    return false;
}

// Looks up a host and service and stores at most n addresses, in the order the resolver gives. The
// call may block on the network. A result of 0 covers a failed lookup as well as bad arguments.
int ResolveAddresses(const char* host, const char* service, tSocketAddressInet* out, int n) {
    if (!out || n <= 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a fixed socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return 0;
    int count = 0;
    for (addrinfo* item = list; item && count < n; item = item->ai_next) {
        if (item->ai_family != AF_INET && item->ai_family != AF_INET6) continue;
        // The count moves on only after a successful Assign, so a refused entry's place is
        // overwritten by the next one.
        if (out[count].Assign(item->ai_addr, item->ai_addrlen)) ++count;
    }
    freeaddrinfo(list);
    return count;
}

// ---------------------------------------------------------------------------------------
// Errors

int SocketErrorFromErrno(int error) {
    // Callers compare against Winsock numbers, so each known errno is mapped to its counterpart
    // there.
    switch (error) {
    case 0: return 0;
    case EINTR: return kSockErrInterrupted;
    case EBADF: return kSockErrBadHandle;
    case EACCES:
    case EPERM: return kSockErrAccess;
    case EFAULT: return 10014;
    case EINVAL: return kSockErrInvalid;
    case EMFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // On Linux both names have the same value, and two case labels with one value would not
    // compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK:
    // A non-blocking connect that has only begun gives EINPROGRESS. Winsock reports that as
    // would-block, and ConnectTimeout depends on this mapping to go on waiting.
    case EINPROGRESS: return kSockErrWouldBlock;
    case EALREADY: return 10037;
    case ENOTSOCK: return kSockErrNotSocket;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return kSockErrMessageSize;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return kSockErrFamily;
    case EADDRINUSE: return kSockErrAddressInUse;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    // EPIPE, from sending on a stream that is already shut, is reported like a reset, so callers
    // have one code for a lost connection.
    case EPIPE: return kSockErrConnReset;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return kSockErrTimedOut;
    case ECONNREFUSED: return kSockErrConnRefused;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An errno without a counterpart passes through unchanged; Linux values are far below 10000,
    // so they do not collide with the mapped ones.
    default: return error;
    }
}

namespace {

struct tErrorText {
    int code;
    const char* text;
};

// Covers only some of the codes SocketErrorFromErrno can produce; WsaErrorText gives a fallback
// text for the others.
constexpr tErrorText kErrorTexts[] = {
    {10004, "WSAEINTR - A blocking operation was interrupted by a call to "
            "WSACancelBlockingCall."},
    {10009, "WSAEBADF - The file handle supplied is not valid."},
    {10013, "WSAEACCES - An attempt was made to access a socket in a way forbidden by its "
            "access permissions."},
    {10022, "WSAEINVAL - An invalid argument was supplied."},
    {10035, "WSAEWOULDBLOCK - A non-blocking socket operation could not be completed "
            "immediately."},
    {10038, "WSAENOTSOCK - An operation was attempted on something that is not a socket."},
    {10040, "WSAEMSGSIZE - A message sent on a datagram socket was larger than the internal "
            "message buffer."},
    {10047, "WSAEAFNOSUPPORT - An address incompatible with the requested protocol was used."},
};

// snprintf cuts a long text to fit and still terminates it.
void CopyText(char* buffer, size_t size, const char* text) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size, "%s", text);
}

// Converts the seconds and microseconds of a wait to poll's milliseconds (-1: no limit).
int WaitMilliseconds(long seconds, long microseconds) {
    // Only -1 in the microseconds means no limit, whatever the seconds say. Other negative values
    // become 0, because poll would take a negative timeout as endless.
    if (microseconds == -1) return -1;
    if (microseconds < 0) microseconds = 0;
    if (seconds < 0) seconds = 0;
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    // Rounds up, so a short wait does not become a busy loop: 1 microsecond gives 1 ms, and 1 s
    // with 500 microseconds gives 1000 + 1499 / 1000 = 1001 ms.
    const long long ms = static_cast<long long>(seconds) * 1000 + (microseconds + 999) / 1000;
    // poll takes an int, so longer waits are capped at INT_MAX, about 24 days.
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// POLLPRI stands for urgent data. POLLERR, POLLHUP and POLLNVAL are not requested here because
// poll reports them unasked.
short PollEvents(int flags) {
    short events = 0;
    if (flags & kPollRead) events |= POLLIN;
    if (flags & kPollWrite) events |= POLLOUT;
    if (flags & kPollError) events |= POLLPRI;
    return events;
}

int ReadyFlags(short revents, int asked) {
    int ready = 0;
    // A hang-up or error wakes a reader too: its next read reports what happened.
    if ((asked & kPollRead) && (revents & (POLLIN | POLLHUP | POLLERR))) ready |= kPollRead;
    // A refused connect shows up as an error or hang-up, and ConnectTimeout needs it to count as
    // writable so that it can fetch the reason.
    if ((asked & kPollWrite) && (revents & (POLLOUT | POLLERR | POLLHUP))) ready |= kPollWrite;
    if ((asked & kPollError) && (revents & (POLLPRI | POLLERR))) ready |= kPollError;
    return ready;
}

} // namespace

// The buffer receives a text in either case; the result tells whether the code was in the table.
bool WsaErrorText(int code, char* buffer, size_t size) {
    for (const tErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            CopyText(buffer, size, entry.text);
            return true;
        }
    }
    CopyText(buffer, size, "no text available !!");
    return false;
}

bool WsaErrorText(const TSocket& socket, char* buffer, size_t size) {
    return WsaErrorText(socket.LastError(), buffer, size);
}

// ---------------------------------------------------------------------------------------
// Socket

TSocket::TSocket(const TSocket& other) : lastError_(0), owns_(other.owns_) {
    // An owning socket is copied by duplicating its descriptor, so each object can close its own
    // without affecting the other. Both still refer to one open socket and share its state, such
    // as non-blocking mode. A non-owning copy just borrows the same number.
    if (other.handle_ >= 0 && other.owns_) {
        handle_ = fcntl(other.handle_, F_DUPFD_CLOEXEC, 0);
        // A constructor has no result, so a failed duplication shows as a negative handle and an
        // error in lastError_.
        if (handle_ < 0) Fail();
    } else {
        handle_ = other.handle_;
    }
}

TSocket::~TSocket() {
    if (owns_) TSocket::Close();
}

// Returns false so that callers can write "call || Fail()". It must run directly after the failed
// call, before another one changes errno.
bool TSocket::Fail() {
    lastError_ = SocketErrorFromErrno(errno);
    return false;
}

// An owned descriptor is closed first, so the new handle must not be the one already owned. A
// borrowed one is merely forgotten.
void TSocket::Attach(int handle, bool owns) {
    if (owns_) Close();
    handle_ = handle;
    owns_ = owns;
}

// Closes the descriptor even if it is only borrowed; ownership matters to the callers of this
// method. A second Close does nothing and returns true.
bool TSocket::Close() {
    if (handle_ < 0) return true;
    const int handle = handle_;
    // Cleared before the close, so that even a failure leaves no number behind that the system may
    // hand out again.
    handle_ = -1;
    // Linux closes the descriptor even when close reports EINTR: never retry.
    if (::close(handle) != 0) return Fail();
    return true;
}

bool TSocket::CreateUdp(int family) {
    if (owns_) Close();
    handle_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // Ownership is set even if the creation failed; Close ignores a negative handle.
    owns_ = true;
    return handle_ >= 0 || Fail();
}

bool TSocket::CreateTcp(int family) {
    if (owns_) Close();
    handle_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    owns_ = true;
    return handle_ >= 0 || Fail();
}

bool TSocket::Bind(const tSocketAddress& address) {
    return ::bind(handle_, address.SockAddr(), address.Length()) == 0 || Fail();
}

bool TSocket::Listen(int backlog) {
    return ::listen(handle_, backlog) == 0 || Fail();
}

// On failure the client object is left as it was. On success it owns the new descriptor, and
// Attach has closed one it owned before.
bool TSocket::Accept(TSocket& client, tSocketAddressInet* address) {
    // sockaddr_in6 is the larger of the two structures, so one buffer takes a peer of either
    // family.
    sockaddr_in6 peer{};
    socklen_t length = sizeof(peer);
    const int handle =
        ::accept4(handle_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (handle < 0) return Fail();
    client.Attach(handle, true);
    if (address) address->Assign(reinterpret_cast<sockaddr*>(&peer), length);
    return true;
}

bool TSocket::Connect(const tSocketAddress& address) {
    return ::connect(handle_, address.SockAddr(), address.Length()) == 0 || Fail();
}

// Connects in non-blocking mode, waits for the outcome with Poll, and returns the socket to
// blocking mode on success.
bool TSocket::ConnectTimeout(const tSocketAddress& address, int milliseconds) {
    if (!SetNonBlocking(true)) return false;
    if (!Connect(address)) {
        if (lastError_ != kSockErrWouldBlock) return false;
        // Splits the time for Poll: 2500 ms becomes 2 s and 500000 microseconds. A timeout of -1
        // becomes -1000 microseconds, which counts as 0, so it checks once and does not wait
        // forever.
        const int ready = Poll(kPollWrite, milliseconds / 1000, (milliseconds % 1000) * 1000L);
        if (ready <= 0) {
            // Poll records an error only for -1; running out of time is not one, so the code is
            // set here.
            if (ready == 0) lastError_ = kSockErrTimedOut;
            return false;
        }
        // Writable also means "failed": the outcome is in SO_ERROR.
        int error = 0;
        socklen_t length = sizeof(error);
        if (!GetOption(SOL_SOCKET, SO_ERROR, &error, &length)) return false;
        if (error != 0) {
            // The value comes from the option and not from errno, so Fail would record the wrong
            // error.
            lastError_ = SocketErrorFromErrno(error);
            return false;
        }
    }
    return SetNonBlocking(false);
}

bool TSocket::Shutdown(int how) {
    return ::shutdown(handle_, how) == 0 || Fail();
}

// After a bind to port 0 this is how to learn the port the system chose.
bool TSocket::LocalAddress(tSocketAddressInet& address) {
    sockaddr_in6 local{};
    socklen_t length = sizeof(local);
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return Fail();
    return address.Assign(reinterpret_cast<sockaddr*>(&local), length);
}

bool TSocket::PeerAddress(tSocketAddressInet& address) {
    sockaddr_in6 peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(handle_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return Fail();
    return address.Assign(reinterpret_cast<sockaddr*>(&peer), length);
}

bool TSocket::SetOption(int level, int option, const void* value, socklen_t length) {
    return ::setsockopt(handle_, level, option, value, length) == 0 || Fail();
}

bool TSocket::GetOption(int level, int option, void* value, socklen_t* length) {
    return ::getsockopt(handle_, level, option, value, length) == 0 || Fail();
}

bool TSocket::IoControl(unsigned long command, void* argument) {
    return ::ioctl(handle_, command, argument) == 0 || Fail();
}

bool TSocket::SetNonBlocking(bool on) {
    int value = on ? 1 : 0;
    return IoControl(FIONBIO, &value);
}

// If a later step fails, the socket stays open until Close, the next create call or the
// destructor.
bool TSocket::StartStreamServer(const tSocketAddress& address, int backlog, bool reuse) {
    if (!CreateTcp(address.Family())) return false;
    // Must come before Bind, where it takes effect: it allows the port to be bound again while old
    // connections on it are still in TIME_WAIT.
    if (reuse && !SetOption(SOL_SOCKET, SO_REUSEADDR, 1)) return false;
    return Bind(address) && Listen(backlog);
}

// May send fewer bytes than asked; SendAll continues from there. A negative length counts as 0,
// since the cast to size_t would make it enormous.
int TSocket::Send(const void* data, int length, int flags) {
    // A peer that has gone must give an error, not a SIGPIPE that ends the process.
    const ssize_t n =
        ::send(handle_, data, static_cast<size_t>(std::max(length, 0)), flags | MSG_NOSIGNAL);
    if (n < 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(n);
}

// On a stream, 0 for a non-empty buffer means the peer has finished sending; -1 is an error, which
// includes "nothing yet" in non-blocking mode.
int TSocket::Recv(void* buffer, int size, int flags) {
    const ssize_t n = ::recv(handle_, buffer, static_cast<size_t>(std::max(size, 0)), flags);
    if (n < 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(n);
}

// Bytes already sent take precedence over an error: if 600 of 1000 go out and the next call fails,
// the result is 600 and lastError_ has the reason. Only a failure on the first call gives -1.
int TSocket::SendAll(const void* data, int length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        const int n = Send(bytes + sent, length - sent);
        if (n <= 0) return sent > 0 ? sent : n;
        sent += n;
    }
    return sent;
}

int TSocket::SendTo(const void* data, int length, const tSocketAddress& to, int flags) {
    const ssize_t n = ::sendto(handle_, data, static_cast<size_t>(std::max(length, 0)),
                               flags | MSG_NOSIGNAL, to.SockAddr(), to.Length());
    if (n < 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(n);
}

// A datagram socket sends a message whole or not at all, so there the loop ends after one round. A
// length of 0 sends nothing, unlike SendTo, which can send an empty datagram.
int TSocket::SendToAll(const void* data, int length, const tSocketAddress& to) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        const int n = SendTo(bytes + sent, length - sent, to);
        if (n <= 0) return sent > 0 ? sent : n;
        sent += n;
    }
    return sent;
}

// A result of 0 is a real, empty datagram, and -1 is an error or nothing waiting. A datagram
// longer than size is cut, and its remainder is lost.
int TSocket::RecvFrom(void* buffer, int size, tSocketAddressInet* from, int flags) {
    sockaddr_in6 peer{};
    socklen_t length = sizeof(peer);
    const ssize_t n = ::recvfrom(handle_, buffer, static_cast<size_t>(std::max(size, 0)), flags,
                                 reinterpret_cast<sockaddr*>(&peer), &length);
    if (n < 0) {
        Fail();
        return -1;
    }
    if (from) from->Assign(reinterpret_cast<sockaddr*>(&peer), length);
    return static_cast<int>(n);
}

// Returns the kPoll flags that are ready, 0 when the time is up, or -1 with lastError_ set.
int TSocket::Poll(int flags, long seconds, long microseconds) {
    pollfd entry{handle_, PollEvents(flags), 0};
    const int ms = WaitMilliseconds(seconds, microseconds);
    int result;
    // Only an endless wait is resumed after a signal. Resuming a limited one would start its full
    // time again, so the caller gets -1 with kSockErrInterrupted.
    do {
        result = ::poll(&entry, 1, ms);
    } while (result < 0 && errno == EINTR && ms < 0);
    if (result < 0) {
        Fail();
        return -1;
    }
    if (result == 0) return 0;
    // poll itself succeeded although the descriptor is not open, so errno says nothing and the
    // code is set by hand.
    if (entry.revents & POLLNVAL) {
        lastError_ = kSockErrNotSocket;
        return -1;
    }
    return ReadyFlags(entry.revents, flags);
}

// Joins or leaves a group, setting the sending options first. A failure midway leaves the options
// that were already set.
bool TSocket::Multicast(bool join, const tSocketAddress& group, const char* interfaceText, int ttl,
                        bool loop) {
    if (group.Family() == AF_INET) {
        // The IPv4 options are passed as single bytes, while the IPv6 option below takes an int.
        const unsigned char loopValue = loop ? 1 : 0;
        // Clamped before the cast: 300 becomes 255 instead of wrapping round to 44.
        const unsigned char ttlValue = static_cast<unsigned char>(std::clamp(ttl, 0, 255));
        if (!SetOption(IPPROTO_IP, IP_MULTICAST_LOOP, &loopValue, sizeof(loopValue))) return false;
        if (!SetOption(IPPROTO_IP, IP_MULTICAST_TTL, &ttlValue, sizeof(ttlValue))) return false;
        ip_mreq request{};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group.SockAddr())->sin_addr;
        // Without an interface text, the system picks the interface.
        request.imr_interface.s_addr = interfaceText ? inet_addr(interfaceText) : INADDR_ANY;
        return SetOption(IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                         sizeof(request));
    }
    if (group.Family() == AF_INET6) {
        // IPv6 membership names an interface by index, not by address, so a text is refused.
        if (interfaceText) {
            lastError_ = kSockErrInvalid;
            return false;
        }
        const int loopValue = loop ? 1 : 0;
        if (!SetOption(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loopValue, sizeof(loopValue)))
            return false;
        ipv6_mreq request{};
        request.ipv6mr_multiaddr =
            reinterpret_cast<const sockaddr_in6*>(group.SockAddr())->sin6_addr;
        // Index 0 leaves the choice of interface to the system.
        request.ipv6mr_interface = 0;
        return SetOption(IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &request,
                         sizeof(request));
    }
    lastError_ = kSockErrFamily;
    return false;
}

// ---------------------------------------------------------------------------------------
// Socket set

void TSocketSet::Clear() {
    // Resetting the counts is enough, since entries past a list's count are not read.
    for (tList& list : lists_)
        list.count = 0;
    highest_ = -1;
}

// Bit i of the flags selects list i, so one handle can be in up to three lists, at most once in
// each.
void TSocketSet::Add(int handle, int flags) {
    for (int i = 0; i < 3; ++i) {
        if (!(flags & (1 << i))) continue;
        tList& list = lists_[i];
        if (std::find(list.handles, list.handles + list.count, handle) != list.handles + list.count)
            continue;
        // A full list does not take the handle, but the lists that follow are still tried.
        if (list.count >= kMaxHandles) continue;
        // The place may hold a mark from an earlier use; without this, Test could report the
        // handle before Select has run.
        list.ready[list.count] = 0;
        list.handles[list.count++] = handle;
        highest_ = std::max(highest_, handle);
    }
}

// Reads the marks left by the last Select and does no waiting itself. An unknown handle gives 0.
int TSocketSet::Test(int handle) const {
    int flags = 0;
    for (int i = 0; i < 3; ++i) {
        const tList& list = lists_[i];
        for (int k = 0; k < list.count; ++k)
            if (list.handles[k] == handle && list.ready[k]) flags |= 1 << i;
    }
    return flags;
}

// Waits until some entry is ready and marks it for Test. The result counts entries, not handles,
// so a handle ready for both reading and writing counts twice. On failure, a signal included, it
// returns -1 with the old marks already cleared.
int TSocketSet::Select(long seconds, long microseconds) {
    pollfd entries[3 * kMaxHandles];
    int owner[3 * kMaxHandles];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < lists_[i].count; ++k) {
            lists_[i].ready[k] = 0;
            entries[n] = {lists_[i].handles[k], PollEvents(1 << i), 0};
            // Packs list and position into one number. If kMaxHandles were 64, position 5 of list
            // 1 would be 69, and below 69 / 64 gives 1 and 69 % 64 gives 5.
            owner[n++] = i * kMaxHandles + k;
        }
    }
    const int result =
        ::poll(entries, static_cast<nfds_t>(n), WaitMilliseconds(seconds, microseconds));
    if (result < 0) return -1;
    int ready = 0;
    for (int j = 0; j < n; ++j) {
        const int list = owner[j] / kMaxHandles;
        // Each entry is tested only for its own list's flag, so a handle is marked in another list
        // only through its entry there.
        if (ReadyFlags(entries[j].revents, 1 << list)) {
            lists_[list].ready[owner[j] % kMaxHandles] = 1;
            ++ready;
        }
    }
    return ready;
}
