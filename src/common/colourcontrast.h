#pragma once

#include <QColor>

class QPalette;

// Contrast of colours as WCAG 2 measures it, for choosing colours that stay
// readable under the desktop's palette.
namespace colourcontrast {

// What readable text needs against its background (WCAG 2, level AA).
constexpr double ReadableContrast = 4.5;

// Relative luminance, 0 for black to 1 for white, in sRGB.
double relativeLuminance(const QColor& colour);
// 1:1 for equal colours up to 21:1 for black on white.
double contrastRatio(const QColor& a, const QColor& b);
// A palette is dark when its text is lighter than the background it is on.
bool isDark(const QPalette& palette);
// The colour share of the way from `from` to `to` (0 gives from, 1 gives to).
QColor mixed(const QColor& from, const QColor& to, double share);
// fg, moved towards white on a dark background (towards black on a light
// one) just far enough to have at least ratio against bg.
QColor withContrast(const QColor& fg, const QColor& bg, double ratio = ReadableContrast);

} // namespace colourcontrast
