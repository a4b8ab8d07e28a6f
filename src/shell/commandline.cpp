#include "shell/commandline.h"

namespace commandline {

Request parse(const QStringList& arguments) {
    Request request;
    const auto fail = [&request](const QString& why) {
        request.action = Request::Action::Error;
        request.error = why;
        return request;
    };
    bool help = false;
    bool version = false;
    bool dataGiven = false;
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
                request.dataDirectory = arguments[++i];
            } else {
                request.dataDirectory = a.mid(int(qstrlen("--data-dir=")));
            }
            if (request.dataDirectory.isEmpty())
                return fail(QStringLiteral("--data-dir needs a folder"));
        } else {
            return fail(QStringLiteral("unknown argument: %1").arg(a));
        }
    }
    if (help)
        request.action = Request::Action::Help;
    else if (version)
        request.action = Request::Action::Version;
    return request;
}

QString helpText(const QString& programName) {
    return QStringLiteral("Usage: %1 [--data-dir DIR]\n"
                          "Tracks how many pages search engines index for your web sites.\n"
                          "\n"
                          "Options:\n"
                          "  --data-dir DIR  keep config.xml, data.mdb and settings.ini in DIR\n"
                          "                  (made with an empty history and a sample site list when new)\n"
                          "  -h, --help      print this help and exit\n"
                          "  -v, --version   print the version and exit\n")
        .arg(programName);
}

} // namespace commandline
