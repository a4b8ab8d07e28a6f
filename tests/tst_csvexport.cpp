/*
 * Tests the CSV export of the history table at three levels. Single fields go through quoting and
 * leading-character neutralising. Whole files go through csvexport::writeHistory and are read back
 * with a strict RFC 4180 reader that also requires the UTF-8 byte-order mark. The window's two
 * export actions run through a fake platform, which records save dialogs and message boxes. fill
 * supplies four rows shared by most cases, and Setup builds the platform, database, config and
 * form. The failure cases check that the earlier file stays byte-identical and that one error box
 * appears.
 */
#include "history/csvexport.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <curl/curl.h>
#include <sys/resource.h>

namespace {

using Records = QList<QStringList>;

// UTF-8 byte-order mark; readCsvFile refuses a file without it, and fileForm checks that the
// header follows it directly.
const QByteArray Bom("\xEF\xBB\xBF");

// Lists hidden, system and directory entries too, leaving out only "." and "..", so a leftover
// temporary of any kind shows up when a listing is compared with an earlier one.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A strict RFC 4180 reader: records end in CR LF, a field is either plain or
// quoted with its quotes doubled. Throws on anything else.
Records readCsv(const QString& text) {
    Records records;
    QStringList record;
    QString field;
    // Cursor into text; each pass of the outer loop reads one field and then the comma or CR LF
    // after it.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Quoted field: runs to the closing quote, taking commas, CR and LF literally; reaching
        // the end first throws.
        if (text[i] == u'"') {
            for (++i;; ++i) {
                if (i >= n)
                    throw std::runtime_error("unterminated quote");
                if (text[i] == u'"') {
                    // A doubled quote yields one quote and skips both, so "a""b" reads as a"b; a
                    // single quote closes the field.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    // Steps past the closing quote; anything after it other than a comma or CR LF,
                    // as in "a"x, then fails the CR LF check below.
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            // A plain field stops at a comma, CR or LF; a lone LF then fails the CR LF check, so
            // bare line breaks are rejected.
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    throw std::runtime_error("quote inside a plain field");
                field += text[i++];
            }
        }
        // The field is kept even when empty, so ",\r\n" gives a record of two empty fields.
        record << field;
        field.clear();
        if (i < n && text[i] == u',') {
            ++i;
            continue;
        }
        // mid returns fewer than two characters at the end, so a last record without CR LF throws
        // too.
        if (text.mid(i, 2) != QLatin1String("\r\n"))
            throw std::runtime_error("record not ended by CR LF");
        i += 2;
        records << record;
        record.clear();
    }
    // Empty text gives no records at all.
    return records;
}

// The file as a spreadsheet program reads it: UTF-8 after its byte-order mark.
Records readCsvFile(const QString& path) {
    const QByteArray bytes = testdata::readFile(path);
    if (!bytes.startsWith(Bom))
        throw std::runtime_error("no byte-order mark");
    // Decodes only the bytes after the mark, so the mark never becomes part of the first header
    // field.
    return readCsv(QString::fromUtf8(bytes.mid(Bom.size())));
}

// Expected first record; "日 期" holds a blank but no comma, quote or line break, so it is written
// unquoted.
const QStringList Header{"网站域名", "日 期", "百度", "谷歌", "雅虎", "搜狗", "PR值", "Alexa排名"};

// A domain holding a comma and quotes, which must come out quoted with its quotes doubled.
const QString Quoted = QStringLiteral("b,\"q\".com");
// A non-ASCII domain, to show the file is UTF-8 throughout.
const QString Chinese = QStringLiteral("中文域名.cn");

// Rows inserted out of order; each value field holds a different number, so
// that a swapped field shows.
void fill(const QString& db) {
    // The newer 中文域名.cn row is inserted first, so output in date order proves the export sorts.
    // The column list puts pr before sogou, which the expected rows depend on.
    testdata::sql(
        db, QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) VALUES "
                           "('中文域名.cn', '2026-02-01 08:00:00', -1, -2, NULL, 0, 123456789, -1),"
                           "('b,\"q\".com', '2026-01-02 00:00:00', 1, 2, 3, 4, 5, 6),"
                           "('a.com', '2026-03-01 10:00:00', 10, 20, 30, 40, 50, 60),"
                           "('中文域名.cn', '2025-12-31 23:59:59', 7, 7, 7, 7, 7, 7)"));
}

const QStringList RowA{"a.com", "2026-03-01 10:00:00", "10", "20", "30", "40", "50", "60"};
// 搜狗 is field pr (4), PR值 is field sogou (5); midnight keeps its time.
const QStringList RowQuoted{Quoted, "2026-01-02 00:00:00", "1", "2", "3", "4", "5", "6"};
// All sevens, so this row differs from RowChineseNew only by its date and codes.
const QStringList RowChineseOld{Chinese, "2025-12-31 23:59:59", "7", "7", "7", "7", "7", "7"};
// -1 shows "-", -2 "?", an empty field (no value measured) stays empty, 0 "0".
const QStringList RowChineseNew{Chinese, "2026-02-01 08:00:00", "-", "?", "", "0", "123456789", "-"};

// Builds one window on a fake platform. The database and config.xml are written before the form is
// constructed, and export targets go to their own temporary folder so that folder listings show
// only what the export wrote.
struct Setup {
    FakePlatform platform;
    QTemporaryDir out;
    std::unique_ptr<TForm1> form;

    // With withTable false the database holds only a table named Other and no Data, for the
    // failure case that expects "Data" in the error text.
    explicit Setup(bool withTable = true) {
        const QString db = platform.path(QStringLiteral("data.mdb"));
        if (withTable) {
            testdata::createDataMdb(db);
            fill(db);
        } else {
            testdata::sql(db, QStringLiteral("CREATE TABLE Other (x INT)"));
        }
        // Lists the three sites in the order a.com, Quoted, Chinese; dialogAndLastName relies on
        // that order when it selects row 2.
        platform.writeFile(QStringLiteral("config.xml"), testdata::configXml({"a.com", Quoted, Chinese}));
        form = std::make_unique<TForm1>(platform);
    }
    QString target(const QString& name) const { return out.filePath(name); }
};

} // namespace

// Each slot runs on its own; each *_data slot supplies the rows for the slot of the same name.
class CsvExportTest : public QObject {
    Q_OBJECT
private slots:
    // Initialises libcurl once, before any test builds a window.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void fieldQuoting_data();
    void fieldQuoting();
    void leadingCharacters_data();
    void leadingCharacters();
    void exportedDomainsAreNeutralised();
    void exportsRows_data();
    void exportsRows();
    void fileForm();
    void dialogAndLastName();
    void siteExportWithoutShownSite();
    void failureKeepsTheOldFile_data();
    void failureKeepsTheOldFile();
};

// A field is quoted only when it holds a comma, a quote or a line break; the blank in "日 期" alone
// does not trigger quoting.
void CsvExportTest::fieldQuoting_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QStringLiteral("a.com") << QStringLiteral("a.com");
    QTest::newRow("blank inside") << QStringLiteral("日 期") << QStringLiteral("日 期");
    QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("a\"b") << QStringLiteral("\"a\"\"b\"");
    QTest::newRow("line break") << QStringLiteral("a\r\nb") << QStringLiteral("\"a\r\nb\"");
    QTest::newRow("empty") << QString() << QString();
}

// appendField appends to line. Reading line plus CR LF back must give exactly one record holding
// the original field, so the quoting round-trips.
void CsvExportTest::fieldQuoting() {
    QFETCH(QString, field);
    QFETCH(QString, written);
    QString line;
    csvexport::appendField(line, field);
    QCOMPARE(line, written);
    QCOMPARE(readCsv(line + QStringLiteral("\r\n")), Records{QStringList{field}});
}

// Cells starting with =, +, -, @, tab or CR get a leading apostrophe; a lone "-", a negative
// number such as "-5" and "?" stay as they are, so value codes and numbers remain readable.
void CsvExportTest::leadingCharacters_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("'=HYPERLINK(\"x\")");
    QTest::newRow("plus") << QStringLiteral("+cmd|' /C calc'!A0") << QStringLiteral("'+cmd|' /C calc'!A0");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QStringLiteral("'-2+3");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QStringLiteral("'\r=1");
    QTest::newRow("lone minus, no value") << QStringLiteral("-") << QStringLiteral("-");
    QTest::newRow("negative number") << QStringLiteral("-5") << QStringLiteral("-5");
    QTest::newRow("failed query") << QStringLiteral("?") << QStringLiteral("?");
    QTest::newRow("plain domain") << QStringLiteral("a.com") << QStringLiteral("a.com");
    QTest::newRow("equals inside") << QStringLiteral("a=b.com") << QStringLiteral("a=b.com");
    QTest::newRow("empty") << QString() << QString();
}

void CsvExportTest::leadingCharacters() {
    QFETCH(QString, cell);
    QFETCH(QString, written);
    // neutralised applies to one cell by itself, apart from CSV quoting.
    QCOMPARE(csvexport::neutralised(cell), written);
}

// Neutralising reaches the site column through writeHistory, while -1 in a value column still
// becomes a plain "-" with no apostrophe.
void CsvExportTest::exportedDomainsAreNeutralised() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("data.mdb"));
    testdata::createDataMdb(db);
    testdata::sql(
        db, QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) VALUES "
                           "('=1+1.com', '2026-01-02 00:00:00', -1, 2, 3, 4, 5, 6),"
                           "('@x.com', '2026-01-03 00:00:00', 1, 2, 3, 4, 5, -1)"));
    HistoryStore store(db);
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // A null site pointer exports every site; the result counts data rows, so the header is not
    // among the 2.
    QCOMPARE(csvexport::writeHistory(store, nullptr, path), qint64(2));
    QCOMPARE(readCsvFile(path), (Records{Header,
                                         {"'=1+1.com", "2026-01-02 00:00:00", "-", "2", "3", "4", "5", "6"},
                                         {"'@x.com", "2026-01-03 00:00:00", "1", "2", "3", "4", "5", "-"}}));
}

// An empty site stands for every site and is passed to writeHistory as nullptr.
void CsvExportTest::exportsRows_data() {
    QTest::addColumn<QString>("site"); // empty: every site
    QTest::addColumn<Records>("rows");
    // Every site: ordered by site, then date.
    QTest::newRow("all") << QString() << Records{RowA, RowQuoted, RowChineseOld, RowChineseNew};
    QTest::newRow("Chinese domain") << Chinese << Records{RowChineseOld, RowChineseNew};
    QTest::newRow("comma and quote") << Quoted << Records{RowQuoted};
    // With no matching rows the file still holds the header.
    QTest::newRow("no rows") << QStringLiteral("none.com") << Records{};
    // As every other per-site read: the domain found without its case, the
    // rows keep theirs.
    QTest::newRow("other case") << QStringLiteral("A.Com") << Records{RowA};
}

void CsvExportTest::exportsRows() {
    QFETCH(QString, site);
    QFETCH(Records, rows);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("data.mdb"));
    testdata::createDataMdb(db);
    fill(db);
    HistoryStore store(db);
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // Passes the address of the fetched string, so a site filter is used only when the row names
    // one.
    const qint64 written = csvexport::writeHistory(store, site.isEmpty() ? nullptr : &site, path);
    QCOMPARE(written, qint64(rows.size()));
    QCOMPARE(readCsvFile(path), Records{Header} + rows);
}

// Checks the raw bytes rather than parsed records. After the mark comes the header, the quoted
// field appears in its exact written form, and 5 LF against 5 CR LF (header plus four rows) shows
// no bare line break.
void CsvExportTest::fileForm() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("data.mdb"));
    testdata::createDataMdb(db);
    fill(db);
    HistoryStore store(db);
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    csvexport::writeHistory(store, nullptr, path);
    const QByteArray bytes = testdata::readFile(path);
    QVERIFY(bytes.startsWith(Bom + "网站域名,日 期,百度,谷歌,雅虎,搜狗,PR值,Alexa排名\r\n"));
    QVERIFY(bytes.contains("\r\n\"b,\"\"q\"\".com\",2026-01-02 00:00:00,1,2,3,4,5,6\r\n"));
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count('\n'), 5);
    QCOMPARE(bytes.count("\r\n"), 5);
    // The filter skips data.mdb; a single match means no second file with ".csv" in its name was
    // left next to out.csv.
    QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".csv")), QStringList{"out.csv"});
}

void CsvExportTest::dialogAndLastName() {
    Setup s;
    TForm1& f = *s.form;
    FakePlatform& p = s.platform;
    // Selects the third list row, Chinese in config order; after the click the form's shown site
    // is that domain.
    part<ReportListView>(f, "lv")->selectRow(2);
    f.lvClick();
    QCOMPARE(inside(f).history_site, Chinese);

    // A name without an extension gets ".csv".
    p.saveAnswer = s.target(QStringLiteral("mine"));
    // With a site shown, N6 writes only that site's rows. The first dialog offers no file name,
    // only the CSV filter and the "csv" default suffix, and the answer "mine" is written to
    // mine.csv.
    part<QAction>(f, "N6")->trigger();
    QCOMPARE(p.saveRequests.size(), 1);
    QCOMPARE(p.saveRequests[0].fileName, QString());
    QCOMPARE(p.saveRequests[0].filterTitle, QStringLiteral("CSV 文件 (*.csv)"));
    QCOMPARE(p.saveRequests[0].pattern, QStringLiteral("*.csv"));
    QCOMPARE(p.saveRequests[0].defaultSuffix, QStringLiteral("csv"));
    QCOMPARE(readCsvFile(s.target(QStringLiteral("mine.csv"))),
             (Records{Header, RowChineseOld, RowChineseNew}));

    // Cancelled: the dialog offered the last name, nothing is written.
    p.saveAnswer = std::nullopt;
    // N22 offers the last name used; with a cancelled dialog the folder still holds only mine.csv.
    part<QAction>(f, "N22")->trigger();
    QCOMPARE(p.saveRequests.size(), 2);
    QCOMPARE(p.saveRequests[1].fileName, s.target(QStringLiteral("mine.csv")));
    QCOMPARE(filesIn(s.out.path()), QStringList{"mine.csv"});

    // The same name again: the file is replaced by every site's rows.
    p.saveAnswer = s.target(QStringLiteral("mine.csv"));
    // Answering the same name replaces the file in place with all four rows, leaves no second file
    // and shows no message.
    part<QAction>(f, "N22")->trigger();
    QCOMPARE(readCsvFile(s.target(QStringLiteral("mine.csv"))),
             (Records{Header, RowA, RowQuoted, RowChineseOld, RowChineseNew}));
    QCOMPARE(filesIn(s.out.path()), QStringList{"mine.csv"});
    QVERIFY(p.messages.isEmpty());
}

// With no site shown, N6 opens no save dialog. It shows one information box and writes nothing.
void CsvExportTest::siteExportWithoutShownSite() {
    Setup s;
    s.platform.saveAnswer = s.target(QStringLiteral("x.csv"));
    part<QAction>(*s.form, "N6")->trigger();
    QCOMPARE(s.platform.saveRequests.size(), 0);
    QCOMPARE(s.platform.messages.size(), 1);
    QCOMPARE(s.platform.messages[0].caption, QStringLiteral("信息提示"));
    QCOMPARE(s.platform.messages[0].icon, Platform::Icon::Information);
    QVERIFY(filesIn(s.out.path()).isEmpty());
}

// Three ways to make the export fail, each with the text the error box must contain: the file name
// for the two write failures, or the table name when Data is missing.
void CsvExportTest::failureKeepsTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("told"); // part of the error box's text
    // Permissions do not stop root, who runs these tests; a folder that is a
    // plain file stops everyone.
    QTest::newRow("folder is a file") << "folder"
                                      << "blocker/old.csv"
                                      << "old.csv";
    // A full disk, made here with a file size limit.
    QTest::newRow("write fails part-way") << "limit"
                                          << "old.csv"
                                          << "old.csv";
    QTest::newRow("no table Data") << "table"
                                   << "old.csv"
                                   << "Data";
}

// A failed export must leave the folder listing and the old file's bytes unchanged and add exactly
// one error box.
void CsvExportTest::failureKeepsTheOldFile() {
    QFETCH(QString, how);
    QFETCH(QString, target);
    QFETCH(QString, told);
    // Only the "table" case builds the database without Data.
    Setup s(how != QLatin1String("table"));
    const QString db = s.platform.path(QStringLiteral("data.mdb"));
    // Adds 2000 rows for many.com so the export far exceeds the 8192-byte size limit set below and
    // must fail part-way.
    if (how == QLatin1String("limit"))
        testdata::sql(
            db,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) "
                           "SELECT 'many.com', printf('2024-01-01 %02d:%02d:00', i / 60 % 24, i % 60), "
                           "i, i, i, i, i, i FROM n"));
    // Written both to old.csv and to a plain file named blocker, so blocker/old.csv cannot be
    // created.
    const QByteArray old("网站域名\r\nold,contents\r\n");
    for (const QString& name : {QStringLiteral("old.csv"), QStringLiteral("blocker")}) {
        QFile f(s.target(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    const QStringList before = filesIn(s.out.path());
    const int messagesBefore = int(s.platform.messages.size());
    s.platform.saveAnswer = s.target(target);

    // The size limit applies to the whole process, so the old limit is saved and restored. SIGXFSZ
    // is ignored so exceeding the limit makes the write fail with an error instead of ending the
    // test.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (how == QLatin1String("limit")) {
        rlimit small = saved;
        small.rlim_cur = 8192;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    part<QAction>(*s.form, "N22")->trigger();
    // Restores the limit and handler right after the action, before any check, so a failing check
    // cannot leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(s.platform.messages.size(), messagesBefore + 1);
    const FakePlatform::Message& box = s.platform.messages.last();
    QCOMPARE(box.caption, AppTitle);
    QCOMPARE(box.icon, Platform::Icon::Error);
    QVERIFY2(box.text.contains(told), qPrintable(box.text));
    // The listing matches the one taken before, so no temporary or partial file was left behind.
    QCOMPARE(filesIn(s.out.path()), before);
    QCOMPARE(testdata::readFile(s.target(QStringLiteral("old.csv"))), old);
}

// A full application loop, since these tests build a window.
QTEST_MAIN(CsvExportTest)
#include "tst_csvexport.moc"
