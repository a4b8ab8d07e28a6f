/*
 * Each test lays a temporary data folder with a config.xml site list and a data.mdb. start runs
 * the program with --run, pointing it at the loopback HTTP server through QUORVANE_TEST_SERVICES,
 * removing the display variables and sending D-Bus to a path where nothing listens unless a bus
 * address is given. finish waits for it and collects its exit code, its stdout lines and its
 * stderr. savedRows and runLog then read back what the run left. init gives every test a fresh
 * folder and fresh server handlers, and cleanup kills any leftover process before the server and
 * the folder go.
 */
#include "common/gbk.h"
#include "shell/instancelock.h"
#include "shell/runlog.h"
#include "support/loopbackhttpserver.h"
#include "support/testdata.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// quorvane --run, the built program started as a timer would start it, with
// its services on the loopback server: its lines, its exit status, the rows
// it saves and its line in runs.log.
namespace {

// The count sits between two GBK-encoded phrases; the tests expect it read back as a number, so
// "100" appears as 百度 100.
QByteArray baiduPage(const QByteArray& number) {
    return "<p>" + gbk::encode(QStringLiteral("百度一下，找到相关网页")) + number +
           gbk::encode(QStringLiteral("篇")) + "</p>";
}
// The count is sent with a thousands separator, "2,000", and is expected as 2000 both in the
// printed line and in the saved row.
QByteArray googlePage(const QByteArray& number) {
    return "<p>" + gbk::encode(QStringLiteral("总共约为 <b>")) + number +
           gbk::encode(QStringLiteral("</b> 个")) + "</p>";
}

// The domain a search query asks about: "wd=site:a.example" -> "a.example".
QByteArray askedDomain(const Request& r) {
    // For "wd=site:a.example", "site:" is found at index 3 and mid(3 + 5) returns "a.example". A
    // query without "site:" gives an empty array, which matches no domain the handlers test for.
    const qsizetype at = r.query.indexOf("site:");
    return at < 0 ? QByteArray() : r.query.mid(at + 5);
}

// org.freedesktop.Notifications as a desktop offers it, keeping what it is sent.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Compared as a whole in notifiesOverSessionBus, so one entry is expected for each
    // notification the run sends.
    QStringList calls; // "summary|body"
public slots:
    // Only summary and body are kept. The call count is returned as the notification id, so the
    // first id is 1.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        calls << summary + u'|' + body;
        return uint(calls.size());
    }
};

struct Finished {
    // Stays -1 when the run timed out or did not exit normally, so any exit-code comparison fails.
    int exitCode = -1;
    QStringList out;
    QString err;
};

} // namespace

class CommandRunTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyStepAnswered();
    void missingValuesEndWithOne();
    void cannotRun_data();
    void cannotRun();
    void lockedByWindow();
    void sigtermSavesTheRowsReached();
    void runLogKeepsLastLines();
    void notifiesOverSessionBus();

private:
    QProcess* start(const QStringList& arguments, const QString& dir, const QString& bus = {});
    Finished finish(QProcess* process);
    void lay(const QStringList& domains);
    QStringList savedRows();
    QStringList runLog();

    // The process is owned here so that cleanup can still kill it when a check fails before
    // finish.
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<LoopbackHttpServer> server;
    QString dir;
    std::unique_ptr<QProcess> process;
};

void CommandRunTest::init() {
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    dir = tmp->path();
    server = std::make_unique<LoopbackHttpServer>();
    // Baidu: 100 for every site, Google: 2000; b.example's Google page fails.
    server->on("/s", [](const Request& r) {
        // c.example is answered 7 and every other site 100, so its row can be told apart from the
        // others.
        return Reply::ok(baiduPage(askedDomain(r) == "c.example" ? "7" : "100"));
    });
    server->on("/search", [](const Request& r) {
        // A 404 for b.example's Google query is what missingValuesEndWithOne expects to see
        // printed as 失败 and stored as null.
        if (askedDomain(r) == "b.example")
            return Reply{404, {}, {}, "gone"};
        return Reply::ok(googlePage("2,000"));
    });
}

void CommandRunTest::cleanup() {
    // This only happens when a test stopped before its run ended.
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
    // The process goes first, so nothing is still talking to the server or writing into the folder
    // when those are removed.
    process.reset();
    server.reset();
    tmp.reset();
}

void CommandRunTest::lay(const QStringList& domains) {
    QVERIFY(testdata::writeFile(dir + QStringLiteral("/config.xml"), testdata::configXml(domains)));
    testdata::createDataMdb(dir + QStringLiteral("/data.mdb"));
}

QProcess* CommandRunTest::start(const QStringList& arguments, const QString& folder, const QString& bus) {
    process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_TEST_SERVICES"), QStringLiteral("127.0.0.1:%1").arg(server->port()));
    env.insert(QStringLiteral("QUORVANE_TEST_TICK_MS"), QStringLiteral("5"));
    // No display: the run needs none.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // No desktop to notify.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               bus.isEmpty() ? QStringLiteral("unix:path=") + dir + "/no-bus" : bus);
    process->setProcessEnvironment(env);
    // --run always comes first and --data-dir only when a folder is given, so an empty folder
    // tests a run without one. The test's own arguments come last, so a bare "--sources" ends the
    // list.
    QStringList all{QStringLiteral("--run")};
    if (!folder.isEmpty())
        all << QStringLiteral("--data-dir") << folder;
    process->start(QStringLiteral(QUORVANE_PROGRAM), all + arguments);
    return process.get();
}

Finished CommandRunTest::finish(QProcess* p) {
    Finished f;
    // A process that already ended, for example after a QTRY loop, is not waited on. After two
    // minutes a hung run is killed, and f is returned with exit code -1 and no output.
    if (p->state() != QProcess::NotRunning && !p->waitForFinished(120000)) {
        p->kill();
        p->waitForFinished();
        return f;
    }
    // A crash or a kill gives -1 instead of an exit code.
    f.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    // SkipEmptyParts drops the piece after the final newline, so out holds only the printed lines.
    f.out = QString::fromLocal8Bit(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    f.err = QString::fromLocal8Bit(p->readAllStandardError());
    return f;
}

QStringList CommandRunTest::savedRows() {
    // Each row comes back as columns joined by "|", with null shown as <null>. riqi <> '' gives 1
    // when a date was stored, and ORDER BY rowid keeps insertion order.
    return testdata::sql(
        dir + QStringLiteral("/data.mdb"),
        QStringLiteral("SELECT site, baidu, google, yahoo, riqi <> '' FROM Data ORDER BY rowid"));
}

QStringList CommandRunTest::runLog() {
    return QString::fromUtf8(testdata::readFile(dir + QStringLiteral("/runs.log")))
        .split(u'\n', Qt::SkipEmptyParts);
}

void CommandRunTest::everyStepAnswered() {
    lay({QStringLiteral("a.example"), QStringLiteral("c.example")});
    // No --sources: settings.ini's, here none written, so Baidu and Google.
    const Finished f = finish(start({}, dir));
    QVERIFY2(f.exitCode == 0, qPrintable(f.err));
    // One line per site plus a summary line: 2 sites give 3 lines.
    QCOMPARE(f.out.size(), 3);
    QCOMPARE(f.out[0], QStringLiteral("1/2 a.example 百度 100 谷歌 2000"));
    QCOMPARE(f.out[1], QStringLiteral("2/2 c.example 百度 7 谷歌 2000"));
    QVERIFY2(f.out[2].contains(QStringLiteral("保存了 2 行")), qPrintable(f.out[2]));
    // Yahoo was not asked: "-" is stored, as the window stores it.
    QCOMPARE(savedRows(), (QStringList{"a.example|100|2000|-1|1", "c.example|7|2000|-1|1"}));
    const QStringList log = runLog();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains("\tby=command\tsites=2\treached=2\tno-new-value=0\tsaved=2\texit=0"),
             qPrintable(log[0]));
}

void CommandRunTest::missingValuesEndWithOne() {
    lay({QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
    // The sources are given as google,baidu, yet the lines show 百度 before 谷歌, so the printed order
    // does not follow the argument order. One step without a new value makes the exit code 1.
    const Finished f = finish(start({QStringLiteral("--sources"), QStringLiteral("google,baidu")}, dir));
    QVERIFY2(f.exitCode == 1, qPrintable(f.err));
    // value() returns an empty string past the end, so a short output fails the comparison instead
    // of indexing out of range.
    QCOMPARE(f.out.value(1), QStringLiteral("2/3 b.example 百度 100 谷歌 失败"));
    QVERIFY2(f.out.value(3).contains(QStringLiteral("1 项未取得新值")), qPrintable(f.out.value(3)));
    // The failed step is stored empty, not as the value the cell kept.
    QCOMPARE(savedRows(),
             (QStringList{"a.example|100|2000|-1|1", "b.example|100|<null>|-1|1", "c.example|7|2000|-1|1"}));
    QVERIFY(runLog().value(0).endsWith(QStringLiteral("no-new-value=1\tsaved=3\texit=1")));
}

void CommandRunTest::cannotRun_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no sites") << "empty" << QStringList{} << "lists no site";
    QTest::newRow("no config.xml") << "noconfig" << QStringList{} << "site list cannot be read";
    QTest::newRow("data.mdb no database") << "junkmdb" << QStringList{} << "data.mdb cannot be read";
    QTest::newRow("no source ticked") << "nosource" << QStringList{} << "no source is ticked";
    QTest::newRow("unknown source") << "" << QStringList{"--sources", "baidu,bing"} << "unknown source";
    QTest::newRow("--sources without a list") << "" << QStringList{"--sources"} << "--sources needs";
    QTest::newRow("no data folder") << "nofolder" << QStringList{} << "no data folder";
}

void CommandRunTest::cannotRun() {
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Every row starts from a valid folder, and its setup then breaks one thing.
    lay({QStringLiteral("a.example")});
    QString folder = dir;
    if (setup == "empty")
        QVERIFY(testdata::writeFile(dir + "/config.xml", testdata::configXml({})));
    else if (setup == "noconfig")
        QVERIFY(QFile::remove(dir + "/config.xml"));
    else if (setup == "junkmdb")
        QVERIFY(testdata::writeFile(dir + "/data.mdb", QByteArray(4096, 'x')));
    else if (setup == "nosource")
        QVERIFY(testdata::writeFile(dir + "/settings.ini", "[sources]\nbaidu=false\ngoogle=false\n"));
    else if (setup == "nofolder")
        folder = dir + "/missing";
    // For the nofolder row the run is pointed elsewhere, but dir's data.mdb must still come
    // through unchanged.
    const QByteArray mdbBefore = testdata::readFile(dir + "/data.mdb");
    const Finished f = finish(start(arguments, folder));
    // Every setup problem ends with code 2 before any request reaches the server.
    QCOMPARE(f.exitCode, 2);
    QVERIFY2(f.err.contains(message), qPrintable(f.err));
    QCOMPARE(server->requestCount(), 0);
    // Nothing queried, nothing written to the history.
    QCOMPARE(testdata::readFile(dir + "/data.mdb"), mdbBefore);
}

void CommandRunTest::lockedByWindow() {
    lay({QStringLiteral("a.example")});
    // The test holds the instance lock as an open window would.
    InstanceLock window(dir);
    QCOMPARE(window.acquire(), InstanceLock::Outcome::First);
    bool raised = false;
    // raised records whether the run asked the window to come forward; the run is expected only to
    // refuse.
    connect(&window, &InstanceLock::activationRequested, this, [&raised] { raised = true; });
    QProcess* p = start({}, dir);
    // Served while it waits, so that a run asking for the window would be seen.
    QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 120000);
    const Finished f = finish(p);
    QCOMPARE(f.exitCode, 2);
    QVERIFY2(f.err.contains("in use by a Quorvane window"), qPrintable(f.err));
    QVERIFY(!raised);
    QCOMPARE(server->requestCount(), 0);
    QCOMPARE(savedRows(), QStringList{});
}

void CommandRunTest::sigtermSavesTheRowsReached() {
    lay({QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
    // b.example's Baidu page never comes: the run waits there.
    server->on("/s", [](const Request& r) {
        Reply reply = Reply::ok(baiduPage("100"));
        reply.hold = askedDomain(r) == "b.example";
        return reply;
    });
    QProcess* p = start({QStringLiteral("--sources"), QStringLiteral("baidu,google")}, dir);
    QVERIFY(p->waitForStarted(60000));
    // Two /s requests mean a.example's and b.example's held one have both arrived, so SIGTERM
    // lands while the run waits on b.example.
    QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("/s") == 2, 120000);
    ::kill(pid_t(p->processId()), SIGTERM);
    const Finished f = finish(p);
    QCOMPARE(f.exitCode, 1);
    QCOMPARE(f.out.value(0), QStringLiteral("1/3 a.example 百度 100 谷歌 2000"));
    QVERIFY2(f.err.contains("stopped by signal"), qPrintable(f.err));
    // a.example whole; b.example not reached (no step of it completed).
    QCOMPARE(savedRows(), QStringList{"a.example|100|2000|-1|1"});
    // No write-ahead file is left beside data.mdb after the stop.
    QVERIFY(!QFile::exists(dir + "/data.mdb-wal"));
    QVERIFY(
        runLog().value(0).endsWith(QStringLiteral("sites=3\treached=1\tno-new-value=0\tsaved=1\texit=1")));
}

void CommandRunTest::runLogKeepsLastLines() {
    // 1,000 lines already: the oldest goes, the run's own comes last.
    QByteArray lines;
    for (int i = 0; i < runlog::MaxLines; ++i)
        lines += "old line " + QByteArray::number(i) + '\n';
    QVERIFY(testdata::writeFile(dir + "/runs.log", lines));
    lay({QStringLiteral("a.example")});
    const Finished f = finish(start({QStringLiteral("--sources"), QStringLiteral("baidu")}, dir));
    QCOMPARE(f.exitCode, 0);
    const QStringList log = runLog();
    QCOMPARE(log.size(), runlog::MaxLines);
    QCOMPARE(log.first(), QStringLiteral("old line 1"));
    QCOMPARE(log[runlog::MaxLines - 2], QStringLiteral("old line 999"));
    QVERIFY(log.last().startsWith(QStringLiteral("start=")));
}

void CommandRunTest::notifiesOverSessionBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed (package dbus-daemon): the notification is not tried");
    QProcess bus;
    // A private session bus; --print-address writes its address as a line on stdout.
    bus.start(daemon,
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY(bus.waitForStarted(60000));
    // The wait also ends if the daemon dies, and an empty address then fails at the next check.
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine() || bus.state() == QProcess::NotRunning, 60000);
    const QString address = QString::fromLocal8Bit(bus.readLine()).trimmed();
    QVERIFY2(!address.isEmpty(), "dbus-daemon gave no address");
    {
        // The connection is named so that disconnectFromBus can close it by name after the scope.
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
        QVERIFY(connection.isConnected());
        FakeNotifications desktop;
        QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

        lay({QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
        // a.example's Baidu count was 150 and is 100 now: one drop; b.example's
        // Google page fails: one step without a new value.
        testdata::sql(dir + "/data.mdb", "INSERT INTO Data (site, riqi, baidu, google) "
                                         "VALUES ('a.example', '2026-12-01 09:00:00', 150, 2000)");
        QProcess* p = start({QStringLiteral("--sources"), QStringLiteral("baidu,google")}, dir, address);
        // The event loop turns while it runs, so the service can answer.
        QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 120000);
        const Finished f = finish(p);
        QCOMPARE(f.exitCode, 1);
        // Exactly one notification is expected, counting 3 sites, 1 drop and 1 step without a new
        // value.
        QCOMPARE(desktop.calls,
                 QStringList{QStringLiteral("Quorvane|查询了 3 个站点：1 项下降，1 项未取得新值")});
        // The service is unregistered inside the scope, while desktop still exists; the connection
        // is then closed and the daemon stopped.
        connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    bus.terminate();
    bus.waitForFinished(60000);
}

QTEST_GUILESS_MAIN(CommandRunTest)
#include "tst_commandrun.moc"
