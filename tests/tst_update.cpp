/*
 * Drives the main window's start-up update check against a loopback HTTP server and a fake
 * platform. Building the form sends one GET to the platform's update address. When that request
 * finishes, the one-second show_update timer is started. The question box comes only when the
 * timer fires, which these tests trigger at once instead of waiting. Answers and check-box states
 * queued on the fake platform decide whether the download page opens and whether a version is
 * remembered as skipped across later starts. Other cases cover failed and late replies, start-ups
 * that stop on a load error, and how reply bytes are decoded.
 */
#include "common/gbk.h"
#include "shell/ui/tform1.h"
#include "shell/updatecheck.h"
#include "sites/reporttablemodel.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/loopbackhttpserver.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <curl/curl.h>
#include <memory>

// Needed so Reply can be a QTest data column and go through QFETCH.
Q_DECLARE_METATYPE(LoopbackHttpServer::Reply)

namespace {

// The expected question for a version, which is the stored reply without its leading bar; for
// example "|0.4 beta" gives "0.4 beta".
QString question(const QString& version) {
    return QStringLiteral("发现服务器有更新版本 %1,需要下载新版本吗？").arg(version);
}

// What the timer's own tick would do, without waiting a second for it.
void fire(QTimer* timer) {
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

// Every test window gets the same single site, a.com.
void lay(FakePlatform& p) {
    WindowFixture::lay(p, {QStringLiteral("a.com")});
}

} // namespace

class UpdateTest : public QObject {
    Q_OBJECT
private slots:
    // libcurl wants its global set-up done once before handles are made, and before any worker can
    // start a check.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void replies_data();
    void replies();
    void noServer();
    void answerDecidesDownload_data();
    void answerDecidesDownload();
    void skippedVersionIsNotOfferedAgain();
    void longVersionIsShortenedInTheBox();
    void replyAfterWindowGoneIsDropped_data();
    void replyAfterWindowGoneIsDropped();
    void stoppedStartupChecksNothing();
    void quietStartupChecks_data();
    void quietStartupChecks();
    void replyBytesDecode();
};

void UpdateTest::replies_data() {
    using Reply = LoopbackHttpServer::Reply;
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("storedReply"); // update_reply after the timer ran
    QTest::newRow("running version") << Reply::ok("|0.3", "text/plain") << false << "|0.3";
    // Surrounding blanks and the CR LF are gone from the stored reply, and what is left differs
    // from the running 0.3, so the box appears.
    QTest::newRow("blanks and line break") << Reply::ok(" |0.4\r\n", "text/plain") << true << "|0.4";
    // Any version other than the running one is offered, even a lower number.
    QTest::newRow("lower version") << Reply::ok("|0.2") << true << "|0.2";
    QTest::newRow("bar alone") << Reply::ok("|") << false << "|";
    // A reply that does not begin with the bar is still stored but is never offered.
    QTest::newRow("no bar") << Reply::ok("0.4") << false << "0.4";
    QTest::newRow("other character first") << Reply::ok("x|0.4") << false << "x|0.4";
    QTest::newRow("word after the number") << Reply::ok("|0.4 beta") << true << "|0.4 beta";
    QTest::newRow("other case") << Reply::ok("\t|0.3A\n") << true << "|0.3A";
    // The explicit length of 8 keeps the trailing NUL in the body. The leading 0x01 0x1F and the
    // NUL are dropped, while DEL stays, so the stored "|0.3" plus DEL differs from the running
    // version and asks.
    QTest::newRow("control codes around")
        << Reply::ok(QByteArray("\x01\x1f|0.3\x7f\x00", 8)) << true << QString::fromLatin1("|0.3\x7f");
    // /moved.txt also serves "|0.4", so following the redirect would ask; the expected empty reply
    // and no box show that a 3xx is taken as no answer.
    Reply redirect = Reply::redirect("/moved.txt");
    redirect.body = "|0.4";
    QTest::newRow("redirect") << redirect << false << "";
    // A Location header empties the reply even on status 200.
    QTest::newRow("200 with a Location header")
        << LoopbackHttpServer::Reply::ok("|0.4").addHeader("Location", "/moved.txt") << false << "";
    Reply notFound;
    // Only the status is changed from the default reply; a 404 stores nothing, body or not.
    notFound.status = 404;
    notFound.body = "|0.4";
    QTest::newRow("error status") << notFound << false << "";
}

void UpdateTest::replies() {
    QFETCH(LoopbackHttpServer::Reply, reply);
    QFETCH(bool, asks);
    QFETCH(QString, storedReply);

    LoopbackHttpServer server;
    std::atomic_bool replied{false};
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p);
    // Records that the handler ran, so the timer being active is tied to this reply being served.
    server.on("/version.txt", [&](const LoopbackHttpServer::Request&) {
        replied = true;
        return reply;
    });
    server.on("/moved.txt", LoopbackHttpServer::Reply::ok("|0.4"));
    // Set before the form is built, since building it is what starts the check.
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));

    TForm1& f = w.form();
    QTimer* timer = part<QTimer>(f, "show_update");
    QVERIFY(!timer->isActive()); // nothing before the reply
    QCOMPARE(timer->interval(), 1000);
    int ticks = 0;
    // Counts timeout emissions, showing that the hand-over itself fires nothing and that fire
    // emits exactly once.
    connect(timer, &QTimer::timeout, &f, [&] { ++ticks; });

    // The hand-over only starts the one-second timer; the reply is looked at
    // when it fires, which the test does at once instead of waiting.
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 5000);
    QVERIFY(replied);
    QCOMPARE(ticks, 0);
    QVERIFY(p.messages.isEmpty());
    fire(timer);
    QCOMPARE(ticks, 1);
    // One emission leaves the timer stopped, so the box cannot come up a second time.
    QVERIFY(!timer->isActive()); // no second tick
    QCOMPARE(inside(f).update_reply, storedReply);

    // One plain GET of the address, no redirect followed, nothing of ours added.
    QCOMPARE(server.requestCount(), 1);
    const LoopbackHttpServer::Request request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/version.txt"));
    // No User-Agent or Cookie header is sent at all.
    QVERIFY(request.header("User-Agent").isEmpty());
    QVERIFY(request.header("Cookie").isEmpty());

    if (!asks) {
        QVERIFY(p.messages.isEmpty());
        return;
    }
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text, question(storedReply.mid(1)));
    QCOMPARE(p.messages[0].checkText, QStringLiteral("不再提醒此版本"));
    QCOMPARE(p.messages[0].caption, QStringLiteral("自动检查更新"));
    QCOMPARE(p.messages[0].icon, Platform::Icon::Question);
    QCOMPARE(p.messages[0].buttons, Platform::Buttons::OkCancel);
}

void UpdateTest::noServer() {
    LoopbackHttpServer server;
    const QByteArray deadUrl = server.url("/version.txt");
    // The address stays known but the port no longer answers, so the request fails.
    server.stop(); // nobody listens there any more
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p);
    p.addresses.updateUrl = QString::fromLatin1(deadUrl);
    TForm1& f = w.form();
    QTimer* timer = part<QTimer>(f, "show_update");
    // A failed check hands over too, and the tick finds nothing to offer.
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 5000);
    fire(timer);
    QVERIFY(!timer->isActive());
    QVERIFY(p.messages.isEmpty());
    QVERIFY(inside(f).update_reply.isEmpty());
}

void UpdateTest::answerDecidesDownload_data() {
    QTest::addColumn<Platform::Answer>("answer");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("OK") << Platform::Answer::Ok << QStringList{"http://127.0.0.1:9/get/quorvane.html"};
    QTest::newRow("Cancel") << Platform::Answer::Cancel << QStringList{};
}

void UpdateTest::answerDecidesDownload() {
    QFETCH(Platform::Answer, answer);
    QFETCH(QStringList, opened);
    LoopbackHttpServer server;
    server.on("/version.txt", LoopbackHttpServer::Reply::ok("|0.4"));
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p);
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));
    p.addresses.downloadPage = QStringLiteral("http://127.0.0.1:9/get/quorvane.html");
    // One queued answer per box; the OK row expects exactly the download page to be opened.
    p.answers = {answer};
    TForm1& f = w.form();
    QTimer* timer = part<QTimer>(f, "show_update");
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 5000);
    fire(timer);
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.opened, opened);
    QVERIFY(!timer->isActive()); // no later question in this run
}

void UpdateTest::skippedVersionIsNotOfferedAgain() {
    LoopbackHttpServer server;
    QByteArray announced = "|0.4";
    server.on("/version.txt",
              [&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply::ok(announced); });
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p);
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));
    p.addresses.downloadPage = QStringLiteral("http://127.0.0.1:9/get/quorvane.html");
    // Each call is one start: a new form, one tick, then closed and destroyed, so the next call
    // builds a fresh window on the same platform.
    const auto check = [&] {
        TForm1& f = w.form();
        QTimer* timer = part<QTimer>(f, "show_update");
        QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 5000);
        fire(timer);
        f.close();
        w.dropForm();
    };

    // Ticked and cancelled: 0.4 is kept as skipped.
    p.answers = {Platform::Answer::Cancel};
    // Ticks the box's "do not remind" check for the next question.
    p.checks = {true};
    check();
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text, question(QStringLiteral("0.4")));
    QVERIFY(p.opened.isEmpty());

    // The next start does not ask about 0.4 again.
    check();
    QCOMPARE(p.messages.size(), 1);

    // A later version is offered; ticked and accepted, the download opens.
    announced = "|0.5";
    p.answers = {Platform::Answer::Ok};
    p.checks = {true};
    check();
    QCOMPARE(p.messages.size(), 2);
    QCOMPARE(p.messages[1].text, question(QStringLiteral("0.5")));
    QCOMPARE(p.opened, QStringList{p.addresses.downloadPage});
    // A version that was ticked and accepted is not offered on the next start either.
    check();
    QCOMPARE(p.messages.size(), 2);

    // Not ticked: asked at every start.
    announced = "|0.6";
    check();
    check();
    QCOMPARE(p.messages.size(), 4);
}

void UpdateTest::longVersionIsShortenedInTheBox() {
    LoopbackHttpServer server;
    // 5000 characters of version; the box shows only the first 40 followed by an ellipsis.
    const QByteArray version(5000, 'x');
    server.on("/version.txt", LoopbackHttpServer::Reply::ok("|" + version));
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p);
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));
    p.answers = {Platform::Answer::Cancel};
    TForm1& f = w.form();
    QTimer* timer = part<QTimer>(f, "show_update");
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 5000);
    fire(timer);
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text, question(QString(40, QLatin1Char('x')) + QStringLiteral("…")));
}

void UpdateTest::replyAfterWindowGoneIsDropped_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("closed") << false;
    QTest::newRow("closed and destroyed") << true;
}

void UpdateTest::replyAfterWindowGoneIsDropped() {
    QFETCH(bool, destroyed);
    LoopbackHttpServer server;
    LoopbackHttpServer::Reply held = LoopbackHttpServer::Reply::ok("|0.4");
    // The server keeps the reply back until releaseHeld, so the window can close while the request
    // is still open.
    held.hold = true;
    server.on("/version.txt", held);
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p);
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));
    TForm1& f = w.form();
    // The request must have reached the server before the window closes, or the test would only
    // check a request never sent.
    QVERIFY(server.waitForRequests(1));
    f.show();
    f.close(); // closing does not wait for the check
    if (destroyed)
        w.dropForm();
    server.releaseHeld();
    server.stop(); // the reply has gone out
    // The worker ends and hands over to nobody.
    QTRY_COMPARE_WITH_TIMEOUT(update_check::running(), 0, 60000);
    // Delivers any queued hand-over before the checks look for its effects.
    QCoreApplication::sendPostedEvents();
    QVERIFY(p.messages.isEmpty());
    // In the closed-only row the form still exists, and it must show neither a started timer nor a
    // stored reply.
    if (w.hasForm()) {
        QVERIFY(!part<QTimer>(w.form(), "show_update")->isActive());
        QVERIFY(w.in().update_reply.isEmpty());
    }
    QCOMPARE(server.requestCount(), 1);
}

void UpdateTest::stoppedStartupChecksNothing() {
    LoopbackHttpServer server;
    server.on("/version.txt", LoopbackHttpServer::Reply::ok("|0.4"));
    WindowFixture w;
    FakePlatform& p = w.platform;
    // A valid database, so the malformed config.xml is the only thing that stops start-up.
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    p.writeFile(QStringLiteral("config.xml"), "<config><website"); // not well-formed: start-up stops
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));
    TForm1& f = w.form();
    QCOMPARE(p.messages.size(), 1); // the error box of the load
    // A check, had one started, would have asked by the time its worker ended.
    QTRY_COMPARE_WITH_TIMEOUT(update_check::running(), 0, 60000);
    QCoreApplication::sendPostedEvents();
    // The server never saw a request, so a stopped start-up does not check for updates.
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(!part<QTimer>(f, "show_update")->isActive());
    QCOMPARE(p.messages.size(), 1);
}

void UpdateTest::quietStartupChecks_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("dataMdb"); // "schema", "none" or bytes that are no database
    QTest::newRow("root holding only whitespace")
        << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<config>\r\n</config>\r\n") << "schema";
    // "none" writes no data.mdb at all, while the third row writes bytes that are not a database.
    QTest::newRow("no sites, no data.mdb") << testdata::configXml({}) << "none";
    QTest::newRow("no sites, data.mdb unreadable") << testdata::configXml({}) << "PK not a database";
}

// Start-ups that load nothing wrong show no box and ask for updates.
void UpdateTest::quietStartupChecks() {
    QFETCH(QByteArray, config);
    QFETCH(QString, dataMdb);
    LoopbackHttpServer server;
    server.on("/version.txt", LoopbackHttpServer::Reply::ok("|0.3"));
    // Built on a bare FakePlatform instead of a WindowFixture, so only the files written here
    // exist.
    FakePlatform p;
    if (dataMdb == "schema")
        testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    else if (dataMdb != "none")
        p.writeFile(QStringLiteral("data.mdb"), dataMdb.toLatin1());
    p.writeFile(QStringLiteral("config.xml"), config);
    p.addresses.updateUrl = QString::fromLatin1(server.url("/version.txt"));
    TForm1 f(p);
    // Shows the first box's text if one appeared; value(0) gives an empty message when there is
    // none.
    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.value(0).text));
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 0);
    // The check goes out even when no site was loaded.
    QVERIFY(server.waitForRequests(1));
    QCOMPARE(server.requestCount("/version.txt"), 1);
}

void UpdateTest::replyBytesDecode() {
    // An ASCII reply reads as itself; text that is not UTF-8 is taken as GB18030.
    QCOMPARE(updatecheck::decodeReply("|0.4\r\n"), QStringLiteral("|0.4\r\n"));
    QCOMPARE(updatecheck::decodeReply(QStringLiteral("|0.4 测试").toUtf8()), QStringLiteral("|0.4 测试"));
    // The same text encoded by gbk::encode decodes back to the original.
    QCOMPARE(updatecheck::decodeReply(gbk::encode(QStringLiteral("|0.4 测试"))), QStringLiteral("|0.4 测试"));
}

QTEST_MAIN(UpdateTest)
#include "tst_update.moc"
