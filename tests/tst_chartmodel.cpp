#include "chart/chartmodel.h"
#include "chart/ui/chartwidget.h"
#include "common/quorvaneerror.h"

#include <QSignalSpy>
#include <QTest>

using Axis = ChartModel::Axis;
using Range = ChartModel::Range;

class ChartModelTest : public QObject {
    Q_OBJECT
private slots:
    void pointsKeepAscendingX();
    void refusesCrossedEnds_data();
    void refusesCrossedEnds();
    void automaticFollowsPointsAndFreezesWhenOff();
    void mouseZoomUndoPanAndMenu();
    void manyPointsPaint();
};

void ChartModelTest::pointsKeepAscendingX() {
    ChartModel m;
    const QList<std::pair<double, QString>> added{{2, "a"}, {0, "b"},  {1, "c"}, {1, "d"},
                                                  {5, "e"}, {-1, "f"}, {1, "g"}};
    for (const auto& [x, label] : added)
        m.addPoint(x, x * 10, label);
    QList<double> xs;
    QStringList labels;
    for (const auto& p : m.points()) {
        xs << p.x;
        labels << p.label;
        QCOMPARE(p.y, p.x * 10);
    }
    QCOMPARE(xs, (QList<double>{-1, 0, 1, 1, 1, 2, 5}));
    // Equal X: in the order they came.
    QCOMPARE(labels, (QStringList{"f", "b", "c", "d", "g", "a", "e"}));
    QCOMPARE(m.xExtent(), (Range{-1, 5}));
    QCOMPARE(m.yExtent(), (Range{-10, 50}));
    m.clearPoints();
    QVERIFY(m.points().empty());
}

void ChartModelTest::refusesCrossedEnds_data() {
    QTest::addColumn<bool>("setMin");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("min below max") << true << 100.0 << true;
    QTest::newRow("min equal to max") << true << 1430.0 << true;
    QTest::newRow("min above max") << true << 1430.5 << false;
    QTest::newRow("max above min") << false << 900.0 << true;
    QTest::newRow("max equal to min") << false << 868.0 << true;
    QTest::newRow("max below min") << false << -2.2 << false;
}

void ChartModelTest::refusesCrossedEnds() {
    QFETCH(bool, setMin);
    QFETCH(double, value);
    QFETCH(bool, accepted);
    ChartModel m;
    m.setAutomatic(Axis::Left, false);
    m.setRange(Axis::Left, 868, 1430);
    QSignalSpy changed(&m, &ChartModel::changed);
    bool refused = false;
    try {
        if (setMin)
            m.setMinimum(Axis::Left, value);
        else
            m.setMaximum(Axis::Left, value);
    } catch (const QuorvaneError& e) {
        refused = true;
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(refused, !accepted);
    const Range expected = !accepted ? Range{868, 1430} : setMin ? Range{value, 1430} : Range{868, value};
    QCOMPARE(m.range(Axis::Left), expected);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QVERIFY(!m.isAutomatic(Axis::Left));
    // The other axes are untouched.
    QCOMPARE(m.range(Axis::Right), (Range{0, 0}));
}

void ChartModelTest::automaticFollowsPointsAndFreezesWhenOff() {
    ChartModel m;
    m.setAutomatic(Axis::Bottom, false);
    m.setRange(Axis::Bottom, 0, 25);
    m.setAutomatic(Axis::Bottom, true);
    // No points: the axis keeps its own range.
    QCOMPARE(m.range(Axis::Bottom), (Range{0, 25}));
    m.addPoint(3, 7, {});
    m.addPoint(1, -2, {});
    QCOMPARE(m.range(Axis::Bottom), (Range{1, 3}));
    QCOMPARE(m.range(Axis::Left), (Range{-2, 7}));
    // The current range is what a new end is checked against.
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, m.setMinimum(Axis::Bottom, 4));
    m.setAutomatic(Axis::Bottom, false);
    m.addPoint(10, 0, {});
    QCOMPARE(m.range(Axis::Bottom), (Range{1, 3}));
    m.setAutomatic(Axis::Bottom, true);
    QCOMPARE(m.range(Axis::Bottom), (Range{1, 10}));
}

void ChartModelTest::mouseZoomUndoPanAndMenu() {
    ChartWidget w;
    w.resize(790, 185);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ChartModel* m = w.model();
    m->setAutomatic(Axis::Left, false);
    m->setRange(Axis::Left, 0, 100);
    m->setAutomatic(Axis::Right, false);
    m->setRange(Axis::Right, 0, 100);
    for (int i = 0; i <= 10; ++i)
        m->addPoint(i, i * 10, QStringLiteral("2024-03-%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    const QRect plot = w.plotRect();
    QSignalSpy menu(&w, &ChartWidget::menuRequested);
    QSignalSpy moved(&w, &ChartWidget::mouseMoved);

    // Zoom: a rectangle dragged down and to the right, over the left half.
    const QPoint a(plot.left(), plot.top()), b(plot.center().x(), plot.bottom());
    QTest::mousePress(&w, Qt::LeftButton, {}, a);
    QTest::mouseMove(&w, b);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, b);
    QVERIFY(w.isZoomed());
    const Range zx = w.shownRange(Axis::Bottom);
    QVERIFY2(qAbs(zx.min) < 0.1 && qAbs(zx.max - 5) < 0.1,
             qPrintable(QString("%1 %2").arg(zx.min).arg(zx.max)));
    QVERIFY(qAbs(w.shownRange(Axis::Left).max - 100) < 1 && qAbs(w.shownRange(Axis::Left).min) < 1);
    // The model keeps its own ranges.
    QCOMPARE(m->range(Axis::Bottom), (Range{0, 10}));

    // Pan with the right button: sideways only; no menu after a drag.
    QTest::mousePress(&w, Qt::RightButton, {}, plot.center());
    QTest::mouseMove(&w, plot.center() + QPoint(-plot.width() / 5, 30));
    QTest::mouseRelease(&w, Qt::RightButton, {}, plot.center() + QPoint(-plot.width() / 5, 30));
    const Range px = w.shownRange(Axis::Bottom);
    QVERIFY2(qAbs(px.min - 1) < 0.1 && qAbs(px.max - 6) < 0.1,
             qPrintable(QString("%1 %2").arg(px.min).arg(px.max)));
    QVERIFY(qAbs(w.shownRange(Axis::Left).max - 100) < 1);
    QCOMPARE(menu.count(), 0);

    // Dragging up and to the left undoes zoom and pan.
    QTest::mousePress(&w, Qt::LeftButton, {}, plot.center());
    QTest::mouseMove(&w, plot.center() - QPoint(40, 20));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, plot.center() - QPoint(40, 20));
    QVERIFY(!w.isZoomed());
    QCOMPARE(w.shownRange(Axis::Bottom), (Range{0, 10}));

    // A right click that does not drag asks for the menu, at the click.
    QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(100, 50));
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.first().first().toPoint(), w.mapToGlobal(QPoint(100, 50)));
    QVERIFY(moved.count() >= 3);
}

// A chart of many points paints without trouble; the reduced line keeps the
// extremes (a spike is still drawn).
void ChartModelTest::manyPointsPaint() {
    ChartWidget w;
    w.resize(790, 185);
    ChartModel* m = w.model();
    m->setAutomatic(Axis::Left, false);
    m->setRange(Axis::Left, -2, 1100);
    m->setAutomatic(Axis::Right, false);
    m->setRange(Axis::Right, -2, 1100);
    for (int i = 0; i < 10000; ++i)
        m->addPoint(i, i == 5000 ? 1000 : 10, QStringLiteral("2024-01-01"));
    const QImage shot = w.snapshot();
    QCOMPARE(shot.size(), QSize(790, 185));
    const QRect plot = w.plotRect();
    // Near the top of the plot, around the spike's column, the line's colour.
    const int column = plot.left() + plot.width() / 2;
    const int row = plot.bottom() - int(1002.0 / 1102.0 * plot.height());
    bool found = false;
    for (int x = column - 3; x <= column + 3 && !found; ++x)
        for (int y = row - 3; y <= row + 3 && !found; ++y)
            found = shot.pixelColor(x, y) == ChartWidget::seriesColor();
    QVERIFY(found);
}

QTEST_MAIN(ChartModelTest)
#include "tst_chartmodel.moc"
