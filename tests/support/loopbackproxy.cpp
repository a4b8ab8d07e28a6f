#include "support/loopbackproxy.h"

#include <QUrl>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits up to 100 ms at a time so that the stop flag is seen.
bool readable(int fd, const std::atomic_bool& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n > 0)
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

bool readExactly(int fd, char* out, size_t size, const std::atomic_bool& stop) {
    size_t got = 0;
    while (got < size) {
        if (!readable(fd, stop))
            return false;
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// A connection to 127.0.0.1:port, or -1.
int connectLoopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isLoopback(const QByteArray& host) {
    return host == "127.0.0.1" || host == "localhost";
}

} // namespace

LoopbackProxy::LoopbackProxy(Kind kind) : kind_(kind) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        qFatal("loopback proxy: cannot listen");
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackProxy::~LoopbackProxy() {
    stop_ = true;
    acceptor_.join();
    ::close(listener_);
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
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            serve(client);
            ::close(client);
        });
    }
}

void LoopbackProxy::serve(int client) {
    if (kind_ == Kind::Http)
        serveHttp(client);
    else
        serveSocks(client);
}

void LoopbackProxy::serveHttp(int client) {
    QByteArray head;
    char c;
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
        if (name == "proxy-authorization") {
            const QList<QByteArray> parts = line.mid(line.indexOf(':') + 1).trimmed().split(' ');
            login = QByteArray::fromBase64(parts.value(1));
            continue;
        }
        if (name == "proxy-connection" || name == "connection")
            continue;
        forward += line + "\r\n";
    }
    forward += "Connection: close\r\n\r\n";
    record(absolute, login);
    const int server = isLoopback(url.host().toLatin1()) ? connectLoopback(quint16(url.port(80))) : -1;
    if (server < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (sendAll(server, forward))
        relay(client, server);
    ::close(server);
}

void LoopbackProxy::serveSocks(int client) {
    char greeting[2];
    if (!readExactly(client, greeting, 2, stop_) || greeting[0] != 5)
        return;
    QByteArray methods(quint8(greeting[1]), 0);
    if (!readExactly(client, methods.data(), size_t(methods.size()), stop_))
        return;
    QByteArray login;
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
    if (!readExactly(client, request, 4, stop_) || request[1] != 1)
        return;
    QByteArray host;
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
    const int server = isLoopback(host) ? connectLoopback(port) : -1;
    if (server < 0) {
        sendAll(client, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)); // connection refused
        return;
    }
    sendAll(client, QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
    relay(client, server);
    ::close(server);
}

void LoopbackProxy::relay(int a, int b) {
    char buffer[16384];
    while (!stop_) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const int n = ::poll(p, 2, 100);
        if (n < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(p[1 - i].fd, QByteArray(buffer, got)))
                return;
        }
    }
}
