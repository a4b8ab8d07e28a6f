#include "sites/rowcolours.h"

#include "common/colourcontrast.h"

namespace rowcolours {

using namespace colourcontrast;

namespace {

// The colours are chosen with a margin over ReadableContrast: the thin
// strokes of a small glyph (the trend arrows above all) are smoothed into the
// background and reach only part of the text colour.
constexpr double ChosenContrast = 7.0;

bool readsOn(const QColor& text, const ReportTableModel::RowColours& c) {
    return contrastRatio(text, c.evenBackground) >= ChosenContrast &&
           contrastRatio(text, c.oddBackground) >= ChosenContrast;
}

// Used when the palette's own base and text do not contrast enough.
ReportTableModel::RowColours fixedDarkSet() {
    ReportTableModel::RowColours c;
    c.evenBackground = QColor(45, 43, 41); // a dark warm grey
    c.oddBackground = QColor(30, 30, 30);
    c.text = QColor(232, 232, 232);
    return c;
}

} // namespace

ReportTableModel::RowColours forPalette(const QPalette& palette) {
    if (!isDark(palette))
        return {};
    const QColor base = palette.color(QPalette::Active, QPalette::Base).toRgb();
    const QColor text = palette.color(QPalette::Active, QPalette::Text).toRgb();
    ReportTableModel::RowColours c;
    c.oddBackground = base;
    // The even rows stand out from the odd ones a little, as the light set's
    // grey does from white.
    c.evenBackground = mixed(base, text, 0.06);
    c.text = text;
    if (!readsOn(c.text, c))
        c = fixedDarkSet();
    // A light blue; towards the text colour until it reads on both rows.
    const QColor lightBlue(150, 190, 255);
    c.reachedText = lightBlue;
    for (int step = 1; step <= 5 && !readsOn(c.reachedText, c); ++step)
        c.reachedText = mixed(lightBlue, c.text, step / 5.0);
    return c;
}

} // namespace rowcolours
