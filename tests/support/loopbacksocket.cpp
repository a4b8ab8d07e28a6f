#include "support/loopbacksocket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <vector>

namespace loopbacksocket {

namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;
// Winsock raises no SIGPIPE, so no flag is needed.
constexpr int SendFlags = 0;
using PollEntry = WSAPOLLFD;

Native native(Handle h) {
    return h == Invalid ? INVALID_SOCKET : Native(h);
}
Handle handle(Native s) {
    return s == INVALID_SOCKET ? Invalid : Handle(s);
}
bool interrupted() {
    const int e = WSAGetLastError();
    // Aborted and reset connections count as interrupted, so accept reports them as worth
    // retrying.
    return e == WSAEINTR || e == WSAECONNABORTED || e == WSAECONNRESET;
}
int pollSockets(PollEntry* entries, int count, int timeoutMs) {
    return WSAPoll(entries, ULONG(count), timeoutMs);
}
// Winsock wants one start-up per process before its first call.
void startUp() {
    // A function-local static runs its initializer once, even with several threads calling.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}
#else
using Native = int;
using Length = socklen_t;
constexpr int SendFlags = MSG_NOSIGNAL; // a closed peer gives EPIPE, not SIGPIPE
using PollEntry = pollfd;

Native native(Handle h) {
    return Native(h);
}
Handle handle(Native s) {
    return s < 0 ? Invalid : Handle(s);
}
bool interrupted() {
    return errno == EINTR || errno == ECONNABORTED;
}
int pollSockets(PollEntry* entries, int count, int timeoutMs) {
    return ::poll(entries, nfds_t(count), timeoutMs);
}
void startUp() {}
#endif

Handle openTcp() {
    startUp();
#ifdef _WIN32
    return handle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
#else
    // SOCK_CLOEXEC keeps the socket from passing into child processes.
    return handle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
#endif
}

sockaddr_in loopbackAddress(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

Handle listenLoopback(int backlog, quint16* port) {
    const Handle s = openTcp();
    if (s == Invalid)
        return Invalid;
#ifndef _WIN32
    // On Windows this would let a second listener take the same port.
    const int yes = 1;
    ::setsockopt(native(s), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    // Port 0 lets the system choose, and getsockname reads back the port it chose; any failed step
    // closes the socket.
    sockaddr_in address = loopbackAddress(0);
    Length length = sizeof address;
    if (::bind(native(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native(s), backlog) != 0 ||
        ::getsockname(native(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(s);
        return Invalid;
    }
    *port = ntohs(address.sin_port);
    return s;
}

Handle connectLoopback(quint16 port) {
    const Handle s = openTcp();
    if (s == Invalid)
        return Invalid;
    const sockaddr_in to = loopbackAddress(port);
    if (::connect(native(s), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(s);
        return Invalid;
    }
    return s;
}

// retry is true only when accept failed with an error counted as interrupted; a listener shut down
// by wakeAccept gives false.
Handle accept(Handle listener, bool* retry) {
#ifdef _WIN32
    const Handle s = handle(::accept(native(listener), nullptr, nullptr));
#else
    const Handle s = handle(::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC));
#endif
    *retry = s == Invalid && interrupted();
    return s;
}

bool sendAll(Handle socket, const char* data, qsizetype size) {
    while (size > 0) {
        // Each call is capped at 2^30 bytes to fit the int that Winsock's send takes; the loop
        // sends the rest.
        const int chunk = int(std::min<qsizetype>(size, 1 << 30));
        const auto sent = ::send(native(socket), data, chunk, SendFlags);
        if (sent < 0) {
#ifndef _WIN32
            if (errno == EINTR)
                continue;
#endif
            return false;
        }
        // A zero-byte send would not advance, so it ends the loop as a failure rather than
        // spinning.
        if (sent == 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

qint64 receive(Handle socket, char* out, qsizetype size) {
    return ::recv(native(socket), out, int(std::min<qsizetype>(size, 1 << 30)), 0);
}

int waitReadable(const Handle* sockets, bool* ready, int count, int timeoutMs) {
    std::vector<PollEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries[size_t(i)].fd = native(sockets[i]);
        entries[size_t(i)].events = POLLIN;
    }
    const int n = pollSockets(entries.data(), count, timeoutMs);
    for (int i = 0; i < count; ++i)
        ready[i] = n > 0 && (entries[size_t(i)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return n < 0 ? -1 : n;
}

void shutdownWrite(Handle socket) {
#ifdef _WIN32
    ::shutdown(native(socket), SD_SEND);
#else
    ::shutdown(native(socket), SHUT_WR);
#endif
}

void shutdownBoth(Handle socket) {
#ifdef _WIN32
    ::shutdown(native(socket), SD_BOTH);
#else
    ::shutdown(native(socket), SHUT_RDWR);
#endif
}

void wakeAccept(Handle listener, quint16 port) {
#ifdef _WIN32
    Q_UNUSED(listener);
    // A throwaway connection gives the blocked accept something to return.
    const Handle knock = connectLoopback(port);
    if (knock != Invalid)
        close(knock);
#else
    Q_UNUSED(port);
    // Shutting a listening socket down makes a blocked accept return Invalid.
    shutdownBoth(listener);
#endif
}

void close(Handle socket) {
    if (socket == Invalid)
        return;
#ifdef _WIN32
    ::closesocket(native(socket));
#else
    ::close(native(socket));
#endif
}

} // namespace loopbacksocket
