#include "chart/curvefill.h"

#include "chart/chartmodel.h"
#include "common/datetext.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "history/sourcefields.h"

#include <cmath>

namespace curvefill {

namespace {

constexpr qint64 JulianDayOf1970 = 2440588;
// The stored codes of "-" (not asked) and "?" (no figure in the reply).
constexpr double NotAsked = -1, NoFigure = -2;

double secondsOf(QDate date, QTime time) {
    return double(date.toJulianDay() - JulianDayOf1970) * 86400.0 + time.msecsSinceStartOfDay() / 1000.0;
}

// Two digits at text[at], or -1.
int twoDigits(const QString& text, qsizetype at) {
    const QChar a = text[at], b = text[at + 1];
    if (!a.isDigit() || !b.isDigit() || a.unicode() > '9' || b.unicode() > '9')
        return -1;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

} // namespace

std::optional<double> timeOf(const QString& riqi) {
    // The store's own form, "2024-03-01 12:00:00" or "2024-03-01", read
    // without a parse per row: a curve has thousands of them.
    if ((riqi.size() == 19 || riqi.size() == 10) && riqi[4] == QLatin1Char('-') &&
        riqi[7] == QLatin1Char('-')) {
        const int y1 = twoDigits(riqi, 0), y2 = twoDigits(riqi, 2), mo = twoDigits(riqi, 5),
                  d = twoDigits(riqi, 8);
        const QDate date(y1 * 100 + y2, mo, d);
        if (y1 >= 0 && y2 >= 0 && date.isValid()) {
            if (riqi.size() == 10)
                return secondsOf(date, QTime(0, 0));
            if (riqi[10] == QLatin1Char(' ') && riqi[13] == QLatin1Char(':') &&
                riqi[16] == QLatin1Char(':')) {
                const QTime time(twoDigits(riqi, 11), twoDigits(riqi, 14), twoDigits(riqi, 17));
                if (time.isValid())
                    return secondsOf(date, time);
            }
        }
    }
    if (const auto when = datetext::parse(riqi))
        return secondsOf(when->date(), when->time());
    return std::nullopt;
}

void fill(HistoryStore& store, ChartModel& chart, int curveTag, const QString& curveName,
          const QString& site) {
    using Axis = ChartModel::Axis;

    // The curve's field; only the source table names it.
    const int source = sourcetable::sourceOfCurveTag(curveTag);
    if (source < 0)
        throw QuorvaneError(QStringLiteral("没有编号为 %1 的曲线").arg(curveTag));
    const HistoryStore::Field field = sourcefields::of(source);

    // Newest first. A failure of the store leaves the chart as it was.
    const std::vector<HistoryStore::CurvePoint> rows = store.curve(field, site);

    chart.clearPoints();
    chart.setTitle(site + QStringLiteral("   ") + curveName);
    // The bottom axis follows the points again, whatever zoom or pan did.
    chart.setAutomatic(Axis::Bottom, false);
    chart.setAutomatic(Axis::Bottom, true);

    // Each point lands left of the ones before it. A value that is no
    // number stops here; the newer points stay.
    QString stoppedAt;
    for (const HistoryStore::CurvePoint& row : rows) {
        const std::optional<double> x = timeOf(row.riqi);
        if (!x)
            continue;
        // An empty field: that run measured nothing here.
        if (row.value.isEmpty()) {
            chart.addGap(*x, row.riqi);
            continue;
        }
        bool valueOk = false;
        const double y = row.value.trimmed().toDouble(&valueOk);
        if (!valueOk || !std::isfinite(y)) {
            stoppedAt = QStringLiteral("%1 在 %2 的记录没有有效的数值（“%3”），曲线只画到这里")
                            .arg(site, row.riqi, row.value);
            break;
        }
        if (y == NotAsked || y == NoFigure)
            chart.addGap(*x, row.riqi);
        else
            chart.addPoint(*x, y, row.riqi);
    }

    // Both vertical axes on what is plotted.
    chart.fitValueAxes();
    if (!stoppedAt.isEmpty())
        throw QuorvaneError(stoppedAt);
}

} // namespace curvefill
