#pragma once

#include "sites/reporttablemodel.h"

#include <QColor>
#include <QPalette>

// The colours of the report lists' rows under the desktop's palette. A light
// palette keeps the light set (ReportTableModel::RowColours{}); a dark one
// gets dark rows whose text stays readable.
namespace rowcolours {

// The rows' colours for this palette: the light set for a light palette;
// for a dark one the palette's own base and text where they contrast well
// (7:1, so that even thin strokes reach colourcontrast::ReadableContrast), else a fixed dark
// set, and a blue for the rows a run has reached that
// reads on both backgrounds.
ReportTableModel::RowColours forPalette(const QPalette& palette);

} // namespace rowcolours
