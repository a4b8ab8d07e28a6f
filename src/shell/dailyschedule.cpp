#include "shell/dailyschedule.h"

namespace dailyschedule {

QDate latestSlot(const Schedule& schedule, const QDateTime& now) {
    const QDate today = now.date();
    return now.time() >= schedule.time ? today : today.addDays(-1);
}

Decision decide(const Schedule& schedule, const QDateTime& now, const QDate& lastServed, bool runUnderWay) {
    if (!schedule.enabled || !schedule.time.isValid() || !now.isValid())
        return Decision::NotDue;
    const QDate slot = latestSlot(schedule, now);
    // A slot served already, or one from before the last served (the clock
    // was set back), starts nothing.
    if (lastServed.isValid() && slot <= lastServed)
        return Decision::NotDue;
    return runUnderWay ? Decision::Wait : Decision::Start;
}

} // namespace dailyschedule
