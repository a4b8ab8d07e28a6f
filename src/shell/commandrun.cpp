/*
 * Carries out a windowless query run over a data folder: it checks the folder, takes the instance
 * lock, picks sources from the environment or the settings, loads the sites from config.xml and
 * their latest values from data.mdb, then drives a QueryRunner in a local event loop until it
 * finishes or a signal stops it. Afterwards it waits briefly for fetch threads, saves the rows
 * reached, prints a summary, sends the optional notification and returns through finish. All
 * output goes through the Environment's callbacks, any of which may be empty.
 */
#include "shell/commandrun.h"

#include "common/cellvalue.h"
#include "common/datetext.h"
#include "history/historystore.h"
#include "history/saverun.h"
#include "history/sourcefields.h"
#include "query/httpcheck.h"
#include "query/httpfetch.h"
#include "query/queryrunner.h"
#include "shell/instancelock.h"
#include "shell/runlog.h"
#include "shell/settings.h"
#include "shell/shutdownsignals.h"
#include "sites/siteconfig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <exception>

namespace commandrun {

namespace {

QString nativeDir(const QString& dir) {
    return QDir::toNativeSeparators(QDir::cleanPath(dir));
}

// "12/500 example.com 百度 12340 谷歌 失败 ..." for the sources asked.
QString rowLine(const QueryRunner::Site& site, int row, int total, const QueryScheduler::SourcesOn& on) {
    // Rows are numbered from 1 for display: index 11 of 500 sites prints "12/500".
    QString line = QStringLiteral("%1/%2 %3").arg(row + 1).arg(total).arg(site.domain);
    for (int s = 0; s < sourcetable::SourceCount; ++s) {
        if (!on[size_t(s)])
            continue;
        line += u' ' + QString::fromUtf16(sourcetable::sources[size_t(s)].boxCaption) + u' ';
        const std::optional<qint32>& value = site.values[size_t(s)];
        // An empty value, meaning this step got nothing, prints the failure word instead of a
        // number.
        line += value ? QString::number(*value) : QStringLiteral("失败");
    }
    return line;
}

} // namespace

QString notificationText(int sites, int drops, int noNewValue) {
    return QStringLiteral("查询了 %1 个站点：%2 项下降，%3 项未取得新值")
        .arg(sites)
        .arg(drops)
        .arg(noNewValue);
}

int run(const Environment& env) {
    // Both writers skip an empty callback, so a caller may leave out or err unset.
    const auto out = [&env](const QString& text) {
        if (env.out)
            env.out(text);
    };
    const auto err = [&env](const QString& text) {
        if (env.err)
            env.err(text);
    };
    // Signals from now on wait until the run listens, so none is lost while
    // the files are read.
    ShutdownSignals shutdown;

    runlog::Entry entry;
    entry.started = env.clock();
    entry.startedBy = QStringLiteral("command");
    const QString dir = env.dataDirectory;
    // Every way out after the lock is taken leaves its line in runs.log.
    const auto finish = [&](int status) {
        entry.ended = env.clock();
        entry.exitStatus = status;
        QString why;
        if (!runlog::append(dir, entry, &why))
            err(QStringLiteral("runs.log could not be written: %1").arg(why));
        return status;
    };

    if (!QFileInfo(dir).isDir()) {
        err(QStringLiteral("no data folder at %1").arg(nativeDir(dir)));
        // Returns without finish: the lock is not taken yet, so runs.log gets no line.
        return CannotRun;
    }
    InstanceLock lock(dir);
    // A busy folder also exits before finish, so no runs.log line is written for it.
    if (lock.lockOnly() == InstanceLock::Outcome::Busy) {
        err(QStringLiteral("the data folder %1 is in use by a Quorvane window or another run; nothing was "
                           "queried")
                .arg(nativeDir(dir)));
        return CannotRun;
    }

    const Settings settings(QDir(dir).filePath(Settings::fileName()));
    QueryScheduler::SourcesOn on{};
    // A given source list replaces the settings entirely rather than adding to them.
    if (env.sources) {
        on = *env.sources;
    } else {
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            on[size_t(s)] = settings.boolValue(Settings::sourceKey(s));
    }
    // Reached when the settings tick no box, or when the environment passes an all-off array.
    if (std::find(on.begin(), on.end(), true) == on.end()) {
        err(QStringLiteral("no source is ticked in the settings; name some with --sources"));
        return finish(CannotRun);
    }
    setDefaultFetchProxy(proxySetting(settings));

    std::vector<QueryRunner::Site> sites;
    SiteConfig config(QDir(dir).filePath(QStringLiteral("config.xml")));
    try {
        config.load();
        // Entries without a name are left out; the others keep their order in config.xml.
        for (const std::optional<QString>& entryName : config.entries())
            if (entryName) {
                QueryRunner::Site& site = sites.emplace_back();
                site.domain = *entryName;
            }
    } catch (const std::exception& e) {
        err(QStringLiteral("the site list cannot be read: %1").arg(QString::fromUtf8(e.what())));
        return finish(CannotRun);
    }
    for (const QString& skipped : config.skippedSites())
        err(QStringLiteral("left out of the run, its name holds a character XML does not allow: %1")
                .arg(skipped));
    entry.sites = int(sites.size());
    if (sites.empty()) {
        err(QStringLiteral("config.xml in %1 lists no site").arg(nativeDir(dir)));
        return finish(CannotRun);
    }

    HistoryStore store(QDir(dir).filePath(QStringLiteral("data.mdb")));
    try {
        store.open();
        // Each site starts from its latest saved values, as in the window: the
        // marks and the drops are counted against them.
        for (QueryRunner::Site& site : sites) {
            // With no saved row each cell is built from nullopt; sourcefields::of maps a source
            // index to its stored field.
            const auto latest = store.latest(site.domain);
            for (int s = 0; s < sourcetable::SourceCount; ++s)
                site.cells[size_t(s)] = cellvalue::cellFromStored(
                    latest ? latest->values[size_t(sourcefields::of(s))] : std::nullopt);
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("the history data.mdb cannot be read: %1").arg(QString::fromUtf8(e.what())));
        return finish(CannotRun);
    }

    QueryRunner runner(env.services, on);
    // Dates come from env.clock, so an injected clock sets the stamped dates.
    runner.setDateText([&env] { return datetext::fromDateTime(env.clock()); });
    QEventLoop loop;
    bool stopped = false;
    const int total = int(sites.size());
    QObject::connect(&runner, &QueryRunner::rowDone, &loop,
                     [&](int row) { out(rowLine(runner.sites()[size_t(row)], row, total, on)); });
    QObject::connect(&runner, &QueryRunner::finished, &loop, [&](bool wasStopped) {
        stopped = wasStopped;
        loop.quit();
    });
    // A signal only asks the runner to stop; the loop ends when finished arrives.
    QObject::connect(&shutdown, &ShutdownSignals::received, &runner, [&runner, &err](int number) {
        err(QStringLiteral("stopped by signal %1; saving the sites reached").arg(number));
        runner.stop();
    });
    runner.start(std::move(sites));
    // Signals held since shutdown was made are delivered from here on, once there is a runner to
    // stop.
    shutdown.listen();
    // The loop runs only while the runner is running; otherwise stopped keeps its false default.
    if (runner.running())
        loop.exec();

    // A step abandoned by a stop ends its transfer at once; its thread is
    // let finish before the store and the program go.
    QDeadlineTimer settle(10000);
    // Polls every 5 ms for up to 10 seconds, then goes on even if fetch threads are still running.
    while (http_check::running() > 0 && !settle.hasExpired())
        QThread::msleep(5);

    // Only the rows the run reached are saved, in order.
    std::vector<std::optional<saverun::SiteRow>> rows;
    for (const QueryRunner::Site& site : runner.sites()) {
        if (!site.reached)
            continue;
        // emplace_back adds an empty optional and emplace fills it, so each entry in rows holds a
        // row.
        saverun::SiteRow& row = rows.emplace_back().emplace();
        row.domain = site.domain;
        row.date = site.date;
        row.cells = site.cells;
        // A step that got nothing, or that a stop never let complete, is
        // stored empty rather than as the value it kept from before.
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            row.steps[size_t(s)] = !site.done[size_t(s)]        ? saverun::Step::NotDone
                                   : site.noNewValue[size_t(s)] ? saverun::Step::NoNewValue
                                                                : saverun::Step::NewValue;
    }
    entry.reached = int(rows.size());
    entry.noNewValue = runner.noNewValue();
    // A stopped run is SomeMissing even when every step that completed got a new value.
    int status = stopped || runner.noNewValue() > 0 ? SomeMissing : EveryStep;
    try {
        const saverun::Result saved = saverun::save(store, rows);
        entry.saved = saved.saved;
        // stoppedAt indexes rows, which holds only the sites reached; the message reports how many
        // of those were saved.
        if (saved.stoppedAt >= 0) {
            err(QStringLiteral("saving stopped at %1 (%2); %3 of %4 rows were saved")
                    .arg(rows[size_t(saved.stoppedAt)] ? rows[size_t(saved.stoppedAt)]->domain : QString(),
                         saved.failure)
                    .arg(saved.saved)
                    .arg(rows.size()));
            status = CannotRun;
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("nothing was saved: %1").arg(QString::fromUtf8(e.what())));
        status = CannotRun;
    }
    store.close();

    QString summary = QStringLiteral("查询了 %1 个站点（共 %2 个），%3 项下降，%4 项未取得新值，保存了 %5 行")
                          .arg(entry.reached)
                          .arg(total)
                          .arg(runner.drops())
                          .arg(entry.noNewValue)
                          .arg(entry.saved);
    // The stop remark goes only on the printed summary; the notification text leaves it out.
    if (stopped)
        summary += QStringLiteral("（查询被中止）");
    out(summary);
    if (env.notify)
        env.notify(QStringLiteral("Quorvane"),
                   notificationText(entry.reached, runner.drops(), entry.noNewValue));
    return finish(status);
}

} // namespace commandrun
