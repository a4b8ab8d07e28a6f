/*
 * Tests SiteConfig, which reads and writes the site list as GB2312-encoded XML. Loading turns each
 * child node of the root into an entry; an entry is empty when the node carries no site. A missing
 * or malformed file throws, and names with forbidden character references are skipped and
 * reported. buildText and fileBytes must produce exact bytes, while addSite and rewrite must
 * escape markup, write characters GB2312 lacks as numeric references, and refuse bad names without
 * changing either the file or the held document. init gives each test function and each data row
 * its own file in a shared temporary directory.
 */
#include "common/gbk.h"
#include "common/quorvaneerror.h"
#include "sites/siteconfig.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// GBK encodes GB2312's characters with the same bytes, and these tests pass it only such Chinese
// text, so its output serves as the expected GB2312 bytes.
QByteArray gb2312(const QString& s) {
    return gbk::encode(s);
}

QStringList sitesOf(const SiteConfig& c) {
    QStringList out;
    for (const auto& e : c.entries())
        out << (e ? *e : QStringLiteral("<none>"));
    return out;
}

} // namespace

class SiteConfigTest : public QObject {
    Q_OBJECT
private slots:
    // init runs before every test function and every data row, and the counter gives each run a
    // new file name, so no run can see a file left by an earlier one.
    void init() {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("config-%1.xml").arg(++n));
    }
    void loadsForms_data();
    void loadsForms();
    void malformedOrMissingThrows();
    void builtTextIsExact();
    void fileBytesAreGb2312WithReferences_data();
    void fileBytesAreGb2312WithReferences();
    void addWritesTheSameWithOrWithoutOtherContent_data() { fileBytesAreGb2312WithReferences_data(); }
    void addWritesTheSameWithOrWithoutOtherContent();
    void rewriteRoundTripsAndEscapes();
    void chineseDomainIsStoredAsGb2312();
    void characterOutsideGb2312IsKept();
    void addAppendsWebsite();
    void addUsesChildNamedConfig();
    void addKeepsWhatElseTheFileHolds_data();
    void addKeepsWhatElseTheFileHolds();
    void addWithoutFileThrowsAndWritesNothing();
    void rewriteWithoutDocumentCreatesFile();
    void failedSaveKeepsOldFile();
    void namesThroughAddAndRewrite_data();
    void namesThroughAddAndRewrite();
    void forbiddenReferencesAreSkippedAtLoad_data();
    void forbiddenReferencesAreSkippedAtLoad();

private:
    // The directory lives as long as the test object, so every numbered file remains until the run
    // ends.
    QTemporaryDir dir;
    QString path;
    int n = 0;
};

// Whitespace-only text adds no entry, but comments, other text and processing instructions each
// add an empty one. Only direct children of the root count, and any element name is accepted as
// long as it has a site attribute.
void SiteConfigTest::loadsForms_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("sites");
    QTest::newRow("compact") << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website "
                                           "site=\"a.com\"/><website site=\"b.com\"/></config>")
                             << QStringList{"a.com", "b.com"};
    QTest::newRow("indented") << QByteArray(
                                     "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<config>\r\n  "
                                     "<website site=\"a.com\" />\n\t<website site=\"b.com\"></website>\n"
                                     "</config>\n")
                              << QStringList{"a.com", "b.com"};
    QTest::newRow("empty root") << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><config/>")
                                << QStringList{};
    QTest::newRow("root holding only whitespace")
        << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<config>\r\n</config>\r\n")
        << QStringList{};
    QTest::newRow("root holding blanks and a tab") << QByteArray("<config>  \t </config>") << QStringList{};
    QTest::newRow("other element name") << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><config>"
                                                      "<site site=\"x.org\"/></config>")
                                        << QStringList{"x.org"};
    QTest::newRow("comment has no site") << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><config>"
                                                       "<website site=\"a.com\"/><!-- note --><website "
                                                       "site=\"b.com\"/></config>")
                                         << QStringList{"a.com", "<none>", "b.com"};
    QTest::newRow("nested elements, text and a processing instruction")
        << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a.com\"><note>"
                      "<website site=\"inner.com\"/></note></website>text<?pi x?><website site=\"b.com\"/>"
                      "</config>")
        << QStringList{"a.com", "<none>", "<none>", "b.com"};
    QTest::newRow("comments first and last") << QByteArray("<config><!-- first --><website site=\"a.com\"/>"
                                                           "\n<!-- last -->\n</config>")
                                             << QStringList{"<none>", "a.com", "<none>"};
    // The DTD's attribute default supplies the site for the element that has none.
    QTest::newRow("site from an attribute default")
        << QByteArray("<!DOCTYPE config [<!ATTLIST website site CDATA \"d.com\">]><config><website/>"
                      "<website site=\"e.com\"/></config>")
        << QStringList{"d.com", "e.com"};
    QTest::newRow("escaped") << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website "
                                           "site=\"a&amp;b&lt;c&quot;d\"/></config>")
                             << QStringList{"a&b<c\"d"};
}

void SiteConfigTest::loadsForms() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, sites);
    QVERIFY(testdata::writeFile(path, file));
    SiteConfig c(path);
    c.load();
    QVERIFY(c.hasDocument());
    QCOMPARE(sitesOf(c), sites);
}

// A missing file and an unclosed element both throw, and neither leaves a document behind.
void SiteConfigTest::malformedOrMissingThrows() {
    SiteConfig missing(path);
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, missing.load());
    QVERIFY(!missing.hasDocument());

    QVERIFY(testdata::writeFile(
        path, "<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a.com\"></config>"));
    SiteConfig malformed(path);
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, malformed.load());
    QVERIFY(!malformed.hasDocument());

    // An external entity is neither fetched nor expanded.
    QVERIFY(testdata::writeFile(
        path, "<?xml version=\"1.0\"?><!DOCTYPE config [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
              "<config><website site=\"&e;\"/></config>"));
    SiteConfig entity(path);
    // Either outcome is accepted: load may throw, or it may succeed, in which case no entry may
    // contain text from the referenced file.
    try {
        entity.load();
        for (const auto& e : entity.entries())
            QVERIFY(!e || !e->contains(QStringLiteral("root:")));
    } catch (const QuorvaneError&) {
    }
}

// buildText writes no newlines and expands an empty list to <config></config>; it escapes &, < and
// " but leaves > as it is, unlike fileBytes.
void SiteConfigTest::builtTextIsExact() {
    QCOMPARE(SiteConfig::buildText({}),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><config></config>"));
    QCOMPARE(SiteConfig::buildText({QStringLiteral("a.com"), QStringLiteral("x&y<z\"w>")}),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a.com\"/>"
                            "<website site=\"x&amp;y&lt;z&quot;w>\"/></config>"));
}

// Tab, LF and CR become numeric references because XML attribute normalisation would otherwise
// turn them into spaces on load. A character GB2312 lacks becomes one decimal reference to its
// code point, for example U+1F600 = 128512, written as a single reference rather than two
// surrogate halves.
void SiteConfigTest::fileBytesAreGb2312WithReferences_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("attribute"); // as written between the quotes
    QTest::newRow("plain") << QStringLiteral("a.com") << QByteArray("a.com");
    QTest::newRow("markup") << QStringLiteral("x&y<z\"w>") << QByteArray("x&amp;y&lt;z&quot;w&gt;");
    QTest::newRow("tab, LF, CR") << QStringLiteral("a\tb\nc\rd") << QByteArray("a&#9;b&#10;c&#13;d");
    QTest::newRow("GB2312") << QStringLiteral("中文网站.中国")
                            << QByteArray("\xd6\xd0\xce\xc4\xcd\xf8\xd5\xbe.\xd6\xd0\xb9\xfa");
    // GBK has it, GB2312 does not.
    QTest::newRow("GBK only") << QStringLiteral("镕.cn") << QByteArray("&#38229;.cn");
    QTest::newRow("outside the BMP") << QStringLiteral("a😀b") << QByteArray("a&#128512;b");
    QTest::newRow("euro between Chinese") << QStringLiteral("中€国") << QByteArray("\xd6\xd0&#8364;\xb9\xfa");
}

void SiteConfigTest::fileBytesAreGb2312WithReferences() {
    QFETCH(QString, name);
    QFETCH(QByteArray, attribute);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";
    // fileBytes puts a newline after the declaration and at the end, and writes an empty list as a
    // self-closed root.
    QCOMPARE(SiteConfig::fileBytes({}), head + "<config/>\n");
    QCOMPARE(SiteConfig::fileBytes({QStringLiteral("first.com"), name}),
             head + "<config><website site=\"first.com\"/><website site=\"" + attribute + "\"/></config>\n");
    // Written and loaded again, the name comes back as it was.
    SiteConfig c(path);
    c.rewrite({QStringLiteral("first.com"), name});
    SiteConfig back(path);
    back.load();
    // entries() reports its size as a size_t, hence the cast on the expected count.
    QCOMPARE(back.entries().size(), size_t(2));
    QVERIFY(back.entries()[1]);
    QCOMPARE(*back.entries()[1], name);
}

// Adding to a file that holds only sites must give the same bytes fileBytes gives for the longer
// list. Adding to the same file with a comment goes through the XML library and must differ only
// by that comment.
void SiteConfigTest::addWritesTheSameWithOrWithoutOtherContent() {
    QFETCH(QString, name);
    const QStringList sites{QStringLiteral("first.com"), name};
    // A file holding sites alone takes an add without a document being built.
    SiteConfig plain(path);
    plain.rewrite(sites);
    plain.addSite(QStringLiteral("added.com"));
    const QByteArray added = testdata::readFile(path);
    QCOMPARE(added, SiteConfig::fileBytes(sites + QStringList{QStringLiteral("added.com")}));
    // The same sites with a comment, written back by the XML library.
    QVERIFY(testdata::writeFile(path, SiteConfig::fileBytes(sites).replace("<config>", "<config><!--c-->")));
    SiteConfig other(path);
    other.load();
    other.addSite(QStringLiteral("added.com"));
    QCOMPARE(testdata::readFile(path), QByteArray(added).replace("<config>", "<config><!--c-->"));
    // The comment counts as one more entry with no site.
    QCOMPARE(other.entries().size(), plain.entries().size() + 1);
}

// Markup characters, an apostrophe, a space and Chinese text must all load back unchanged; '>' may
// be written escaped or unescaped.
void SiteConfigTest::rewriteRoundTripsAndEscapes() {
    SiteConfig c(path);
    const QStringList domains{QStringLiteral("a&b.com"), QStringLiteral("<tag>"), QStringLiteral("q\"uote"),
                              QStringLiteral("it's.com"), QStringLiteral("有 空格.cn")};
    c.rewrite(domains);
    const QByteArray bytes = testdata::readFile(path);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>"));
    QVERIFY(bytes.contains("site=\"a&amp;b.com\""));
    QVERIFY(bytes.contains("&lt;tag>") || bytes.contains("&lt;tag&gt;"));
    QVERIFY(bytes.contains("q&quot;uote"));
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), domains);

    // Removing the only site leaves the declaration and an empty root.
    c.rewrite({});
    SiteConfig empty(path);
    empty.load();
    QVERIFY(empty.entries().empty());
    QVERIFY(testdata::readFile(path).startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>"));
    QVERIFY(testdata::readFile(path).contains("<config/>") ||
            testdata::readFile(path).contains("<config></config>"));
}

// Both rewrite and addSite must store Chinese as GB2312 bytes and never as UTF-8.
void SiteConfigTest::chineseDomainIsStoredAsGb2312() {
    const QString domain = QStringLiteral("中文域名.中国");
    SiteConfig c(path);
    c.rewrite({domain});
    const QByteArray bytes = testdata::readFile(path);
    QVERIFY(bytes.contains(gb2312(domain)));
    QVERIFY(!bytes.contains(domain.toUtf8()));

    c.addSite(QStringLiteral("新浪.com"));
    QVERIFY(testdata::readFile(path).contains(gb2312(QStringLiteral("新浪.com"))));
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{domain, QStringLiteral("新浪.com")}));
}

// Characters outside GB2312 are written as references, so they load back exactly as typed through
// both addSite and rewrite.
void SiteConfigTest::characterOutsideGb2312IsKept() {
    // GB2312 has neither emoji nor the euro sign: they must come back as typed.
    const QString domain = QStringLiteral("smile😀€.com");
    SiteConfig c(path);
    c.rewrite({QStringLiteral("a.com")});
    c.addSite(domain);
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{QStringLiteral("a.com"), domain}));
    c.rewrite({domain});
    SiteConfig third(path);
    third.load();
    QCOMPARE(sitesOf(third), QStringList{domain});
}

// The new element is written escaped, and the file keeps its gb2312 declaration.
void SiteConfigTest::addAppendsWebsite() {
    QVERIFY(testdata::writeFile(
        path,
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<config>\n  <website site=\"a.com\"/>\n</config>\n"));
    SiteConfig c(path);
    c.load();
    c.addSite(QStringLiteral("b&c.com"));
    const QByteArray bytes = testdata::readFile(path);
    QVERIFY(bytes.contains("encoding=\"gb2312\""));
    QVERIFY(bytes.contains("<website site=\"b&amp;c.com\"/>"));
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{"a.com", "b&c.com"}));
}

// A root child named config takes the added site: its site attribute becomes new.com and no new
// website element is appended, so the list stays at two entries.
void SiteConfigTest::addUsesChildNamedConfig() {
    QVERIFY(testdata::writeFile(path,
                                "<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a.com\"/>"
                                "<config site=\"old\"/></config>"));
    SiteConfig c(path);
    c.load();
    c.addSite(QStringLiteral("new.com"));
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{"a.com", "new.com"}));
}

// In the appended row the group and the comment each add an empty entry, and both adds append new
// elements. In the config-child row both adds rewrite that child's site attribute, keep its x
// attribute and append nothing.
void SiteConfigTest::addKeepsWhatElseTheFileHolds_data() {
    QTest::addColumn<QByteArray>("child"); // between the comment and the last site
    QTest::addColumn<QByteArray>("childAfter");
    QTest::addColumn<QStringList>("sites");
    QTest::newRow("appended") << QByteArray("<group><website site=\"inner.com\"/></group>")
                              << QByteArray("<group><website site=\"inner.com\"/></group>")
                              << QStringList{"<none>", "a.com", "<none>", "\U0001F600.cn", "b.com", "c.com"};
    // The first child named config takes the site; a later add sets it again.
    QTest::newRow("child named config")
        << QByteArray("<config site=\"old\" x=\"1\"/>") << QByteArray("<config site=\"c.com\" x=\"1\"/>")
        << QStringList{"<none>", "a.com", "c.com", "\U0001F600.cn"};
}

void SiteConfigTest::addKeepsWhatElseTheFileHolds() {
    QFETCH(QByteArray, child);
    QFETCH(QByteArray, childAfter);
    QFETCH(QStringList, sites);
    // Only a child that is not named config leads to new website elements being appended.
    const bool appended = !child.startsWith("<config");
    // The file has indentation and newlines, a GB2312 comment, an extra note attribute and an
    // emoji given as a reference, so the test can check which of these the writer keeps.
    QVERIFY(testdata::writeFile(path, "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<config>\n  <!-- " +
                                          gb2312(QStringLiteral("我的站点")) +
                                          " -->\n  <website site=\"a.com\" note=\"x\"/>\n  " + child +
                                          "\n  <website site=\"&#128512;.cn\"/>\n</config>\n"));
    SiteConfig c(path);
    c.load();
    c.addSite(QStringLiteral("b.com"));
    c.addSite(QStringLiteral("c.com"));
    // After the adds, whitespace between children is gone while the comment bytes, the note
    // attribute and the reference form of the emoji survive, with a newline only after the
    // declaration and at the end.
    QCOMPARE(
        testdata::readFile(path),
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<config><!-- " + gb2312(QStringLiteral("我的站点")) +
            " --><website site=\"a.com\" note=\"x\"/>" + childAfter + "<website site=\"&#128512;.cn\"/>" +
            (appended ? QByteArray("<website site=\"b.com\"/><website site=\"c.com\"/>") : QByteArray()) +
            "</config>\n");
    // What is held is what the file now holds.
    QCOMPARE(sitesOf(c), sites);
    // Loading the file afresh must give the same entries the writer still holds in memory.
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), sites);
}

// addSite without a loaded document throws on every call, and neither call creates the file.
void SiteConfigTest::addWithoutFileThrowsAndWritesNothing() {
    SiteConfig c(path);
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, c.addSite(QStringLiteral("a.com")));
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, c.addSite(QStringLiteral("b.com")));
    QVERIFY(!QFile::exists(path));
}

// rewrite needs no earlier load: it builds the whole file from the list it is given.
void SiteConfigTest::rewriteWithoutDocumentCreatesFile() {
    SiteConfig c(path);
    c.rewrite({QStringLiteral("b.com")});
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), QStringList{"b.com"});
}

void SiteConfigTest::failedSaveKeepsOldFile() {
    SiteConfig c(path);
    c.rewrite({QStringLiteral("a.com"), QStringLiteral("b.com")});
    const QByteArray before = testdata::readFile(path);
    // A control character cannot stand in an XML document: the rewrite fails
    // and config.xml keeps its former content, with no temporary file left.
    QVERIFY_THROWS_EXCEPTION(SiteConfig::WriteError,
                             c.rewrite({QStringLiteral("a.com"), QStringLiteral("bad\x01name")}));
    QCOMPARE(testdata::readFile(path), before);
    // Only one file in the directory still carries this run's name, so no temporary file is left
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("config-%1").arg(n)).size(), 1);
    // The held document is still the old one: an add extends it.
    c.addSite(QStringLiteral("c.com"));
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{"a.com", "b.com", "c.com"}));
}

// Control characters other than tab, LF and CR, as well as U+FFFE, U+FFFF and a lone surrogate,
// are refused; the message shows a control character as an uppercase \xNN and any other character
// as U+XXXX. Markup, tab, Chinese and characters outside GB2312 are stored.
void SiteConfigTest::namesThroughAddAndRewrite_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusedAs"); // the character named in the message; empty when stored
    QTest::newRow("SOH") << QStringLiteral("a\x01.com") << QStringLiteral("\\x01");
    QTest::newRow("terminal colour reset") << QStringLiteral("b.com\x1b[0m") << QStringLiteral("\\x1B");
    QTest::newRow("vertical tab") << QStringLiteral("c\x0b.com") << QStringLiteral("\\x0B");
    QTest::newRow("U+FFFE") << (QStringLiteral("d.com") + QChar(0xFFFE)) << QStringLiteral("U+FFFE");
    QTest::newRow("U+FFFF") << (QChar(0xFFFF) + QStringLiteral("e.com")) << QStringLiteral("U+FFFF");
    QTest::newRow("lone surrogate") << (QStringLiteral("f") + QChar(0xD800) + QStringLiteral(".com"))
                                    << QStringLiteral("U+D800");
    QTest::newRow("ampersand") << QStringLiteral("a&b.com") << QString();
    QTest::newRow("less-than") << QStringLiteral("a<b.com") << QString();
    QTest::newRow("double quote") << QStringLiteral("a\"b.com") << QString();
    QTest::newRow("tab inside") << QStringLiteral("a\tb.com") << QString();
    QTest::newRow("Chinese") << QStringLiteral("中文域名.cn") << QString();
    QTest::newRow("outside GB2312") << QStringLiteral("smile😀.com") << QString();
}

// Each name goes through both addSite and rewrite, each time on a freshly written file. A refusal
// must throw a WriteError naming the character and the path, and must leave both the file bytes
// and the held entries as they were.
void SiteConfigTest::namesThroughAddAndRewrite() {
    QFETCH(QString, name);
    QFETCH(QString, refusedAs);
    const QByteArray before =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"x.com\"/></config>";
    for (const bool byAdd : {true, false}) {
        QVERIFY(testdata::writeFile(path, before));
        SiteConfig c(path);
        c.load();
        const auto change = [&] {
            if (byAdd)
                c.addSite(name);
            else
                c.rewrite({QStringLiteral("x.com"), name});
        };
        if (!refusedAs.isEmpty()) {
            try {
                change();
                QFAIL("the name was stored");
            } catch (const SiteConfig::WriteError& e) {
                QVERIFY2(e.message().contains(refusedAs), qPrintable(e.message()));
                QVERIFY(e.message().contains(path));
            }
            QCOMPARE(testdata::readFile(path), before);
            QCOMPARE(sitesOf(c), QStringList{"x.com"}); // the held document too
        } else {
            change();
        }
        // Whatever happened, the file on disk is one the loader takes, whole.
        SiteConfig again(path);
        again.load();
        // An empty skip list shows that the writer never produced a reference the loader rejects.
        QVERIFY(again.skippedSites().isEmpty());
        QCOMPARE(sitesOf(again), refusedAs.isEmpty() ? (QStringList{"x.com", name}) : QStringList{"x.com"});
    }
}

// Decimal and hex references are both recognised. For example &#27; is 0x1B and is shown as \x1B,
// while &#55296; is 0xD800 and is shown as U+D800.
void SiteConfigTest::forbiddenReferencesAreSkippedAtLoad_data() {
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QString>("shown");
    QTest::newRow("decimal ESC") << QByteArray("b&#27;[0m.com") << QStringLiteral("b\\x1B[0m.com");
    QTest::newRow("hex SOH") << QByteArray("&#x1;b.com") << QStringLiteral("\\x01b.com");
    QTest::newRow("NUL") << QByteArray("b&#0;.com") << QStringLiteral("b\\x00.com");
    QTest::newRow("U+FFFE") << QByteArray("b.com&#xFFFE;") << QStringLiteral("b.comU+FFFE");
    QTest::newRow("surrogate") << QByteArray("b&#55296;.com") << QStringLiteral("bU+D800.com");
    QTest::newRow("two in one name") << QByteArray("&#1;b&#x1b;") << QStringLiteral("\\x01b\\x1B");
}

// The bad name is dropped entirely, not kept as an empty entry, while its neighbours load
// normally; &amp;&#65; becomes "&A".
void SiteConfigTest::forbiddenReferencesAreSkippedAtLoad() {
    QFETCH(QByteArray, site);
    QFETCH(QString, shown);
    // Allowed references around the bad one keep their meaning.
    QVERIFY(testdata::writeFile(path, "<?xml version=\"1.0\" encoding=\"gb2312\"?><config>"
                                      "<website site=\"a&amp;&#65;.com\"/><website site=\"" +
                                          site + "\"/><website site=\"" + gb2312(QStringLiteral("中.cn")) +
                                          "\"/></config>"));
    SiteConfig c(path);
    c.load();
    QCOMPARE(sitesOf(c), (QStringList{"a&A.com", "中.cn"}));
    QCOMPARE(c.skippedSites(), QStringList{shown});
    // The next write holds what was loaded, and loads without a skip.
    c.addSite(QStringLiteral("n.com"));
    SiteConfig again(path);
    again.load();
    // The skipped name does not reach the rewritten file, so the reload has nothing to skip.
    QCOMPARE(sitesOf(again), (QStringList{"a&A.com", "中.cn", "n.com"}));
    QVERIFY(again.skippedSites().isEmpty());
}

// No widgets are used here, so the test runs without an application object.
QTEST_APPLESS_MAIN(SiteConfigTest)
#include "tst_siteconfig.moc"
