#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Turning a source's reply into a result cell. Replies are handled as GBK
// bytes: positions and lengths count bytes, marker searches are exact
// case-sensitive byte matches.
namespace replycut {

// A reply whose first "UTF-8" starts within its first 255 bytes is converted
// from UTF-8 to GBK; one that is not valid UTF-8 then becomes empty. Any other
// reply is returned as it is.
QByteArray normaliseEncoding(const QByteArray& reply);

// The bytes between the first begin marker and the first end marker after
// it. Without a begin marker the search for the end marker starts after the
// reply's first (begin marker length - 1) bytes; without an end marker the
// value is empty.
QByteArray cut(const QByteArray& reply, const QByteArray& beginMarker, const QByteArray& endMarker);

// Removes every "约", ",", CR and LF, whole characters only: an occurrence
// that begins on the second byte of a two-byte GBK character is kept.
QByteArray clean(const QByteArray& value);

// The number a cleaned value stands for: empty or only bytes up to 32 is 0;
// otherwise the integer reading rule, -2 when it fails.
qint32 readValue(const QByteArray& value);

// Everything the worker does with a reply: nullopt when the reply is empty
// after the encoding step (the cell stays as it is), else the number.
std::optional<qint32> valueOfReply(const QByteArray& reply, const QByteArray& beginMarker,
                                   const QByteArray& endMarker);

// The previous value of a cell for the comparison: arrows removed, then "?"
// is -2 and "-" is -1, else the integer reading rule (nullopt when it fails).
std::optional<qint32> previousValue(const QString& cell);

// The new cell text for value n against the cell's previous text: the number
// with "↑"/"↓" when it rose/fell, or "?" when the previous text is no number.
QString newCellText(qint32 n, const QString& previousCell);

} // namespace replycut
