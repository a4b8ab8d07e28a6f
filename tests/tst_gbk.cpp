// The program's own GB18030/GBK/GB2312 conversions and the XML library's
// handlers built on them. Needs nothing of the system's converters, so it
// runs the same on Linux and on Windows.
#include "common/gbk.h"
#include "common/xmlencodings.h"

#include <QTest>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// Builds a QString from code points, splitting any above U+FFFF into a high and a low surrogate,
// so rows can name characters by number; 0x20000 becomes two QChars.
QString ucs4(std::initializer_list<char32_t> codes) {
    QString s;
    for (char32_t c : codes) {
        if (QChar::requiresSurrogates(c))
            s += QChar(QChar::highSurrogate(c)) + QString(QChar(QChar::lowSurrogate(c)));
        else
            s += QChar(char16_t(c));
    }
    return s;
}

// An unpaired high surrogate followed by 'a': UTF-16 input with no valid character for the
// encoders to map.
const QString LoneSurrogate = QString(QChar(0xD800)) + u'a';

} // namespace

class TestGbk : public QObject {
    Q_OBJECT
private slots:
    // Registered once, before any test, so the libxml2 tests below can read and write these
    // encodings.
    void initTestCase() { xmlencodings::registerChineseEncodings(); }
    void conversions_data();
    void conversions();
    void oneCharacter_data();
    void oneCharacter();
    void invalidBytes_data();
    void invalidBytes();
    void xmlReadsCharactersSplitAcrossBuffers();
    void xmlRefusesInvalidBytes();
    void xmlWritesEachSet_data();
    void xmlWritesEachSet();
};

void TestGbk::conversions_data() {
    // text is the input, gb18030 is what encode gives, gbk is what encodeStrict gives, and
    // readBack is what decoding the gb18030 bytes gives.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gb18030");
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("ASCII") << QStringLiteral("site:a.com") << QByteArray("site:a.com")
                           << QByteArray("site:a.com") << QStringLiteral("site:a.com");
    QTest::newRow("Chinese") << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4")
                             << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文");
    // GBK has the euro sign as one byte; GB18030 moved it.
    QTest::newRow("euro sign") << ucs4({0x20AC}) << QByteArray("\xA2\xE3") << QByteArray("\x80")
                               << ucs4({0x20AC});
    QTest::newRow("middle dot") << ucs4({0xB7}) << QByteArray("\xA1\xA4") << QByteArray("\xA1\xA4")
                                << ucs4({0xB7});
    QTest::newRow("four-byte BMP") << ucs4({0x80, 0xFFFF}) << QByteArray("\x81\x30\x81\x30\x84\x31\xA4\x39")
                                   << QByteArray("??") << ucs4({0x80, 0xFFFF});
    QTest::newRow("U+20000") << ucs4({'a', 0x20000, 'b'})
                             << QByteArray("a\x95\x32\x82\x36"
                                           "b")
                             << QByteArray("a?b") << ucs4({'a', 0x20000, 'b'});
    QTest::newRow("last code point") << ucs4({0x10FFFF}) << QByteArray("\xE3\x32\x9A\x35") << QByteArray("?")
                                     << ucs4({0x10FFFF});
    // Here encodeStrict drops the character entirely rather than writing '?', giving just "ab".
    QTest::newRow("soft hyphen") << ucs4({'a', 0xAD, 'b'})
                                 << QByteArray("a\x81\x30\x85\x32"
                                               "b")
                                 << QByteArray("ab") << ucs4({'a', 0xAD, 'b'});
    // encode puts the byte 0x1A where the lone surrogate was, encodeStrict puts '?', and decoding
    // returns U+001A, so readBack differs from text.
    QTest::newRow("lone surrogate") << LoneSurrogate
                                    << QByteArray("\x1A"
                                                  "a")
                                    << QByteArray("?a")
                                    << QStringLiteral("\x1A"
                                                      "a");
    QTest::newRow("lone surrogate at the end")
        << QString(QChar(0xDBFF)) << QByteArray("\x1A") << QByteArray("?") << QStringLiteral("\x1A");
}

void TestGbk::conversions() {
    QFETCH(QString, text);
    QFETCH(QByteArray, gb18030);
    QFETCH(QByteArray, gbk);
    QFETCH(QString, readBack);
    // Hex with a space separator makes a mismatch show byte by byte.
    QCOMPARE(gbk::encode(text).toHex(' '), gb18030.toHex(' '));
    QCOMPARE(gbk::encodeStrict(text).toHex(' '), gbk.toHex(' '));
    // Starting at 0 means the -1 afterwards shows that decode wrote it; -1 means no invalid byte
    // was found.
    qsizetype invalidAt = 0;
    QCOMPARE(gbk::decode(gb18030, &invalidAt), readBack);
    QCOMPARE(invalidAt, -1);
}

void TestGbk::oneCharacter_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArray>("gb2312"); // empty: the set lacks it
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QByteArray>("gb18030");
    QTest::newRow("ASCII") << 0x41u << QByteArray("A") << QByteArray("A") << QByteArray("A");
    QTest::newRow("GB2312 ideograph")
        << 0x4E2Du << QByteArray("\xD6\xD0") << QByteArray("\xD6\xD0") << QByteArray("\xD6\xD0");
    // A1A4 is the middle dot in GBK; a reader of this file takes it so.
    QTest::newRow("middle dot") << 0xB7u << QByteArray("\xA1\xA4") << QByteArray("\xA1\xA4")
                                << QByteArray("\xA1\xA4");
    QTest::newRow("katakana middle dot")
        << 0x30FBu << QByteArray() << QByteArray() << QByteArray("\x81\x39\xA7\x39");
    QTest::newRow("GBK only") << 0x4E02u << QByteArray() << QByteArray("\x81\x40") << QByteArray("\x81\x40");
    QTest::newRow("GBK addition in a GB2312 row")
        << 0x2170u << QByteArray() << QByteArray("\xA2\xA1") << QByteArray("\xA2\xA1");
    QTest::newRow("euro sign") << 0x20ACu << QByteArray() << QByteArray("\x80") << QByteArray("\xA2\xE3");
    QTest::newRow("U+20000") << 0x20000u << QByteArray() << QByteArray() << QByteArray("\x95\x32\x82\x36");
    // A surrogate code point has no encoding in any of the three sets.
    QTest::newRow("surrogate") << 0xDC00u << QByteArray() << QByteArray() << QByteArray();
    // Neither does a value past U+10FFFF.
    QTest::newRow("beyond Unicode") << 0x110000u << QByteArray() << QByteArray() << QByteArray();
}

void TestGbk::oneCharacter() {
    QFETCH(uint, code);
    QFETCH(QByteArray, gb2312);
    QFETCH(QByteArray, gbk);
    QFETCH(QByteArray, gb18030);
    // encodeChar writes into the four-byte buffer and returns how many bytes it wrote; an empty
    // result matches a row where the set lacks the character.
    const auto in = [code](gbk::Charset set) {
        char out[4];
        return QByteArray(out, gbk::encodeChar(char32_t(code), set, out)).toHex(' ');
    };
    QCOMPARE(in(gbk::Charset::Gb2312), gb2312.toHex(' '));
    QCOMPARE(in(gbk::Charset::Gbk), gbk.toHex(' '));
    QCOMPARE(in(gbk::Charset::Gb18030), gb18030.toHex(' '));
}

void TestGbk::invalidBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("invalidAt");
    // U+FFFD replaces each run of bytes that does not decode.
    const QChar r(0xFFFD);
    // invalidAt is the index of the first bad byte: 'a' sits at 0 and the lone 0x80 at 1.
    QTest::newRow("0x80") << QByteArray("a\x80") << QStringLiteral("a") + r << 1;
    QTest::newRow("0xFF") << QByteArray("\xFF\xFF") << QString(2, r) << 0;
    // A byte that cannot follow a lead byte is read again on its own.
    QTest::newRow("lead then ASCII") << QByteArray("\x81 x") << r + QStringLiteral(" x") << 0;
    // Unlike an ASCII byte, the 0xFF here is not read again, so one replacement covers both bytes
    // before the 'x'.
    QTest::newRow("lead then 0xFF") << QByteArray("\x81\xFF"
                                                  "x")
                                    << r + QStringLiteral("x") << 0;
    // The first lead byte is replaced, '0' is read again as ASCII, then the second lead byte and
    // '!' give one more replacement followed by '!'.
    QTest::newRow("broken four-byte")
        << QByteArray("\x81\x30\x81!") << r + QStringLiteral("0") + r + u'!' << 0;
    QTest::newRow("four bytes past the BMP table") << QByteArray("\x84\x31\xA5\x30") << QString(r) << 0;
    QTest::newRow("four bytes past Unicode") << QByteArray("\xE3\x32\x9A\x36") << QString(r) << 0;
    // The trailing lone lead byte starts at index 2, after the complete two-byte character.
    QTest::newRow("cut at the end") << QByteArray("\xD6\xD0\xCE") << QStringLiteral("中") + r << 2;
    QTest::newRow("four-byte cut at the end")
        << QByteArray("ab\x81\x30\x81") << QStringLiteral("ab") + r << 2;
}

void TestGbk::invalidBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, invalidAt);
    // Starting at -2, a value neither -1 nor the expected index would show that decode failed to
    // set it.
    qsizetype at = -2;
    QCOMPARE(gbk::decode(bytes, &at), text);
    QCOMPARE(at, qsizetype(invalidAt));
    // Without the pointer, decode gives the same text.
    QCOMPARE(gbk::decode(bytes), text);
}

void TestGbk::xmlReadsCharactersSplitAcrossBuffers() {
    // One byte per buffer: every two- and four-byte character is cut.
    const QByteArray file = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<config><website site=\"" +
                            gbk::encode(ucs4({0x4E2D, 0x6587, 0x20AC, 0x20000, 0xB7})) +
                            ".com\"/></config>\n";
    // The first four bytes go in with the context, and the loop feeds the rest one byte per
    // xmlParseChunk call.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, file.constData(), 4, "config.xml");
    QVERIFY(ctxt);
    // NOWARNING and NOERROR keep libxml2 from printing its reports, and NONET forbids network
    // access.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    for (qsizetype i = 4; i < file.size(); ++i)
        xmlParseChunk(ctxt, file.constData() + i, 1, 0);
    // A call with terminate set to 1 ends the document.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    // wellFormed and myDoc are read before the context is freed; the document stays owned by the
    // test and is freed separately.
    const bool wellFormed = ctxt->wellFormed;
    xmlDocPtr doc = ctxt->myDoc;
    xmlFreeParserCtxt(ctxt);
    QVERIFY(wellFormed);
    QVERIFY(doc);
    // The root's first child is the website element, since the file has no whitespace between the
    // tags.
    xmlChar* site = xmlGetProp(xmlDocGetRootElement(doc)->children, reinterpret_cast<const xmlChar*>("site"));
    const QString got = QString::fromUtf8(reinterpret_cast<const char*>(site));
    xmlFree(site);
    xmlFreeDoc(doc);
    QCOMPARE(got, ucs4({0x4E2D, 0x6587, 0x20AC, 0x20000, 0xB7}) + QStringLiteral(".com"));
}

void TestGbk::xmlRefusesInvalidBytes() {
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a\xFF\"/></config>";
    // A byte that cannot be decoded must make the whole parse fail and return no document.
    xmlDocPtr doc = xmlReadMemory(file.constData(), int(file.size()), "config.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    // Freed before the check so a failing QVERIFY does not leak it.
    if (doc)
        xmlFreeDoc(doc);
    QVERIFY(!doc);
}

void TestGbk::xmlWritesEachSet_data() {
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("value");
    // 中, middle dot, euro sign, a GBK-only ideograph, U+20000: a character
    // the set lacks becomes a character reference.
    QTest::newRow("gb2312") << QByteArray("gb2312") << QByteArray("\xD6\xD0\xA1\xA4&#8364;&#19970;&#131072;");
    QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("\xD6\xD0\xA1\xA4\x80\x81\x40&#131072;");
    QTest::newRow("GB18030") << QByteArray("GB18030")
                             << QByteArray("\xD6\xD0\xA1\xA4\xA2\xE3\x81\x40\x95\x32\x82\x36");
}

void TestGbk::xmlWritesEachSet() {
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, value);
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("config"), nullptr);
    xmlDocSetRootElement(doc, root);
    // The same five characters as the row comment, in UTF-8, which is what xmlSetProp takes.
    const QByteArray site = ucs4({0x4E2D, 0xB7, 0x20AC, 0x4E02, 0x20000}).toUtf8();
    xmlNodePtr website = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("website"), nullptr);
    xmlSetProp(website, reinterpret_cast<const xmlChar*>("site"),
               reinterpret_cast<const xmlChar*>(site.constData()));
    xmlChar* mem = nullptr;
    int size = 0;
    // Format 0 adds no indentation; the output encoding is the row's name.
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, encoding.constData(), 0);
    const QByteArray bytes = mem ? QByteArray(reinterpret_cast<const char*>(mem), size) : QByteArray();
    xmlFree(mem);
    xmlFreeDoc(doc);
    // The declaration must carry the encoding name exactly as passed.
    QVERIFY2(bytes.contains("encoding=\"" + encoding + "\""), bytes.constData());
    // Adding 6 skips the six characters of site=" so the slice runs up to the closing quote.
    const qsizetype from = bytes.indexOf("site=\"") + 6;
    QCOMPARE(bytes.mid(from, bytes.indexOf('"', from) - from).toHex(' '), value.toHex(' '));
}

QTEST_GUILESS_MAIN(TestGbk)
#include "tst_gbk.moc"
