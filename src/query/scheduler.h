#pragma once

#include "common/sourcetable.h"

#include <array>

// The rules of a run, without a window: which row and source step comes
// next, when a tick waits, and when the run ends. The window owns the timer
// and the widgets and applies the answers; one request is in flight at a
// time.
class QueryScheduler {
public:
    // Which sources are on, in the source table's order.
    using SourcesOn = std::array<bool, sourcetable::SourceCount>;

    // What one tick asks of the window, in this order: end the run; or move
    // to a new row (icon 1, the date stamped), then, unless a request is
    // still in flight, start the step's job.
    struct Tick {
        bool endRun = false;
        int newRow = -1; // the row moved to, -1 when the row stays
        bool launch = false;
        int run = 0;
        int row = 0;
        int step = 0;
        bool skip = false; // the step's source is off
    };

    // Starts a run over the first rowCount rows; false (nothing changes) when
    // there is no row. Completions of earlier runs no longer count.
    bool start(int rowCount);
    // Stop, or the window closing: a request in flight still completes.
    void stop();
    // One tick; rowCount is the number of rows the table has now.
    Tick tick(int rowCount, const SourcesOn& on);
    // The step's job could not be started: the next tick goes on with the
    // next step.
    void launchFailed() { req_busy = false; }
    // A worker's step has completed; true when the run ends with it. A step
    // of an earlier run changes nothing.
    bool completed(int run, int row, int step);

    // The step a tick prepares after engine_step: the first source's step
    // after one past the last (or below the first), otherwise the one after.
    // A tick never gets here with the last source's step: the row is over
    // then and the tick moves to the next row (engine_step 1).
    static int nextStep(int engineStep);

    int curSite() const { return cur_site; }
    int siteTotal() const { return site_total; }
    int engineStep() const { return engine_step; }
    bool siteBusy() const { return site_busy; }
    bool reqBusy() const { return req_busy; }
    int run() const { return run_number; }

private:
    int cur_site = 0;    // row being queried; -1 before the first row of a run
    int site_total = 0;  // rows when the run was started; saving reads it too
    int engine_step = 0; // 1 = row just begun, else the source step last prepared
    bool site_busy = false;
    bool req_busy = false;
    int run_number = 0; // counts runs; a worker carries the number of its own
};
