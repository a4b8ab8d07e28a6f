/*
 * Tests how datadirectory chooses and prepares the folder holding config.xml and data.mdb, and how
 * HistoryStore creates and closes data.mdb. choose and chooseOnWindows take the program's folder,
 * a per-user base (XDG_DATA_HOME or APPDATA) and the home folder, and return a Choice of directory
 * and portable flag without writing anything. given turns a user-named folder into an absolute
 * one. prepare makes the folder if needed and adds both files only when neither is already there.
 * The store tests check that create refuses an existing file, leaves no half-made file when a
 * write fails, and that closing folds the write-ahead log back into data.mdb.
 */
#include "common/quorvaneerror.h"
#include "history/dataschema.h"
#include "history/historystore.h"
#include "shell/datadirectory.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// Parent folders are made first so a row can place a file under a path that does not exist yet. A
// failing QVERIFY here returns only from this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Hidden entries are included and sorted by name, so a comparison also catches leftover logs or
// dotfiles.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The later checks read values[0] as 1200 and values[5] as 77000, the first and last of these six
// numbers.
HistoryStore::NewRow row(const QString& site) {
    return {site, QStringLiteral("2026-12-13 10:20:30"), {1200, 34, -1, 5, 3, 77000}};
}

} // namespace

class DataDirectoryTest : public QObject {
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void newFolderGetsTheRepositoryFiles();
    void newFolderAndFilesAreTheUsersOnly();
    void givenFolderIsAbsolute();
    void folderHoldingEitherFileIsLeftAlone_data();
    void folderHoldingEitherFileIsLeftAlone();
    void folderThatCannotBeMadeIsReported();
    void createNeverOverwrites();
    void createLeavesNothingOnFailure();
    void closingTheStoreLeavesOneFile();
};

// "<tmp>" stands for a temporary folder; the program lives in <tmp>/opt/bin.
void DataDirectoryTest::choose_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("besideProgram");
    // XDG_DATA_HOME, or APPDATA on Windows
    QTest::addColumn<QString>("userBase");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("portable");

    // Each expected directory ends in '/', and choice.directory is compared with that slash
    // included.
    const QString own = QStringLiteral("<tmp>/opt/bin/");
    const QString perUser = QStringLiteral("<tmp>/xdg/quorvane/");
    const QString fallback = QStringLiteral("<tmp>/home/.local/share/quorvane/");
    const QString xdg = QStringLiteral("<tmp>/xdg");

    QTest::newRow("config.xml beside the program")
        << false << QStringList{"config.xml"} << xdg << own << true;
    QTest::newRow("data.mdb beside the program") << false << QStringList{"data.mdb"} << xdg << own << true;
    QTest::newRow("both beside the program")
        << false << QStringList{"config.xml", "data.mdb"} << xdg << own << true;
    QTest::newRow("installed: XDG_DATA_HOME") << false << QStringList{} << xdg << perUser << false;
    // A trailing slash on the base gives the same folder as without it.
    QTest::newRow("installed: XDG_DATA_HOME with a trailing slash")
        << false << QStringList{} << QStringLiteral("<tmp>/xdg/") << perUser << false;
    // An empty base falls back to the home folder plus .local/share.
    QTest::newRow("installed: XDG_DATA_HOME unset")
        << false << QStringList{} << QString() << fallback << false;
    // A relative base is treated as if it were unset.
    QTest::newRow("installed: relative XDG_DATA_HOME is ignored")
        << false << QStringList{} << QStringLiteral("xdg") << fallback << false;
    // Only the exact names config.xml or data.mdb make the choice portable; names that merely
    // resemble them do not.
    QTest::newRow("other files beside the program")
        << false << QStringList{"config.xml.bak", "data.mdb-wal", "quorvane.desktop"} << xdg << perUser
        << false;

    const QString appDataFolder = QStringLiteral("<tmp>/roaming/Quorvane/");
    const QString appDataFallback = QStringLiteral("<tmp>/home/AppData/Roaming/Quorvane/");
    const QString roaming = QStringLiteral("<tmp>/roaming");
    QTest::newRow("Windows: config.xml beside the program")
        << true << QStringList{"config.xml"} << roaming << own << true;
    QTest::newRow("Windows: data.mdb beside the program")
        << true << QStringList{"data.mdb"} << roaming << own << true;
    QTest::newRow("Windows: installed: APPDATA")
        << true << QStringList{} << roaming << appDataFolder << false;
    QTest::newRow("Windows: installed: APPDATA unset")
        << true << QStringList{} << QString() << appDataFallback << false;
    QTest::newRow("Windows: installed: relative APPDATA is ignored")
        << true << QStringList{} << QStringLiteral("roaming") << appDataFallback << false;
}

void DataDirectoryTest::choose() {
    QFETCH(bool, windows);
    QFETCH(QStringList, besideProgram);
    QFETCH(QString, userBase);
    QFETCH(QString, expected);
    QFETCH(bool, portable);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The canonical form of the temporary path stands in for "<tmp>" both in the inputs and in the
    // expected paths.
    const QString base = QDir(tmp.path()).canonicalPath();
    QDir().mkpath(base + QStringLiteral("/opt/bin"));
    for (const QString& name : besideProgram)
        writeFile(base + QStringLiteral("/opt/bin/") + name, "x");

    // Both choosers take the same three arguments: program folder, per-user base and home folder.
    const auto chooser = windows ? datadirectory::chooseOnWindows : datadirectory::choose;
    const auto choice =
        chooser(base + QStringLiteral("/opt/bin"), QString(userBase).replace(QStringLiteral("<tmp>"), base),
                base + QStringLiteral("/home"));
    QCOMPARE(choice.directory, QString(expected).replace(QStringLiteral("<tmp>"), base));
    QCOMPARE(choice.portable, portable);
    // Choosing writes nothing anywhere.
    QCOMPARE(entries(base), (QStringList{"opt"}));
    // The program's folder still holds only the files this row put there.
    QCOMPARE(entries(base + QStringLiteral("/opt/bin")).size(), besideProgram.size());
}

void DataDirectoryTest::newFolderAndFilesAreTheUsersOnly() {
    QTemporaryDir tmp;
    // Returns the full permission set, and comparing it with the exact rw or rwx sets makes any
    // group or other bit fail the check.
    const auto ownerOnly = [](const QString& path) { return QFileInfo(path).permissions(); };
    const auto rw =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    const auto rwx = rw | QFileDevice::ExeOwner | QFileDevice::ExeUser;

    // Two levels that do not exist yet, so the check at the end can also look at a parent folder
    // prepare had to make.
    const QString dir = tmp.path() + QStringLiteral("/share/quorvane/");
    datadirectory::prepare(dir);
    QCOMPARE(ownerOnly(dir), rwx);
    QCOMPARE(ownerOnly(dir + QStringLiteral("config.xml")), rw);
    QCOMPARE(ownerOnly(dir + QStringLiteral("data.mdb")), rw);
    // The folders above it are the system's usual ones, not the program's.
    QVERIFY(ownerOnly(tmp.path() + QStringLiteral("/share")) != rwx);

    // A folder that was there keeps its permissions; only the files are new.
    const QString kept = tmp.path() + QStringLiteral("/kept/");
    // The folder already exists with group and other read/execute bits, to show that prepare
    // leaves an existing folder's permissions alone.
    QVERIFY(QDir().mkpath(kept));
    const auto open =
        rwx | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(kept, open));
    datadirectory::prepare(kept);
    QCOMPARE(ownerOnly(kept), open);
    QCOMPARE(ownerOnly(kept + QStringLiteral("config.xml")), rw);
}

void DataDirectoryTest::givenFolderIsAbsolute() {
    // A "." component is dropped and the result is made absolute against the current folder, with
    // a trailing slash. A given folder is never portable.
    const datadirectory::Choice c = datadirectory::given(QStringLiteral("some/./lists"));
    QCOMPARE(c.directory, QDir::current().absoluteFilePath(QStringLiteral("some/lists")) + QLatin1Char('/'));
    QVERIFY(!c.portable);
    // An absolute path that already ends in '/' is returned unchanged.
    QCOMPARE(datadirectory::given(QStringLiteral("/srv/lists/")).directory, QStringLiteral("/srv/lists/"));
}

void DataDirectoryTest::newFolderGetsTheRepositoryFiles() {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/share/quorvane/");
    datadirectory::prepare(dir);

    // Exactly the two files and nothing else, such as a log.
    QCOMPARE(entries(dir), (QStringList{"config.xml", "data.mdb"}));
    // The compiled-in copies are the repository's files, byte for byte.
    const QString scripts = QStringLiteral(QUORVANE_SOURCE_DIR "/scripts/");
    QCOMPARE(testdata::readFile(dir + QStringLiteral("config.xml")),
             testdata::readFile(scripts + QStringLiteral("config-sample.xml")));
    QCOMPARE(dataschema::sql(), testdata::readFile(scripts + QStringLiteral("data-schema.sql")));

    // An empty history the tool can read and append to.
    HistoryStore store(dir + QStringLiteral("data.mdb"));
    store.open();
    // Before anything is appended, the new history has no latest row for the site.
    QVERIFY(!store.latest(QStringLiteral("www.qq.com")));
    // openTable comes before append; this order is the one the test follows.
    store.openTable();
    store.append(row(QStringLiteral("www.qq.com")));
    const auto latest = store.latest(QStringLiteral("www.qq.com"));
    QVERIFY(latest);
    QCOMPARE(latest->values[0], std::optional<qint64>(1200));
    QCOMPARE(latest->values[5], std::optional<qint64>(77000));
}

void DataDirectoryTest::folderHoldingEitherFileIsLeftAlone_data() {
    QTest::addColumn<QStringList>("present");
    QTest::newRow("config.xml only") << QStringList{"config.xml"};
    QTest::newRow("data.mdb only") << QStringList{"data.mdb"};
    QTest::newRow("both") << QStringList{"config.xml", "data.mdb"};
}

void DataDirectoryTest::folderHoldingEitherFileIsLeftAlone() {
    QFETCH(QStringList, present);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    // Each file gets its own content so that an overwrite by prepare would show.
    for (const QString& name : present)
        writeFile(dir + name, "the user's own " + name.toUtf8());

    datadirectory::prepare(dir);

    // A folder holding only one of the files gets no copy of the other.
    QCOMPARE(entries(dir), present);
    for (const QString& name : present)
        QCOMPARE(testdata::readFile(dir + name), "the user's own " + name.toUtf8());
}

void DataDirectoryTest::folderThatCannotBeMadeIsReported() {
    QTemporaryDir tmp;
    // A plain file named share blocks the making of the folder beneath it.
    writeFile(tmp.path() + QStringLiteral("/share"), "a file where the folder should go");
    const QString dir = tmp.path() + QStringLiteral("/share/quorvane/");
    try {
        datadirectory::prepare(dir);
        QFAIL("no failure reported");
    } catch (const QuorvaneError& e) {
        // The message must contain the folder in native-separator form; QVERIFY2 prints the
        // message if it does not.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(dir)), e.what());
    }
}

void DataDirectoryTest::createNeverOverwrites() {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/data.mdb");
    writeFile(path, "someone's data");
    HistoryStore store(path);
    // create on an existing file throws, the store stays closed, and the file's bytes and the
    // folder's contents are unchanged.
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.create());
    QVERIFY(!store.isOpen());
    QCOMPARE(testdata::readFile(path), QByteArray("someone's data"));
    QCOMPARE(entries(tmp.path()), (QStringList{"data.mdb"}));
}

void DataDirectoryTest::createLeavesNothingOnFailure() {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/data.mdb");
    // The file is begun, then the disk is full (a file size limit of this
    // process stands in for it): no half-made file is left.
    rlimit old{};
    // A 1024-byte file size limit makes writes past it fail. SIGXFSZ is ignored so that such a
    // write returns an error instead of ending the process.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        HistoryStore(path).create();
    } catch (const QuorvaneError& e) {
        message = e.message();
    }
    // The limit and the signal handler are restored before any check, because a failing QVERIFY
    // returns at once and would leave them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The message begins with the fixed prefix and names the path, and no part of the file is left
    // in the folder.
    QVERIFY2(message.startsWith(QStringLiteral("无法建立新数据库：")), qPrintable(message));
    QVERIFY2(message.contains(path), qPrintable(message));
    QCOMPARE(entries(tmp.path()), QStringList{});
}

void DataDirectoryTest::closingTheStoreLeavesOneFile() {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/data.mdb");
    // The temporary store is destroyed at the end of this statement, before the second store opens
    // the same file.
    HistoryStore(path).create();
    HistoryStore store(path);
    store.open();
    store.openTable();
    store.append(row(QStringLiteral("example.com")));
    // Written ahead into the log while open...
    QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));
    // After close the -wal file must be gone, leaving only data.mdb.
    store.close();
    // ...and folded back into data.mdb on closing.
    QCOMPARE(entries(tmp.path()), (QStringList{"data.mdb"}));
    // A new store on the same path finds the row, which shows it reached data.mdb itself.
    HistoryStore again(path);
    QVERIFY(again.latest(QStringLiteral("example.com")));
}

QTEST_GUILESS_MAIN(DataDirectoryTest)
#include "tst_datadirectory.moc"
