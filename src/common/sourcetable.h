#pragma once

#include "common/serviceaddresses.h"

#include <array>

// Everything that differs between the query sources, one row per source in
// run order (the order of the check boxes, the result columns and a site's
// cells). A table of per-source data elsewhere has SourceCount rows in this
// order and says so in a static_assert.
namespace sourcetable {

struct Source {
    // The source's check box in the toolbar, top 8 and 17 high.
    const char* boxName;
    const char16_t* boxCaption;
    int boxLeft;
    int boxWidth;
    bool boxChecked; // on when the window opens

    // The result column of the site and history tables.
    const char16_t* columnCaption;
    int columnWidth;

    // The Data field the source's values are stored in. Stored files keep
    // the Sogou count in pr and the PageRank in sogou.
    const char* dataField;

    // The source's item in the chart menu; its curve plots dataField.
    int curveTag;
    const char* curveItem;
    const char16_t* curveCaption;

    // The site menu's shortcut to the source's "site:" page in the browser,
    // on this host; none (nullptr) for the rank service.
    const char* shortcutItem;
    const char16_t* shortcutCaption;
    QString ServiceAddresses::*shortcutHost;

    bool isSigned; // the request carries the rank service's digest
    int step;      // the scheduler's step that queries it
};

inline constexpr int SourceCount = 6;

inline constexpr std::array<Source, SourceCount> sources{{
    {"baidu", u"百度", 56, 65, true, u"百度", 71, "baidu", 1, "N10", u"百度历史收录曲线", "N4",
     u"百度收录详细", &ServiceAddresses::baiduHost, false, 2},
    {"google", u"谷歌", 104, 73, true, u"谷歌", 71, "google", 2, "N11", u"谷歌历史收录曲线", "Google1",
     u"谷歌收录详细", &ServiceAddresses::googleHost, false, 3},
    {"yahoo", u"雅虎", 152, 49, false, u"雅虎", 71, "yahoo", 3, "N12", u"雅虎历史收录曲线", "N5",
     u"雅虎收录详细", &ServiceAddresses::yahooCnHost, false, 4},
    {"sogou", u"搜狗", 200, 49, false, u"搜狗", 71, "pr", 4, "N13", u"搜狗历史收录曲线", "N7",
     u"搜狗收录详细", &ServiceAddresses::sogouHost, false, 5},
    {"pr", u"PR值", 248, 49, false, u"PR值", 51, "sogou", 5, "N14", u"PR值历史曲线", nullptr, nullptr,
     nullptr, true, 6},
    // Wider than its neighbours: its caption needs the room.
    {"alexa", u"Alexa", 299, 54, false, u"Alexa排名", 91, "alexa", 6, "N15", u"Alexa排名历史排名曲线",
     nullptr, nullptr, nullptr, true, 7},
}};

// The steps are consecutive in table order, and curve tags run 1..SourceCount.
inline constexpr int FirstStep = sources.front().step;
inline constexpr int LastStep = sources.back().step;
static_assert([] {
    for (int i = 0; i < SourceCount; ++i)
        if (sources[size_t(i)].step != FirstStep + i || sources[size_t(i)].curveTag != i + 1)
            return false;
    return true;
}());

// The source of a scheduler step, or -1 for a step that queries none.
constexpr int sourceOfStep(int step) {
    return step >= FirstStep && step <= LastStep ? step - FirstStep : -1;
}

// The source of a curve tag, or -1 for an unknown tag.
constexpr int sourceOfCurveTag(int tag) {
    return tag >= 1 && tag <= SourceCount ? tag - 1 : -1;
}

} // namespace sourcetable
