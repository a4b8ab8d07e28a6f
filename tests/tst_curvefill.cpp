// Filling the chart with a site's curve, with no window.
#include "chart/chartmodel.h"
#include "chart/curvefill.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "support/testdata.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

using Axis = ChartModel::Axis;
using Range = ChartModel::Range;
// Caption of the curve; fill sets the chart title to the site, three spaces, then this caption.
const QString Baidu = QStringLiteral("百度历史收录曲线");

// Date of row number day in the riqi column's format, at noon; for example riqiOf(2) is
// "2024-03-03 12:00:00".
QString riqiOf(int day) {
    return QDateTime(QDate(2024, 3, 1).addDays(day), QTime(12, 0))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// init gives every test function and every data row a fresh database and chart.
class CurveFillTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pointsAndTops_data();
    void pointsAndTops();
    void fieldOfEachCurve_data();
    void fieldOfEachCurve();
    void noRowsKeepsTheTops();
    void aValueThatIsNoNumberStopsThere();
    void unknownCurveChangesNothing();
    void gapsAtTheirDates_data();
    void gapsAtTheirDates();
    void pointsPlacedByDate();
    void timeOf_data();
    void timeOf();

private:
    // Rows of one site, oldest first, in one field; "null" stores NULL.
    void addSeries(const QString& site, const char* field, const QStringList& oldestFirst);
    // Shared by all tests; each test's database file is a separate file inside it.
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<ChartModel> chart_;
};

// The file name combines the test function with a hash of the data tag, and any earlier file is
// removed, so no row sees another's data.
void CurveFillTest::init() {
    path_ = dir_.filePath(QStringLiteral("data-%1-%2.mdb")
                              .arg(QTest::currentTestFunction(),
                                   QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())))));
    QFile::remove(path_);
    testdata::createDataMdb(path_);
    store_ = std::make_unique<HistoryStore>(path_);
    store_->open();
    // The chart as the window sets it up before the first draw.
    chart_ = std::make_unique<ChartModel>();
    for (Axis axis : {Axis::Left, Axis::Right}) {
        chart_->setAutomatic(axis, false);
        chart_->setRange(axis, 868, 1430);
    }
    chart_->setAutomatic(Axis::Bottom, false);
    chart_->setRange(Axis::Bottom, 0, 25);
}

// Row i is dated riqiOf(i), and each value goes into the SQL as written, so "NULL" or a quoted
// text such as "'lots'" reach the table as is.
void CurveFillTest::addSeries(const QString& site, const char* field, const QStringList& oldestFirst) {
    for (int i = 0; i < oldestFirst.size(); ++i)
        testdata::sql(path_, QStringLiteral("INSERT INTO Data (site, riqi, %1) VALUES ('%2', '%3', %4)")
                                 .arg(QLatin1String(field), site, riqiOf(i), oldestFirst[i]));
}

// The top is 1.1 times the largest value (250 gives 275, 7 gives 7.7, 40 gives 44), all zeros give
// 1, and the bottom stays 0. The -1 and -2 codes are not values; a real negative such as the int64
// minimum becomes the bottom, with 1.2 times the maximum as top.
void CurveFillTest::pointsAndTops_data() {
    QTest::addColumn<QStringList>("values"); // oldest first
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");

    QTest::newRow("100 250 200") << QStringList{"100", "250", "200"} << 0.0 << 275.0;
    QTest::newRow("all 0") << QStringList{"0", "0", "0"} << 0.0 << 1.0;
    QTest::newRow("one row") << QStringList{"7"} << 0.0 << 7.7;
    // Codes are not values: the axes are scaled on the rest.
    QTest::newRow("counts among codes") << QStringList{"-2", "40", "-1", "30"} << 0.0 << 44.0;
    // Nothing to plot: the axes keep the ranges they had.
    QTest::newRow("all -1") << QStringList{"-1", "-1"} << 868.0 << 1430.0;
    QTest::newRow("all -2") << QStringList{"-2", "-2"} << 868.0 << 1430.0;
    QTest::newRow("int64 limits") << QStringList{"9223372036854775807", "-9223372036854775808"}
                                  << -9223372036854775808.0 << 9223372036854775807.0 * 1.2;
}

void CurveFillTest::pointsAndTops() {
    QFETCH(QStringList, values);
    QFETCH(double, bottom);
    QFETCH(double, top);
    addSeries(QStringLiteral("a.com"), "baidu", values);
    // A larger value for another site, which must not raise a.com's top.
    addSeries(QStringLiteral("other.com"), "baidu", {"99999"});

    curvefill::fill(*store_, *chart_, 1, Baidu, QStringLiteral("a.com"));

    QCOMPARE(chart_->title(), QStringLiteral("a.com   ") + Baidu);
    for (Axis axis : {Axis::Left, Axis::Right}) {
        QCOMPARE(chart_->minimum(axis), bottom);
        // A relative tolerance, since a top such as 250 × 1.1 need not be exact in binary; the
        // message prints the value in full.
        QVERIFY2(qAbs(chart_->maximum(axis) - top) <= 1e-12 * qAbs(top),
                 qPrintable(QString::number(chart_->maximum(axis), 'g', 17)));
        QVERIFY(!chart_->isAutomatic(axis));
    }
    // Filling hands the time axis back to automatic scaling while the value axes stay fixed.
    QVERIFY(chart_->isAutomatic(Axis::Bottom));
    // One point per row, gaps included; x comes from timeOf, the label is the riqi text, and only
    // -1 and -2 are gaps here.
    QCOMPARE(int(chart_->points().size()), int(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        const ChartModel::Point& p = chart_->points()[size_t(i)];
        QCOMPARE(p.x, *curvefill::timeOf(riqiOf(i)));
        QCOMPARE(p.label, riqiOf(i));
        const double stored = values[i].toDouble();
        QCOMPARE(p.gap, stored == -1 || stored == -2);
        if (!p.gap)
            QCOMPARE(p.y, stored);
    }
}

// Tag 1 to 6 picks the field; tags 4 and 5 are crossed, plotting pr and sogou respectively.
void CurveFillTest::fieldOfEachCurve_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<double>("y");
    // One row holds baidu 1, google 2, yahoo 3, pr 4 (the Sogou count),
    // sogou 5 (the PageRank), alexa 6.
    QTest::newRow("百度") << 1 << 1.0;
    QTest::newRow("谷歌") << 2 << 2.0;
    QTest::newRow("雅虎") << 3 << 3.0;
    QTest::newRow("搜狗 plots pr") << 4 << 4.0;
    QTest::newRow("PR值 plots sogou") << 5 << 5.0;
    QTest::newRow("Alexa") << 6 << 6.0;
}

void CurveFillTest::fieldOfEachCurve() {
    QFETCH(int, tag);
    QFETCH(double, y);
    testdata::sql(path_,
                  QStringLiteral("INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) "
                                 "VALUES ('a.com', '%1', 1, 2, 3, 4, 5, 6)")
                      .arg(riqiOf(0)));
    curvefill::fill(*store_, *chart_, tag, QStringLiteral("caption"), QStringLiteral("a.com"));
    QCOMPARE(int(chart_->points().size()), 1);
    QCOMPARE(chart_->points().front().y, y);
}

// An empty site matches no rows; the title is still set with an empty site, and both value ranges
// stay at 868..1430.
void CurveFillTest::noRowsKeepsTheTops() {
    curvefill::fill(*store_, *chart_, 1, Baidu, QString());
    QVERIFY(chart_->points().empty());
    QCOMPARE(chart_->title(), QStringLiteral("   ") + Baidu);
    QCOMPARE(chart_->range(Axis::Left), (Range{868, 1430}));
    QCOMPARE(chart_->range(Axis::Right), (Range{868, 1430}));
}

// Rows are read newest first: 40 and 30 are plotted, then 'lots' throws. Day 0 is never read, the
// two points stay in date order, and the range is 0..44 from 40.
void CurveFillTest::aValueThatIsNoNumberStopsThere() {
    addSeries(QStringLiteral("a.com"), "google", {"10", "'lots'", "30", "40"});
    QVERIFY_THROWS_EXCEPTION(QuorvaneError,
                             curvefill::fill(*store_, *chart_, 2, Baidu, QStringLiteral("a.com")));
    // The newer points, read first, stay at the right; the older are not read.
    QCOMPARE(int(chart_->points().size()), 2);
    QCOMPARE(chart_->points()[0].y, 30.0);
    QCOMPARE(chart_->points()[0].x, *curvefill::timeOf(riqiOf(2)));
    QCOMPARE(chart_->points()[1].y, 40.0);
    // The axes show what was drawn.
    QCOMPARE(chart_->range(Axis::Left), (Range{0, 44}));
}

// Tag 7 names no curve, so fill throws before touching the chart: title, points and ranges stay as
// they were.
void CurveFillTest::unknownCurveChangesNothing() {
    addSeries(QStringLiteral("a.com"), "baidu", {"10"});
    chart_->setTitle(QStringLiteral("before"));
    QVERIFY_THROWS_EXCEPTION(QuorvaneError,
                             curvefill::fill(*store_, *chart_, 7, Baidu, QStringLiteral("a.com")));
    QCOMPARE(chart_->title(), QStringLiteral("before"));
    QVERIFY(chart_->points().empty());
    QCOMPARE(chart_->range(Axis::Left), (Range{868, 1430}));
}

// NULL (nothing measured), -1 (not asked) and -2 (no figure) are gaps at
// their dates: the line breaks there instead of dropping.
void CurveFillTest::gapsAtTheirDates_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("NULL") << "NULL";
    QTest::newRow("-1") << "-1";
    QTest::newRow("-2") << "-2";
}

// The middle row is a point marked as gap at its own date; plottedCount counts only the other two,
// and the top 33 comes from 30.
void CurveFillTest::gapsAtTheirDates() {
    QFETCH(QString, stored);
    addSeries(QStringLiteral("a.com"), "google", {"10", stored, "30"});
    curvefill::fill(*store_, *chart_, 2, Baidu, QStringLiteral("a.com"));
    QCOMPARE(int(chart_->points().size()), 3);
    QCOMPARE(chart_->plottedCount(), 2);
    const QList<bool> gaps{false, true, false};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(chart_->points()[size_t(i)].gap, gaps[i]);
        QCOMPARE(chart_->points()[size_t(i)].x, *curvefill::timeOf(riqiOf(i)));
    }
    QCOMPARE(chart_->points()[0].y, 10.0);
    QCOMPARE(chart_->points()[2].y, 30.0);
    QCOMPARE(chart_->range(Axis::Left), (Range{0, 33}));
}

// Points sit at their dates: a day, then nine days, then six hours.
void CurveFillTest::pointsPlacedByDate() {
    // The last riqi cannot be read as a date, so only four of the five rows become points.
    for (const QString& riqi : {QStringLiteral("2024-03-01 12:00:00"), QStringLiteral("2024-03-02 12:00:00"),
                                QStringLiteral("2024-03-11 12:00:00"), QStringLiteral("2024-03-11 18:00:00"),
                                QStringLiteral("not a date")})
        testdata::sql(
            path_,
            QStringLiteral("INSERT INTO Data (site, riqi, baidu) VALUES ('a.com', '%1', 5)").arg(riqi));
    curvefill::fill(*store_, *chart_, 1, Baidu, QStringLiteral("a.com"));
    // A riqi that is no date has no place in time.
    QCOMPARE(int(chart_->points().size()), 4);
    QList<double> steps;
    for (size_t i = 1; i < 4; ++i)
        steps << chart_->points()[i].x - chart_->points()[i - 1].x;
    // Differences in seconds between neighbouring points: one day, nine days, six hours.
    QCOMPARE(steps, (QList<double>{86400, 9 * 86400, 6 * 3600}));
}

// Seconds since 1970-01-01 00:00 with riqi read as UTC; for example 2024-03-01 is 1709251200, and
// 12:34:56 adds 45296. A date alone means midnight, while dates or hours that do not exist give no
// value.
void CurveFillTest::timeOf_data() {
    QTest::addColumn<QString>("riqi");
    QTest::addColumn<double>("seconds"); // NaN: no date
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("epoch") << "1970-01-01 00:00:00" << 0.0;
    QTest::newRow("date and time") << "2024-03-01 12:34:56" << 1709296496.0;
    QTest::newRow("date alone") << "2024-03-01" << 1709251200.0;
    QTest::newRow("before 1970") << "1899-12-30 06:00:00" << -2209140000.0;
    QTest::newRow("leap day") << "2024-02-29 00:00:00" << 1709164800.0;
    QTest::newRow("no such day") << "2023-02-29 00:00:00" << nan;
    QTest::newRow("no such hour") << "2024-03-01 24:00:00" << nan;
    QTest::newRow("text") << "yesterday" << nan;
    QTest::newRow("empty") << "" << nan;
}

void CurveFillTest::timeOf() {
    QFETCH(QString, riqi);
    QFETCH(double, seconds);
    const std::optional<double> got = curvefill::timeOf(riqi);
    // NaN in the table means no value is expected; if one came back anyway, it is printed.
    if (std::isnan(seconds))
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
    else
        QCOMPARE(got, std::optional<double>(seconds));
}

// No application window is needed, so the test runs without a GUI.
QTEST_GUILESS_MAIN(CurveFillTest)
#include "tst_curvefill.moc"
