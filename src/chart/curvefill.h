#pragma once

#include <QString>
#include <optional>

class ChartModel;
class HistoryStore;

namespace curvefill {

// Redraws the chart with one site's curve: the title (site, three blanks,
// the curve's caption), the bottom axis following the points, and one point
// per stored row at its riqi. A row without a figure (an empty field, -1 for
// "not asked", -2 for "no figure") is a gap where the line breaks. Both
// vertical axes are scaled on the plotted values alone: from 0 (or the
// smallest value, if below) to 10 % of the span above the largest; with
// nothing to plot they keep their ranges. A row whose riqi is no date has no
// place on the time axis and is left out.
// Throws QuorvaneError for a tag that names no source (nothing changes) and
// for a row whose value is no number: the newer points stay, the older are
// not read. Failures of the store throw as the store does, before anything
// changes.
void fill(HistoryStore& store, ChartModel& chart, int curveTag, const QString& curveName,
          const QString& site);

// A riqi's place on the chart's time axis: seconds since 1970-01-01 00:00,
// read as it stands (no time zone). nullopt when it is no date.
std::optional<double> timeOf(const QString& riqi);

} // namespace curvefill
