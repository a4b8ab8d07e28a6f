/*
 * Writes dates in one fixed text form and reads them back, accepting a bare date as midnight;
 * display drops the time exactly when parse would have supplied it, so a bare date round-trips.
 */
#include "common/datetext.h"

namespace datetext {

namespace {
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString DateFormat = QStringLiteral("yyyy-MM-dd");
} // namespace

QString fromDateTime(const QDateTime& when) {
    return when.toString(DateTimeFormat);
}

std::optional<QDateTime> parse(const QString& text) {
    // Surrounding blanks are trimmed before either format is tried.
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, DateTimeFormat);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, DateFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

QString display(const QDateTime& when) {
    if (when.time() == QTime(0, 0))
        return when.date().toString(DateFormat);
    return fromDateTime(when);
}

} // namespace datetext
