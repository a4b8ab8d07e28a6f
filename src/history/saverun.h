#pragma once

#include "common/sourcetable.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class HistoryStore;

// Saving a run: one new row of table Data per site row, in order.
namespace saverun {

// A site row as the save reads it: domain, date text and the result cells
// in source order. nullopt stands for a row that is no longer there.
struct SiteRow {
    QString domain;
    QString date;
    std::array<QString, sourcetable::SourceCount> cells;
};

struct Result {
    int saved = 0;      // rows appended, the first `saved` of the list
    int stoppedAt = -1; // the row that failed, -1 when all were saved
    QString failure;    // why it stopped (not shown to the user)
};

// Appends the rows one by one. A row that fails (gone, a cell that is no
// number, a date the store cannot read, a refused insert) ends the save there;
// the rows before it stay stored and nothing of it is. status gets the texts
// "正在保存：" and "成功保存：" with the domain as each row begins and ends.
// A table that cannot be reached at all throws before any row.
Result save(HistoryStore& store, const std::vector<std::optional<SiteRow>>& rows,
            const std::function<void(const QString&)>& status = {});

} // namespace saverun
