/*
 * Tests the history chart: its look before any draw, how DrawHistoryCurve scales the axes, places
 * and labels points and leaves gaps, and how the curve menu chooses and checks the field drawn.
 * Each test fills a database through ChartFixture and sets the form's history_site, curve_tag and
 * curve_name directly or through N10Click. It then draws and reads the ChartModel back. The helper
 * shown splits the model's points into plotted coordinates, per-point labels and gap flags.
 */
#include "tst_chartfixture.h"

#include "chart/chartmodel.h"
#include "chart/ui/chartwidget.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using Axis = ChartModel::Axis;
using Values = QList<std::optional<qint64>>;

namespace {

// What the chart plots: gaps are left out of xs and ys, but not of labels.
struct Shown {
    QList<double> xs, ys;
    QStringList labels;
    QList<bool> gaps;
};

// The points are walked in model order. Only non-gap points add to xs and ys, but every point adds
// a label and a gap flag.
Shown shown(const ChartModel& m) {
    Shown s;
    for (const auto& p : m.points()) {
        if (!p.gap) {
            s.xs << p.x;
            s.ys << p.y;
        }
        s.labels << p.label;
        s.gaps << p.gap;
    }
    return s;
}

// The wall time of riqi is read as UTC and turned into seconds since the epoch; the expected x
// values are written in this form.
double timeOf(const QString& riqi) {
    const QDateTime t = QDateTime::fromString(riqi, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return double(QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch());
}

// The draw runs through the form's guarded call, as the form's own handlers would run it.
void draw(TForm1& f) {
    f.guarded([&] { inside(f).DrawHistoryCurve(); });
}

} // namespace

class ChartTest : public QObject {
    Q_OBJECT
private slots:
    void initialLook();
    void verticalRange_data();
    void verticalRange();
    void pointsNewestRightWithDates();
    void noRowsKeepsMaximaAndTitles();
    void emptyFieldGivesNoPoint();
    void sogouAndPrCurvesReadTheirFields();
    void menuChecksAndRedraws();
    void missingDatabaseShowsErrorAndLeavesChart();
    void redrawDropsZoomAndPan();
};

// Before any draw, both vertical axes are fixed at 868 to 1430 and the bottom axis maximum is 25,
// none of them automatic, and there are no points.
void ChartTest::initialLook() {
    ChartFixture fx;
    fx.createDatabase();
    TForm1& f = fx.form();
    const ChartModel& m = *part<ChartWidget>(f, "Chart1")->model();
    QCOMPARE(m.title(), QStringLiteral("历史收录曲线图"));
    for (Axis a : {Axis::Left, Axis::Right}) {
        QCOMPARE(m.range(a), (ChartModel::Range{868, 1430}));
        QVERIFY(!m.isAutomatic(a));
    }
    QCOMPARE(m.maximum(Axis::Bottom), 25.0);
    QVERIFY(!m.isAutomatic(Axis::Bottom));
    QVERIFY(m.points().empty());
    QCOMPARE(part<ChartWidget>(f, "Chart1")->cursor().shape(), Qt::PointingHandCursor);
}

// Both vertical axes are scaled on the plotted values, from 0 to 110 % of the
// largest; -1 and -2 are gaps, not values. With nothing to plot the ranges of
// the draw before stay.
void ChartTest::verticalRange_data() {
    QTest::addColumn<Values>("earlier"); // drawn first, for another site
    QTest::addColumn<Values>("values");  // the site, oldest first
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    // The largest value is 250, so the top is 275.
    QTest::newRow("rising and falling") << Values{} << Values{100, 250, 200} << 0.0 << 275.0;
    // On a first draw with only gaps, the initial range stays.
    QTest::newRow("all -2, first draw") << Values{} << Values{-2, -2} << 868.0 << 1430.0;
    QTest::newRow("all -2 after 275") << Values{100, 250} << Values{-2, -2, -2} << 0.0 << 275.0;
    // The values of the earlier draw, with largest 100, set 0 to 110, and only gaps follow, so
    // that range stays.
    QTest::newRow("all -1") << Values{100} << Values{-1, -1} << 0.0 << 110.0;
    // With 0 as the largest value, the top is 1, not 0.
    QTest::newRow("all 0") << Values{100} << Values{0, 0, 0} << 0.0 << 1.0;
    // The largest value is 40, so the top is 44.
    QTest::newRow("mixed failures and counts") << Values{} << Values{-2, 40, -1} << 0.0 << 44.0;
}

void ChartTest::verticalRange() {
    QFETCH(Values, earlier);
    QFETCH(Values, values);
    QFETCH(double, bottom);
    QFETCH(double, top);
    ChartFixture fx;
    fx.createDatabase();
    fx.addSeries(QStringLiteral("earlier.com"), "baidu", earlier);
    fx.addSeries(QStringLiteral("site.com"), "baidu", values);
    TForm1& f = fx.form();
    // The earlier site is drawn first only when it has values.
    if (!earlier.isEmpty()) {
        inside(f).history_site = QStringLiteral("earlier.com");
        draw(f);
    }
    inside(f).history_site = QStringLiteral("site.com");
    draw(f);
    QVERIFY(fx.platform.messages.isEmpty());
    const ChartModel& m = *part<ChartWidget>(f, "Chart1")->model();
    for (Axis a : {Axis::Left, Axis::Right}) {
        QCOMPARE(m.minimum(a), bottom);
        // The top is compared within a small tolerance, since it comes from a floating-point
        // multiplication.
        QVERIFY2(qAbs(m.maximum(a) - top) < 1e-9, qPrintable(QString::number(m.maximum(a))));
        QVERIFY(!m.isAutomatic(a));
    }
    QList<double> ys;
    QList<bool> gaps;
    // The expected plot is built from the same values: -1 and -2 become gaps, and the rest become
    // ys in order.
    for (const auto& v : values) {
        gaps << (*v == -1 || *v == -2);
        if (!gaps.back())
            ys << double(*v);
    }
    QCOMPARE(shown(m).ys, ys);
    QCOMPARE(shown(m).gaps, gaps);
}

void ChartTest::pointsNewestRightWithDates() {
    ChartFixture fx;
    fx.createDatabase();
    // Stored out of time order: the chart orders by riqi, not by row number.
    fx.addRow(QStringLiteral("a.com"), ChartFixture::riqiOf(1), "google", 250);
    fx.addRow(QStringLiteral("a.com"), QStringLiteral("2024-03-03 00:00:00"), "google", 200);
    fx.addRow(QStringLiteral("a.com"), ChartFixture::riqiOf(0), "google", 100);
    fx.addRow(QStringLiteral("b.com"), ChartFixture::riqiOf(5), "google", 9999);
    TForm1& f = fx.form();
    inside(f).history_site = QStringLiteral("a.com");
    // Set directly, as a click on the Google item would set them.
    inside(f).curve_tag = 2;
    inside(f).curve_name = QStringLiteral("谷歌历史收录曲线");
    // A zoomed bottom axis is put back to follow the points.
    part<ChartWidget>(f, "Chart1")->model()->setRange(Axis::Bottom, 40, 50);
    draw(f);
    QVERIFY(fx.platform.messages.isEmpty());
    const ChartModel& m = *part<ChartWidget>(f, "Chart1")->model();
    const Shown s = shown(m);
    // Placed by date: a day apart, then half a day.
    const double first = timeOf(ChartFixture::riqiOf(0));
    // riqiOf(0) and riqiOf(1) are a day apart; the row at 2024-03-03 00:00 comes half a day later.
    QCOMPARE(s.xs, (QList<double>{first, first + 86400, first + 86400 + 43200}));
    QCOMPARE(s.ys, (QList<double>{100, 250, 200}));
    // The date display text: the time is left out at midnight.
    QCOMPARE(s.labels, (QStringList{QStringLiteral("2024-03-01 12:00:00"),
                                    QStringLiteral("2024-03-02 12:00:00"), QStringLiteral("2024-03-03")}));
    QCOMPARE(m.title(), QStringLiteral("a.com   谷歌历史收录曲线"));
    QVERIFY(m.isAutomatic(Axis::Bottom));
    // The bottom axis spans exactly from the first to the last point.
    QCOMPARE(m.range(Axis::Bottom), (ChartModel::Range{s.xs.front(), s.xs.back()}));
}

// a.com is drawn first, with largest value 20, giving 0 to 22.
void ChartTest::noRowsKeepsMaximaAndTitles() {
    ChartFixture fx;
    fx.createDatabase();
    fx.addSeries(QStringLiteral("a.com"), "baidu", {10, 20});
    fx.addSeries(QStringLiteral("it's.com"), "baidu", {5});
    TForm1& f = fx.form();
    inside(f).history_site = QStringLiteral("a.com");
    draw(f);
    // A site without rows, and no site at all (a curve chosen first).
    for (const QString& site : {QStringLiteral("none.com"), QString()}) {
        inside(f).history_site = site;
        draw(f);
        QVERIFY(fx.platform.messages.isEmpty());
        const ChartModel& m = *part<ChartWidget>(f, "Chart1")->model();
        QVERIFY(m.points().empty());
        // The title is the site, three blanks, then the curve name, so an empty site leaves the
        // blanks leading.
        QCOMPARE(m.title(), site + QStringLiteral("   百度历史收录曲线"));
        QCOMPARE(m.range(Axis::Left), (ChartModel::Range{0, 22}));
        QCOMPARE(m.range(Axis::Right), (ChartModel::Range{0, 22}));
    }
    // A quote in the domain is only data.
    inside(f).history_site = QStringLiteral("it's.com");
    draw(f);
    QVERIFY(fx.platform.messages.isEmpty());
    QCOMPARE(shown(*part<ChartWidget>(f, "Chart1")->model()).ys, QList<double>{5});
}

// An empty field (a run that measured nothing), "-" and "?" are gaps: no
// point there, no error, the line breaks, and the older points are drawn too.
void ChartTest::emptyFieldGivesNoPoint() {
    // addSeries puts value i at riqiOf(i). The gaps fall on days 2, 4 and 6: no value, -1 and -2.
    ChartFixture fx;
    fx.createDatabase();
    fx.addSeries(QStringLiteral("a.com"), "yahoo", {10, 20, std::nullopt, 40, -1, 50, -2, 60});
    TForm1& f = fx.form();
    inside(f).history_site = QStringLiteral("a.com");
    inside(f).curve_tag = 3;
    inside(f).curve_name = QStringLiteral("雅虎历史收录曲线");
    draw(f);
    QVERIFY(fx.platform.messages.isEmpty());
    const ChartModel& m = *part<ChartWidget>(f, "Chart1")->model();
    QList<double> xs;
    for (int day : {0, 1, 3, 5, 7})
        xs << timeOf(ChartFixture::riqiOf(day));
    QCOMPARE(shown(m).xs, xs);
    QCOMPARE(shown(m).ys, (QList<double>{10, 20, 40, 50, 60}));
    QCOMPARE(shown(m).gaps, (QList<bool>{false, false, true, false, true, false, true, false}));
    // The largest value is 60, so the top is 66.
    QCOMPARE(m.range(Axis::Left), (ChartModel::Range{0, 66}));
    // Four pieces of line: 10-20, 40, 50 and 60.
    QCOMPARE(int(part<ChartWidget>(f, "Chart1")->geometryNow().pieces().size()), 4);
}

// The Sogou item plots field pr (the Sogou counts), the PR item field sogou
// (the PageRank); the title follows the caption.
void ChartTest::sogouAndPrCurvesReadTheirFields() {
    ChartFixture fx;
    fx.createDatabase();
    // Written by hand so that the sogou and pr fields hold different figures.
    fx.exec("INSERT INTO Data (site, riqi, baidu, google, yahoo, sogou, pr, alexa) VALUES"
            " ('a.com', '2024-03-01 12:00:00', 1, 2, 3, 4, 7000, 6),"
            " ('a.com', '2024-03-02 12:00:00', 1, 2, 3, 5, 8000, 6)");
    TForm1& f = fx.form();
    inside(f).history_site = QStringLiteral("a.com");
    // The clicked action is passed as the sender. The handler takes the curve from it and redraws
    // at once.
    f.N10Click(part<QAction>(f, "N13"));
    QCOMPARE(inside(f).curve_tag, 4);
    QCOMPARE(part<QAction>(f, "N13")->text(), QStringLiteral("搜狗历史收录曲线"));
    QCOMPARE(shown(*part<ChartWidget>(f, "Chart1")->model()).ys, (QList<double>{7000, 8000}));
    f.N10Click(part<QAction>(f, "N14"));
    QCOMPARE(inside(f).curve_tag, 5);
    QCOMPARE(part<QAction>(f, "N14")->text(), QStringLiteral("PR值历史曲线"));
    QCOMPARE(shown(*part<ChartWidget>(f, "Chart1")->model()).ys, (QList<double>{4, 5}));
    QVERIFY(fx.platform.messages.isEmpty());
    QCOMPARE(part<ChartWidget>(f, "Chart1")->model()->title(), QStringLiteral("a.com   PR值历史曲线"));
}

void ChartTest::menuChecksAndRedraws() {
    ChartFixture fx;
    fx.createDatabase();
    fx.addSeries(QStringLiteral("a.com"), "alexa", {300, 200});
    TForm1& f = fx.form();
    QList<QAction*> items;
    // The items are taken in the order of sourcetable::sources, one check flag each.
    for (const sourcetable::Source& source : sourcetable::sources)
        items << part<QAction>(f, source.curveItem);
    auto checked = [&] {
        QList<bool> out;
        for (QAction* a : items)
            out << a->isChecked();
        return out;
    };
    QCOMPARE(checked(), (QList<bool>{false, false, false, false, false, false}));
    // Opening the menu checks the current curve, Baidu by default.
    f.pm3Popup();
    QCOMPARE(checked(), (QList<bool>{true, false, false, false, false, false}));
    QCOMPARE(inside(f).curve_name, QStringLiteral("百度历史收录曲线"));

    inside(f).history_site = QStringLiteral("a.com");
    // What a click on a checkable item does before the handler runs.
    part<QAction>(f, "N15")->setChecked(true);
    // The handler unchecks the other items, sets tag 6 and redraws the Alexa field.
    f.N10Click(part<QAction>(f, "N15"));
    QCOMPARE(checked(), (QList<bool>{false, false, false, false, false, true}));
    QCOMPARE(inside(f).curve_tag, 6);
    QCOMPARE(inside(f).curve_name, QStringLiteral("Alexa排名历史排名曲线"));
    QCOMPARE(shown(*part<ChartWidget>(f, "Chart1")->model()).ys, (QList<double>{300, 200}));
    // Choosing the checked curve again keeps it checked.
    part<QAction>(f, "N15")->setChecked(false);
    f.N10Click(part<QAction>(f, "N15"));
    QCOMPARE(checked(), (QList<bool>{false, false, false, false, false, true}));
    f.pm3Popup();
    QCOMPARE(checked(), (QList<bool>{false, false, false, false, false, true}));
    // Through the real menu action.
    part<QAction>(f, "N11")->trigger();
    QCOMPARE(checked(), (QList<bool>{false, true, false, false, false, false}));
    QCOMPARE(inside(f).curve_tag, 2);
}

// Without data.mdb a draw shows exactly one error message, which names the file. The chart keeps
// its initial title and range.
void ChartTest::missingDatabaseShowsErrorAndLeavesChart() {
    ChartFixture fx; // no data.mdb
    TForm1& f = fx.form();
    inside(f).history_site = QStringLiteral("a.com");
    draw(f);
    QCOMPARE(fx.platform.messages.size(), 1);
    QCOMPARE(fx.platform.messages.first().icon, Platform::Icon::Error);
    QVERIFY(fx.platform.messages.first().text.contains(QStringLiteral("data.mdb")));
    QCOMPARE(part<ChartWidget>(f, "Chart1")->model()->title(), QStringLiteral("历史收录曲线图"));
    QCOMPARE(part<ChartWidget>(f, "Chart1")->model()->range(Axis::Left), (ChartModel::Range{868, 1430}));
}

void ChartTest::redrawDropsZoomAndPan() {
    ChartFixture fx;
    fx.createDatabase();
    // Seven values, on days 0 to 6.
    fx.addSeries(QStringLiteral("a.com"), "baidu", {1, 5, 3, 8, 2, 9, 4});
    TForm1& f = fx.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    inside(f).history_site = QStringLiteral("a.com");
    draw(f);
    ChartWidget* c = part<ChartWidget>(f, "Chart1");
    const QRect plot = c->plotRect();
    // A drag from near the plot's top-left corner to its centre zooms in.
    QTest::mousePress(c, Qt::LeftButton, {}, plot.topLeft() + QPoint(20, 10));
    QTest::mouseMove(c, plot.center());
    QTest::mouseRelease(c, Qt::LeftButton, {}, plot.center());
    QVERIFY(c->isZoomed());
    // A new draw drops the zoom, and the bottom axis again spans the first to the last point.
    draw(f);
    QVERIFY(!c->isZoomed());
    QCOMPARE(c->shownRange(Axis::Bottom),
             (ChartModel::Range{timeOf(ChartFixture::riqiOf(0)), timeOf(ChartFixture::riqiOf(6))}));
}

QTEST_MAIN(ChartTest)
#include "tst_chart.moc"
