#pragma once

#include "history/historystore.h"

#include <QString>
#include <array>

// The six curves of the chart menu, in menu order: the menu item's tag, name and caption and the
// Data field it plots. The item captioned Sina plots pr, which holds the
// Sogou counts, and the one captioned Sogou plots sogou, which holds the
// PageRank: stored databases rely on that field use.
namespace curvetable {

struct Curve {
    int tag;
    const char* item; // the menu item's name
    const char16_t* caption;
    HistoryStore::Field field;
};

inline constexpr std::array<Curve, 6> curves{{
    {1, "N10", u"百度历史收录曲线", HistoryStore::Field::baidu},
    {2, "N11", u"谷歌历史收录曲线", HistoryStore::Field::google},
    {3, "N12", u"雅虎历史收录曲线", HistoryStore::Field::yahoo},
    {4, "N13", u"新浪历史收录曲线", HistoryStore::Field::pr},
    {5, "N14", u"搜狗历史收录曲线", HistoryStore::Field::sogou},
    {6, "N15", u"Alexa排名历史排名曲线", HistoryStore::Field::alexa},
}};

// The curve of a tag, or nullptr for a tag outside 1..6.
inline const Curve* byTag(int tag) {
    return tag >= 1 && tag <= int(curves.size()) ? &curves[size_t(tag - 1)] : nullptr;
}

inline QString caption(const Curve& c) {
    return QString::fromUtf16(c.caption);
}

} // namespace curvetable
