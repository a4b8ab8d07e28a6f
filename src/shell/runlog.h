#pragma once

#include <QDateTime>
#include <QString>

// runs.log in the data folder: one line per run, however it was started,
// so that a user can see what the unattended runs did. Only its last
// MaxLines lines are kept.
namespace runlog {

inline constexpr int MaxLines = 1000;

struct Entry {
    QDateTime started;
    QDateTime ended;
    QString startedBy;  // "command" (--run), "schedule", "window"
    int sites = 0;      // sites the run was over
    int reached = 0;    // sites it reached
    int noNewValue = 0; // steps without a new value
    int saved = 0;      // rows saved
    int exitStatus = 0; // --run's exit status, or what it would have been
};

QString fileName(); // runs.log

// The line written for an entry, without its line end.
QString line(const Entry& entry);

// Appends the entry's line to runs.log in the folder and cuts the file to its
// last MaxLines lines, through a temporary file renamed over it. false, with
// the reason in *error, when it cannot be written; the run itself is not
// affected.
bool append(const QString& dataDirectory, const Entry& entry, QString* error = nullptr);

} // namespace runlog
