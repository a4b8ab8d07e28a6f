// The rules of a run, with no window: a script of events against the
// scheduler and what it answered; what the status bar shows of a run.
#include "common/sourcetable.h"
#include "query/runprogress.h"
#include "query/scheduler.h"

#include <QTest>
#include <deque>

namespace {

// Plays a script and writes down each answer. Events, separated by blanks:
//   rows:N   the table has N rows now     on:MASK  sources 2..7 on ("1") or off
//   start    the start button             stop     the stop button
//   tick     one tick                     done     the oldest job in flight completes
//   fail     the last job could not be started
// Answers: "started"/"refused"; a tick gives "end", or "row R" and then
// "launch R.S" (" skip" when the source is off) or "wait"; a completion gives
// "done", or "done end" when the run ends with it.
struct Player {
    // The scheduler under test; tests also read its counters directly.
    QueryScheduler s;
    // Current table size, passed to every start and tick so a script can change it mid-run.
    int rows = 0;
    // All sources on unless an on: event says otherwise.
    QueryScheduler::SourcesOn on{true, true, true, true, true, true};
    // Launched jobs, oldest first: done completes the front, fail drops the back.
    std::deque<QueryScheduler::Tick> inFlight;

    // Only start, tick and done add an answer; rows:, on:, stop and fail change state silently, so
    // expected texts list one entry per answering event.
    QString play(const QString& script) {
        QStringList out;
        for (const QString& event : script.split(u' ', Qt::SkipEmptyParts)) {
            if (event.startsWith(QLatin1String("rows:"))) {
                rows = event.mid(5).toInt();
            } else if (event.startsWith(QLatin1String("on:"))) {
                // Character 3+i of the event is the flag of source i, the first character going
                // with step 2.
                for (int i = 0; i < sourcetable::SourceCount; ++i)
                    on[size_t(i)] = event.at(3 + i) == u'1';
            } else if (event == QLatin1String("start")) {
                out << (s.start(rows) ? QStringLiteral("started") : QStringLiteral("refused"));
            } else if (event == QLatin1String("stop")) {
                s.stop();
            } else if (event == QLatin1String("tick")) {
                // The tick sees the table size and switches as they are now, not as they were at
                // start.
                const QueryScheduler::Tick t = s.tick(rows, on);
                QStringList parts;
                if (t.endRun)
                    parts << QStringLiteral("end");
                // newRow is -1 when the tick stays on the same row.
                if (t.newRow >= 0)
                    parts << QStringLiteral("row %1").arg(t.newRow);
                if (t.launch) {
                    parts
                        << QStringLiteral("launch %1.%2%3").arg(t.row).arg(t.step).arg(t.skip ? " skip" : "");
                    // Kept so the matching done reports this job's own run, row and step, which
                    // may belong to a run that was since stopped.
                    inFlight.push_back(t);
                } else if (!t.endRun) {
                    parts << QStringLiteral("wait");
                }
                out << parts.join(u' ');
            } else if (event == QLatin1String("done")) {
                // Stops the script with a marker text that no expected answer matches.
                if (inFlight.empty())
                    return QStringLiteral("<nothing in flight>");
                const QueryScheduler::Tick t = inFlight.front();
                inFlight.pop_front();
                // completed() answers true only when this completion ends the run.
                out << (s.completed(t.run, t.row, t.step) ? QStringLiteral("done end")
                                                          : QStringLiteral("done"));
            } else if (event == QLatin1String("fail")) {
                // The job never started, so it leaves the queue and the scheduler is told, which
                // frees it to take the next step.
                inFlight.pop_back();
                s.launchFailed();
            } else {
                // An unknown event ends the script with a marker, so a typo fails the comparison
                // instead of being skipped.
                return QStringLiteral("<bad event %1>").arg(event);
            }
        }
        return out.join(QStringLiteral(", "));
    }

    // cur_site engine_step site_busy req_busy
    QString state() const {
        // Bools print as 0 or 1, e.g. "0 2 1 1" for row 0, step 2, both busy.
        return QStringLiteral("%1 %2 %3 %4")
            .arg(s.curSite())
            .arg(s.engineStep())
            .arg(int(s.siteBusy()))
            .arg(int(s.reqBusy()));
    }
};

// The six steps of one row, each launched by a tick and completed.
QString rowScript(int n = 1) {
    // Six tick/done pairs, one for each of steps 2 to 7.
    QString one = QStringLiteral(" tick done tick done tick done tick done tick done tick done");
    return one.repeated(n);
}

// Steps 2..6 of a row completed, then step 7 launched but unable to start.
QString rowScriptFailingStep7() {
    // Five tick/done pairs cover steps 2 to 6; step 7's launch is followed by fail instead.
    return QStringLiteral(" tick done").repeated(5) + QStringLiteral(" tick fail");
}

// Answers to rowScriptFailingStep7: step 7's launch has no done after it, since fail answers
// nothing.
QString rowAnswersFailingStep7(int row) {
    QStringList out;
    out << QStringLiteral("row %1 launch %1.2").arg(row) << QStringLiteral("done");
    for (int step = 3; step <= 7; ++step) {
        out << QStringLiteral("launch %1.%2").arg(row).arg(step);
        if (step < 7)
            out << QStringLiteral("done");
    }
    return out.join(QStringLiteral(", "));
}

// Answers to rowScript for one row; when last, step 7's completion ends the run and reads "done
// end".
QString rowAnswers(int row, bool last) {
    QStringList out;
    out << QStringLiteral("row %1 launch %1.2").arg(row) << QStringLiteral("done");
    for (int step = 3; step <= 7; ++step)
        out << QStringLiteral("launch %1.%2").arg(row).arg(step)
            << (step == 7 && last ? QStringLiteral("done end") : QStringLiteral("done"));
    return out.join(QStringLiteral(", "));
}

} // namespace

class SchedulerTest : public QObject {
    Q_OBJECT
private slots:
    void script_data();
    void script();
    void nextStep_data();
    void nextStep();
    void progress_data();
    void progress();
    void startResetsTheFields();
};

void SchedulerTest::script_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("state"); // cur_site engine_step site_busy req_busy afterwards

    // A refused start leaves every field at 0.
    QTest::newRow("empty table is refused") << "rows:0 start"
                                            << "refused"
                                            << "0 0 0 0";
    // The first tick both enters row 0 and launches its first step, 2.
    QTest::newRow("first tick moves to row 0 and launches step 2") << "rows:2 start tick"
                                                                   << "started, row 0 launch 0.2"
                                                                   << "0 2 1 1";
    // While a request is in flight each further tick waits and the step stays at 2.
    QTest::newRow("ticks while a request is in flight wait") << "rows:1 start tick tick tick"
                                                             << "started, row 0 launch 0.2, wait, wait"
                                                             << "0 2 1 1";
    QTest::newRow("each completion lets the next tick take the next step")
        << "rows:1 start tick done tick"
        << "started, row 0 launch 0.2, done, launch 0.3"
        << "0 3 1 1";
    QTest::newRow("after step 7 the next tick moves to the next row")
        << "rows:2 start" + rowScript() + " tick"
        << "started, " + rowAnswers(0, false) + ", row 1 launch 1.2"
        << "1 2 1 1";
    // After the run ends cur_site and engine_step keep their last values while both busy flags
    // clear.
    QTest::newRow("the run ends with step 7 of its last row")
        << "rows:2 start" + rowScript(2) << "started, " + rowAnswers(0, false) + ", " + rowAnswers(1, true)
        << "1 7 0 0";
    // Mask 110001 is off for steps 4 and 5; their launches are marked skip but still hold the
    // request until done.
    QTest::newRow("sources that are off are still stepped, marked skip")
        << "rows:1 on:110001 start tick done tick done tick done tick"
        << "started, row 0 launch 0.2, done, launch 0.3, done, launch 0.4 skip, done, launch 0.5 skip"
        << "0 5 1 1";
    // With every source off the row is still walked through steps 2 to 7 and the run still ends.
    QTest::newRow("all sources off: every row is still reached and the run ends")
        << "rows:1 on:000000 start" + rowScript()
        << "started, row 0 launch 0.2 skip, done, launch 0.3 skip, done, launch 0.4 skip, done, "
           "launch 0.5 skip, done, launch 0.6 skip, done, launch 0.7 skip, done end"
        << "0 7 0 0";
    // The row count is fixed at start: a second row added before the first tick is never entered.
    QTest::newRow("a row added during the run is not visited")
        << "rows:1 start rows:2" + rowScript() << "started, " + rowAnswers(0, true) << "0 7 0 0";
    // With the table down to one row, the tick after row 0 ends the run instead of entering row 1.
    QTest::newRow("rows removed during the run end it at the next row")
        << "rows:3 start" + rowScript() + " rows:1 tick"
        << "started, " + rowAnswers(0, false) + ", end"
        << "0 7 0 0";
    // The next tick continues row 0 with step 3 even though the table is now empty.
    QTest::newRow("a removal in the middle of a row finishes the row first")
        << "rows:2 start tick done rows:0 tick"
        << "started, row 0 launch 0.2, done, launch 0.3"
        << "0 3 1 1";
    // Start after stop begins at row 0 although row 1 was under way.
    QTest::newRow("stop then start begins again at the first row")
        << "rows:2 start" + rowScript() + " tick done stop start tick"
        << "started, " + rowAnswers(0, false) + ", row 1 launch 1.2, done, started, row 0 launch 0.2"
        << "0 2 1 1";
    // Stop does not cancel the step 7 in flight; its completion still ends the run.
    QTest::newRow("a completion after stop still ends the run")
        << "rows:1 start tick done tick done tick done tick done tick done tick stop done"
        << "started, row 0 launch 0.2, done, launch 0.3, done, launch 0.4, done, launch 0.5, done, "
           "launch 0.6, done, launch 0.7, done end"
        << "0 7 0 0";
    // The done completes run 1's step, which the new run ignores, so its own request stays in
    // flight and the next tick waits.
    QTest::newRow("a late completion of an earlier run leaves the new run's request in flight")
        << "rows:2 start tick stop start tick done tick"
        << "started, row 0 launch 0.2, started, row 0 launch 0.2, done, wait"
        << "0 2 1 1";
    // Run 1's step 7 of its last row gives plain done, not done end, and the new run's request
    // stays in flight.
    QTest::newRow("a late step 7 of an earlier run's last row does not end the new run")
        << "rows:1 start tick done tick done tick done tick done tick done tick stop start tick done tick"
        << "started, row 0 launch 0.2, done, launch 0.3, done, launch 0.4, done, launch 0.5, done, "
           "launch 0.6, done, launch 0.7, started, row 0 launch 0.2, done, wait"
        << "0 2 1 1";
    // fail frees the request, so the next tick moves on to step 3 without a completion.
    QTest::newRow("a job that could not start: the next tick takes the next step")
        << "rows:1 start tick fail tick"
        << "started, row 0 launch 0.2, launch 0.3"
        << "0 3 1 1";
    // A failed step 7 finishes the row as a completion would.
    QTest::newRow("a step 7 that could not start: the next tick moves to the next row")
        << "rows:2 start" + rowScriptFailingStep7() + " tick"
        << "started, " + rowAnswersFailingStep7(0) + ", row 1 launch 1.2"
        << "1 2 1 1";
    // On the last row the tick after a failed step 7 ends the run.
    QTest::newRow("a step 7 of the last row that could not start: the next tick ends the run")
        << "rows:1 start" + rowScriptFailingStep7() + " tick"
        << "started, " + rowAnswersFailingStep7(0) + ", end"
        << "0 7 0 0";
    QTest::newRow("... and a row added during the run is still not visited")
        << "rows:1 start rows:2" + rowScriptFailingStep7() + " tick"
        << "started, " + rowAnswersFailingStep7(0) + ", end"
        << "0 7 0 0";
}

void SchedulerTest::script() {
    QFETCH(QString, events);
    QFETCH(QString, answers);
    QFETCH(QString, state);
    // A fresh Player per data row, so no state carries over between scripts.
    Player p;
    QCOMPARE(p.play(events), answers);
    QCOMPARE(p.state(), state);
}

// The step a tick prepares after engine_step: 8 or more, or less than 2,
// gives 2; otherwise the next one.
void SchedulerTest::nextStep_data() {
    QTest::addColumn<int>("engineStep");
    QTest::addColumn<int>("next");
    QTest::newRow("-1") << -1 << 2;
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("1, row just begun") << 1 << 2;
    QTest::newRow("2") << 2 << 3;
    QTest::newRow("6") << 6 << 7;
    // 7 gives 8, outside 2 to 7; passing 8 back gives 2, as the next row checks.
    QTest::newRow("7") << 7 << 8;
    QTest::newRow("8") << 8 << 2;
    QTest::newRow("9") << 9 << 2;
}

void SchedulerTest::nextStep() {
    QFETCH(int, engineStep);
    QFETCH(int, next);
    QCOMPARE(QueryScheduler::nextStep(engineStep), next);
}

// What the status bar shows of a run. Events: "start:RUN:TOTAL", "row:DOMAIN",
// "step:RUN:STEP" (a new value) or "none:RUN:STEP" (the fetch got nothing),
// "finish".
void SchedulerTest::progress_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("running");

    // Before any start the text is empty and nothing runs.
    QTest::newRow("before any run") << "" << QString() << false;
    // The text is sites finished out of the total, followed by the current domain once a row has
    // begun.
    QTest::newRow("started, no row yet") << "start:1:3"
                                         << "0/3" << true;
    QTest::newRow("first row under way") << "start:1:3 row:a.example step:1:2"
                                         << "0/3 a.example" << true;
    // a.example counts as finished once its step 7 completes, even with no new value.
    QTest::newRow("a site is done with its step 7")
        << "start:1:3 row:a.example step:1:2 none:1:7 row:b.example"
        << "1/3 b.example" << true;
    // Trace: a and b both completed step 7, giving 2 sites; none:1:2, none:1:3 and none:1:7 are
    // the 3 steps without a new value.
    QTest::newRow("the summary after the run")
        << "start:1:2 row:a none:1:2 step:1:7 row:b step:1:2 none:1:3 none:1:7 finish"
        << "查询了 2 个站点，3 项未取得新值" << false;
    // The none after finish belongs to the same run, so the summary counts it: 0 sites, 1 step
    // without a value.
    QTest::newRow("a step completing after a stop still counts")
        << "start:1:2 row:a step:1:2 finish none:1:3"
        << "查询了 0 个站点，1 项未取得新值" << false;
    // none:1:7 is tagged run 1 while run 2 is under way, so a is not counted as finished.
    QTest::newRow("a late step of an earlier run does not count")
        << "start:1:2 row:a start:2:2 row:a none:1:7 step:2:2"
        << "0/2 a" << true;
    // The second start clears the count left by run 1.
    QTest::newRow("a new run starts the count afresh") << "start:1:1 row:a none:1:7 finish start:2:1"
                                                       << "0/1" << true;
}

void SchedulerTest::progress() {
    QFETCH(QString, events);
    QFETCH(QString, text);
    QFETCH(bool, running);
    RunProgress p;
    for (const QString& e : events.split(u' ', Qt::SkipEmptyParts)) {
        // Fields: tag, then run or domain, then total or step.
        const QStringList f = e.split(u':');
        if (f[0] == QLatin1String("start"))
            p.start(f[1].toInt(), f[2].toInt());
        else if (f[0] == QLatin1String("row"))
            p.rowStarted(f[1]);
        else if (f[0] == QLatin1String("finish"))
            p.finish();
        else
            p.stepDone(f[1].toInt(), f[2].toInt(), f[0] == QLatin1String("step"));
    }
    QCOMPARE(p.text(), text);
    QCOMPARE(p.running(), running);
}

void SchedulerTest::startResetsTheFields() {
    Player p;
    // No total before any start.
    QCOMPARE(p.s.siteTotal(), 0);
    p.play(QStringLiteral("rows:3 start tick"));
    // Kept to check that the next start takes the following run number.
    const int firstRun = p.s.run();
    // A start with five rows while step 2 of the first run is still in flight.
    p.play(QStringLiteral("stop rows:5 start"));
    QCOMPARE(p.s.siteTotal(), 5);
    // -1 means no row entered yet; the first tick moves to row 0.
    QCOMPARE(p.s.curSite(), -1);
    QCOMPARE(p.s.run(), firstRun + 1);
    // Both busy flags clear on start even though the first run's request never completed.
    QVERIFY(!p.s.siteBusy());
    QVERIFY(!p.s.reqBusy());
    // A refused start changes nothing.
    p.play(QStringLiteral("rows:0 start"));
    // The refused start left the total and the run number as they were.
    QCOMPARE(p.s.siteTotal(), 5);
    QCOMPARE(p.s.run(), firstRun + 1);
}

// Runs the tests without creating any window.
QTEST_GUILESS_MAIN(SchedulerTest)
#include "tst_scheduler.moc"
