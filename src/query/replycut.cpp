#include "query/replycut.h"

#include "common/cellvalue.h"
#include "common/gbk.h"

#include <QStringDecoder>

#include <array>
#include <string.h>
#include <vector>

namespace replycut {

namespace {

// Length in bytes of the GBK character starting at i: a lead byte takes the
// byte after it along, whatever that is.
qsizetype charLength(const char* data, qsizetype i, qsizetype size) {
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= size)
        return 1;
    return 2;
}

// First occurrence of needle in haystack, -1 when none (Qt's search skips
// ahead, much quicker than a plain one on a page of a megabyte).
qsizetype find(QByteArrayView haystack, QByteArrayView needle) {
    if (needle.isEmpty())
        return 0;
    if (haystack.size() < needle.size())
        return -1;
    return haystack.indexOf(needle);
}

} // namespace

QByteArray normaliseEncoding(const QByteArray& reply) {
    // Only a first occurrence at byte 1..255 (counted from 1) counts.
    const qsizetype at = find(QByteArrayView(reply).first(qMin<qsizetype>(reply.size(), 259)), "UTF-8");
    if (at < 0 || at > 254)
        return reply;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(reply);
    if (utf8.hasError())
        return {};
    return gbk::encodeStrict(text);
}

QByteArray cut(const QByteArray& reply, const QByteArray& beginMarker, const QByteArray& endMarker) {
    const qsizetype b = find(reply, beginMarker); // -1 when absent
    // Present: right after the marker. Absent: the reply less its first
    // (marker length - 1) bytes.
    const qsizetype from = b >= 0 ? b + beginMarker.size() : beginMarker.size() - 1;
    if (from >= reply.size())
        return {};
    const QByteArrayView tail = QByteArrayView(reply).sliced(qMax<qsizetype>(from, 0));
    const qsizetype e = find(tail, endMarker);
    if (e <= 0)
        return {};
    return tail.first(e).toByteArray();
}

QByteArray clean(const QByteArray& value) {
    // One pass does what four passes ("约", ",", CR, LF) would: each removal
    // takes whole characters, so the characters left keep their boundaries and
    // no removal can make a new match for a later one.
    const char* data = value.constData();
    const qsizetype size = value.size();
    QByteArray out(size, Qt::Uninitialized);
    char* to = out.data();
    qsizetype i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            if (c != ',' && c != '\r' && c != '\n')
                *to++ = char(c);
            ++i;
        } else if (charLength(data, i, size) == 1) {
            *to++ = char(c);
            ++i;
        } else {
            if (!(c == 0xD4 && static_cast<unsigned char>(data[i + 1]) == 0xBC)) { // 约
                *to++ = char(c);
                *to++ = data[i + 1];
            }
            i += 2;
        }
    }
    out.truncate(to - out.data());
    return out;
}

qint32 readValue(const QByteArray& value) {
    bool onlyBlanks = true;
    for (const char c : value) {
        if (static_cast<unsigned char>(c) > 32) {
            onlyBlanks = false;
            break;
        }
    }
    if (onlyBlanks)
        return 0;
    // A byte the reading rule can never accept fails at once, before a long
    // value is copied into a string.
    static const std::array<bool, 256> readable = [] {
        std::array<bool, 256> r{};
        for (const char c : QByteArrayView("0123456789+-$xXabcdefABCDEF "))
            r[static_cast<unsigned char>(c)] = true;
        return r;
    }();
    for (const char c : value) {
        if (!readable[static_cast<unsigned char>(c)])
            return -2;
    }
    return cellvalue::readInteger(QString::fromLatin1(value)).value_or(-2);
}

std::optional<qint32> valueOfReply(const QByteArray& reply, const QByteArray& beginMarker,
                                   const QByteArray& endMarker) {
    const QByteArray text = normaliseEncoding(reply);
    if (text.isEmpty())
        return std::nullopt;
    return readValue(clean(cut(text, beginMarker, endMarker)));
}

std::optional<qint32> previousValue(const QString& cell) {
    QString rest = cell;
    rest.remove(cellvalue::Up).remove(cellvalue::Down);
    if (rest == cellvalue::Failed)
        return -2;
    if (rest == cellvalue::NoValue)
        return -1;
    return cellvalue::readInteger(rest);
}

QString newCellText(qint32 n, const QString& previousCell) {
    const std::optional<qint32> p = previousValue(previousCell);
    if (!p)
        return cellvalue::Failed;
    return cellvalue::trendMark(n, *p);
}

} // namespace replycut
