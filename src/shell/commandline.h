#pragma once

#include "common/sourcetable.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The program's command line: --data-dir DIR, --run [--sources LIST], --help,
// --version.
namespace commandline {

using SourcesOn = std::array<bool, sourcetable::SourceCount>;

struct Request {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString dataDirectory; // --data-dir, empty when not given
    bool queryRun = false; // --run: one query over every site, no window
    // --sources: the sources a --run queries (source table order); nullopt:
    // those ticked in the settings.
    std::optional<std::array<bool, sourcetable::SourceCount>> sources;
    QString error; // for Error: what is wrong, for the user
};

// A comma-separated list of the sources' box names ("baidu,google"), in any
// order and case; nullopt, with the reason in *error, for an unknown name or
// an empty list.
std::optional<SourcesOn> parseSources(const QString& list, QString* error = nullptr);
// The list for sources that are on, in source table order.
QString sourceList(const SourcesOn& on);

// arguments: the whole command line, the program name first.
Request parse(const QStringList& arguments);

// What --help prints.
QString helpText(const QString& programName);

} // namespace commandline
