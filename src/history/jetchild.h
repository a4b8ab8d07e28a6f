#pragma once

#include <QString>
#include <functional>
#include <memory>

class JetReader;
class JetSource;

// An Access (Jet) data.mdb is read and converted in a child process: the
// library that reads it trusts the file, and a damaged one can crash it, loop
// or take gigabytes. The child runs under a memory limit and reports its
// progress on a pipe; the parent stops it when it goes silent for too long,
// when it is cancelled, or when it grows past the limit. Whatever happens to
// the child, data.mdb is the untouched Jet file or the complete new store.
namespace jetchild {

// The hidden argument that makes the program the child: --convert-jet <path>.
inline constexpr char Argument[] = "--convert-jet";

// The child's address space limit.
inline constexpr qint64 MemoryLimit = qint64(1) << 30;

// The child's side: converts the Jet file at path in place, reporting to the
// pipe the parent gives it. Returns the process's exit code. present, when
// given, shows the file's tables to the conversion in its own way (a test
// program's view); by default the reader itself is converted.
using Presenter = std::function<std::unique_ptr<JetSource>(JetReader& reader)>;
int childMain(const char* path, const Presenter& present = {});

struct Result {
    enum class Outcome {
        Converted,
        Cancelled,
        Failed,  // the file was read and refused, with a reason
        Damaged, // the child crashed, ran past the memory limit or went silent
    };
    Outcome outcome = Outcome::Failed;
    qint64 rows = 0;
    QString backup; // Converted: where the Jet file now is
    QString reason; // Failed, Damaged: in plain words
};

// Converts data.mdb at path in a child started as `program --convert-jet
// path`. progress gets rows done and the total now and then (also while the
// child is silent, so that a dialog stays alive); returning false stops the
// child, unless the new file is already complete. silenceMs: how long the
// child may go without a report before it is stopped.
Result convertInChild(const QString& program, const QString& path, int silenceMs,
                      const std::function<bool(qint64 done, qint64 total)>& progress);

} // namespace jetchild
