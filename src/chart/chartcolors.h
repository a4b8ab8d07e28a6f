#pragma once

#include <QColor>

class QPalette;

// The colours the history chart is painted in. Under a light palette the
// chart keeps its own light look; under a dark one the background comes from
// the palette and every text, axis and the curve is lightened until it stands
// out from it by at least MinContrast.
struct ChartColors {
    QColor back;       // the panel behind everything
    QColor border;     // the 1 pixel frame round the chart
    QColor title;      // the title line
    QColor footer;     // the contact line at the foot
    QColor label;      // the axes' labels
    QColor axis;       // axis lines and ticks
    QColor grid;       // the value axis' grid lines
    QColor bottomGrid; // the fainter lines up from the date labels
    QColor series;     // the curve
    QColor zoomFrame;  // the rectangle dragged to zoom

    static ChartColors light();
    static ChartColors forPalette(const QPalette& palette);
    bool operator==(const ChartColors&) const = default;
};

namespace chartcolors {

// What readable text needs against its background (WCAG 2, level AA).
constexpr double MinContrast = 4.5;

// Relative luminance, 0 for black to 1 for white (WCAG 2).
double luminance(const QColor& c);
// 1:1 for equal colours up to 21:1 for black on white.
double contrast(const QColor& a, const QColor& b);
// A palette is dark when its text is lighter than the background it is on.
bool isDark(const QPalette& palette);
// fg, moved towards white on a dark background (towards black on a light
// one) just far enough to have at least ratio against bg.
QColor withContrast(const QColor& fg, const QColor& bg, double ratio = MinContrast);

} // namespace chartcolors
