#include "chart/ui/chartwidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

using Range = ChartModel::Range;
using Axis = ChartModel::Axis;

constexpr int kTick = 4;           // axis tick length, outward
constexpr int kMinZoomPixels = 8;  // a smaller drag is a click
constexpr double kHoverRadius = 6; // pixels from a point that still show it

} // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent), model_(new ChartModel(this)) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Right-button events come here as plain mouse events: a click without a
    // drag asks for the menu, a drag pans.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(model_, &ChartModel::changed, this, [this] {
        resetView();
        hovered_ = -1;
        // A redraw adds thousands of points; one repaint request is enough.
        if (!repaintPending_) {
            repaintPending_ = true;
            update();
        }
    });
}

QString ChartWidget::footerText() {
    return QStringLiteral("Tarnwick SEO 软件系列 · support@tarnwick.example");
}

void ChartWidget::resetView() {
    viewX_.reset();
    viewY_.reset();
}

ChartModel::Range ChartWidget::shownRange(Axis axis) const {
    if ((axis == Axis::Bottom || axis == Axis::Top) && viewX_)
        return *viewX_;
    if ((axis == Axis::Left || axis == Axis::Right) && viewY_)
        return *viewY_;
    return model_->range(axis);
}

ChartGeometry ChartWidget::geometryAt(const QSize& size) const {
    return ChartGeometry(*model_, size, ChartGeometry::Fonts::from(font()), shownRange(Axis::Bottom),
                         shownRange(Axis::Left), shownRange(Axis::Right));
}

QImage ChartWidget::snapshot() const {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(backColor());
    QPainter p(&image);
    paint(p, size(), false);
    return image;
}

void ChartWidget::paintEvent(QPaintEvent*) {
    repaintPending_ = false;
    QPainter p(this);
    paint(p, size(), true);
}

// The one drawing of the chart: on screen and into the exported picture.
void ChartWidget::paint(QPainter& p, const QSize& size, bool withFeedback) const {
    const ChartGeometry g = geometryAt(size);
    const ChartColors c = colors();
    paintFrame(p, g, c);
    paintAxes(p, g, c);
    paintSeries(p, g, c);
    if (withFeedback && drag_ == Drag::Zoom) {
        const QPoint d = dragNow_ - dragStart_;
        if (d.x() > 0 && d.y() > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c.zoomFrame, 1, Qt::DotLine));
            p.drawRect(QRect(dragStart_, dragNow_).normalized());
        }
    }
}

// Background, border, title and footer.
void ChartWidget::paintFrame(QPainter& p, const ChartGeometry& g, const ChartColors& c) const {
    const ChartGeometry::Fonts fonts = ChartGeometry::Fonts::from(font());
    const QRect all(QPoint(0, 0), g.size);
    p.fillRect(all, c.back);
    p.setPen(c.border);
    p.setBrush(Qt::NoBrush);
    p.drawRect(all.adjusted(0, 0, -1, -1));

    // Title, one line.
    p.setFont(fonts.title);
    p.setPen(c.title);
    p.drawText(g.title, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(fonts.title).elidedText(model_->title(), Qt::ElideRight, g.title.width()));

    // Footer: the maker's contact line, right-aligned.
    p.setFont(fonts.footer);
    p.setPen(c.footer);
    p.drawText(g.footer, Qt::AlignRight | Qt::AlignVCenter, footerText());
}

void ChartWidget::paintAxes(QPainter& p, const ChartGeometry& g, const ChartColors& c) const {
    const QRect& plot = g.plot;
    p.setFont(ChartGeometry::Fonts::from(font()).label);
    // Left axis: silver grid, ticks and labels; the right axis mirrors it.
    for (const ChartGeometry::Label& l : g.leftLabels) {
        p.setPen(QPen(c.grid, 1, Qt::DotLine));
        p.drawLine(plot.left() + 1, l.at, plot.right() - 1, l.at);
        p.setPen(c.axis);
        p.drawLine(plot.left() - kTick, l.at, plot.left() - 1, l.at);
        p.setPen(c.label);
        p.drawText(l.box, Qt::AlignRight | Qt::AlignVCenter, l.text);
    }
    for (const ChartGeometry::Label& l : g.rightLabels) {
        p.setPen(c.axis);
        p.drawLine(plot.right() + 1, l.at, plot.right() + kTick, l.at);
        p.setPen(c.label);
        p.drawText(l.box, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
    // Bottom axis: dates (numbers before the first draw), a faint line up
    // from each.
    for (const ChartGeometry::Label& l : g.bottomLabels) {
        p.setPen(QPen(c.bottomGrid, 1, Qt::DotLine));
        p.drawLine(l.at, plot.top() + 1, l.at, plot.bottom() - 1);
        p.setPen(c.axis);
        p.drawLine(l.at, plot.bottom() + 1, l.at, plot.bottom() + kTick);
        p.setPen(c.label);
        p.drawText(l.box, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
    // Axis lines, 1 pixel; no top axis.
    p.setPen(c.axis);
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    p.drawLine(plot.right(), plot.top(), plot.right(), plot.bottom());
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
}

void ChartWidget::paintSeries(QPainter& p, const ChartGeometry& g, const ChartColors& c) const {
    // The series, 2 pixels, no point markers, kept inside the axes (a zoom
    // leaves parts of it outside). A gap breaks the line; a point alone
    // between gaps is a dot.
    const std::vector<QPolygonF> pieces = g.pieces();
    if (pieces.empty())
        return;
    const bool dense = g.dense();
    p.save();
    p.setClipRect(g.plot.adjusted(1, 1, -1, -1));
    // A dense line shows no joins and no smoothing, and both cost much.
    p.setRenderHint(QPainter::Antialiasing, !dense);
    const QPen pen(c.series, 2, Qt::SolidLine, Qt::RoundCap, dense ? Qt::BevelJoin : Qt::RoundJoin);
    for (const QPolygonF& piece : pieces) {
        const QRectF bounds = piece.boundingRect();
        if (bounds.width() < 0.5 && bounds.height() < 0.5) {
            // Nothing to stroke: a dot of the line's colour, as thick as the
            // line where thousands of them stand close.
            if (dense) {
                p.fillRect(QRectF(piece.first() - QPointF(0.5, 0.5), QSizeF(2, 2)), c.series);
            } else {
                p.setPen(pen);
                p.setBrush(c.series);
                p.drawEllipse(piece.first(), 2.0, 2.0);
            }
        } else if (dense) {
            // A dense zig-zag stroked 2 pixels wide makes one huge
            // self-overlapping outline; two 1-pixel lines side by side give the
            // same picture at a fraction of the cost.
            p.setPen(QPen(c.series, 1));
            p.drawPolyline(piece);
            p.drawPolyline(piece.translated(1, 0));
        } else {
            p.setPen(pen);
            p.drawPolyline(piece);
        }
    }
    p.restore();
}

void ChartWidget::showPointUnder(const QMouseEvent* event) {
    const ChartGeometry g = geometryNow();
    const QPointF pos = event->position();
    const qsizetype at = g.plot.contains(pos.toPoint()) ? g.pointNear(pos, kHoverRadius) : -1;
    if (at < 0) {
        hidePoint();
        return;
    }
    hovered_ = at;
    const ChartModel::Point& pt = model_->points()[size_t(at)];
    const QPoint centre = QPointF(g.mapX(pt.x), g.mapY(pt.y)).toPoint();
    const int r = int(std::ceil(kHoverRadius));
    // The tip stays while the mouse is within the point's reach.
    QToolTip::showText(event->globalPosition().toPoint(), model_->describe(size_t(at)), this,
                       QRect(centre - QPoint(r, r), QSize(2 * r + 1, 2 * r + 1)));
}

void ChartWidget::hidePoint() {
    if (hovered_ < 0)
        return;
    hovered_ = -1;
    QToolTip::hideText();
}

void ChartWidget::leaveEvent(QEvent* event) {
    hidePoint();
    QWidget::leaveEvent(event);
}

void ChartWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    if (drag_ != Drag::None)
        return;
    hidePoint();
    dragButton_ = event->button();
    dragStart_ = dragNow_ = event->position().toPoint();
    dragMoved_ = false;
    if (event->button() == Qt::LeftButton) {
        drag_ = Drag::Zoom;
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        drag_ = Drag::Pan;
        panStartX_ = shownRange(Axis::Bottom);
    } else {
        dragButton_ = Qt::NoButton;
    }
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved();
    if (drag_ == Drag::None) {
        showPointUnder(event);
        return;
    }
    dragNow_ = event->position().toPoint();
    const QPoint d = dragNow_ - dragStart_;
    if (d.manhattanLength() >= 3)
        dragMoved_ = true;
    if (drag_ == Drag::Pan && dragMoved_) {
        // Shifted by what the drag covers on the axis as it was shown.
        viewX_ = panStartX_;
        const ChartGeometry g = geometryNow();
        const double shift = g.xAt(g.area().left()) - g.xAt(g.area().left() + d.x());
        viewX_ = Range{g.x.min + shift, g.x.max + shift};
    }
    update();
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::None || event->button() != dragButton_)
        return;
    dragNow_ = event->position().toPoint();
    const Drag drag = drag_;
    drag_ = Drag::None;
    dragButton_ = Qt::NoButton;
    const QPoint d = dragNow_ - dragStart_;
    if (drag == Drag::Pan) {
        if (!dragMoved_ && event->button() == Qt::RightButton)
            emit menuRequested(event->globalPosition().toPoint());
    } else if (d.x() > 0 && d.y() > 0 && std::max(d.x(), d.y()) >= kMinZoomPixels) {
        const ChartGeometry g = geometryNow();
        viewX_ = Range{g.xAt(dragStart_.x()), g.xAt(dragNow_.x())};
        viewY_ = Range{g.yAt(dragNow_.y()), g.yAt(dragStart_.y())};
    } else if ((d.x() < 0 || d.y() < 0) && d.manhattanLength() >= kMinZoomPixels) {
        resetView();
    }
    update();
}
