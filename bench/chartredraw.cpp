// Redraw of the history chart for a site with many saved runs: both
// statements and the paint, as a click on the site row does them.
//   bench_chartredraw [rows] [--png file] [--initial]
// Target: 10,000 rows under 50 ms. --initial saves the window before any draw.
#include "chart/curvefill.h"
#include "chart/ui/chartwidget.h"
#include "history/historystore.h"
#include "shell/ui/tform1.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <vector>

namespace {

// CPU time of this thread: steadier than the wall clock on a busy machine.
double cpuMs() {
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so work done by Qt's other threads
    // during a redraw is left out of the CPU figure.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are both turned into milliseconds, e.g. 1 s and 500,000 ns give
    // 1000.5 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void fill(const QString& path, int rows) {
    testdata::createDataMdb(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // All inserts share one transaction, so the rows are committed together at the COMMIT below
    // instead of one commit per row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Data (site, riqi, baidu, google, yahoo, sogou, pr, alexa) VALUES (?1, "
                       "?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &s, nullptr);
    // The fixed seed makes every run write the same rows, so timings from different runs compare.
    QRandomGenerator random(7);
    const QDateTime start(QDate(2008, 1, 1), QTime(9, 30));
    double level = 1200;
    for (int i = 0; i < rows; ++i) {
        // bounded(-40, 48) draws from -40 to 47, so the level drifts upward by 3.5 per step on
        // average and is clamped at 0.
        level = std::max(0.0, level + random.bounded(-40, 48));
        // Rows are 6 hours apart, so row 4 is one day after the start. The qint64 keeps i * 21600
        // from overflowing int above about 99,000 rows.
        const QByteArray riqi = start.addSecs(qint64(i) * 6 * 3600).toString("yyyy-MM-dd HH:mm:ss").toUtf8();
        // Both sites get the same time and level; only bench.example is charted, so the other
        // site's rows must be filtered out by the statement.
        for (const char* site : {"bench.example", "other.example"}) {
            sqlite3_bind_text(s, 1, site, -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, riqi.constData(), -1, SQLITE_TRANSIENT);
            // About one row in 100 gets -2 instead of the level.
            const int baidu = random.bounded(100) == 0 ? -2 : int(level);
            sqlite3_bind_int(s, 3, baidu);
            for (int c = 4; c <= 8; ++c)
                sqlite3_bind_int(s, c, random.bounded(1000));
            sqlite3_step(s);
            // Reset lets the one prepared statement be stepped again for the next row.
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    // A platform the caller set is kept; otherwise it runs offscreen without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 10000;
    QString png;
    bool initial = false;
    const QStringList args = app.arguments();
    // Any argument other than the two flags is read as the row count; a non-number gives 0 rows.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--initial"))
            initial = true;
        else if (args[i] == QLatin1String("--png") && i + 1 < args.size())
            png = args[++i];
        else
            rows = args[i].toInt();
    }

    FakePlatform platform;
    // data.mdb is filled before the form is built, so the form finds the rows already there.
    fill(platform.path(QStringLiteral("data.mdb")), rows);
    TForm1 form(platform);
    platform.messages.clear(); // no config.xml here
    form.show();
    // Shown before anything is timed.
    for (QDeadlineTimer deadline(5000); !(form.windowHandle() && form.windowHandle()->isExposed());) {
        // Gives up with exit code 1 if the window is not exposed within 5000 ms.
        if (deadline.hasExpired())
            return 1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // With --initial the window is saved before history_site is set, to initial.png unless --png
    // named a file.
    if (initial) {
        form.grab().save(png.isEmpty() ? QStringLiteral("initial.png") : png);
        return 0;
    }
    // Only bench.example is drawn, so half of the stored rows must be skipped.
    inside(form).history_site = QStringLiteral("bench.example");

    std::vector<double> ms, cpu;
    // An odd count of 21 makes ms[10], after sorting, the exact median.
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpuMs();
        form.guarded([&] { inside(form).DrawHistoryCurve(); });
        // repaint() paints at once instead of queueing an update, so the paint falls inside the
        // timed span.
        part<ChartWidget>(form, "Chart1")->repaint();
        cpu.push_back(cpuMs() - c0);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    // The count of points in the chart model after the last run is what gets printed as rows.
    const int points = int(part<ChartWidget>(form, "Chart1")->model()->points().size());
    if (!png.isEmpty())
        form.grab().save(png);
    {
        // Where the time goes: the statements alone, the paint alone.
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 5; ++i)
            inside(form).adoc->curve(HistoryStore::Field::baidu, inside(form).history_site);
        // Five calls are divided out: 40,000,000 ns / 5e6 gives 8 ms per call.
        const double query = t.nsecsElapsed() / 5e6;
        t.restart();
        for (int i = 0; i < 5; ++i)
            part<ChartWidget>(form, "Chart1")->repaint();
        const double paint = t.nsecsElapsed() / 5e6;
        // The rows are read once, outside the timing, so the next loop measures only turning them
        // into points.
        const auto rows = inside(form).adoc->curve(HistoryStore::Field::baidu, inside(form).history_site);
        t.restart();
        for (int i = 0; i < 5; ++i) {
            ChartModel* m = part<ChartWidget>(form, "Chart1")->model();
            m->clearPoints();
            for (const auto& r : rows)
                if (const auto x = curvefill::timeOf(r.riqi))
                    m->addPoint(*x, r.value.toDouble(), r.riqi);
        }
        std::printf("filling the chart %.1f ms; ", t.nsecsElapsed() / 5e6);
        // Emptying the model leaves a paint of just the frame and axes to compare with the full
        // paint.
        part<ChartWidget>(form, "Chart1")->model()->clearPoints();
        t.restart();
        for (int i = 0; i < 5; ++i)
            part<ChartWidget>(form, "Chart1")->repaint();
        std::printf("paint without points %.1f ms; ", t.nsecsElapsed() / 5e6);
        std::printf("curve statement %.1f ms, paint %.1f ms\n", query, paint);
    }
    // Any error box fails the bench with exit code 1, even though the timings were already
    // printed.
    if (!platform.messages.isEmpty()) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(platform.messages.first().text));
        return 1;
    }
    // After sorting, front is the best run, back the worst and the middle element the median.
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("redraw of %d rows (query and paint, %dx%d): median %.1f ms, best %.1f ms, worst %.1f ms\n",
                points, part<ChartWidget>(form, "Chart1")->width(),
                part<ChartWidget>(form, "Chart1")->height(), ms[ms.size() / 2], ms.front(), ms.back());
    std::printf("  CPU time: median %.1f ms, best %.1f ms\n", cpu[cpu.size() / 2], cpu.front());
    return 0;
}
