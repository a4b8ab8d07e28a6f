#pragma once

#include "query/proxy.h"

#include <QByteArray>
#include <QString>
#include <atomic>

// How long a request waits for its connection, and for the next byte of a
// reply once under way, before it ends as a failure with no body.
struct FetchTimeouts {
    int connectMs = 30000;
    int stallMs = 60000;
};
// What every FetchOptions starts with; tests shorten them.
FetchTimeouts defaultFetchTimeouts();
void setDefaultFetchTimeouts(const FetchTimeouts& timeouts);

// The proxy every FetchOptions starts with: the one the user chose (none by
// default). Safe to change from any thread; a request under way keeps its own.
ProxySetting defaultFetchProxy();
void setDefaultFetchProxy(const ProxySetting& proxy);

// One blocking HTTP GET with libcurl. Safe to call on any thread (one easy
// handle per call, no signals); curl_global_init must have run before. Only
// the proxy of the options is used, whatever the environment says.
// The most a reply may bring: reaching it ends the transfer as a broken one,
// with the part received kept. Real result pages are far smaller.
constexpr qsizetype MaxReplyBytes = 16 * 1024 * 1024;

struct FetchOptions {
    // A reply with a Location header, whatever its status, leads to its
    // target, at most maxRedirects times; one more ends with no body (a failure).
    bool followRedirects = true;
    long maxRedirects = 14;
    QByteArray userAgent;                    // empty: no User-Agent header
    QByteArray accept;                       // empty: libcurl's default
    bool cookies = true;                     // a cookie engine for this one request (redirects carry cookies)
    const std::atomic_bool* abort = nullptr; // set from outside: the transfer ends at once
    FetchTimeouts timeouts = defaultFetchTimeouts();
    ProxySetting proxy = defaultFetchProxy();
};

struct FetchResult {
    bool ok = false; // a final 2xx reply received whole
    long status = 0; // the final HTTP status, 0 when none arrived
    QByteArray body; // the body of a final 2xx reply (the part received when the transfer broke), else empty
    QString error;   // why it failed, empty on success
    bool proxyFailed = false; // the proxy could not be reached or refused the request
};

// Blocking, within the time-outs of the options. A URL libcurl refuses as malformed
// (a blank, a control or 8-bit byte) is retried with those bytes
// percent-encoded.
FetchResult httpGet(const QByteArray& url, const FetchOptions& options);

// The URL with blanks, control bytes and 8-bit bytes percent-encoded; other
// bytes (including '%') unchanged.
QByteArray percentEncodeUnsafe(const QByteArray& url);
