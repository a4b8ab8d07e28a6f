#include "chart/ui/chartwidget.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Range = ChartModel::Range;
using Axis = ChartModel::Axis;
using Point = ChartModel::Point;

constexpr int kTick = 4;             // axis tick length, outward
constexpr int kGap = 3;              // between a tick and its label
constexpr int kMinZoomPixels = 8;    // a smaller drag is a click
constexpr int kMinVerticalStep = 20; // pixels between value labels, at least
constexpr int kMinLabelGap = 12;     // pixels between two bottom labels

const QColor kAxisColor(96, 96, 96);
const QColor kLabelColor(48, 48, 48);
const QColor kGridColor(192, 192, 192); // silver
const QColor kBottomGridColor(225, 225, 225);
const QColor kBorderColor(128, 128, 128);
const QColor kTitleColor(0, 0, 128);

// A range the painter can divide by.
Range drawable(Range r) {
    if (!std::isfinite(r.min) || !std::isfinite(r.max))
        return {0, 1};
    if (r.max - r.min < 1e-12 * std::max(1.0, std::abs(r.max)))
        return {r.min - 1, r.max + 1};
    return r;
}

struct Ticks {
    std::vector<double> values;
    int decimals = 0;
};

// Round steps (1, 2, 5 times a power of ten) with at most maxTicks of them.
Ticks ticksFor(Range r, int maxTicks) {
    Ticks t;
    maxTicks = std::max(1, maxTicks);
    const double span = r.max - r.min;
    const double raw = span / maxTicks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * mag;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    t.decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    const double first = std::ceil(r.min / step - 1e-9);
    for (int i = 0;; ++i) {
        const double v = (first + i) * step;
        if (v > r.max + step * 1e-9 || i > 1000)
            break;
        t.values.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    }
    return t;
}

QString tickText(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

int widestTick(const QFontMetrics& fm, const Ticks& t) {
    int w = 0;
    for (double v : t.values)
        w = std::max(w, fm.horizontalAdvance(tickText(v, t.decimals)));
    return w;
}

} // namespace

struct ChartWidget::Layout {
    QFont titleFont, footerFont, labelFont;
    QRect inner;
    QRect title;
    QRect footer;
    QRect plot;
    Range x, left, right;
    Ticks leftTicks, rightTicks;

    // A value's place on the plot: X on the bottom axis, Y on the left one.
    double mapX(double v) const { return plot.left() + (v - x.min) / (x.max - x.min) * plot.width(); }
    double mapY(double v) const {
        return plot.bottom() - (v - left.min) / (left.max - left.min) * plot.height();
    }
};

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent), model_(new ChartModel(this)) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Right-button events come here as plain mouse events: a click without a
    // drag asks for the menu, a drag pans.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(model_, &ChartModel::changed, this, [this] {
        resetView();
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

ChartWidget::Layout ChartWidget::layout(const QSize& size) const {
    Layout l;
    l.titleFont = font();
    l.titleFont.setPixelSize(13);
    l.titleFont.setBold(true);
    l.footerFont = QFont(QStringLiteral("Arial"));
    l.footerFont.setPixelSize(11);
    l.labelFont = font();
    l.labelFont.setPixelSize(11);
    const QFontMetrics ft(l.titleFont), ff(l.footerFont), fl(l.labelFont);

    // A 1 pixel border, then margins of 1 % of the size on each side.
    const int mx = qRound(size.width() * 0.01), my = qRound(size.height() * 0.01);
    l.inner = QRect(QPoint(0, 0), size).adjusted(1 + mx, 1 + my, -1 - mx, -1 - my);
    l.title = QRect(l.inner.left(), l.inner.top(), l.inner.width(), ft.height());
    l.footer = QRect(l.inner.left(), l.inner.bottom() - ff.height() + 1, l.inner.width(), ff.height());

    l.x = drawable(shownRange(Axis::Bottom));
    l.left = drawable(shownRange(Axis::Left));
    l.right = drawable(viewY_ ? *viewY_ : model_->range(Axis::Right));

    const int top = l.title.bottom() + 1 + fl.height() / 2 + 2;
    const int bottom = l.footer.top() - 2 - fl.height() - kGap - kTick;
    const int height = std::max(1, bottom - top + 1);
    const int maxTicks = std::max(1, height / kMinVerticalStep);
    l.leftTicks = ticksFor(l.left, maxTicks);
    l.rightTicks = ticksFor(l.right, maxTicks);
    const int left = l.inner.left() + widestTick(fl, l.leftTicks) + kGap + kTick;
    const int right = l.inner.right() - widestTick(fl, l.rightTicks) - kGap - kTick;
    l.plot = QRect(QPoint(left, top), QPoint(std::max(left + 1, right), std::max(top + 1, bottom)));
    return l;
}

QRect ChartWidget::plotRect() const {
    return layout(size()).plot;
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

void ChartWidget::paint(QPainter& p, const QSize& size, bool withFeedback) const {
    const Layout l = layout(size);
    paintFrame(p, l, size);
    p.setFont(l.labelFont);
    paintValueAxes(p, l);
    paintBottomLabels(p, l, size);
    // Axis lines, 1 pixel; no top axis.
    p.setPen(kAxisColor);
    p.drawLine(l.plot.left(), l.plot.top(), l.plot.left(), l.plot.bottom());
    p.drawLine(l.plot.right(), l.plot.top(), l.plot.right(), l.plot.bottom());
    p.drawLine(l.plot.left(), l.plot.bottom(), l.plot.right(), l.plot.bottom());

    paintSeries(p, l);
    if (withFeedback && drag_ == Drag::Zoom) {
        const QPoint d = dragNow_ - dragStart_;
        if (d.x() > 0 && d.y() > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.drawRect(QRect(dragStart_, dragNow_).normalized());
        }
    }
}

// Background, border, title and footer.
void ChartWidget::paintFrame(QPainter& p, const Layout& l, const QSize& size) const {
    p.fillRect(QRect(QPoint(0, 0), size), backColor());
    p.setPen(kBorderColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));

    // Title, one line.
    p.setFont(l.titleFont);
    p.setPen(kTitleColor);
    p.drawText(l.title, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(l.titleFont).elidedText(model_->title(), Qt::ElideRight, l.title.width()));

    // Footer: the maker's contact line, right-aligned.
    p.setFont(l.footerFont);
    p.setPen(QColor(0, 0, 255));
    p.drawText(l.footer, Qt::AlignRight | Qt::AlignVCenter, footerText());
}

void ChartWidget::paintValueAxes(QPainter& p, const Layout& l) const {
    const QRect& plot = l.plot;
    const QFontMetrics fl(l.labelFont);
    // Left axis: silver grid, ticks and labels; the right axis mirrors it.
    for (double v : l.leftTicks.values) {
        const int y = qRound(l.mapY(v));
        p.setPen(QPen(kGridColor, 1, Qt::DotLine));
        p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
        p.setPen(kAxisColor);
        p.drawLine(plot.left() - kTick, y, plot.left() - 1, y);
        p.setPen(kLabelColor);
        p.drawText(QRect(l.inner.left(), y - fl.height() / 2, plot.left() - kTick - kGap - l.inner.left(),
                         fl.height()),
                   Qt::AlignRight | Qt::AlignVCenter, tickText(v, l.leftTicks.decimals));
    }
    const double rSpan = l.right.max - l.right.min;
    for (double v : l.rightTicks.values) {
        const int y = qRound(plot.bottom() - (v - l.right.min) / rSpan * plot.height());
        p.setPen(kAxisColor);
        p.drawLine(plot.right() + 1, y, plot.right() + kTick, y);
        p.setPen(kLabelColor);
        p.drawText(QRect(plot.right() + kTick + kGap, y - fl.height() / 2, l.inner.right() - plot.right(),
                         fl.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, tickText(v, l.rightTicks.decimals));
    }
}

void ChartWidget::paintBottomLabels(QPainter& p, const Layout& l, const QSize& size) const {
    const QRect& plot = l.plot;
    const QFontMetrics fl(l.labelFont);
    // Bottom axis: the points' labels, thinned out from the newest (right)
    // end so that none overlaps; plain numbers while there are no points.
    const auto& points = model_->points();
    const int labelTop = plot.bottom() + kTick + kGap;
    // Labels are placed from right to left; one that would come closer than
    // kMinLabelGap to the one right of it is left out (its tick too).
    int nextLeft = std::numeric_limits<int>::max();
    auto bottomLabel = [&](double x, const QString& text) {
        const int px = qRound(l.mapX(x));
        const int w = fl.horizontalAdvance(text);
        const int left = std::clamp(px - w / 2, 1, std::max(1, size.width() - 2 - w));
        if (left + w + kMinLabelGap > nextLeft)
            return false;
        nextLeft = left;
        p.setPen(QPen(kBottomGridColor, 1, Qt::DotLine));
        p.drawLine(px, plot.top() + 1, px, plot.bottom() - 1);
        p.setPen(kAxisColor);
        p.drawLine(px, plot.bottom() + 1, px, plot.bottom() + kTick);
        p.setPen(kLabelColor);
        p.drawText(QRect(left, labelTop, w + 1, fl.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        return true;
    };
    if (points.empty()) {
        const Ticks t = ticksFor(l.x, std::max(1, plot.width() / 50));
        for (auto v = t.values.rbegin(); v != t.values.rend(); ++v)
            bottomLabel(*v, tickText(*v, t.decimals));
    } else {
        // Only points far enough apart on screen are tried; the labels are
        // dates of one form, so one width stands for all.
        int widest = 0;
        const size_t n = points.size();
        const size_t sampleStep = std::max<size_t>(1, n / 64);
        for (size_t i = 0; i < n; i += sampleStep)
            widest = std::max(widest, fl.horizontalAdvance(points[i].label));
        widest = std::max(widest, fl.horizontalAdvance(points.back().label));
        const double minDistance = widest + kMinLabelGap;
        double lastPx = std::numeric_limits<double>::infinity();
        for (size_t i = n; i-- > 0;) {
            const Point& pt = points[i];
            if (pt.x > l.x.max + 1e-9)
                continue;
            if (pt.x < l.x.min - 1e-9)
                break;
            const double px = l.mapX(pt.x);
            if (lastPx - px < minDistance)
                continue;
            if (bottomLabel(pt.x, pt.label))
                lastPx = px;
        }
    }
}

void ChartWidget::paintSeries(QPainter& p, const Layout& l) const {
    const auto& points = model_->points();
    auto mapX = [&l](double x) { return l.mapX(x); };
    auto mapY = [&l](double y) { return l.mapY(y); };
    const QRect& plot = l.plot;
    // The series, 2 pixels, no point markers, not clipped to the axes. With
    // several points per pixel column only each column's lowest and highest
    // are drawn, in time order: the same picture for far less stroking.
    if (!points.empty()) {
        QPolygonF line;
        const bool reduce = points.size() > size_t(std::max(1, plot.width())) * 2;
        if (!reduce) {
            line.reserve(qsizetype(points.size()));
            for (const Point& pt : points)
                line << QPointF(mapX(pt.x), mapY(pt.y));
        } else {
            line.reserve(qsizetype(plot.width()) * 2 + 8);
            long column = 0;
            bool open = false;
            QPointF low, high;
            size_t lowAt = 0, highAt = 0;
            auto flush = [&] {
                if (lowAt == highAt)
                    line << low;
                else if (lowAt < highAt)
                    line << low << high;
                else
                    line << high << low;
            };
            for (size_t i = 0; i < points.size(); ++i) {
                const QPointF q(mapX(points[i].x), mapY(points[i].y));
                const long c = long(std::floor(q.x()));
                if (!open || c != column) {
                    if (open)
                        flush();
                    open = true;
                    column = c;
                    low = high = q;
                    lowAt = highAt = i;
                    continue;
                }
                if (q.y() > low.y()) { // screen y grows downwards
                    low = q;
                    lowAt = i;
                }
                if (q.y() < high.y()) {
                    high = q;
                    highAt = i;
                }
            }
            if (open)
                flush();
        }
        // A dense line shows no joins and no smoothing, and both cost much.
        p.setRenderHint(QPainter::Antialiasing, !reduce);
        QPen pen(seriesColor(), 2, Qt::SolidLine, Qt::RoundCap, reduce ? Qt::BevelJoin : Qt::RoundJoin);
        p.setPen(pen);
        if (line.size() == 1) {
            // A lone point has no line to show; a dot of the line's colour.
            p.setBrush(seriesColor());
            p.drawEllipse(line.first(), 2.0, 2.0);
        } else if (reduce) {
            // A dense zig-zag stroked 2 pixels wide makes one huge
            // self-overlapping outline; two 1-pixel lines side by side give the
            // same picture at a fraction of the cost.
            p.setPen(QPen(seriesColor(), 1));
            p.drawPolyline(line);
            p.drawPolyline(line.translated(1, 0));
        } else {
            p.drawPolyline(line);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    if (drag_ != Drag::None)
        return;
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
    if (drag_ == Drag::None)
        return;
    dragNow_ = event->position().toPoint();
    const QPoint d = dragNow_ - dragStart_;
    if (d.manhattanLength() >= 3)
        dragMoved_ = true;
    if (drag_ == Drag::Pan && dragMoved_) {
        const Range x = drawable(panStartX_);
        const int w = std::max(1, plotRect().width());
        const double shift = -d.x() * (x.max - x.min) / w;
        viewX_ = Range{x.min + shift, x.max + shift};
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
        const QRect plot = plotRect();
        const Range x = drawable(shownRange(Axis::Bottom));
        const Range y = drawable(shownRange(Axis::Left));
        auto toX = [&](int px) { return x.min + double(px - plot.left()) / plot.width() * (x.max - x.min); };
        auto toY = [&](int py) {
            return y.min + double(plot.bottom() - py) / plot.height() * (y.max - y.min);
        };
        viewX_ = Range{toX(dragStart_.x()), toX(dragNow_.x())};
        viewY_ = Range{toY(dragNow_.y()), toY(dragStart_.y())};
    } else if ((d.x() < 0 || d.y() < 0) && d.manhattanLength() >= kMinZoomPixels) {
        resetView();
    }
    update();
}
