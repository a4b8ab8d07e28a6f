#pragma once

#include <QString>

// What the window shows of a run beside its status texts: sites done out of
// the run's total and the domain being queried while it goes; afterwards how
// many sites were done and how many steps got no new value (the fetch failed
// and the cell kept its earlier text). Only the steps of the run it was
// started for count: a late step of an earlier run changes nothing.
class RunProgress {
public:
    void start(int run, int total);
    // The run has moved to a row.
    void rowStarted(const QString& domain);
    // A step of the given run has completed; newValue is false when its
    // fetch got nothing and the cell was left as it was.
    void stepDone(int run, int step, bool newValue);
    // The run is over (its last step, the stop button or the window closing);
    // a request still in flight is counted when it completes.
    void finish();

    bool running() const { return running_; }
    bool everStarted() const { return run_ != 0; }
    int total() const { return total_; }
    int sitesDone() const { return sitesDone_; }
    int noNewValue() const { return noNewValue_; }
    // While running "done/total domain", afterwards the summary; empty before
    // the first run.
    QString text() const;

private:
    int run_ = 0;
    int total_ = 0;
    int sitesDone_ = 0;
    int noNewValue_ = 0;
    bool running_ = false;
    QString domain_;
};
