#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <optional>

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

// The worker that fetches the update address: its own libcurl handle, no
// redirects followed, no headers of ours. Only a 2xx reply counts; any failure
// (no connection, an error status, a redirect) is swallowed. Either way it
// ends by emitting handOver, which receivers take as a queued call on their
// own thread.
class update_check : public QThread {
    Q_OBJECT
public:
    // Starts a check at once. The handler runs on the thread of `context`
    // once the request has ended; when `context` is gone by then, the reply
    // is dropped. The worker frees itself; nobody waits for it.
    static void launch(const QByteArray& url, QObject* context, std::function<void(bool ok, const QString& reply)> handler);

    explicit update_check(QByteArray url);

signals:
    void handOver(bool ok, const QString& reply);

protected:
    void run() override;

private:
    QByteArray url_;
};
