#include "chart/chartmodel.h"

#include "common/quorvaneerror.h"

#include <algorithm>

namespace {

bool isVertical(ChartModel::Axis a) {
    return a == ChartModel::Axis::Left || a == ChartModel::Axis::Right;
}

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

void ChartModel::addPoint(double x, double y, const QString& label) {
    // History points mostly arrive newest first, each left of the others, or
    // in time order, each right of them: both ends are O(1).
    if (points_.empty() || x >= points_.back().x)
        points_.push_back({x, y, label});
    else if (x < points_.front().x)
        points_.push_front({x, y, label});
    else {
        auto at = std::upper_bound(points_.begin(), points_.end(), x,
                                   [](double v, const Point& p) { return v < p.x; });
        points_.insert(at, {x, y, label});
    }
    if (points_.size() == 1) {
        xExtent_ = {x, x};
        yExtent_ = {y, y};
    } else {
        xExtent_ = {std::min(xExtent_.min, x), std::max(xExtent_.max, x)};
        yExtent_ = {std::min(yExtent_.min, y), std::max(yExtent_.max, y)};
    }
    emit changed();
}

void ChartModel::clearPoints() {
    points_.clear();
    xExtent_ = yExtent_ = {};
    emit changed();
}

ChartModel::Range ChartModel::xExtent() const {
    return xExtent_;
}
ChartModel::Range ChartModel::yExtent() const {
    return yExtent_;
}

ChartModel::Range ChartModel::range(Axis axis) const {
    const AxisState& a = axis_(axis);
    if (!a.automatic || points_.empty())
        return a.range;
    return isVertical(axis) ? yExtent_ : xExtent_;
}

void ChartModel::setAutomatic(Axis axis, bool on) {
    AxisState& a = axis_(axis);
    if (a.automatic == on)
        return;
    a.range = range(axis);
    a.automatic = on;
    emit changed();
}

void ChartModel::setMinimum(Axis axis, double value) {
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
    axis_(axis).range = {min, max};
    emit changed();
}
