#pragma once

#include "sites/reporttablemodel.h"

#include <QColor>
#include <QPalette>

// The colours of the report lists' rows under the desktop's palette. A light
// palette keeps the light set (ReportTableModel::RowColours{}); a dark one
// gets dark rows whose text stays readable.
namespace rowcolours {

// Contrast of two colours as 1.0 (the same) to 21.0 (black on white), from
// their relative luminance in sRGB; 4.5 is what body text needs.
double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);
constexpr double ReadableContrast = 4.5;

// A palette is dark when its text is lighter than the lists' background.
bool isDark(const QPalette& palette);

// The rows' colours for this palette: the light set for a light palette;
// for a dark one the palette's own base and text where they contrast well
// (7:1, so that even thin strokes reach ReadableContrast), else a fixed dark
// set, and a blue for the rows a run has reached that
// reads on both backgrounds.
ReportTableModel::RowColours forPalette(const QPalette& palette);

} // namespace rowcolours
