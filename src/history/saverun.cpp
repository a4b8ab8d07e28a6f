#include "history/saverun.h"

#include "common/cellvalue.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "history/sourcefields.h"

#include <algorithm>

namespace saverun {

bool reached(const RowSteps& steps) {
    return std::any_of(steps.begin(), steps.end(), [](Step s) { return s != Step::NotDone; });
}

void RunRecord::start(int run, int rowCount) {
    run_ = run;
    started_ = true;
    rows_.assign(size_t(std::max(rowCount, 0)), Row{});
}

void RunRecord::stepDone(int run, int row, int source, bool newValue) {
    if (run != run_ || row < 0 || row >= total() || source < 0 || source >= sourcetable::SourceCount)
        return;
    rows_[size_t(row)].steps[size_t(source)] = newValue ? Step::NewValue : Step::NoNewValue;
}

RunRecord::SaveState RunRecord::saveState() const {
    if (!started_)
        return SaveState::NoRun;
    bool anyReached = false;
    for (const Row& r : rows_) {
        if (!reached(r.steps))
            continue;
        if (!r.saved)
            return SaveState::Ready;
        anyReached = true;
    }
    return anyReached ? SaveState::AlreadySaved : SaveState::NothingReached;
}

std::vector<int> RunRecord::rowsToSave() const {
    std::vector<int> out;
    for (int r = 0; r < total(); ++r)
        if (!rows_[size_t(r)].saved && reached(rows_[size_t(r)].steps))
            out.push_back(r);
    return out;
}

void RunRecord::markSaved(int row) {
    if (row >= 0 && row < total())
        rows_[size_t(row)].saved = true;
}

Result save(HistoryStore& store, const std::vector<std::optional<SiteRow>>& rows,
            const std::function<void(const QString&)>& status) {
    auto show = [&](const QString& text) {
        if (status)
            status(text);
    };
    store.openTable();
    // However the save ends, data.mdb alone then holds every row it stored.
    struct Checkpoint {
        HistoryStore& store;
        ~Checkpoint() { store.checkpoint(); }
    } checkpoint{store};

    Result result;
    for (size_t r = 0; r < rows.size(); ++r) {
        try {
            // Each row is built whole before it is appended: a row that fails
            // leaves nothing of itself behind.
            if (!rows[r])
                throw QuorvaneError(QStringLiteral("第 %1 行已不存在").arg(r + 1));
            const SiteRow& site = *rows[r];
            if (!reached(site.steps))
                continue;
            HistoryStore::NewRow row;
            row.site = site.domain;
            row.riqi = site.date;
            show(QStringLiteral("正在保存：") + row.site);
            // Each cell goes to its source's field: the Sogou cell to pr, the
            // PR cell to sogou. A cell this run got nothing for still shows an
            // earlier value; it is stored as NULL.
            for (int s = 0; s < sourcetable::SourceCount; ++s) {
                if (site.steps[size_t(s)] != Step::NewValue)
                    continue;
                const QString& cell = site.cells[size_t(s)];
                const auto value = cellvalue::numericValue(cell);
                if (!value)
                    throw QuorvaneError(QStringLiteral("单元格不是数字：%1").arg(cell));
                row.values[size_t(sourcefields::of(s))] = *value;
            }
            store.append(row);
            ++result.saved;
            result.stored.push_back(int(r));
            show(QStringLiteral("成功保存：") + row.site);
        } catch (const std::exception& e) {
            result.stoppedAt = int(r);
            result.failure = QString::fromUtf8(e.what());
            return result;
        }
    }
    return result;
}

} // namespace saverun
