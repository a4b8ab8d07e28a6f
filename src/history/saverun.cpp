#include "history/saverun.h"

#include "common/cellvalue.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"
#include "history/sourcefields.h"

namespace saverun {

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
            HistoryStore::NewRow row;
            row.site = site.domain;
            row.riqi = site.date;
            show(QStringLiteral("正在保存：") + row.site);
            // Each cell goes to its source's field: the Sogou cell to pr, the
            // PR cell to sogou.
            for (int s = 0; s < sourcetable::SourceCount; ++s) {
                const QString& cell = site.cells[size_t(s)];
                const auto value = cellvalue::numericValue(cell);
                if (!value)
                    throw QuorvaneError(QStringLiteral("单元格不是数字：%1").arg(cell));
                row.values[size_t(sourcefields::of(s))] = *value;
            }
            store.append(row);
            ++result.saved;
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
