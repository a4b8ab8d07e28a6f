// The program's GB18030/GBK/GB2312 table against ICU (through Qt's
// converters, Linux only): every code point and every two-byte sequence.
#include "common/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

namespace {

QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' '));
}

QString codes(const QString& s) {
    QStringList out;
    for (QChar c : s)
        out << QString::number(c.unicode(), 16).toUpper();
    return out.join(u' ');
}

// Not QString::fromUcs4, which drops U+FEFF as a byte-order mark.
QString textOf(char32_t c) {
    if (!QChar::requiresSurrogates(c))
        return QString(QChar(char16_t(c)));
    const QChar pair[2] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
    return QString(pair, 2);
}

// ICU's converter state after an error is its own: a fresh one each time.
QByteArray icuEncode(const char* name, QStringView text, bool* error) {
    QStringEncoder e(name, QStringConverter::Flag::Stateless);
    const QByteArray b = e.encode(text);
    *error = e.hasError();
    return b;
}

QString icuDecode(const QByteArray& bytes, bool* error) {
    QStringDecoder d("GB18030", QStringConverter::Flag::Stateless);
    const QString s = d.decode(bytes);
    *error = d.hasError();
    return s;
}

// How the table's decoding of bytes differs from ICU's (the text, or whether
// it is an error); empty when they agree.
QString decodingMismatch(const QByteArray& bytes) {
    bool error = false;
    const QString icu = icuDecode(bytes, &error);
    qsizetype invalidAt = 0;
    const QString mine = gbk::decode(bytes, &invalidAt);
    if (mine == icu && (invalidAt >= 0) == error)
        return {};
    return QStringLiteral("%1: ICU %2%3, table %4")
        .arg(hex(bytes), codes(icu), error ? QStringLiteral(" (error)") : QString(), codes(mine));
}

} // namespace

class TestGbkTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCodePoint();
    void everyTwoByteSequence();
    void everyFourByteSequenceOfTheBmp();
    void gb2312IsEucCn();
};

void TestGbkTable::initTestCase() {
    if (!QStringDecoder("GB18030").isValid() || !QStringDecoder("EUC-CN").isValid())
        QSKIP("this Qt has no ICU converters to compare with");
}

void TestGbkTable::everyCodePoint() {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = textOf(c);
        bool error = false;
        const QByteArray gb18030 = icuEncode("GB18030", text, &error);
        if (error || gbk::encode(text) != gb18030)
            QFAIL(qPrintable(QStringLiteral("U+%1: ICU GB18030 %2, table %3")
                                 .arg(uint(c), 4, 16, QChar(u'0'))
                                 .arg(hex(gb18030), hex(gbk::encode(text)))));
        qsizetype invalidAt = 0;
        if (gbk::decode(gb18030, &invalidAt) != text || invalidAt != -1)
            QFAIL(qPrintable(QStringLiteral("U+%1 does not read back").arg(uint(c), 4, 16, QChar(u'0'))));
        // GBK: a code point ICU cannot write becomes "?" in both.
        const QByteArray gbk = icuEncode("GBK", text, &error);
        char out[4];
        const int n = gbk::encodeChar(c, gbk::Charset::Gbk, out);
        if (gbk::encodeStrict(text) != gbk || (n > 0) == error)
            QFAIL(qPrintable(QStringLiteral("U+%1: ICU GBK %2%3, table %4")
                                 .arg(uint(c), 4, 16, QChar(u'0'))
                                 .arg(hex(gbk), error ? QStringLiteral(" (none)") : QString(),
                                      hex(gbk::encodeStrict(text)))));
    }
}

void TestGbkTable::everyTwoByteSequence() {
    // Followed by a byte that ends any character, so that ICU and the table
    // both read every sequence to its end.
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char raw[3] = {char(lead), char(trail), '!'};
            const QByteArray bytes(raw, 3);
            if (const QString m = decodingMismatch(bytes); !m.isEmpty())
                QFAIL(qPrintable(m));
        }
}

void TestGbkTable::everyFourByteSequenceOfTheBmp() {
    // Through 0x84 0x39 0xFE 0x39, past the last code point of the BMP; and the
    // first and last of the supplementary planes' range and beyond it.
    QList<QByteArray> sequences;
    for (int b0 = 0x81; b0 <= 0x84; ++b0)
        for (int b1 = 0x30; b1 <= 0x39; ++b1)
            for (int b2 = 0x81; b2 <= 0xFE; ++b2)
                for (int b3 = 0x30; b3 <= 0x39; ++b3) {
                    const char raw[4] = {char(b0), char(b1), char(b2), char(b3)};
                    sequences << QByteArray(raw, 4);
                }
    sequences << QByteArray("\x8F\x39\xFE\x39") << QByteArray("\x90\x30\x81\x30")
              << QByteArray("\xE3\x32\x9A\x35") << QByteArray("\xE3\x32\x9A\x36")
              << QByteArray("\xFE\x39\xFE\x39");
    for (const QByteArray& bytes : std::as_const(sequences)) {
        if (const QString m = decodingMismatch(bytes); !m.isEmpty())
            QFAIL(qPrintable(m));
    }
}

void TestGbkTable::gb2312IsEucCn() {
    // The cells EUC-CN assigns (it puts the empty ones in the private use
    // area), each written as GBK reads it: 0xA1A4 is the middle dot.
    int cells = 0;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char raw[2] = {char(lead), char(trail)};
            const QByteArray bytes(raw, 2);
            QStringDecoder eucCn("EUC-CN", QStringConverter::Flag::Stateless);
            const QString assigned = eucCn.decode(bytes);
            const bool inSet = !eucCn.hasError() && assigned.size() == 1 &&
                               !(assigned[0].unicode() >= 0xE000 && assigned[0].unicode() <= 0xF8FF);
            const QString text = gbk::decode(bytes);
            char out[4];
            const int n = gbk::encodeChar(text[0].unicode(), gbk::Charset::Gb2312, out);
            const bool written = n == 2 && QByteArray(out, 2) == bytes;
            if (written != inSet)
                QFAIL(qPrintable(
                    QStringLiteral("%1: EUC-CN %2, table %3")
                        .arg(hex(bytes), inSet ? QStringLiteral("assigned") : QStringLiteral("empty"),
                             written ? QStringLiteral("written") : QStringLiteral("not written"))));
            cells += inSet;
        }
    QCOMPARE(cells, 7445);
}

QTEST_GUILESS_MAIN(TestGbkTable)
#include "tst_gbktable.moc"
