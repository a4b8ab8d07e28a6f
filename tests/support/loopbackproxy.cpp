#include "support/loopbackproxy.h"

#include <QUrl>

namespace {

using loopbacksocket::Handle;
using loopbacksocket::Invalid;

// Waits up to 100 ms at a time so that the stop flag is seen.
bool readable(Handle fd, const std::atomic_bool& stop) {
    // Time-outs just loop until the socket is ready or stop is set; hang-up and error also count
    // as ready, so a true result does not promise data.
    while (!stop) {
        bool ready = false;
        const int n = loopbacksocket::waitReadable(&fd, &ready, 1, 100);
        if (n > 0)
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

// Fails when the peer closes early (receive gives 0), on an error or on stop; bytes already read
// stay in out.
bool readExactly(Handle fd, char* out, size_t size, const std::atomic_bool& stop) {
    size_t got = 0;
    while (got < size) {
        if (!readable(fd, stop))
            return false;
        const qint64 n = loopbacksocket::receive(fd, out + got, qsizetype(size - got));
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool sendAll(Handle fd, const QByteArray& bytes) {
    return loopbacksocket::sendAll(fd, bytes.constData(), bytes.size());
}

bool isLoopback(const QByteArray& host) {
    return host == "127.0.0.1" || host == "localhost";
}

} // namespace

LoopbackProxy::LoopbackProxy(Kind kind) : kind_(kind) {
    listener_ = loopbacksocket::listenLoopback(16, &port_);
    if (listener_ == Invalid)
        qFatal("loopback proxy: cannot listen");
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackProxy::~LoopbackProxy() {
    stop_ = true;
    acceptor_.join();
    loopbacksocket::close(listener_);
    // The acceptor is joined first, so no thread is added after the swap; joining outside the lock
    // matters because connection threads call record, which takes the same mutex.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connections_);
    }
    for (std::thread& t : threads)
        t.join();
}

QList<QByteArray> LoopbackProxy::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

QList<QByteArray> LoopbackProxy::logins() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

void LoopbackProxy::record(const QByteArray& target, const QByteArray& login) {
    std::lock_guard lock(mutex_);
    targets_ << target;
    if (!login.isEmpty())
        logins_ << login;
}

void LoopbackProxy::acceptLoop() {
    while (readable(listener_, stop_)) {
        bool retry = false;
        // A failed accept, interrupted or not, just goes back to polling; retry is not consulted.
        const Handle client = loopbacksocket::accept(listener_, &retry);
        if (client == Invalid)
            continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            serve(client);
            loopbacksocket::close(client);
        });
    }
}

void LoopbackProxy::serve(Handle client) {
    if (kind_ == Kind::Http)
        serveHttp(client);
    else
        serveSocks(client);
}

void LoopbackProxy::serveHttp(Handle client) {
    QByteArray head;
    char c;
    // One byte at a time, so nothing past the blank line is consumed and any request body stays in
    // the socket for relay to pass on. At the 64 KiB cap the partial head is used as it is.
    while (!head.endsWith("\r\n\r\n") && head.size() < 65536) {
        if (!readExactly(client, &c, 1, stop_))
            return;
        head += c;
    }
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray absolute = first.value(1);
    QByteArray login;
    QByteArray forward = first.value(0) + ' ';
    const QUrl url(QString::fromLatin1(absolute));
    forward += url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        forward += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    forward += " HTTP/1.1\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QByteArray name = line.left(line.indexOf(':')).toLower();
        // These credentials are taken off rather than forwarded: the word after the scheme is
        // base64-decoded into the log-in.
        if (name == "proxy-authorization") {
            const QList<QByteArray> parts = line.mid(line.indexOf(':') + 1).trimmed().split(' ');
            login = QByteArray::fromBase64(parts.value(1));
            continue;
        }
        if (name == "proxy-connection" || name == "connection")
            continue;
        forward += line + "\r\n";
    }
    // The client's connection headers were dropped and this replaces them, so the server closes
    // after its reply, which ends relay.
    forward += "Connection: close\r\n\r\n";
    record(absolute, login);
    // The target was recorded before this, so refused ones are logged too; url.port(80) falls back
    // to 80 when the address names no port.
    const Handle server =
        isLoopback(url.host().toLatin1()) ? loopbacksocket::connectLoopback(quint16(url.port(80))) : Invalid;
    if (server == Invalid) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (sendAll(server, forward))
        relay(client, server);
    loopbacksocket::close(server);
}

void LoopbackProxy::serveSocks(Handle client) {
    char greeting[2];
    if (!readExactly(client, greeting, 2, stop_) || greeting[0] != 5)
        return;
    // The greeting's second byte is the count of method bytes that follow.
    QByteArray methods(quint8(greeting[1]), 0);
    if (!readExactly(client, methods.data(), size_t(methods.size()), stop_))
        return;
    QByteArray login;
    // Any user name and password are accepted; the sub-negotiation is read only to log them as
    // "user:password".
    if (methods.contains(char(2))) {
        // User name and password (RFC 1929).
        sendAll(client, QByteArray("\x05\x02", 2));
        char version[2];
        if (!readExactly(client, version, 2, stop_))
            return;
        QByteArray user(quint8(version[1]), 0);
        char length;
        if (!readExactly(client, user.data(), size_t(user.size()), stop_) ||
            !readExactly(client, &length, 1, stop_))
            return;
        QByteArray password(quint8(length), 0);
        if (!readExactly(client, password.data(), size_t(password.size()), stop_))
            return;
        login = user + ':' + password;
        sendAll(client, QByteArray("\x01\x00", 2));
    } else {
        sendAll(client, QByteArray("\x05\x00", 2));
    }
    char request[4];
    // Only command 1, connect in SOCKS5, is served; other commands close the connection
    // unanswered.
    if (!readExactly(client, request, 4, stop_) || request[1] != 1)
        return;
    QByteArray host;
    // Type 3 is a length-prefixed name, type 1 four address bytes turned into dotted form; any
    // other type ends the connection.
    if (request[3] == 3) {
        char length;
        if (!readExactly(client, &length, 1, stop_))
            return;
        host.resize(quint8(length));
        if (!readExactly(client, host.data(), size_t(host.size()), stop_))
            return;
    } else if (request[3] == 1) {
        unsigned char a[4];
        if (!readExactly(client, reinterpret_cast<char*>(a), 4, stop_))
            return;
        host = QByteArray::number(a[0]) + '.' + QByteArray::number(a[1]) + '.' + QByteArray::number(a[2]) +
               '.' + QByteArray::number(a[3]);
    } else {
        return;
    }
    unsigned char p[2];
    if (!readExactly(client, reinterpret_cast<char*>(p), 2, stop_))
        return;
    const quint16 port = quint16(p[0] << 8 | p[1]);
    record(host + ':' + QByteArray::number(port), login);
    const Handle server = isLoopback(host) ? loopbacksocket::connectLoopback(port) : Invalid;
    if (server == Invalid) {
        sendAll(client, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)); // connection refused
        return;
    }
    sendAll(client, QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
    relay(client, server);
    loopbacksocket::close(server);
}

void LoopbackProxy::relay(Handle a, Handle b) {
    char buffer[16384];
    const Handle ends[2] = {a, b};
    // Each wait lasts up to 100 ms so stop is seen; a side that closes or fails ends both
    // directions, with no half-close.
    while (!stop_) {
        bool ready[2] = {};
        if (loopbacksocket::waitReadable(ends, ready, 2, 100) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!ready[i])
                continue;
            const qint64 got = loopbacksocket::receive(ends[i], buffer, sizeof buffer);
            if (got <= 0 || !sendAll(ends[1 - i], QByteArray(buffer, qsizetype(got))))
                return;
        }
    }
}
