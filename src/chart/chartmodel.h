#pragma once

#include <QObject>
#include <QString>
#include <deque>

// What the history chart shows, without any drawing: one line series, a title
// and four axes. The widget paints it; the main window's handlers fill it.
class ChartModel : public QObject {
    Q_OBJECT
public:
    enum class Axis { Left, Right, Bottom, Top };

    struct Point {
        double x = 0;
        double y = 0;
        QString label;
    };

    struct Range {
        double min = 0;
        double max = 0;
        bool operator==(const Range&) const = default;
    };

    explicit ChartModel(QObject* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    // The series, always in ascending X order. A point is inserted after
    // those with the same or a smaller X.
    const std::deque<Point>& points() const { return points_; }
    void addPoint(double x, double y, const QString& label);
    void clearPoints();

    // An automatic axis follows the series (X for the bottom and top axes, Y
    // for the left and right ones); with no points it keeps its own range.
    // Switching it off keeps the range it showed.
    bool isAutomatic(Axis axis) const { return axis_(axis).automatic; }
    void setAutomatic(Axis axis, bool on);

    // The range the axis shows now.
    Range range(Axis axis) const;
    double minimum(Axis axis) const { return range(axis).min; }
    double maximum(Axis axis) const { return range(axis).max; }
    // Both throw QuorvaneError and change nothing when the new end would pass
    // the other one (a minimum above the maximum, a maximum below the minimum).
    void setMinimum(Axis axis, double value);
    void setMaximum(Axis axis, double value);
    // Sets both ends at once; throws when min > max.
    void setRange(Axis axis, double min, double max);

    // The smallest and largest X and Y among the points (nothing when empty).
    Range xExtent() const;
    Range yExtent() const;

signals:
    void changed();

private:
    struct AxisState {
        bool automatic = true;
        Range range{0, 0};
    };
    const AxisState& axis_(Axis a) const { return axes_[int(a)]; }
    AxisState& axis_(Axis a) { return axes_[int(a)]; }
    void extentChanged();

    QString title_;
    std::deque<Point> points_;
    AxisState axes_[4];
    // Kept up to date on insertion so that ranges are cheap to ask.
    Range xExtent_, yExtent_;
};
