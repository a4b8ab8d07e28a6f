// The query engine's handlers of the main window: select-all, start, stop, the
// scheduler tick and the completion of a worker's step.
#include "shell/ui/tform1.h"

#include "query/httpcheck.h"
#include "query/replycut.h"
#include "query/sources.h"
#include "sites/cellvalue.h"
#include "sites/reporttablemodel.h"

#include <QCheckBox>
#include <QEvent>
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

QCheckBox* sourceBox(const TForm1& form, int step) {
    switch (step) {
    case 2:
        return form.baidu;
    case 3:
        return form.google;
    case 4:
        return form.yahoo;
    case 5:
        return form.sogou;
    case 6:
        return form.pr;
    case 7:
        return form.alexa;
    default:
        return nullptr;
    }
}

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
    for (QCheckBox* box : {baidu, google, yahoo, pr, sogou, alexa})
        box->setChecked(on);
}

void TForm1::SpeedButton1Click() {
    if (sites->count() == 0) {
        platform().messageBox(this, QStringLiteral("请先添加需要查询的站点域名!"), QStringLiteral("信息提示"),
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    ++run_number; // completions of earlier runs no longer touch the flags
    site_busy = false;
    req_busy = false;
    site_total = sites->count();
    cur_site = -1;
    timer->start();
    sites->resetImages();
}

void TForm1::SpeedButton2Click() {
    // A worker in flight is not cancelled: it still writes its cell.
    timer->stop();
    site_busy = false;
    req_busy = false;
}

namespace {

void endRun(TForm1& form) {
    form.timer->stop();
    form.setStatusText(QStringLiteral("查询全部完毕!"));
    form.baocun->start(); // the save request
}

} // namespace

void TForm1::TimerTimer() {
    if (!site_busy) {
        // Rows removed during the run can leave fewer rows than it started with.
        if (cur_site + 1 >= sites->count()) {
            endRun(*this);
            return;
        }
        ++cur_site;
        sites->setImageIndex(cur_site, 1);
        engine_step = 1;
        sites->setSubItem(cur_site, ReportTableModel::Date, nowText());
    }
    if (req_busy)
        return;

    engine_step = engine_step < querysources::FirstStep || engine_step >= querysources::LastStep
                      ? querysources::FirstStep
                      : engine_step + 1;
    const ServiceAddresses& services = platform().services();
    url_head = querysources::urlHead(engine_step, services);
    mark_begin = querysources::beginMarker(engine_step);
    mark_end = querysources::endMarker(engine_step);
    skip_source = !sourceBox(*this, engine_step)->isChecked();
    query_url =
        querysources::requestUrl(engine_step, sites->subItem(cur_site, ReportTableModel::Domain), services);
    site_busy = true;
    req_busy = true;

    QueryJob job;
    job.run = run_number;
    job.row = cur_site;
    job.step = engine_step;
    job.caption = sites->columnCaption(engine_step + 2);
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
                sites->setSubItem(j.row, j.step + 1, cellvalue::NoValue);
            setStatusText(j.caption + QStringLiteral(" 跳过查询!"));
            queryStepDone(j.run, j.row, j.step);
        });
    };
    handlers.finished = [this](const QueryJob& j, std::optional<qint32> value) {
        guarded([&] {
            if (value && sites->hasRow(j.row)) {
                const int cell = j.step + 1;
                sites->setSubItem(j.row, cell, replycut::newCellText(*value, sites->subItem(j.row, cell)));
            }
            setStatusText(j.caption + QStringLiteral(" 完毕!"));
            queryStepDone(j.run, j.row, j.step);
        });
    };

    try {
        http_check::start(std::move(job), std::move(handlers), worker_link.channel());
    } catch (...) {
        req_busy = false; // no worker: the next tick goes on with the next step
        throw;
    }
}

void TForm1::queryStepDone(int run, int row, int step) {
    if (run != run_number)
        return; // a late step of an earlier run
    if (step == querysources::LastStep)
        site_busy = false;
    req_busy = false;
    if (row == site_total - 1 && step == querysources::LastStep)
        endRun(*this);
}
