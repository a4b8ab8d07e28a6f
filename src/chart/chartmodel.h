#pragma once

#include <QObject>
#include <QString>
#include <deque>

// What the history chart shows, without any drawing: one line series, a title
// and four axes. The widget paints it; the main window's handlers fill it.
// The history's X values are dates and times: seconds since 1970-01-01
// 00:00 of the riqi as it reads, with no time zone.
class ChartModel : public QObject {
    Q_OBJECT
public:
    enum class Axis { Left, Right, Bottom, Top };

    // A point of the series, or a gap: a row with no value to plot, where
    // the line breaks.
    struct Point {
        double x = 0;
        double y = 0;
        QString label;
        bool gap = false;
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
    void addGap(double x, const QString& label);
    void clearPoints();
    // The points that are no gap.
    qsizetype plottedCount() const { return plotted_; }
    // What hovering over a point tells: its label (the date) and its value.
    QString describe(size_t index) const;
    static QString valueText(double y);

    // An automatic axis follows the series (X for the bottom and top axes, Y
    // of the plotted points for the left and right ones); with nothing to
    // follow it keeps its own range.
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

    // Fixes both vertical axes on the plotted values: from 0 (or the smallest
    // value, when below) to a tenth of that span above the largest, so that
    // both show the same range and nothing touches the top. With nothing
    // plotted they keep their ranges.
    void fitValueAxes();

    // The smallest and largest X among the points, gaps included, and Y
    // among the plotted points ({0, 0} when there are none).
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
    void insert(const Point& point);

    QString title_;
    std::deque<Point> points_;
    AxisState axes_[4];
    // Kept up to date on insertion so that ranges are cheap to ask.
    Range xExtent_, yExtent_;
    qsizetype plotted_ = 0;
};
