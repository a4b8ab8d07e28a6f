/*
 * Runs one query step on a counted worker thread. A skipped job only posts skipped. Otherwise it
 * posts started to the UI thread through the channel and fetches the job's URL with fixed
 * browser-like headers. It then cuts a value out of the reply between the GBK-encoded markers and
 * posts finished with that value and any proxy failure. Once the channel's abort flag is set,
 * nothing more is posted.
 */
#include "query/httpcheck.h"

#include "common/gbk.h"
#include "query/httpfetch.h"
#include "query/replycut.h"

#include <atomic>

namespace {
std::atomic_int workersRunning{0};
}

const QByteArray http_check::UserAgent = "Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1)";
const QByteArray http_check::Accept = "text/html, */*";

void http_check::start(QueryJob job, QueryHandlers handlers, std::shared_ptr<WorkerChannel> channel) {
    auto worker =
        std::unique_ptr<http_check>(new http_check(std::move(job), std::move(handlers), std::move(channel)));
    startCounted(workersRunning, [worker = std::move(worker)]() mutable {
        worker->run();
        worker.reset();
    });
}

int http_check::running() {
    return workersRunning.load();
}

void http_check::run() {
    const QueryJob job = job_;
    // A skipped job posts skipped and never started, matching the order QueryHandlers describes.
    if (job.skip) {
        channel_->post([job, skipped = handlers_.skipped] { skipped(job); });
        return;
    }
    channel_->post([job, started = handlers_.started] { started(job); });

    FetchOptions options;
    options.userAgent = UserAgent;
    options.accept = Accept;
    options.abort = channel_->abortFlag();
    // A failed fetch counts as an empty reply, or the part that arrived.
    const FetchResult reply = httpGet(gbk::encode(job.url), options);
    // Checked after the fetch because httpGet returns a result, possibly with a partial body, even
    // when the abort flag stops it; without this check, finished would still be posted.
    if (channel_->abortFlag()->load())
        return; // abandoned: the window is gone

    const std::optional<qint32> value =
        replycut::valueOfReply(reply.body, gbk::encode(job.beginMarker), gbk::encode(job.endMarker));
    QueryJob done = job;
    if (reply.proxyFailed)
        done.proxyFailure = options.proxy.describe();
    channel_->post([done, value, finished = handlers_.finished] { finished(done, value); });
}
