#include "chart/chartcolors.h"
#include "chart/chartgeometry.h"
#include "chart/chartmodel.h"
#include "chart/ui/chartwidget.h"
#include "common/colourcontrast.h"
#include "common/quorvaneerror.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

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
    void hoverShowsDateAndValue();
    void darkPaletteRenderKeepsContrast();
    void lightPaletteLooksAsBefore();
};

namespace {

constexpr double Day = 86400;

// A site's curve as a redraw leaves it: ten days with a gap on the fourth.
void fillSample(ChartModel& m) {
    m.setTitle(QStringLiteral("a.com   百度历史收录曲线"));
    const QList<int> values{120, 340, 560, -1, 800, 650, 900, 1100, 1000, 1250};
    for (int i = 0; i < values.size(); ++i) {
        const QString label = QStringLiteral("2024-03-%1 12:00:00").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (values[i] < 0)
            m.addGap(i * Day, label);
        else
            m.addPoint(i * Day, values[i], label);
    }
    m.fitValueAxes();
}

// The strongest contrast against back among the pixels of r.
double strongestContrast(const QImage& image, const QRect& r, const QColor& back) {
    double best = 1;
    const QRect within = r.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            best = std::max(best, colourcontrast::contrastRatio(image.pixelColor(x, y), back));
    return best;
}

} // namespace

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
    // One point a day; X counts seconds.
    for (int i = 0; i <= 10; ++i)
        m->addPoint(i * Day, i * 10, QStringLiteral("2024-03-%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    const QRect plot = w.plotRect();
    QSignalSpy menu(&w, &ChartWidget::menuRequested);
    QSignalSpy moved(&w, &ChartWidget::mouseMoved);

    // Zoom: a rectangle dragged down and to the right, over the left half of
    // where the points go.
    const QRectF area = w.geometryNow().area();
    const QPoint a = area.topLeft().toPoint(), b = QPointF(area.center().x(), area.bottom()).toPoint();
    QTest::mousePress(&w, Qt::LeftButton, {}, a);
    QTest::mouseMove(&w, b);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, b);
    QVERIFY(w.isZoomed());
    const Range zx = w.shownRange(Axis::Bottom);
    QVERIFY2(qAbs(zx.min) < 0.1 * Day && qAbs(zx.max - 5 * Day) < 0.1 * Day,
             qPrintable(QString("%1 %2").arg(zx.min).arg(zx.max)));
    QVERIFY(qAbs(w.shownRange(Axis::Left).max - 100) < 1 && qAbs(w.shownRange(Axis::Left).min) < 1);
    // The model keeps its own ranges.
    QCOMPARE(m->range(Axis::Bottom), (Range{0, 10 * Day}));

    // Pan with the right button: sideways only; no menu after a drag.
    QTest::mousePress(&w, Qt::RightButton, {}, plot.center());
    QTest::mouseMove(&w, plot.center() + QPoint(-plot.width() / 5, 30));
    QTest::mouseRelease(&w, Qt::RightButton, {}, plot.center() + QPoint(-plot.width() / 5, 30));
    const Range px = w.shownRange(Axis::Bottom);
    QVERIFY2(qAbs(px.min - Day) < 0.1 * Day && qAbs(px.max - 6 * Day) < 0.1 * Day,
             qPrintable(QString("%1 %2").arg(px.min).arg(px.max)));
    QVERIFY(qAbs(w.shownRange(Axis::Left).max - 100) < 1);
    QCOMPARE(menu.count(), 0);

    // Dragging up and to the left undoes zoom and pan.
    QTest::mousePress(&w, Qt::LeftButton, {}, plot.center());
    QTest::mouseMove(&w, plot.center() - QPoint(40, 20));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, plot.center() - QPoint(40, 20));
    QVERIFY(!w.isZoomed());
    QCOMPARE(w.shownRange(Axis::Bottom), (Range{0, 10 * Day}));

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
    const ChartGeometry g = w.geometryNow();
    // Near the top of the plot, around the spike's column, the line's colour.
    const int column = qRound(g.mapX(5000));
    const int row = qRound(g.mapY(1000));
    bool found = false;
    for (int x = column - 3; x <= column + 3 && !found; ++x)
        for (int y = row - 3; y <= row + 3 && !found; ++y)
            found = shot.pixelColor(x, y) == w.seriesColor();
    QVERIFY(found);
}

// Resting the mouse near a point shows its date and value; over the gap or
// away from the line nothing shows.
void ChartModelTest::hoverShowsDateAndValue() {
    ChartWidget w;
    w.resize(790, 185);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    fillSample(*w.model());
    const ChartGeometry g = w.geometryNow();
    auto placeOf = [&](size_t i) {
        const ChartModel::Point& p = w.model()->points()[i];
        return QPointF(g.mapX(p.x), g.mapY(p.y)).toPoint();
    };
    QTest::mouseMove(&w, placeOf(1) + QPoint(2, -2));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("日期：2024-03-02 12:00:00\n数值：340"));
    QTest::mouseMove(&w, placeOf(9) + QPoint(-1, 1));
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("日期：2024-03-10 12:00:00\n数值：1250"));
    // Where the gap is, half way up: nothing.
    QTest::mouseMove(&w, QPointF(g.mapX(3 * Day), g.mapY(700)).toPoint());
    QTRY_VERIFY(!QToolTip::isVisible());
}

// Under a dark palette the chart is dark, and its texts, axes and curve
// stand out from it by at least 4.5:1, measured on the rendered pixels.
void ChartModelTest::darkPaletteRenderKeepsContrast() {
    ChartWidget w;
    w.resize(790, 185);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::Text, QColor(240, 240, 240));
    w.setPalette(dark);
    fillSample(*w.model());
    const QImage shot = w.snapshot();
    const ChartGeometry g = w.geometryNow();
    const QColor back = shot.pixelColor(g.inner.left() + 2, g.title.center().y());
    QCOMPARE(back, w.backColor());
    QVERIFY2(colourcontrast::relativeLuminance(back) < 0.2, qPrintable(back.name()));

    const std::vector<QPolygonF> pieces = g.pieces();
    QVERIFY(pieces.size() >= 2);
    const QPointF onCurve = (pieces.front()[0] + pieces.front()[1]) / 2;
    const QList<std::pair<QString, QRect>> parts{
        {"title", g.title},
        {"footer", g.footer},
        {"value label", g.leftLabels.front().box},
        {"date label", g.bottomLabels.front().box},
        {"axis", QRect(g.plot.left(), g.plot.center().y(), 1, 1)},
        {"curve", QRect(onCurve.toPoint() - QPoint(2, 2), QSize(5, 5))},
    };
    for (const auto& [what, where] : parts) {
        const double ratio = strongestContrast(shot, where, back);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(what).arg(ratio)));
    }
}

// The default light palette paints the chart's own light look: a white
// ground and the fuchsia curve.
void ChartModelTest::lightPaletteLooksAsBefore() {
    ChartWidget w;
    w.resize(790, 185);
    fillSample(*w.model());
    const QImage shot = w.snapshot();
    const ChartGeometry g = w.geometryNow();
    QCOMPARE(shot.pixelColor(g.inner.left() + 2, g.title.center().y()), QColor(255, 255, 255));
    const QPointF onCurve = g.pieces().front()[0];
    bool fuchsia = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            fuchsia = fuchsia || shot.pixelColor(onCurve.toPoint() + QPoint(dx, dy)) == QColor(255, 0, 255);
    QVERIFY(fuchsia);
}

QTEST_MAIN(ChartModelTest)
#include "tst_chartmodel.moc"
