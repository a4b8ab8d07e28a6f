#include "query/replycut.h"

#include "sites/cellvalue.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace replycut {

namespace {

// Length in bytes of the GBK character starting at i: a lead byte takes the
// byte after it along, whatever that is.
qsizetype charLength(const char* data, qsizetype i, qsizetype size)
{
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= size)
        return 1;
    return 2;
}

} // namespace

QByteArray toGbk(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString fromGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

QByteArray normaliseEncoding(const QByteArray& reply)
{
    const qsizetype at = reply.indexOf("UTF-8");
    if (at < 0 || at > 254) // byte positions 1..255, counted from 1
        return reply;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(reply);
    if (utf8.hasError())
        return {};
    QStringEncoder gbk("GBK");
    return gbk.encode(text);
}

QByteArray cut(const QByteArray& reply, const QByteArray& beginMarker, const QByteArray& endMarker)
{
    const qsizetype b = reply.indexOf(beginMarker); // -1 when absent
    // Present: right after the marker. Absent: the reply less its first
    // (marker length - 1) bytes.
    const qsizetype from = b >= 0 ? b + beginMarker.size() : beginMarker.size() - 1;
    if (from >= reply.size())
        return {};
    const QByteArrayView tail = QByteArrayView(reply).sliced(qMax<qsizetype>(from, 0));
    const qsizetype e = tail.indexOf(endMarker);
    if (e <= 0)
        return {};
    return tail.first(e).toByteArray();
}

QByteArray removeWhole(const QByteArray& text, const QByteArray& needle)
{
    if (needle.isEmpty() || !text.contains(needle))
        return text;
    QByteArray out;
    out.reserve(text.size());
    const char* data = text.constData();
    const qsizetype size = text.size();
    const qsizetype n = needle.size();
    qsizetype i = 0;
    while (i < size) {
        if (i + n <= size && memcmp(data + i, needle.constData(), size_t(n)) == 0) {
            i += n;
            continue;
        }
        const qsizetype length = charLength(data, i, size);
        out.append(data + i, length);
        i += length;
    }
    return out;
}

QByteArray clean(const QByteArray& value)
{
    static const QByteArray about = toGbk(QStringLiteral("约"));
    QByteArray v = removeWhole(value, about);
    v = removeWhole(v, ",");
    v = removeWhole(v, "\r");
    return removeWhole(v, "\n");
}

qint32 readValue(const QByteArray& value)
{
    bool onlyBlanks = true;
    for (const char c : value) {
        if (static_cast<unsigned char>(c) > 32) {
            onlyBlanks = false;
            break;
        }
    }
    if (onlyBlanks)
        return 0;
    // Bytes above 127 map to characters the reading rule refuses anyway.
    return cellvalue::readInteger(QString::fromLatin1(value)).value_or(-2);
}

std::optional<qint32> valueOfReply(const QByteArray& reply, const QByteArray& beginMarker,
                                   const QByteArray& endMarker)
{
    const QByteArray text = normaliseEncoding(reply);
    if (text.isEmpty())
        return std::nullopt;
    return readValue(clean(cut(text, beginMarker, endMarker)));
}

std::optional<qint32> previousValue(const QString& cell)
{
    QString rest = cell;
    rest.remove(cellvalue::Up).remove(cellvalue::Down);
    if (rest == cellvalue::Failed)
        return -2;
    if (rest == cellvalue::NoValue)
        return -1;
    return cellvalue::readInteger(rest);
}

QString newCellText(qint32 n, const QString& previousCell)
{
    const std::optional<qint32> p = previousValue(previousCell);
    if (!p)
        return cellvalue::Failed;
    return cellvalue::trendMark(n, *p);
}

} // namespace replycut
