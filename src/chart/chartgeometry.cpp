#include "chart/chartgeometry.h"

#include <QDate>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using Range = ChartModel::Range;
using Point = ChartModel::Point;

constexpr int kTick = 4;              // axis tick length, outward
constexpr int kGap = 3;               // between a tick and its label
constexpr int kInset = 4;             // between the plot's frame and the outermost point
constexpr int kMinVerticalStep = 20;  // pixels between value labels, at least
constexpr int kMinLabelGap = 12;      // pixels between two bottom labels
constexpr double kMinDateSpan = 3600; // the shortest stretch of time the bottom axis shows
constexpr qint64 kJulianDayOf1970 = 2440588;
constexpr double kDay = 86400;

// A range the mapping can divide by.
Range drawable(Range r, double minSpan) {
    if (!std::isfinite(r.min) || !std::isfinite(r.max) || r.min > r.max)
        return {0, 1};
    const double span = r.max - r.min;
    if (span < minSpan) {
        const double centre = r.min + span / 2;
        return {centre - minSpan / 2, centre + minSpan / 2};
    }
    if (span < 1e-12 * std::max(1.0, std::abs(r.max)))
        return {r.min - 1, r.max + 1};
    return r;
}

struct Ticks {
    std::vector<double> values;
    int decimals = 0;
};

// Round steps (1, 2, 5 times a power of ten) with at most maxTicks of them;
// wholeSteps keeps the step at 1 or more on a range at least 1 wide.
Ticks ticksFor(Range r, int maxTicks, bool wholeSteps) {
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
    if (wholeSteps && span >= 1)
        step = std::max(step, 1.0);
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

// Steps of the date axis, finest first, and how their labels read.
enum class Unit { Second, Month, Year };
struct DateStep {
    Unit unit;
    int count;
    double origin = 0; // a tick in seconds, for steps counted in seconds
};
const DateStep DateSteps[] = {
    {Unit::Second, 60},
    {Unit::Second, 300},
    {Unit::Second, 900},
    {Unit::Second, 1800},
    {Unit::Second, 3600},
    {Unit::Second, 3 * 3600},
    {Unit::Second, 6 * 3600},
    {Unit::Second, 12 * 3600},
    {Unit::Second, 86400},
    {Unit::Second, 2 * 86400},
    {Unit::Second, 7 * 86400, 4 * kDay}, // Mondays: 1970-01-05 was one
    {Unit::Month, 1},
    {Unit::Month, 2},
    {Unit::Month, 3},
    {Unit::Month, 6},
    {Unit::Year, 1},
    {Unit::Year, 2},
    {Unit::Year, 5},
    {Unit::Year, 10},
    {Unit::Year, 20},
    {Unit::Year, 50},
    {Unit::Year, 100},
    {Unit::Year, 200},
    {Unit::Year, 500},
    {Unit::Year, 1000},
};

double roughSeconds(const DateStep& s) {
    switch (s.unit) {
    case Unit::Second:
        return s.count;
    case Unit::Month:
        return s.count * 30.436875 * kDay;
    case Unit::Year:
        break;
    }
    return s.count * 365.2425 * kDay;
}

QDate dateOf(double seconds) {
    // Far beyond any calendar (a long pan): no date, and no overflow.
    if (!(std::abs(seconds) < 1e14))
        return QDate();
    return QDate::fromJulianDay(qint64(std::floor(seconds / kDay)) + kJulianDayOf1970);
}

double secondsOf(QDate date) {
    return double(date.toJulianDay() - kJulianDayOf1970) * kDay;
}

QString dateText(double seconds, const DateStep& step) {
    const QDate d = dateOf(seconds);
    switch (step.unit) {
    case Unit::Second:
        break;
    case Unit::Month:
        return QStringLiteral("%1-%2").arg(d.year()).arg(d.month());
    case Unit::Year:
        return QString::number(d.year());
    }
    if (step.count % 86400 == 0)
        return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
    const int secs = int(std::lround(seconds - secondsOf(d)));
    return QStringLiteral("%1-%2 %3:%4")
        .arg(d.month())
        .arg(d.day())
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'));
}

// The ticks of one step within r, in seconds.
std::vector<double> dateTicks(Range r, const DateStep& step) {
    std::vector<double> out;
    if (step.unit == Unit::Second) {
        const double s = step.count;
        for (double k = std::ceil((r.min - step.origin) / s - 1e-9);; ++k) {
            const double v = step.origin + k * s;
            if (v > r.max)
                break;
            if (dateOf(v).isValid())
                out.push_back(v);
        }
        return out;
    }
    const QDate from = dateOf(r.min);
    if (!from.isValid())
        return out;
    QDate d = step.unit == Unit::Month ? QDate(from.year(), from.month(), 1) : QDate(from.year(), 1, 1);
    auto next = [&](int n) { return step.unit == Unit::Month ? d.addMonths(n) : d.addYears(n); };
    if (secondsOf(d) < r.min)
        d = next(1);
    while (d.isValid() &&
           (step.unit == Unit::Month ? (d.month() - 1) % step.count : d.year() % step.count) != 0)
        d = next(1);
    for (; d.isValid() && secondsOf(d) <= r.max; d = next(step.count))
        out.push_back(secondsOf(d));
    return out;
}

} // namespace

ChartGeometry::Fonts ChartGeometry::Fonts::from(const QFont& base) {
    Fonts f;
    f.title = base;
    f.title.setPixelSize(13);
    f.title.setBold(true);
    f.footer = QFont(QStringLiteral("Arial"));
    f.footer.setPixelSize(11);
    f.label = base;
    f.label.setPixelSize(11);
    return f;
}

ChartGeometry::ChartGeometry(const ChartModel& model, QSize size_, const Fonts& fonts, Range xShown,
                             Range leftShown, Range rightShown)
    : size(size_), model_(model) {
    const QFontMetrics ft(fonts.title), ff(fonts.footer), fl(fonts.label);

    // A 1 pixel border, then margins of 1 % of the size on each side.
    const int mx = qRound(size.width() * 0.01), my = qRound(size.height() * 0.01);
    inner = QRect(QPoint(0, 0), size).adjusted(1 + mx, 1 + my, -1 - mx, -1 - my);
    title = QRect(inner.left(), inner.top(), inner.width(), ft.height());
    footer = QRect(inner.left(), inner.bottom() - ff.height() + 1, inner.width(), ff.height());

    x = drawable(xShown, datesAlongBottom() ? kMinDateSpan : 0);
    left = drawable(leftShown, 0);
    right = drawable(rightShown, 0);

    const int top = title.bottom() + 1 + fl.height() / 2 + 2;
    const int bottom = footer.top() - 2 - fl.height() - kGap - kTick;
    const int height = std::max(1, bottom - top + 1);
    const int maxTicks = std::max(1, height / kMinVerticalStep);
    const Ticks leftTicks = ticksFor(left, maxTicks, true);
    const Ticks rightTicks = ticksFor(right, maxTicks, true);
    const int l = inner.left() + widestTick(fl, leftTicks) + kGap + kTick;
    const int r = inner.right() - widestTick(fl, rightTicks) - kGap - kTick;
    plot = QRect(QPoint(l, top), QPoint(std::max(l + 1, r), std::max(top + 1, bottom)));

    const int fh = fl.height();
    for (double v : leftTicks.values) {
        const int y = qRound(mapY(v));
        leftLabels.push_back(
            {y, tickText(v, leftTicks.decimals),
             QRect(inner.left(), y - fh / 2, plot.left() - kTick - kGap - inner.left(), fh)});
    }
    for (double v : rightTicks.values) {
        const int y = qRound(mapRightY(v));
        const int from = plot.right() + kTick + kGap;
        rightLabels.push_back(
            {y, tickText(v, rightTicks.decimals), QRect(from, y - fh / 2, inner.right() - from + 1, fh)});
    }
    placeBottomLabels(fonts.label);
    // A chart too low for its fonts has no room for some labels: they are
    // left out rather than drawn over the title or the footer.
    for (std::vector<Label>* labels : {&leftLabels, &rightLabels, &bottomLabels})
        labels->erase(std::remove_if(labels->begin(), labels->end(),
                                     [this](const Label& l) {
                                         return l.box.intersects(title) || l.box.intersects(footer);
                                     }),
                      labels->end());
}

namespace {

// Where points go along one side of the plot: kInset inside its frame where
// there is room; in a plot squeezed to a few pixels (large fonts in a small
// chart), the middle half of the span between its two frame lines.
std::pair<double, double> pointSpan(int first, int size) {
    if (size - 1 > 2 * kInset)
        return {first + kInset, first + size - kInset};
    const double between = size - 1; // from one frame line to the other
    return {first + between / 4, first + between * 3 / 4};
}

} // namespace

QRectF ChartGeometry::area() const {
    const auto [left, right] = pointSpan(plot.left(), plot.width());
    const auto [top, bottom] = pointSpan(plot.top(), plot.height());
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double ChartGeometry::mapX(double v) const {
    const QRectF a = area();
    return a.left() + (v - x.min) / (x.max - x.min) * a.width();
}

double ChartGeometry::mapY(double v) const {
    const QRectF a = area();
    return a.bottom() - (v - left.min) / (left.max - left.min) * a.height();
}

double ChartGeometry::mapRightY(double v) const {
    const QRectF a = area();
    return a.bottom() - (v - right.min) / (right.max - right.min) * a.height();
}

double ChartGeometry::xAt(double px) const {
    const QRectF a = area();
    return x.min + (px - a.left()) / a.width() * (x.max - x.min);
}

double ChartGeometry::yAt(double py) const {
    const QRectF a = area();
    return left.min + (a.bottom() - py) / a.height() * (left.max - left.min);
}

void ChartGeometry::placeBottomLabels(const QFont& font) {
    const QFontMetrics fl(font);
    const int labelTop = plot.bottom() + kTick + kGap;
    auto labelAt = [&](double v, const QString& text) {
        const int px = qRound(mapX(v));
        const int w = fl.horizontalAdvance(text);
        const int from = std::clamp(px - w / 2, inner.left(), std::max(inner.left(), inner.right() - w));
        return Label{px, text, QRect(from, labelTop, w + 1, fl.height())};
    };
    auto apart = [](const Label& a, const Label& b) { return b.box.left() - a.box.right() > kMinLabelGap; };
    // Keeps, from right to left, each label far enough from the one kept
    // right of it.
    auto thinned = [&](const std::vector<Label>& all) {
        std::vector<Label> kept;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (kept.empty() || apart(*it, kept.back()))
                kept.push_back(*it);
        std::reverse(kept.begin(), kept.end());
        return kept;
    };

    if (!datesAlongBottom()) {
        const Ticks t = ticksFor(x, std::max(1, plot.width() / 50), false);
        std::vector<Label> all;
        for (double v : t.values)
            all.push_back(labelAt(v, tickText(v, t.decimals)));
        bottomLabels = thinned(all);
        return;
    }

    // The finest step whose labels all fit side by side; a step with more
    // ticks than a few pixels each is not even measured.
    const double span = x.max - x.min;
    const int room = std::max(1, plot.width());
    std::vector<Label> crowded;
    for (const DateStep& step : DateSteps) {
        if (span / roughSeconds(step) > room / 8.0 + 2)
            continue;
        std::vector<Label> all;
        for (double v : dateTicks(x, step))
            all.push_back(labelAt(v, dateText(v, step)));
        bool fits = true;
        for (size_t i = 1; i < all.size() && fits; ++i)
            fits = apart(all[i - 1], all[i]);
        if (fits && !all.empty()) {
            bottomLabels = std::move(all);
            return;
        }
        // A step with no tick in the range: coarser ones have none either.
        if (all.empty() && !crowded.empty())
            break;
        crowded = std::move(all);
    }
    // The finest step that fits shows nothing, or none fits (a very narrow
    // chart): the one before it, with labels dropped.
    bottomLabels = thinned(crowded);
}

std::pair<size_t, size_t> ChartGeometry::shownPoints() const {
    const auto& points = model_.points();
    auto from = std::lower_bound(points.begin(), points.end(), x.min,
                                 [](const Point& p, double v) { return p.x < v; });
    auto to = std::upper_bound(points.begin(), points.end(), x.max,
                               [](double v, const Point& p) { return v < p.x; });
    size_t a = size_t(from - points.begin()), b = size_t(to - points.begin());
    return {a > 0 ? a - 1 : 0, std::min(points.size(), b + 1)};
}

bool ChartGeometry::dense() const {
    const auto [from, to] = shownPoints();
    return to - from > size_t(std::max(1, plot.width())) * 2;
}

std::vector<QPolygonF> ChartGeometry::pieces() const {
    const auto& points = model_.points();
    const auto [from, to] = shownPoints();
    const bool reduce = to - from > size_t(std::max(1, plot.width())) * 2;
    std::vector<QPolygonF> out;
    QPolygonF line;

    // Column reduction: the lowest and highest point of each pixel column.
    long column = 0;
    bool open = false;
    QPointF low, high;
    size_t lowAt = 0, highAt = 0;
    auto flushColumn = [&] {
        if (!open)
            return;
        if (lowAt == highAt)
            line << low;
        else if (lowAt < highAt)
            line << low << high;
        else
            line << high << low;
        open = false;
    };
    auto endPiece = [&] {
        flushColumn();
        if (!line.isEmpty())
            out.push_back(std::move(line));
        line = QPolygonF();
    };

    for (size_t i = from; i < to; ++i) {
        const Point& pt = points[i];
        if (pt.gap) {
            endPiece();
            continue;
        }
        const QPointF q(mapX(pt.x), mapY(pt.y));
        if (!reduce) {
            line << q;
            continue;
        }
        const long c = long(std::floor(q.x()));
        if (!open || c != column) {
            flushColumn();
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
    endPiece();
    return out;
}

qsizetype ChartGeometry::pointNear(QPointF pos, double radius) const {
    const auto& points = model_.points();
    const double lo = xAt(pos.x() - radius), hi = xAt(pos.x() + radius);
    auto it =
        std::lower_bound(points.begin(), points.end(), lo, [](const Point& p, double v) { return p.x < v; });
    qsizetype best = -1;
    double bestDistance = radius * radius;
    for (; it != points.end() && it->x <= hi; ++it) {
        if (it->gap)
            continue;
        const double dx = mapX(it->x) - pos.x(), dy = mapY(it->y) - pos.y();
        const double d = dx * dx + dy * dy;
        if (d <= bestDistance) {
            bestDistance = d;
            best = qsizetype(it - points.begin());
        }
    }
    return best;
}
