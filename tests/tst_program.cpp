/*
 * Starts the built program as a child process in a throw-away folder tree with its own HOME and
 * XDG variables, once for each of four data-folder placements. Each run waits until data.mdb's
 * -wal file appears and checks that config.xml sits beside it. It then sends SIGTERM and expects
 * exit code 0 with the -wal and -shm files gone. Afterwards it reads the Data table, compares
 * config.xml with the sample or the portable copy, and checks that no other candidate folder was
 * made.
 */
#include "shell/datadirectory.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The built program itself, started as a user would start it (offscreen):
// the data folder it picks, the files it makes there, and a SIGTERM that
// closes it cleanly, data.mdb's companion files folded back.
namespace {

enum class Place { XdgDataHome, HomeFallback, RelativeXdgIgnored, Portable };

} // namespace
// Registers Place with Qt's meta-type system so QTest can carry it as a data column.
Q_DECLARE_METATYPE(Place)

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void picksFolderAndClosesOnSigterm_data();
    void picksFolderAndClosesOnSigterm();
};

void ProgramTest::picksFolderAndClosesOnSigterm_data() {
    QTest::addColumn<Place>("place");
    QTest::newRow("XDG_DATA_HOME set") << Place::XdgDataHome;
    QTest::newRow("XDG_DATA_HOME unset: ~/.local/share") << Place::HomeFallback;
    QTest::newRow("relative XDG_DATA_HOME ignored") << Place::RelativeXdgIgnored;
    QTest::newRow("portable: files beside the program") << Place::Portable;
}

void ProgramTest::picksFolderAndClosesOnSigterm() {
    QFETCH(Place, place);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir top(root.path());
    // The folders are created fresh for each data row inside root, which removes them when it goes
    // out of scope.
    for (const char* sub : {"bin", "home", "xdg", "runtime"})
        QVERIFY(top.mkdir(QLatin1String(sub)));
    // The program file alone in a folder of its own (a build folder would
    // make it portable only by chance).
    const QString program = top.filePath(QStringLiteral("bin/quorvane"));
    QVERIFY(QFile::copy(QStringLiteral(QUORVANE_PROGRAM), program));

    // Starts from the current environment and overrides HOME and the XDG folders, so the child
    // writes nothing into the real user's folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), top.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), top.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), top.filePath(QStringLiteral("runtime")));
    // Qt expects XDG_RUNTIME_DIR to be owner-only (0700) and warns otherwise.
    QFile::setPermissions(top.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.remove(QStringLiteral("XDG_DATA_HOME"));

    QString folder; // where config.xml and data.mdb must be
    const QString homeShare = top.filePath(QStringLiteral("home/.local/share/quorvane"));
    const QString xdgShare = top.filePath(QStringLiteral("xdg/quorvane"));
    const QByteArray portableConfig = testdata::configXml({QStringLiteral("a.example")});
    switch (place) {
    case Place::XdgDataHome:
        env.insert(QStringLiteral("XDG_DATA_HOME"), top.filePath(QStringLiteral("xdg")));
        folder = xdgShare;
        break;
    case Place::HomeFallback:
        folder = homeShare;
        break;
    case Place::RelativeXdgIgnored:
        // A relative path, which the child must ignore.
        env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("xdg"));
        folder = homeShare;
        break;
    case Place::Portable:
        env.insert(QStringLiteral("XDG_DATA_HOME"), top.filePath(QStringLiteral("xdg")));
        folder = top.filePath(QStringLiteral("bin"));
        QVERIFY(testdata::writeFile(folder + QStringLiteral("/config.xml"), portableConfig));
        testdata::createDataMdb(folder + QStringLiteral("/data.mdb"));
        break;
    }
    const QString data = folder + QStringLiteral("/data.mdb");
    const QString config = folder + QStringLiteral("/config.xml");

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(top.filePath(QStringLiteral("home")));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    QVERIFY2(process.waitForStarted(60000), qPrintable(process.errorString()));
    // The history is open once its write-ahead companion exists.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(data + QStringLiteral("-wal")) || process.state() == QProcess::NotRunning, 60000);
    // If the wait ended because the child quit, this fails here rather than signalling a finished
    // process.
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(QFile::exists(config));

    ::kill(pid_t(process.processId()), SIGTERM);
    // On timeout the child is killed and reaped before failing, so no process outlives the test.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("the program did not end on SIGTERM");
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // With both SQLite companion files gone, the database was checkpointed and closed on the way
    // out.
    QVERIFY(!QFile::exists(data + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(data + QStringLiteral("-shm")));

    // The files it made (or found) hold what they should.
    QCOMPARE(testdata::sql(data, QStringLiteral("SELECT count(*) FROM Data")), QStringList{"0"});
    // A portable config.xml is left exactly as written; otherwise the program writes
    // datadirectory::sampleConfig().
    QCOMPARE(testdata::readFile(config),
             place == Place::Portable ? portableConfig : datadirectory::sampleConfig());
    // Nothing anywhere else: no other data folder, nothing beside an
    // installed program.
    for (const QString& other : {homeShare, xdgShare})
        if (other != folder)
            QVERIFY2(!QFileInfo::exists(other), qPrintable(other));
    if (place != Place::Portable)
        QCOMPARE(QDir(top.filePath(QStringLiteral("bin"))).entryList(QDir::Files), QStringList{"quorvane"});
    // The working directory is home, so a relative XDG_DATA_HOME that had been followed would have
    // created home/xdg.
    QVERIFY(!QFileInfo::exists(top.filePath(QStringLiteral("home/xdg"))));
}

// This process creates no widgets; only the child shows a window, and it does so offscreen.
QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
