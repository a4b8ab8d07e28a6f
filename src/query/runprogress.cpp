/*
 * Tracks one run for display: start resets the counters and ties them to a run number, rowStarted
 * records the domain, stepDone counts only that run's steps, and text shows either the live count
 * or the end summary.
 */
#include "query/runprogress.h"

#include "query/sources.h"

void RunProgress::start(int run, int total) {
    run_ = run;
    total_ = total;
    sitesDone_ = 0;
    noNewValue_ = 0;
    running_ = true;
    domain_.clear();
}

void RunProgress::rowStarted(const QString& domain) {
    domain_ = domain;
}

void RunProgress::stepDone(int run, int step, bool newValue) {
    // run_ stays 0 until start is called, so no step counts before the first run, even one
    // carrying run 0.
    if (run != run_ || run_ == 0)
        return;
    if (!newValue)
        ++noNewValue_;
    if (step == querysources::LastStep)
        ++sitesDone_;
}

void RunProgress::finish() {
    running_ = false;
}

QString RunProgress::text() const {
    if (!everStarted())
        return {};
    if (running_) {
        const QString count = QStringLiteral("%1/%2").arg(sitesDone_).arg(total_);
        return domain_.isEmpty() ? count : count + u' ' + domain_;
    }
    return QStringLiteral("查询了 %1 个站点，%2 项未取得新值").arg(sitesDone_).arg(noNewValue_);
}
