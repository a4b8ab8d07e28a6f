#include "shell/runlog.h"

#include "common/datetext.h"
#include "common/safefile.h"

#include <QDir>
#include <QFile>

namespace runlog {

QString fileName() {
    return QStringLiteral("runs.log");
}

QString line(const Entry& e) {
    // Fields as name=value, tab-separated, so that a line reads well and
    // splits easily.
    return QStringLiteral("start=%1\tend=%2\tby=%3\tsites=%4\treached=%5\tno-new-value=%6\tsaved=%7\texit=%8")
        .arg(datetext::fromDateTime(e.started), datetext::fromDateTime(e.ended), e.startedBy)
        .arg(e.sites)
        .arg(e.reached)
        .arg(e.noNewValue)
        .arg(e.saved)
        .arg(e.exitStatus);
}

bool append(const QString& dataDirectory, const Entry& entry, QString* error) {
    const QString path = QDir(dataDirectory).filePath(fileName());
    QByteArrayList lines;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            // Not replaced by a file holding only this run: the lines kept
            // so far would be lost.
            if (error)
                *error = old.errorString();
            return false;
        }
        lines = old.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    lines << line(entry).toUtf8();
    if (lines.size() > MaxLines)
        lines.erase(lines.begin(), lines.end() - MaxLines);
    return SafeFile::writeAll(path, lines.join('\n') + '\n', error);
}

} // namespace runlog
