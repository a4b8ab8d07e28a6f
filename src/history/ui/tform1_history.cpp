// The history store's handlers of the main window: opening data.mdb at start,
// each site's latest values, saving a run, and the history table lv2.
#include "shell/ui/tform1.h"

#include "history/historystore.h"
#include "shell/quorvaneerror.h"
#include "shell/ui/reportlistview.h"
#include "sites/cellvalue.h"
#include "sites/reporttablemodel.h"

#include <QTimer>

namespace {

const QString InfoCaption = QStringLiteral("信息提示");

} // namespace

void TForm1::setUpHistory() {}

HistoryStore& TForm1::historyStore() {
    if (!adoc)
        adoc = std::make_unique<HistoryStore>(applicationDirectory() + QStringLiteral("data.mdb"));
    if (!adoc->isOpen()) {
        adoc->open();
        adoc->updateSchema();
    }
    return *adoc;
}

void TForm1::openHistoryDatabase() {
    convertJetDataMdb();
    adoc = std::make_unique<HistoryStore>(applicationDirectory() + QStringLiteral("data.mdb"));
    try {
        adoc->open();
        adoc->updateSchema();
    } catch (const QuorvaneError&) {
        // Start-up goes on; the first latest-values load tries again and
        // reports why data.mdb cannot be read.
    }
}

void TForm1::loadLatestValues(int row, const QString& domain) {
    const auto latest = historyStore().latest(domain);
    sites->setSubItem(row, ReportTableModel::Date,
                      latest && !latest->riqi.isEmpty() ? latest->riqi : nowText());
    for (int i = 0; i < HistoryStore::FieldCount; ++i) {
        const std::optional<qint64> stored = latest ? latest->values[i] : std::nullopt;
        sites->setSubItem(row, ReportTableModel::FirstCell + i, cellvalue::cellFromStored(stored));
    }
}

void TForm1::SpeedButton3Click() {
    baocun->start();
}

void TForm1::baocunTimer() {
    baocun->stop();
    if (site_total == 0) {
        platform().messageBox(this, QStringLiteral("没有新的查询结果需要保存!"), InfoCaption,
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    if (platform().messageBox(this, QStringLiteral("保存Seo查询结果?"), QStringLiteral(" 保存确认"),
                              Platform::Icon::Question, Platform::Buttons::YesNo) != Platform::Answer::Yes)
        return;

    // Not being able to reach table Data at all goes to the error box.
    HistoryStore& db = historyStore();
    db.openTable();

    for (int r = 0; r < site_total; ++r) {
        try {
            // Each row is built whole before it is appended: a row that fails
            // leaves nothing of itself behind.
            if (!sites->hasRow(r))
                throw QuorvaneError(QStringLiteral("第 %1 行已不存在").arg(r + 1));
            HistoryStore::NewRow row;
            row.site = sites->subItem(r, ReportTableModel::Domain);
            row.riqi = sites->subItem(r, ReportTableModel::Date);
            setStatusText(QStringLiteral("正在保存：") + row.site);
            // Cells 3..8 in field order: the Sogou cell goes to pr, the PR
            // cell to sogou.
            for (int i = 0; i < HistoryStore::FieldCount; ++i) {
                const auto value =
                    cellvalue::numericValue(sites->subItem(r, ReportTableModel::FirstCell + i));
                if (!value)
                    throw QuorvaneError(QStringLiteral("单元格不是数字"));
                row.values[i] = *value;
            }
            db.append(row);
            setStatusText(QStringLiteral("成功保存：") + row.site);
        } catch (const std::exception&) {
            platform().messageBox(this, QStringLiteral("未知错误导致查询结果保存失败!"), InfoCaption,
                                  Platform::Icon::Information, Platform::Buttons::Ok);
            return;
        }
    }
}

void TForm1::lvClick() {
    const int selected = lv->selectedRow();
    if (selected >= 0)
        history_site = sites->subItem(selected, ReportTableModel::Domain);
    history->clear();
    const auto rows = historyStore().history(history_site);
    const int n = int(rows.size());
    std::vector<ReportTableModel::NewRow> lines(rows.size());
    for (int i = 0; i < n; ++i) {
        const HistoryStore::HistoryRow& r = rows[i];
        ReportTableModel::NewRow& line = lines[i];
        line.number = QString::number(n - i); // the oldest row is 1
        line.domain = history_site;
        line.date = r.riqi;
        for (int k = 0; k < HistoryStore::FieldCount; ++k)
            line.cells[k] = cellvalue::historyText(r.values[k]);
        line.key = r.id;
    }
    history->appendRows(std::move(lines));
    DrawHistoryCurve();
}

void TForm1::lvKeyDown(int key, Qt::KeyboardModifiers) {
    // Runs before the selection moves: the history shown is that of the row
    // selected when the key went down.
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        lvClick();
}

void TForm1::N1Click() {
    const int selected = lv2->selectedRow();
    if (selected < 0)
        return;
    try {
        historyStore().deleteRow(history->key(selected));
    } catch (const std::exception&) {
        // Not reported: the line goes all the same and comes back at the next load.
    }
    history->removeSiteRow(selected);
}
