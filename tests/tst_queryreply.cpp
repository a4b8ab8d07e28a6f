/*
 * Covers the query pieces that need no network: the request URL and SHA-1 digest built for each
 * source step, the GBK markers that bound a value in a reply, the parsing of that value, the
 * conversion of UTF-8 pages to GBK before the cut, the removal of unwanted characters as whole GBK
 * characters, and the text written into a cell from the old and new counts. Step numbers 2 to 7
 * select baidu, google, yahoo, sogou, pr and alexa throughout, as the marker rows name them.
 */
#include "common/gbk.h"
#include "query/replycut.h"
#include "query/sources.h"

#include <QtTest>

// Sources, request digests and the rules that turn a reply into a cell,
// without a network.
class TestQueryReply : public QObject {
    Q_OBJECT
private slots:
    void digest_data();
    void digest();
    void requestUrls();
    void markersAreGbkBytes_data();
    void markersAreGbkBytes();
    void valueOfReply_data();
    void valueOfReply();
    void encoding_data();
    void encoding();
    void conversionMatchesTheConverter();
    void removalsMatchWholeCharacters_data();
    void removalsMatchWholeCharacters();
    void newCellText_data();
    void newCellText();
};

namespace {

// Fixed test addresses for requestUrls. The google host keeps a port to show it is copied as
// given, and rankSecret matches the one digest() passes, so the Hash values in requestUrls equal
// the digest_data rows.
ServiceAddresses addresses() {
    ServiceAddresses s;
    s.baiduHost = QStringLiteral("baidu.test");
    s.googleCnHost = QStringLiteral("google.test:8080");
    s.yahooCnHost = QStringLiteral("yahoo.test");
    s.sogouHost = QStringLiteral("sogou.test");
    s.prQuery = QStringLiteral("http://rank.test/pr?domain=");
    s.alexaQuery = QStringLiteral("http://rank.test/alexa?domain=");
    s.rankSecret = QStringLiteral("Tarnwick-Rank1");
    return s;
}

} // namespace

void TestQueryReply::digest_data() {
    // Expected values made with: printf '%s' <domain> | iconv -t GB18030 | cat - <(printf Tarnwick-Rank1) |
    // sha1sum
    QTest::addColumn<QString>("domain");
    // Digests are upper-case hex; blanks in the domain are hashed as given, never trimmed, and an
    // empty domain still yields a digest.
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QStringLiteral("a.example")
                           << QStringLiteral("9601AD6315384F500EC3CAE0DC491E528F1FF732");
    QTest::newRow("chinese (GBK bytes)")
        << QStringLiteral("中文网.cn") << QStringLiteral("36C723AB923C9889C97DDB5906A1E6F29C4F4C8A");
    QTest::newRow("empty") << QString() << QStringLiteral("075C0373A66D31F8A7F5CE4A87242D89CCF164D0");
    QTest::newRow("blanks kept") << QStringLiteral(" b.example ")
                                 << QStringLiteral("299D30D711D4F29C1E828AFD18E930E066F26C12");
    // Made with Python: hashlib.sha1(domain.encode("gbk") + b"Tarnwick-Rank1").
    QTest::newRow("leading blanks") << QStringLiteral("  a.example")
                                    << QStringLiteral("00F463AA59A3CA462F2C7A80A1EAFEA7732C4F25");
    QTest::newRow("chinese after a leading blank")
        << QStringLiteral(" 中文.cn") << QStringLiteral("1E06FA284957C97D6C383C0488FBCDFCB03FCA56");
    QTest::newRow("leading zero byte")
        << QStringLiteral("x17.example") << QStringLiteral("061BECA34074BE0E42610EE25AAD99367BB2B518");
}

void TestQueryReply::digest() {
    QFETCH(QString, domain);
    QFETCH(QString, expected);
    QCOMPARE(querysources::requestDigest(domain, QStringLiteral("Tarnwick-Rank1")), expected);
}

void TestQueryReply::requestUrls() {
    const ServiceAddresses s = addresses();
    const QString d = QStringLiteral(" 中文.cn");
    using querysources::requestUrl;
    // The domain goes in unescaped, leading blank and Chinese characters included.
    QCOMPARE(requestUrl(2, d, s), QStringLiteral("http://baidu.test/s?wd=site: 中文.cn"));
    QCOMPARE(requestUrl(3, d, s),
             QStringLiteral("http://google.test:8080/search?hl=zh-CN&ie=gb2312&oe=gb2312&q=site: 中文.cn"));
    // Yahoo's query carries the domain without a site: prefix.
    QCOMPARE(requestUrl(4, d, s), QStringLiteral("http://yahoo.test/search?p= 中文.cn"));
    QCOMPARE(requestUrl(5, d, s), QStringLiteral("http://sogou.test/web?query=site: 中文.cn"));
    // The digest of " 中文.cn" (GBK bytes) as digest_data has it.
    QCOMPARE(
        requestUrl(6, d, s),
        QStringLiteral("http://rank.test/pr?domain= 中文.cn&Hash=1E06FA284957C97D6C383C0488FBCDFCB03FCA56"));
    // An empty domain still gets a digest appended.
    QCOMPARE(requestUrl(7, QString(), s),
             QStringLiteral("http://rank.test/alexa?domain=&Hash=075C0373A66D31F8A7F5CE4A87242D89CCF164D0"));
}

void TestQueryReply::markersAreGbkBytes_data() {
    // Bytes made with iconv -t GBK.
    QTest::addColumn<int>("step");
    // Pinning the encoded bytes keeps each marker matching raw GBK replies; steps 6 and 7 use
    // plain ASCII tags.
    QTest::addColumn<QByteArray>("begin");
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("baidu") << 2 << QByteArray::fromHex("b0d9b6c8d2bbcfc2a3acd5d2b5bdcfe0b9d8cdf8d2b3")
                           << QByteArray::fromHex("c6aa");
    QTest::newRow("google") << 3 << QByteArray::fromHex("d7dcb9b2d4bcceaa203c623e")
                            << QByteArray::fromHex("3c2f623e20b8f6");
    QTest::newRow("yahoo") << 4 << QByteArray::fromHex("b9b2203c7374726f6e673e")
                           << QByteArray::fromHex("3c2f7374726f6e673e20ccf5");
    QTest::newRow("sogou") << 5 << QByteArray::fromHex("3c7370616e3ed5d2b5bd20")
                           << QByteArray::fromHex("20b8f6");
    QTest::newRow("pr") << 6 << QByteArray("<client_pr>") << QByteArray("</client_pr>");
    QTest::newRow("alexa") << 7 << QByteArray("<client_alexa>") << QByteArray("</client_alexa>");
}

void TestQueryReply::markersAreGbkBytes() {
    QFETCH(int, step);
    QFETCH(QByteArray, begin);
    QFETCH(QByteArray, end);
    QCOMPARE(gbk::encode(querysources::beginMarker(step)), begin);
    QCOMPARE(gbk::encode(querysources::endMarker(step)), end);
}

void TestQueryReply::valueOfReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("step");
    QTest::addColumn<qint32>("value"); // -99: empty reply, no value

    const QByteArray baidu = gbk::encode(QStringLiteral("百度一下，找到相关网页"));
    const QByteArray pian = gbk::encode(QStringLiteral("篇"));
    // Wraps a candidate value between step 2's begin and end markers.
    auto b = [&](const QByteArray& inner) { return "<p>" + baidu + inner + pian + "</p>"; };
    // The about-character, comma, CR and LF are removed before parsing, so this reads as 1234.
    QTest::newRow("about, comma, CRLF") << b(gbk::encode(QStringLiteral("约")) + "1,2\r\n34") << 2 << 1234;
    QTest::newRow("leading blanks") << b("   77") << 2 << 77;
    // Only blanks may lead; a tab, an inner blank or a trailing blank makes the value unreadable,
    // which gives -2.
    QTest::newRow("leading tab") << b("\t77") << 2 << -2;
    QTest::newRow("inner blank") << b("7 7") << 2 << -2;
    QTest::newRow("trailing blank") << b("77 ") << 2 << -2;
    // Blanks only, nothing between the markers, or a missing marker all give 0.
    QTest::newRow("blanks only") << b(" \t ") << 2 << 0;
    QTest::newRow("empty between markers") << b("") << 2 << 0;
    QTest::newRow("not a number") << b("many") << 2 << -2;
    QTest::newRow("2147483647") << b("2147483647") << 2 << 2147483647;
    // One past the qint32 maximum is unreadable rather than wrapped.
    QTest::newRow("2147483648") << b("2147483648") << 2 << -2;
    QTest::newRow("plus and zeros") << b("+007") << 2 << 7;
    QTest::newRow("no end marker") << "<p>" + baidu + "55</p>" << 2 << 0;
    QTest::newRow("neither marker") << QByteArray("<html>nothing here</html>") << 2 << 0;
    // The value runs from the first begin marker to the first end marker after it, so a second
    // begin inside it makes the value unreadable, while a later one is ignored.
    QTest::newRow("begin marker twice") << "<p>" + baidu + "1" + baidu + "2" + pian << 2 << -2;
    QTest::newRow("second begin later") << "<p>" + baidu + "3" + pian + baidu + "4" + pian << 2 << 3;
    // Without the begin marker (22 bytes) the end marker is searched after
    // the reply's first 21 bytes.
    QTest::newRow("begin missing, end present") << QByteArray(21, 'x') + "42" + pian << 2 << 42;
    // The end marker right after "12" lies inside the first 21 bytes and is not seen; the value is
    // then the x's and the 9 before the later end marker, hence -2.
    QTest::newRow("begin missing, end early") << "12" + pian + QByteArray(30, 'x') + "9" + pian << 2 << -2;
    QTest::newRow("alexa") << QByteArray("<client_alexa>1,024</client_alexa>") << 7 << 1024;
    QTest::newRow("google marker holds about")
        << gbk::encode(QStringLiteral("总共约为 <b>3,100</b> 个")) << 3 << 3100;
    QTest::newRow("sogou blanks") << gbk::encode(QStringLiteral("<span>找到 88 个</span>")) << 5 << 88;
    // An empty reply gives no value at all, which is distinct from 0.
    QTest::newRow("empty reply") << QByteArray() << 2 << -99;
}

void TestQueryReply::valueOfReply() {
    QFETCH(QByteArray, reply);
    QFETCH(int, step);
    QFETCH(qint32, value);
    const auto got = replycut::valueOfReply(reply, gbk::encode(querysources::beginMarker(step)),
                                            gbk::encode(querysources::endMarker(step)));
    // -99 stands for an empty optional, and value_or maps an empty result onto the same number.
    if (value == -99)
        QVERIFY(!got);
    else
        QCOMPARE(got.value_or(-99), value);
}

void TestQueryReply::encoding_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint32>("value"); // step 2; -99: reply dropped

    // The step 2 markers and a value in UTF-8 rather than GBK, so they only match once the reply
    // has been converted.
    const QByteArray marked = QStringLiteral("百度一下，找到相关网页约1,234篇").toUtf8();
    auto at = [&](int position, const QByteArray& name) { // 1-based byte position of name
        return QByteArray(position - 1, ' ') + name + marked;
    };
    QTest::newRow("UTF-8 at byte 1") << at(1, "UTF-8") << 1234;
    QTest::newRow("UTF-8 at byte 10") << at(10, "UTF-8") << 1234;
    QTest::newRow("UTF-8 at byte 255") << at(255, "UTF-8") << 1234;
    // The name counts only when it starts within the first 255 bytes and is in upper case;
    // otherwise the reply is left unconverted, its markers do not match, and the value is 0.
    QTest::newRow("UTF-8 at byte 256") << at(256, "UTF-8") << 0;
    QTest::newRow("UTF-8 at byte 300") << at(300, "UTF-8") << 0;
    QTest::newRow("utf-8 lower case") << at(10, "utf-8") << 0;
    // Bytes after the name that are not valid UTF-8 make the reply dropped, an empty optional.
    QTest::newRow("named but not UTF-8") << at(10, "UTF-8") + "\xff\xfe" << -99;
    // A GBK page is cut as it is, without conversion.
    QTest::newRow("GBK page") << gbk::encode(QStringLiteral("<meta charset=gbk>百度一下，找到相关网页9篇"))
                              << 9;
}

void TestQueryReply::encoding() {
    QFETCH(QByteArray, reply);
    QFETCH(qint32, value);
    const auto got = replycut::valueOfReply(reply, gbk::encode(querysources::beginMarker(2)),
                                            gbk::encode(querysources::endMarker(2)));
    QCOMPARE(got.value_or(-99), value);
}

void TestQueryReply::conversionMatchesTheConverter() {
    // Every character of the basic plane, some outside it, and unmappable ones.
    QString text = QStringLiteral("UTF-8 ");
    // Surrogates are skipped because a lone surrogate has no UTF-8 form.
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c >= 0xE000)
            text += QChar{char16_t(c)};
    text += QString::fromUcs4(U"\U0001F600x\U00020000\u20AC");
    const QByteArray reply = text.toUtf8();
    // Held against ICU's GBK converter, where Qt has one.
    QStringEncoder icuGbk("GBK");
    if (!icuGbk.isValid())
        QSKIP("this Qt has no GBK converter to compare with");
    // The expected bytes come from decoding the UTF-8 back and encoding it with the GBK converter,
    // so unmappable characters must come out the same way too.
    const QByteArray expected = icuGbk.encode(QStringDecoder(QStringDecoder::Utf8).decode(reply));
    QCOMPARE(replycut::normaliseEncoding(reply), expected);
}

void TestQueryReply::removalsMatchWholeCharacters_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("cleaned");
    // "约" is D4 BC. B0 D4 is one character and BC A1 the next: the D4 BC
    // across them is no "约".
    QTest::newRow("about across two characters") << QByteArray("\xb0\xd4\xbc\xa1"
                                                               "1")
                                                 << QByteArray("\xb0\xd4\xbc\xa1"
                                                               "1");
    QTest::newRow("about on a boundary") << QByteArray("\xb0\xd4\xd4\xbc"
                                                       "1")
                                         << QByteArray("\xb0\xd4"
                                                       "1");
    // 0x81 is a lead byte whose trail here is the first comma, so only the second comma is
    // removed.
    QTest::newRow("comma as a trail byte") << QByteArray("\x81,2,3") << QByteArray("\x81,23");
    // Likewise the first LF is the trail of 0x81 and stays; the second is removed.
    QTest::newRow("LF as a trail byte") << QByteArray("5\x81\n\n") << QByteArray("5\x81\n");
    // All four removals at once: about-character, comma, CR and LF.
    QTest::newRow("all four") << QByteArray("\xd4\xbc"
                                            "1,0\r\n0\xd4\xbc")
                              << QByteArray("100");
}

void TestQueryReply::removalsMatchWholeCharacters() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, cleaned);
    QCOMPARE(replycut::clean(value), cleaned);
}

// The arrow compares the new count with the old cell read as a number, where - reads as -1 and ?
// as -2; an equal count shows no arrow.
void TestQueryReply::newCellText_data() {
    QTest::addColumn<qint32>("n");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("text");
    QTest::newRow("rose") << 1234 << QStringLiteral("1200") << QStringLiteral("↑1234");
    QTest::newRow("same drops old arrow") << 1234 << QStringLiteral("↑1234") << QStringLiteral("1234");
    QTest::newRow("fell") << -2 << QStringLiteral("1234") << QStringLiteral("↓-2");
    QTest::newRow("dash is -1") << 0 << QStringLiteral("-") << QStringLiteral("↑0");
    QTest::newRow("question is -2") << -2 << QStringLiteral("?") << QStringLiteral("-2");
    // Old arrows are stripped before reading, so ↓? reads as -2 and 5 is a rise.
    QTest::newRow("arrowed question") << 5 << QStringLiteral("↓?") << QStringLiteral("↑5");
    QTest::newRow("leading blanks") << 5 << QStringLiteral("  5") << QStringLiteral("5");
    // A previous text that cannot be read, or a null one, gives ? whatever the new count.
    QTest::newRow("not a number") << 5 << QStringLiteral("abc") << QStringLiteral("?");
    QTest::newRow("unreadable row") << 5 << QString() << QStringLiteral("?");
}

void TestQueryReply::newCellText() {
    QFETCH(qint32, n);
    QFETCH(QString, previous);
    QFETCH(QString, text);
    QCOMPARE(replycut::newCellText(n, previous), text);
}

QTEST_GUILESS_MAIN(TestQueryReply)
#include "tst_queryreply.moc"
