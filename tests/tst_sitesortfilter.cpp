// The site table's view order and filter: what a header click shows, where
// cells without a value go, and that the list underneath never moves.
#include "sites/reporttablemodel.h"
#include "sites/sitesortfilter.h"

#include <QAbstractItemModelTester>
#include <QTest>

using Direction = SiteSortFilter::Direction;

namespace {

// One site per entry: its domain and its Baidu cell.
struct Site {
    const char* domain;
    const char* baidu;
};

void fill(ReportTableModel& m, const QList<Site>& list) {
    int n = 0;
    for (const Site& s : list) {
        ReportTableModel::Cells cells;
        cells.fill(QStringLiteral("-"));
        cells[0] = QString::fromUtf8(s.baidu);
        m.appendRow(QString::number(++n), QString::fromUtf8(s.domain), QString(), cells);
    }
}

// The shown column, top to bottom.
QStringList shown(const SiteSortFilter& v, int column) {
    QStringList out;
    for (int r = 0; r < v.rowCount(); ++r)
        out << v.index(r, column).data().toString();
    return out;
}

const int BaiduColumn = ReportTableModel::columnOf(0);
const int DomainColumn = ReportTableModel::Domain + 1;
const int NumberColumn = ReportTableModel::Number + 1;

} // namespace

class SiteSortFilterTest : public QObject {
    Q_OBJECT
private slots:
    void headerClicks_data();
    void headerClicks();
    void stripesFollowTheView();
    void cellWrittenWhileSortedMovesItsOwnRow();
    void filterByDomain_data();
    void filterByDomain();
    void rowsMapBothWays();
};

void SiteSortFilterTest::headerClicks_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("expected");
    // Baidu cells: 9, ↑100, -, 20, ?, ↓3, "", 1000 (numbers as numbers, arrows
    // ignored; "-", "?" and empty last, in list order, both ways).
    const QStringList listed{"9", "↑100", "-", "20", "?", "↓3", "", "1000"};
    QTest::newRow("baidu ascending") << BaiduColumn << 1
                                     << QStringList{"↓3", "9", "20", "↑100", "1000", "-", "?", ""};
    QTest::newRow("baidu descending")
        << BaiduColumn << 2 << QStringList{"1000", "↑100", "20", "9", "↓3", "-", "?", ""};
    QTest::newRow("third click restores") << BaiduColumn << 3 << listed;
    QTest::newRow("fourth click sorts again")
        << BaiduColumn << 4 << QStringList{"↓3", "9", "20", "↑100", "1000", "-", "?", ""};
    QTest::newRow("icon column sorts nothing") << 0 << 1 << listed;
}

void SiteSortFilterTest::headerClicks() {
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QStringList, expected);
    ReportTableModel m(ReportTableModel::Kind::Sites);
    fill(m, {{"a.com", "9"},
             {"b.com", "↑100"},
             {"c.com", "-"},
             {"d.com", "20"},
             {"e.com", "?"},
             {"f.com", "↓3"},
             {"g.com", ""},
             {"h.com", "1000"}});
    SiteSortFilter v;
    QAbstractItemModelTester tester(&v, QAbstractItemModelTester::FailureReportingMode::QtTest);
    v.setSourceModel(&m);
    for (int i = 0; i < clicks; ++i)
        v.headerClicked(column);
    QCOMPARE(shown(v, BaiduColumn), expected);
    // The list underneath keeps its order whatever the view shows.
    QCOMPARE(m.subItem(0, ReportTableModel::Domain), QStringLiteral("a.com"));
    QCOMPARE(m.subItem(7, ReportTableModel::Domain), QStringLiteral("h.com"));
}

void SiteSortFilterTest::stripesFollowTheView() {
    ReportTableModel m(ReportTableModel::Kind::Sites);
    fill(m, {{"a.com", "3"}, {"b.com", "1"}, {"c.com", "2"}});
    SiteSortFilter v;
    v.setSourceModel(&m);
    v.setSort(BaiduColumn, Direction::Ascending);
    QCOMPARE(shown(v, DomainColumn), (QStringList{"b.com", "c.com", "a.com"}));
    // b.com is the list's second row (white there) but shows first: grey.
    QCOMPARE(v.index(0, DomainColumn).data(Qt::BackgroundRole).value<QColor>(), QColor(247, 245, 243));
    QCOMPARE(v.index(1, DomainColumn).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    QCOMPARE(v.index(2, DomainColumn).data(Qt::BackgroundRole).value<QColor>(), QColor(247, 245, 243));
}

void SiteSortFilterTest::cellWrittenWhileSortedMovesItsOwnRow() {
    ReportTableModel m(ReportTableModel::Kind::Sites);
    fill(m, {{"a.com", "5"}, {"b.com", "10"}, {"c.com", "-"}});
    SiteSortFilter v;
    QAbstractItemModelTester tester(&v, QAbstractItemModelTester::FailureReportingMode::QtTest);
    v.setSourceModel(&m);
    v.setSort(BaiduColumn, Direction::Descending);
    QCOMPARE(shown(v, DomainColumn), (QStringList{"b.com", "a.com", "c.com"}));
    // c.com (list row 2) gets a value: it is written there and moves up.
    m.setSubItem(2, ReportTableModel::cellOf(0), QStringLiteral("↑50"));
    QCOMPARE(shown(v, DomainColumn), (QStringList{"c.com", "b.com", "a.com"}));
    QCOMPARE(shown(v, BaiduColumn), (QStringList{"↑50", "10", "5"}));
    QCOMPARE(m.subItem(2, ReportTableModel::Domain), QStringLiteral("c.com"));
    // Row numbers sort as numbers, not as text ("10" after "9").
    ReportTableModel many(ReportTableModel::Kind::Sites);
    QList<Site> list;
    for (int i = 0; i < 11; ++i)
        list << Site{"x.com", "-"};
    fill(many, list);
    SiteSortFilter byNumber;
    byNumber.setSourceModel(&many);
    byNumber.setSort(NumberColumn, Direction::Descending);
    QCOMPARE(shown(byNumber, NumberColumn).mid(0, 3), (QStringList{"11", "10", "9"}));
}

void SiteSortFilterTest::filterByDomain_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QString() << QStringList{"www.Alpha.com", "beta.cn", "中文.com", "ALPHABET.org"};
    QTest::newRow("without case") << QStringLiteral("alpha") << QStringList{"www.Alpha.com", "ALPHABET.org"};
    QTest::newRow("inside the name") << QStringLiteral(".c")
                                     << QStringList{"www.Alpha.com", "beta.cn", "中文.com"};
    QTest::newRow("chinese") << QStringLiteral("中文") << QStringList{"中文.com"};
    QTest::newRow("nothing matches") << QStringLiteral("zzz") << QStringList{};
    QTest::newRow("pattern characters are text") << QStringLiteral(".*") << QStringList{};
}

void SiteSortFilterTest::filterByDomain() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    ReportTableModel m(ReportTableModel::Kind::Sites);
    fill(m, {{"www.Alpha.com", "1"}, {"beta.cn", "2"}, {"中文.com", "3"}, {"ALPHABET.org", "4"}});
    SiteSortFilter v;
    QAbstractItemModelTester tester(&v, QAbstractItemModelTester::FailureReportingMode::QtTest);
    v.setSourceModel(&m);
    v.setDomainFilter(text);
    QCOMPARE(shown(v, DomainColumn), expected);
    // A site added while filtered shows only when it matches.
    m.appendRow(QStringLiteral("5"), QStringLiteral("alpha-new.net"), QString(), {});
    QCOMPARE(shown(v, DomainColumn).contains(QStringLiteral("alpha-new.net")),
             text.isEmpty() || QStringLiteral("alpha-new.net").contains(text, Qt::CaseInsensitive));
    v.setDomainFilter(QString());
    QCOMPARE(v.rowCount(), 5);
}

void SiteSortFilterTest::rowsMapBothWays() {
    ReportTableModel m(ReportTableModel::Kind::Sites);
    fill(m, {{"a.com", "3"}, {"b.com", "1"}, {"c.com", "2"}});
    SiteSortFilter v;
    v.setSourceModel(&m);
    v.setSort(BaiduColumn, Direction::Ascending);
    v.setDomainFilter(QStringLiteral("a.com")); // b.com and c.com hidden
    QCOMPARE(v.sourceRowAt(0), 0);
    QCOMPARE(v.viewRowOf(0), 0);
    QCOMPARE(v.viewRowOf(1), -1); // hidden
    QCOMPARE(v.sourceRowAt(1), -1);
    QCOMPARE(v.viewRowOf(9), -1);
    v.setDomainFilter(QString());
    QCOMPARE(v.sourceRowAt(0), 1);
    QCOMPARE(v.viewRowOf(0), 2);
}

QTEST_GUILESS_MAIN(SiteSortFilterTest)
#include "tst_sitesortfilter.moc"
