#include "shell/updatecheck.h"

#include "query/httpfetch.h"

#include <QStringDecoder>

namespace updatecheck {

QString decodeReply(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    return gb.decode(body);
}

std::optional<QString> versionToOffer(const QString& trimmedReply, const QString& runningVersion) {
    if (!trimmedReply.startsWith(QLatin1Char('|')))
        return std::nullopt;
    const QString version = trimmedReply.mid(1);
    // Any other version is offered, a lower one too.
    if (version.isEmpty() || version == runningVersion)
        return std::nullopt;
    return version;
}

} // namespace updatecheck

void update_check::launch(const QByteArray& url, QObject* context,
                          std::function<void(bool ok, const QString& reply)> handler) {
    auto* worker = new update_check(url);
    // Signal delivery across threads is safe against the receiver's
    // destruction: a reply for a window that is gone is simply not delivered.
    connect(worker, &update_check::handOver, context, std::move(handler), Qt::QueuedConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

update_check::update_check(QByteArray url) : url_(std::move(url)) {}

void update_check::run() {
    FetchOptions options;
    options.followRedirects = false;
    options.cookies = false;
    const FetchResult result = httpGet(url_, options);
    // A redirect or an error status is a failure, like no connection at all.
    const bool ok = result.ok && result.status >= 200 && result.status < 300;
    emit handOver(ok, ok ? updatecheck::decodeReply(result.body) : QString());
}
