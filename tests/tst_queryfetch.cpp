/*
 * Exercises httpGet against a LoopbackHttpServer that answers each path with a scripted Reply or a
 * handler lambda and records every request it receives. Each test registers its routes, calls
 * httpGet with a FetchOptions, then checks the FetchResult's ok, status, body and error alongside
 * what the server saw. Tests whose transfer can hang run httpGet on a std::thread while the main
 * thread polls with QTest::qWaitFor, and they stop the server if the wait runs out so the thread
 * can still be joined. libcurl's global state is set up before the first slot and torn down after
 * the last.
 */
#include "query/httpfetch.h"
#include "support/loopbackhttpserver.h"
#include "support/processmemory.h"

#include <QElapsedTimer>
#include <QtTest>
#include <curl/curl.h>

#include <thread>

using Reply = LoopbackHttpServer::Reply;
// Lets Reply be a QTest data column, as silentPeerEndsRequest_data needs.
Q_DECLARE_METATYPE(LoopbackHttpServer::Reply)

// The fetch against a server on 127.0.0.1: what comes back as the body and
// what counts as a failure.
class TestQueryFetch : public QObject {
    Q_OBJECT
private slots:
    // libcurl's global set-up must precede any transfer; QtTest runs initTestCase before every
    // other slot and cleanupTestCase after them all.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void cleanupTestCase() { curl_global_cleanup(); }

    // QtTest runs private slots in the order declared, so this position is what puts
    // defaultTimeouts first.
    void defaultTimeouts();
    void outcomes_data();
    void outcomes();
    void sendsHeadersAsGiven();
    void cookieFromRedirectReachesTarget();
    void blankInUrlIsPercentEncoded();
    void redirectNotFollowedWhenOff();
    void abortEndsHungTransfer();
    void silentPeerEndsRequest_data();
    void silentPeerEndsRequest();
    void slowButSteadyReplyIsNotCut();
    void environmentProxyIsIgnored_data();
    void environmentProxyIsIgnored();
    void cookiesFollowLocationOnAnyStatus_data();
    void cookiesFollowLocationOnAnyStatus();
    void endlessReplyIsCapped();
};

// Columns are path, expected ok, status and body. Failure statuses come back with an empty body
// even when the server sent one, as /error sends "oops", while a transfer cut mid-body keeps the
// part received. Chains of 14 hops succeed and chains of 15 fail with the last hop's status, both
// for 302 redirects and for Location headers on 200.
void TestQueryFetch::outcomes_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<long>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200") << QByteArray("/plain") << true << 200L << QByteArray("hello\r\nworld");
    QTest::newRow("204 no body") << QByteArray("/empty") << true << 204L << QByteArray();
    QTest::newRow("404 with body") << QByteArray("/missing") << false << 404L << QByteArray();
    QTest::newRow("500") << QByteArray("/error") << false << 500L << QByteArray();
    QTest::newRow("14 redirects then 200") << QByteArray("/r14") << true << 200L << QByteArray("landed");
    QTest::newRow("15 redirects") << QByteArray("/r15") << false << 302L << QByteArray();
    QTest::newRow("cut after part of body") << QByteArray("/cut") << false << 200L << QByteArray("partial-");
    QTest::newRow("200 with a Location header")
        << QByteArray("/ok-moved") << true << 200L << QByteArray("landed");
    QTest::newRow("201 with a relative Location")
        << QByteArray("/dir/created") << true << 200L << QByteArray("landed");
    QTest::newRow("302 without a Location header") << QByteArray("/nowhere") << false << 302L << QByteArray();
    QTest::newRow("14 Locations on 200 then 200")
        << QByteArray("/l14") << true << 200L << QByteArray("landed");
    QTest::newRow("15 Locations on 200") << QByteArray("/l15") << false << 200L << QByteArray();
}

void TestQueryFetch::outcomes() {
    QFETCH(QByteArray, path);
    QFETCH(bool, ok);
    QFETCH(long, status);
    QFETCH(QByteArray, body);

    LoopbackHttpServer server;
    server.on("/plain", Reply::ok("hello\r\nworld"));
    Reply empty;
    empty.status = 204;
    server.on("/empty", empty);
    Reply error;
    error.status = 500;
    error.body = "oops";
    server.on("/error", error);
    server.on("/landed", Reply::ok("landed"));
    server.redirectChain("/r14", 14, "/landed");
    server.redirectChain("/r15", 15, "/landed");
    Reply cut = Reply::ok("partial-and-the-rest");
    // Only the first 8 body bytes go out, which is why the cut row expects "partial-".
    cut.sendOnly = 8;
    server.on("/cut", cut);
    server.on("/ok-moved", Reply::ok("not this").addHeader("Location", "/landed"));
    Reply created = Reply::ok("not this either");
    created.status = 201;
    // The relative ../landed resolves against /dir/created to /landed, so this 201 ends on the
    // landed reply with status 200.
    server.on("/dir/created", created.addHeader("Location", "../landed"));
    Reply nowhere;
    nowhere.status = 302;
    nowhere.body = "no Location here";
    server.on("/nowhere", nowhere);
    // Builds Location chains on 200: for 14, /l14 points to /l14/1, each /l14/i to /l14/i+1, and
    // /l14/13 to /landed, making 14 hops before the target; the 15 chain has one hop more.
    for (int count : {14, 15}) {
        const QByteArray base = "/l" + QByteArray::number(count);
        for (int i = 0; i < count; ++i) {
            const QByteArray to =
                i + 1 == count ? QByteArray("/landed") : base + '/' + QByteArray::number(i + 1);
            server.on(i == 0 ? base : base + '/' + QByteArray::number(i),
                      Reply::ok("hop").addHeader("Location", to));
        }
    }

    // Default options follow redirects and carry cookies, which the redirect rows rely on.
    const FetchResult result = httpGet(server.url(path), FetchOptions{});
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    // The error text is expected to be empty exactly when the fetch succeeds.
    QCOMPARE(result.error.isEmpty(), ok);
}

void TestQueryFetch::sendsHeadersAsGiven() {
    LoopbackHttpServer server;
    server.on("/h", Reply::ok("x"));
    FetchOptions options;
    // The value holds plus signs, parentheses and semicolons; the test expects it on the wire
    // unchanged.
    options.userAgent = "Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1)";
    options.accept = "text/html, */*";
    QVERIFY(httpGet(server.url("/h"), options).ok);
    // Default options must add no User-Agent of their own; requests() keeps arrival order, so
    // index 0 is the customised request.
    QVERIFY(httpGet(server.url("/h"), FetchOptions{}).ok);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].header("User-Agent"), options.userAgent);
    QCOMPARE(requests[0].header("Accept"), options.accept);
    QVERIFY(requests[1].header("User-Agent").isEmpty());
}

void TestQueryFetch::cookieFromRedirectReachesTarget() {
    LoopbackHttpServer server;
    Reply setter = Reply::redirect("/target");
    setter.addHeader("Set-Cookie", "ticket=abc; Path=/");
    server.on("/start", setter);
    // Answers 403 unless the request carries the cookie set by /start, so the body tells whether
    // the cookie crossed the redirect.
    server.on("/target", [](const LoopbackHttpServer::Request& request) {
        if (request.header("Cookie").contains("ticket=abc"))
            return Reply::ok("welcome");
        Reply refused;
        refused.status = 403;
        return refused;
    });
    const FetchResult first = httpGet(server.url("/start"), FetchOptions{});
    QVERIFY(first.ok);
    QCOMPARE(first.body, QByteArray("welcome"));
    // Nothing persists into the next request.
    QCOMPARE(httpGet(server.url("/target"), FetchOptions{}).status, 403L);
    FetchOptions noCookies;
    noCookies.cookies = false;
    // With cookies off, the redirected request arrives without the cookie and /target refuses it.
    QCOMPARE(httpGet(server.url("/start"), noCookies).status, 403L);
}

void TestQueryFetch::blankInUrlIsPercentEncoded() {
    LoopbackHttpServer server;
    server.on("/s", Reply::ok("found"));
    // The URL holds a raw blank and two raw high bytes; the server must see the blank as %20 and
    // each high byte as an upper-case %XX escape, while the colon stays literal.
    const FetchResult result = httpGet(server.url("/s?wd=site: a.example\xb0\xd9"), FetchOptions{});
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(server.requests().value(0).query, QByteArray("wd=site:%20a.example%B0%D9"));
}

void TestQueryFetch::redirectNotFollowedWhenOff() {
    LoopbackHttpServer server;
    server.redirectChain("/r", 1, "/t");
    server.on("/t", Reply::ok("t"));
    FetchOptions options;
    options.followRedirects = false;
    const FetchResult result = httpGet(server.url("/r"), options);
    QVERIFY(!result.ok);
    QCOMPARE(result.status, 302L);
    // /t never being requested shows that the redirect was not followed, not merely reported.
    QCOMPARE(server.requestCount("/t"), 0);
}

// A request waits 30 s for its connection and 60 s for each next byte, as
// the guide promises; runs first, before any test shortens them.
void TestQueryFetch::defaultTimeouts() {
    QCOMPARE(FetchTimeouts{}.connectMs, 30000);
    QCOMPARE(FetchTimeouts{}.stallMs, 60000);
    QCOMPARE(defaultFetchTimeouts().connectMs, 30000);
    QCOMPARE(defaultFetchTimeouts().stallMs, 60000);
    const FetchOptions options;
    QCOMPARE(options.timeouts.connectMs, 30000);
    QCOMPARE(options.timeouts.stallMs, 60000);
}

void TestQueryFetch::abortEndsHungTransfer() {
    LoopbackHttpServer server;
    Reply hang;
    hang.hold = true;
    server.on("/hang", hang);
    // httpGet gets a pointer to this flag, which the main thread sets while the fetch thread is
    // blocked in the transfer.
    std::atomic_bool abort{false};
    FetchOptions options;
    options.abort = &abort;
    FetchResult result;
    std::atomic_bool done{false};
    // The fetch runs on its own thread because the held reply would block the test thread; done
    // tells the waiting loop when httpGet returned.
    std::thread fetcher([&] {
        result = httpGet(server.url("/hang"), options);
        done = true;
    });
    // Waiting for the request to arrive makes the abort land mid-transfer rather than before the
    // connection.
    QVERIFY(server.waitForRequests(1));
    abort = true;
    // The reply is held for good and the stall time-out is a minute away:
    // only the abort can end the transfer within this wait.
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 30000);
    if (!ended)
        server.stop(); // lets the fetch go before the test fails
    // Joining is needed before result can be read, and a std::thread destroyed while still
    // joinable terminates the program.
    fetcher.join();
    QVERIFY2(ended, "the abort did not end the transfer");
    QVERIFY(!result.ok);
    QVERIFY(result.body.isEmpty());
}

// Each row goes silent at a different point: before the status line, after one byte, inside the
// headers, and in the middle of a 4000-byte body.
void TestQueryFetch::silentPeerEndsRequest_data() {
    QTest::addColumn<Reply>("reply");
    Reply never;
    never.hold = true; // the request is read and never answered
    QTest::newRow("accepts and never answers") << never;
    Reply oneByte = Reply::ok("12345");
    // stallAfter counts the bytes sent before the server goes quiet, as the row names show.
    oneByte.stallAfter = 1;
    QTest::newRow("one byte, then nothing") << oneByte;
    Reply head = Reply::ok("12345");
    head.stallAfter = 60; // within the header lines
    QTest::newRow("part of the header, then nothing") << head;
    Reply partBody = Reply::ok(QByteArray(4000, '7'));
    partBody.stallAfter = 1000;
    QTest::newRow("part of a 200 body, then nothing") << partBody;
}

// A peer that stops sending ends the request as a failure with no body, as if
// there had been no connection; the wait is the shortened stall time-out.
void TestQueryFetch::silentPeerEndsRequest() {
    QFETCH(Reply, reply);
    LoopbackHttpServer server;
    server.on("/silent", reply);
    FetchOptions options;
    // 2 s to connect and 300 ms of silence, so each row ends well within the 30 s wait if the
    // stall time-out works.
    options.timeouts = {2000, 300};
    QElapsedTimer clock;
    clock.start();
    FetchResult result;
    qint64 took = 0;
    std::atomic_bool done{false};
    std::thread fetcher([&] {
        result = httpGet(server.url("/silent"), options);
        // took is written before done is set and is read only after join.
        took = clock.elapsed();
        done = true;
    });
    // The server stays silent until it stops: only the stall time-out can
    // end the request within this wait.
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 30000);
    if (!ended)
        server.stop();
    fetcher.join();
    QVERIFY2(ended, "the stall time-out did not end the request");
    QVERIFY(!result.ok);
    QVERIFY(result.body.isEmpty());
    QVERIFY(!result.error.isEmpty());
    QVERIFY2(took >= 300, qPrintable(QString::number(took))); // not before the silence lasted that long
    // One request shows that the stalled transfer is not retried.
    QCOMPARE(server.requestCount("/silent"), 1);
}

// The stall time-out counts silence, not the length of the whole transfer.
void TestQueryFetch::slowButSteadyReplyIsNotCut() {
    LoopbackHttpServer server;
    Reply slow = Reply::ok(QByteArray(200, 'x'));
    slow.pieceSize = 60;
    slow.pauseMs = 200; // five pieces: about 800 ms in all
    server.on("/slow", slow);
    FetchOptions options;
    // 600 ms of allowed silence against 200 ms pauses: no single gap reaches the limit.
    options.timeouts = {2000, 600};
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = httpGet(server.url("/slow"), options);
    QVERIFY2(result.ok, qPrintable(result.error));
    // The whole transfer outlasts the stall limit, so a limit on total time would have cut it.
    QVERIFY(clock.elapsed() > 600);
    QCOMPARE(result.body, QByteArray(200, 'x'));
}

// Each variable is tried with both option sets; the update-check set turns off redirects and
// cookies.
void TestQueryFetch::environmentProxyIsIgnored_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("queryOptions"); // else those of the update check
    QTest::newRow("http_proxy, query") << QByteArray("http_proxy") << true;
    QTest::newRow("http_proxy, update check") << QByteArray("http_proxy") << false;
    QTest::newRow("ALL_PROXY, query") << QByteArray("ALL_PROXY") << true;
    QTest::newRow("all_proxy, update check") << QByteArray("all_proxy") << false;
}

void TestQueryFetch::environmentProxyIsIgnored() {
    QFETCH(QByteArray, variable);
    QFETCH(bool, queryOptions);
    LoopbackHttpServer server;
    server.on("/direct", Reply::ok("direct"));
    LoopbackHttpServer proxy; // must never see a request
    // Answers any path, so a request sent through it would return "via proxy" and raise its
    // request count.
    proxy.setFallback([](const LoopbackHttpServer::Request&) { return Reply::ok("via proxy"); });

    const QByteArray savedNoProxy = qgetenv("no_proxy");
    const QByteArray savedNoProxyUpper = qgetenv("NO_PROXY");
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    qputenv(variable.constData(), proxy.baseUrl());
    FetchOptions options;
    if (!queryOptions) {
        options.followRedirects = false;
        options.cookies = false;
    }
    const FetchResult result = httpGet(server.url("/direct"), options);
    // The environment is restored before the checks, since a failing QCOMPARE returns at once and
    // would leave the proxy variable set for later rows.
    qunsetenv(variable.constData());
    // qgetenv gives a null array for an unset variable, so only the variables that existed are put
    // back.
    if (!savedNoProxy.isNull())
        qputenv("no_proxy", savedNoProxy);
    if (!savedNoProxyUpper.isNull())
        qputenv("NO_PROXY", savedNoProxyUpper);

    QCOMPARE(proxy.requestCount(), 0);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.body, QByteArray("direct"));
    QCOMPARE(server.requestCount("/direct"), 1);
}

// Runs the chain once with 302 hops and once with 200 hops that carry a Location.
void TestQueryFetch::cookiesFollowLocationOnAnyStatus_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("302") << 302;
    QTest::newRow("200") << 200;
}

// Cookies set by a reply that sends the client on by a Location header go
// along to the next request of the chain.
void TestQueryFetch::cookiesFollowLocationOnAnyStatus() {
    QFETCH(int, status);
    LoopbackHttpServer server;
    Reply setter = Reply::ok("on");
    setter.status = status;
    server.on("/start", setter.addHeader("Location", "/middle").addHeader("Set-Cookie", "a=1; Path=/"));
    Reply middle = Reply::ok("on");
    middle.status = status;
    server.on("/middle", middle.addHeader("Location", "/end").addHeader("Set-Cookie", "b=2; Path=/"));
    // Replies "both" only when the third request carries the cookies from both earlier hops, so
    // the cookies must build up across the chain.
    server.on("/end", [](const LoopbackHttpServer::Request& request) {
        const QByteArray cookie = request.header("Cookie");
        return cookie.contains("a=1") && cookie.contains("b=2") ? Reply::ok("both") : Reply::ok("missing");
    });
    const FetchResult result = httpGet(server.url("/start"), FetchOptions{});
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.body, QByteArray("both"));
}

void TestQueryFetch::endlessReplyIsCapped() {
    LoopbackHttpServer server;
    Reply endless = Reply::ok(QByteArray(64 * 1024, 'x'));
    endless.endless = true;
    server.on("/endless", endless);

    // The peak is reset so that the growth measured belongs to this fetch, not to earlier tests.
    processmemory::resetPeak();
    const qint64 before = processmemory::residentKiB();
    QElapsedTimer clock;
    clock.start();
    FetchResult result = httpGet(server.url("/endless"), FetchOptions{});
    const qint64 elapsed = clock.elapsed();
    const qint64 peak = processmemory::peakKiB();
    const qint64 sent = server.bodyBytesSent();
    server.stop();

    // Ends as a broken transfer that keeps the part received, up to the cap.
    QVERIFY(!result.ok);
    QCOMPARE(result.status, 200L);
    QVERIFY(!result.error.isEmpty());
    // The body is cut at exactly MaxReplyBytes, and every kept byte is received data.
    QCOMPARE(result.body.size(), MaxReplyBytes);
    QCOMPARE(result.body.count('x'), MaxReplyBytes);
    // Releases the capped body once the checks on it are done; the memory figures were already
    // taken.
    result = {};
    const qint64 growthMiB = (peak - before) / 1024;
    qInfo("endless reply: %lld ms, %lld MiB sent by the server, resident set grew by %lld MiB at most",
          elapsed, sent >> 20, growthMiB);
    // A negative reading means the figure is not available, and the memory bound is then not
    // checked.
    if (before >= 0 && peak >= 0)
        QVERIFY2(growthMiB < 100, qPrintable(QString::number(growthMiB)));
}

QTEST_GUILESS_MAIN(TestQueryFetch)
#include "tst_queryfetch.moc"
