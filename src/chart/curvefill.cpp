#include "chart/curvefill.h"

#include "chart/chartmodel.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "history/sourcefields.h"

namespace curvefill {

void fill(HistoryStore& store, ChartModel& chart, int curveTag, const QString& curveName,
          const QString& site) {
    using Axis = ChartModel::Axis;

    // The curve's field; only the source table names it.
    const int source = sourcetable::sourceOfCurveTag(curveTag);
    if (source < 0)
        throw QuorvaneError(QStringLiteral("没有编号为 %1 的曲线").arg(curveTag));
    const HistoryStore::Field field = sourcefields::of(source);

    // The largest stored value; a failure leaves the chart as it was.
    const QString maxint = store.maxOf(field, site);

    chart.clearPoints();
    chart.setTitle(site + QStringLiteral("   ") + curveName);
    chart.setAutomatic(Axis::Left, false);
    chart.setMinimum(Axis::Left, -2);
    chart.setAutomatic(Axis::Right, false);
    chart.setMinimum(Axis::Right, -2);

    // Both tops at 110 % of the largest value. No rows, a value that is no
    // number, or a top below the minimum keep the old maxima; the two axes
    // always show the same range.
    bool ok = false;
    const double m = maxint.trimmed().toDouble(&ok);
    const double top = m + m * 0.1;
    if (ok && !(top < chart.minimum(Axis::Left))) {
        chart.setMaximum(Axis::Left, top);
        chart.setMaximum(Axis::Right, top);
    }

    const std::vector<HistoryStore::CurvePoint> rows = store.curve(field, site);
    qsizetype n = qsizetype(rows.size());

    // The bottom axis follows the points again, whatever zoom or pan did.
    chart.setAutomatic(Axis::Bottom, false);
    chart.setAutomatic(Axis::Bottom, true);

    // Newest first: each point lands left of the ones before it. A value
    // that is no number stops here; the newer points stay.
    for (const HistoryStore::CurvePoint& row : rows) {
        --n;
        // An empty field: that run measured nothing here, so there is no point.
        if (row.value.isEmpty())
            continue;
        bool valueOk = false;
        const double y = row.value.trimmed().toDouble(&valueOk);
        if (!valueOk)
            throw QuorvaneError(QStringLiteral("%1 在 %2 的记录没有有效的数值（“%3”），曲线只画到这里")
                                    .arg(site, row.riqi, row.value));
        chart.addPoint(double(n), y, row.riqi);
    }
}

} // namespace curvefill
