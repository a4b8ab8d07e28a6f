#include "common/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <vector>

namespace gbk {

namespace {

// GBK bytes of every UTF-16 code unit, made once from the ICU converter
// (a call per character is far slower than a look-up): a value below 0x100 is
// one byte, 0x8140..0xFEFE two, Fallback means "ask the converter".
constexpr quint16 Fallback = 0xFFFF;

const std::vector<quint16>& strictTable() {
    static const std::vector<quint16> table = [] {
        std::vector<quint16> t(0x10000, Fallback);
        for (char16_t c = 0; c < 0x80; ++c)
            t[c] = c;
        QStringEncoder gbk("GBK", QStringConverter::Flag::Stateless);
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                continue; // surrogates: whole pairs go to the converter
            const QChar ch{char16_t(c)};
            const QByteArray bytes = gbk.encode(QStringView(&ch, 1));
            if (bytes.size() == 1)
                t[c] = static_cast<unsigned char>(bytes[0]);
            else if (bytes.size() == 2)
                t[c] =
                    quint16(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
        }
        return t;
    }();
    return table;
}

} // namespace

QByteArray encode(QStringView text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString decode(QByteArrayView bytes) {
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

// The same bytes as QStringEncoder("GBK") gives.
QByteArray encodeStrict(QStringView text) {
    const std::vector<quint16>& table = strictTable();
    const qsizetype size = text.size();
    QByteArray out(size * 2, Qt::Uninitialized); // at most two bytes per code unit
    char* to = out.data();
    QStringEncoder gbk("GBK", QStringConverter::Flag::Stateless);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        const quint16 code = table[c];
        if (code < 0x100) {
            *to++ = char(code);
        } else if (code != Fallback) {
            *to++ = char(code >> 8);
            *to++ = char(code & 0xFF);
        } else {
            const qsizetype n =
                QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate() ? 2 : 1;
            const QByteArray bytes = gbk.encode(text.sliced(i, n));
            const qsizetype done = to - out.data();
            if (done + bytes.size() > out.size()) {
                out.resize(done + bytes.size() + (size - i) * 2);
                to = out.data() + done;
            }
            to = std::copy(bytes.begin(), bytes.end(), to);
            i += n - 1;
        }
    }
    out.truncate(to - out.data());
    return out;
}

} // namespace gbk
