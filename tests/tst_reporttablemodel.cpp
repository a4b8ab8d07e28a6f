// The report lists' model under Qt's model checker: every change the window
// makes keeps the model consistent with what the views are told.
#include "sites/reporttablemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using Kind = ReportTableModel::Kind;

class ReportTableModelTest : public QObject {
    Q_OBJECT
private slots:
    void changesPassTheModelChecker_data();
    void changesPassTheModelChecker();
    void cellChangeIsAnnouncedInItsColumn();
    void tooltips_data();
    void tooltips();
};

void ReportTableModelTest::changesPassTheModelChecker_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("sites") << Kind::Sites;
    QTest::newRow("history") << Kind::History;
}

void ReportTableModelTest::changesPassTheModelChecker() {
    QFETCH(Kind, kind);
    ReportTableModel m(kind);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);

    m.appendRow(QStringLiteral("1"), QStringLiteral("a.com"), QStringLiteral("2026-12-12 09:05:00"),
                {"1", "2", "3", "4", "5", "6"}, QStringLiteral("k1"));
    std::vector<ReportTableModel::NewRow> rows(3);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].number = QString::number(i + 2);
        rows[i].domain = QStringLiteral("s%1.com").arg(i);
        rows[i].cells.fill(QStringLiteral("-"));
    }
    m.appendRows(std::move(rows));
    m.appendRows({}); // nothing to insert
    QCOMPARE(m.rowCount(), 4);

    m.setSubItem(2, ReportTableModel::FirstCell, QStringLiteral("↑9"));
    m.setSubItem(9, ReportTableModel::FirstCell, QStringLiteral("x")); // no such row
    m.setSubItem(1, 42, QStringLiteral("x"));                          // no such sub-item
    m.markNoNewValue(2, ReportTableModel::LastCell);
    m.markNoNewValue(2, ReportTableModel::Domain); // not a result cell
    m.clearNoNewValue();
    m.setImageIndex(1, 1);
    m.setImageIndex(7, 1);
    m.resetImages();
    m.removeSiteRow(0);
    m.removeSiteRow(17);
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.subItem(1, ReportTableModel::FirstCell), QStringLiteral("↑9"));
    m.clear();
    QCOMPARE(m.rowCount(), 0);
    m.clear();
}

void ReportTableModelTest::cellChangeIsAnnouncedInItsColumn() {
    ReportTableModel m(Kind::Sites);
    m.appendRow(QStringLiteral("1"), QStringLiteral("a.com"), QString(), {});
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.setSubItem(0, ReportTableModel::Date, QStringLiteral("2026-12-12 09:05:00"));
    QCOMPARE(changed.size(), 1);
    // Column k shows sub-item k - 1.
    const QModelIndex at = changed[0][0].value<QModelIndex>();
    QCOMPARE(at.row(), 0);
    QCOMPARE(at.column(), ReportTableModel::Date + 1);
    QCOMPARE(m.data(at, Qt::DisplayRole).toString(), QStringLiteral("2026-12-12 09:05:00"));
}

// The domain column tells the whole domain, however narrow it is drawn; a
// result cell that got no new value says so until it is written again or the
// marks are cleared.
void ReportTableModelTest::tooltips_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("events"); // mark, write, clear: on the Baidu cell of row 0
    QTest::addColumn<QString>("domainTip");
    QTest::addColumn<bool>("cellTip");

    const QString longDomain = QStringLiteral("a-very-long-subdomain.of-a-long-site-name.example.com.cn");
    QTest::newRow("domain, nothing marked") << Kind::Sites << "" << longDomain << false;
    QTest::newRow("history lines tell no domain") << Kind::History << "" << QString() << false;
    QTest::newRow("marked") << Kind::Sites << "mark" << longDomain << true;
    QTest::newRow("marked twice") << Kind::Sites << "mark mark" << longDomain << true;
    QTest::newRow("written after the mark") << Kind::Sites << "mark write" << longDomain << false;
    QTest::newRow("cleared by a new run") << Kind::Sites << "mark clear" << longDomain << false;
    QTest::newRow("marked after a write") << Kind::Sites << "write mark" << longDomain << true;
}

void ReportTableModelTest::tooltips() {
    QFETCH(Kind, kind);
    QFETCH(QString, events);
    QFETCH(QString, domainTip);
    QFETCH(bool, cellTip);
    ReportTableModel m(kind);
    m.appendRow(QStringLiteral("1"),
                QStringLiteral("a-very-long-subdomain.of-a-long-site-name.example.com.cn"), QString(),
                {"↓55", "2", "3", "4", "5", "6"});
    const int cell = ReportTableModel::FirstCell;
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    for (const QString& e : events.split(u' ', Qt::SkipEmptyParts)) {
        if (e == QLatin1String("mark"))
            m.markNoNewValue(0, cell);
        else if (e == QLatin1String("write"))
            m.setSubItem(0, cell, QStringLiteral("7"));
        else
            m.clearNoNewValue();
    }
    QCOMPARE(m.data(m.index(0, ReportTableModel::Domain + 1), Qt::ToolTipRole).toString(), domainTip);
    QCOMPARE(m.hasNoNewValue(0, cell), cellTip);
    QCOMPARE(m.data(m.index(0, cell + 1), Qt::ToolTipRole).toString(),
             cellTip ? ReportTableModel::noNewValueTip() : QString());
    // The cell keeps its text when marked; other cells tell nothing.
    QCOMPARE(m.subItem(0, cell),
             events.contains(QLatin1String("write")) ? QStringLiteral("7") : QStringLiteral("↓55"));
    QVERIFY(m.data(m.index(0, cell + 2), Qt::ToolTipRole).isNull());
    QVERIFY(m.data(m.index(0, ReportTableModel::Date + 1), Qt::ToolTipRole).isNull());
    // Every change of the tooltip is announced for its cell.
    for (const QList<QVariant>& c : changed)
        QCOMPARE(c[0].value<QModelIndex>(), m.index(0, cell + 1));
}

QTEST_GUILESS_MAIN(ReportTableModelTest)
#include "tst_reporttablemodel.moc"
