/*
 * Tests the lock that lets only one program run per data folder, by starting the
 * QUORVANE_LOCKHOLDER helper as child processes on temporary folders and reading the words they
 * print. Holder owns one such process and gathers its output; the tests wait for "first" once it
 * holds the lock, then start a second holder and check its output and exit code. The server name
 * must be the same for every spelling of one folder. A lock file left behind by a killed holder
 * must not block the next one. Separate folders must not block each other.
 */
#include "shell/instancelock.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// A lock holder started on a folder, ended (and let go on, when stopped) at
// the end of the test.
struct Holder {
    // Started in the constructor; the tests read its output and state through this pointer.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    explicit Holder(const QString& dir) {
        process->setProgram(QStringLiteral(QUORVANE_LOCKHOLDER));
        process->setArguments({dir});
        process->start();
    }
    // A holder left stopped by SIGSTOP is continued first, then killed and waited for up to 30
    // seconds, so the test does not leave it running.
    ~Holder() {
        if (process->state() != QProcess::NotRunning) {
#ifndef Q_OS_WIN
            ::kill(pid_t(process->processId()), SIGCONT);
#endif
            process->kill();
            process->waitForFinished(30000);
        }
    }
    // Output is added to what was read before because readAllStandardOutput drains the buffer, and
    // QTRY polls this many times; otherwise a marker read on an earlier poll would be lost.
    QByteArray out() {
        output += process->readAllStandardOutput();
        return output;
    }
    QByteArray output;
};

// Under wine the test's event loop stops handing on anything once a holder
// runs, so the tests that start holders wait forever there.
#ifdef Q_OS_WIN
#define SKIP_HOLDERS_ON_WINDOWS()                                                                            \
    QSKIP("lock holders as child processes hang the test's event loop under wine")
#else
// Expands to nothing, so the tests using it run normally on other systems.
#define SKIP_HOLDERS_ON_WINDOWS()
#endif

} // namespace

class InstanceLockTest : public QObject {
    Q_OBJECT
private slots:
    void serverNameIsTheFolders_data();
    void serverNameIsTheFolders();
    void secondStartBringsTheFirstForward();
    void lockOfAKilledProgramIsTakenOver();
    void twoFoldersRunSideBySide();
    void firstThatDoesNotAnswerMakesTheSecondBusy();
};

// Each row names a path that is compared with data. A trailing separator, a "." segment and a link
// to data must all give the same name, and a different folder must not.
void InstanceLockTest::serverNameIsTheFolders_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("with a trailing separator") << QStringLiteral("data/") << true;
    QTest::newRow("through a dot") << QStringLiteral("data/./") << true;
    QTest::newRow("through a link") << QStringLiteral("link") << true;
    QTest::newRow("another folder") << QStringLiteral("data2") << false;
}

void InstanceLockTest::serverNameIsTheFolders() {
    QFETCH(QString, other);
    QFETCH(bool, same);
#ifdef Q_OS_WIN
    if (other == QLatin1String("link"))
        QSKIP("QFile::link makes a shortcut on Windows, not a link the system follows");
#endif
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data2")));
    // The link is made for every row, although only the "through a link" row uses it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("link"))));
    const QString a = InstanceLock::serverName(dir.filePath(QStringLiteral("data")));
    const QString b = InstanceLock::serverName(dir.filePath(other));
    QCOMPARE(a == b, same);
}

// The second holder gets the folder with a trailing "/". It must still find the first holder,
// print "answered" and exit with 0, while the first prints "raised" and keeps running.
void InstanceLockTest::secondStartBringsTheFirstForward() {
    SKIP_HOLDERS_ON_WINDOWS();
    QTemporaryDir dir;
    Holder first(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(first.out().contains("first\n"), 60000);

    QProcess second;
    second.start(QStringLiteral(QUORVANE_LOCKHOLDER), {dir.path() + QStringLiteral("/")});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray("answered\n"));
    QTRY_VERIFY_WITH_TIMEOUT(first.out().contains("raised\n"), 60000);
    QCOMPARE(first.process->state(), QProcess::Running);
#ifndef Q_OS_WIN // there the user's own AppData folder keeps it private
    // The lock file is its owner's only.
    QCOMPARE(QFileInfo(dir.filePath(InstanceLock::lockFileName())).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
#endif
}

// The holder is killed with SIGKILL, so it cannot clean up after itself. The next holder must
// still become "first".
void InstanceLockTest::lockOfAKilledProgramIsTakenOver() {
    SKIP_HOLDERS_ON_WINDOWS();
    QTemporaryDir dir;
    {
        Holder killed(dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(killed.out().contains("first\n"), 60000);
        killed.process->kill(); // SIGKILL: the lock file stays behind
        QVERIFY(killed.process->waitForFinished(60000));
    }
    // Checks that the lock file was really left behind, so the takeover below is tested against a
    // stale file.
    QVERIFY(QFileInfo::exists(dir.filePath(InstanceLock::lockFileName())));

    Holder next(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(next.out().contains("first\n"), 60000);
}

// Each folder has its own lock, so both holders print "first" and both keep running.
void InstanceLockTest::twoFoldersRunSideBySide() {
    SKIP_HOLDERS_ON_WINDOWS();
    QTemporaryDir one;
    QTemporaryDir two;
    Holder a(one.path());
    Holder b(two.path());
    QTRY_VERIFY_WITH_TIMEOUT(a.out().contains("first\n"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(b.out().contains("first\n"), 60000);
    QCOMPARE(a.process->state(), QProcess::Running);
    QCOMPARE(b.process->state(), QProcess::Running);
}

// A stopped first holder still holds the lock, but it cannot answer. The second must give up on
// its own, exit with code 3 and print "busy".
void InstanceLockTest::firstThatDoesNotAnswerMakesTheSecondBusy() {
#ifdef Q_OS_WIN
    QSKIP("a process cannot be stopped from outside as SIGSTOP does");
#else
    QTemporaryDir dir;
    Holder first(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(first.out().contains("first\n"), 60000);
    // Stopped: it holds the lock and its socket, but answers nothing.
    QCOMPARE(::kill(pid_t(first.process->processId()), SIGSTOP), 0);

    QProcess second;
    second.start(QStringLiteral(QUORVANE_LOCKHOLDER), {dir.path()});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 3);
    QCOMPARE(second.readAllStandardOutput(), QByteArray("busy\n"));
    // The stopped holder never handled the request, so it never printed "raised".
    QVERIFY(!first.out().contains("raised"));
#endif
}

QTEST_GUILESS_MAIN(InstanceLockTest)
#include "tst_instancelock.moc"
