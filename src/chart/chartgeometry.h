#pragma once

#include "chart/chartmodel.h"

#include <QFont>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

// Where everything of the history chart goes at one size: title, footer, the
// plot rectangle, the value axes' labels, the date labels along the bottom
// and the pieces of the line. The widget paints from it and asks it which
// point lies under the mouse; nothing here needs a window.
class ChartGeometry {
public:
    using Range = ChartModel::Range;

    struct Fonts {
        QFont title, footer, label;
        // The chart's fonts on the widget's own font.
        static Fonts from(const QFont& base);
    };

    // One axis label: the pixel of its tick along the axis, its text and the
    // box the text is drawn in.
    struct Label {
        int at = 0;
        QString text;
        QRect box;
    };

    // x, left and right are the ranges to show, zoom and pan included. The
    // model must outlive the geometry.
    ChartGeometry(const ChartModel& model, QSize size, const Fonts& fonts, Range x, Range left, Range right);

    QSize size;
    QRect inner;          // inside the border and the margins
    QRect title;          // one line at the top
    QRect footer;         // one line at the foot
    QRect plot;           // the rectangle the axes frame
    Range x, left, right; // what is shown; never empty, never NaN
    std::vector<Label> leftLabels, rightLabels, bottomLabels;

    // Points go into the plot rectangle less a small inset, so that a dot or
    // a 2 pixel line at an end stays inside it.
    QRectF area() const;
    double mapX(double v) const;
    double mapY(double v) const; // on the left axis
    double mapRightY(double v) const;
    double xAt(double px) const;
    double yAt(double py) const; // on the left axis

    // The line: one polyline for each run of plotted points between gaps, in
    // time order; a run of one point is a polygon of one point (a dot). With
    // far more points than pixel columns each column keeps only its lowest
    // and highest point, in time order: dense() says so.
    std::vector<QPolygonF> pieces() const;
    bool dense() const;

    // The plotted point nearest to pos within radius pixels, as an index into
    // the model's points; -1 when there is none.
    qsizetype pointNear(QPointF pos, double radius = 6) const;

    // The bottom axis shows dates once there are points; before that plain
    // numbers.
    bool datesAlongBottom() const { return !model_.points().empty(); }

private:
    void placeBottomLabels(const QFont& font);
    // The first and one past the last point that can show with the bottom
    // axis' range, with one more on each side for the line that leaves it.
    std::pair<size_t, size_t> shownPoints() const;

    const ChartModel& model_;
};
