#pragma once

#include "common/serviceaddresses.h"
#include "common/sourcetable.h"
#include "common/workerchannel.h"
#include "query/httpcheck.h"
#include "query/scheduler.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

// How often a run without a window ticks unless told otherwise: the
// window's own pace. Benchmarks shorten it.
int defaultRunTickMs();
void setDefaultRunTickMs(int ms);

// One run over a list of sites with no window: the window's scheduler,
// worker, pacing, time-outs and proxy, driven by a timer of its own. The
// sites' cells change as the window's would.
class QueryRunner : public QObject {
    Q_OBJECT
public:
    struct Site {
        QString domain;
        QString date; // stamped when the run reaches the row
        // In source order, as the site table shows them: the latest saved
        // values before the run, the new ones as they come.
        std::array<QString, sourcetable::SourceCount> cells;
        // The number each step read, nullopt when it got none (or was not asked).
        std::array<std::optional<qint32>, sourcetable::SourceCount> values;
        std::array<bool, sourcetable::SourceCount> noNewValue{};
        std::array<bool, sourcetable::SourceCount> done{}; // the step completed (also skipped or failed)
        bool reached = false;                              // one of its steps completed in this run
        int drops = 0;                                     // values worse than the cell held before the run
    };

    QueryRunner(ServiceAddresses services, QueryScheduler::SourcesOn on, QObject* parent = nullptr);
    ~QueryRunner() override;

    // The date text a reached row is stamped with (the clock seam).
    void setDateText(std::function<QString()> now) { now_ = std::move(now); }

    // Starts over these sites; false (nothing starts) when there is none.
    bool start(std::vector<Site> sites, int tickMs = defaultRunTickMs());
    // Ends the run before its next step; a step in flight is abandoned and
    // its cell keeps what it had. finished(true) follows at once.
    void stop();

    bool running() const { return running_; }
    const std::vector<Site>& sites() const { return sites_; }
    int reachedRows() const;
    int steps() const { return steps_; }
    int noNewValue() const { return noNewValue_; }
    int drops() const;

    // Whether a new value counts as a drop against the cell's earlier value:
    // lower, or for the Alexa rank higher. Cells without a number never do.
    static bool isDrop(int source, qint32 newValue, const QString& earlierCell);

signals:
    // Every step of the row has completed.
    void rowDone(int row);
    // The run is over: its last step, or stop().
    void finished(bool stopped);

private:
    void tick();
    void stepDone(const QueryJob& job, std::optional<qint32> value, bool skipped);
    void end(bool stopped);

    ServiceAddresses services_;
    QueryScheduler::SourcesOn on_;
    QueryScheduler scheduler_;
    WorkerLink link_;
    QTimer* timer_;
    std::function<QString()> now_;
    std::vector<Site> sites_;
    int steps_ = 0;
    int noNewValue_ = 0;
    bool running_ = false;
};
