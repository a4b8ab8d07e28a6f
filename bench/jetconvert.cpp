// Carrying an old Access data.mdb over: a table Data of a million rows, made
// up row by row behind the Jet reader's interface, converted into a new
// store beside data.mdb, as the program does at start.
//
//   bench_jetconvert [rows] [sites]
//
// Defaults: 1,000,000 rows over 10,000 sites. Prints the time, the peak
// resident memory and the resident memory as the rows go by.
#include "history/jetconvert.h"
#include "support/fakejetsource.h"
#include "support/processusage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {

// Reads the second field of statm, the resident pages, and converts it to MB: 25,600 pages of 4096
// bytes give 100 MB. It gives 0 if the file cannot be read or parsed.
long currentRssMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int sites = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data.mdb"));
    {
        QFile f(data);
        f.open(QIODevice::WriteOnly);
        // 20 header bytes plus 4076 zeros make a 4096-byte data.mdb at the path the conversion is
        // given; the rows themselves come from source.
        f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4076, '\0'));
    }

    // The domain values are built once; row i reuses domains[i % sites].
    std::vector<JetValue> domains;
    for (int i = 0; i < sites; ++i)
        domains.push_back(
            jetvalue::text(QStringLiteral("site%1.example.com").arg(i, 5, 10, QLatin1Char('0'))));
    const QDateTime start(QDate(2005, 1, 1), QTime(10, 0, 0), Qt::UTC);
    QRandomGenerator rng(42);

    FakeJetSource source;
    source.columns = FakeJetSource::dataColumns();
    source.generatedCount = rows;
    // Called with each row index: column 0 is an id from 1, then the domain, the date and six
    // value columns.
    source.generate = [&](qint64 i, std::vector<JetValue>& row) {
        row.resize(9);
        row[0] = jetvalue::integer(i + 1);
        row[1] = domains[size_t(i % sites)];
        // The day advances once every sites rows, plus i % 3600 seconds: with 10,000 sites, row
        // 12,345 is one day and 1545 seconds after start.
        row[2] = jetvalue::date(start.addSecs(i / sites * 86400 + i % 3600));
        for (int k = 3; k < 9; ++k)
            row[k] = (i + k) % 50 == 0 ? JetValue{} : jetvalue::integer(rng.bounded(-2, 1000000));
    };

    const qint64 marks[] = {rows / 10, rows / 2, rows};
    std::vector<long> rssAt;
    jetconvert::Options options;
    options.progress = [&](qint64 done, qint64) {
        // The size of rssAt is the index of the next mark, so each mark is sampled once; a call
        // that passes two marks samples only the first, and the second waits for the next call.
        if (rssAt.size() < 3 && done >= marks[rssAt.size()])
            rssAt.push_back(currentRssMb());
        return true;
    };

    const long before = currentRssMb();
    QElapsedTimer clock;
    std::vector<double> steps;
    // Each step's elapsed seconds are recorded in order.
    options.reached = [&](jetconvert::Step) { steps.push_back(clock.elapsed() / 1000.0); };
    const double cpuBefore = processusage::cpuMs() / 1000.0;
    clock.start();
    const auto result = jetconvert::convert(data, source, options);
    const double seconds = clock.elapsed() / 1000.0;
    const double cpu = processusage::cpuMs() / 1000.0 - cpuBefore;
    if (!result) {
        std::fprintf(stderr, "cancelled\n");
        return 1;
    }
    std::printf("converted %lld rows (%d sites) in %.2f s (%.0f rows/s), CPU time %.2f s\n", result->rows,
                sites, seconds, result->rows / seconds, cpu);
    // The split is printed only when exactly four steps were recorded; the last figure spans steps
    // 1 to 3.
    if (steps.size() == 4)
        std::printf("rows written and indexed %.2f s, flushed to disk %.2f s, renamed %.2f s\n", steps[0],
                    steps[1] - steps[0], steps[3] - steps[1]);
    std::printf("new data.mdb %.1f MB, backup %s\n", QFile(data).size() / 1048576.0,
                qPrintable(QFileInfo(result->backup).fileName()));
    // A mark the progress callback never reached prints as -1.
    std::printf("resident memory: %ld MB before, %ld / %ld / %ld MB after 10%% / 50%% / 100%% of the rows, "
                "peak %ld MB\n",
                before, rssAt.size() > 0 ? rssAt[0] : -1, rssAt.size() > 1 ? rssAt[1] : -1,
                rssAt.size() > 2 ? rssAt[2] : -1, processusage::peakRssMb());
    return 0;
}
