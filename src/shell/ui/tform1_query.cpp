// The query engine's handlers of the main window: select-all, start, stop, the
// scheduler tick and the completion of a worker's step.
#include "shell/ui/tform1.h"

#include "common/cellvalue.h"
#include "query/httpcheck.h"
#include "query/replycut.h"
#include "query/scheduler.h"
#include "query/sources.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

namespace {

// Sees the window's close event before the window does: requests in flight
// are abandoned there, before anything else of the close runs.
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(TForm1* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Close)
            form_->abandonQueries();
        return false;
    }

private:
    TForm1* form_;
};

} // namespace

void TForm1::setUpQuery() {
    worker_link.open(this);
    installEventFilter(new CloseWatcher(this));
}

void TForm1::abandonQueries() {
    // Workers of the old channel find it closed (and their transfer aborted);
    // a later run, if any, gets a fresh one.
    worker_link.renew();
}

void TForm1::quanxuanClick() {
    const bool on = quanxuan->isChecked();
    for (QCheckBox* box : sourceBoxes)
        box->setChecked(on);
}

void TForm1::SpeedButton1Click() {
    scheduled_run = false;
    run_sources.reset();
    // A run with no source would only stamp every row and fill it with "-".
    if (std::none_of(sourceBoxes.begin(), sourceBoxes.end(),
                     [](QCheckBox* box) { return box->isChecked(); })) {
        platform().messageBox(this, QStringLiteral("请至少选择一个查询项目。"), QStringLiteral("信息提示"),
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    if (!startRun())
        platform().messageBox(this, QStringLiteral("请先添加需要查询的站点域名!"), QStringLiteral("信息提示"),
                              Platform::Icon::Information, Platform::Buttons::Ok);
}

bool TForm1::startRun() {
    if (!scheduler.start(sites->count()))
        return false;
    run_started = platform().now();
    run_logged = false;
    timer->start();
    sites->resetImages();
    sites->clearNoNewValue();
    progress.start(scheduler.run(), scheduler.siteTotal());
    run_record.start(scheduler.run(), scheduler.siteTotal());
    showProgress();
    return true;
}

void TForm1::SpeedButton2Click() {
    // A worker in flight is not cancelled: it still writes its cell.
    timer->stop();
    scheduler.stop();
    progress.finish();
    // A step still in flight no longer writes the status text (it would say
    // the run is still querying).
    const QString summary = progress.text();
    setStatusText(summary.isEmpty() ? QStringLiteral("已停止查询")
                                    : QStringLiteral("已停止查询，") + summary);
    showProgress();
}

void TForm1::endRun() {
    timer->stop();
    progress.finish();
    setStatusText((scheduled_run ? QStringLiteral("定时查询全部完毕，正在自动保存... ")
                                 : QStringLiteral("查询全部完毕! ")) +
                  progress.text());
    showProgress();
    baocun->start(); // the save request
}

void TForm1::showProgress() {
    sbProgress->setVisible(progress.running());
    sbProgress->setRange(0, progress.total());
    sbProgress->setValue(progress.sitesDone());
    // Outside a run the bar holds its two panels only; the summary of the
    // run that ended is in the status text.
    sbProgressText->setText(progress.text());
    sbProgressText->setVisible(progress.running());
}

void TForm1::TimerTimer() {
    // The daily run asks its own sources; a run from the button those ticked.
    QueryScheduler::SourcesOn on;
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        on[size_t(s)] = run_sources ? (*run_sources)[size_t(s)] : sourceBoxes[size_t(s)]->isChecked();
    const QueryScheduler::Tick tick = scheduler.tick(sites->count(), on);
    if (tick.endRun) {
        endRun();
        return;
    }
    if (tick.newRow >= 0) {
        sites->setImageIndex(tick.newRow, 1);
        sites->setSubItem(tick.newRow, ReportTableModel::Date, nowText());
        lv->scrollToRow(tick.newRow);
        progress.rowStarted(sites->subItem(tick.newRow, ReportTableModel::Domain));
        showProgress();
    }
    if (!tick.launch)
        return;

    const ServiceAddresses& services = platform().services();
    const int source = sourcetable::sourceOfStep(tick.step);
    QueryJob job;
    job.run = tick.run;
    job.row = tick.row;
    job.step = tick.step;
    job.caption = sites->columnCaption(ReportTableModel::columnOf(source));
    job.url =
        querysources::requestUrl(tick.step, sites->subItem(tick.row, ReportTableModel::Domain), services);
    job.beginMarker = querysources::beginMarker(tick.step);
    job.endMarker = querysources::endMarker(tick.step);
    job.skip = tick.skip;

    // The handlers run on this thread, and only while the channel is open,
    // which it is no longer once the window has gone.
    QueryHandlers handlers;
    handlers.started = [this](const QueryJob& j) {
        guarded([&] {
            if (runGoesOn(j.run))
                setStatusText(QStringLiteral("正在查询 ") + j.caption + QStringLiteral(" ..."));
        });
    };
    handlers.skipped = [this](const QueryJob& j) {
        guarded([&] {
            if (sites->hasRow(j.row))
                sites->setSubItem(j.row, ReportTableModel::cellOf(sourcetable::sourceOfStep(j.step)),
                                  cellvalue::NoValue);
            if (runGoesOn(j.run))
                setStatusText(j.caption + QStringLiteral(" 跳过查询!"));
            progress.stepDone(j.run, j.step, true);
            run_record.stepDone(j.run, j.row, sourcetable::sourceOfStep(j.step), true);
            queryStepDone(j.run, j.row, j.step);
        });
    };
    handlers.finished = [this](const QueryJob& j, std::optional<qint32> value) {
        guarded([&] {
            const int cell = ReportTableModel::cellOf(sourcetable::sourceOfStep(j.step));
            if (value && sites->hasRow(j.row))
                sites->setSubItem(j.row, cell, replycut::newCellText(*value, sites->subItem(j.row, cell)));
            // The fetch got nothing: the cell keeps its earlier text, and says so.
            if (!value && j.run == scheduler.run())
                sites->markNoNewValue(j.row, cell);
            // A late step of a stopped or earlier run leaves the status text alone.
            if (runGoesOn(j.run)) {
                if (!value && !j.proxyFailure.isEmpty())
                    setStatusText(j.caption + QStringLiteral(" 无法连接%1!").arg(j.proxyFailure));
                else
                    setStatusText(j.caption + QStringLiteral(" 完毕!"));
            }
            progress.stepDone(j.run, j.step, value.has_value());
            run_record.stepDone(j.run, j.row, sourcetable::sourceOfStep(j.step), value.has_value());
            queryStepDone(j.run, j.row, j.step);
        });
    };

    try {
        http_check::start(std::move(job), std::move(handlers), worker_link.channel());
    } catch (...) {
        scheduler.launchFailed();
        throw;
    }
}

bool TForm1::runGoesOn(int run) const {
    return run == scheduler.run() && progress.running();
}

void TForm1::queryStepDone(int run, int row, int step) {
    if (scheduler.completed(run, row, step))
        endRun();
    else
        showProgress();
}
