#include "common/sourcetable.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <thread>

// data.mdb when another program holds it at start, and when the tool is
// killed right after a save.
namespace {

const int SavedRows = 40;
const QString ChildArgument = QStringLiteral("--save-then-wait");

QStringList domains() {
    QStringList out;
    for (int i = 0; i < SavedRows; ++i)
        out << QStringLiteral("site%1.example").arg(i);
    return out;
}

// The child process: starts the tool in dir, saves a run over every site,
// says so on stdout and waits to be killed.
int saveThenWait(int argc, char** argv) {
    QApplication app(argc, argv);
    FakePlatform p(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/'));
    TForm1 f(p);
    FormInside in = inside(f);
    in.ranOver(part<ReportTableModel>(f, "sites")->count());
    for (int r = 0; r < part<ReportTableModel>(f, "sites")->count(); ++r)
        for (int i = 0; i < sourcetable::SourceCount; ++i)
            part<ReportTableModel>(f, "sites")
                ->setSubItem(r, ReportTableModel::FirstCell + i, QString::number(r * 10 + i));
    f.baocunTimer();  // the fake platform answers Yes
    int failures = 0; // boxes other than the save question
    for (const FakePlatform::Message& m : p.messages)
        failures += m.icon == Platform::Icon::Question ? 0 : 1;
    std::printf("saved %d %d\n", in.scheduler.siteTotal(), failures);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

class HistoryDurabilityTest : public QObject {
    Q_OBJECT
private slots:
    void lockedDatabaseAtStart_data();
    void lockedDatabaseAtStart();
    void killedAfterSaveLeavesRowsInDataMdb();
};

void HistoryDurabilityTest::lockedDatabaseAtStart_data() {
    QTest::addColumn<bool>("wal");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("message");
    // Nobody else can even read: the start says so.
    QTest::newRow("exclusive lock") << false << QStringLiteral("BEGIN EXCLUSIVE") << QStringLiteral("锁定");
    // Reading works but the schema upgrade waits for the writer, then says
    // which step it could not take and why.
    QTest::newRow("writer on a database without pr and alexa")
        << true << QStringLiteral("BEGIN IMMEDIATE")
        << QStringLiteral("无法升级 data.mdb 的表结构（第 1 步，加入字段 alexa 和 "
                          "pr）：数据库被另一个正在运行的程序锁定");
}

void HistoryDurabilityTest::lockedDatabaseAtStart() {
    QFETCH(bool, wal);
    QFETCH(QString, lock);
    QFETCH(QString, message);
    FakePlatform p;
    const QString db = p.path(QStringLiteral("data.mdb"));
    if (wal)
        testdata::sql(db,
                      QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE Data (编号 INTEGER PRIMARY KEY "
                                     "AUTOINCREMENT, site TEXT, riqi TEXT, baidu INT, google INT, "
                                     "yahoo INT, sogou INT)"));
    else
        testdata::createDataMdb(db);
    p.writeFile(QStringLiteral("config.xml"), testdata::configXml({"a.com", "b.com", "c.com"}));

    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
    testdata::sql(other, lock);
    QElapsedTimer clock;
    clock.start();
    auto form = std::make_unique<TForm1>(p);
    const qint64 elapsed = clock.elapsed();
    testdata::sql(other, QStringLiteral("ROLLBACK"));
    sqlite3_close(other);

    // The wait is one second in all; how long a start takes is measured, not
    // bounded, here.
    qInfo("start-up with data.mdb held by another connection: %lld ms", elapsed);
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].icon, Platform::Icon::Error);
    QVERIFY2(p.messages[0].text.contains(message), qPrintable(p.messages[0].text));
    QVERIFY(form->isEnabled());
}

void HistoryDurabilityTest::killedAfterSaveLeavesRowsInDataMdb() {
    QTemporaryDir app;
    QVERIFY(app.isValid());
    const QString db = app.filePath(QStringLiteral("data.mdb"));
    testdata::createDataMdb(db);
    QFile config(app.filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(testdata::configXml(domains()));
    config.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), app.path()); // whatever the child leaves goes with app
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {ChildArgument, app.path()});
    QVERIFY(child.waitForStarted());
    QVERIFY(
        QTest::qWaitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 60000));
    const QByteArray said = child.readLine().trimmed();
    QCOMPARE(said, "saved " + QByteArray::number(SavedRows) + " 0");
    child.kill(); // SIGKILL: nothing is closed or cleaned up
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // data.mdb copied alone, as a user backs it up.
    QTemporaryDir copy;
    const QString copied = copy.filePath(QStringLiteral("data.mdb"));
    QVERIFY(QFile::copy(db, copied));
    QCOMPARE(testdata::sql(copied, QStringLiteral("SELECT count(*), min(baidu), max(alexa) FROM Data")),
             QStringList{QStringLiteral("%1|0|%2").arg(SavedRows).arg((SavedRows - 1) * 10 + 5)});
}

int main(int argc, char** argv) {
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == ChildArgument)
        return saveThenWait(argc, argv);
    QApplication app(argc, argv);
    HistoryDurabilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historydurability.moc"
