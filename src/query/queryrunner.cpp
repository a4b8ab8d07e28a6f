/*
 * Drives one run with no window: each timer tick asks the scheduler what to do, stamps a newly
 * reached row's date and launches at most one job through http_check::start with handlers bound to
 * this runner. Results come back as stepDone calls on this thread, which update the site's cell,
 * value, drop count and counters, then report the step to the scheduler. start must come before
 * any tick; end, reached from the last step, a scheduler end or stop, stops the timer and
 * scheduler and emits finished.
 */
#include "query/queryrunner.h"

#include "common/cellvalue.h"
#include "common/datetext.h"
#include "query/replycut.h"
#include "query/sources.h"

#include <QDateTime>
#include <QTimer>
#include <atomic>
#include <string_view>

namespace {

// Shared by every runner and read atomically; setDefaultRunTickMs keeps it at least 1, so 0 or -5
// becomes 1.
std::atomic_int runTickMs{200};

// The Alexa rank: a smaller number is the better place.
bool smallerIsBetter(int source) {
    // Matches the source by its boxName in the source table, not by its index.
    return std::string_view(sourcetable::sources[size_t(source)].boxName) == "alexa";
}

} // namespace

int defaultRunTickMs() {
    return runTickMs.load();
}

void setDefaultRunTickMs(int ms) {
    runTickMs = ms > 0 ? ms : 1;
}

QueryRunner::QueryRunner(ServiceAddresses services, QueryScheduler::SourcesOn on, QObject* parent)
    : QObject(parent), services_(std::move(services)), on_(on), timer_(new QTimer(this)),
      now_([] { return datetext::fromDateTime(QDateTime::currentDateTime()); }) {
    connect(timer_, &QTimer::timeout, this, &QueryRunner::tick);
}

QueryRunner::~QueryRunner() {
    // A worker still running finds the channel closed and touches nothing.
    link_.close();
}

bool QueryRunner::start(std::vector<Site> sites, int tickMs) {
    // A second start while running, or a list the scheduler refuses, returns false with sites and
    // counters left as they were.
    if (running_ || !scheduler_.start(int(sites.size())))
        return false;
    sites_ = std::move(sites);
    steps_ = 0;
    noNewValue_ = 0;
    running_ = true;
    // Opened before the timer starts, so the first job's handlers can reach this runner.
    link_.open(this);
    timer_->start(tickMs);
    return true;
}

void QueryRunner::stop() {
    if (!running_)
        return;
    link_.close(); // aborts the transfer in flight
    end(true);
}

void QueryRunner::end(bool stopped) {
    timer_->stop();
    scheduler_.stop();
    running_ = false;
    emit finished(stopped);
}

int QueryRunner::reachedRows() const {
    int n = 0;
    for (const Site& s : sites_)
        n += s.reached ? 1 : 0;
    return n;
}

int QueryRunner::drops() const {
    int n = 0;
    for (const Site& s : sites_)
        n += s.drops;
    return n;
}

bool QueryRunner::isDrop(int source, qint32 newValue, const QString& earlierCell) {
    const std::optional<qint32> earlier = replycut::previousValue(earlierCell);
    // -1 ("-") and -2 ("?") are no figures to compare with.
    if (!earlier || *earlier < 0 || newValue < 0)
        return false;
    // For a source other than the rank, 95 after 120 is a drop; for the rank, 130 after 120 is a
    // drop and 95 after 120 is not.
    return smallerIsBetter(source) ? newValue > *earlier : newValue < *earlier;
}

void QueryRunner::tick() {
    const QueryScheduler::Tick t = scheduler_.tick(int(sites_.size()), on_);
    if (t.endRun) {
        end(false);
        return;
    }
    if (t.newRow >= 0)
        sites_[size_t(t.newRow)].date = now_();
    if (!t.launch)
        return;

    QueryJob job;
    job.run = t.run;
    job.row = t.row;
    job.step = t.step;
    job.url = querysources::requestUrl(t.step, sites_[size_t(t.row)].domain, services_);
    job.beginMarker = querysources::beginMarker(t.step);
    job.endMarker = querysources::endMarker(t.step);
    job.skip = t.skip;

    // Run on this thread, and only while the channel is open.
    QueryHandlers handlers;
    handlers.started = [](const QueryJob&) {};
    handlers.skipped = [this](const QueryJob& j) { stepDone(j, std::nullopt, true); };
    handlers.finished = [this](const QueryJob& j, std::optional<qint32> value) { stepDone(j, value, false); };
    try {
        http_check::start(std::move(job), std::move(handlers), link_.channel());
    } catch (...) {
        // No thread for the step: the next tick goes on with the next one.
        scheduler_.launchFailed();
        Site& site = sites_[size_t(t.row)];
        const int source = sourcetable::sourceOfStep(t.step);
        // A skipped step counts toward neither steps_ nor noNewValue_, as in stepDone; the cell
        // keeps its text and no rowDone is emitted here.
        if (!t.skip) {
            site.done[size_t(source)] = true;
            site.noNewValue[size_t(source)] = true;
            ++steps_;
            ++noNewValue_;
        }
    }
}

void QueryRunner::stepDone(const QueryJob& j, std::optional<qint32> value, bool skipped) {
    // Ignores results that arrive after end, or whose run differs from the scheduler's current
    // one.
    if (!running_ || j.run != scheduler_.run())
        return;
    Site& site = sites_[size_t(j.row)];
    const int source = sourcetable::sourceOfStep(j.step);
    QString& cell = site.cells[size_t(source)];
    site.reached = true;
    site.done[size_t(source)] = true;
    if (skipped) {
        cell = cellvalue::NoValue;
    } else {
        ++steps_;
        if (value) {
            site.values[size_t(source)] = value;
            // Compared with the cell before newCellText rewrites it, so the drop count and the
            // arrow both measure against the earlier text.
            if (isDrop(source, *value, cell))
                ++site.drops;
            cell = replycut::newCellText(*value, cell);
        } else {
            // The fetch got nothing: the cell keeps its earlier text.
            site.noNewValue[size_t(source)] = true;
            ++noNewValue_;
        }
    }
    // completed is asked before either signal; for the row's last step rowDone is emitted before
    // end, so finished(false) comes after the last rowDone.
    const bool last = scheduler_.completed(j.run, j.row, j.step);
    if (j.step == querysources::LastStep)
        emit rowDone(j.row);
    if (last)
        end(false);
}
