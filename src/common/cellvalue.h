#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The result cell of a site row and the stored value it becomes in the
// history database. Cell texts: "-" (no value), "?" (failed query), a decimal
// integer, or one behind "↑"/"↓".
namespace cellvalue {

inline const QString NoValue = QStringLiteral("-");
inline const QString Failed = QStringLiteral("?");
inline const QString Up = QStringLiteral("↑");
inline const QString Down = QStringLiteral("↓");

// The integer reading rule: blanks (code 32 only) may lead, then an optional
// sign and decimal digits with nothing after them, within 32 bits; or a
// hexadecimal number after "$", "x", "X", "0x" or "0X" (no sign, 32 bits taken
// as signed). Anything else is a conversion error (nullopt).
std::optional<qint32> readInteger(QStringView text);

// Numeric value of a cell: "?" is -2, "-" is -1, otherwise every arrow is
// removed and the rest read by readInteger. nullopt is a conversion error.
std::optional<qint32> numericValue(const QString& cell);

// A stored value shown in the site table at start: negative or empty gives "-".
QString cellFromStored(std::optional<qint64> stored);

// A stored field shown in the history list: an empty field (NULL, nothing
// measured) stays empty; otherwise the text read as a number (not a number
// counts as -2); -1 shows "-", -2 "?", others their digits.
QString historyText(const QString& fieldText);

// The new cell text for value n against the previous value p.
QString trendMark(qint32 n, qint32 p);

} // namespace cellvalue
