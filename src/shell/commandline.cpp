/*
 * Parses the program's arguments into a Request and converts between comma-separated source names
 * and on/off arrays in source table order. parse reads the arguments once, filling fields, and
 * returns an Error request at the first unknown, repeated or incomplete option. Help and version
 * are settled only after the loop, so an error found anywhere wins over them. parseSources turns
 * the --sources value into the request's array, and sourceNames gives the known names for error
 * and help texts.
 */
#include "shell/commandline.h"

#include <algorithm>

namespace commandline {

namespace {

// All box names in source table order, joined by commas, as shown in error messages and in the
// help.
QString sourceNames() {
    QStringList names;
    for (const sourcetable::Source& s : sourcetable::sources)
        names << QLatin1String(s.boxName);
    return names.join(u',');
}

} // namespace

std::optional<SourcesOn> parseSources(const QString& list, QString* error) {
    SourcesOn on{};
    // SkipEmptyParts drops empty items, so "a,,b" or a trailing comma is accepted; a list of
    // nothing but commas yields no source and fails below.
    for (const QString& name : list.split(u',', Qt::SkipEmptyParts)) {
        // The wanted name is lower-cased, so only a lower-case box name can match it; a repeated
        // name just sets the same entry again.
        const QString wanted = name.trimmed().toLower();
        int found = -1;
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            if (wanted == QLatin1String(sourcetable::sources[size_t(s)].boxName))
                found = s;
        if (found < 0) {
            if (error)
                *error =
                    QStringLiteral("unknown source in --sources: %1 (known: %2)").arg(name, sourceNames());
            return std::nullopt;
        }
        on[size_t(found)] = true;
    }
    // Reached both for an empty list and for one whose items were all blank.
    if (std::find(on.begin(), on.end(), true) == on.end()) {
        if (error)
            *error = QStringLiteral("--sources needs at least one of: %1").arg(sourceNames());
        return std::nullopt;
    }
    return on;
}

QString sourceList(const SourcesOn& on) {
    QStringList names;
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        if (on[size_t(s)])
            names << QLatin1String(sourcetable::sources[size_t(s)].boxName);
    return names.join(u',');
}

Request parse(const QStringList& arguments) {
    Request request;
    // Sets the action and message on request and returns a copy of it, so each caller can write
    // return fail(...).
    const auto fail = [&request](const QString& why) {
        request.action = Request::Action::Error;
        request.error = why;
        return request;
    };
    bool help = false;
    bool version = false;
    bool dataGiven = false;
    bool sourcesGiven = false;
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
            version = true;
        } else if (a == QLatin1String("--data-dir") || a.startsWith(QLatin1String("--data-dir="))) {
            if (dataGiven)
                return fail(QStringLiteral("--data-dir given twice"));
            dataGiven = true;
            if (a == QLatin1String("--data-dir")) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("--data-dir needs a folder"));
                // The separate form takes the next argument whatever it is, so "--data-dir --run"
                // uses "--run" as the folder.
                request.dataDirectory = arguments[++i];
            } else {
                // The rest after the prefix may be empty ("--data-dir="), which the check below
                // rejects.
                request.dataDirectory = a.mid(int(qstrlen("--data-dir=")));
            }
            if (request.dataDirectory.isEmpty())
                return fail(QStringLiteral("--data-dir needs a folder"));
        } else if (a == QLatin1String("--run")) {
            request.queryRun = true;
        } else if (a == QLatin1String("--sources") || a.startsWith(QLatin1String("--sources="))) {
            if (sourcesGiven)
                return fail(QStringLiteral("--sources given twice"));
            sourcesGiven = true;
            QString list;
            if (a == QLatin1String("--sources")) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("--sources needs a list such as baidu,google"));
                list = arguments[++i];
            } else {
                list = a.mid(int(qstrlen("--sources=")));
            }
            QString why;
            const auto on = parseSources(list, &why);
            if (!on)
                return fail(why);
            // Assigning makes request.sources hold a value, which the check after the loop tests.
            request.sources = *on;
        } else {
            return fail(QStringLiteral("unknown argument: %1").arg(a));
        }
    }
    // Checked once all arguments are read, so --sources may come before --run; with help or
    // version a stray --sources is let through.
    if (request.sources && !request.queryRun && !help && !version)
        return fail(QStringLiteral("--sources only goes with --run"));
    // Help wins over version when both are given; the other fields stay as parsed.
    if (help)
        request.action = Request::Action::Help;
    else if (version)
        request.action = Request::Action::Version;
    return request;
}

QString helpText(const QString& programName) {
    // %2 lists the current box names, so the help text follows the source table.
    return QStringLiteral("Usage: %1 [--data-dir DIR] [--run [--sources LIST]]\n"
                          "Tracks how many pages search engines index for your web sites.\n"
                          "\n"
                          "Options:\n"
                          "  --data-dir DIR  keep config.xml, data.mdb and settings.ini in DIR\n"
                          "                  (made with an empty history and a sample site list when new)\n"
                          "  --run           query every site once without a window, save the results\n"
                          "                  and exit: 0 every step got a value, 1 some did not or the\n"
                          "                  run was stopped, 2 it could not run\n"
                          "  --sources LIST  with --run: the sources to query, comma-separated, from\n"
                          "                  %2 (default: those ticked in the window)\n"
                          "  -h, --help      print this help and exit\n"
                          "  -v, --version   print the version and exit\n")
        .arg(programName, sourceNames());
}

} // namespace commandline
