#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The one date-and-time form the tool writes everywhere: the date cell of a
// site row, the history list, the chart labels and the riqi field of the
// history database ("2026-12-12 09:05:00"). It sorts in time order as text.
namespace datetext {

QString fromDateTime(const QDateTime& when);

// Reads a date text back; a bare date means midnight. nullopt when unreadable.
std::optional<QDateTime> parse(const QString& text);

// The display text of a stored riqi: the time is left out at exactly midnight.
QString display(const QDateTime& when);

} // namespace datetext
