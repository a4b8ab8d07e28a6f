#pragma once

#include <QColor>

class QPalette;

// The colours the history chart is painted in. Under a light palette the
// chart keeps its own light look; under a dark one the background comes from
// the palette and every text, axis and the curve is lightened until it stands
// out from it by at least colourcontrast::ReadableContrast.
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
