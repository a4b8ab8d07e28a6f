// The query engine's handlers of the main window: select-all, start, stop, the
// scheduler tick and the completion of a worker's step.
#include "shell/ui/tform1.h"

#include "query/httpcheck.h"
#include "query/replycut.h"
#include "query/scheduler.h"
#include "query/sources.h"
#include "sites/cellvalue.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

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

QCheckBox* TForm1::sourceBox(int step) const {
    switch (step) {
    case 2:
        return baidu;
    case 3:
        return google;
    case 4:
        return yahoo;
    case 5:
        return sogou;
    case 6:
        return pr;
    case 7:
        return alexa;
    default:
        return nullptr;
    }
}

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
    for (QCheckBox* box : {baidu, google, yahoo, pr, sogou, alexa})
        box->setChecked(on);
}

void TForm1::SpeedButton1Click() {
    if (!scheduler.start(sites->count())) {
        platform().messageBox(this, QStringLiteral("请先添加需要查询的站点域名!"), QStringLiteral("信息提示"),
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    timer->start();
    sites->resetImages();
    sites->clearNoNewValue();
    progress.start(scheduler.run(), scheduler.siteTotal());
    showProgress();
}

void TForm1::SpeedButton2Click() {
    // A worker in flight is not cancelled: it still writes its cell.
    timer->stop();
    scheduler.stop();
    progress.finish();
    showProgress();
}

void TForm1::endRun() {
    timer->stop();
    setStatusText(QStringLiteral("查询全部完毕!"));
    progress.finish();
    showProgress();
    baocun->start(); // the save request
}

void TForm1::showProgress() {
    sbProgress->setVisible(progress.running());
    sbProgress->setRange(0, progress.total());
    sbProgress->setValue(progress.sitesDone());
    sbProgressText->setText(progress.text());
    sbProgressText->setVisible(progress.everStarted());
}

void TForm1::TimerTimer() {
    QueryScheduler::SourcesOn on;
    for (int step = querysources::FirstStep; step <= querysources::LastStep; ++step)
        on[size_t(step - querysources::FirstStep)] = sourceBox(step)->isChecked();
    const QueryScheduler::Tick tick = scheduler.tick(sites->count(), on);
    if (tick.endRun) {
        endRun();
        return;
    }
    if (tick.newRow >= 0) {
        sites->setImageIndex(tick.newRow, 1);
        sites->setSubItem(tick.newRow, ReportTableModel::Date, nowText());
        lv->scrollTo(sites->index(tick.newRow, ReportTableModel::Domain + 1));
        progress.rowStarted(sites->subItem(tick.newRow, ReportTableModel::Domain));
        showProgress();
    }
    if (!tick.launch)
        return;

    const ServiceAddresses& services = platform().services();
    url_head = querysources::urlHead(tick.step, services);
    mark_begin = querysources::beginMarker(tick.step);
    mark_end = querysources::endMarker(tick.step);
    skip_source = tick.skip;
    query_url =
        querysources::requestUrl(tick.step, sites->subItem(tick.row, ReportTableModel::Domain), services);

    QueryJob job;
    job.run = tick.run;
    job.row = tick.row;
    job.step = tick.step;
    job.caption = sites->columnCaption(querysources::columnOf(tick.step));
    job.url = query_url;
    job.beginMarker = mark_begin;
    job.endMarker = mark_end;
    job.skip = skip_source;

    // The handlers run on this thread, and only while the channel is open,
    // which it is no longer once the window has gone.
    QueryHandlers handlers;
    handlers.started = [this](const QueryJob& j) {
        guarded([&] { setStatusText(QStringLiteral("正在查询 ") + j.caption + QStringLiteral(" ...")); });
    };
    handlers.skipped = [this](const QueryJob& j) {
        guarded([&] {
            if (sites->hasRow(j.row))
                sites->setSubItem(j.row, querysources::cellOf(j.step), cellvalue::NoValue);
            setStatusText(j.caption + QStringLiteral(" 跳过查询!"));
            progress.stepDone(j.run, j.step, true);
            queryStepDone(j.run, j.row, j.step);
        });
    };
    handlers.finished = [this](const QueryJob& j, std::optional<qint32> value) {
        guarded([&] {
            const int cell = querysources::cellOf(j.step);
            if (value && sites->hasRow(j.row))
                sites->setSubItem(j.row, cell, replycut::newCellText(*value, sites->subItem(j.row, cell)));
            // The fetch got nothing: the cell keeps its earlier text, and says so.
            if (!value && j.run == scheduler.run())
                sites->markNoNewValue(j.row, cell);
            if (!value && !j.proxyFailure.isEmpty())
                setStatusText(j.caption + QStringLiteral(" 无法连接%1!").arg(j.proxyFailure));
            else
                setStatusText(j.caption + QStringLiteral(" 完毕!"));
            progress.stepDone(j.run, j.step, value.has_value());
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

void TForm1::queryStepDone(int run, int row, int step) {
    if (scheduler.completed(run, row, step))
        endRun();
    else
        showProgress();
}
