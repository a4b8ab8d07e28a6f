// Filling the chart with a site's curve, with no window.
#include "chart/chartmodel.h"
#include "chart/curvefill.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "support/testdata.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Axis = ChartModel::Axis;
using Range = ChartModel::Range;
const QString Baidu = QStringLiteral("百度历史收录曲线");

QString riqiOf(int day) {
    return QDateTime(QDate(2024, 3, 1).addDays(day), QTime(12, 0))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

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
    void anEmptyFieldGivesNoPoint();

private:
    // Rows of one site, oldest first, in one field; "null" stores NULL.
    void addSeries(const QString& site, const char* field, const QStringList& oldestFirst);
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<ChartModel> chart_;
};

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

void CurveFillTest::addSeries(const QString& site, const char* field, const QStringList& oldestFirst) {
    for (int i = 0; i < oldestFirst.size(); ++i)
        testdata::sql(path_, QStringLiteral("INSERT INTO Data (site, riqi, %1) VALUES ('%2', '%3', %4)")
                                 .arg(QLatin1String(field), site, riqiOf(i), oldestFirst[i]));
}

void CurveFillTest::pointsAndTops_data() {
    QTest::addColumn<QStringList>("values"); // oldest first
    QTest::addColumn<double>("top");

    QTest::newRow("100 250 200") << QStringList{"100", "250", "200"} << 275.0;
    QTest::newRow("all -1") << QStringList{"-1", "-1"} << -1.1;
    QTest::newRow("all 0") << QStringList{"0", "0", "0"} << 0.0;
    // -2.2 is below the minimum: the tops stay where they were.
    QTest::newRow("all -2") << QStringList{"-2", "-2"} << 1430.0;
    QTest::newRow("one row") << QStringList{"7"} << 7.7;
}

void CurveFillTest::pointsAndTops() {
    QFETCH(QStringList, values);
    QFETCH(double, top);
    addSeries(QStringLiteral("a.com"), "baidu", values);
    addSeries(QStringLiteral("other.com"), "baidu", {"99999"});

    curvefill::fill(*store_, *chart_, 1, Baidu, QStringLiteral("a.com"));

    QCOMPARE(chart_->title(), QStringLiteral("a.com   ") + Baidu);
    for (Axis axis : {Axis::Left, Axis::Right}) {
        QCOMPARE(chart_->minimum(axis), -2.0);
        QCOMPARE(chart_->maximum(axis), top);
        QVERIFY(!chart_->isAutomatic(axis));
    }
    QVERIFY(chart_->isAutomatic(Axis::Bottom));
    QCOMPARE(int(chart_->points().size()), int(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        const ChartModel::Point& p = chart_->points()[size_t(i)];
        QCOMPARE(p.x, double(i));
        QCOMPARE(p.y, values[i].toDouble());
        QCOMPARE(p.label, riqiOf(i));
    }
}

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

void CurveFillTest::noRowsKeepsTheTops() {
    curvefill::fill(*store_, *chart_, 1, Baidu, QString());
    QVERIFY(chart_->points().empty());
    QCOMPARE(chart_->title(), QStringLiteral("   ") + Baidu);
    QCOMPARE(chart_->range(Axis::Left), (Range{-2, 1430}));
    QCOMPARE(chart_->range(Axis::Right), (Range{-2, 1430}));
}

void CurveFillTest::aValueThatIsNoNumberStopsThere() {
    addSeries(QStringLiteral("a.com"), "google", {"10", "'lots'", "30", "40"});
    QVERIFY_THROWS_EXCEPTION(QuorvaneError,
                             curvefill::fill(*store_, *chart_, 2, Baidu, QStringLiteral("a.com")));
    // The newer points, read first, stay at the right; the older are not read.
    QCOMPARE(int(chart_->points().size()), 2);
    QCOMPARE(chart_->points()[0].y, 30.0);
    QCOMPARE(chart_->points()[0].x, 2.0);
    QCOMPARE(chart_->points()[1].y, 40.0);
    // The largest value is that text, no number: the tops stay as they were.
    QCOMPARE(chart_->maximum(Axis::Left), 1430.0);
}

void CurveFillTest::unknownCurveChangesNothing() {
    addSeries(QStringLiteral("a.com"), "baidu", {"10"});
    chart_->setTitle(QStringLiteral("before"));
    QVERIFY_THROWS_EXCEPTION(QuorvaneError,
                             curvefill::fill(*store_, *chart_, 7, Baidu, QStringLiteral("a.com")));
    QCOMPARE(chart_->title(), QStringLiteral("before"));
    QVERIFY(chart_->points().empty());
    QCOMPARE(chart_->range(Axis::Left), (Range{868, 1430}));
}

// A run that measured nothing for the field stored NULL: no point there, and
// the older points are drawn all the same.
void CurveFillTest::anEmptyFieldGivesNoPoint() {
    addSeries(QStringLiteral("a.com"), "google", {"10", "NULL", "30"});
    curvefill::fill(*store_, *chart_, 2, Baidu, QStringLiteral("a.com"));
    QCOMPARE(int(chart_->points().size()), 2);
    QCOMPARE(chart_->points()[0].x, 0.0);
    QCOMPARE(chart_->points()[0].y, 10.0);
    QCOMPARE(chart_->points()[1].x, 2.0);
    QCOMPARE(chart_->points()[1].y, 30.0);
}

QTEST_GUILESS_MAIN(CurveFillTest)
#include "tst_curvefill.moc"
