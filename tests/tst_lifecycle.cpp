#include "history/historystore.h"
#include "shell/appversion.h"
#include "shell/datadirectory.h"
#include "shell/shutdownsignals.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <csignal>

namespace {

#ifndef Q_OS_WIN
bool handlerIsDefault(int number) {
    struct sigaction current = {};
    sigaction(number, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}
#endif

QStringList databaseFiles(const FakePlatform& p) {
    return QDir(p.applicationDirectory())
        .entryList({QStringLiteral("data.mdb*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Key=value lines of a desktop entry's main group.
QString desktopKey(const QByteArray& entry, const QByteArray& key) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void signalReachesTheEventLoop_data();
    void signalReachesTheEventLoop();
    void signalBeforeListeningWaits();
    void closingTheWindowClosesTheDatabase();
    void windowShowsItsDataFolder();
    void desktopEntryMatchesTheWindow();
};

// On Windows the same events come from the console and the session, which a
// test program cannot raise on itself.
void LifecycleTest::signalReachesTheEventLoop_data() {
#ifdef Q_OS_WIN
    QSKIP("POSIX signals");
#else
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
#endif
}

void LifecycleTest::signalReachesTheEventLoop() {
#ifndef Q_OS_WIN
    QFETCH(int, number);
    {
        ShutdownSignals shutdown;
        shutdown.listen();
        QVERIFY(!handlerIsDefault(number));
        QSignalSpy spy(&shutdown, &ShutdownSignals::received);
        raise(number);            // handled: the test goes on
        QCOMPARE(spy.count(), 0); // nothing happens inside the handler
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), number);
        // A second signal would end a program that hangs on its way out.
        for (int handled : ShutdownSignals::Handled)
            QVERIFY(handlerIsDefault(handled));
    }
    ShutdownSignals again; // the object can be made anew and gives back the defaults
    QVERIFY(!handlerIsDefault(number));
#endif
}

void LifecycleTest::signalBeforeListeningWaits() {
#ifdef Q_OS_WIN
    QSKIP("POSIX signals");
#else
    ShutdownSignals shutdown;
    QSignalSpy spy(&shutdown, &ShutdownSignals::received);
    raise(SIGTERM);                    // handled before raise returns
    QCoreApplication::processEvents(); // a listener would have been told in this pass
    QCOMPARE(spy.count(), 0);
    shutdown.listen();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
#endif
}

void LifecycleTest::closingTheWindowClosesTheDatabase() {
    FakePlatform p;
    HistoryStore(p.path(QStringLiteral("data.mdb"))).create();
    p.writeFile(QStringLiteral("config.xml"), testdata::configXml({QStringLiteral("www.qq.com")}));
    p.addresses.updateUrl = QStringLiteral("http://127.0.0.1:9/version.txt");
    TForm1 f(p);
    f.show();
    QVERIFY(p.messages.isEmpty());
    // Open in write-ahead mode while the window is up...
    QCOMPARE(databaseFiles(p), (QStringList{"data.mdb", "data.mdb-shm", "data.mdb-wal"}));
    f.close();
    // ...one file again once it has closed, before the window is destroyed.
    QCOMPARE(databaseFiles(p), (QStringList{"data.mdb"}));
    QCOMPARE(part<ReportTableModel>(f, "sites")->rowCount(), 1);
}

void LifecycleTest::windowShowsItsDataFolder() {
    FakePlatform p;
    TForm1 f(p);
    QVERIFY2(
        part<QStatusBar>(f, "sb")->toolTip().contains(QDir::toNativeSeparators(p.applicationDirectory())),
        qPrintable(part<QStatusBar>(f, "sb")->toolTip()));
}

void LifecycleTest::desktopEntryMatchesTheWindow() {
    QFile file(QStringLiteral(QUORVANE_DESKTOP_ENTRY));
    QVERIFY2(file.open(QIODevice::ReadOnly), QUORVANE_DESKTOP_ENTRY);
    const QByteArray entry = file.readAll();
    // On X11 the window's class is the application name the program sets; on
    // Wayland its app id is the entry's file name.
    QCOMPARE(desktopKey(entry, "StartupWMClass"), AppTitle);
    QCOMPARE(QFileInfo(file).completeBaseName(), QStringLiteral(QUORVANE_APP_ID));
    QCOMPARE(desktopKey(entry, "Icon"), QStringLiteral(QUORVANE_APP_ID));
    // The window's icon is the same picture, every rendered size.
    FakePlatform p;
    TForm1 f(p);
    const QList<QSize> sizes = f.windowIcon().availableSizes();
    QVERIFY2(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)),
             qPrintable(QString::number(sizes.size())));
}

QTEST_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
