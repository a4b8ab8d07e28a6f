#pragma once

#include "chart/chartcolors.h"
#include "chart/chartgeometry.h"
#include "chart/chartmodel.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>

class QPainter;

// The history chart: paints a ChartModel as a flat line chart with a title,
// a footer line, value axes left and right and dates along the bottom; the
// line breaks at gaps. The mouse zooms by dragging a rectangle down and to
// the right, undoes the zoom by dragging up or to the left, and pans sideways
// with the right or middle button; a right click that does not drag asks for
// the menu. Resting the mouse near a point shows its date and value. Zoom and
// pan only change what is shown; any change of the model shows its own ranges
// again. The colours follow the widget's palette (ChartColors).
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget* parent = nullptr);

    ChartModel* model() const { return model_; }

    // The maker's contact line at the foot of the chart.
    static QString footerText();
    ChartColors colors() const { return ChartColors::forPalette(palette()); }
    QColor seriesColor() const { return colors().series; }
    // The panel colour behind everything (the back wall is left clear).
    QColor backColor() const { return colors().back; }

    // The chart as shown, at the widget's size, without any drag feedback.
    QImage snapshot() const;

    // The ranges shown now, zoom and pan included.
    ChartModel::Range shownRange(ChartModel::Axis axis) const;
    bool isZoomed() const { return viewX_.has_value() || viewY_.has_value(); }
    // Where everything goes at the widget's size now.
    ChartGeometry geometryNow() const { return geometryAt(size()); }
    // The rectangle the axes frame, in widget coordinates.
    QRect plotRect() const { return geometryNow().plot; }

signals:
    void mouseMoved();
    // A right click without dragging: the chart menu should open here.
    void menuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ChartGeometry geometryAt(const QSize& size) const;
    void paint(QPainter& p, const QSize& size, bool withFeedback) const;
    void paintFrame(QPainter& p, const ChartGeometry& g, const ChartColors& c) const;
    void paintAxes(QPainter& p, const ChartGeometry& g, const ChartColors& c) const;
    void paintSeries(QPainter& p, const ChartGeometry& g, const ChartColors& c) const;
    void resetView();
    void showPointUnder(const QMouseEvent* event);
    void hidePoint();

    ChartModel* model_;
    std::optional<ChartModel::Range> viewX_; // bottom axis while zoomed or panned
    std::optional<ChartModel::Range> viewY_; // both vertical axes while zoomed

    bool repaintPending_ = false;
    qsizetype hovered_ = -1; // the point whose tooltip shows

    enum class Drag { None, Zoom, Pan };
    Drag drag_ = Drag::None;
    Qt::MouseButton dragButton_ = Qt::NoButton;
    QPoint dragStart_;
    QPoint dragNow_;
    bool dragMoved_ = false;
    ChartModel::Range panStartX_;
};
