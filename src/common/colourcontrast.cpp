/*
 * Computes WCAG 2 relative luminance and contrast ratio from sRGB channels. withContrast uses them
 * to push a foreground colour towards black or white until it reads against a background, and
 * isDark compares the palette's text and base luminance.
 */
#include "common/colourcontrast.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace colourcontrast {

namespace {

double linear(double channel) {
    // Undoes the sRGB transfer curve so that the luminance weights apply to linear light.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QPalette& palette) {
    return relativeLuminance(palette.color(QPalette::Active, QPalette::Text)) >
           relativeLuminance(palette.color(QPalette::Active, QPalette::Base));
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    auto mix = [share](int x, int y) { return int(std::lround(x + (y - x) * share)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor withContrast(const QColor& fg, const QColor& bg, double ratio) {
    const QColor start = fg.toRgb();
    if (contrastRatio(start, bg) >= ratio)
        return start;
    // The end that can reach the ratio: white for a dark background.
    const QColor end =
        contrastRatio(Qt::white, bg) >= contrastRatio(Qt::black, bg) ? QColor(Qt::white) : QColor(Qt::black);
    // Fifty steps of 2% each: the first mix that reaches the ratio is returned, so the result
    // stays as close to fg as this grain allows; if none does, the pure end colour is returned.
    for (int step = 1; step <= 50; ++step) {
        const QColor c = mixed(start, end, step / 50.0);
        if (contrastRatio(c, bg) >= ratio)
            return c;
    }
    return end;
}

} // namespace colourcontrast
