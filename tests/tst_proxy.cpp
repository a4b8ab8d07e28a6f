/*
 * Checks that HTTP fetches use the proxy the user chose and nothing else. It tests proxyProblem's
 * host and port rules, and shows that requests and redirects travel through loopback HTTP and
 * SOCKS5 proxies along with their log-ins. A dead or unusable proxy must fail the fetch with
 * proxyFailed set and the server untouched, and the proxy environment variables must have no
 * effect. It then runs the window's full query run and update check through a proxy read from
 * settings, and drives the network dialog through FakePlatform's modal hook. The default fetch
 * proxy is process-wide state, so cleanup clears it and the proxy variables after each test
 * function.
 */
#include "query/httpfetch.h"
#include "query/proxy.h"
#include "shell/appversion.h"
#include "shell/settings.h"
#include "support/loopbackhttpserver.h"
#include "support/loopbackproxy.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <curl/curl.h>
#include <memory>

// Lets QTest carry the loopback proxy's kind as a data column.
Q_DECLARE_METATYPE(LoopbackProxy::Kind)

namespace {

using Kind = ProxySetting::Kind;

ProxySetting through(const LoopbackProxy& proxy, LoopbackProxy::Kind kind, const QString& user = {},
                     const QString& password = {}) {
    ProxySetting s;
    s.kind = kind == LoopbackProxy::Kind::Http ? Kind::Http : Kind::Socks5;
    s.host = QStringLiteral("127.0.0.1");
    s.port = proxy.port();
    s.user = user;
    s.password = password;
    return s;
}

// The address a proxy records for a request to path on server.
QByteArray seen(LoopbackProxy::Kind kind, const LoopbackHttpServer& server, const QByteArray& path) {
    // An HTTP proxy receives the absolute URL in its request line, while a SOCKS5 proxy is told
    // only the target address and port, so that is all it can record.
    return kind == LoopbackProxy::Kind::Http ? server.url(path)
                                             : "127.0.0.1:" + QByteArray::number(server.port());
}

// A port nobody listens on: a proxy's, after it has gone.
quint16 deadPort() {
    // The proxy listens only while gone lives, so the port returned after it is destroyed has no
    // listener.
    const LoopbackProxy gone(LoopbackProxy::Kind::Http);
    return gone.port();
}

} // namespace

class ProxyTest : public QObject {
    Q_OBJECT
private slots:
    // libcurl needs curl_global_init once, before any fetch.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    // Runs after each test function, so a default proxy or proxy variable set by one test does not
    // reach the next.
    void cleanup() {
        setDefaultFetchProxy({});
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY"})
            qunsetenv(name);
    }

    void proxyProblem_data();
    void proxyProblem();
    void requestGoesThroughTheProxy_data();
    void requestGoesThroughTheProxy();
    void deadProxyIsNoConnection_data();
    void deadProxyIsNoConnection();
    void unusableProxyNeverGoesDirect();
    void environmentReachesNothing_data();
    void environmentReachesNothing();
    void runAndUpdateCheckGoThroughTheProxy_data();
    void runAndUpdateCheckGoThroughTheProxy();
    void dialogKeepsAndRefuses();
};

// Each row gives a kind, the host and port as typed, and whether proxyProblem accepts them. Ports
// must be plain digits from 1 to 65535. The host must be bare, with no scheme, port, path, log-in
// or blank, and IPv6 is accepted with or without brackets. Kind None needs neither field.
void ProxyTest::proxyProblem_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("usable");
    const int http = int(Kind::Http);
    QTest::newRow("none needs nothing") << int(Kind::None) << ""
                                        << "" << true;
    QTest::newRow("name") << http << "proxy.example.com"
                          << "3128" << true;
    QTest::newRow("IPv4") << http << "10.0.0.1"
                          << "8080" << true;
    QTest::newRow("IPv6") << int(Kind::Socks5) << "::1"
                          << "1080" << true;
    QTest::newRow("IPv6 in brackets") << int(Kind::Socks5) << "[::1]"
                                      << "1080" << true;
    QTest::newRow("port 1") << http << "p"
                            << "1" << true;
    QTest::newRow("port 65535") << http << "p"
                                << "65535" << true;
    QTest::newRow("empty host") << http << ""
                                << "8080" << false;
    QTest::newRow("scheme") << http << "http://p.example"
                            << "8080" << false;
    QTest::newRow("port in the host") << http << "p.example:8080"
                                      << "8080" << false;
    QTest::newRow("path") << http << "p.example/x"
                          << "8080" << false;
    QTest::newRow("log-in in the host") << http << "u@p.example"
                                        << "8080" << false;
    QTest::newRow("blank inside") << http << "p example"
                                  << "8080" << false;
    QTest::newRow("port 0") << http << "p"
                            << "0" << false;
    QTest::newRow("port 65536") << http << "p"
                                << "65536" << false;
    QTest::newRow("port with letters") << http << "p"
                                       << "80a" << false;
    QTest::newRow("negative port") << http << "p"
                                   << "-1" << false;
    QTest::newRow("no port") << int(Kind::Socks5) << "p"
                             << "" << false;
    // The host name's labels.
    QTest::newRow("final dot") << http << "proxy.example."
                               << "3128" << true;
    // Two 63-character labels pass and one of 64 fails, so each dotted label is limited to 63
    // characters; a final dot passes, while an empty label or a leading hyphen does not.
    QTest::newRow("labels of 63") << http << QString(63, u'a') + "." + QString(63, u'b') << "3128" << true;
    QTest::newRow("label of 64") << http << "p." + QString(64, u'b') << "3128" << false;
    QTest::newRow("empty label") << http << "p..example"
                                 << "3128" << false;
    QTest::newRow("hyphen first") << http << "-p.example"
                                  << "3128" << false;
    QTest::newRow("only a dot") << http << "."
                                << "3128" << false;
    QTest::newRow("not ASCII") << http << "代理.example"
                               << "3128" << false;
    QTest::newRow("port with a sign") << http << "p"
                                      << "+80" << false;
}

void ProxyTest::proxyProblem() {
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, usable);
    // Usable means that no problem text came back; the text itself is not checked.
    const std::optional<QString> problem = ::proxyProblem(Kind(kind), host, port);
    QCOMPARE(!problem.has_value(), usable);
}

void ProxyTest::requestGoesThroughTheProxy_data() {
    QTest::addColumn<LoopbackProxy::Kind>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("HTTP") << LoopbackProxy::Kind::Http << QString() << QString();
    QTest::newRow("HTTP with a log-in") << LoopbackProxy::Kind::Http << "user"
                                        << "pa:ss word";
    QTest::newRow("SOCKS5") << LoopbackProxy::Kind::Socks5 << QString() << QString();
    QTest::newRow("SOCKS5 with a log-in") << LoopbackProxy::Kind::Socks5 << "用户"
                                          << "pa:ss";
}

// /start redirects to /page, so the proxy must see two targets in order and the server two
// requests. With a log-in, the proxy's first record is user:password in UTF-8, which covers a
// colon and a blank in the password and a non-ASCII user name.
void ProxyTest::requestGoesThroughTheProxy() {
    QFETCH(LoopbackProxy::Kind, kind);
    QFETCH(QString, user);
    QFETCH(QString, password);
    LoopbackHttpServer server;
    server.on("/start", LoopbackHttpServer::Reply::redirect("/page"));
    server.on("/page", LoopbackHttpServer::Reply::ok("through"));
    LoopbackProxy proxy(kind);
    setDefaultFetchProxy(through(proxy, kind, user, password));

    // Options made after the proxy was set take it; the redirect goes the same way.
    const FetchResult r = httpGet(server.url("/start"), FetchOptions());
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.body, QByteArray("through"));
    QCOMPARE(proxy.targets(), (QList<QByteArray>{seen(kind, server, "/start"), seen(kind, server, "/page")}));
    QCOMPARE(server.requestCount(), 2);
    if (user.isEmpty())
        QVERIFY(proxy.logins().isEmpty());
    else
        QCOMPARE(proxy.logins().value(0), (user + QLatin1Char(':') + password).toUtf8());
}

void ProxyTest::deadProxyIsNoConnection_data() {
    QTest::addColumn<LoopbackProxy::Kind>("kind");
    QTest::newRow("HTTP") << LoopbackProxy::Kind::Http;
    QTest::newRow("SOCKS5") << LoopbackProxy::Kind::Socks5;
}

// A proxy port with no listener fails the fetch with proxyFailed set, an error text and no body.
// The server receives no request, so the fetch does not fall back to a direct connection.
void ProxyTest::deadProxyIsNoConnection() {
    QFETCH(LoopbackProxy::Kind, kind);
    LoopbackHttpServer server;
    server.on("/page", LoopbackHttpServer::Reply::ok("direct"));
    FetchOptions options;
    options.proxy.kind = kind == LoopbackProxy::Kind::Http ? Kind::Http : Kind::Socks5;
    options.proxy.host = QStringLiteral("127.0.0.1");
    options.proxy.port = deadPort();
    const FetchResult r = httpGet(server.url("/page"), options);
    QVERIFY(!r.ok);
    QVERIFY(r.proxyFailed);
    QVERIFY(r.body.isEmpty());
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(server.requestCount(), 0);
}

// An HTTP proxy with an empty host, which proxyProblem rejects, still fails the fetch as a proxy
// failure instead of fetching directly.
void ProxyTest::unusableProxyNeverGoesDirect() {
    LoopbackHttpServer server;
    server.on("/page", LoopbackHttpServer::Reply::ok("direct"));
    FetchOptions options;
    options.proxy.kind = Kind::Http;
    options.proxy.host = QString(); // as a hand-edited settings.ini may leave it
    options.proxy.port = 8080;
    const FetchResult r = httpGet(server.url("/page"), options);
    QVERIFY(!r.ok);
    QVERIFY(r.proxyFailed);
    QCOMPARE(server.requestCount(), 0);
}

void ProxyTest::environmentReachesNothing_data() {
    QTest::addColumn<bool>("ownProxy");
    QTest::newRow("no proxy chosen") << false;
    QTest::newRow("a proxy chosen") << true;
}

// The proxy variables name a live loopback proxy, and the empty NO_PROXY exempts nothing. The
// fetch still reaches the server exactly once and the environment's proxy records nothing. A
// chosen proxy, when set, records the single request.
void ProxyTest::environmentReachesNothing() {
    QFETCH(bool, ownProxy);
    LoopbackHttpServer server;
    server.on("/page", LoopbackHttpServer::Reply::ok("x"));
    LoopbackProxy environment(LoopbackProxy::Kind::Http);
    LoopbackProxy chosen(LoopbackProxy::Kind::Http);
    const QByteArray envProxy = "http://127.0.0.1:" + QByteArray::number(environment.port());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        qputenv(name, envProxy);
    qputenv("NO_PROXY", "");
    if (ownProxy)
        setDefaultFetchProxy(through(chosen, LoopbackProxy::Kind::Http));
    const FetchResult r = httpGet(server.url("/page"), FetchOptions());
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(environment.targets().isEmpty());
    QCOMPARE(chosen.targets().size(), ownProxy ? 1 : 0);
    QCOMPARE(server.requestCount(), 1);
}

void ProxyTest::runAndUpdateCheckGoThroughTheProxy_data() {
    QTest::addColumn<LoopbackProxy::Kind>("kind");
    QTest::addColumn<bool>("dead");
    QTest::newRow("HTTP") << LoopbackProxy::Kind::Http << false;
    QTest::newRow("SOCKS5") << LoopbackProxy::Kind::Socks5 << false;
    QTest::newRow("HTTP, dead") << LoopbackProxy::Kind::Http << true;
}

// All six services and the update URL point at one loopback server. The proxy goes into settings
// before form(), so the window picks it up at start-up. In the dead row the live proxy is left
// unused, and the port is one with no listener.
void ProxyTest::runAndUpdateCheckGoThroughTheProxy() {
    QFETCH(LoopbackProxy::Kind, kind);
    QFETCH(bool, dead);
    LoopbackHttpServer server;
    server.on("/version.txt", LoopbackHttpServer::Reply::ok("|" QUORVANE_VERSION));
    auto proxy = std::make_unique<LoopbackProxy>(kind);
    const quint16 proxyPort = dead ? deadPort() : proxy->port();
    WindowFixture w;
    w.lay({QStringLiteral("a.example")});
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    ServiceAddresses& s = w.platform.addresses;
    s.baiduHost = s.googleCnHost = s.yahooCnHost = s.sogouHost = host;
    s.prQuery = QStringLiteral("http://%1/pr?domain=").arg(host);
    s.alexaQuery = QStringLiteral("http://%1/alexa?domain=").arg(host);
    s.updateUrl = QStringLiteral("http://%1/version.txt").arg(host);
    {
        // Scoped so that the settings are saved and the object released before the window reads
        // the file.
        Settings settings(w.platform.path(Settings::fileName()));
        QVERIFY(settings.setValue(Settings::Key::ProxyType, kind == LoopbackProxy::Kind::Http
                                                                ? QStringLiteral("http")
                                                                : QStringLiteral("socks5")));
        QVERIFY(settings.setValue(Settings::Key::ProxyHost, QStringLiteral("127.0.0.1")));
        QVERIFY(settings.setValue(Settings::Key::ProxyPort, int(proxyPort)));
        QVERIFY(settings.save());
    }

    TForm1& f = w.form();
    // With all six sources ticked and one site, a full run has six steps.
    for (const char* name : {"baidu", "google", "yahoo", "sogou", "pr", "alexa"})
        f.findChild<QCheckBox*>(QLatin1String(name))->setChecked(true);
    // The test ticks the run itself, to see each step's status text.
    part<QTimer>(f, "timer")->setInterval(3600 * 1000);
    f.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
    QStringList texts;
    // At most 20 manual ticks. Each tick waits up to a minute for the scheduler's request to
    // finish and records the status text; the loop stops once the end-of-run text shows.
    for (int tick = 0; tick < 20 && !f.statusText().startsWith(QStringLiteral("查询全部完毕!")); ++tick) {
        f.TimerTimer();
        QVERIFY(QTest::qWaitFor([&] { return !inside(f).scheduler.reqBusy(); }, 60000));
        texts << f.statusText();
    }
    QVERIFY2(f.statusText().startsWith(QStringLiteral("查询全部完毕!")), qPrintable(f.statusText()));
    // Every step ends; through a dead proxy each says which proxy it could not
    // reach. The sixth step's text gives way at once to the end of the run.
    const QString named = QStringLiteral("无法连接HTTP 代理 127.0.0.1:%1!").arg(proxyPort);
    QCOMPARE(texts.filter(named).size(), dead ? 5 : 0);
    QCOMPARE(texts.filter(QStringLiteral(" 完毕!")).size(), dead ? 0 : 5);
    if (dead) {
        // Through a dead proxy, not even the update check reached the server.
        QCOMPARE(server.requestCount(), 0);
        return;
    }
    // The update check (one request) and six steps for the one site.
    QTRY_COMPARE_WITH_TIMEOUT(proxy->targets().size(), 7, 60000);
    QCOMPARE(server.requestCount(), 7);
    // Only an HTTP proxy records the full URL, so the update check can be picked out only for that
    // kind.
    if (kind == LoopbackProxy::Kind::Http)
        QVERIFY(proxy->targets().contains(server.url("/version.txt")));
    w.dropForm();
}

// N24 sits at index 12 of pm1's 17 entries (size − 5), with a separator on each side, and N28
// closes the menu.
void ProxyTest::dialogKeepsAndRefuses() {
    WindowFixture w;
    w.lay({QStringLiteral("a.example")});
    FakePlatform& p = w.platform;
    TForm1& f = w.form();
    QAction* item = f.findChild<QAction*>(QStringLiteral("N24"));
    QVERIFY(item);
    QMenu* pm1 = f.findChild<QMenu*>(QStringLiteral("pm1"));
    // After its own separator; the Access item and the daily run's item follow, each after its own.
    const qsizetype at = pm1->actions().indexOf(item);
    QCOMPARE(at, pm1->actions().size() - 5);
    QVERIFY(pm1->actions().value(at - 1)->isSeparator());
    QVERIFY(pm1->actions().value(at + 1)->isSeparator());
    QCOMPARE(pm1->actions().last()->objectName(), QStringLiteral("N28"));

    // First a bad port (refused, the dialog stays open), then a good one.
    int shown = 0;
    // modal replaces running the dialog. The first accept with port 99999 is refused, so result is
    // not Accepted and one message box names the port. The lambda then sets 1080 and accepts again
    // within the same showing, which is why shown ends at 1.
    p.modal = [&](QDialog* d) {
        ++shown;
        d->findChild<QRadioButton*>(QStringLiteral("proxySocks5"))->setChecked(true);
        d->findChild<QLineEdit*>(QStringLiteral("proxyHost"))->setText(QStringLiteral("proxy.example"));
        d->findChild<QLineEdit*>(QStringLiteral("proxyPort"))->setText(QStringLiteral("99999"));
        d->findChild<QLineEdit*>(QStringLiteral("proxyUser"))->setText(QStringLiteral("me"));
        d->findChild<QLineEdit*>(QStringLiteral("proxyPassword"))->setText(QStringLiteral("secret"));
        d->accept();
        if (d->result() == QDialog::Accepted)
            return int(QDialog::Accepted);
        d->findChild<QLineEdit*>(QStringLiteral("proxyPort"))->setText(QStringLiteral("1080"));
        d->accept();
        return d->result();
    };
    item->trigger();
    QCOMPARE(shown, 1);
    QCOMPARE(p.messages.size(), 1);
    QVERIFY(p.messages[0].text.contains(QStringLiteral("99999")));
    // The accepted values take effect at once as the process-wide default fetch proxy.
    const ProxySetting used = defaultFetchProxy();
    QCOMPARE(used.kind, Kind::Socks5);
    QCOMPARE(used.host, QStringLiteral("proxy.example"));
    QCOMPARE(used.port, 1080);
    QCOMPARE(used.password, QStringLiteral("secret"));

    const QString ini = p.path(Settings::fileName());
#ifndef Q_OS_WIN // there the user's own AppData folder keeps it private
    QCOMPARE(QFileInfo(ini).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
    // Reading the file back shows the kind stored as "socks5", the port as a number, and the user
    // name.
    const Settings kept(ini);
    QCOMPARE(kept.text(Settings::Key::ProxyType), QStringLiteral("socks5"));
    QCOMPARE(kept.intValue(Settings::Key::ProxyPort), 1080);
    QCOMPARE(kept.text(Settings::Key::ProxyUser), QStringLiteral("me"));

    // Cancelled: nothing changes.
    p.modal = [](QDialog* d) {
        d->findChild<QRadioButton*>(QStringLiteral("proxyNone"))->setChecked(true);
        return int(QDialog::Rejected);
    };
    // The rejected dialog leaves the default proxy equal to the one accepted before, even though
    // proxyNone was ticked.
    item->trigger();
    QCOMPARE(defaultFetchProxy(), used);
}

// QTEST_MAIN because the window and dialog tests create widgets.
QTEST_MAIN(ProxyTest)
#include "tst_proxy.moc"
