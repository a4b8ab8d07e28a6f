/*
 * Tests the conversion of an Access data.mdb into the program's own store. A FakeJetSource
 * supplies the columns and rows, either as a list or from a generator for large counts.
 * jetconvert::copyData writes the rows into a new file. jetconvert::convert copies the rows, keeps
 * the Jet file as a backup named data.mdb.jet (or the next free .jet.N) and puts the new store in
 * place. During this it reports progress, which can cancel the conversion, and each Step it
 * passes. Failures throw QuorvaneError with a message, and the Folder checks confirm that data.mdb
 * and its folder are then exactly as before. A forked child killed at each Step shows that
 * data.mdb is always either the old file or the complete new one.
 */
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "history/jetconvert.h"
#include "support/fakejetsource.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace jetvalue;
using K = JetValue::Kind;
using Step = jetconvert::Step;

// Times are built in UTC, so the expected riqi strings do not depend on the machine's time zone.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
}

// The bytes of an Access file as far as these tests care: the conversion
// reads it only through the source.
QByteArray jetBytes() {
    // The 20-byte header is padded to 8192 bytes with a repeating byte pattern, so a backup can be
    // compared with the original byte for byte.
    QByteArray b("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    for (int i = 0; b.size() < 8192; ++i)
        b.append(char(i * 7 + 3));
    return b;
}

// Returns an empty array when the file cannot be opened. A missing file therefore never equals the
// non-empty jetFile.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Does nothing when the file cannot be opened; the tests detect that later through their
// comparisons.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A row in the order of FakeJetSource::dataColumns():
// 编号, site, riqi, baidu, google, yahoo, sogou, pr, alexa.
std::vector<JetValue> dataRow(qint64 id, const JetValue& site, const JetValue& riqi,
                              std::vector<JetValue> values) {
    // The first three values are 编号, site and riqi; the caller's values follow in column order.
    std::vector<JetValue> row{integer(id), site, riqi};
    row.insert(row.end(), values.begin(), values.end());
    return row;
}

// Ordered by 编号, so the expected lines are in key order whatever order the rows were inserted in.
QStringList stored(const QString& path) {
    return testdata::sql(path,
                         QStringLiteral("SELECT 编号, site, riqi, baidu, google, yahoo, sogou, pr, alexa "
                                        "FROM Data ORDER BY 编号"));
}

// Files in the directory besides those named.
QStringList filesIn(const QString& dir) {
    // Hidden and system files are listed too, so a leftover work or journal file shows up. The
    // names are sorted.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The Jet bytes are written to data.mdb when the Folder is built.
struct Folder {
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data.mdb"));
    QByteArray jetFile = jetBytes();
    Folder() { writeFile(data, jetFile); }
    // Everything as it was: the Jet file in place, nothing else.
    void verifyUntouched(const QStringList& others = {}) const {
        QCOMPARE(fileBytes(data), jetFile);
        // Because the list is sorted by name, any others must be given in the order they sort
        // after data.mdb.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("data.mdb")} + others);
    }
};

} // namespace

class JetConvertTest : public QObject {
    Q_OBJECT
private slots:
    void fieldsMapByNameAndKeepTheirValues();
    void missingPrOrAlexaGetTheDefault_data();
    void missingPrOrAlexaGetTheDefault();
    void convertKeepsTheJetFileAsBackup();
    void anEarlierBackupIsNeverReplaced();
    void clearMessageAndNothingWritten_data();
    void clearMessageAndNothingWritten();
    void cancelLeavesAllAsBefore();
    void fullDiskLeavesAllAsBefore();
    void processStoppedAtAnyPoint_data();
    void processStoppedAtAnyPoint();
    void recognisesJetFiles();
    void symlinkedDataMdbConvertsItsTarget();
};

// The source's fields come in their own order, include an extra field (note) and spell some names
// in other case (SITE, Riqi). They must still land in the right columns.
void JetConvertTest::fieldsMapByNameAndKeepTheirValues() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("new.db"));
    FakeJetSource source;
    // Fields in an order of their own, an extra one, names in other case.
    source.columns = {{QStringLiteral("alexa"), K::Integer},  {QStringLiteral("SITE"), K::Text},
                      {QStringLiteral("note"), K::Text},      {QStringLiteral("sogou"), K::Integer},
                      {QStringLiteral("编号"), K::Integer},   {QStringLiteral("Riqi"), K::DateTime},
                      {QStringLiteral("pr"), K::Integer},     {QStringLiteral("yahoo"), K::Integer},
                      {QStringLiteral("google"), K::Integer}, {QStringLiteral("baidu"), K::Integer}};
    // Returns the values in the source's column order: alexa, SITE, note, sogou, 编号, Riqi, pr,
    // yahoo, google, baidu.
    auto row = [](qint64 id, JetValue site, JetValue riqi, qint64 baidu, qint64 google, JetValue yahoo,
                  qint64 sogouField, qint64 prField, JetValue alexa) {
        return std::vector<JetValue>{alexa,
                                     site,
                                     text(QStringLiteral("ignored")),
                                     integer(sogouField),
                                     integer(id),
                                     riqi,
                                     integer(prField),
                                     yahoo,
                                     integer(google),
                                     integer(baidu)};
    };
    // The keys are out of order. The rows cover negatives, nulls, the 32-bit extremes, an empty
    // text, a quote, and dates in 632, 1899 and 9999.
    source.rows = {
        // The PageRank in field sogou, the Sogou count in field pr, as stored.
        row(17, text(QStringLiteral("a.com")), date(at(2009, 5, 1, 13, 5, 7)), 1234, -2, integer(-1), 4, 560,
            integer(99)),
        row(3, text(QStringLiteral("中文网站.中国")), date(at(1899, 12, 29, 6)), 0, 0, null(), 0, 0, null()),
        row(250, null(), null(), 1, 2, integer(3), 5, 4, integer(6)),
        row(251, text(QString::fromUtf8("")), date(at(9999, 12, 31, 23, 59, 59)), 2147483647, -2147483648LL,
            integer(0), 0, 0, integer(0)),
        row(4, text(QStringLiteral("o'brien.com")), date(at(632, 1, 1)), 7, 7, integer(7), 7, 7, integer(7)),
    };
    // copyData returns the number of rows written.
    const auto rows = jetconvert::copyData(source, target);
    QCOMPARE(rows, std::optional<qint64>(5));
    // The year 632 is stored as 0632. A null shows as <null>, while an empty site stays empty.
    QCOMPARE(stored(target), (QStringList{
                                 "3|中文网站.中国|1899-12-29 06:00:00|0|0|<null>|0|0|<null>",
                                 "4|o'brien.com|0632-01-01 00:00:00|7|7|7|7|7|7",
                                 "17|a.com|2009-05-01 13:05:07|1234|-2|-1|4|560|99",
                                 "250|<null>|<null>|1|2|3|5|4|6",
                                 "251||9999-12-31 23:59:59|2147483647|-2147483648|0|0|0|0",
                             }));
    // An empty site is stored as text, not as NULL.
    QCOMPARE(testdata::sql(target, QStringLiteral("SELECT typeof(site) FROM Data WHERE 编号 = 251")),
             QStringList{QStringLiteral("text")});
    // The schema of a new data.mdb, its index included.
    QCOMPARE(testdata::sql(target, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND "
                                                  "sql IS NOT NULL")),
             QStringList{QStringLiteral("Data_site_riqi")});

    // The store reads it as its own; new rows get keys after the highest.
    HistoryStore store(target);
    // Opening the file with HistoryStore shows that the converted file has the layout the store
    // expects.
    const auto latest = store.latest(QStringLiteral("a.com"));
    QVERIFY(latest);
    QCOMPARE(latest->riqi, QStringLiteral("2009-05-01 13:05:07"));
    QCOMPARE(latest->values[int(HistoryStore::Field::pr)], std::optional<qint64>(560));
    QCOMPARE(latest->values[int(HistoryStore::Field::sogou)], std::optional<qint64>(4));
    QCOMPARE(store.history(QStringLiteral("中文网站.中国")).front().riqi,
             QStringLiteral("1899-12-29 06:00:00"));
    // The new row gets key 252, one past the highest converted key, 251.
    store.append({QStringLiteral("a.com"), QStringLiteral("2026-01-01 10:00:00"), {1, 1, 1, 1, 1, 1}});
    QCOMPARE(testdata::sql(target, QStringLiteral("SELECT max(编号) FROM Data")), QStringList{"252"});
    // Rows are deleted by their key given as text.
    store.deleteRow(QStringLiteral("17"));
    QCOMPARE(testdata::sql(target, QStringLiteral("SELECT count(*) FROM Data WHERE 编号 = 17")),
             QStringList{"0"});
}

// A pr or alexa field that exists but is null stays <null>; a missing field is filled with 0.
void JetConvertTest::missingPrOrAlexaGetTheDefault_data() {
    QTest::addColumn<bool>("withPr");
    QTest::addColumn<bool>("withAlexa");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both") << true << true << "1|s|2020-01-01 00:00:00|1|2|3|4|<null>|<null>";
    QTest::newRow("no pr") << false << true << "1|s|2020-01-01 00:00:00|1|2|3|4|0|<null>";
    QTest::newRow("no alexa") << true << false << "1|s|2020-01-01 00:00:00|1|2|3|4|<null>|0";
    QTest::newRow("neither") << false << false << "1|s|2020-01-01 00:00:00|1|2|3|4|0|0";
}

void JetConvertTest::missingPrOrAlexaGetTheDefault() {
    QFETCH(bool, withPr);
    QFETCH(bool, withAlexa);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("new.db"));
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns(withPr, withAlexa);
    // These four values are baidu, google, yahoo and sogou.
    std::vector<JetValue> values{integer(1), integer(2), integer(3), integer(4)};
    // Where pr and alexa are there, they are empty.
    if (withPr)
        values.push_back(null());
    if (withAlexa)
        values.push_back(null());
    source.rows = {dataRow(1, text(QStringLiteral("s")), date(at(2020, 1, 1)), values)};
    QCOMPARE(jetconvert::copyData(source, target), std::optional<qint64>(1));
    QCOMPARE(stored(target), QStringList{expected});
}

// Progress is reported as (0, n), then after each 4096 rows, then as (n, n). With n = 10000 that
// gives 0, 4096, 8192 and 10000, which is 4 = 2 + 10000/4096 calls.
void JetConvertTest::convertKeepsTheJetFileAsBackup() {
    Folder f;
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    const int n = 10000;
    source.generatedCount = n;
    source.generate = [](qint64 i, std::vector<JetValue>& row) {
        row = dataRow(i + 1, text(QStringLiteral("s%1.com").arg(i % 7)), date(at(2020, 1, 1).addSecs(i * 60)),
                      {integer(i), integer(-1), integer(-2), integer(i % 10), integer(i % 3), integer(i)});
    };
    QList<QPair<qint64, qint64>> steps;
    QList<Step> reached;
    jetconvert::Options options;
    options.progress = [&](qint64 done, qint64 total) {
        steps.append({done, total});
        return true;
    };
    options.reached = [&](Step s) { reached.append(s); };
    const auto result = jetconvert::convert(f.data, source, options);
    QVERIFY(result);
    QCOMPARE(result->rows, qint64(n));
    QCOMPARE(result->backup, f.data + QStringLiteral(".jet"));
    QCOMPARE(fileBytes(f.data + QStringLiteral(".jet")), f.jetFile);
    QCOMPARE(filesIn(f.dir.path()), (QStringList{"data.mdb", "data.mdb.jet"}));
    QCOMPARE(testdata::sql(f.data, QStringLiteral("SELECT count(*), min(编号), max(编号) FROM Data")),
             QStringList{QStringLiteral("10000|1|10000")});
    QCOMPARE(testdata::sql(f.data, QStringLiteral("SELECT * FROM Data WHERE 编号 = 10000")),
             QStringList{QStringLiteral("10000|s3.com|2020-01-07 22:39:00|9999|-1|-2|9|0|9999")});
    // The Steps are reported in this order, each once.
    QCOMPARE(reached, (QList<Step>{Step::Copied, Step::Flushed, Step::BackedUp, Step::Replaced}));
    QCOMPARE(steps.first(), (QPair<qint64, qint64>(0, n)));
    QCOMPARE(steps.last(), (QPair<qint64, qint64>(n, n)));
    QCOMPARE(steps.size(), 2 + n / 4096);
}

// .jet and .jet.1 are ordinary files and .jet.2 is a link to nothing. All three count as taken, so
// .jet.3 is chosen and none of them is touched.
void JetConvertTest::anEarlierBackupIsNeverReplaced() {
    Folder f;
    writeFile(f.data + QStringLiteral(".jet"), "first");
    writeFile(f.data + QStringLiteral(".jet.1"), "second");
    QVERIFY(QFile::link(QStringLiteral("nowhere"), f.data + QStringLiteral(".jet.2"))); // dangling
    QCOMPARE(jetconvert::backupPath(f.data), f.data + QStringLiteral(".jet.3"));
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    source.rows = {dataRow(1, text(QStringLiteral("s")), date(at(2020, 1, 1)),
                           {integer(1), integer(2), integer(3), integer(4), integer(5), integer(6)})};
    const auto result = jetconvert::convert(f.data, source);
    QVERIFY(result);
    QCOMPARE(result->backup, f.data + QStringLiteral(".jet.3"));
    QCOMPARE(fileBytes(f.data + QStringLiteral(".jet")), QByteArray("first"));
    QCOMPARE(fileBytes(f.data + QStringLiteral(".jet.1")), QByteArray("second"));
    QVERIFY(QFileInfo(f.data + QStringLiteral(".jet.2")).isSymLink());
    QCOMPARE(fileBytes(f.data + QStringLiteral(".jet.3")), f.jetFile);
    QCOMPARE(stored(f.data), QStringList{QStringLiteral("1|s|2020-01-01 00:00:00|1|2|3|4|5|6")});
}

// Each row breaks one thing in the source and expects the exact message it causes.
void JetConvertTest::clearMessageAndNothingWritten_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("drop");       // column left out (-1: none)
    QTest::addColumn<int>("retype");     // column made text (-1: none)
    QTest::addColumn<int>("badRow");     // row whose riqi cannot be read (-1: none)
    QTest::addColumn<int>("failAt");     // row the table cannot read (-1: none)
    QTest::addColumn<bool>("duplicate"); // the last row repeats the first 编号
    QTest::addColumn<QString>("message");
    QTest::newRow("no table Data") << "Orders" << -1 << -1 << -1 << -1 << false << "文件中没有表 Data";
    QTest::newRow("no site") << "Data" << 1 << -1 << -1 << -1 << false << "表 Data 缺少字段 site";
    QTest::newRow("no riqi") << "Data" << 2 << -1 << -1 << -1 << false << "表 Data 缺少字段 riqi";
    QTest::newRow("no 编号") << "Data" << 0 << -1 << -1 << -1 << false << "表 Data 缺少字段 编号";
    QTest::newRow("no baidu") << "Data" << 3 << -1 << -1 << -1 << false << "表 Data 缺少字段 baidu";
    QTest::newRow("riqi is text") << "Data" << -1 << 2 << -1 << -1 << false
                                  << "表 Data 的字段 riqi 不是日期/时间类型";
    QTest::newRow("google is text") << "Data" << -1 << 4 << -1 << -1 << false
                                    << "表 Data 的字段 google 不是整数类型";
    QTest::newRow("unreadable date")
        << "Data" << -1 << -1 << 2 << -1 << false
        << "表 Data 中编号为 103 的记录无法读取：字段 riqi 日期值 1e+300 超出范围";
    QTest::newRow("unreadable row") << "Data" << -1 << -1 << -1 << 3 << false
                                    << "表 Data 中编号为 103 的记录之后的记录无法读取：数据页已损坏";
    QTest::newRow("unreadable first row")
        << "Data" << -1 << -1 << -1 << 0 << false << "表 Data 的第一条记录无法读取：数据页已损坏";
    QTest::newRow("编号 twice") << "Data" << -1 << -1 << -1 << -1 << true << "表 Data：编号 101 重复";
}

void JetConvertTest::clearMessageAndNothingWritten() {
    QFETCH(QString, table);
    QFETCH(int, drop);
    QFETCH(int, retype);
    QFETCH(int, badRow);
    QFETCH(int, failAt);
    QFETCH(bool, duplicate);
    QFETCH(QString, message);
    Folder f;
    FakeJetSource source;
    source.tableName = table;
    source.columns = FakeJetSource::dataColumns();
    // The five rows have keys 101 to 105, and the last repeats 101 when duplicate is set. Row
    // index 2 is therefore key 103, the key named by the two unreadable-row messages.
    for (int i = 0; i < 5; ++i)
        source.rows.push_back(
            dataRow(duplicate && i == 4 ? 101 : 101 + i, text(QStringLiteral("s")), date(at(2020, 1, 1 + i)),
                    {integer(1), integer(2), integer(3), integer(4), integer(5), integer(6)}));
    // Index 2 in a row is riqi.
    if (badRow >= 0)
        source.rows[badRow][2] = invalid(QStringLiteral("日期值 1e+300 超出范围"));
    if (retype >= 0)
        source.columns[retype].kind = K::Text;
    // The column is removed from every row as well, so the remaining values still line up with the
    // columns.
    if (drop >= 0) {
        source.columns.erase(source.columns.begin() + drop);
        for (auto& r : source.rows)
            r.erase(r.begin() + drop);
    }
    source.failAt = failAt;
    // convert must throw; returning at all fails the test.
    try {
        jetconvert::convert(f.data, source);
        QFAIL("converted");
    } catch (const QuorvaneError& e) {
        QCOMPARE(e.message(), message);
    }
    // Nothing is left beside data.mdb after a failure.
    f.verifyUntouched();
}

// When progress returns false, convert returns no result. The first run stops at the 8192 report.
// The second stops only at the final (20000, 20000) report, after all rows are copied.
void JetConvertTest::cancelLeavesAllAsBefore() {
    Folder f;
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    source.generatedCount = 20000;
    source.generate = [](qint64 i, std::vector<JetValue>& row) {
        row = dataRow(i + 1, text(QStringLiteral("s")), date(at(2020, 1, 1)),
                      {integer(1), integer(2), integer(3), integer(4), integer(5), integer(6)});
    };
    jetconvert::Options options;
    options.progress = [](qint64 done, qint64) { return done < 8192; };
    QVERIFY(!jetconvert::convert(f.data, source, options));
    f.verifyUntouched();
    // Cancelled at the very end too.
    options.progress = [](qint64 done, qint64 total) { return done < total; };
    QVERIFY(!jetconvert::convert(f.data, source, options));
    f.verifyUntouched();
}

void JetConvertTest::fullDiskLeavesAllAsBefore() {
    Folder f;
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    source.generatedCount = 20000;
    // Site names that differ and are long make 20000 rows larger than the limit below.
    source.generate = [](qint64 i, std::vector<JetValue>& row) {
        row = dataRow(i + 1, text(QStringLiteral("site-%1.example.com").arg(i)), date(at(2020, 1, 1)),
                      {integer(i), integer(2), integer(3), integer(4), integer(5), integer(6)});
    };
    // Files of this process can grow to 256 KiB only; writing beyond fails
    // as on a full disk instead of ending the process.
    rlimit old{};
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the test
    // process.
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    QString message;
    try {
        jetconvert::convert(f.data, source);
    } catch (const QuorvaneError& e) {
        message = e.message();
    }
    // The limit and the handler are restored before any check, because a failing QVERIFY returns
    // at once and would leave them in force for the later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Rows or the index at the end, whichever meets the limit first.
    QVERIFY2(message.startsWith(QStringLiteral("表 Data：写入新数据库失败（编号 ")) ||
                 message.startsWith(QStringLiteral("无法为新数据库建立索引：")) ||
                 message.startsWith(QStringLiteral("无法写入新数据库：")),
             qPrintable(message));
    // A write that failed part-way still leaves only the untouched Jet file.
    f.verifyUntouched();
}

void JetConvertTest::processStoppedAtAnyPoint_data() {
    // For -1 the child kills itself at the first progress report at or after 4096 rows. Otherwise
    // it kills itself when convert reports that Step.
    QTest::addColumn<int>("stopAt"); // a Step, or -1: while copying rows
    QTest::addColumn<bool>("converted");
    QTest::newRow("while copying") << -1 << false;
    QTest::newRow("copied") << int(Step::Copied) << false;
    QTest::newRow("flushed") << int(Step::Flushed) << false;
    QTest::newRow("backed up") << int(Step::BackedUp) << false;
    QTest::newRow("replaced") << int(Step::Replaced) << true;
}

void JetConvertTest::processStoppedAtAnyPoint() {
    QFETCH(int, stopAt);
    QFETCH(bool, converted);
    Folder f;
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    source.generatedCount = 10000;
    source.generate = [](qint64 i, std::vector<JetValue>& row) {
        row = dataRow(i + 1, text(QStringLiteral("s")), date(at(2020, 1, 1)),
                      {integer(1), integer(2), integer(3), integer(4), integer(5), integer(6)});
    };
    // The child runs the conversion in the same folder and kills itself with SIGKILL, so no
    // cleanup runs. If it is never killed, _exit ends it without returning into the test, which
    // would run destructors such as the temporary folder's, and the parent's SIGKILL check then
    // fails.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        jetconvert::Options options;
        options.progress = [stopAt](qint64 done, qint64) {
            if (stopAt < 0 && done >= 4096)
                ::kill(::getpid(), SIGKILL);
            return true;
        };
        options.reached = [stopAt](Step s) {
            if (int(s) == stopAt)
                ::kill(::getpid(), SIGKILL);
        };
        try {
            jetconvert::convert(f.data, source, options);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // data.mdb is the Jet file or the complete new store, never anything between.
    if (converted) {
        // Only a kill after Replaced leaves the new store in place, with the backup holding the
        // Jet bytes.
        QCOMPARE(testdata::sql(f.data, QStringLiteral("SELECT count(*) FROM Data")), QStringList{"10000"});
        QCOMPARE(fileBytes(f.data + QStringLiteral(".jet")), f.jetFile);
        return;
    }
    // For every earlier stop, data.mdb still holds the Jet bytes.
    QCOMPARE(fileBytes(f.data), f.jetFile);
    // The Jet file may have a second name already; the work file is left.
    if (stopAt == int(Step::BackedUp))
        QCOMPARE(fileBytes(f.data + QStringLiteral(".jet")), f.jetFile);

    // The next start converts, cleaning up after the stopped one.
    const auto result = jetconvert::convert(f.data, source);
    QVERIFY(result);
    QCOMPARE(fileBytes(result->backup), f.jetFile);
    QCOMPARE(testdata::sql(f.data, QStringLiteral("SELECT count(*) FROM Data")), QStringList{"10000"});
    QVERIFY(!QFileInfo::exists(jetconvert::workPath(f.data)));
}

// The header alone decides, and both the Jet and the ACE forms are recognised. A store made by
// createDataMdb, the text without the leading header bytes, and a missing file are all rejected.
void JetConvertTest::recognisesJetFiles() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.mdb"));
    writeFile(path, jetBytes());
    QVERIFY(jetconvert::isJetFile(path));
    writeFile(path, QByteArray("\x00\x01\x00\x00Standard ACE DB\x00", 20));
    QVERIFY(jetconvert::isJetFile(path));
    testdata::createDataMdb(dir.filePath(QStringLiteral("y.mdb")));
    QVERIFY(!jetconvert::isJetFile(dir.filePath(QStringLiteral("y.mdb"))));
    writeFile(path, "Standard Jet DB");
    QVERIFY(!jetconvert::isJetFile(path));
    QVERIFY(!jetconvert::isJetFile(dir.filePath(QStringLiteral("missing.mdb"))));
}

// convert is given the link. It must replace the file the link points to and leave the link itself
// in place.
void JetConvertTest::symlinkedDataMdbConvertsItsTarget() {
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("history.mdb"));
    const QByteArray jetFile = jetBytes();
    writeFile(real, jetFile);
    const QString link = data.filePath(QStringLiteral("data.mdb"));
    QVERIFY(QFile::link(real, link));
    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    source.rows = {dataRow(1, text(QStringLiteral("a.com")), date(at(2020, 1, 1)),
                           {integer(1), integer(2), integer(3), integer(4), integer(5), integer(6)})};
    const auto result = jetconvert::convert(link, source);
    QVERIFY(result);
    // The link is still a link to the same file, which is now the new store;
    // the backup beside that file holds the Jet file's bytes.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    // The backup is made beside the target file, not beside the link, and is a plain file.
    QCOMPARE(result->backup, real + QStringLiteral(".jet"));
    QCOMPARE(fileBytes(real + QStringLiteral(".jet")), jetFile);
    QVERIFY(!QFileInfo(real + QStringLiteral(".jet")).isSymLink());
    QCOMPARE(testdata::sql(link, QStringLiteral("SELECT count(*) FROM Data")), QStringList{"1"});
    // The data folder still holds only the link; nothing was created beside it.
    QCOMPARE(filesIn(data.path()), QStringList{"data.mdb"});
}

QTEST_GUILESS_MAIN(JetConvertTest)
#include "tst_jetconvert.moc"
