/*
 * Converts between the site table's cell texts, the integers behind them and the texts of stored
 * history fields. readInteger is the one numeric parser: numericValue maps the two marker texts
 * and strips the trend arrows before calling it, and trendMark builds the arrowed text that
 * numericValue reads back.
 */
#include "common/cellvalue.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace cellvalue {

namespace {

std::optional<qint32> readHex(QStringView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    quint64 v = 0;
    for (QChar c : digits) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + quint64(d);
        // Checked after every digit, so the 64-bit accumulator never overflows; a ninth
        // significant digit is refused at once.
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    // The 32 bits are taken as signed: "FFFFFFFF" gives -1 and "80000000" the lowest qint32.
    return qint32(quint32(v));
}

} // namespace

std::optional<qint32> readInteger(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    QStringView rest = text.mid(i);
    // A sign before a hex prefix is not accepted: "-$5" reaches the decimal loop and fails at '$'.
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        return readHex(rest.mid(1));
    if (rest.startsWith(u"0x") || rest.startsWith(u"0X"))
        return readHex(rest.mid(2));
    bool negative = false;
    if (!rest.isEmpty() && (rest[0] == u'-' || rest[0] == u'+')) {
        negative = rest[0] == u'-';
        rest = rest.mid(1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : rest) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
        // One above the largest qint32 is let through so that "-2147483648" can be negated into
        // range; "2147483648" itself is refused by the final check.
        if (v > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return qint32(v);
}

std::optional<qint32> numericValue(const QString& cell) {
    if (cell == Failed)
        return -2;
    if (cell == NoValue)
        return -1;
    QString rest = cell;
    // Arrows are removed wherever they stand, so "↑12" and "12↓" both read as 12.
    rest.remove(Up).remove(Down);
    return readInteger(rest);
}

QString cellFromStored(std::optional<qint64> stored) {
    if (!stored || *stored < 0)
        return NoValue;
    return QString::number(*stored);
}

QString historyText(const QString& fieldText) {
    // Whole numbers show as plain digits (1000000, never 1e+06); the stored
    // integers take this short way.
    bool whole = false;
    const qlonglong n = fieldText.toLongLong(&whole);
    if (whole)
        return n == -1 ? NoValue : n == -2 ? Failed : QString::number(n);
    if (fieldText.trimmed().isEmpty())
        return {};
    bool ok = false;
    double v = fieldText.toDouble(&ok);
    if (!ok)
        v = -2;
    if (v == -1)
        return NoValue;
    if (v == -2)
        return Failed;
    // A whole double below 1e15 prints as an integer, so "3.0" shows 3; larger or fractional
    // values take the shortest round-trip form.
    if (std::abs(v) < 1e15 && std::floor(v) == v)
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString trendMark(qint32 n, qint32 p) {
    const QString text = QString::number(n);
    if (n > p)
        return Up + text;
    if (n < p)
        return Down + text;
    return text;
}

} // namespace cellvalue
