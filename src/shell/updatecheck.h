#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class WorkerChannel;

// Asking the maker's update service, once per start, which version is
// current.
namespace updatecheck {

// The reply body as text: UTF-8, or GB18030 when the bytes are not valid
// UTF-8 (an ASCII reply reads the same either way).
QString decodeReply(const QByteArray& body);

// The version a reply announces, when the user should be offered it: the
// reply (already trimmed) is "|" followed by a non-empty version text that
// differs from the running version in any character or letter case.
std::optional<QString> versionToOffer(const QString& trimmedReply, const QString& runningVersion);

} // namespace updatecheck

// The worker that fetches the update address on a thread of its own: its own
// libcurl handle, no redirects followed, no headers of ours. Only a 2xx reply
// counts; any failure (no connection, an error status, a redirect) is
// swallowed. Either way it ends by posting the hand-over through the channel,
// which runs it on the window's thread, or drops it once the window has
// closed (closing also ends a transfer still under way).
class update_check {
public:
    using HandOver = std::function<void(bool ok, const QString& reply)>;

    // Starts at once; the worker frees itself, nobody waits for it.
    static void start(QByteArray url, std::shared_ptr<WorkerChannel> channel, HandOver handOver);
    // Workers started and not yet ended: once none is left, every hand-over
    // they will ever make has been posted.
    static int running();

private:
    update_check(QByteArray url, std::shared_ptr<WorkerChannel> channel, HandOver handOver);
    void run();

    QByteArray url_;
    std::shared_ptr<WorkerChannel> channel_;
    HandOver handOver_;
};
