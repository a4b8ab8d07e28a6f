#include "history/jetchild.h"
#include "history/jetconvert.h"
#include "support/fixtures.h"
#include "support/testdata.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// An Access data.mdb read and converted in a child process: the real program
// as the child on the damaged sample files, and a child that shows
// nwind.mdb's Orders as table Data for a conversion that succeeds, stalls, is
// cancelled or is killed.
namespace {

using Outcome = jetchild::Result::Outcome;

const QString RealChild = QStringLiteral(QUORVANE_CHILD_PROGRAM);
const QString OrdersChild = QStringLiteral(QUORVANE_ORDERS_CONVERTER);
constexpr int Watchdog = 30000; // the program's own

QByteArray sha256(const QString& path) {
    return QCryptographicHash::hash(testdata::readFile(path), QCryptographicHash::Sha256);
}

// A copy of a sample file as data.mdb in a folder of its own.
struct Folder {
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data.mdb"));
    QByteArray digest;

    bool copy(const QString& fixture) {
        if (!dir.isValid() || !QFile::copy(fixture, data))
            return false;
        QFile(data).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        digest = sha256(data);
        return true;
    }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

// Sets an environment variable for the children started while it lives.
struct ChildEnvironment {
    QByteArray name;
    ChildEnvironment(const char* n, const QByteArray& value) : name(n) { qputenv(n, value); }
    ~ChildEnvironment() { qunsetenv(name.constData()); }
};

} // namespace

class JetChildTest : public QObject {
    Q_OBJECT
private slots:
    void damagedFileEndsAsDamaged_data();
    void damagedFileEndsAsDamaged();
    void goodFileConvertsThroughTheChild();
    void fileWithoutDataIsRefusedNotDamaged();
    void silentChildIsStopped();
    void cancelStopsTheChild();
    void childThatCannotStartIsAFailure();
    void killedChildLeavesNothingAfterTheNextStart();
};

void JetChildTest::damagedFileEndsAsDamaged_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason"); // a part of the reason given
    // Dies in the library's catalogue reading.
    QTest::newRow("null page in the catalogue") << "jet4-catalog-null-page.mdb"
                                                << "异常终止";
    // Asks for memory without end.
    QTest::newRow("properties ask for memory") << "jet4-properties-memory.mdb"
                                               << "内存";
    // Cut short as an interrupted copy leaves it: loops, taking memory.
    QTest::newRow("truncated at page 736") << "jet3-truncated-page-736.mdb"
                                           << "";
}

void JetChildTest::damagedFileEndsAsDamaged() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const QString fixture = fixtures::jetDir() + QStringLiteral("damaged/") + file;
    QUORVANE_REQUIRE_FIXTURE(fixture);
    Folder f;
    QVERIFY(f.copy(fixture));
    QList<QPair<qint64, qint64>> steps;
    const jetchild::Result r =
        jetchild::convertInChild(RealChild, f.data, Watchdog, [&](qint64 done, qint64 total) {
            steps << qMakePair(done, total);
            return true;
        });
    QCOMPARE(int(r.outcome), int(Outcome::Damaged));
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the child ends by the sanitizer's own report.
    reason.clear();
#endif
    QVERIFY2(!r.reason.isEmpty() && r.reason.contains(reason), qPrintable(r.reason));
    QVERIFY(!steps.isEmpty()); // the dialog was kept alive while the child read
    // The file untouched, nothing made beside it.
    QCOMPARE(sha256(f.data), f.digest);
    QCOMPARE(f.files(), QStringList{"data.mdb"});
}

void JetChildTest::goodFileConvertsThroughTheChild() {
    const QString fixture = fixtures::jetDir() + QStringLiteral("nwind.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
    Folder f;
    QVERIFY(f.copy(fixture));
    QList<QPair<qint64, qint64>> steps;
    const jetchild::Result r =
        jetchild::convertInChild(OrdersChild, f.data, Watchdog, [&](qint64 done, qint64 total) {
            steps << qMakePair(done, total);
            return true;
        });
    QCOMPARE(int(r.outcome), int(Outcome::Converted));
    QCOMPARE(r.rows, qint64(830));
    QCOMPARE(r.backup, f.data + QStringLiteral(".jet"));
    QCOMPARE(sha256(r.backup), f.digest);
    QVERIFY(!jetconvert::isJetFile(f.data));
    QCOMPARE(testdata::sql(f.data, QStringLiteral("SELECT count(*), min(编号), max(编号) FROM Data")),
             QStringList{"830|10248|11077"});
    QCOMPARE(testdata::sql(f.data, QStringLiteral("SELECT site, riqi FROM Data WHERE 编号 = 10248")),
             QStringList{"VINET|1994-08-04 00:00:00"});
    QVERIFY(steps.contains(qMakePair(qint64(830), qint64(830))));
    QCOMPARE(f.files(), (QStringList{"data.mdb", "data.mdb.jet"}));
}

void JetChildTest::fileWithoutDataIsRefusedNotDamaged() {
    const QString fixture = fixtures::jetDir() + QStringLiteral("DateTestDatabase.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
    Folder f;
    QVERIFY(f.copy(fixture));
    const jetchild::Result r = jetchild::convertInChild(RealChild, f.data, Watchdog, {});
    QCOMPARE(int(r.outcome), int(Outcome::Failed));
    QCOMPARE(r.reason, QStringLiteral("文件中没有表 Data"));
    QCOMPARE(sha256(f.data), f.digest);
    QCOMPARE(f.files(), QStringList{"data.mdb"});
}

void JetChildTest::silentChildIsStopped() {
    const QString fixture = fixtures::jetDir() + QStringLiteral("nwind.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
    Folder f;
    QVERIFY(f.copy(fixture));
    const ChildEnvironment stall("QUORVANE_TEST_STALL_AFTER", "5");
    const jetchild::Result r = jetchild::convertInChild(OrdersChild, f.data, 300, {});
    QCOMPARE(int(r.outcome), int(Outcome::Damaged));
    QVERIFY2(r.reason.contains(QStringLiteral("没有进展")), qPrintable(r.reason));
    // The half-made new file is gone with the child.
    QCOMPARE(sha256(f.data), f.digest);
    QCOMPARE(f.files(), QStringList{"data.mdb"});
}

void JetChildTest::cancelStopsTheChild() {
    const QString fixture = fixtures::jetDir() + QStringLiteral("nwind.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
    Folder f;
    QVERIFY(f.copy(fixture));
    const ChildEnvironment stall("QUORVANE_TEST_STALL_AFTER", "5");
    bool sawWork = false;
    // Cancelled once the child has the table open and the new file begun.
    const jetchild::Result r =
        jetchild::convertInChild(OrdersChild, f.data, Watchdog, [&](qint64, qint64 total) {
            sawWork = sawWork || (total > 0 && QFileInfo::exists(jetconvert::workPath(f.data)));
            return !sawWork;
        });
    QVERIFY(sawWork);
    QCOMPARE(int(r.outcome), int(Outcome::Cancelled));
    QCOMPARE(sha256(f.data), f.digest);
    QCOMPARE(f.files(), QStringList{"data.mdb"});
}

void JetChildTest::childThatCannotStartIsAFailure() {
    Folder f;
    QVERIFY(f.dir.isValid());
    QVERIFY(testdata::writeFile(f.data, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20)));
    const jetchild::Result r =
        jetchild::convertInChild(f.dir.filePath(QStringLiteral("no-such-program")), f.data, Watchdog, {});
    QCOMPARE(int(r.outcome), int(Outcome::Failed));
    QVERIFY2(r.reason.contains(QStringLiteral("无法启动转换进程")), qPrintable(r.reason));
    QCOMPARE(f.files(), QStringList{"data.mdb"});
}

void JetChildTest::killedChildLeavesNothingAfterTheNextStart() {
    const QString fixture = fixtures::jetDir() + QStringLiteral("nwind.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
    Folder f;
    QVERIFY(f.copy(fixture));
    const QString work = jetconvert::workPath(f.data);

    // A child on its own (as when the whole program is killed), stopped
    // for good part-way, then killed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_TEST_STALL_AFTER"), QStringLiteral("100"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(OrdersChild, {QString::fromLatin1(jetchild::Argument), f.data});
    QVERIFY2(child.waitForStarted(60000), qPrintable(child.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work), 60000);
    child.kill();
    QVERIFY(child.waitForFinished(60000));
    QVERIFY(QFileInfo::exists(work));

    // The next start, with this file remembered as one that could not be
    // read (so that no question waits for an answer).
    const QFileInfo info(f.data);
    QVERIFY(testdata::writeFile(f.dir.filePath(QStringLiteral("settings.ini")),
                                QStringLiteral("[conversion]\ndamagedJetFile=%1:%2\n")
                                    .arg(info.size())
                                    .arg(info.lastModified().toMSecsSinceEpoch())
                                    .toUtf8()));
    QVERIFY(testdata::writeFile(f.dir.filePath(QStringLiteral("config.xml")),
                                testdata::configXml({QStringLiteral("a.example")})));
    QProcess program;
    QProcessEnvironment programEnv = QProcessEnvironment::systemEnvironment();
    programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(programEnv);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--data-dir"), f.dir.path()});
    QVERIFY2(program.waitForStarted(60000), qPrintable(program.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(work) || program.state() == QProcess::NotRunning, 60000);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end on SIGTERM");
    }
    const QStringList left = f.files();
    for (const QString& name : left)
        QVERIFY2(!name.startsWith(QStringLiteral("data.mdb.")), qPrintable(name));
    QCOMPARE(sha256(f.data), f.digest);
}

QUORVANE_FIXTURE_GUILESS_MAIN(JetChildTest)
#include "tst_jetchild.moc"
