/*
 * Tests the history store against SQLite files that the tests build by hand and then read through
 * a second, plain connection. The cases cover several areas: upgrades from each older table layout
 * up to the current schema, refusal of newer or unknown versions and of files that are not
 * databases (leaving them byte for byte as they were), and the read queries (latest, history,
 * maxOf, curve). They also cover append validation, bound domains, waiting on another writer's
 * lock, rows surviving a killed process, ASCII-case-free site matching, and index use. Before
 * every test function and every data row, init gives a fresh data.mdb path in its own subfolder of
 * one shared temporary directory, so no case sees another's file.
 */
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Field = HistoryStore::Field;

// A second, plain connection to look at the file behind the store's back.
class RawDb {
public:
    // Opening fails with an exception rather than a null handle. The five-second busy timeout
    // makes this connection wait for locks the store holds instead of failing with SQLITE_BUSY at
    // once.
    explicit RawDb(const QString& path) {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open");
        sqlite3_busy_timeout(db_, 5000);
    }
    // Closing in the destructor lets a RawDb scoped in an inner block release its connection and
    // any open transaction before the store opens the same file.
    ~RawDb() { sqlite3_close(db_); }
    // The result of the statement is dropped; rows() is for selects.
    void exec(const QString& sql) { testdata::sql(db_, sql); }
    // Every row of a select, its fields joined by "|", NULL as "<null>".
    QStringList rows(const QString& sql) { return testdata::sql(db_, sql); }
    QStringList columns(const QString& table) {
        QStringList out;
        for (const QString& r : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            out << r.section(u'|', 1, 1);
        return out;
    }

private:
    // Owned by this object; opened in the constructor and closed in the destructor.
    sqlite3* db_ = nullptr;
};

// The seven fields without pr and alexa, which every data.mdb has.
const char* const OldStyleTable =
    "CREATE TABLE Data (编号 INTEGER PRIMARY KEY AUTOINCREMENT, site TEXT, riqi TEXT, "
    "baidu INT, google INT, yahoo INT, sogou INT)";

// What start-ups did to such a table before data.mdb had a version: pr and
// alexa added, then an index that compares site with letter case.
const char* const EarlyStartUps = "ALTER TABLE Data ADD alexa INT NULL DEFAULT 0;"
                                  "ALTER TABLE Data ADD pr INT NULL DEFAULT 0;"
                                  "CREATE INDEX IF NOT EXISTS Data_site_riqi ON Data(site, riqi);";

// The first schema script: the table as today, the index with letter case.
const char* const FirstSchemaScript = "CREATE TABLE IF NOT EXISTS Data (\n"
                                      "    编号 INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                      "    site TEXT,\n"
                                      "    riqi TEXT,\n"
                                      "    baidu INT,\n"
                                      "    google INT,\n"
                                      "    yahoo INT,\n"
                                      "    sogou INT,\n"
                                      "    pr INT NULL DEFAULT 0,\n"
                                      "    alexa INT NULL DEFAULT 0\n"
                                      ");\n"
                                      "CREATE INDEX IF NOT EXISTS Data_site_riqi ON Data(site, riqi);\n";

// The schema script as it is, and as it was before it set a version.
QString currentSchemaScript() {
    // QUORVANE_SOURCE_DIR is pasted in front of the path at compile time, so the test reads the
    // script from the source tree, not from an installed copy.
    return QString::fromUtf8(
        testdata::readFile(QStringLiteral(QUORVANE_SOURCE_DIR "/scripts/data-schema.sql")));
}
QString unversionedSchemaScript() {
    QString script = currentSchemaScript();
    script.remove(QRegularExpression(QStringLiteral("PRAGMA user_version = \\d+;")));
    return script;
}

// Table Data and its index, field by field in name order (a table grown by
// ALTERs has its fields in another order than one made whole), and the
// schema's objects.
QStringList shape(const QString& path) {
    // Comparing two files' shape shows that an upgraded table equals one made whole, whatever
    // order ALTER left the fields in.
    QStringList out =
        testdata::sql(path, QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                           "pragma_table_info('Data') ORDER BY name"));
    // WHERE key drops the rowid entry that index_xinfo adds, leaving site and riqi with their
    // collation, so a case-sensitive index differs from a NOCASE one.
    out += testdata::sql(path, QStringLiteral("SELECT name, coll, \"desc\" FROM "
                                              "pragma_index_xinfo('Data_site_riqi') WHERE key"));
    // The schema objects include sqlite_sequence, which AUTOINCREMENT creates, so a file missing
    // it would differ here.
    out += testdata::sql(path, QStringLiteral("SELECT type, name FROM sqlite_schema ORDER BY name"));
    return out;
}

int userVersion(const QString& path) {
    return testdata::sql(path, QStringLiteral("PRAGMA user_version")).value(0).toInt();
}

QStringList filesIn(const QString& dir) {
    // Hidden and system files are listed too, so a -wal, -shm or -journal file left next to
    // data.mdb shows up in comparisons.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Values are in store order: baidu, google, yahoo, pr, sogou, alexa. An element left out of the
// braces is std::nullopt.
HistoryStore::NewRow newRow(const QString& site, const QString& riqi,
                            std::array<std::optional<qint32>, 6> values) {
    return {site, riqi, values};
}

// A missing or unreadable file reads as empty, the same as a zero-length one, so callers check
// existence separately.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

class HistoryStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void schemaUpdatesOldThenCurrent();
    void schemaUpgrade_data();
    void schemaUpgrade();
    void versionOnlyIsNotHeldUpByAWriter();
    void schemaScriptHoldsTheFieldList();
    void importSetsThePresentFields();
    void latestIsNewestByRiqi();
    void latestFieldsAndMapping();
    void domainsAreBoundNotSpliced_data();
    void domainsAreBoundNotSpliced();
    void notADatabaseIsLeftAlone_data();
    void notADatabaseIsLeftAlone();
    void appendChecksTheWholeRowFirst();
    void historyMaxAndCurve();
    void deleteByKey();
    void lockedDatabaseIsWaitedFor();
    void appendedRowsSurviveACrash();
    void siteMatchesWithoutAsciiCase_data();
    void siteMatchesWithoutAsciiCase();
    void siteStatementsUseTheIndex_data();
    void siteStatementsUseTheIndex();

private:
    // One temporary directory for the whole test object, removed when the object is destroyed;
    // each case works in its own subfolder.
    QTemporaryDir dir_;
    QString path_;
    // Counts every init call, so the subfolder names case1, case2, ... are never reused within a
    // run.
    int case_ = 0;
};

void HistoryStoreTest::init() {
    // QTest calls init before every data row as well, so each row of a data-driven test also gets
    // a new path. Only the folder is made; data.mdb does not exist until a case creates it.
    path_ = dir_.filePath(QStringLiteral("case%1/data.mdb").arg(++case_));
    QDir().mkpath(QFileInfo(path_).path());
}

void HistoryStoreTest::schemaUpdatesOldThenCurrent() {
    {
        // Scoped so the raw connection is closed before the store opens the file.
        RawDb raw(path_);
        raw.exec(QString::fromUtf8(OldStyleTable));
        raw.exec(QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, sogou) "
                                "VALUES ('a.com', '2026-01-01 10:00:00', 1, 2, 3, 4)"));
    }
    {
        // The store lives in this block so that it is closed before the file's columns are
        // inspected below.
        HistoryStore store(path_);
        store.open();
        // The old row gains both fields with their default; the Sogou count
        // (pr) and the PageRank (sogou) keep their places.
        const auto latest = store.latest(QStringLiteral("a.com"));
        QVERIFY(latest);
        // The old row gets the default 0 for pr and alexa, while sogou keeps its 4.
        QCOMPARE(latest->values[int(Field::pr)], std::optional<qint64>(0));
        QCOMPARE(latest->values[int(Field::sogou)], std::optional<qint64>(4));
        QCOMPARE(latest->values[int(Field::alexa)], std::optional<qint64>(0));
        store.append(
            newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-02 10:00:00"), {1, 2, 3, 5, 6, 7}));
    }
    RawDb raw(path_);
    const QStringList afterFirst = raw.columns(QStringLiteral("Data"));
    // The first seven columns are the original ones; the upgrade appends alexa and then pr, in the
    // order the ALTERs run.
    QCOMPARE(afterFirst.mid(7), (QStringList{QStringLiteral("alexa"), QStringLiteral("pr")}));
    QVERIFY(!raw.rows(QStringLiteral("SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name='Data'"))
                 .isEmpty());

    // Later starts, and a database made by the setup script, change nothing.
    for (int start = 0; start < 2; ++start) {
        HistoryStore store(path_);
        store.open();
    }
    QCOMPARE(raw.columns(QStringLiteral("Data")), afterFirst);
    QCOMPARE(raw.rows(QStringLiteral("SELECT pr, sogou, alexa FROM Data ORDER BY riqi")),
             (QStringList{QStringLiteral("0|4|0"), QStringLiteral("5|6|7")}));

    // A file made by the setup script already has every field, so opening it must add none.
    const QString fresh = QFileInfo(path_).path() + QStringLiteral("/fresh.mdb");
    testdata::createDataMdb(fresh);
    const QStringList freshColumns = RawDb(fresh).columns(QStringLiteral("Data"));
    HistoryStore store(fresh);
    store.open();
    QCOMPARE(RawDb(fresh).columns(QStringLiteral("Data")), freshColumns);
    QVERIFY(freshColumns.contains(QStringLiteral("pr")) && freshColumns.contains(QStringLiteral("alexa")));
}

// Each row gives a way to build data.mdb, whether it is in write-ahead mode, and the refusal text
// expected, or empty when the file must open and upgrade.
void HistoryStoreTest::schemaUpgrade_data() {
    QTest::addColumn<QString>("schema");  // makes the file
    QTest::addColumn<bool>("wal");        // the file in write-ahead mode
    QTest::addColumn<QString>("refusal"); // part of the message when it is refused; empty when it opens
    // The trailing semicolon lets further statements be appended to the old table.
    const QString bare = QString::fromUtf8(OldStyleTable) + QStringLiteral(";");
    // SQLite keeps the last user_version assignment, so 3 replaces whatever version the current
    // script sets.
    const QString newer = currentSchemaScript() + QStringLiteral("PRAGMA user_version = 3;");

    QTest::newRow("the fields every data.mdb has") << bare << false << QString();
    QTest::newRow("the same after earlier start-ups")
        << bare + QString::fromUtf8(EarlyStartUps) << true << QString();
    QTest::newRow("first schema script") << QString::fromUtf8(FirstSchemaScript) << false << QString();
    QTest::newRow("case-free index, no version") << unversionedSchemaScript() << true << QString();
    QTest::newRow("version 1") << bare + QString::fromUtf8(EarlyStartUps) +
                                      QStringLiteral("PRAGMA user_version = 1;")
                               << false << QString();
    QTest::newRow("current schema script") << currentSchemaScript() << false << QString();

    // The message says version 3 is newer than version 2, the one the program supports.
    QTest::newRow("newer version") << newer << false
                                   << QStringLiteral("格式版本为 3，比本程序支持的版本 2 新");
    // The same refusal must hold when the file is in write-ahead mode.
    QTest::newRow("newer version, write-ahead mode") << newer << true << QStringLiteral("格式版本为 3");
    QTest::newRow("newer version, a table of its own")
        << QStringLiteral("CREATE TABLE Data (编号 INTEGER PRIMARY KEY, site TEXT, riqi TEXT, baidu INT, "
                          "google INT, yahoo INT, sogou INT, bing INT NOT NULL DEFAULT 5);"
                          "PRAGMA user_version = 9;")
        << false << QStringLiteral("格式版本为 9");
    // A negative version is neither older nor newer; the message says it cannot be recognised.
    QTest::newRow("a version no Quorvane writes")
        << currentSchemaScript() + QStringLiteral("PRAGMA user_version = -1;") << false
        << QStringLiteral("格式版本 -1 无法识别");
    // Step 1 is taken, step 2 cannot be: nothing of either stays.
    QTest::newRow("a step that cannot be taken")
        << bare + QStringLiteral("CREATE TABLE Data_site_riqi (x);") << false
        << QStringLiteral("无法升级 data.mdb 的表结构（第 2 步，");
}

// A data.mdb of each schema this program has written opens, comes up to the
// current schema and keeps every row; a newer one, or one whose upgrade
// fails, is refused and left as it was, byte for byte.
void HistoryStoreTest::schemaUpgrade() {
    // The journal mode is set first, on the still-empty file; write-ahead mode is recorded in the
    // file and stays for later connections.
    QFETCH(QString, schema);
    QFETCH(bool, wal);
    QFETCH(QString, refusal);
    if (wal)
        testdata::sql(path_, QStringLiteral("PRAGMA journal_mode=WAL"));
    testdata::sql(path_, schema);
    // Keys 3, 7 and 8 leave gaps, so the later append shows where the numbering continues. 'A.com'
    // differs from 'a.com' only in letter case, and row 8 has a NULL riqi and a boundary value.
    testdata::sql(path_,
                  QStringLiteral("INSERT INTO Data (编号, site, riqi, baidu, google, yahoo, sogou) VALUES "
                                 "(3, 'a.com', '2026-01-01 10:00:00', 1, 2, 3, 4),"
                                 "(7, 'A.com', '2026-01-02 00:00:00', -1, -2, NULL, 0),"
                                 "(8, '中文.中国', NULL, 2147483647, 0, 0, -2)"));
    // Older layouts lack pr. Where it already exists, pr and alexa get distinct values per row
    // (for example key 3 gets pr 30 and alexa 300, key 7 gets alexa NULL), so that losing them
    // during the upgrade would show.
    const bool hadValues =
        !testdata::sql(path_, QStringLiteral("SELECT 1 FROM pragma_table_info('Data') WHERE name = 'pr'"))
             .isEmpty();
    if (hadValues)
        testdata::sql(path_, QStringLiteral("UPDATE Data SET pr = 编号 * 10, "
                                            "alexa = CASE 编号 WHEN 7 THEN NULL ELSE 编号 * 100 END"));
    // The fields are named in a fixed order so the comparison does not depend on column order. For
    // a table without pr and alexa, a literal 0 stands in for the default the upgrade must give
    // them.
    const QString everyRow =
        QStringLiteral("SELECT 编号, site, riqi, baidu, google, yahoo, %1, sogou, %2 FROM Data "
                       "ORDER BY 编号");
    // A table without pr and alexa gains them with their default.
    const QStringList rowsBefore =
        hadValues ? testdata::sql(path_, everyRow.arg(QStringLiteral("pr"), QStringLiteral("alexa")))
                  : testdata::sql(path_, everyRow.arg(QStringLiteral("0"), QStringLiteral("0")));
    // The bytes and the folder listing are taken after every writer has closed, as the reference
    // for "left as it was".
    const QByteArray bytesBefore = testdata::readFile(path_);
    const QString folder = QFileInfo(path_).path();
    const QStringList filesBefore = filesIn(folder);
    // Only data.mdb is present; any -wal or -shm file from the setup connections would fail here.
    QCOMPARE(filesBefore, QStringList{QStringLiteral("data.mdb")});

    if (!refusal.isEmpty()) {
        HistoryStore store(path_);
        // A second open on the same store must be refused the same way, not get further because of
        // state left by the first attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                store.open();
                QFAIL("opened");
            } catch (const QuorvaneError& e) {
                QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
                // The message names the file by its absolute path.
                QVERIFY2(e.message().contains(QFileInfo(path_).absoluteFilePath()), qPrintable(e.message()));
            }
            QVERIFY(!store.isOpen());
        }
        // A refused store stays closed, so a query on it throws instead of reaching the file.
        QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.latest(QStringLiteral("a.com")));
        QCOMPARE(testdata::readFile(path_), bytesBefore);
        // No journal, -wal or -shm file may be left beside data.mdb after a refused open.
        QCOMPARE(filesIn(folder), filesBefore);
        return;
    }

    // A file made by the setup script, the reference for the upgraded shape.
    const QString made = folder + QStringLiteral("/made.mdb");
    testdata::createDataMdb(made);
    QByteArray bytesUpgraded;
    {
        HistoryStore store(path_);
        store.open();
        // Rows 3 ('a.com') and 7 ('A.com') both match, so after the upgrade the site comparison
        // ignores ASCII case.
        QCOMPARE(store.history(QStringLiteral("a.com")).size(), size_t(2));
    }
    QCOMPARE(userVersion(path_), HistoryStore::SchemaVersion);
    QCOMPARE(shape(path_), shape(made));
    QCOMPARE(testdata::sql(path_, everyRow.arg(QStringLiteral("pr"), QStringLiteral("alexa"))), rowsBefore);
    // A later start changes nothing.
    bytesUpgraded = testdata::readFile(path_);
    {
        HistoryStore store(path_);
        store.open();
    }
    // Opening a file that is already current must not write to it at all.
    QCOMPARE(testdata::readFile(path_), bytesUpgraded);
    // Keys go on after the largest one ever given.
    HistoryStore store(path_);
    // This store is never opened explicitly, so the append has to work on a store that was never
    // opened.
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-03 10:00:00"), {1, 2, 3, 4, 5, 6}));
    // AUTOINCREMENT continues after the largest key, 8, giving 9; the three rows plus this one
    // make 4.
    QCOMPARE(testdata::sql(path_, QStringLiteral("SELECT max(编号), count(*) FROM Data")),
             QStringList{QStringLiteral("9|4")});
}

// A file whose table is current and lacks only its version number opens
// while another program writes to it; the number is written at a later
// opening.
void HistoryStoreTest::versionOnlyIsNotHeldUpByAWriter() {
    // Write-ahead mode lets this file be read while another connection holds the write lock.
    testdata::sql(path_, QStringLiteral("PRAGMA journal_mode=WAL"));
    testdata::sql(path_, unversionedSchemaScript());
    testdata::sql(path_,
                  QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) "
                                 "VALUES ('a.com', '2026-01-01 10:00:00', 1, 2, 3, 4, 5, 6)"));
    {
        RawDb other(path_);
        // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK below.
        other.exec(QStringLiteral("BEGIN IMMEDIATE"));
        HistoryStore store(path_);
        // Limits how long the store waits for a lock, so the open must succeed by not waiting on
        // the writer at all.
        store.limitWaits(100);
        store.open();
        // Reading works during the other connection's write transaction.
        QCOMPARE(store.latest(QStringLiteral("a.com"))->values[0], std::optional<qint64>(1));
        other.exec(QStringLiteral("ROLLBACK"));
    }
    // The version could not be written while the writer held the lock, so it is still 0.
    QCOMPARE(userVersion(path_), 0);
    HistoryStore store(path_);
    store.open();
    store.close();
    QCOMPARE(userVersion(path_), HistoryStore::SchemaVersion);
}

// The schema script makes table Data with the fields of the list the store's
// statements are built from, at the store's schema version.
void HistoryStoreTest::schemaScriptHoldsTheFieldList() {
    testdata::createDataMdb(path_);
    QCOMPARE(userVersion(path_), HistoryStore::SchemaVersion);
    QStringList expected;
    for (const historyfields::Field& f : historyfields::All) {
        const bool key = f.kind == historyfields::Kind::Key;
        const QString type = key                                      ? QStringLiteral("INTEGER")
                             : f.kind == historyfields::Kind::Integer ? QStringLiteral("INT")
                                                                      : QStringLiteral("TEXT");
        expected << QStringLiteral("%1|%2|0|%3|%4")
                        .arg(QString::fromUtf8(f.name), type,
                             f.defaultValue ? QString::fromUtf8(f.defaultValue) : QStringLiteral("<null>"))
                        .arg(key ? 1 : 0);
    }
    // In name order: the script lists sogou before pr.
    expected.sort();
    QCOMPARE(RawDb(path_).rows(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                              "pragma_table_info('Data') ORDER BY name")),
             expected);
    // Only fields that came later may be missing from a data.mdb.
    for (std::size_t i = 0; i < historyfields::ValueCount; ++i)
        QCOMPARE(historyfields::value(i).required, historyfields::value(i).defaultValue == nullptr);
}

// A new file filled in one go: a value field left out of the set takes its
// default even when the row carries a value; a required one cannot be left
// out.
void HistoryStoreTest::importSetsThePresentFields() {
    HistoryStore store(path_);
    store.create();
    HistoryStore::FieldSet noBaidu;
    // All fields are present except baidu, which is required, so beginImport refuses the set.
    noBaidu.set();
    noBaidu.reset(int(Field::baidu));
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.beginImport(noBaidu));

    HistoryStore::FieldSet present;
    present.set();
    // pr and alexa have defaults, so leaving them out is allowed; their values in the row below
    // are then ignored.
    present.reset(int(Field::pr));
    present.reset(int(Field::alexa));
    store.beginImport(present);
    HistoryStore::ImportRow row;
    // The import keeps the given key rather than numbering rows itself.
    row.id = 41;
    row.site = QStringLiteral("a.com");
    // A leap day late in the evening in UTC, stored as the text "2020-02-29 23:59:58".
    row.riqi = QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58), Qt::UTC);
    // google is nullopt and is stored as NULL. pr 4 and alexa 6 are dropped for the default 0,
    // giving "41|a.com|2020-02-29 23:59:58|1|<null>|3|0|5|0".
    row.values = {1, std::nullopt, 3, 4, 5, 6};
    store.importRow(row);
    QCOMPARE(store.finishImport(), qint64(1));
    store.close();
    QCOMPARE(testdata::sql(
                 path_,
                 QStringLiteral("SELECT 编号, site, riqi, baidu, google, yahoo, pr, sogou, alexa FROM Data")),
             QStringList{QStringLiteral("41|a.com|2020-02-29 23:59:58|1|<null>|3|0|5|0")});
    QCOMPARE(userVersion(path_), HistoryStore::SchemaVersion);
    // The import leaves no journal or -wal file behind.
    QCOMPARE(filesIn(QFileInfo(path_).path()), QStringList{QStringLiteral("data.mdb")});
}

void HistoryStoreTest::latestIsNewestByRiqi() {
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    // A site with no rows gives an empty optional, not an exception.
    QVERIFY(!store.latest(QStringLiteral("a.com")));
    // Inserted out of time order; later in the day and later in the year
    // must both beat an earlier insertion.
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-03-05 09:00:00"), {2, 0, 0, 0, 0, 0}));
    // Text of the form "YYYY-MM-DD HH:MM:SS" sorts in time order, so 2026-12-01 beats 2026-03-05
    // 10:00 even though it was inserted earlier.
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-12-01 00:00:00"), {3, 0, 0, 0, 0, 0}));
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-03-05 10:00:00"), {1, 0, 0, 0, 0, 0}));
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2025-12-31 23:59:59"), {4, 0, 0, 0, 0, 0}));
    const auto latest = store.latest(QStringLiteral("a.com"));
    QVERIFY(latest);
    QCOMPARE(latest->values[0], std::optional<qint64>(3));
    QCOMPARE(latest->riqi, QStringLiteral("2026-12-01")); // midnight shows no time
    QVERIFY(!store.latest(QStringLiteral("b.com")));
}

void HistoryStoreTest::latestFieldsAndMapping() {
    testdata::createDataMdb(path_);
    {
        RawDb raw(path_);
        // NULL and negative values are stored directly, so the mapping from columns to value slots
        // is tested without going through append.
        raw.exec(QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) "
                                "VALUES ('a.com', '2026-05-06 07:08:09', -2, 0, NULL, 11, 22, -1)"));
    }
    HistoryStore store(path_);
    store.open();
    const auto latest = store.latest(QStringLiteral("a.com"));
    QVERIFY(latest);
    QCOMPARE(latest->riqi, QStringLiteral("2026-05-06 07:08:09"));
    // yahoo's NULL becomes nullopt, and the negatives -2 and -1 come back unchanged.
    const std::array<std::optional<qint64>, 6> expected{-2, 0, std::nullopt, 11, 22, -1};
    QCOMPARE(latest->values, expected); // column order: ..., 搜狗 = pr, PR值 = sogou, ...
}

void HistoryStoreTest::domainsAreBoundNotSpliced_data() {
    QTest::addColumn<QString>("domain");
    QTest::newRow("single quote") << QStringLiteral("o'brien.com");
    // Spliced into a where clause, this text would match every row, other.com's included.
    QTest::newRow("quote that would widen a spliced where") << QStringLiteral("x' OR '1'='1");
    QTest::newRow("chinese") << QStringLiteral("中文网站.中国");
}

void HistoryStoreTest::domainsAreBoundNotSpliced() {
    QFETCH(QString, domain);
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    store.append(
        newRow(QStringLiteral("other.com"), QStringLiteral("2026-01-01 08:00:00"), {9, 9, 9, 9, 9, 99}));
    store.append(newRow(domain, QStringLiteral("2026-01-01 08:00:00"), {1, 2, 3, 4, 5, 6}));
    store.append(newRow(domain, QStringLiteral("2026-01-02 08:00:00"), {7, 2, 3, 4, 5, 8}));

    QCOMPARE(store.latest(domain)->values[0], std::optional<qint64>(7));
    const auto rows = store.history(domain);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(store.maxOf(Field::alexa, domain), QStringLiteral("8"));
    QCOMPARE(store.curve(Field::baidu, domain).size(), size_t(2));
    // history lists the newest row first, so this deletes the 2026-01-02 row and leaves the older
    // one.
    store.deleteRow(rows[0].id);
    QCOMPARE(store.history(domain).size(), size_t(1));
    QCOMPARE(store.history(QStringLiteral("other.com")).size(), size_t(1));
    // Only the domain's newer row is gone; other.com's row and key order remain.
    QCOMPARE(RawDb(path_).rows(QStringLiteral("SELECT site FROM Data ORDER BY 编号")),
             (QStringList{QStringLiteral("other.com"), domain}));
}

void HistoryStoreTest::notADatabaseIsLeftAlone_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // Each row gives whether a file exists, its bytes, and a word the message must contain:
    // missing, empty, not SQLite, a Jet database, and damaged.
    QTest::newRow("missing") << false << QByteArray() << QStringLiteral("不存在");
    QTest::newRow("zero length") << true << QByteArray() << QStringLiteral("空");
    QTest::newRow("garbage") << true << QByteArray(4096, '\x5a') << QStringLiteral("不是 SQLite");
    // A Jet database header padded to 2020 bytes, a file of another database format.
    QTest::newRow("jet database") << true
                                  << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) +
                                         QByteArray(2000, '\0')
                                  << QStringLiteral("Access");
    // The 16-byte SQLite header string followed by 4080 bytes of 0x7f makes a 4096-byte file that
    // claims to be SQLite but cannot be read as one.
    QByteArray broken("SQLite format 3\0", 16);
    broken += QByteArray(4080, '\x7f');
    QTest::newRow("sqlite header, garbage body") << true << broken << QStringLiteral("损坏");
}

void HistoryStoreTest::notADatabaseIsLeftAlone() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    if (exists) {
        // The QFile is closed when this block ends, so the bytes are on disk before the store
        // opens the file.
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    HistoryStore store(path_);
    try {
        store.open();
        QFAIL("opened a file that is no database");
    } catch (const QuorvaneError& e) {
        // Every such message begins with "无法读取 data.mdb" (cannot read data.mdb).
        QVERIFY2(e.message().startsWith(QStringLiteral("无法读取 data.mdb")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    QVERIFY(!store.isOpen());
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.latest(QStringLiteral("a.com")));
    // An append on the refused store also throws; the empty braces give six nullopt values.
    QVERIFY_THROWS_EXCEPTION(QuorvaneError,
                             store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-01"), {})));

    // A missing file must not be created, and an existing one must keep its exact bytes.
    QCOMPARE(QFileInfo::exists(path_), exists);
    if (exists)
        QCOMPARE(fileBytes(path_), bytes);
    QVERIFY(!QFileInfo::exists(path_ + QStringLiteral("-wal")));
    QVERIFY(!QFileInfo::exists(path_ + QStringLiteral("-journal")));
}

void HistoryStoreTest::appendChecksTheWholeRowFirst() {
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    // A word, 30 February, hour 24 and an empty string are each refused before anything is
    // written; only the two rows below reach the table.
    for (const char* riqi : {"yesterday", "2026-02-30 10:00:00", "2026-07-08 24:00:00", ""})
        QVERIFY_THROWS_EXCEPTION(
            QuorvaneError,
            store.append(newRow(QStringLiteral("a.com"), QString::fromLatin1(riqi), {1, 2, 3, 4, 5, 6})));
    // A date alone is stored with 00:00:00.
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-07-08"), {1, 2, 3, 4, 5, 6}));
    // Surrounding spaces are trimmed, and 2147483647, the largest qint32, is stored as it is.
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral(" 2026-07-08 13:14:15 "),
                        {-1, -2, 0, 4, 5, 2147483647}));
    QCOMPARE(RawDb(path_).rows(QStringLiteral(
                 "SELECT site, riqi, baidu, google, yahoo, pr, sogou, alexa FROM Data ORDER BY 编号")),
             (QStringList{QStringLiteral("a.com|2026-07-08 00:00:00|1|2|3|4|5|6"),
                          QStringLiteral("a.com|2026-07-08 13:14:15|-1|-2|0|4|5|2147483647")}));
}

void HistoryStoreTest::historyMaxAndCurve() {
    testdata::createDataMdb(path_);
    {
        RawDb raw(path_);
        // b.com's row of 900s must never appear among a.com's results; the last row inserted gets
        // key 4.
        raw.exec(
            QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) VALUES "
                           "('a.com', '2026-02-01 00:00:00', 5, NULL, 1, 30, 3, 7),"
                           "('a.com', '2026-03-01 12:30:00', -1, -2, NULL, 40, 4, NULL),"
                           "('b.com', '2026-04-01 12:30:00', 900, 900, 900, 900, 900, 900),"
                           "('a.com', '2026-01-01 12:30:00', 12, 0, 2, 20, 2, 6)"));
    }
    HistoryStore store(path_);
    store.open();
    const auto rows = store.history(QStringLiteral("a.com"));
    QCOMPARE(rows.size(), size_t(3));
    // history lists the newest riqi first: 03-01, then 02-01, then 01-01.
    QCOMPARE(rows[0].riqi, QStringLiteral("2026-03-01 12:30:00"));
    // Values come back as text, with NULL as an empty string.
    QCOMPARE(rows[0].values, (std::array<QString, 6>{"-1", "-2", "", "40", "4", ""}));
    // The midnight time is left out when shown.
    QCOMPARE(rows[1].riqi, QStringLiteral("2026-02-01"));
    QCOMPARE(rows[2].id, QStringLiteral("4"));

    // The maximum ignores other sites: baidu over 5, -1 and 12 is 12.
    QCOMPARE(store.maxOf(Field::baidu, QStringLiteral("a.com")), QStringLiteral("12"));
    QCOMPARE(store.maxOf(Field::pr, QStringLiteral("a.com")), QStringLiteral("40"));
    QCOMPARE(store.maxOf(Field::sogou, QStringLiteral("a.com")), QStringLiteral("4"));
    // A site without rows gives an empty string.
    QCOMPARE(store.maxOf(Field::baidu, QStringLiteral("c.com")), QString());

    const auto points = store.curve(Field::alexa, QStringLiteral("a.com"));
    QCOMPARE(points.size(), size_t(3));
    // curve follows the same newest-first order: the 03-01 point has alexa NULL, shown as empty,
    // and the 02-01 point has 7.
    QCOMPARE(points[0].value, QString());
    QCOMPARE(points[1].value, QStringLiteral("7"));
    QCOMPARE(points[2].riqi, QStringLiteral("2026-01-01 12:30:00"));
    QVERIFY(store.curve(Field::google, QStringLiteral("c.com")).empty());
}

void HistoryStoreTest::deleteByKey() {
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    for (int day = 1; day <= 3; ++day)
        store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-0%1 10:00:00").arg(day),
                            {day, 0, 0, 0, 0, 0}));
    // history is newest first, so before[1] is the day-2 row.
    const auto before = store.history(QStringLiteral("a.com"));
    store.deleteRow(before[1].id);
    const auto after = store.history(QStringLiteral("a.com"));
    QCOMPARE(after.size(), size_t(2));
    QCOMPARE(after[0].id, before[0].id);
    QCOMPARE(after[1].id, before[2].id);
    // A key that is not a plain number throws instead of reaching a statement, and nothing is
    // deleted.
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.deleteRow(QStringLiteral("1 OR 1=1")));
    QCOMPARE(store.history(QStringLiteral("a.com")).size(), size_t(2));
}

void HistoryStoreTest::lockedDatabaseIsWaitedFor() {
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    // The store opens before the other connection takes its lock, so only the append has to wait.
    store.open();
    // Another copy holds the write lock for a moment; the append waits for it
    // instead of failing.
    RawDb other(path_);
    // BEGIN IMMEDIATE takes the write lock at once; until COMMIT, the store's write gets
    // SQLITE_BUSY.
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    std::atomic_bool releasing{false};
    // The jthread is joined when it is destroyed at the end of the function, so other outlives its
    // use in the thread.
    std::jthread release([&other, &releasing] {
        // How long the lock is held, well within the store's wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before COMMIT, so if the append returns while the flag is still false, it did not
        // wait for the lock.
        releasing = true;
        other.exec(QStringLiteral("COMMIT"));
    });
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-01 10:00:00"), {1, 2, 3, 4, 5, 6}));
    // The append could only go through once the other copy let go.
    QVERIFY(releasing);
    // The appended row is readable after the wait.
    QCOMPARE(store.history(QStringLiteral("a.com")).size(), size_t(1));
}

void HistoryStoreTest::appendedRowsSurviveACrash() {
    testdata::createDataMdb(path_);
    // A forked child does the writing so that its death does not end the test process.
    const pid_t child = fork();
    if (child == 0) {
        // Appends and dies without closing anything.
        HistoryStore store(path_);
        store.open();
        for (int i = 0; i < 50; ++i)
            store.append(newRow(QStringLiteral("s%1.com").arg(i), QStringLiteral("2026-01-01 10:00:00"),
                                {i, 0, 0, 0, 0, 0}));
        // _exit skips destructors and atexit handlers, so the store is never closed and only what
        // each append committed reaches the file.
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // The child must have ended through _exit rather than a signal; otherwise the count below
    // would mean nothing.
    QVERIFY(WIFEXITED(status));
    // 50 rows whose baidu values 0 through 49 add up to 1225.
    QCOMPARE(RawDb(path_).rows(QStringLiteral("SELECT count(*), sum(baidu) FROM Data")),
             QStringList{QStringLiteral("50|1225")});
}

void HistoryStoreTest::siteMatchesWithoutAsciiCase_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("matches");
    QTest::newRow("capital stored, lower asked")
        << QStringLiteral("Example.com") << QStringLiteral("example.com") << true;
    QTest::newRow("lower stored, mixed asked")
        << QStringLiteral("example.com") << QStringLiteral("eXample.COM") << true;
    QTest::newRow("same text") << QStringLiteral("example.com") << QStringLiteral("example.com") << true;
    // Only ASCII letters fold, so Ä and ä stay different.
    QTest::newRow("letters beyond ASCII keep their case")
        << QStringLiteral("ÄRGER.de") << QStringLiteral("ärger.de") << false;
    // The match is on the whole domain, not a prefix.
    QTest::newRow("other domain") << QStringLiteral("example.com") << QStringLiteral("example.co") << false;
}

// Every statement on a site finds its rows whatever the ASCII letter case.
void HistoryStoreTest::siteMatchesWithoutAsciiCase() {
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    QFETCH(bool, matches);
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    store.append(newRow(stored, QStringLiteral("2026-01-01 10:00:00"), {3, 0, 0, 0, 0, 0}));
    store.append(newRow(stored, QStringLiteral("2026-01-02 10:00:00"), {5, 0, 0, 0, 0, 0}));
    // Every query must agree: all of the site's rows, or none.
    const size_t rows = matches ? 2 : 0;
    const auto latest = store.latest(asked);
    QCOMPARE(latest.has_value(), matches);
    if (matches)
        QCOMPARE(latest->values[0], std::optional<qint64>(5));
    QCOMPARE(store.history(asked).size(), rows);
    QCOMPARE(store.maxOf(Field::baidu, asked), matches ? QStringLiteral("5") : QString());
    QCOMPARE(store.curve(Field::baidu, asked).size(), rows);
}

void HistoryStoreTest::siteStatementsUseTheIndex_data() {
    QTest::addColumn<bool>("oldIndex");
    QTest::newRow("database of the setup script") << false;
    // An index on (site, riqi) without COLLATE NOCASE, as the first schema made it; opening must
    // replace it for the plans below to use it.
    QTest::newRow("index of the first schema, with letter case") << true;
}

// The per-site statements search the (site, riqi) index with the comparison
// they make and read its order: no scan of the table, no sort.
void HistoryStoreTest::siteStatementsUseTheIndex() {
    QFETCH(bool, oldIndex);
    if (oldIndex) {
        // Scoped so the raw connection is closed before the store opens the file.
        RawDb raw(path_);
        raw.exec(QString::fromUtf8(OldStyleTable));
        raw.exec(QStringLiteral("CREATE INDEX Data_site_riqi ON Data(site, riqi)"));
    } else {
        testdata::createDataMdb(path_);
    }
    {
        HistoryStore store(path_);
        store.open();
        // Runs each per-site query once, so that the store prepares its statements and
        // preparedStatements can return them.
        store.latest(QStringLiteral("a.com"));
        store.history(QStringLiteral("a.com"));
        for (int f = 0; f < HistoryStore::FieldCount; ++f) {
            store.maxOf(Field(f), QStringLiteral("a.com"));
            store.curve(Field(f), QStringLiteral("a.com"));
        }
        RawDb raw(path_);
        int checked = 0;
        for (const std::string& text : store.preparedStatements()) {
            const QString statement = QString::fromStdString(text);
            // Only statements that mention site go through the index; others are not checked.
            if (!statement.contains(QStringLiteral("site")))
                continue;
            ++checked;
            // The plan is read over a separate connection after the store has upgraded the file,
            // so it reflects the index as the store left it.
            const QString plan = raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + statement).join(u'\n');
            // site=? shows an index search with the same comparison the statement uses.
            QVERIFY2(plan.contains(QStringLiteral("SEARCH Data USING INDEX Data_site_riqi (site=?)")),
                     qPrintable(statement + QStringLiteral("\n") + plan));
            // A TEMP B-TREE would mean a sort step, when the index order should serve the results.
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")),
                     qPrintable(statement + QStringLiteral("\n") + plan));
        }
        // latest and history, plus maxOf and curve for each field: with six fields, 14 statements.
        QCOMPARE(checked, 2 + 2 * HistoryStore::FieldCount);
    }
    // A later start keeps the index as it is.
    HistoryStore again(path_);
    again.open();
    RawDb raw(path_);
    const QStringList index =
        raw.rows(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'Data_site_riqi'"));
    QCOMPARE(index.size(), 1);
    // After the upgrade, or in a file made by the setup script, the index compares site with
    // NOCASE, and a later open keeps it.
    QVERIFY2(index[0].contains(QStringLiteral("COLLATE NOCASE")), qPrintable(index[0]));
}

// Runs the tests with a QCoreApplication rather than a GUI one.
QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_historystore.moc"
