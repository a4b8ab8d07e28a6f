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

QTEST_GUILESS_MAIN(ReportTableModelTest)
#include "tst_reporttablemodel.moc"
