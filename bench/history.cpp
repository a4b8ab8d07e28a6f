// Speed of the history store on a large data.mdb, measured on the offscreen
// main window: start-up through the latest values of every site, a click on
// the site with the most rows, and saving every site.
//
//   bench_history [sites] [rows per site] [rows of the first site]
//
// Defaults: 10,000 sites, 100 rows each, the first site 10,000 rows.
#include "chart/ui/chartwidget.h"
#include "history/historystore.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/processusage.h"
#include "support/testdata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString domain(int i) {
    return QStringLiteral("site%1.example.com").arg(i, 5, 10, QLatin1Char('0'));
}

int rowCount(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Data", -1, &s, nullptr);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// data.mdb filled with made-up rows, and a config.xml listing every site.
void generate(const QString& dir, int sites, int rowsPerSite, int firstSiteRows) {
    testdata::fillDataMdb(dir + QStringLiteral("data.mdb"), sites, domain,
                          [&](int i) { return i == 0 ? firstSiteRows : rowsPerSite; });
    QStringList domains;
    for (int i = 0; i < sites; ++i)
        domains << domain(i);
    testdata::writeFile(dir + QStringLiteral("config.xml"), testdata::configXml(domains));
}

} // namespace

int main(int argc, char** argv) {
    const int sites = argc > 1 ? atoi(argv[1]) : 10000;
    const int rowsPerSite = argc > 2 ? atoi(argv[2]) : 100;
    const int firstSiteRows = argc > 3 ? atoi(argv[3]) : 10000;

    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    {
        // Generated in a child so that its memory does not count below.
        QElapsedTimer t;
        t.start();
        const pid_t child = fork();
        if (child == 0) {
            generate(dir, sites, rowsPerSite, firstSiteRows);
            _exit(0);
        }
        waitpid(child, nullptr, 0);
        std::printf("generated %d sites, %d rows in %lld ms\n", sites,
                    rowCount(dir + QStringLiteral("data.mdb")), t.elapsed());
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakePlatform platform(dir);
    platform.addresses.updateUrl = QStringLiteral("http://127.0.0.1:9/version.txt");

    QElapsedTimer t;
    t.start();
    auto form = std::make_unique<TForm1>(platform);
    const qint64 startup = t.elapsed();
    std::printf("start-up through the latest values of %d sites: %lld ms (rows %d, messages %lld)\n", sites,
                startup, part<ReportTableModel>(*form, "sites")->count(),
                qlonglong(platform.messages.size()));
    std::printf("peak memory after start-up: %ld MB\n", processusage::peakRssMb());

    form->show();
    app.processEvents();

    // The first site has the most rows.
    part<ReportListView>(*form, "lv")->selectRow(0);
    t.restart();
    form->lvClick();
    const qint64 click = t.elapsed();
    app.processEvents();
    const qint64 clickPainted = t.elapsed();

    std::printf("click on a site with %d rows (lines %d): handler %lld ms, window painted %lld ms\n",
                firstSiteRows, part<ReportTableModel>(*form, "history")->count(), click, clickPainted);
    // The first paint also lays out and rasterises the window's fonts; a
    // second click shows what a click itself costs.
    for (int again = 0; again < 3; ++again) {
        part<ReportListView>(*form, "lv")->selectRow(again % 2);
        t.restart();
        form->lvClick();
        const qint64 handler = t.elapsed();
        form->repaint();
        app.processEvents();
        std::printf("  click again (site %d, lines %d): handler %lld ms, window painted %lld ms\n",
                    again % 2 + 1, part<ReportTableModel>(*form, "history")->count(), handler,
                    qlonglong(t.elapsed()));
        t.restart();
        part<ReportListView>(*form, "lv2")->viewport()->repaint();
        const qint64 list = t.elapsed();
        t.restart();
        part<ChartWidget>(*form, "Chart1")->repaint();
        std::printf("    history table painted %lld ms, chart painted %lld ms\n", list,
                    qlonglong(t.elapsed()));
    }
    t.restart();
    const auto rows = inside(*form).adoc->history(domain(0));
    std::printf("  reading the rows alone: %lld ms\n", t.elapsed());
    t.restart();
    inside(*form).DrawHistoryCurve();
    std::printf("  the chart's redraw alone: %lld ms\n", t.elapsed());

    // Saving every site. A row another connection can read is in the
    // operating system's hands: it survives a crash of the program.
    const int before = rowCount(dir + QStringLiteral("data.mdb"));
    inside(*form).scheduler.start(sites);
    t.restart();
    const long cpu = processusage::cpuMs();
    form->baocunTimer();
    const qint64 save = t.elapsed();
    std::printf("saving %d sites: %lld ms, cpu %ld ms (status \"%s\", messages %lld)\n", sites, save,
                processusage::cpuMs() - cpu, qPrintable(form->statusText()),
                qlonglong(platform.messages.size()));
    std::printf("rows read by another connection, store still open: %d of %d\n",
                rowCount(dir + QStringLiteral("data.mdb")) - before, sites);
    std::printf("peak memory: %ld MB\n", processusage::peakRssMb());
    std::fflush(stdout);
    _exit(0); // the update check may still be waiting on its thread
}
