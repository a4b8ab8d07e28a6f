// Where the history chart puts things, and its colours, with no window.
#include "chart/chartcolors.h"
#include "chart/chartgeometry.h"
#include "chart/chartmodel.h"
#include "common/colourcontrast.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using Axis = ChartModel::Axis;
using Range = ChartModel::Range;
using Values = QList<std::optional<double>>; // nullopt: a gap

// The default size geometryOf lays charts out in, the same 790 by 185 the export test finds on the
// widget.
const QSize ChartSize(790, 185);

// A date and time on the chart's time axis, worked out here on its own.
double at(const QDateTime& when) {
    // Reads the wall time as UTC, so x values do not shift with the machine's time zone or
    // daylight saving. day(1) - day(0) is always 86400.
    return double(QDateTime(when.date(), when.time(), Qt::UTC).toSecsSinceEpoch());
}
double day(int n, int hour = 12) {
    return at(QDateTime(QDate(2024, 3, 1).addDays(n), QTime(hour, 0)));
}

// One value a day from 2024-03-01 12:00, the axes fitted as a redraw fits them.
void fillDaily(ChartModel& m, const Values& values) {
    // A nullopt becomes a gap at its own day, so later points keep their x positions. The value
    // axes are fitted only after all points are in.
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i])
            m.addPoint(day(int(i)), *values[i], QString());
        else
            m.addGap(day(int(i)), QString());
    }
    m.fitValueAxes();
}

ChartGeometry geometryOf(const ChartModel& m, QSize size = ChartSize) {
    // The layout is built from the model's current ranges and the application font, which is the
    // font the tests also measure labels with.
    return ChartGeometry(m, size, ChartGeometry::Fonts::from(QGuiApplication::font()), m.range(Axis::Bottom),
                         m.range(Axis::Left), m.range(Axis::Right));
}

// Inside the axes, which are drawn on the plot rectangle's edges.
bool insideAxes(const ChartGeometry& g, QPointF p) {
    // The comparisons are strict, so a point lying on an axis line counts as outside. isfinite
    // rejects the NaN or infinity a degenerate range could produce.
    return std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() > g.plot.left() && p.x() < g.plot.right() &&
           p.y() > g.plot.top() && p.y() < g.plot.bottom();
}

QString where(QPointF p, const ChartGeometry& g) {
    const QRect& r = g.plot;
    return QStringLiteral("(%1, %2) in a plot from (%3, %4) to (%5, %6)")
        .arg(p.x())
        .arg(p.y())
        .arg(r.left())
        .arg(r.top())
        .arg(r.right())
        .arg(r.bottom());
}

} // namespace

class ChartGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void everythingInsideThePlot_data();
    void everythingInsideThePlot();
    void allGapSeries();
    void unevenDatesGiveUnevenX();
    void gapsBreakTheLine_data();
    void gapsBreakTheLine();
    void dateLabelsDoNotOverlap_data();
    void dateLabelsDoNotOverlap();
    void pointNear_data();
    void pointNear();
    void darkPaletteKeepsContrast_data();
    void darkPaletteKeepsContrast();
    void lightPaletteKeepsTheLightLook();
};

void ChartGeometryTest::everythingInsideThePlot_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<QSize>("size");
    // The qint64 limits as doubles, near 9.2e18. A span from min to max overflows any integer, and
    // "int64 max only" gives a zero-width range at a huge value.
    const double big = double(std::numeric_limits<qint64>::max());
    const double small = double(std::numeric_limits<qint64>::min());
    // "one point", "all equal" and "all zero" each give a value range of zero width, which the
    // axes must still widen.
    QTest::newRow("one point") << Values{5} << ChartSize;
    QTest::newRow("all equal") << Values{7, 7, 7} << ChartSize;
    QTest::newRow("all zero") << Values{0, 0} << ChartSize;
    QTest::newRow("rising and falling") << Values{100, 250, 200} << ChartSize;
    QTest::newRow("int64 limits") << Values{big, small, 0, big} << ChartSize;
    QTest::newRow("int64 max only") << Values{big, big} << ChartSize;
    QTest::newRow("gaps around") << Values{std::nullopt, 10, std::nullopt, 20, std::nullopt} << ChartSize;
    QTest::newRow("small chart") << Values{1, 1000, 5} << QSize(160, 70);
    // Labels leave the plot a few pixels only.
    QTest::newRow("plot squeezed flat") << Values{1, 1000, 5} << QSize(160, 62);
    QTest::newRow("plot squeezed narrow") << Values{1, 1000, 5} << QSize(60, 120);
    // At a height of 54 the labels cannot fit. The check still demands that the plot clears the
    // title and the footer.
    QTest::newRow("too low for the labels") << Values{1, 1000, 5} << QSize(160, 54);
}

// Every point and every piece of line stays within the axes; the plot stays
// clear of the title and the footer.
void ChartGeometryTest::everythingInsideThePlot() {
    QFETCH(Values, values);
    QFETCH(QSize, size);
    ChartModel m;
    fillDaily(m, values);
    const ChartGeometry g = geometryOf(m, size);
    QVERIFY(g.plot.top() > g.title.bottom());
    QVERIFY(g.plot.bottom() < g.footer.top());
    for (const ChartModel::Point& p : m.points()) {
        // A gap has no value to map, so only real points are placed.
        if (p.gap)
            continue;
        const QPointF q(g.mapX(p.x), g.mapY(p.y));
        QVERIFY2(insideAxes(g, q), qPrintable(where(q, g)));
    }
    int vertices = 0;
    for (const QPolygonF& piece : g.pieces())
        for (QPointF q : piece) {
            QVERIFY2(insideAxes(g, q), qPrintable(where(q, g)));
            ++vertices;
        }
    // Every plotted point must appear in exactly one piece. A point dropped or duplicated at a gap
    // boundary changes this count.
    QCOMPARE(vertices, int(m.plottedCount()));
    for (const auto& labels : {g.leftLabels, g.rightLabels, g.bottomLabels})
        for (const ChartGeometry::Label& l : labels)
            QVERIFY2(!l.box.intersects(g.title) && !l.box.intersects(g.footer), qPrintable(l.text));
}

// Only gaps: no line, no point to hover, and axes that still make sense.
void ChartGeometryTest::allGapSeries() {
    ChartModel m;
    // Both value axes are fixed by hand to 868..1430. The check below proves that fitting a series
    // of only gaps leaves a manual range alone.
    m.setAutomatic(Axis::Left, false);
    m.setRange(Axis::Left, 868, 1430);
    m.setAutomatic(Axis::Right, false);
    m.setRange(Axis::Right, 868, 1430);
    fillDaily(m, {std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(m.plottedCount(), 0);
    QCOMPARE(m.range(Axis::Left), (Range{868, 1430}));
    const ChartGeometry g = geometryOf(m);
    QVERIFY(g.pieces().empty());
    // The x range must also be finite and wider than zero, even though no point was plotted.
    for (const Range& r : {g.x, g.left, g.right})
        QVERIFY(std::isfinite(r.min) && std::isfinite(r.max) && r.max > r.min);
    // With nothing plotted, hovering anywhere finds no point.
    QCOMPARE(g.pointNear(g.plot.center()), -1);
    QVERIFY(g.plot.top() > g.title.bottom());
    // The bottom axis shows the days of those runs.
    QVERIFY(!g.bottomLabels.empty());
}

// A day and then nine days: nine times as far.
void ChartGeometryTest::unevenDatesGiveUnevenX() {
    ChartModel m;
    m.addPoint(day(0), 10, {});
    m.addPoint(day(1), 20, {});
    // The spacings are 86400 s from day 0 to day 1, nine days from day 1 to day 10, and 6 hours
    // (0.25 day) from noon to 18:00 on day 10.
    m.addPoint(day(10), 30, {});
    m.addPoint(day(10, 18), 40, {});
    m.fitValueAxes();
    const ChartGeometry g = geometryOf(m);
    QList<double> px;
    for (const ChartModel::Point& p : m.points())
        px << g.mapX(p.x);
    const double oneDay = px[1] - px[0];
    // A one-day step of at least 10 pixels keeps the ratio tests from resting on rounding over
    // tiny distances.
    QVERIFY(oneDay > 10);
    QVERIFY2(qAbs((px[2] - px[1]) / oneDay - 9) < 1e-9, qPrintable(QString::number(px[2] - px[1])));
    QVERIFY2(qAbs((px[3] - px[2]) / oneDay - 0.25) < 1e-9, qPrintable(QString::number(px[3] - px[2])));
    // The first and last points sit exactly on the edges of the data area, with no padding.
    QCOMPARE(px.front(), g.area().left());
    QCOMPARE(px.back(), g.area().right());
}

void ChartGeometryTest::gapsBreakTheLine_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<QList<int>>("sizes"); // points in each piece; empty: only count them
    QTest::addColumn<int>("pieces");
    QTest::newRow("no gap") << Values{1, 2, 3} << QList<int>{3} << 1;
    // The gap at index 1 splits the line into [1] and [3, 4], giving pieces of 1 and 2 points.
    QTest::newRow("gap in the middle") << Values{1, std::nullopt, 3, 4} << QList<int>{1, 2} << 2;
    // A lone point still forms a one-point piece. Dropping it would hide the value.
    QTest::newRow("lone point between gaps") << Values{std::nullopt, 5, std::nullopt} << QList<int>{1} << 1;
    QTest::newRow("gaps at both ends")
        << Values{std::nullopt, std::nullopt, 1, 2, std::nullopt} << QList<int>{2} << 1;
    QTest::newRow("two gaps side by side")
        << Values{1, std::nullopt, std::nullopt, 2} << QList<int>{1, 1} << 2;
    // 3000 points with gaps at indices 1000 and 2000 give three pieces of 1000, 999 and 999
    // points. Only the count is checked.
    Values dense;
    for (int i = 0; i < 3000; ++i)
        dense << (i == 1000 || i == 2000 ? std::nullopt : std::optional<double>(i % 7));
    QTest::newRow("dense, two gaps") << dense << QList<int>{} << 3;
}

void ChartGeometryTest::gapsBreakTheLine() {
    QFETCH(Values, values);
    QFETCH(QList<int>, sizes);
    QFETCH(int, pieces);
    ChartModel m;
    fillDaily(m, values);
    const std::vector<QPolygonF> drawn = geometryOf(m).pieces();
    QCOMPARE(int(drawn.size()), pieces);
    if (!sizes.isEmpty()) {
        QList<int> got;
        for (const QPolygonF& piece : drawn)
            got << int(piece.size());
        QCOMPARE(got, sizes);
    }
}

void ChartGeometryTest::dateLabelsDoNotOverlap_data() {
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("format"); // how the labels read; empty: any form
    QTest::addColumn<int>("atLeast");

    // Even a single point must give at least two bottom labels.
    QTest::newRow("one point") << QList<double>{day(0)} << 790 << "M-d HH:mm" << 2;
    QList<double> hourly, fiveMinutes, daily, twentyYears, centuries;
    for (int h = 0; h < 24; ++h)
        hourly << day(0, 0) + h * 3600.0;
    for (int i = 0; i < 200; ++i)
        fiveMinutes << day(0, 6) + i * 300.0;
    for (int d = 0; d < 31; ++d)
        daily << day(d);
    // One point every third day for twenty years, 2434 points.
    for (int d = 0; d < 20 * 365; d += 3)
        twentyYears << day(d);
    for (int y = 1900; y <= 2024; ++y)
        centuries << at(QDateTime(QDate(y, 6, 1), QTime(0, 0)));
    QTest::newRow("one day, hourly") << hourly << 790 << "M-d HH:mm" << 3;
    QTest::newRow("many a day") << fiveMinutes << 790 << "M-d HH:mm" << 3;
    QTest::newRow("a month, daily") << daily << 790 << "yyyy-M-d" << 3;
    QTest::newRow("twenty years") << twentyYears << 790 << "yyyy" << 3;
    QTest::newRow("a century and more") << centuries << 790 << "yyyy" << 3;
    // Rows with an empty format check only the count, the measurement and the overlap, not how the
    // labels read.
    QTest::newRow("years in a wide chart") << twentyYears << 1900 << "" << 5;
    QTest::newRow("a month in a narrow chart") << daily << 160 << "" << 1;
}

// The labels are measured and none overlaps another; each names the date at
// its tick.
void ChartGeometryTest::dateLabelsDoNotOverlap() {
    QFETCH(QList<double>, xs);
    QFETCH(int, width);
    QFETCH(QString, format);
    QFETCH(int, atLeast);
    ChartModel m;
    for (double x : xs)
        m.addPoint(x, 100, {});
    m.fitValueAxes();
    const ChartGeometry g = geometryOf(m, QSize(width, 185));
    const QFontMetrics fm(ChartGeometry::Fonts::from(QGuiApplication::font()).label);
    QVERIFY2(int(g.bottomLabels.size()) >= atLeast, qPrintable(QString::number(g.bottomLabels.size())));
    // Formats without a year borrow the first point's year. The rows using them span a single day,
    // or a stretch starting early in a year.
    const int firstYear = QDateTime::fromSecsSinceEpoch(qint64(xs.front()), Qt::UTC).date().year();
    for (size_t i = 0; i < g.bottomLabels.size(); ++i) {
        const ChartGeometry::Label& l = g.bottomLabels[i];
        // Each label box must be at least as wide as its text measured in the label font, and lie
        // fully within the chart's width.
        QVERIFY2(l.box.width() >= fm.horizontalAdvance(l.text), qPrintable(l.text));
        QVERIFY2(l.box.left() >= 0 && l.box.right() < width, qPrintable(l.text));
        if (i > 0) {
            const ChartGeometry::Label& before = g.bottomLabels[i - 1];
            // Neighbouring labels must be separated by at least one pixel, and they must come in
            // left-to-right order.
            QVERIFY2(before.box.right() < l.box.left(), qPrintable(before.text + " / " + l.text));
        }
        if (format.isEmpty())
            continue;
        const QDateTime read = QDateTime::fromString(l.text, format);
        QVERIFY2(read.isValid(), qPrintable(l.text));
        const QDate date = format.contains(QLatin1String("yyyy"))
                               ? read.date()
                               : QDate(firstYear, read.date().month(), read.date().day());
        // The date read back from the text, mapped to x, must land within one pixel of the label's
        // own position.
        const double tick = g.mapX(at(QDateTime(date, read.time())));
        QVERIFY2(qAbs(tick - l.at) <= 1,
                 qPrintable(QStringLiteral("%1 at %2, its tick at %3").arg(l.text).arg(l.at).arg(tick)));
    }
}

void ChartGeometryTest::pointNear_data() {
    QTest::addColumn<int>("near");       // the point the mouse is placed by
    QTest::addColumn<QPointF>("offset"); // from it, in pixels
    QTest::addColumn<int>("expected");
    // Points: 0 (100), 1 (200), 2 a gap, 3 (50), 4 (52) half an hour after
    // 3, a few pixels apart.
    QTest::newRow("on a point") << 1 << QPointF(0, 0) << 1;
    QTest::newRow("a few pixels off") << 0 << QPointF(3, -3) << 0;
    // Twelve pixels straight above point 3 is already too far, so the hover radius is smaller than
    // that.
    QTest::newRow("too far above") << 3 << QPointF(0, -12) << -1;
    // The gap at day 2 lies between plotted points, yet placing the mouse there finds nothing.
    QTest::newRow("where the gap is") << 2 << QPointF(0, 0) << -1;
    // Points 3 and 4 are only half an hour apart. A one-pixel nudge must choose the nearer one
    // rather than the first in order.
    QTest::newRow("the nearer of two close ones") << 4 << QPointF(1, 0) << 4;
    QTest::newRow("the other of the two") << 3 << QPointF(-1, 0) << 3;
}

void ChartGeometryTest::pointNear() {
    QFETCH(int, near);
    QFETCH(QPointF, offset);
    QFETCH(int, expected);
    ChartModel m;
    m.addPoint(day(0), 100, {});
    m.addPoint(day(1), 200, {});
    m.addGap(day(2), {});
    m.addPoint(day(3), 50, {});
    m.addPoint(day(3) + 1800, 52, {});
    m.fitValueAxes();
    const ChartGeometry g = geometryOf(m);
    const ChartModel::Point& p = m.points()[size_t(near)];
    // A gap has no y, so its row aims at the mapped value 120, between the neighbouring values 100
    // and 200.
    const QPointF base(g.mapX(p.x), p.gap ? g.mapY(120) : g.mapY(p.y));
    QCOMPARE(g.pointNear(base + offset), qsizetype(expected));
}

void ChartGeometryTest::darkPaletteKeepsContrast_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("dark grey") << QColor(42, 42, 42) << QColor(230, 230, 230);
    QTest::newRow("black") << QColor(0, 0, 0) << QColor(255, 255, 255);
    // The palette's own text is nearly as dark as its base here, so the chart colours must reach
    // contrast without simply copying the palette text.
    QTest::newRow("dim text") << QColor(30, 30, 30) << QColor(90, 90, 90);
    // A mid-grey base with white text must still give a background below the 0.2 luminance bound.
    QTest::newRow("mid grey base") << QColor(110, 110, 110) << QColor(255, 255, 255);
    QTest::newRow("navy") << QColor(16, 20, 48) << QColor(200, 200, 255);
}

void ChartGeometryTest::darkPaletteKeepsContrast() {
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, base);
    palette.setColor(QPalette::WindowText, text);
    const ChartColors c = ChartColors::forPalette(palette);
    // The background must be dark, with a relative luminance below 0.2, so a dark palette keeps a
    // dark chart.
    QVERIFY2(colourcontrast::relativeLuminance(c.back) < 0.2, qPrintable(c.back.name()));
    const QList<std::pair<const char*, QColor>> readable{
        {"title", c.title}, {"footer", c.footer}, {"label", c.label}, {"axis", c.axis}, {"series", c.series}};
    // Each of the five foreground colours must reach ReadableContrast against the chart
    // background.
    for (const auto& [what, colour] : readable) {
        const double ratio = colourcontrast::contrastRatio(colour, c.back);
        QVERIFY2(
            ratio >= colourcontrast::ReadableContrast,
            qPrintable(QStringLiteral("%1 %2 on %3: %4").arg(what, colour.name(), c.back.name()).arg(ratio)));
    }
}

void ChartGeometryTest::lightPaletteKeepsTheLightLook() {
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    // A white and black palette must give exactly the light colour set, and so must the
    // application's default palette in this test run.
    QCOMPARE(ChartColors::forPalette(light), ChartColors::light());
    QCOMPARE(ChartColors::forPalette(QGuiApplication::palette()), ChartColors::light());
}

// QTEST_MAIN provides the GUI application that QGuiApplication::font and palette need.
QTEST_MAIN(ChartGeometryTest)
#include "tst_chartgeometry.moc"
