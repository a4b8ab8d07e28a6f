/*
 * Tests the main window's stored-history behaviour: the latest values shown at start-up, saving a
 * run's cells into the Data table, the history list and chart for the chosen site, deleting one
 * history line, and loading history with the arrow keys. Each test writes config.xml and data.mdb
 * into a FakePlatform and builds a TForm1 over it. It then drives slots such as lvClick,
 * baocunTimer and N1Click directly or through widgets. Results are checked in three places: the
 * platform's recorded message boxes, the window's models and the rows read back with raw SQL.
 * Queued answers in the platform reply to the window's yes/no questions.
 */
#include "chart/chartmodel.h"
#include "chart/ui/chartwidget.h"
#include "common/sourcetable.h"
#include "history/historystore.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sqlite3.h>

namespace {

using Answer = Platform::Answer;
using Icon = Platform::Icon;

// Fixed clock time for every Setup. A site with no stored row shows this time at start-up, so rows
// saved from such a site carry NowText.
const QDateTime Now(QDate(2026, 12, 12), QTime(9, 5, 0));
const QString NowText = QStringLiteral("2026-12-12 09:05:00");
// Information text expected whenever a save stops at a row that cannot be stored.
const QString SaveFailed = QStringLiteral("未知错误导致查询结果保存失败!");

using testdata::sql;

// Reads sub-items from and to inclusive. With the defaults it yields nine strings: the number, the
// site, the date and the six result cells, as the comparisons below show.
QStringList row(const ReportTableModel* m, int r, int from = 0, int to = ReportTableModel::LastCell) {
    QStringList out;
    for (int sub = from; sub <= to; ++sub)
        out << m->subItem(r, sub);
    return out;
}

// Every row's text in sub-item column sub, top to bottom.
QStringList column(const ReportTableModel* m, int sub) {
    return testdata::column(*m, sub);
}

// The window over these sites and these rows of Data.
struct Setup : WindowFixture {
    // Short name for the fixture's platform, which records messages and holds queued answers.
    FakePlatform& p = platform;
    // Path of the store file, used by the raw SQL in stored() and in the tests.
    QString db = dataMdb();
    // rows is the tail of an INSERT ... VALUES statement: comma-separated 8-value tuples in the
    // column order listed below, with quotes doubled inside strings. An empty rows leaves Data
    // empty. The form is built later through form(), so the clock and the data are in place before
    // start-up reads them.
    explicit Setup(const QStringList& sites, const QString& rows = {}) {
        p.clock = [] { return ::Now; };
        lay(sites);
        if (!rows.isEmpty())
            sql(db, QStringLiteral(
                        "INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) VALUES ") +
                        rows);
    }
    // One '|'-joined string per row in 编号 order, which is insertion order, so a repeated save
    // would show up as an extra line.
    QStringList stored() const {
        return sql(db,
                   QStringLiteral(
                       "SELECT site, riqi, baidu, google, yahoo, pr, sogou, alexa FROM Data ORDER BY 编号"));
    }
};

// A run's results in the site table: the first rows get these cells.
void fillCells(TForm1& f, const QList<QStringList>& cells) {
    // Writes cells[r][i] into sub-item FirstCell + i, so each inner list needs at least
    // SourceCount entries.
    for (int r = 0; r < cells.size(); ++r)
        for (int i = 0; i < sourcetable::SourceCount; ++i)
            part<ReportTableModel>(f, "sites")->setSubItem(r, ReportTableModel::FirstCell + i, cells[r][i]);
}

} // namespace

// One private slot per scenario. Each slot ending in _data feeds rows to the slot of the same name
// through QFETCH.
class HistoryWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startupShowsLatestValues();
    void unreadableDataMdbStopsStartup_data();
    void unreadableDataMdbStopsStartup();
    void saveStoresCellsInTheirFields();
    void saveStopsAtARowThatCannotBeStored_data();
    void saveStopsAtARowThatCannotBeStored();
    void saveAfterASiteWasRemoved();
    void nothingToSaveAndNo();
    void saveWithoutTableShowsErrorBox();
    void saveToTableLackingAFieldFailsTheRow_data();
    void saveToTableLackingAFieldFailsTheRow();
    void historyList();
    void historyOfAnotherLetterCase();
    void deletingALine();
    void upAndDownLoadTheRowSelectedWhenTheKeyWentDown();
};

// a.com's rows are inserted with the newest date first, then the oldest, then the middle one. The
// row shown must therefore be picked by riqi, not by insertion order.
void HistoryWindowTest::startupShowsLatestValues() {
    // The apostrophe checks that a site name with a quote still finds its row.
    const QString quoted = QStringLiteral("o'brien.com");
    const QString chinese = QStringLiteral("中文网站.中国");
    Setup s({QStringLiteral("a.com"), QStringLiteral("b.com"), quoted, chinese},
            QStringLiteral("('a.com', '2026-03-01 10:00:00', -2, 0, NULL, 11, 22, -1),"
                           "('a.com', '2026-01-01 10:00:00', 9, 9, 9, 9, 9, 9),"
                           "('a.com', '2026-02-28 23:59:59', 8, 8, 8, 8, 8, 8),"
                           "('o''brien.com', '2026-04-04 04:04:04', 1, 2, 3, 4, 5, 6),"
                           "('中文网站.中国', '2026-02-02 00:00:00', 100, 200, 300, 400, 500, 600)"));
    TForm1& f = s.form();
    QVERIFY(s.p.messages.isEmpty());
    // One row per configured site, including b.com, which has no stored data.
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 4);
    // Newest by riqi; -2 and -1 and empty show "-", 0 shows "0"; the Sogou
    // cell shows pr and the PR cell shows sogou.
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 0),
             (QStringList{"1", "a.com", "2026-03-01 10:00:00", "-", "0", "-", "11", "22", "-"}));
    // A site without stored rows gets the clock time and "-" in every cell.
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 1),
             (QStringList{"2", "b.com", NowText, "-", "-", "-", "-", "-", "-"}));
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 2),
             (QStringList{"3", quoted, "2026-04-04 04:04:04", "1", "2", "3", "4", "5", "6"}));
    // A midnight time is shown as the bare date.
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 3),
             (QStringList{"4", chinese, "2026-02-02", "100", "200", "300", "400", "500", "600"}));
}

// Three kinds of unreadable store: no file, an empty file, and a file whose bytes are not a
// database.
void HistoryWindowTest::unreadableDataMdbStopsStartup_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("zero length") << true << QByteArray();
    QTest::newRow("another program's file") << true << QByteArray("PK\x03\x04 not a database at all");
}

void HistoryWindowTest::unreadableDataMdbStopsStartup() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    // A plain WindowFixture is used here, with no fixed clock and no inserted rows, so config.xml
    // and data.mdb are written by hand before the form exists.
    WindowFixture w;
    FakePlatform& p = w.platform;
    p.writeFile(QStringLiteral("config.xml"),
                testdata::configXml({QStringLiteral("a.com"), QStringLiteral("b.com")}));
    if (exists)
        p.writeFile(QStringLiteral("data.mdb"), bytes);
    TForm1& f = w.form();
    // Start-up stops at the first site's values with the reason in the error box.
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].icon, Icon::Error);
    QVERIFY2(p.messages[0].text.startsWith(QStringLiteral("无法读取 data.mdb：")),
             qPrintable(p.messages[0].text));
    // Start-up stops after reading a.com: only that row appears, with an empty date, and b.com is
    // left in unloaded_sites.
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 1);
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 0, 0, 2), (QStringList{"1", "a.com", ""}));
    QCOMPARE(inside(f).unloaded_sites, QStringList{QStringLiteral("b.com")});
    // Later uses meet the same reason in the error box and change nothing.
    part<ReportListView>(f, "lv")->selectRow(0);
    // The history click is made with row 0 selected. It must add one more error box with the same
    // text and leave the history empty.
    f.guarded([&] { f.lvClick(); });
    QCOMPARE(p.messages.size(), 2);
    QCOMPARE(p.messages[1].text, p.messages[0].text);
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 0);
    // Marks one site as run so the save reaches its question; without a run it would only say
    // there is nothing new.
    inside(f).ranOver(1);
    f.guarded([&] { f.baocunTimer(); });
    // messages[2] is the save question (answered from the empty queue), messages[3] the error.
    QCOMPARE(p.messages.size(), 4); // the question, then the error box
    QCOMPARE(p.messages[3].icon, Icon::Error);

    // The file is left exactly as it was (and never made).
    const QString path = p.path(QStringLiteral("data.mdb"));
    // A missing file stays missing; an existing one keeps its size and bytes.
    QCOMPARE(QFileInfo::exists(path), exists);
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
    // No SQLite write-ahead log appears beside the file either.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));

    // With an empty site list start-up shows nothing; the same reason comes
    // when the store is first used.
    FakePlatform empty;
    empty.writeFile(QStringLiteral("config.xml"), testdata::configXml({}));
    if (exists)
        empty.writeFile(QStringLiteral("data.mdb"), bytes);
    TForm1 g(empty);
    QCOMPARE(empty.messages.size(), 0);
    // A row is added by hand so lvClick has a site to load.
    part<ReportTableModel>(g, "sites")
        ->appendRow(QStringLiteral("1"), QStringLiteral("a.com"), NowText, {"-", "-", "-", "-", "-", "-"});
    part<ReportListView>(g, "lv")->selectRow(0);
    g.guarded([&] { g.lvClick(); });
    QCOMPARE(empty.messages.size(), 1);
    QCOMPARE(empty.messages[0].icon, Icon::Error);
    const QString& first = p.messages[0].text;
    // The two platforms have different paths, so only the text before the path is compared. If the
    // path were absent, indexOf gives -1 and left(-1) keeps the whole text.
    const QString reason = first.left(first.indexOf(p.path(QStringLiteral("data.mdb")))); // without the path
    QVERIFY2(empty.messages[0].text.startsWith(reason), qPrintable(empty.messages[0].text));
    QCOMPARE(QFileInfo::exists(empty.path(QStringLiteral("data.mdb"))), exists);
}

void HistoryWindowTest::saveStoresCellsInTheirFields() {
    Setup s({QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")});
    TForm1& f = s.form();
    inside(f).ranOver(3);
    // Traced for a.com: arrows are dropped, "-" is stored as -1 and "?" as -2. The fourth cell
    // goes to pr and the fifth to sogou, giving 1234|56|-1|-2|7|8. 2147483647 is the largest
    // 32-bit value and is stored unchanged.
    fillCells(f, {{"↑1234", "↓56", "-", "?", "7", "8"},
                  {"0", "-2", "↓-2", "↑3", "4", "2147483647"},
                  {"-", "-", "-", "-", "-", "-"}});
    // c.com's date has no time; the stored riqi gets 00:00:00 added.
    part<ReportTableModel>(f, "sites")->setSubItem(2, ReportTableModel::Date, QStringLiteral("2026-12-01"));
    part<ReportListView>(f, "lv")->selectRow(0);
    // The history for a.com is empty before the save, so the row seen later comes from the save's
    // own refresh.
    f.lvClick();
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 0);
    // The button only starts the baocun timer; the save runs when the timer fires, hence
    // QTRY_VERIFY and the timer being inactive afterwards.
    part<QToolButton>(f, "SpeedButton3")->click();
    QVERIFY(part<QTimer>(f, "baocun")->isActive());
    QTRY_VERIFY(!s.p.messages.isEmpty());
    QVERIFY(!part<QTimer>(f, "baocun")->isActive());
    QCOMPARE(s.p.messages.size(), 1);
    QCOMPARE(s.p.messages[0].text, QStringLiteral("保存Seo查询结果?"));
    QCOMPARE(s.p.messages[0].caption, QStringLiteral(" 保存确认"));
    QCOMPARE(s.p.messages[0].icon, Icon::Question);
    QCOMPARE(s.p.messages[0].buttons, Platform::Buttons::YesNo);
    // The Sogou cell lands in pr, the PR cell in sogou.
    const QStringList once{"a.com|2026-12-12 09:05:00|1234|56|-1|-2|7|8",
                           "b.com|2026-12-12 09:05:00|0|-2|-2|3|4|2147483647",
                           "c.com|2026-12-01 00:00:00|-1|-1|-1|-1|-1|-1"};
    QCOMPARE(s.stored(), once);
    // The status line names the last site stored.
    QCOMPARE(f.statusText(), QStringLiteral("成功保存：c.com"));
    // The history shown has the new row, without another click.
    QCOMPARE(row(part<ReportTableModel>(f, "history"), 0, 1, 3),
             (QStringList{"a.com", "2026-12-12 09:05:00", "1234"}));
    // The chart holds one point, for the one stored a.com row.
    QCOMPARE(part<ChartWidget>(f, "Chart1")->model()->points().size(), size_t(1));
    // The cells stay as they were, arrows included.
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::FirstCell),
             QStringLiteral("↑1234"));

    // A run is saved once: the next press says so and stores nothing.
    part<QToolButton>(f, "SpeedButton3")->click();
    // Waits for the second press's timer to fire and show its message.
    QTRY_COMPARE(s.p.messages.size(), 2);
    QCOMPARE(s.p.messages[1].text, QStringLiteral("本次查询结果已经保存过了。"));
    QCOMPARE(s.p.messages[1].icon, Icon::Information);
    QCOMPARE(s.stored(), once);
}

// Four bad values for b.com's row: text that is not a number, 2147483648 (one past the 32-bit
// maximum), an empty cell, and a date that cannot be read.
void HistoryWindowTest::saveStopsAtARowThatCannotBeStored_data() {
    QTest::addColumn<int>("sub");
    QTest::addColumn<QString>("text");
    QTest::newRow("cell that is no number") << int(ReportTableModel::FirstCell + 4) << QStringLiteral("12a");
    QTest::newRow("cell beyond 32 bits") << int(ReportTableModel::LastCell) << QStringLiteral("↑2147483648");
    QTest::newRow("empty cell") << int(ReportTableModel::FirstCell) << QString();
    QTest::newRow("date that is no date") << int(ReportTableModel::Date) << QStringLiteral("yesterday");
}

void HistoryWindowTest::saveStopsAtARowThatCannotBeStored() {
    QFETCH(int, sub);
    QFETCH(QString, text);
    Setup s({QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")});
    TForm1& f = s.form();
    inside(f).ranOver(3);
    fillCells(
        f, {{"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5", "6"}});
    part<ReportTableModel>(f, "sites")->setSubItem(1, sub, text);
    // Called directly, so no timer wait. The empty answer queue lets the question go through;
    // messages[0] is the question and messages[1] the failure.
    f.baocunTimer();
    // Rows before it are stored, nothing of it, and the save ends there.
    QCOMPARE(s.stored(), QStringList{"a.com|2026-12-12 09:05:00|1|2|3|4|5|6"});
    QCOMPARE(s.p.messages.size(), 2);
    QCOMPARE(s.p.messages[1].text, SaveFailed);
    QCOMPARE(s.p.messages[1].caption, QStringLiteral("信息提示"));
    QCOMPARE(s.p.messages[1].icon, Icon::Information);
    // The status still names b.com, the row the save stopped at.
    QCOMPARE(f.statusText(), QStringLiteral("正在保存：b.com"));

    // The next save goes on from the row that failed, as the table now
    // stands; the stored row is not stored again.
    part<ReportTableModel>(f, "sites")
        ->setSubItem(1, sub, sub == ReportTableModel::Date ? NowText : QStringLiteral("9"));
    f.baocunTimer();
    // a.com stays once, and b.com and c.com are added, for three rows in all.
    QCOMPARE(s.stored().size(), 3);
    QCOMPARE(s.stored().value(0), QStringLiteral("a.com|2026-12-12 09:05:00|1|2|3|4|5|6"));
    QCOMPARE(s.stored().value(1).section(u'|', 0, 0), QStringLiteral("b.com"));
    QCOMPARE(s.p.messages.size(), 3);
    // This time the question states that 2 of the 3 sites will be saved.
    QCOMPARE(s.p.messages[2].text,
             QStringLiteral("保存Seo查询结果?\n\n将保存 2 个站点的结果（共 3 个站点）。"));
}

void HistoryWindowTest::saveAfterASiteWasRemoved() {
    Setup s({QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")});
    TForm1& f = s.form();
    inside(f).ranOver(3);
    // The middle site's row is removed after the run and before saving.
    part<ReportTableModel>(f, "sites")->removeSiteRow(1);
    f.baocunTimer();
    QCOMPARE(s.stored(), (QStringList{"a.com|2026-12-12 09:05:00|-1|-1|-1|-1|-1|-1",
                                      "c.com|2026-12-12 09:05:00|-1|-1|-1|-1|-1|-1"}));
    // a.com and c.com are stored with -1 for each "-" cell, and the save still ends with the
    // failure message.
    QCOMPARE(s.p.messages.last().text, SaveFailed);
}

void HistoryWindowTest::nothingToSaveAndNo() {
    Setup s({QStringLiteral("a.com")});
    TForm1& f = s.form();
    // Without a run there is no question, only the nothing-to-save notice.
    f.baocunTimer();
    QCOMPARE(s.p.messages.size(), 1);
    QCOMPARE(s.p.messages[0].text, QStringLiteral("没有新的查询结果需要保存!"));
    QCOMPARE(s.p.messages[0].caption, QStringLiteral("信息提示"));
    QCOMPARE(s.p.messages[0].icon, Icon::Information);

    inside(f).ranOver(1);
    // No declines; nothing is stored, and the run still counts as unsaved.
    s.p.answers = {Answer::No};
    f.baocunTimer();
    QCOMPARE(s.p.messages.size(), 2);
    QVERIFY(s.stored().isEmpty());
    // The queue is now empty, so the second question goes ahead and one row is stored.
    f.baocunTimer(); // asks again
    QCOMPARE(s.p.messages.size(), 3);
    QCOMPARE(s.stored().size(), 1);
}

void HistoryWindowTest::saveWithoutTableShowsErrorBox() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    p.writeFile(QStringLiteral("config.xml"), testdata::configXml({}));
    // Creates data.mdb holding only a table named Other, so Data is missing.
    sql(p.path(QStringLiteral("data.mdb")), QStringLiteral("CREATE TABLE Other (x INT)"));
    TForm1& f = w.form();
    QVERIFY(p.messages.isEmpty());
    part<ReportTableModel>(f, "sites")
        ->appendRow(QStringLiteral("1"), QStringLiteral("a.com"), NowText, {"1", "2", "3", "4", "5", "6"});
    inside(f).ranOver(1);
    part<QToolButton>(f, "SpeedButton3")->click();
    // Messages are the question and then an error box naming Data; the status stays empty because
    // no row was begun.
    QTRY_COMPARE(p.messages.size(), 2);
    QCOMPARE(p.messages[1].icon, Icon::Error);
    QVERIFY2(p.messages[1].text.contains(QStringLiteral("Data")), qPrintable(p.messages[1].text));
    QCOMPARE(f.statusText(), QString());
}

void HistoryWindowTest::saveToTableLackingAFieldFailsTheRow_data() {
    QTest::addColumn<QString>("table");
    QTest::newRow("no yahoo") << QStringLiteral("CREATE TABLE Data (编号 INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                "site TEXT, riqi TEXT, baidu INT, google INT, sogou INT)");
    QTest::newRow("no baidu") << QStringLiteral("CREATE TABLE Data (编号 INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                "site TEXT, riqi TEXT, google INT, yahoo INT, sogou INT)");
}

// The table is there, so the save begins; the row that cannot be stored ends
// it with the save-failure message, not the error box.
void HistoryWindowTest::saveToTableLackingAFieldFailsTheRow() {
    QFETCH(QString, table);
    FakePlatform p;
    p.writeFile(QStringLiteral("config.xml"), testdata::configXml({}));
    sql(p.path(QStringLiteral("data.mdb")), table);
    TForm1 f(p);
    QVERIFY(p.messages.isEmpty());
    part<ReportTableModel>(f, "sites")
        ->appendRow(QStringLiteral("1"), QStringLiteral("a.com"), NowText, {"1", "2", "3", "4", "5", "6"});
    inside(f).ranOver(1);
    f.baocunTimer();
    QCOMPARE(p.messages.size(), 2);
    QCOMPARE(p.messages[1].text, SaveFailed);
    QCOMPARE(p.messages[1].caption, QStringLiteral("信息提示"));
    QCOMPARE(p.messages[1].icon, Icon::Information);
    QCOMPARE(f.statusText(), QStringLiteral("正在保存：a.com"));
    // Neither table shape stores the row.
    QCOMPARE(sql(p.path(QStringLiteral("data.mdb")), QStringLiteral("SELECT count(*) FROM Data")),
             QStringList{"0"});
}

// Four stored rows: three for a.com and one for b.com, which the a.com history must leave out.
void HistoryWindowTest::historyList() {
    Setup s({QStringLiteral("a.com"), QStringLiteral("b.com")},
            QStringLiteral("('a.com', '2026-03-01 10:00:00', -1, -2, NULL, 0, 5, 7),"
                           "('b.com', '2026-05-01 10:00:00', 1, 1, 1, 1, 1, 1),"
                           "('a.com', '2026-01-01 00:00:00', 1, 2, 3, 44, 55, 6),"
                           "('a.com', '2026-02-01 10:00:00', 1000000, 100000, 7, 7, 7, 7)"));
    TForm1& f = s.form();
    part<ReportListView>(f, "lv")->selectRow(0);
    f.lvClick();
    QCOMPARE(inside(f).history_site, QStringLiteral("a.com"));
    // Newest first, numbered downward from the count.
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 3);
    QCOMPARE(column(part<ReportTableModel>(f, "history"), ReportTableModel::Number),
             (QStringList{"3", "2", "1"}));
    // -1, -2, empty (nothing measured), 0 show "-", "?", "", "0"; 搜狗 shows
    // pr, PR值 shows sogou.
    QCOMPARE(row(part<ReportTableModel>(f, "history"), 0, 1),
             (QStringList{"a.com", "2026-03-01 10:00:00", "-", "?", "", "0", "5", "7"}));
    // Large values are shown as plain digits.
    QCOMPARE(row(part<ReportTableModel>(f, "history"), 1, 2, 4),
             (QStringList{"2026-02-01 10:00:00", "1000000", "100000"}));
    QCOMPARE(row(part<ReportTableModel>(f, "history"), 2, 1),
             (QStringList{"a.com", "2026-01-01", "1", "2", "3", "44", "55", "6"}));
    // key holds the row's 编号: the 2026-03-01 row was inserted first, so it is 1; the 2026-01-01
    // row was inserted third, so it is 3.
    QCOMPARE(part<ReportTableModel>(f, "history")->key(0), QStringLiteral("1"));
    QCOMPARE(part<ReportTableModel>(f, "history")->key(2), QStringLiteral("3"));

    // A click with no row selected reloads the site shown last.
    sql(s.db,
        QStringLiteral("INSERT INTO Data (site, riqi, baidu) VALUES ('a.com', '2026-04-01 10:00:00', 3)"));
    // Clearing the selection makes lvClick reload history_site, so the row inserted above now
    // leads the list.
    part<ReportListView>(f, "lv")->selectRow(-1);
    f.lvClick();
    QCOMPARE(inside(f).history_site, QStringLiteral("a.com"));
    QCOMPARE(column(part<ReportTableModel>(f, "history"), ReportTableModel::Date).first(),
             QStringLiteral("2026-04-01 10:00:00"));
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 4);

    // After b.com's only row is deleted, its history is empty.
    sql(s.db, QStringLiteral("DELETE FROM Data WHERE site = 'b.com'"));
    part<ReportListView>(f, "lv")->selectRow(1);
    f.lvClick();
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 0);
}

void HistoryWindowTest::historyOfAnotherLetterCase() {
    // Only the letter case of the stored names differs from the configured site; example.org must
    // not match.
    Setup s({QStringLiteral("example.com")},
            QStringLiteral("('Example.com', '2026-01-01 10:00:00', 1, 1, 1, 1, 1, 1),"
                           "('EXAMPLE.COM', '2026-01-02 10:00:00', 2, 2, 2, 2, 2, 2),"
                           "('example.org', '2026-01-03 10:00:00', 3, 3, 3, 3, 3, 3)"));
    // The form is built directly over the fixture's platform.
    TForm1 f(s.p);
    // Start-up picks EXAMPLE.COM's newer row despite the case difference.
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 0, 2),
             (QStringList{"2026-01-02 10:00:00", "2", "2", "2", "2", "2", "2"}));
    part<ReportListView>(f, "lv")->selectRow(0);
    f.lvClick();
    QCOMPARE(column(part<ReportTableModel>(f, "history"), ReportTableModel::FirstCell),
             (QStringList{"2", "1"}));
    QVERIFY(s.p.messages.isEmpty());
}

void HistoryWindowTest::deletingALine() {
    Setup s({QStringLiteral("a.com")}, QStringLiteral("('a.com', '2026-01-01 10:00:00', 1, 1, 1, 1, 1, 1),"
                                                      "('a.com', '2026-01-02 10:00:00', 2, 2, 2, 2, 2, 2),"
                                                      "('a.com', '2026-01-03 10:00:00', 3, 3, 3, 3, 3, 3)"));
    TForm1& f = s.form();
    part<ReportListView>(f, "lv")->selectRow(0);
    f.lvClick();
    // No line selected: nothing goes.
    f.N1Click();
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 3);
    QCOMPARE(s.stored().size(), 3);

    // The chart's y values, oldest first; here they equal each row's stored numbers.
    const auto chartValues = [&] {
        QList<double> ys;
        for (const ChartModel::Point& point : part<ChartWidget>(f, "Chart1")->model()->points())
            ys << point.y;
        return ys;
    };
    QCOMPARE(chartValues(), (QList<double>{1, 2, 3}));

    // It asks first; No keeps the record.
    part<ReportListView>(f, "lv2")->selectRow(1);
    s.p.answers = {Answer::No};
    part<QAction>(f, "N1")->trigger();
    QCOMPARE(s.p.messages.size(), 1);
    QCOMPARE(s.p.messages[0].text, QStringLiteral("需要删除此历史记录吗?"));
    QCOMPARE(s.p.messages[0].caption, QStringLiteral(" 删除确认"));
    QCOMPARE(s.p.messages[0].icon, Icon::Question);
    QCOMPARE(s.p.messages[0].buttons, Platform::Buttons::YesNo);
    QCOMPARE(s.stored().size(), 3);
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 3);

    // Yes: the list and the chart show the store as it now is.
    part<ReportListView>(f, "lv2")->selectRow(1);
    part<QAction>(f, "N1")->trigger();
    QCOMPARE(s.p.messages.size(), 2);
    // Numbers are recounted over the two rows left.
    QCOMPARE(column(part<ReportTableModel>(f, "history"), ReportTableModel::Number), (QStringList{"2", "1"}));
    QCOMPARE(column(part<ReportTableModel>(f, "history"), ReportTableModel::FirstCell),
             (QStringList{"3", "1"}));
    QCOMPARE(sql(s.db, QStringLiteral("SELECT baidu FROM Data ORDER BY 编号")), (QStringList{"1", "3"}));
    QCOMPARE(chartValues(), (QList<double>{1, 3}));
}

void HistoryWindowTest::upAndDownLoadTheRowSelectedWhenTheKeyWentDown() {
    Setup s({QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")},
            QStringLiteral("('a.com', '2026-01-01 10:00:00', 1, 1, 1, 1, 1, 1),"
                           "('b.com', '2026-01-01 10:00:00', 2, 2, 2, 2, 2, 2),"
                           "('c.com', '2026-01-01 10:00:00', 3, 3, 3, 3, 3, 3)"));
    TForm1& f = s.form();
    // The window is shown and exposed so key clicks reach the list.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    part<ReportListView>(f, "lv")->setFocus();
    // b.com is selected before the first key press.
    part<ReportListView>(f, "lv")->selectRow(1);

    // The selection moves to row 2, but the history loaded is b.com's, the row selected when the
    // key went down.
    QTest::keyClick(part<ReportListView>(f, "lv"), Qt::Key_Down);
    QCOMPARE(inside(f).history_site, QStringLiteral("b.com"));
    QCOMPARE(part<ReportTableModel>(f, "history")->subItem(0, ReportTableModel::FirstCell),
             QStringLiteral("2"));
    QCOMPARE(part<ReportListView>(f, "lv")->selectedRow(), 2);

    QTest::keyClick(part<ReportListView>(f, "lv"), Qt::Key_Down);
    QCOMPARE(inside(f).history_site, QStringLiteral("c.com"));

    // Shift+Up still loads c.com, selected at the press, and moves the selection to row 1.
    QTest::keyClick(part<ReportListView>(f, "lv"), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(inside(f).history_site, QStringLiteral("c.com"));
    QCOMPARE(part<ReportListView>(f, "lv")->selectedRow(), 1);

    // Other keys load nothing.
    QTest::keyClick(part<ReportListView>(f, "lv"), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(inside(f).history_site, QStringLiteral("c.com"));
    QCOMPARE(part<ReportListView>(f, "lv")->selectedRow(), 0);
    // A plain Up at row 0 loads a.com, the row selected at the press.
    QTest::keyClick(part<ReportListView>(f, "lv"), Qt::Key_Up);
    QCOMPARE(inside(f).history_site, QStringLiteral("a.com"));
}

// Creates the application object and runs the private slots in the order they are declared.
QTEST_MAIN(HistoryWindowTest)
#include "tst_historywindow.moc"
