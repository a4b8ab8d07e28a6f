#include "query/scheduler.h"

#include "query/sources.h"

#include <algorithm>

bool QueryScheduler::start(int rowCount) {
    if (rowCount <= 0)
        return false;
    ++run_number;
    site_busy = false;
    req_busy = false;
    site_total = rowCount;
    cur_site = -1;
    return true;
}

void QueryScheduler::stop() {
    site_busy = false;
    req_busy = false;
}

QueryScheduler::Tick QueryScheduler::tick(int rowCount, const SourcesOn& on) {
    Tick t;
    t.run = run_number;
    // The last step prepared but never started (its job failed to start):
    // the row is over, as after that step's completion.
    if (site_busy && !req_busy && engine_step >= querysources::LastStep)
        site_busy = false;
    if (!site_busy) {
        // Rows removed during the run can leave fewer rows than it started
        // with; rows added are not part of it.
        if (cur_site + 1 >= std::min(rowCount, site_total)) {
            t.endRun = true;
            return t;
        }
        ++cur_site;
        engine_step = 1;
        t.newRow = cur_site;
    }
    t.row = cur_site;
    if (req_busy) {
        t.step = engine_step;
        return t;
    }
    engine_step = nextStep(engine_step);
    // Both are set before the worker starts: no later tick prepares another
    // step while this one runs.
    site_busy = true;
    req_busy = true;
    t.launch = true;
    t.step = engine_step;
    t.skip = !on[size_t(sourcetable::sourceOfStep(engine_step))];
    return t;
}

int QueryScheduler::nextStep(int engineStep) {
    return engineStep < querysources::FirstStep || engineStep > querysources::LastStep
               ? querysources::FirstStep
               : engineStep + 1;
}

bool QueryScheduler::completed(int run, int row, int step) {
    if (run != run_number)
        return false; // a late step of an earlier run
    if (step == querysources::LastStep)
        site_busy = false;
    req_busy = false;
    return row == site_total - 1 && step == querysources::LastStep;
}
