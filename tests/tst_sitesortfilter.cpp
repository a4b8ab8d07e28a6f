// The site table's view order and filter: what a header click shows, where
// cells without a value go, and that the list underneath never moves.
#include "sites/reporttablemodel.h"
#include "sites/sitesortfilter.h"

#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <functional>

using Direction = SiteSortFilter::Direction;

namespace {

// One site per entry: its domain and its Baidu cell.
struct Site {
    const char* domain;
    const char* baidu;
};

// Numbers the rows 1, 2, 3… in list order and puts the given text in cell 0, leaving every other
// cell "-". The third text passed is empty.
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
    // Reads through the view, so the order returned is the one the view shows.
    QStringList out;
    for (int r = 0; r < v.rowCount(); ++r)
        out << v.index(r, column).data().toString();
    return out;
}

// View column of result cell 0. The view columns for Domain and Number sit one past their model
// indices, because column 0 is the icon column.
const int BaiduColumn = ReportTableModel::columnOf(0);
const int DomainColumn = ReportTableModel::Domain + 1;
const int NumberColumn = ReportTableModel::Number + 1;

// A site table of plain texts that changes as no ReportTableModel does:
// rows come and go in the middle, and one signal can change a whole column.
// Every row carries an id that follows it.
class Grid : public QAbstractTableModel {
public:
    // A valid parent has no children, which keeps the model a flat table as
    // QAbstractItemModelTester expects.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ReportTableModel::ColumnCount;
    }
    // Only display text is served, so the view under test can only sort and filter on it.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return rows_[size_t(index.row())].cells[size_t(index.column())];
    }
    QString text(int row, int column) const { return rows_[size_t(row)].cells[size_t(column)]; }
    int id(int row) const { return rows_[size_t(row)].id; }

    // Announces rows at..at+n-1 before inserting, so the view can map them. Each row takes a new
    // id that is never reused, so a row can be recognised after others shift around it.
    void insert(int at, const std::vector<QStringList>& rows) {
        beginInsertRows({}, at, at + int(rows.size()) - 1);
        for (const QStringList& cells : rows)
            rows_.insert(rows_.begin() + at++, Row{nextId_++, cells});
        endInsertRows();
    }
    // first and last are both inclusive, hence the +1 on the erase end.
    void remove(int first, int last) {
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
    void setText(int row, int column, const QString& text) {
        rows_[size_t(row)].cells[column] = text;
        emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
    }
    // Rows first..last of column take new texts, told in one signal.
    void setColumn(int first, int last, int column, const std::function<QString()>& next) {
        for (int r = first; r <= last; ++r)
            rows_[size_t(r)].cells[column] = next();
        emit dataChanged(index(first, column), index(last, column));
    }

private:
    struct Row {
        int id;
        QStringList cells;
    };
    std::vector<Row> rows_;
    int nextId_ = 0;
};

// The rows a view should show, worked out the plain way: the matching
// rows, stably sorted by what the column's texts mean.
std::vector<int> expectedRows(const Grid& g, int column, Direction direction, const QString& filter) {
    std::vector<int> rows;
    for (int r = 0; r < g.rowCount(); ++r)
        if (g.text(r, DomainColumn).contains(filter, Qt::CaseInsensitive))
            rows.push_back(r);
    if (direction == Direction::None)
        return rows;
    const bool numeric = column == NumberColumn || column >= BaiduColumn;
    // 0 a number, 1 other text, 2 nothing.
    const auto kind = [&](const QString& t, qint64* number) {
        const QString bare = t.trimmed();
        if (bare.isEmpty() || bare == QLatin1String("-") || bare == QLatin1String("?"))
            return 2;
        bool ok = false;
        *number = QString(t).remove(u'↑').remove(u'↓').trimmed().toLongLong(&ok);
        return numeric && ok ? 0 : 1;
    };
    // sign flips order only within a kind. Because ka < kb decides first, numbers then text then
    // empty come in that order both ways, as headerClicks expects.
    const int sign = direction == Direction::Ascending ? 1 : -1;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const QString ta = g.text(a, column);
        const QString tb = g.text(b, column);
        qint64 na = 0;
        qint64 nb = 0;
        const int ka = kind(ta, &na);
        const int kb = kind(tb, &nb);
        if (ka != kb)
            return ka < kb;
        if (ka == 0)
            return sign * ((na > nb) - (na < nb)) < 0;
        if (ka == 1)
            return sign * ta.compare(tb, Qt::CaseInsensitive) < 0;
        // Two empty cells never compare less, so they stay in list order.
        return false;
    });
    return rows;
}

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
    void followsTheListAsItChanges_data();
    void followsTheListAsItChanges();
};

// Each click on the same header moves ascending → descending → list order, then starts again.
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
    // Clicking column 0 leaves list order.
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
    // The tester watches the view's signals while the clicks reorder it and fails the test on any
    // inconsistency.
    QAbstractItemModelTester tester(&v, QAbstractItemModelTester::FailureReportingMode::QtTest);
    v.setSourceModel(&m);
    for (int i = 0; i < clicks; ++i)
        v.headerClicked(column);
    QCOMPARE(shown(v, BaiduColumn), expected);
    // The list underneath keeps its order whatever the view shows.
    QCOMPARE(m.subItem(0, ReportTableModel::Domain), QStringLiteral("a.com"));
    QCOMPARE(m.subItem(7, ReportTableModel::Domain), QStringLiteral("h.com"));
}

// The stripe follows the view row, not the list row. View rows 0 and 2 are grey and row 1 is
// white, whatever list rows they come from.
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
    // ".c" matches .com and .cn but not ALPHABET.org. ".*" is taken literally, so nothing matches.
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
    // Clearing the filter brings back all four rows plus the appended one.
    v.setDomainFilter(QString());
    QCOMPARE(v.rowCount(), 5);
}

void SiteSortFilterTest::rowsMapBothWays() {
    ReportTableModel m(ReportTableModel::Kind::Sites);
    fill(m, {{"a.com", "3"}, {"b.com", "1"}, {"c.com", "2"}});
    SiteSortFilter v;
    v.setSourceModel(&m);
    // Ascending by Baidu shows b.com (1), c.com (2), a.com (3). The filter then leaves only a.com,
    // at view row 0.
    v.setSort(BaiduColumn, Direction::Ascending);
    v.setDomainFilter(QStringLiteral("a.com")); // b.com and c.com hidden
    QCOMPARE(v.sourceRowAt(0), 0);
    QCOMPARE(v.viewRowOf(0), 0);
    // A row that is hidden or out of range maps to -1 in either direction.
    QCOMPARE(v.viewRowOf(1), -1); // hidden
    QCOMPARE(v.sourceRowAt(1), -1);
    QCOMPARE(v.viewRowOf(9), -1);
    v.setDomainFilter(QString());
    // Unfiltered, view row 0 is list row 1 (b.com), and list row 0 (a.com) shows last, at view row
    // 2.
    QCOMPARE(v.sourceRowAt(0), 1);
    QCOMPARE(v.viewRowOf(0), 2);
}

void SiteSortFilterTest::followsTheListAsItChanges_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<QString>("filter");
    // Column -1 with Direction::None means no sort.
    QTest::newRow("list order") << -1 << Direction::None << QString();
    QTest::newRow("list order, filtered") << -1 << Direction::None << QStringLiteral("B");
    QTest::newRow("numbers ascending") << BaiduColumn << Direction::Ascending << QString();
    QTest::newRow("numbers descending, filtered")
        << BaiduColumn << Direction::Descending << QStringLiteral("a.");
    QTest::newRow("domains ascending, filtered")
        << DomainColumn << Direction::Ascending << QStringLiteral("b");
    QTest::newRow("domains descending") << DomainColumn << Direction::Descending << QString();
}

// Random insertions, removals, single cells and whole columns, in the
// middle of the list and at its ends; after each the view shows what a
// plain sort of the list would, and a row held by a persistent index is
// still the same row (or gone, when it was removed or no longer matches).
void SiteSortFilterTest::followsTheListAsItChanges() {
    QFETCH(int, column);
    QFETCH(Direction, direction);
    QFETCH(QString, filter);
    // A fixed seed makes every run apply the same changes, so a failure can be repeated.
    QRandomGenerator random(2117);
    const auto number = [&] {
        static const QStringList extras{"-", "?", "", " 7 ", "↑↓3", "x1"};
        // Picks below 6 (6 in 40) choose an odd text. The rest give an optional arrow and a whole
        // number from -5 to 24.
        const int pick = int(random.bounded(40));
        if (pick < extras.size())
            return extras[pick];
        const QString marks[] = {QString(), QStringLiteral("↑"), QStringLiteral("↓")};
        return marks[random.bounded(3)] + QString::number(int(random.bounded(30)) - 5);
    };
    const auto domain = [&] {
        // "" and "-" are in the list so that the Domain column also has cells with no value.
        static const QStringList names{"a.com", "B.com", "ab.NET", "中文.cn", "ba.org", "", "A.COM", "-"};
        return names[random.bounded(names.size())];
    };
    const auto newRows = [&](int count) {
        std::vector<QStringList> rows;
        for (int i = 0; i < count; ++i) {
            QStringList cells(ReportTableModel::ColumnCount);
            // Numbers from 0 to 199 repeat, so equal values test that ties keep list order.
            cells[NumberColumn] = QString::number(random.bounded(200));
            cells[DomainColumn] = domain();
            for (int c = BaiduColumn; c < ReportTableModel::ColumnCount; ++c)
                cells[c] = number();
            rows.push_back(cells);
        }
        return rows;
    };

    Grid g;
    g.insert(0, newRows(90));
    SiteSortFilter v;
    QAbstractItemModelTester tester(&v, QAbstractItemModelTester::FailureReportingMode::QtTest);
    v.setSourceModel(&g);
    v.setSort(column, direction);
    v.setDomainFilter(filter);
    // Cell edits target the column that decides the order, or the Baidu column when the view is
    // unsorted.
    const int watched = direction == Direction::None ? BaiduColumn : column;

    for (int step = 0; step < 300; ++step) {
        // A shown row is held by a persistent index before the change, along with its row's id, to
        // check afterwards that it still points to the same row.
        QPersistentModelIndex held;
        int heldId = -1;
        if (v.rowCount() > 0) {
            held = v.index(int(random.bounded(v.rowCount())), 1);
            heldId = g.id(v.sourceRowAt(held.row()));
        }
        const int rows = g.rowCount();
        // With no rows, the count is below 20, so op is 0 or 1. Only insertions run, and at is
        // never used on an empty grid.
        const int at = rows ? int(random.bounded(rows)) : 0;
        // Few rows: only more come; many: only fewer or changed ones.
        const int op = rows < 20    ? int(random.bounded(2))
                       : rows > 150 ? 2 + int(random.bounded(5))
                                    : int(random.bounded(7));
        switch (op) {
        case 0:
            g.insert(int(random.bounded(rows + 1)), newRows(1));
            break;
        case 1:
            g.insert(int(random.bounded(rows + 1)), newRows(1 + int(random.bounded(100))));
            break;
        case 2:
            // Removes 1 to 3 rows from at, cut off at the end of the list.
            g.remove(at, std::min(rows - 1, at + int(random.bounded(3))));
            break;
        case 3:
            g.remove(at, std::min(rows - 1, at + int(random.bounded(70))));
            break;
        case 4:
            // One cell of the sort column changes, which can move its row.
            g.setText(at, watched, watched == DomainColumn ? domain() : number());
            break;
        case 5:
            // A new domain can put a row inside or outside the filter, and in a Domain sort it can
            // move the row too.
            g.setText(at, DomainColumn, domain());
            break;
        default: {
            // A few rows, or so many that they are placed by one sort.
            const int last = std::min(rows - 1, at + int(random.bounded(random.bounded(2) ? 5 : 120)));
            g.setColumn(at, last, watched,
                        watched == DomainColumn ? std::function<QString()>(domain) : number);
        }
        }
        const std::vector<int> expected = expectedRows(g, column, direction, filter);
        std::vector<int> shown;
        for (int r = 0; r < v.rowCount(); ++r)
            shown.push_back(v.sourceRowAt(r));
        // The whole view must equal the plain stable sort, row for row, after every change.
        QCOMPARE(shown, expected);
        for (int r = 0; r < v.rowCount(); ++r)
            QCOMPARE(v.viewRowOf(v.sourceRowAt(r)), r);
        if (heldId >= 0) {
            bool stillShown = false;
            for (int r : expected)
                stillShown = stillShown || g.id(r) == heldId;
            // The held index stays valid exactly when its row is still shown, and then it must
            // still point to that row's id.
            QCOMPARE(held.isValid(), stillShown);
            if (held.isValid())
                QCOMPARE(g.id(v.sourceRowAt(held.row())), heldId);
        }
    }
}

QTEST_GUILESS_MAIN(SiteSortFilterTest)
#include "tst_sitesortfilter.moc"
