#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// The daily run of the window: when one is due. Each day has one slot, at
// the time of day set; a slot is served at most once. A slot missed while
// the machine slept (or the window was closed) is served once when the
// window next checks, like a persistent timer; older missed slots are not
// made up one by one.
namespace dailyschedule {

struct Schedule {
    bool enabled = false;
    QTime time; // the time of day
};

enum class Decision {
    NotDue, // nothing to do now
    Start,  // start the run for slot() now
    Wait,   // due, but a run is under way: ask again later
};

// The latest slot at or before now: today's when its time has come, else
// yesterday's.
QDate latestSlot(const Schedule& schedule, const QDateTime& now);

// lastServed: the slot the last scheduled run was for (invalid: none yet).
Decision decide(const Schedule& schedule, const QDateTime& now, const QDate& lastServed, bool runUnderWay);

} // namespace dailyschedule
