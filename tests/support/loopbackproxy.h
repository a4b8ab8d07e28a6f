#pragma once

#include "support/loopbacksocket.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A small HTTP or SOCKS5 proxy on 127.0.0.1 for tests. It passes requests on
// to servers on 127.0.0.1 only (anything else is refused) and records what it
// was asked for: for HTTP the request line's absolute address
// ("http://127.0.0.1:PORT/path"), for SOCKS5 "host:port"; and the log-in
// sent ("user:password"), when any.
class LoopbackProxy {
public:
    enum class Kind { Http, Socks5 };
    explicit LoopbackProxy(Kind kind);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    quint16 port() const { return port_; }
    QList<QByteArray> targets() const;
    QList<QByteArray> logins() const;

private:
    void acceptLoop();
    void serve(loopbacksocket::Handle client);
    void serveHttp(loopbacksocket::Handle client);
    void serveSocks(loopbacksocket::Handle client);
    void relay(loopbacksocket::Handle a, loopbacksocket::Handle b);
    void record(const QByteArray& target, const QByteArray& login);

    Kind kind_;
    loopbacksocket::Handle listener_ = loopbacksocket::Invalid;
    quint16 port_ = 0;
    std::atomic_bool stop_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    QList<QByteArray> targets_;
    QList<QByteArray> logins_;
};
