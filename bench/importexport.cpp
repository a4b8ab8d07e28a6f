// Speed and memory of the site list import and the CSV history export,
// measured on the offscreen main window:
//   - importing a list of many domains into an empty site table (the menu
//     handler: reading, checking, appending the rows, writing config.xml);
//   - the next start with the config.xml that import wrote (loading the
//     list, one row per site with its latest values), then adding one site;
//   - exporting every row of a large data.mdb as CSV (the menu handler).
// Each runs in its own child process, so that its peak memory is its own.
//
//   bench_importexport [domains] [rows] [sites]
//
// Defaults: 100,000 domains; 1,000,000 rows over 10,000 sites. Both the
// import and the start with 1,000,000 domains are meant to stay under 1 GB.
#include "history/historystore.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/siteimport.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/processusage.h"
#include "support/testdata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString domain(int i) {
    // Every tenth one Chinese, as lists from Chinese users hold some.
    return i % 10 == 7 ? QStringLiteral("站点%1.中国").arg(i) : QStringLiteral("site%1.example.com").arg(i);
}

template <class F> int inChild(F&& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

void benchImport(int argc, char** argv, const QString& dir, int domains) {
    testdata::createDataMdb(dir + QStringLiteral("data.mdb"));
    {
        QFile config(dir + QStringLiteral("config.xml"));
        config.open(QIODevice::WriteOnly);
        config.write(testdata::configXml({}));
        // A list as a user keeps it: a comment, CR LF, a few blank lines and
        // a few repeats in other letter case.
        QFile list(dir + QStringLiteral("sites.txt"));
        list.open(QIODevice::WriteOnly);
        QByteArray text = "# sites\r\n";
        for (int i = 0; i < domains; ++i) {
            text += domain(i).toUtf8() + "\r\n";
            if (i % 1000 == 999)
                text += "\r\n" + domain(i - 5).toUpper().toUtf8() + "\r\n";
        }
        list.write(text);
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakePlatform platform(dir);
    TForm1 form(platform);
    form.show();
    app.processEvents();
    platform.openAnswer = dir + QStringLiteral("sites.txt");
    const long rssBefore = processusage::peakRssMb();

    QElapsedTimer t;
    t.start();
    form.N21Click();
    const qint64 handler = t.elapsed();
    app.processEvents();
    const qint64 painted = t.elapsed();
    // Taken before the check below reads config.xml back, which costs its own.
    const long rssImport = processusage::peakRssMb();

    std::printf(
        "import of %d domains (list %lld bytes) into an empty table: %lld ms, window painted %lld ms\n",
        domains, QFileInfo(dir + QStringLiteral("sites.txt")).size(), handler, painted);
    std::printf("  rows %d, config.xml sites %lld (%lld bytes)\n",
                part<ReportTableModel>(form, "sites")->count(),
                qlonglong(testdata::configSites(dir + QStringLiteral("config.xml")).size()),
                QFileInfo(dir + QStringLiteral("config.xml")).size());
    std::printf("  message: %s\n",
                platform.messages.isEmpty() ? "-" : qPrintable(platform.messages.last().text));
    std::printf(
        "  peak memory: %ld MB before, %ld MB after the import, %ld MB after reading config.xml back\n",
        rssBefore, rssImport, processusage::peakRssMb());

    // The reading and checking alone.
    QFile list(dir + QStringLiteral("sites.txt"));
    list.open(QIODevice::ReadOnly);
    const QByteArray bytes = list.readAll();
    t.restart();
    const siteimport::Result r = siteimport::parse(bytes, {});
    std::printf("  reading and checking the list alone: %lld ms (%lld new)\n", t.elapsed(),
                qlonglong(r.added.size()));
    std::fflush(stdout);
    _exit(0); // the update check may still be waiting on its thread
}

void benchStartup(int argc, char** argv, const QString& dir) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakePlatform platform(dir);
    const long rssBefore = processusage::peakRssMb();
    QElapsedTimer t;
    t.start();
    TForm1 form(platform);
    form.show();
    app.processEvents();
    std::printf("start with that config.xml (%lld bytes): %lld ms to the painted window, %d rows\n",
                QFileInfo(dir + QStringLiteral("config.xml")).size(), t.elapsed(),
                part<ReportTableModel>(form, "sites")->count());
    std::printf("  peak memory: %ld MB before the window, %ld MB after\n", rssBefore,
                processusage::peakRssMb());
    // One site added to that list, as the add dialog's handler does: a row,
    // then config.xml.
    ReportTableModel& table = *part<ReportTableModel>(form, "sites");
    table.appendRow(QString::number(table.count() + 1), QStringLiteral("added.example.com"), QString(), {});
    t.restart();
    form.AddSiteToConfig();
    std::printf("  then adding one site to config.xml: %lld ms; peak memory %ld MB\n", t.elapsed(),
                processusage::peakRssMb());
    std::fflush(stdout);
    _exit(0);
}

void generate(const QString& dir, int rows, int sites) {
    const int perSite = rows / sites;
    testdata::fillDataMdb(dir + QStringLiteral("data.mdb"), sites, domain,
                          [&](int i) { return i == sites - 1 ? rows - perSite * (sites - 1) : perSite; });
    // A short site list: start-up is not what is measured here.
    testdata::writeFile(dir + QStringLiteral("config.xml"),
                        testdata::configXml({domain(0), domain(1), domain(2)}));
}

void benchExport(int argc, char** argv, const QString& dir, int rows) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakePlatform platform(dir);
    TForm1 form(platform);
    const QString target = dir + QStringLiteral("history.csv");
    platform.saveAnswer = target;
    const long rssBefore = processusage::peakRssMb();

    QElapsedTimer t;
    t.start();
    const long cpu = processusage::cpuMs();
    form.N22Click();
    const qint64 elapsed = t.elapsed();
    const long exportCpu = processusage::cpuMs() - cpu;
    std::printf("export of %d rows as CSV: %lld ms (%lld bytes, status \"%s\", messages %lld)\n", rows,
                elapsed, QFileInfo(target).size(), qPrintable(form.statusText()),
                qlonglong(platform.messages.size()));
    std::printf("  cpu %ld ms; peak memory: %ld MB before the export, %ld MB after\n", exportCpu, rssBefore,
                processusage::peakRssMb());
    // The parts: stepping through the rows alone, and the disk flush.
    t.restart();
    qint64 n = 0;
    inside(form).historyStore().eachRow(nullptr, [&n](const HistoryStore::ExportRow&) { ++n; });
    std::printf("  reading the %lld rows alone: %lld ms\n", n, t.elapsed());
    std::fflush(stdout);
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const int domains = argc > 1 ? atoi(argv[1]) : 100000;
    const int rows = argc > 2 ? atoi(argv[2]) : 1000000;
    const int sites = argc > 3 ? atoi(argv[3]) : 10000;

    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QLatin1Char('/');
        inChild([&] { benchImport(argc, argv, dir, domains); });
        inChild([&] { benchStartup(argc, argv, dir); });
    }

    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    QElapsedTimer t;
    t.start();
    inChild([&] { generate(dir, rows, sites); });
    std::printf("generated data.mdb with %d rows over %d sites in %lld ms\n", rows, sites, t.elapsed());
    inChild([&] { benchExport(argc, argv, dir, rows); });
    return 0;
}
