#pragma once

#include "history/jetsource.h"

#include <QString>
#include <functional>
#include <optional>

// Carrying an Access (Jet) data.mdb over into the tool's own SQLite store.
// Table Data is read by field name into a new file beside data.mdb, in one
// transaction; only when that file is complete and on disk is the Jet file
// kept under its backup name and the new file put in its place. Whatever
// fails, or wherever the process stops, data.mdb is either the untouched Jet
// file or the complete new store.
namespace jetconvert {

// True when the file starts like an Access (Jet or ACE) database.
bool isJetFile(const QString& path);

// The first name not taken of data.mdb.jet, data.mdb.jet.1, .2, ...
QString backupPath(const QString& path);

// The new file while it is being written.
QString workPath(const QString& path);

// Removes what a conversion killed part-way left beside data.mdb (the new
// file and its journals), when older than this program.
void removeLeftovers(const QString& path);

// Removes the new file and its journals of a conversion of path that was
// stopped from outside (its process killed), whatever their age.
void discardWork(const QString& path);

enum class Step { Copied, Flushed, BackedUp, Replaced };

struct Options {
    // Rows written so far and rows the table announces; returning false
    // cancels. Called every few thousand rows and at the end.
    std::function<bool(qint64 done, qint64 total)> progress;
    // Told as each step is done (a test stops the process there).
    std::function<void(Step)> reached;
};

struct Result {
    qint64 rows = 0;
    QString backup; // where the Jet file now is
};

// Writes table Data of the source into a new store at target, which must
// not exist. Returns the rows written, or nullopt when cancelled. Throws
// QuorvaneError naming the table, field or row (its 编号) that is wrong.
// What was written is left for the caller to remove.
std::optional<qint64> copyData(JetSource& source, const QString& target, const Options& options = {});

// The whole conversion of data.mdb at path. nullopt when cancelled; throws
// QuorvaneError on any failure. Cancelled or failed, the Jet file is left as
// it was and the new file is gone. A path that is a symbolic link converts
// the file it names, in that file's folder; the link stays.
std::optional<Result> convert(const QString& path, JetSource& source, const Options& options = {});

} // namespace jetconvert
