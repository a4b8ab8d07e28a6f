#include "query/httpfetch.h"

#include <curl/curl.h>
#include <mutex>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> defaultConnectMs{FetchTimeouts{}.connectMs};
std::atomic<int> defaultStallMs{FetchTimeouts{}.stallMs};

struct Transfer {
    QByteArray body;
    QByteArray location; // the Location header of the reply under way
    const std::atomic_bool* abort = nullptr;
    int stallMs = 0;
    Clock::time_point lastByte; // when the peer last sent anything
    bool stalled = false;
    bool tooLarge = false; // the reply reached MaxReplyBytes
    bool outOfMemory = false;
};

bool aborted(const Transfer& transfer) {
    return transfer.abort && transfer.abort->load();
}

// The callbacks are called from C: nothing may be thrown out of them.
size_t collect(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        if (aborted(*transfer))
            return 0; // ends the transfer with a write error
        transfer->lastByte = Clock::now();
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

size_t headerLine(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        transfer->lastByte = Clock::now();
        const QByteArray line = QByteArray::fromRawData(data, qsizetype(length));
        if (line.startsWith("HTTP/"))
            transfer->location.clear(); // a new reply, after an interim one
        else if (line.size() > 9 && qstrnicmp(line.constData(), "Location:", 9) == 0)
            transfer->location = line.mid(9).trimmed();
        return length;
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return aborted(*static_cast<Transfer*>(user)) ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One transfer of the easy handle, watched for a peer that stops sending: the
// wait for the network never outlasts the time left before the stall
// time-out, nor the time until the abort flag is looked at again.
CURLcode performWatched(CURLM* multi, CURL* easy, Transfer& transfer) {
    constexpr int AbortCheckMs = 100;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                code = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (aborted(transfer)) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int waitMs = AbortCheckMs;
        if (transfer.stallMs > 0) {
            const auto silent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.lastByte)
                    .count();
            if (silent >= transfer.stallMs) {
                transfer.stalled = true;
                code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            waitMs = int(std::min<long long>(waitMs, transfer.stallMs - silent));
        }
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return code;
}

// The target of a Location header, relative ones taken against the URL that
// gave it; empty when it cannot be made a URL.
QByteArray resolveLocation(const char* base, const QByteArray& location) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.constData(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
            CURLUE_OK)
        return {};
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return {};
    const QByteArray out(text);
    curl_free(text);
    return out;
}

} // namespace

namespace {

std::mutex proxyMutex;
ProxySetting currentProxy;

void applyProxy(CURL* h, const ProxySetting& proxy, const QByteArray& host, const QByteArray& user,
                const QByteArray& password) {
    // Set even when none: the environment (http_proxy, ALL_PROXY, NO_PROXY)
    // has no say.
    if (!proxy.used()) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, host.constData());
    curl_easy_setopt(h, CURLOPT_PROXYPORT, long(proxy.port));
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // SOCKS5 with the name resolved by the proxy: the network that needs a
    // proxy often cannot resolve outside names itself.
    curl_easy_setopt(
        h, CURLOPT_PROXYTYPE,
        long(proxy.kind == ProxySetting::Kind::Socks5 ? CURLPROXY_SOCKS5_HOSTNAME : CURLPROXY_HTTP));
    if (!proxy.user.isEmpty()) {
        // Separate options: a ':' in either is taken as it is.
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password.constData());
    }
}

// Through a proxy, a connection that cannot be made is the proxy's: the
// proxy makes the one to the server.
bool isProxyFailure(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT || code == CURLE_PROXY;
}

} // namespace

ProxySetting defaultFetchProxy() {
    std::lock_guard lock(proxyMutex);
    return currentProxy;
}

void setDefaultFetchProxy(const ProxySetting& proxy) {
    std::lock_guard lock(proxyMutex);
    currentProxy = proxy;
}

FetchTimeouts defaultFetchTimeouts() {
    return {defaultConnectMs.load(), defaultStallMs.load()};
}

void setDefaultFetchTimeouts(const FetchTimeouts& timeouts) {
    defaultConnectMs = timeouts.connectMs;
    defaultStallMs = timeouts.stallMs;
}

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
    FetchResult result;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.error = QStringLiteral("cannot create an HTTP client");
        return result;
    }
    CURL* h = easy.get();
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) {
        result.error = QStringLiteral("cannot create an HTTP client");
        return result;
    }
    if (options.proxy.used()) {
        // A proxy that could not be used must not turn into a direct
        // connection (an empty host would mean none to libcurl).
        if (const std::optional<QString> problem =
                proxyProblem(options.proxy.kind, options.proxy.host, QString::number(options.proxy.port))) {
            result.error = *problem;
            result.proxyFailed = true;
            return result;
        }
    }
    Transfer transfer;
    transfer.abort = options.abort;
    transfer.stallMs = options.timeouts.stallMs;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by libcurl, which follows Location
    // only on a 3xx reply.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    const QByteArray proxyHost = options.proxy.host.toUtf8();
    const QByteArray proxyUser = options.proxy.user.toUtf8();
    const QByteArray proxyPassword = options.proxy.password.toUtf8();
    applyProxy(h, options.proxy, proxyHost, proxyUser, proxyPassword);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // A silent peer is given up by performWatched; the whole transfer has
    // no limit as long as bytes keep coming.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.timeouts.connectMs));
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
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // in memory only, kept along the redirects

    QByteArray target = url;
    CURLcode code = CURLE_OK;
    long status = 0;
    for (long redirects = 0;; ++redirects) {
        const auto perform = [&] {
            transfer.body.clear();
            transfer.location.clear();
            transfer.lastByte = Clock::now();
            errorText[0] = 0;
            curl_easy_setopt(h, CURLOPT_URL, target.constData());
            return performWatched(multi.get(), h, transfer);
        };
        code = perform();
        if (code == CURLE_URL_MALFORMAT && redirects == 0) {
            const QByteArray encoded = percentEncodeUnsafe(target);
            if (encoded != target) {
                target = encoded;
                code = perform();
            }
        }
        status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || transfer.location.isEmpty())
            break;
        result.status = status;
        if (!options.followRedirects) {
            result.error = QStringLiteral("redirect not followed");
            return result;
        }
        if (redirects == options.maxRedirects) {
            result.error = QStringLiteral("too many redirects");
            return result;
        }
        char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        target = resolveLocation(effective ? effective : target.constData(), transfer.location);
        if (target.isEmpty()) {
            result.error = QStringLiteral("unusable Location header");
            return result;
        }
    }

    result.status = status;
    result.proxyFailed = options.proxy.used() && code != CURLE_OK && isProxyFailure(code);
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
    if (transfer.stalled) {
        // Like no connection at all: whatever arrived before is dropped.
        result.error = QStringLiteral("nothing received for %1 ms").arg(options.timeouts.stallMs);
        return result;
    }
    // A transfer broken after part of a 2xx body keeps that part.
    if (success && !aborted(transfer) && code != CURLE_OPERATION_TIMEDOUT)
        result.body = std::move(transfer.body);
    if (transfer.tooLarge)
        result.error = QStringLiteral("reply larger than %1 bytes").arg(MaxReplyBytes);
    else if (transfer.outOfMemory)
        result.error = QStringLiteral("out of memory while receiving the reply");
    else
        result.error = QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(code));
    return result;
}
