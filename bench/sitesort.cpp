// The site table's view with 100,000 sites: a header click that sorts a
// result column (and one that reverses it), and the filter as each key of a
// domain is typed. Each should take at most 100 ms. Then cells written as a
// run writes them while the view is sorted by their column, and the time one
// write takes on average; and a list loaded row by row under a kept sort and
// filter, as the window loads it at start.
#include "sites/reporttablemodel.h"
#include "sites/sitesortfilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 100000;

    ReportTableModel sites(ReportTableModel::Kind::Sites);
    std::vector<ReportTableModel::NewRow> rows(static_cast<size_t>(count));
    QRandomGenerator random(21);
    const QString marks[] = {QString(), QStringLiteral("↑"), QStringLiteral("↓")};
    for (int i = 0; i < count; ++i) {
        ReportTableModel::NewRow& r = rows[size_t(i)];
        r.number = QString::number(i + 1);
        r.domain = QStringLiteral("www.site%1.example.com").arg(random.bounded(1000000));
        r.date = QStringLiteral("2026-12-12 09:05:00");
        for (QString& cell : r.cells) {
            const int v = int(random.bounded(1200000)) - 200000;
            cell = v < 0 ? (v % 2 ? QStringLiteral("-") : QStringLiteral("?"))
                         : marks[random.bounded(3)] + QString::number(v);
        }
    }
    sites.appendRows(rows);
    SiteSortFilter view;
    view.setSourceModel(&sites);

    // Wall time, and the time this thread had the processor: on a machine
    // busy with other work the second is what the step itself cost.
    qint64 worst = 0;
    qint64 worstCpu = 0;
    auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    auto timed = [&](const char* what, auto&& step) {
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = cpuMs();
        step();
        const qint64 ms = t.elapsed();
        const qint64 cpu = cpuMs() - cpu0;
        worst = std::max(worst, ms);
        worstCpu = std::max(worstCpu, cpu);
        std::printf("%-44s %5lld ms (processor %lld ms)\n", what, static_cast<long long>(ms),
                    static_cast<long long>(cpu));
    };
    std::printf("%d sites\n", count);
    const int baidu = ReportTableModel::columnOf(0);
    timed("sort by 百度 (numbers, arrows, -, ?)", [&] { view.headerClicked(baidu); });
    timed("reverse", [&] { view.headerClicked(baidu); });
    timed("list order again", [&] { view.headerClicked(baidu); });
    timed("sort by domain", [&] { view.headerClicked(ReportTableModel::Domain + 1); });
    const QString typed = QStringLiteral("site12");
    for (int n = 1; n <= typed.size(); ++n) {
        const QByteArray what = "filter \"" + typed.left(n).toUtf8() + "\"";
        timed(what.constData(), [&] { view.setDomainFilter(typed.left(n)); });
        std::printf("%44s %d shown\n", "", view.rowCount());
    }
    for (int n = typed.size() - 1; n >= 0; --n) {
        const QByteArray what = "backspace to \"" + typed.left(n).toUtf8() + "\"";
        timed(what.constData(), [&] { view.setDomainFilter(typed.left(n)); });
    }
    std::printf("worst step: %lld ms, processor %lld ms (target: 100 ms)\n", static_cast<long long>(worst),
                static_cast<long long>(worstCpu));

    view.headerClicked(baidu); // sorted by 百度 again
    const int writes = 2000;
    QElapsedTimer t;
    t.start();
    const qint64 cpu0 = cpuMs();
    for (int i = 0; i < writes; ++i)
        sites.setSubItem(int(random.bounded(count)), ReportTableModel::cellOf(0),
                         QStringLiteral("↑%1").arg(random.bounded(1000000)));
    std::printf("%d cells written while sorted by them: %.3f ms each (processor %.3f ms)\n", writes,
                double(t.elapsed()) / writes, double(cpuMs() - cpu0) / writes);

    // The window at start, with a sort and a filter kept from last time:
    // one row after another, each then given its saved values.
    ReportTableModel loaded(ReportTableModel::Kind::Sites);
    SiteSortFilter loadedView;
    loadedView.setSourceModel(&loaded);
    loadedView.setSort(baidu, SiteSortFilter::Direction::Descending);
    loadedView.setDomainFilter(QStringLiteral("site1"));
    t.restart();
    const qint64 loadCpu0 = cpuMs();
    for (const ReportTableModel::NewRow& r : rows) {
        const int row = loaded.appendRow(r.number, r.domain, QString(), {});
        loaded.setSubItem(row, ReportTableModel::Date, r.date);
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            loaded.setSubItem(row, ReportTableModel::cellOf(s), r.cells[size_t(s)]);
    }
    std::printf(
        "%d sites loaded row by row while sorted and filtered: %lld ms (processor %lld ms), %d shown\n",
        count, static_cast<long long>(t.elapsed()), static_cast<long long>(cpuMs() - loadCpu0),
        loadedView.rowCount());
    return 0;
}
