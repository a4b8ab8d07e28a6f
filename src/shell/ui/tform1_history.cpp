// The history store's handlers of the main window: opening data.mdb at start,
// each site's latest values, saving a run, and the history table lv2.
#include "shell/ui/tform1.h"

#include "common/cellvalue.h"
#include "common/quorvaneerror.h"
#include "common/safefile.h"
#include "history/historystore.h"
#include "history/jetconvert.h"
#include "history/saverun.h"
#include "history/sourcefields.h"
#include "shell/runlog.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"

#include <QFileInfo>
#include <QTimer>
#include <string_view>

namespace {

const QString InfoCaption = QStringLiteral("信息提示");

} // namespace

HistoryStore& TForm1::historyStore() {
    if (!adoc)
        adoc = std::make_unique<HistoryStore>(data_path);
    // Opening brings an older data.mdb up to date; a failure leaves it
    // closed, so the next use tries again and reports why.
    adoc->open();
    return *adoc;
}

void TForm1::openHistoryDatabase() {
    // What a write or a conversion killed part-way left in the data folder.
    SafeFile::removeLeftovers(QFileInfo(data_path).absolutePath());
    jetconvert::removeLeftovers(data_path);
    convertJetDataMdb();
    adoc = std::make_unique<HistoryStore>(data_path);
    // A database another program holds is waited for one second in all at
    // start, not for every statement: the window comes up with its message.
    adoc->limitWaits(1000);
    try {
        adoc->open();
    } catch (const QuorvaneError&) {
        // Start-up goes on; the first latest-values load tries again and
        // reports why data.mdb cannot be read.
    }
}

void TForm1::loadLatestValues(int row, const QString& domain) {
    const auto latest = historyStore().latest(domain);
    QString date = latest && !latest->riqi.isEmpty() ? latest->riqi : nowText();
    // Rows of one run or of one second share one text: a long list holds no
    // copy per row.
    if (const QString above = sites->subItem(row - 1, ReportTableModel::Date); above == date)
        date = above;
    sites->setSubItem(row, ReportTableModel::Date, date);
    for (int s = 0; s < sourcetable::SourceCount; ++s) {
        const std::optional<qint64> stored =
            latest ? latest->values[size_t(sourcefields::of(s))] : std::nullopt;
        sites->setSubItem(row, ReportTableModel::cellOf(s), cellvalue::cellFromStored(stored));
    }
}

void TForm1::SpeedButton3Click() {
    baocun->start();
}

void TForm1::baocunTimer() {
    baocun->stop();
    // The daily run saves without a question; the next run from the button asks again.
    const bool unattended = scheduled_run;
    scheduled_run = false;
    run_sources.reset();
    using State = saverun::RunRecord::SaveState;
    switch (run_record.saveState()) {
    case State::NoRun:
    case State::NothingReached:
        if (unattended)
            logRun(0, false, unattended);
        else
            platform().messageBox(this, QStringLiteral("没有新的查询结果需要保存!"), InfoCaption,
                                  Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    case State::AlreadySaved:
        if (!unattended)
            platform().messageBox(this, QStringLiteral("本次查询结果已经保存过了。"), InfoCaption,
                                  Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    case State::Ready:
        break;
    }
    saving = true;
    struct SavingDone {
        bool& flag;
        ~SavingDone() { flag = false; }
    } savingDone{saving};
    const std::vector<int> toSave = run_record.rowsToSave();
    const int total = run_record.total();
    QString question = QStringLiteral("保存Seo查询结果?");
    if (int(toSave.size()) < total)
        question +=
            QStringLiteral("\n\n将保存 %1 个站点的结果（共 %2 个站点）。").arg(toSave.size()).arg(total);
    if (!unattended &&
        platform().messageBox(this, question, QStringLiteral(" 保存确认"), Platform::Icon::Question,
                              Platform::Buttons::YesNo) != Platform::Answer::Yes) {
        logRun(0, false, unattended);
        return;
    }

    // The run's rows as they stand now: those the run reached with what each
    // step got, the others left unread. A row removed since the run began is
    // missing and ends the save there.
    std::vector<std::optional<saverun::SiteRow>> rows(static_cast<size_t>(total));
    for (int r = 0; r < total; ++r)
        rows[size_t(r)].emplace();
    for (int r : toSave) {
        if (!sites->hasRow(r)) {
            rows[size_t(r)].reset();
            continue;
        }
        saverun::SiteRow& row = *rows[size_t(r)];
        row.domain = sites->subItem(r, ReportTableModel::Domain);
        row.date = sites->subItem(r, ReportTableModel::Date);
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            row.cells[size_t(s)] = sites->subItem(r, ReportTableModel::cellOf(s));
        row.steps = run_record.steps(r);
    }
    // Not being able to reach table Data at all goes to the error box.
    saverun::Result result;
    try {
        result = saverun::save(historyStore(), rows, [this](const QString& text) { setStatusText(text); });
    } catch (...) {
        logRun(0, true, unattended);
        throw;
    }
    for (int r : result.stored)
        run_record.markSaved(r);
    logRun(result.saved, result.stoppedAt >= 0, unattended);
    if (unattended) {
        setStatusText(QStringLiteral("定时查询结果已自动保存：%1 个站点").arg(result.saved));
        int drops = 0;
        for (int r = 0; r < total && r < sites->count(); ++r)
            for (int s = 0; s < sourcetable::SourceCount; ++s) {
                const int cell = ReportTableModel::cellOf(s);
                // A smaller Alexa rank is the better place.
                const QString& worse = std::string_view(sourcetable::sources[size_t(s)].boxName) == "alexa"
                                           ? cellvalue::Up
                                           : cellvalue::Down;
                if (!sites->hasNoNewValue(r, cell) && sites->subItem(r, cell).contains(worse))
                    ++drops;
            }
        platform().notify(QStringLiteral("Quorvane"),
                          QStringLiteral("查询了 %1 个站点：%2 项下降，%3 项未取得新值")
                              .arg(progress.sitesDone())
                              .arg(drops)
                              .arg(progress.noNewValue()));
    }
    if (result.stoppedAt >= 0)
        platform().messageBox(this, QStringLiteral("未知错误导致查询结果保存失败!"), InfoCaption,
                              Platform::Icon::Information, Platform::Buttons::Ok);
    // The history shown includes what was just stored.
    if (!history_site.isEmpty())
        showHistory();
}

void TForm1::logRun(int saved, bool saveFailed, bool unattended) {
    if (run_logged)
        return;
    run_logged = true;
    runlog::Entry e;
    e.started = run_started;
    e.ended = platform().now();
    e.startedBy = unattended ? QStringLiteral("schedule") : QStringLiteral("window");
    e.sites = progress.total();
    e.reached = progress.sitesDone();
    e.noNewValue = progress.noNewValue();
    e.saved = saved;
    e.exitStatus = saveFailed ? 2 : e.noNewValue > 0 || e.reached < e.sites ? 1 : 0;
    // A log that cannot be written does not stop the save.
    runlog::append(QFileInfo(data_path).absolutePath(), e);
}

void TForm1::lvClick() {
    const int selected = lv->selectedRow();
    if (selected >= 0)
        history_site = sites->subItem(selected, ReportTableModel::Domain);
    showHistory();
}

void TForm1::showHistory() {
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
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            line.cells[size_t(s)] = cellvalue::historyText(r.values[size_t(sourcefields::of(s))]);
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
    if (platform().messageBox(this, QStringLiteral("需要删除此历史记录吗?"), QStringLiteral(" 删除确认"),
                              Platform::Icon::Question, Platform::Buttons::YesNo) != Platform::Answer::Yes)
        return;
    // A failure goes to the error box; the list then still shows the record.
    historyStore().deleteRow(history->key(selected));
    // The list's numbers and the chart follow the store as it now is.
    showHistory();
}
