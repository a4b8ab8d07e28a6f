#include "chart/chartcolors.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

namespace chartcolors {

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QPalette& palette) {
    return luminance(palette.color(QPalette::Base)) < luminance(palette.color(QPalette::Text));
}

QColor withContrast(const QColor& fg, const QColor& bg, double ratio) {
    const QColor start = fg.toRgb();
    if (contrast(start, bg) >= ratio)
        return start;
    // The end that can reach the ratio: white for a dark background.
    const QColor end =
        contrast(Qt::white, bg) >= contrast(Qt::black, bg) ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step <= 50; ++step) {
        const QColor c = mix(start, end, step / 50.0);
        if (contrast(c, bg) >= ratio)
            return c;
    }
    return end;
}

} // namespace chartcolors

ChartColors ChartColors::light() {
    ChartColors c;
    c.back = QColor(255, 255, 255);
    c.border = QColor(128, 128, 128);
    c.title = QColor(0, 0, 128);
    c.footer = QColor(0, 0, 255);
    c.label = QColor(48, 48, 48);
    c.axis = QColor(96, 96, 96);
    c.grid = QColor(192, 192, 192); // silver
    c.bottomGrid = QColor(225, 225, 225);
    c.series = QColor(255, 0, 255); // fuchsia
    c.zoomFrame = QColor(0, 0, 0);
    return c;
}

ChartColors ChartColors::forPalette(const QPalette& palette) {
    using namespace chartcolors;
    if (!isDark(palette))
        return light();
    ChartColors c;
    // The palette's own background, darkened where it is too light for
    // light text to reach the contrast on it.
    c.back = palette.color(QPalette::Base).toRgb();
    for (int step = 0; step < 20 && luminance(c.back) > 0.1; ++step)
        c.back = c.back.darker(110);
    const QColor text = withContrast(palette.color(QPalette::Text), c.back);
    auto towardsText = [&](double t) { return mix(c.back, text, t); };
    c.border = towardsText(0.45);
    c.title = withContrast(QColor(150, 180, 255), c.back);
    c.footer = withContrast(QColor(110, 150, 255), c.back);
    c.label = text;
    c.axis = withContrast(QColor(150, 150, 150), c.back);
    // Grid lines sit behind the curve: faint, not text.
    c.grid = towardsText(0.35);
    c.bottomGrid = towardsText(0.2);
    c.series = withContrast(QColor(255, 0, 255), c.back);
    c.zoomFrame = text;
    return c;
}
