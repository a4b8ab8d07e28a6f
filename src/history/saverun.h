#pragma once

#include "common/sourcetable.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class HistoryStore;

// Saving a run into table Data, with no window, so that the window and an
// unattended run store by the same rules:
//
//   RunRecord record;
//   record.start(run, rowCount);                       // a run begins
//   record.stepDone(run, row, source, gotNewValue);    // each completed step
//   switch (record.saveState()) { ... }                // before asking the user
//   for (int i : record.rowsToSave())                  // the rows to store
//       rows[i] = SiteRow{domain, date, cells, record.steps(i)};
//   Result r = save(store, rows);                      // appends the reached rows
//   for (int i : r.stored) record.markSaved(i);        // a second save writes nothing
//
// The rules: a run is saved at most once; only the rows the run reached are
// stored (a row counts once any of its steps completed in this run); a cell
// whose step got no new value in this run (no connection, an error status, a
// time-out, or a step the run never came to) is stored as NULL, never as the
// text it kept from before. A source that was off was still stepped ("-", -1):
// that is a new value. The Sogou cell goes to field pr, the PR cell to sogou.
namespace saverun {

// What one step of a row did in the run.
enum class Step : std::uint8_t {
    NotDone,    // the run never completed it (stopped, or not come to yet)
    NewValue,   // the cell holds what this run got ("-" for a source that is off)
    NoNewValue, // the fetch got nothing; the cell kept its earlier text
};
using RowSteps = std::array<Step, sourcetable::SourceCount>;

// A row was reached once any of its steps completed.
bool reached(const RowSteps& steps);

// The outcome of the latest run, row by row and source by source, and which
// of its rows have been saved.
class RunRecord {
public:
    // A new run over the first rowCount rows; what earlier runs did is gone.
    void start(int run, int rowCount);
    // A step of the run completed. A step of another run, or of a row beyond
    // the run's rows, changes nothing.
    void stepDone(int run, int row, int source, bool newValue);

    enum class SaveState {
        NoRun,          // no run has been started
        NothingReached, // the run reached no row
        AlreadySaved,   // every row it reached is stored
        Ready,          // rowsToSave() is not empty
    };
    SaveState saveState() const;
    // The rows reached and not yet saved, in order.
    std::vector<int> rowsToSave() const;
    const RowSteps& steps(int row) const { return rows_[size_t(row)].steps; }
    void markSaved(int row);

    int run() const { return run_; }
    int total() const { return int(rows_.size()); }

private:
    struct Row {
        RowSteps steps{};
        bool saved = false;
    };
    int run_ = 0;
    bool started_ = false;
    std::vector<Row> rows_;
};

// A site row as the save reads it: domain, date text, the result cells in
// source order, and what each step did in the run.
struct SiteRow {
    QString domain;
    QString date;
    std::array<QString, sourcetable::SourceCount> cells;
    RowSteps steps{};
};

struct Result {
    int saved = 0;           // rows appended
    std::vector<int> stored; // their indices in the list handed in
    int stoppedAt = -1;      // the row that failed, -1 when none did
    QString failure;         // why it stopped (not shown to the user)
};

// Appends, in order, one row per reached row of the list (nullopt stands for
// a row that is no longer there) and skips the rows not reached. A row that
// fails (gone, a new value that is no number, a date the store cannot read, a
// refused insert) ends the save there; the rows before it stay stored and
// nothing of it is. status gets "正在保存：" and "成功保存：" with the domain
// as each row begins and ends. A table that cannot be reached at all throws
// before any row.
Result save(HistoryStore& store, const std::vector<std::optional<SiteRow>>& rows,
            const std::function<void(const QString&)>& status = {});

} // namespace saverun
