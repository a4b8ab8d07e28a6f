/*
 * Runs SiteConfig against config.xml files that are hostile or malformed and checks that each one
 * is either refused with a readable message or read and written back with every character intact.
 * init gives each test function and each data row its own numbered file in one temporary folder.
 * Each file then goes through load, addSite or rewrite, and a fresh SiteConfig reloads it to see
 * what reached disk. The quadratic entity test also measures peak resident memory and elapsed time
 * around load. The FIFO test loads on a second thread, so an open that blocks fails the test
 * instead of hanging it.
 */
#include "common/gbk.h"
#include "common/quorvaneerror.h"
#include "sites/siteconfig.h"
#include "support/processmemory.h"
#include "support/testdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// config.xml files no user writes by hand but that can turn up: entity
// bombs, a FIFO in its place, GBK text under the gb2312 label, bytes that are
// no text, and domains holding line breaks or tabs.
namespace {

QStringList sitesOf(const SiteConfig& c) {
    QStringList out;
    for (const auto& e : c.entries())
        out << (e ? *e : QStringLiteral("<none>"));
    return out;
}

// Loads path in a fresh SiteConfig and returns the QuorvaneError message, or an empty string when
// load succeeds, so callers can test refusal with contains().
QString loadError(const QString& path) {
    SiteConfig c(path);
    try {
        c.load();
    } catch (const QuorvaneError& e) {
        return e.message();
    }
    return {};
}

const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

} // namespace

class SiteConfigHostileTest : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before each test function and each data row; the counter gives every run a new
    // name such as config-1.xml, then config-2.xml, so no run sees a file or FIFO left by an
    // earlier one.
    void init() {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("config-%1.xml").arg(++n));
    }
    void quadraticEntityIsRefused();
    void entityDeclarationsAreRefused_data();
    void entityDeclarationsAreRefused();
    void fifoIsRefusedWithoutBlocking();
    void gbkUnderGb2312Label();
    void undecodableBytesNameTheirLine_data();
    void undecodableBytesNameTheirLine();
    void controlCharactersRoundTrip_data();
    void controlCharactersRoundTrip();

private:
    // Lives as long as the test object, so every numbered file stays until the whole run ends.
    QTemporaryDir dir;
    QString path;
    int n = 0;
};

void SiteConfigHostileTest::quadraticEntityIsRefused() {
    // An entity of 50 KB used 5,000 times in one site attribute: 250 MB once
    // expanded, in a file of about 65 KB.
    QByteArray file = Declaration + "<!DOCTYPE config [<!ENTITY e \"" + QByteArray(50 * 1000, 'a') +
                      "\">]><config><website site=\"";
    for (int i = 0; i < 5000; ++i)
        file += "&e;";
    file += "\"/></config>";
    QVERIFY(testdata::writeFile(path, file));
    // Taken before loading, so the checks at the end can show that load neither rewrote nor
    // touched the file.
    const QFileInfo before(path);

    // The peak is reset and the baseline read just before load, so growthKiB counts only what load
    // itself used.
    processmemory::resetPeak();
    const qint64 rss = processmemory::residentKiB();
    QElapsedTimer clock;
    clock.start();
    SiteConfig c(path);
    QString message;
    try {
        c.load();
        // Reached only if load accepts the file; the entry count goes into the message so a
        // failing QVERIFY2 prints it.
        message = QStringLiteral("<loaded %1 sites>").arg(c.entries().size());
    } catch (const QuorvaneError& e) {
        message = e.message();
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 growthKiB = processmemory::peakKiB() - rss;
    qInfo("entity file of %lld bytes: refused in %lld ms, resident set grew by %lld KiB at most",
          qint64(file.size()), elapsed, growthKiB);

    // 定义了实体 is the refusal text; the document must not be kept, and unchanged bytes and
    // modification time show the file was left alone.
    QVERIFY2(message.contains(QStringLiteral("定义了实体")), qPrintable(message));
    QVERIFY(!c.hasDocument());
    QCOMPARE(testdata::readFile(path), file);
    QCOMPARE(QFileInfo(path).lastModified(), before.lastModified());
}

void SiteConfigHostileTest::entityDeclarationsAreRefused_data() {
    // Each row declares one kind of entity that the document never references: internal, external
    // SYSTEM, parameter, and unparsed NDATA with its notation; all must be refused.
    QTest::addColumn<QByteArray>("subset");
    QTest::newRow("internal, unused") << QByteArray("<!ENTITY e \"x\">");
    QTest::newRow("external") << QByteArray("<!ENTITY e SYSTEM \"file:///etc/hostname\">");
    QTest::newRow("parameter") << QByteArray("<!ENTITY % p \"x\">");
    QTest::newRow("unparsed") << QByteArray("<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>");
}

void SiteConfigHostileTest::entityDeclarationsAreRefused() {
    QFETCH(QByteArray, subset);
    QVERIFY(testdata::writeFile(path, Declaration + "<!DOCTYPE config [" + subset +
                                          "]><config><website site=\"a.com\"/></config>"));
    QVERIFY(loadError(path).contains(QStringLiteral("定义了实体")));
    // A document type without entities is no reason to refuse.
    QVERIFY(testdata::writeFile(
        path, Declaration + "<!DOCTYPE config [<!ELEMENT config ANY>]><config><website site=\"a.com\"/>"
                            "</config>"));
    SiteConfig c(path);
    c.load();
    QCOMPARE(sitesOf(c), QStringList{"a.com"});
}

void SiteConfigHostileTest::fifoIsRefusedWithoutBlocking() {
    // A folder in its place, on every system.
    const QString folder = path + QStringLiteral(".d");
    // A directory path goes through the same regular-file check, and 不是普通文件 is its refusal text.
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(loadError(folder).contains(QStringLiteral("不是普通文件")));
#ifdef Q_OS_WIN
    QSKIP("Windows has no FIFOs");
#else
    // A FIFO with no writer: a plain blocking open for reading would wait for a writer
    // indefinitely.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    std::atomic_bool done{false};
    QString message;
    // done is atomic because the main thread polls it while the loader sets it; message is read
    // only after join.
    std::thread loader([&] {
        message = loadError(path);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 5000)) {
        // Let a blocked open go: a writer that comes and goes.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        // join before QFAIL, since destroying a still joinable std::thread calls std::terminate.
        loader.join();
        QFAIL("loading a FIFO blocked");
    }
    loader.join();
    QVERIFY2(message.contains(QStringLiteral("不是普通文件")), qPrintable(message));
    QFileInfo info(path);
    QVERIFY(!info.isFile() && info.exists()); // still the FIFO

    // Also behind a symbolic link.
    const QString link = path + QStringLiteral(".link");
    // The refusal must hold when the path is a link that leads to the FIFO.
    QVERIFY(QFile::link(path, link));
    QVERIFY(loadError(link).contains(QStringLiteral("不是普通文件")));
#endif
}

void SiteConfigHostileTest::gbkUnderGb2312Label() {
    // 臺 and 瑩 are GBK characters outside GB2312; GBK-era software reads the
    // gb2312 label as GBK, so files with them exist.
    const QString domain = QStringLiteral("臺灣瑩.tw");
    // encodeStrict yields the GBK bytes, and the QCOMPARE pins them, so the file holds exactly
    // this sequence.
    const QByteArray gbk = gbk::encodeStrict(domain);
    QCOMPARE(gbk, QByteArray("\xc5\x5f\x9e\xb3\xac\x93.tw"));
    // CRLF line ends and a plain ASCII site first, so the GBK domain is the second entry.
    QVERIFY(testdata::writeFile(path, Declaration +
                                          "\r\n<config>\r\n<website site=\"a.com\"/>\r\n<website site=\"" +
                                          gbk + "\"/>\r\n</config>\r\n"));
    SiteConfig c(path);
    c.load();
    QCOMPARE(sitesOf(c), (QStringList{"a.com", domain}));
    // An add keeps it, whatever form the writer gives it.
    c.addSite(QStringLiteral("b.com"));
    // addSite wrote the file itself; a fresh object must read all three sites back, the GBK-only
    // characters unchanged.
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{"a.com", domain, "b.com"}));
}

void SiteConfigHostileTest::undecodableBytesNameTheirLine_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::newRow("0xFF on line 3") << Declaration + "\n<config>\n<website site=\"a\xff.com\"/>\n</config>"
                                    << 3;
    QTest::newRow("lead byte at the end, line 2") << Declaration + "\r\n<config/>\xb0" << 2;
    QTest::newRow("0x80 on line 1") << Declaration + "<config><website site=\"\x80\"/></config>" << 1;
}

void SiteConfigHostileTest::undecodableBytesNameTheirLine() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QVERIFY(testdata::writeFile(path, file));
    const QString message = loadError(path);
    // The message must name the line as 第 N 行 and mention GBK, and the file must stay byte for
    // byte as written.
    QVERIFY2(message.contains(QStringLiteral("第 %1 行").arg(line)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("GBK")), qPrintable(message));
    QCOMPARE(testdata::readFile(path), file);
}

void SiteConfigHostileTest::controlCharactersRoundTrip_data() {
    QTest::addColumn<QString>("domain");
    QTest::newRow("LF") << QStringLiteral("a\nb.com");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb.com");
    QTest::newRow("TAB") << QStringLiteral("\ta\tb.com\t");
    QTest::newRow("all with escapes") << QStringLiteral("x&\r<\"\n\t中文");
}

void SiteConfigHostileTest::controlCharactersRoundTrip() {
    QFETCH(QString, domain);
    const QStringList domains{QStringLiteral("a.com"), domain};
    SiteConfig c(path);
    // XML attribute-value normalisation turns literal tab, CR and LF into spaces, so these values
    // come back equal only if rewrite escapes them.
    c.rewrite(domains);
    SiteConfig rewritten(path);
    rewritten.load();
    QCOMPARE(sitesOf(rewritten), domains);

    // Loaded from a hand-written file, added, then rewritten: still as typed.
    QVERIFY(
        testdata::writeFile(path, Declaration + "<config><website site=\"a&#10;b&#13;c&#9;d\"/></config>"));
    SiteConfig loaded(path);
    loaded.load();
    // The character references &#10;, &#13; and &#9; come through normalisation as LF, CR and TAB,
    // giving this string.
    const QString fromFile = QStringLiteral("a\nb\rc\td");
    QCOMPARE(sitesOf(loaded), QStringList{fromFile});
    // addSite on the loaded object, then a rewrite of the freshly read list, each followed by a
    // reload in a new object.
    loaded.addSite(domain);
    SiteConfig added(path);
    added.load();
    QCOMPARE(sitesOf(added), (QStringList{fromFile, domain}));
    loaded.rewrite(sitesOf(added));
    SiteConfig again(path);
    again.load();
    QCOMPARE(sitesOf(again), (QStringList{fromFile, domain}));
}

QTEST_APPLESS_MAIN(SiteConfigHostileTest)
#include "tst_siteconfighostile.moc"
