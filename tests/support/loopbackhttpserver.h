#pragma once

#include "support/loopbacksocket.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests. It runs
// on threads of its own, so a test may block in a fetch while it answers. One
// request per connection; every reply closes the connection.
class LoopbackHttpServer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path;   // target up to '?'
        QByteArray query;  // after '?', empty when none
        Headers headers;
        QByteArray header(const QByteArray& name) const; // first match, case-insensitive
    };

    struct Reply {
        int status = 200;
        QByteArray reason; // empty: a standard one for the status
        Headers headers;   // sent as given, before Content-Length
        QByteArray body;
        // >= 0: Content-Length announces the whole body, but only this many
        // bytes are sent before the connection is closed.
        qsizetype sendOnly = -1;
        // The connection is accepted and the request read, but nothing is
        // answered until it is released (then the reply is sent) or the
        // server stops (then the connection is closed unanswered).
        bool hold = false;
        // >= 0: only this many bytes of the whole reply (status line and
        // headers included) are sent; then the connection stays open and
        // silent until the server stops.
        qsizetype stallAfter = -1;
        // > 0: the reply goes out in pieces of pieceSize bytes, this many
        // milliseconds apart.
        int pauseMs = 0;
        qsizetype pieceSize = 0;
        // The body is sent chunked, one chunk after another, until the client
        // goes away or the server stops; as a safety net for a client that
        // never stops, the connection is closed after EndlessLimit bytes.
        bool endless = false;
        static constexpr qint64 EndlessLimit = 128 * 1024 * 1024;

        Reply& addHeader(const QByteArray& name, const QByteArray& value) {
            headers.append(qMakePair(name, value));
            return *this;
        }

        static Reply ok(const QByteArray& body, const QByteArray& contentType = "text/html");
        static Reply redirect(const QByteArray& location, int status = 302);
    };

    using Handler = std::function<Reply(const Request&)>;

    LoopbackHttpServer(); // listens at once
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return port_; }
    QByteArray baseUrl() const; // "http://127.0.0.1:<port>"
    QByteArray url(const QByteArray& target) const { return baseUrl() + target; }

    // Handlers by path (without the query). Unknown paths get the fallback,
    // by default a 404 with a short body.
    void on(const QByteArray& path, Handler handler);
    void on(const QByteArray& path, const Reply& reply);
    void setFallback(Handler handler);
    // path -> path/1 -> ... -> path/<count>; the last one redirects to target.
    void redirectChain(const QByteArray& path, int count, const QByteArray& target);

    QList<Request> requests() const;
    int requestCount(const QByteArray& path = {}) const; // empty: all paths
    void clearRequests();
    // Waits until at least n requests have been read (handlers not yet necessarily run).
    bool waitForRequests(int n, int timeoutMs = 5000) const;

    void releaseHeld();       // every request held so far (Reply::hold) gets its reply
    void releaseOldestHeld(); // only the earliest request still held
    void stop();              // closes everything, held connections included; joins the threads
    qint64 bodyBytesSent() const { return bodyBytesSent_; } // of endless replies so far

private:
    void acceptLoop();
    void serve(loopbacksocket::Handle socket);
    Reply dispatch(const Request& request);

    loopbacksocket::Handle listener_ = loopbacksocket::Invalid;
    quint16 port_ = 0;
    std::atomic_bool stopping_{false};
    std::atomic<qint64> bodyBytesSent_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<QByteArray, Handler> handlers_;
    Handler fallback_;
    QList<Request> requests_;
    quint64 heldTickets_ = 0;  // held requests get tickets in turn
    quint64 releasedUpTo_ = 0; // tickets below this are answered
    std::list<std::thread> connections_;
    QList<loopbacksocket::Handle> openSockets_;
};
