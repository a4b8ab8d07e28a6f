#include "chart/chartcolors.h"

#include "common/colourcontrast.h"

#include <QPalette>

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
    using namespace colourcontrast;
    if (!isDark(palette))
        return light();
    ChartColors c;
    // The palette's own background, darkened where it is too light for
    // light text to reach the contrast on it.
    c.back = palette.color(QPalette::Base).toRgb();
    for (int step = 0; step < 20 && relativeLuminance(c.back) > 0.1; ++step)
        c.back = c.back.darker(110);
    const QColor text = withContrast(palette.color(QPalette::Text), c.back);
    auto towardsText = [&](double t) { return mixed(c.back, text, t); };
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
