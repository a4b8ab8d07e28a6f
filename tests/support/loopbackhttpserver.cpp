#include "support/loopbackhttpserver.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Statuses not listed get the phrase "Status" unless the reply sets its own reason.
QByteArray reasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

using loopbacksocket::Handle;
using loopbacksocket::sendAll;

} // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const {
    // Names compare in any letter case and the first match wins; a missing header gives an empty
    // array, as does one with an empty value.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::ok(const QByteArray& body,
                                                        const QByteArray& contentType) {
    Reply reply;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::redirect(const QByteArray& location, int status) {
    Reply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = loopbacksocket::listenLoopback(64, &port_);
    // Throws rather than leave a server with no port.
    if (listener_ == loopbacksocket::Invalid)
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

QByteArray LoopbackHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + QByteArray::number(port_);
}

void LoopbackHttpServer::on(const QByteArray& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Registering a path again replaces its handler; this can happen while requests are served.
    handlers_[path] = std::move(handler);
}

void LoopbackHttpServer::on(const QByteArray& path, const Reply& reply) {
    // The reply is copied into the handler, so each request to the path gets the same reply.
    on(path, [reply](const Request&) { return reply; });
}

void LoopbackHttpServer::setFallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

void LoopbackHttpServer::redirectChain(const QByteArray& path, int count, const QByteArray& target) {
    // redirectChain("/r", 3, "/end") registers /r to /r/1, /r/1 to /r/2 and /r/2 to /end; a count
    // of 0 registers nothing.
    for (int i = 0; i < count; ++i) {
        const QByteArray from = i == 0 ? path : path + '/' + QByteArray::number(i);
        const QByteArray to = i + 1 == count ? target : path + '/' + QByteArray::number(i + 1);
        on(from, Reply::redirect(to));
    }
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackHttpServer::requestCount(const QByteArray& path) const {
    std::lock_guard lock(mutex_);
    // An empty path counts every request.
    if (path.isEmpty())
        return int(requests_.size());
    int count = 0;
    for (const Request& request : requests_)
        count += request.path == path ? 1 : 0;
    return count;
}

void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool LoopbackHttpServer::waitForRequests(int n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // True as soon as n requests are recorded, including earlier ones, so clear them first to wait
    // for new ones; false at timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= n; });
}

void LoopbackHttpServer::releaseHeld() {
    std::lock_guard lock(mutex_);
    // Tickets are numbered from 0 in arrival order and a held reply goes out once its ticket is
    // below releasedUpTo_, so this frees every reply held so far while later held replies still
    // wait.
    releasedUpTo_ = heldTickets_;
    changed_.notify_all();
}

void LoopbackHttpServer::releaseOldestHeld() {
    std::lock_guard lock(mutex_);
    // Frees one more in arrival order; nothing when none is waiting.
    if (releasedUpTo_ < heldTickets_)
        ++releasedUpTo_;
    changed_.notify_all();
}

void LoopbackHttpServer::stop() {
    // A second call returns at once.
    if (stopping_.exchange(true))
        return;
    // Wakes the blocked accept so the loop sees stopping_.
    loopbacksocket::wakeAccept(listener_, port_);
    {
        std::lock_guard lock(mutex_);
        // Shutting the sockets ends blocking receives; the notify wakes held and stalled replies,
        // which then see stopping_.
        for (Handle socket : openSockets_)
            loopbacksocket::shutdownBoth(socket);
        changed_.notify_all();
    }
    // The accept thread is joined before connections_ is taken, so no thread is added while they
    // are joined; joining happens outside the mutex because serve threads take it.
    if (acceptThread_.joinable())
        acceptThread_.join();
    loopbacksocket::close(listener_);
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connections_);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void LoopbackHttpServer::acceptLoop() {
    while (!stopping_) {
        bool retry = false;
        const Handle socket = loopbacksocket::accept(listener_, &retry);
        if (socket == loopbacksocket::Invalid) {
            if (retry)
                continue;
            return; // shut down
        }
        // Checked under the mutex stop also takes, so a socket accepted during stop is closed here
        // instead of missing the shutdown.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            loopbacksocket::close(socket);
            return;
        }
        openSockets_.append(socket);
        // Connection threads are joined only by stop.
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

LoopbackHttpServer::Reply LoopbackHttpServer::dispatch(const Request& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const auto found = handlers_.find(request.path);
        handler = found != handlers_.end() ? found->second : fallback_;
    }
    if (handler)
        return handler(request);
    Reply reply;
    reply.status = 404;
    reply.body = "<html>not found</html>";
    return reply;
}

void LoopbackHttpServer::serve(Handle socket) {
    QByteArray head;
    char buffer[4096];
    // Reads until the blank line ending the head; a closed or failing socket ends the read, and a
    // head without that line gets no reply. Any request body is not read.
    while (!head.contains("\r\n\r\n")) {
        const qint64 got = loopbacksocket::receive(socket, buffer, sizeof buffer);
        if (got <= 0)
            break;
        head.append(buffer, got);
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    bool answered = false;
    if (end >= 0) {
        Request request;
        const QList<QByteArray> lines = head.left(end).split('\n');
        // Missing parts of the request line come out empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a name before the colon are skipped.
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The handler runs first, so that a request counted by
        // waitForRequests() is already holding its ticket.
        const Reply reply = dispatch(request);
        bool send = true;
        std::unique_lock lock(mutex_);
        requests_.append(request);
        // Only held replies take a ticket.
        const quint64 ticket = reply.hold ? heldTickets_++ : 0;
        changed_.notify_all();
        if (reply.hold) {
            changed_.wait(lock, [&] { return stopping_ || ticket < releasedUpTo_; });
            // A reply still held when the server stops is never sent.
            send = !stopping_;
        }
        lock.unlock();
        if (send) {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                             (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
            for (const auto& [key, value] : reply.headers)
                out += key + ": " + value + "\r\n";
            // Chunked: the body is sent again and again as one chunk until EndlessLimit bytes, a
            // failed send, or stop. An empty body sends nothing, not even the head.
            if (reply.endless) {
                out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                // The chunk size is in hex: a 10-byte body gives "a", CRLF, the body, CRLF.
                const QByteArray chunk =
                    QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n";
                bool open = !reply.body.isEmpty() && sendAll(socket, out.constData(), out.size());
                for (qint64 sent = 0; open && !stopping_ && sent < Reply::EndlessLimit;
                     sent += reply.body.size()) {
                    open = sendAll(socket, chunk.constData(), chunk.size());
                    if (open)
                        bodyBytesSent_ += reply.body.size();
                }
            } else {
                // Content-Length is always the full body size, so with a 100-byte body and
                // sendOnly 40 the client is promised 100 bytes and gets 40.
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                out += "Connection: close\r\n\r\n";
                out += reply.sendOnly >= 0 ? reply.body.left(reply.sendOnly) : reply.body;
                // stallAfter counts bytes of the whole response, head included.
                if (reply.stallAfter >= 0)
                    out.truncate(reply.stallAfter);
                if (reply.pauseMs > 0 && reply.pieceSize > 0) {
                    // With pieceSize 10 and 25 bytes out, pieces of 10, 10 and 5 go, with a pause
                    // before the second and third.
                    for (qsizetype at = 0; at < out.size() && !stopping_; at += reply.pieceSize) {
                        if (at > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
                        sendAll(socket, out.constData() + at, std::min(reply.pieceSize, out.size() - at));
                    }
                } else {
                    sendAll(socket, out.constData(), out.size());
                }
                if (reply.stallAfter >= 0) {
                    // After a stall the connection stays open until stop.
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stopping_.load(); });
                }
            }
            answered = true;
        }
    }
    if (answered)
        loopbacksocket::shutdownWrite(socket);
    {
        std::lock_guard lock(mutex_);
        openSockets_.removeOne(socket);
    }
    loopbacksocket::close(socket);
}
