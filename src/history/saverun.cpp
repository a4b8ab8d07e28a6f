#include "history/saverun.h"

#include "common/cellvalue.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"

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
            // Cells in field order: the Sogou cell goes to pr, the PR cell to
            // sogou.
            for (int i = 0; i < HistoryStore::FieldCount; ++i) {
                const auto value = cellvalue::numericValue(site.cells[size_t(i)]);
                if (!value)
                    throw QuorvaneError(QStringLiteral("单元格不是数字：%1").arg(site.cells[size_t(i)]));
                row.values[size_t(i)] = *value;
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
