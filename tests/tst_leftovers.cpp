#include "common/safefile.h"
#include "history/jetconvert.h"
#include "shell/ui/tform1.h"
#include "support/fakejetsource.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// What a write or a conversion killed part-way leaves behind is gone after
// the next start, and nothing that is not of our own making is touched.
namespace {

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Makes a file look as if a process that ended before this one wrote it.
void backDate(const QString& path) {
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs work in a child process that is killed where work kills it.
void inKilledChild(const std::function<void()>& work) {
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace

class LeftoversTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void killedWritesLeaveNothingAfterTheNextStart();
    void nextWriteToTheSamePlaceClearsItsOwn();
};

void LeftoversTest::killedWritesLeaveNothingAfterTheNextStart() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({QStringLiteral("a.com")});
    const QString dir = QDir(p.applicationDirectory()).absolutePath();

    // A config.xml write and a conversion, each killed part-way.
    inKilledChild([&] {
        SafeFile out(w.configXml());
        if (out.open() && out.write(QByteArray(200000, 'x')))
            ::kill(::getpid(), SIGKILL);
    });
    inKilledChild([&] {
        FakeJetSource source;
        source.columns = FakeJetSource::dataColumns();
        source.generatedCount = 10000;
        source.generate = [](qint64 i, std::vector<JetValue>& row) {
            using namespace jetvalue;
            row = {integer(i + 1),
                   text(QStringLiteral("s")),
                   date(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)),
                   integer(1),
                   integer(2),
                   integer(3),
                   integer(4),
                   integer(5),
                   integer(6)};
        };
        jetconvert::Options options;
        options.progress = [](qint64 done, qint64) {
            if (done >= 4096)
                ::kill(::getpid(), SIGKILL);
            return true;
        };
        try {
            jetconvert::convert(dir + QStringLiteral("/data.mdb"), source, options);
        } catch (...) {
        }
    });
    QStringList left = filesIn(dir);
    left.removeAll(QStringLiteral("config.xml"));
    left.removeAll(QStringLiteral("data.mdb"));
    QVERIFY2(left.filter(QStringLiteral("config.xml.tmp-")).size() == 1, qPrintable(left.join(u' ')));
    QVERIFY2(left.contains(QStringLiteral("data.mdb.converting")), qPrintable(left.join(u' ')));
    for (const QString& name : left)
        backDate(dir + u'/' + name);

    // Names that only look like ours, and one of ours still being written.
    const QStringList foreign{"config.xml.tmp-ABC", "config.xml.tmp-12345678", "keep.tmp",
                              "data.mdb.converting.txt", "fresh.csv.tmp-zz"};
    for (const QString& name : foreign) {
        QVERIFY(testdata::writeFile(dir + u'/' + name, "mine"));
        if (name != QLatin1String("fresh.csv.tmp-zz"))
            backDate(dir + u'/' + name);
    }
    // A link of our pattern is not a file of ours.
    QVERIFY(QFile::link(dir + QStringLiteral("/keep.tmp"), dir + QStringLiteral("/link.csv.tmp-ab")));

    const QByteArray config = testdata::readFile(w.configXml());
    w.form();
    QStringList expected = QStringList{"config.xml", "data.mdb", "link.csv.tmp-ab"} + foreign;
    expected.sort();
    QStringList now = filesIn(dir);
    // The open store's own journal files.
    now.removeAll(QStringLiteral("data.mdb-shm"));
    now.removeAll(QStringLiteral("data.mdb-wal"));
    QCOMPARE(now.join(u' '), expected.join(u' '));
    QCOMPARE(testdata::readFile(w.configXml()), config);
}

void LeftoversTest::nextWriteToTheSamePlaceClearsItsOwn() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("export.csv"));
    inKilledChild([&] {
        SafeFile out(target);
        if (out.open() && out.write(QByteArray(200000, 'x')))
            ::kill(::getpid(), SIGKILL);
    });
    QStringList left = filesIn(dir.path());
    QCOMPARE(left.size(), 1);
    backDate(dir.filePath(left[0]));
    QVERIFY(testdata::writeFile(dir.filePath(QStringLiteral("other.csv.tmp-ab")), "x"));
    backDate(dir.filePath(QStringLiteral("other.csv.tmp-ab")));

    QVERIFY(SafeFile::writeAll(target, "new"));
    QCOMPARE(filesIn(dir.path()), (QStringList{"export.csv", "other.csv.tmp-ab"}));
}

QTEST_MAIN(LeftoversTest)
#include "tst_leftovers.moc"
