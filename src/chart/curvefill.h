#pragma once

#include <QString>

class ChartModel;
class HistoryStore;

namespace curvefill {

// Redraws the chart with one site's curve: the title (site, three blanks,
// the curve's caption), both vertical axes from -2 to 110 % of the largest
// stored value, the bottom axis following the points, and one point per
// stored row, the oldest at X 0; a row whose field is empty (nothing was
// measured) keeps its place and gets no point. A largest value that is missing, no number
// or would give a top below the axes' minimum leaves both tops as they were.
// Throws QuorvaneError for a tag that names no source (nothing changes) and for a
// row whose value is no number: the newer points stay, the older are not
// read. Failures of the store throw as the store does.
void fill(HistoryStore& store, ChartModel& chart, int curveTag, const QString& curveName,
          const QString& site);

} // namespace curvefill
