/*
 * Reads this process's current and peak resident set from /proc/self/status, and asks the kernel
 * through /proc/self/clear_refs to start the peak anew.
 */
#include "support/processmemory.h"

#include <QFile>
#include <QList>

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const QByteArray& field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:    1234 kB" gives 1234. A missing field or an unreadable file gives
    // -1.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

qint64 processmemory::residentKiB() {
    return statusKiB("VmRSS");
}

bool processmemory::resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // True only when the whole one-byte write reaches the file.
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

qint64 processmemory::peakKiB() {
    return statusKiB("VmHWM");
}
