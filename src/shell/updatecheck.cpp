/*
 * Fetches the update address on a worker thread and judges its reply. start hands a new
 * update_check to startCounted together with the workersRunning counter that running reads; the
 * job runs the fetch, then frees the worker. The outcome of run reaches the window only through
 * the channel's post.
 */
#include "shell/updatecheck.h"

#include "common/gbk.h"
#include "common/workerchannel.h"
#include "query/httpfetch.h"

#include <QStringDecoder>
#include <atomic>

namespace {
std::atomic_int workersRunning{0};
}

namespace updatecheck {

QString decodeReply(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    // Stateless strict UTF-8 comes first; any invalid sequence sends the whole body to the GBK
    // decoder instead.
    if (!utf8.hasError())
        return text;
    return gbk::decode(body);
}

std::optional<QString> versionToOffer(const QString& trimmedReply, const QString& runningVersion) {
    // Example: reply "|2.1" with running "2.0" gives "2.1"; "|2.0", "|" or "2.1" without the bar
    // give nothing.
    if (!trimmedReply.startsWith(QLatin1Char('|')))
        return std::nullopt;
    const QString version = trimmedReply.mid(1);
    // Any other version is offered, a lower one too.
    if (version.isEmpty() || version == runningVersion)
        return std::nullopt;
    return version;
}

} // namespace updatecheck

void update_check::start(QByteArray url, std::shared_ptr<WorkerChannel> channel, HandOver handOver) {
    auto worker = std::unique_ptr<update_check>(
        new update_check(std::move(url), std::move(channel), std::move(handOver)));
    startCounted(workersRunning, [worker = std::move(worker)]() mutable {
        worker->run();
        worker.reset();
    });
}

int update_check::running() {
    return workersRunning.load();
}

update_check::update_check(QByteArray url, std::shared_ptr<WorkerChannel> channel, HandOver handOver)
    : url_(std::move(url)), channel_(std::move(channel)), handOver_(std::move(handOver)) {}

void update_check::run() {
    FetchOptions options;
    options.followRedirects = false;
    options.cookies = false;
    options.abort = channel_->abortFlag();
    const FetchResult result = httpGet(url_, options);
    // A redirect or an error status is a failure, like no connection at all.
    const bool ok = result.ok && result.status >= 200 && result.status < 300;
    const QString reply = ok ? updatecheck::decodeReply(result.body) : QString();
    channel_->post([handOver = handOver_, ok, reply] { handOver(ok, reply); });
}
