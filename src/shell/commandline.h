#pragma once

#include <QString>
#include <QStringList>

// The program's command line: --data-dir DIR, --help, --version.
namespace commandline {

struct Request {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString dataDirectory; // --data-dir, empty when not given
    QString error;         // for Error: what is wrong, for the user
};

// arguments: the whole command line, the program name first.
Request parse(const QStringList& arguments);

// What --help prints.
QString helpText(const QString& programName);

} // namespace commandline
