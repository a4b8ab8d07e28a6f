/*
 * Table-driven checks of dailyschedule::decide, which takes a Schedule (enabled flag and time of
 * day), the current moment, the last date served and whether a run is under way, and returns
 * NotDue, Start or Wait. Each row of decide_data fixes those inputs and the expected Decision, and
 * decide copies them into a fresh Schedule and compares. The rows pin down when a slot becomes
 * due, that a slot already served is not started again, that a missed slot is made up once, and
 * that a run under way turns a due slot into Wait.
 */
#include "shell/dailyschedule.h"

#include <QtTest>

using dailyschedule::Decision;

// Lets Decision serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(Decision)

// When the daily run of the window is due: one run per day's slot, a missed
// slot made up once, a run under way waited for.
class DailyScheduleTest : public QObject {
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
};

void DailyScheduleTest::decide_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDate>("lastServed");
    QTest::addColumn<bool>("underWay");
    QTest::addColumn<Decision>("expected");
    // A fixed date keeps every row reproducible, and at() builds times of day on it.
    const QDate today(2026, 12, 13);
    const QDate yesterday = today.addDays(-1);
    const auto at = [today](int h, int m, int s = 0) { return QDateTime(today, QTime(h, m, s)); };
    QTest::newRow("a minute before") << QTime(9, 0) << true << at(8, 59, 59) << yesterday << false
                                     << Decision::NotDue;
    QTest::newRow("at the time") << QTime(9, 0) << true << at(9, 0) << yesterday << false << Decision::Start;
    QTest::newRow("after the time") << QTime(9, 0) << true << at(17, 30) << yesterday << false
                                    << Decision::Start;
    // lastServed equal to today means today's slot has already run, so a later check that day is
    // NotDue.
    QTest::newRow("second check the same day")
        << QTime(9, 0) << true << at(9, 0, 30) << today << false << Decision::NotDue;
    QTest::newRow("late that evening")
        << QTime(9, 0) << true << at(23, 59, 59) << today << false << Decision::NotDue;
    QTest::newRow("yesterday missed, before today's time")
        << QTime(9, 0) << true << at(7, 0) << yesterday.addDays(-1) << false << Decision::Start;
    // The made-up run is recorded against yesterday's slot, so lastServed is yesterday rather than
    // today, and at 08:00 today's 09:00 slot is not yet due.
    QTest::newRow("that made-up run served, before the time")
        << QTime(9, 0) << true << at(8, 0) << yesterday << false << Decision::NotDue;
    // However many slots were missed, the answer for this one call is just Start.
    QTest::newRow("wake after the time, days asleep")
        << QTime(9, 0) << true << at(10, 30) << today.addDays(-5) << false << Decision::Start;
    // An invalid QDate stands for never served.
    QTest::newRow("never served, after the time")
        << QTime(9, 0) << true << at(10, 0) << QDate() << false << Decision::Start;
    // With a run under way, a due slot gives Wait, but when nothing is due the answer stays
    // NotDue.
    QTest::newRow("a run under way") << QTime(9, 0) << true << at(9, 0) << yesterday << true
                                     << Decision::Wait;
    QTest::newRow("a run under way, nothing due")
        << QTime(9, 0) << true << at(8, 0) << yesterday << true << Decision::NotDue;
    QTest::newRow("turned off") << QTime(9, 0) << false << at(9, 0) << yesterday << false << Decision::NotDue;
    // lastServed two days after now's date gives NotDue, so turning the clock back does not start
    // a run.
    QTest::newRow("clock set back before the last served")
        << QTime(9, 0) << true << at(10, 0) << today.addDays(2) << false << Decision::NotDue;
    // With the time set to 00:00, midnight of the next date is already that date's slot, so
    // lastServed today gives Start.
    QTest::newRow("time 00:00, at midnight")
        << QTime(0, 0) << true << QDateTime(today.addDays(1), QTime(0, 0)) << today << false
        << Decision::Start;
}

void DailyScheduleTest::decide() {
    QFETCH(QTime, time);
    QFETCH(bool, enabled);
    QFETCH(QDateTime, now);
    QFETCH(QDate, lastServed);
    QFETCH(bool, underWay);
    QFETCH(Decision, expected);
    // Only enabled and time are set; any other Schedule fields keep their defaults.
    dailyschedule::Schedule schedule;
    schedule.enabled = enabled;
    schedule.time = time;
    QCOMPARE(dailyschedule::decide(schedule, now, lastServed, underWay), expected);
}

QTEST_GUILESS_MAIN(DailyScheduleTest)
#include "tst_dailyschedule.moc"
