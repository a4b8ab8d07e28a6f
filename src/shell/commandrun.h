#pragma once

#include "common/serviceaddresses.h"
#include "common/sourcetable.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// quorvane --run: one query over every site of a data folder with no window
// and no display, saved without a question. Needs a QCoreApplication; runs
// its own event loop until the run is over.
namespace commandrun {

enum ExitStatus {
    EveryStep = 0,   // every step asked got a new value
    SomeMissing = 1, // some steps got none, or a signal stopped the run
    CannotRun = 2,   // locked folder, no sites, unreadable files, no source
};

struct Environment {
    QString dataDirectory;
    // The sources to query (source table order); nullopt: settings.ini's.
    std::optional<std::array<bool, sourcetable::SourceCount>> sources;
    ServiceAddresses services = ServiceAddresses::defaults();
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString&)> out; // a line for standard output
    std::function<void(const QString&)> err; // a line for standard error
    // The desktop notification at the end (title, text); may do nothing.
    std::function<void(const QString&, const QString&)> notify;
};

// The notification's text: "查询了 500 个站点：12 项下降，3 项未取得新值".
QString notificationText(int sites, int drops, int noNewValue);

// Does the run; SIGTERM, SIGINT and SIGHUP stop it before its next step and
// the rows reached are saved. Returns the exit status.
int run(const Environment& env);

} // namespace commandrun
