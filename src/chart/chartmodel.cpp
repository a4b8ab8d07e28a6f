/*
 * Keeps the chart's series sorted by X in a deque, along with running extents of X over all points
 * and Y over the non-gap points, the title, and one state per axis. Each change that stores
 * something emits changed(), though setTitle and setAutomatic return silently when nothing
 * differs. range() decides what an axis shows: its extent while automatic and there is data to
 * follow, otherwise its stored range. setAutomatic, setMinimum and setMaximum start from range(),
 * so they build on what was shown.
 */
#include "chart/chartmodel.h"

#include "common/quorvaneerror.h"

#include <algorithm>
#include <cmath>

namespace {

// Left and right follow Y of the plotted points; bottom and top follow X.
bool isVertical(ChartModel::Axis a) {
    return a == ChartModel::Axis::Left || a == ChartModel::Axis::Right;
}

// Twelve significant digits keep axis ends readable in messages: 0.1 + 0.2 shows as 0.3.
QString number(double v) {
    return QString::number(v, 'g', 12);
}

} // namespace

ChartModel::ChartModel(QObject* parent) : QObject(parent) {}

void ChartModel::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    emit changed();
}

void ChartModel::insert(const Point& point) {
    // History points mostly arrive newest first, each left of the others, or
    // in time order, each right of them: both ends are O(1).
    const double x = point.x;
    if (points_.empty() || x >= points_.back().x)
        points_.push_back(point);
    else if (x < points_.front().x)
        points_.push_front(point);
    else {
        // upper_bound finds the first point with a larger X, so an equal X lands after its equals:
        // inserting 2 into X 1, 2, 2, 5 puts it just before 5.
        auto at = std::upper_bound(points_.begin(), points_.end(), x,
                                   [](double v, const Point& p) { return v < p.x; });
        points_.insert(at, point);
    }
    // A first point restarts the extent, since after clearPoints the stored {0, 0} would otherwise
    // pull 0 into min or max.
    xExtent_ =
        points_.size() == 1 ? Range{x, x} : Range{std::min(xExtent_.min, x), std::max(xExtent_.max, x)};
    // Gaps widen only the X extent; their y of 0 never reaches yExtent_.
    if (!point.gap) {
        const double y = point.y;
        yExtent_ = plotted_ == 0 ? Range{y, y} : Range{std::min(yExtent_.min, y), std::max(yExtent_.max, y)};
        ++plotted_;
    }
    emit changed();
}

void ChartModel::addPoint(double x, double y, const QString& label) {
    insert({x, y, label, false});
}

void ChartModel::addGap(double x, const QString& label) {
    insert({x, 0, label, true});
}

void ChartModel::clearPoints() {
    points_.clear();
    // Axis states stay as they were; automatic axes fall back to their stored ranges until points
    // arrive.
    xExtent_ = yExtent_ = {};
    plotted_ = 0;
    emit changed();
}

// For example, 42.0 shows as "42", 3.5 as "3.5" and 1e20 as "1e+20".
QString ChartModel::valueText(double y) {
    // Stored values are whole numbers; beyond 2^53 a double no longer holds
    // every one of them, so those show in exponent form rather than made-up
    // digits.
    if (std::isfinite(y) && y == std::floor(y) && std::abs(y) < 9007199254740992.0)
        return QString::number(qint64(y));
    return QString::number(y, 'g', 15);
}

QString ChartModel::describe(size_t index) const {
    // An index past the end gives an empty text.
    if (index >= points_.size())
        return {};
    const Point& p = points_[index];
    return QStringLiteral("日期：%1\n数值：%2").arg(p.label, p.gap ? QStringLiteral("-") : valueText(p.y));
}

ChartModel::Range ChartModel::xExtent() const {
    return xExtent_;
}
ChartModel::Range ChartModel::yExtent() const {
    return yExtent_;
}

ChartModel::Range ChartModel::range(Axis axis) const {
    const AxisState& a = axis_(axis);
    // With only gaps, an automatic vertical axis has nothing to follow and shows its stored range.
    if (a.automatic && isVertical(axis) && plotted_ > 0)
        return yExtent_;
    if (a.automatic && !isVertical(axis) && !points_.empty())
        return xExtent_;
    return a.range;
}

void ChartModel::setAutomatic(Axis axis, bool on) {
    AxisState& a = axis_(axis);
    if (a.automatic == on)
        return;
    // The shown range is stored before the flip, so switching off freezes it.
    a.range = range(axis);
    a.automatic = on;
    emit changed();
}

void ChartModel::setMinimum(Axis axis, double value) {
    // Checked against the shown range: with {0, 10} shown, setMinimum(12) throws before anything
    // is stored.
    const Range now = range(axis);
    if (value > now.max)
        throw QuorvaneError(
            QStringLiteral("坐标轴的最小值 %1 不能大于最大值 %2").arg(number(value), number(now.max)));
    AxisState& a = axis_(axis);
    a.range = {value, now.max};
    emit changed();
}

void ChartModel::setMaximum(Axis axis, double value) {
    const Range now = range(axis);
    if (value < now.min)
        throw QuorvaneError(
            QStringLiteral("坐标轴的最大值 %1 不能小于最小值 %2").arg(number(value), number(now.min)));
    AxisState& a = axis_(axis);
    a.range = {now.min, value};
    emit changed();
}

void ChartModel::setRange(Axis axis, double min, double max) {
    if (min > max)
        throw QuorvaneError(
            QStringLiteral("坐标轴的最小值 %1 不能大于最大值 %2").arg(number(min), number(max)));
    // Only min > max is refused; min == max is accepted.
    axis_(axis).range = {min, max};
    emit changed();
}

void ChartModel::fitValueAxes() {
    if (plotted_ == 0)
        return;
    // For Y from 5 to 105 the axes run from 0 to 115.5; for -20 to 80, from -20 to 90.
    const double bottom = std::min(0.0, yExtent_.min);
    double top = yExtent_.max + (yExtent_.max - bottom) * 0.1;
    // All values 0 give top == bottom, so the span becomes 0 to 1.
    if (!(top > bottom))
        top = bottom + 1;
    for (Axis axis : {Axis::Left, Axis::Right}) {
        AxisState& a = axis_(axis);
        // Fixed axes stop following later insertions.
        a.automatic = false;
        a.range = {bottom, top};
    }
    emit changed();
}
