#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "support/testdata.h"

#include <QFile>
#include <QFileInfo>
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
    explicit RawDb(const QString& path) {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open");
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close(db_); }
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
    sqlite3* db_ = nullptr;
};

const char* const OldStyleTable =
    "CREATE TABLE Data (编号 INTEGER PRIMARY KEY AUTOINCREMENT, site TEXT, riqi TEXT, "
    "baidu INT, google INT, yahoo INT, sogou INT)";

HistoryStore::NewRow newRow(const QString& site, const QString& riqi, std::array<qint32, 6> values) {
    return {site, riqi, values};
}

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
    QTemporaryDir dir_;
    QString path_;
    int case_ = 0;
};

void HistoryStoreTest::init() {
    path_ = dir_.filePath(QStringLiteral("case%1/data.mdb").arg(++case_));
    QDir().mkpath(QFileInfo(path_).path());
}

void HistoryStoreTest::schemaUpdatesOldThenCurrent() {
    {
        RawDb raw(path_);
        raw.exec(QString::fromUtf8(OldStyleTable));
        raw.exec(QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, sogou) "
                                "VALUES ('a.com', '2026-01-01 10:00:00', 1, 2, 3, 4)"));
    }
    {
        HistoryStore store(path_);
        store.open();
        store.updateSchema();
        // The old row gains both fields with their default; the Sogou count
        // (pr) and the PageRank (sogou) keep their places.
        const auto latest = store.latest(QStringLiteral("a.com"));
        QVERIFY(latest);
        QCOMPARE(latest->values[int(Field::pr)], std::optional<qint64>(0));
        QCOMPARE(latest->values[int(Field::sogou)], std::optional<qint64>(4));
        QCOMPARE(latest->values[int(Field::alexa)], std::optional<qint64>(0));
        store.append(
            newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-02 10:00:00"), {1, 2, 3, 5, 6, 7}));
    }
    RawDb raw(path_);
    const QStringList afterFirst = raw.columns(QStringLiteral("Data"));
    QCOMPARE(afterFirst.mid(7), (QStringList{QStringLiteral("alexa"), QStringLiteral("pr")}));
    QVERIFY(!raw.rows(QStringLiteral("SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name='Data'"))
                 .isEmpty());

    // Later starts, and a database made by the setup script, change nothing.
    for (int start = 0; start < 2; ++start) {
        HistoryStore store(path_);
        store.open();
        store.updateSchema();
    }
    QCOMPARE(raw.columns(QStringLiteral("Data")), afterFirst);
    QCOMPARE(raw.rows(QStringLiteral("SELECT pr, sogou, alexa FROM Data ORDER BY riqi")),
             (QStringList{QStringLiteral("0|4|0"), QStringLiteral("5|6|7")}));

    const QString fresh = QFileInfo(path_).path() + QStringLiteral("/fresh.mdb");
    testdata::createDataMdb(fresh);
    const QStringList freshColumns = RawDb(fresh).columns(QStringLiteral("Data"));
    HistoryStore store(fresh);
    store.open();
    store.updateSchema();
    QCOMPARE(RawDb(fresh).columns(QStringLiteral("Data")), freshColumns);
    QVERIFY(freshColumns.contains(QStringLiteral("pr")) && freshColumns.contains(QStringLiteral("alexa")));
}

void HistoryStoreTest::latestIsNewestByRiqi() {
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    store.updateSchema();
    QVERIFY(!store.latest(QStringLiteral("a.com")));
    // Inserted out of time order; later in the day and later in the year
    // must both beat an earlier insertion.
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-03-05 09:00:00"), {2, 0, 0, 0, 0, 0}));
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
        raw.exec(QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) "
                                "VALUES ('a.com', '2026-05-06 07:08:09', -2, 0, NULL, 11, 22, -1)"));
    }
    HistoryStore store(path_);
    store.open();
    const auto latest = store.latest(QStringLiteral("a.com"));
    QVERIFY(latest);
    QCOMPARE(latest->riqi, QStringLiteral("2026-05-06 07:08:09"));
    const std::array<std::optional<qint64>, 6> expected{-2, 0, std::nullopt, 11, 22, -1};
    QCOMPARE(latest->values, expected); // column order: ..., 搜狗 = pr, PR值 = sogou, ...
}

void HistoryStoreTest::domainsAreBoundNotSpliced_data() {
    QTest::addColumn<QString>("domain");
    QTest::newRow("single quote") << QStringLiteral("o'brien.com");
    QTest::newRow("quote that would widen a spliced where") << QStringLiteral("x' OR '1'='1");
    QTest::newRow("chinese") << QStringLiteral("中文网站.中国");
}

void HistoryStoreTest::domainsAreBoundNotSpliced() {
    QFETCH(QString, domain);
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    store.updateSchema();
    store.append(
        newRow(QStringLiteral("other.com"), QStringLiteral("2026-01-01 08:00:00"), {9, 9, 9, 9, 9, 99}));
    store.append(newRow(domain, QStringLiteral("2026-01-01 08:00:00"), {1, 2, 3, 4, 5, 6}));
    store.append(newRow(domain, QStringLiteral("2026-01-02 08:00:00"), {7, 2, 3, 4, 5, 8}));

    QCOMPARE(store.latest(domain)->values[0], std::optional<qint64>(7));
    const auto rows = store.history(domain);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(store.maxOf(Field::alexa, domain), QStringLiteral("8"));
    QCOMPARE(store.curve(Field::baidu, domain).size(), size_t(2));
    store.deleteRow(rows[0].id);
    QCOMPARE(store.history(domain).size(), size_t(1));
    QCOMPARE(store.history(QStringLiteral("other.com")).size(), size_t(1));
    QCOMPARE(RawDb(path_).rows(QStringLiteral("SELECT site FROM Data ORDER BY 编号")),
             (QStringList{QStringLiteral("other.com"), domain}));
}

void HistoryStoreTest::notADatabaseIsLeftAlone_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << false << QByteArray() << QStringLiteral("不存在");
    QTest::newRow("zero length") << true << QByteArray() << QStringLiteral("空");
    QTest::newRow("garbage") << true << QByteArray(4096, '\x5a') << QStringLiteral("不是 SQLite");
    QTest::newRow("jet database") << true
                                  << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) +
                                         QByteArray(2000, '\0')
                                  << QStringLiteral("Access");
    QByteArray broken("SQLite format 3\0", 16);
    broken += QByteArray(4080, '\x7f');
    QTest::newRow("sqlite header, garbage body") << true << broken << QStringLiteral("损坏");
}

void HistoryStoreTest::notADatabaseIsLeftAlone() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    if (exists) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    HistoryStore store(path_);
    try {
        store.open();
        QFAIL("opened a file that is no database");
    } catch (const QuorvaneError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("无法读取 data.mdb")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    QVERIFY(!store.isOpen());
    store.updateSchema(); // ignored without a connection
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.latest(QStringLiteral("a.com")));
    QVERIFY_THROWS_EXCEPTION(QuorvaneError,
                             store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-01"), {})));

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
    store.updateSchema();
    for (const char* riqi : {"yesterday", "2026-02-30 10:00:00", "2026-07-08 24:00:00", ""})
        QVERIFY_THROWS_EXCEPTION(
            QuorvaneError,
            store.append(newRow(QStringLiteral("a.com"), QString::fromLatin1(riqi), {1, 2, 3, 4, 5, 6})));
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-07-08"), {1, 2, 3, 4, 5, 6}));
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
    QCOMPARE(rows[0].riqi, QStringLiteral("2026-03-01 12:30:00"));
    QCOMPARE(rows[0].values, (std::array<QString, 6>{"-1", "-2", "", "40", "4", ""}));
    QCOMPARE(rows[1].riqi, QStringLiteral("2026-02-01"));
    QCOMPARE(rows[2].id, QStringLiteral("4"));

    QCOMPARE(store.maxOf(Field::baidu, QStringLiteral("a.com")), QStringLiteral("12"));
    QCOMPARE(store.maxOf(Field::pr, QStringLiteral("a.com")), QStringLiteral("40"));
    QCOMPARE(store.maxOf(Field::sogou, QStringLiteral("a.com")), QStringLiteral("4"));
    QCOMPARE(store.maxOf(Field::baidu, QStringLiteral("c.com")), QString());

    const auto points = store.curve(Field::alexa, QStringLiteral("a.com"));
    QCOMPARE(points.size(), size_t(3));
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
    const auto before = store.history(QStringLiteral("a.com"));
    store.deleteRow(before[1].id);
    const auto after = store.history(QStringLiteral("a.com"));
    QCOMPARE(after.size(), size_t(2));
    QCOMPARE(after[0].id, before[0].id);
    QCOMPARE(after[1].id, before[2].id);
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, store.deleteRow(QStringLiteral("1 OR 1=1")));
    QCOMPARE(store.history(QStringLiteral("a.com")).size(), size_t(2));
}

void HistoryStoreTest::lockedDatabaseIsWaitedFor() {
    testdata::createDataMdb(path_);
    HistoryStore store(path_);
    store.open();
    store.updateSchema();
    // Another copy holds the write lock for a moment; the append waits for it
    // instead of failing.
    RawDb other(path_);
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    std::atomic_bool releasing{false};
    std::jthread release([&other, &releasing] {
        // How long the lock is held, well within the store's wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        releasing = true;
        other.exec(QStringLiteral("COMMIT"));
    });
    store.append(newRow(QStringLiteral("a.com"), QStringLiteral("2026-01-01 10:00:00"), {1, 2, 3, 4, 5, 6}));
    // The append could only go through once the other copy let go.
    QVERIFY(releasing);
    QCOMPARE(store.history(QStringLiteral("a.com")).size(), size_t(1));
}

void HistoryStoreTest::appendedRowsSurviveACrash() {
    testdata::createDataMdb(path_);
    const pid_t child = fork();
    if (child == 0) {
        // Appends and dies without closing anything.
        HistoryStore store(path_);
        store.open();
        store.updateSchema();
        for (int i = 0; i < 50; ++i)
            store.append(newRow(QStringLiteral("s%1.com").arg(i), QStringLiteral("2026-01-01 10:00:00"),
                                {i, 0, 0, 0, 0, 0}));
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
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
    QTest::newRow("letters beyond ASCII keep their case")
        << QStringLiteral("ÄRGER.de") << QStringLiteral("ärger.de") << false;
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
    store.updateSchema();
    store.append(newRow(stored, QStringLiteral("2026-01-01 10:00:00"), {3, 0, 0, 0, 0, 0}));
    store.append(newRow(stored, QStringLiteral("2026-01-02 10:00:00"), {5, 0, 0, 0, 0, 0}));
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
    QTest::newRow("index of an earlier version") << true;
}

// The per-site statements search the (site, riqi) index with the comparison
// they make and read its order: no scan of the table, no sort.
void HistoryStoreTest::siteStatementsUseTheIndex() {
    QFETCH(bool, oldIndex);
    if (oldIndex) {
        RawDb raw(path_);
        raw.exec(QString::fromUtf8(OldStyleTable));
        raw.exec(QStringLiteral("CREATE INDEX Data_site_riqi ON Data(site, riqi)"));
    } else {
        testdata::createDataMdb(path_);
    }
    {
        HistoryStore store(path_);
        store.open();
        store.updateSchema();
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
            if (!statement.contains(QStringLiteral("site")))
                continue;
            ++checked;
            const QString plan = raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + statement).join(u'\n');
            QVERIFY2(plan.contains(QStringLiteral("SEARCH Data USING INDEX Data_site_riqi (site=?)")),
                     qPrintable(statement + QStringLiteral("\n") + plan));
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")),
                     qPrintable(statement + QStringLiteral("\n") + plan));
        }
        QCOMPARE(checked, 2 + 2 * HistoryStore::FieldCount);
    }
    // A later start keeps the index as it is.
    HistoryStore again(path_);
    again.open();
    again.updateSchema();
    RawDb raw(path_);
    const QStringList index =
        raw.rows(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'Data_site_riqi'"));
    QCOMPARE(index.size(), 1);
    QVERIFY2(index[0].contains(QStringLiteral("COLLATE NOCASE")), qPrintable(index[0]));
}

QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_historystore.moc"
