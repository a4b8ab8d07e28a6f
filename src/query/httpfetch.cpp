#include "query/httpfetch.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct Transfer {
    QByteArray body;
    const std::atomic_bool* abort = nullptr;
    bool tooLarge = false; // the reply reached MaxReplyBytes
    bool outOfMemory = false;
};

// Both callbacks are called from C: nothing may be thrown out of them.
size_t collect(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        if (transfer->abort && transfer->abort->load())
            return 0; // ends the transfer with a write error
        const size_t bytes = size * count;
        const size_t room = size_t(MaxReplyBytes - transfer->body.size());
        if (bytes > room) {
            // Real result pages are far smaller: keep what fits and end the
            // transfer as a broken one.
            transfer->body.append(data, qsizetype(room));
            transfer->tooLarge = true;
            return 0;
        }
        transfer->body.append(data, qsizetype(bytes));
        return bytes;
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->abort && transfer->abort->load() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

FetchResult fetchOnce(const QByteArray& url, const FetchOptions& options, CURLcode& code) {
    FetchResult result;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        code = CURLE_FAILED_INIT;
        result.error = QStringLiteral("cannot create an HTTP client");
        return result;
    }
    CURL* h = easy.get();
    Transfer transfer;
    transfer.abort = options.abort;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // A request waits as long as the peer keeps the connection open.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
    if (!options.userAgent.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.constData());
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (!options.accept.isEmpty()) {
        const QByteArray line = "Accept: " + options.accept;
        headers.reset(curl_slist_append(nullptr, line.constData()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }
    if (options.cookies)
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // in memory only, gone with the handle

    code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    const bool success = status >= 200 && status < 300;

    if (code == CURLE_OK && success) {
        result.ok = true;
        result.body = std::move(transfer.body);
        return result;
    }
    if (code == CURLE_OK) {
        result.error = QStringLiteral("HTTP status %1").arg(status);
        return result;
    }
    if (code == CURLE_TOO_MANY_REDIRECTS) {
        result.error = QStringLiteral("too many redirects");
        return result;
    }
    // A transfer broken after part of a 2xx body keeps that part.
    if (success && !(options.abort && options.abort->load()))
        result.body = std::move(transfer.body);
    if (transfer.tooLarge)
        result.error = QStringLiteral("reply larger than %1 bytes").arg(MaxReplyBytes);
    else if (transfer.outOfMemory)
        result.error = QStringLiteral("out of memory while receiving the reply");
    else
        result.error = QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(code));
    return result;
}

} // namespace

QByteArray percentEncodeUnsafe(const QByteArray& url) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

FetchResult httpGet(const QByteArray& url, const FetchOptions& options) {
    CURLcode code = CURLE_OK;
    FetchResult result = fetchOnce(url, options, code);
    if (code == CURLE_URL_MALFORMAT) {
        const QByteArray encoded = percentEncodeUnsafe(url);
        if (encoded != url)
            result = fetchOnce(encoded, options, code);
    }
    return result;
}
