/*
 * Tests site-list import at two levels: siteimport::parse is run directly on raw bytes against the
 * sites already listed, and the whole import is driven through a TForm1 built on a FakePlatform.
 * lay prepares the fake application folder before each form is constructed. Each form test points
 * the platform's open-file answer at a temporary file and triggers the action N21. It then checks
 * the table model, the sites in config.xml, the messages shown and, through FolderWrites, how
 * often config.xml was put in place. Each data-driven slot has a _data function whose columns the
 * test reads with QFETCH.
 */
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/siteimport.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/sitenamecases.h"
#include "support/testdata.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QStringEncoder>
#include <QTest>
#include <curl/curl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Fixed time that lay gives the fake platform, so any time the form shows or writes is the same on
// every run.
const QDateTime Clock(QDate(2026, 3, 4), QTime(10, 20, 30));
const QByteArray Bom("\xEF\xBB\xBF");

// Builds file contents that are not UTF-8, for the Chinese-domain rows and for the file the form
// test imports.
QByteArray gb18030(const QString& text) {
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

// Each form test calls this before constructing TForm1, so the form starts from a database file, a
// config.xml listing exactly these sites, and the fixed clock.
void lay(FakePlatform& p, const QStringList& sites) {
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    p.writeFile(QStringLiteral("config.xml"), testdata::configXml(sites));
    p.clock = [] { return Clock; };
}

// Files put in place in a folder, by writing them there or by renaming them
// over an old one (the way config.xml is saved), as the kernel reports them.
class FolderWrites {
public:
    // IN_NONBLOCK lets take return once nothing is pending instead of blocking. IN_CLOSE_WRITE
    // reports a file written in place and IN_MOVED_TO one renamed into the folder. Tests build
    // this after TForm1, so writes made while the form starts up are not counted.
    explicit FolderWrites(const QString& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    // Closing the inotify descriptor also drops its watch.
    ~FolderWrites() { ::close(fd_); }
    // How often the file was put in place since the last call (a temporary
    // file written beside it is not counted).
    int count(const QString& name) { return int(take().count(name)); }

private:
    // Drains every pending event, so each call reports only what happened since the previous one.
    // The second import relies on this when it expects a count of 0. A read returns whole
    // variable-length records: an inotify_event header followed by len bytes of NUL-padded name.
    QStringList take() {
        QStringList names;
        // The cast below reads headers straight out of this buffer, so it is aligned like
        // inotify_event.
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        // Ends when read returns -1, which on a non-blocking descriptor happens once the queue is
        // empty.
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                // Events with no name are skipped. fromUtf8 on a char pointer stops at the first
                // NUL, so the padding after the name is dropped.
                if (e->len)
                    names << QString::fromUtf8(e->name);
                // Steps over the header plus its name bytes to reach the next record in the same
                // read.
                at += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }
    int fd_ = -1;
};

} // namespace

class SiteImportTest : public QObject {
    Q_OBJECT
private slots:
    // Initialises libcurl once for the whole run, before any test builds a form.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void parsesFiles_data();
    void parsesFiles();
    void siteNames_data() { sitenamecases::addRows(); }
    void siteNames();
    void importAppendsRowsAndWritesConfigOnce();
    void addressesAreShortenedAndSaid();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void moreThanMaxSitesIsRefused();
};

// listed holds the domains already in the table. blank counts both empty lines and comment lines.
// duplicates counts lines matching an earlier line or a listed site.
void SiteImportTest::parsesFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("blank");
    QTest::addColumn<QString>("refusedWith"); // part of the message; empty when accepted

    const QStringList none;
    // The byte-order mark at the start is not taken as part of the first name.
    QTest::newRow("UTF-8 with BOM") << Bom + "a.com\nb.com\n"
                                    << none << QStringList{"a.com", "b.com"} << 0 << 0 << QString();
    QTest::newRow("UTF-8 without BOM, no final line end")
        << QStringLiteral("中文域名.cn\nb.com").toUtf8() << none << QStringList{"中文域名.cn", "b.com"} << 0
        << 0 << QString();
    QTest::newRow("GB18030 Chinese domain") << gb18030(QStringLiteral("中文域名.cn\r\n北京.com\r\n")) << none
                                            << QStringList{"中文域名.cn", "北京.com"} << 0 << 0 << QString();
    QTest::newRow("CR LF") << QByteArray("a.com\r\nb.com\r\n") << none << QStringList{"a.com", "b.com"} << 0
                           << 0 << QString();
    // Of the six lines, the comment, the empty line, the tab-and-CR line and the indented comment
    // make blank = 4. Spaces, tabs and low control codes at the ends are trimmed, so the last line
    // still gives b.com.
    QTest::newRow("blanks, comments, low codes trimmed")
        << QByteArray("# my sites\n\n  a.com \t\n\t\r\n   # indented comment\n\x01 b.com\x1f\n") << none
        << QStringList{"a.com", "b.com"} << 0 << 4 << QString();
    // Comparison ignores case and the first spelling is kept. A.COM and the second a.com count as
    // 2 duplicates.
    QTest::newRow("duplicates in the file, other case")
        << QByteArray("a.com\nA.COM\nb.com\na.com\n") << none << QStringList{"a.com", "b.com"} << 2 << 0
        << QString();
    // Sites already listed match without case too. OLD.com and 中文.CN are the 2 duplicates, so only
    // new.com is added.
    QTest::newRow("duplicates of the table, other case")
        << QStringLiteral("OLD.com\nnew.com\n中文.CN\n").toUtf8() << QStringList{"old.COM", "中文.cn"}
        << QStringList{"new.com"} << 2 << 0 << QString();
    // Exactly 1000 bytes is accepted, and the CR LF after it is not counted. Compare the 1001-byte
    // refusal below.
    QTest::newRow("line of 1000 bytes")
        << QByteArray(1000, 'a') + "\r\n"
        << none << QStringList{QString(1000, QLatin1Char('a'))} << 0 << 0 << QString();
    // The explicit length of 13 keeps the embedded zero byte, which the refusal must name.
    QTest::newRow("binary file") << QByteArray("a.com\n\x89PNG\0\x01\x02", 13) << none << none << 0 << 0
                                 << QStringLiteral("NUL");
    // The explicit length of 12 keeps the zero bytes that UTF-16 puts between ASCII letters.
    QTest::newRow("UTF-16 text") << QByteArray("\xFF\xFE"
                                               "a\0.\0c\0n\0\n\0",
                                               12)
                                 << none << none << 0 << 0 << QStringLiteral("UTF-16");
    QTest::newRow("empty file") << QByteArray() << none << none << 0 << 0 << QStringLiteral("空的");
    // A file holding only the mark is refused with the same message as a truly empty one.
    QTest::newRow("byte-order mark only") << Bom << none << none << 0 << 0 << QStringLiteral("空的");
    QTest::newRow("line over 1000 bytes") << QByteArray("a.com\n") + QByteArray(1001, 'b') << none << none
                                          << 0 << 0 << QStringLiteral("第 2 行超过 1000 字节");
    QTest::newRow("control character inside a name")
        << QByteArray("a.com\nb\x1b[0m.com\n") << none << none << 0 << 0 << QStringLiteral("第 2 行");
    QTest::newRow("U+FFFE in a name")
        << QByteArray("a.com\nb.com\xEF\xBF\xBE\n") << none << none << 0 << 0 << QStringLiteral("U+FFFE");
    // These bytes decode as neither encoding, and the error names GB18030.
    QTest::newRow("neither UTF-8 nor GB18030")
        << QByteArray("a.com\n\xFF\xFF\xFF\n") << none << none << 0 << 0 << QStringLiteral("GB18030");
}

// A refused row checks only that the error contains the expected part and that nothing was added.
// An accepted row compares the added list and both skip counts exactly.
void SiteImportTest::parsesFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, added);
    QFETCH(int, duplicates);
    QFETCH(int, blank);
    QFETCH(QString, refusedWith);

    const siteimport::Result r = siteimport::parse(bytes, listed);
    if (!refusedWith.isEmpty()) {
        QVERIFY(r.refused());
        QVERIFY2(r.error.contains(refusedWith), qPrintable(r.error));
        QVERIFY(r.added.isEmpty());
        return;
    }
    QVERIFY2(!r.refused(), qPrintable(r.error));
    QCOMPARE(r.added, added);
    QCOMPARE(r.duplicates, duplicates);
    QCOMPARE(r.blank, blank);
}

void SiteImportTest::siteNames() {
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    QFETCH(QString, kept);
    QFETCH(bool, shortened);
    QFETCH(bool, duplicate);
    QFETCH(QString, refusedWith);
    // The name as the second line of a list.
    const siteimport::Result r = siteimport::parse("b.org\n" + typed.toUtf8() + "\n", listed);
    if (typed.trimmed().isEmpty()) {
        // A blank line of a file is skipped, not refused.
        QVERIFY2(!r.refused(), qPrintable(r.error));
        QCOMPARE(r.blank, 1);
        QCOMPARE(r.added, QStringList{"b.org"});
        return;
    }
    // A duplicate is accepted but adds nothing. It is never counted as shortened, even when the
    // typed text was an address. firstShortened has the form typed → kept.
    if (!kept.isEmpty() || duplicate) {
        QVERIFY2(!r.refused(), qPrintable(r.error));
        QCOMPARE(r.added, (kept.isEmpty() ? QStringList{"b.org"} : QStringList{"b.org", kept}));
        QCOMPARE(r.duplicates, duplicate ? 1 : 0);
        QCOMPARE(r.shortened, shortened && !duplicate ? 1 : 0);
        if (r.shortened)
            QCOMPARE(r.firstShortened, typed.trimmed() + QStringLiteral(" → ") + kept);
        return;
    }
    // Refused: the whole file, with the line and the reason.
    QVERIFY(r.refused());
    QVERIFY(r.added.isEmpty());
    QVERIFY2(r.error.contains(QStringLiteral("第 2 行")), qPrintable(r.error));
    QVERIFY2(r.error.contains(refusedWith), qPrintable(r.error));
}

// Two of the three lines are addresses. Their host parts are appended after a.com. The message
// gets a second line counting the addresses and showing the first one with the domain kept from
// it.
void SiteImportTest::addressesAreShortenedAndSaid() {
    FakePlatform p;
    lay(p, {QStringLiteral("a.com")});
    TForm1 f(p);
    QTemporaryDir elsewhere;
    const QString list = elsewhere.filePath(QStringLiteral("sites.txt"));
    QVERIFY(testdata::writeFile(list, "http://www.x.com/\nhttps://y.com/a/b\nz.com\n"));
    // The path the fake open-file dialog hands back when the import asks for a file.
    p.openAnswer = list;

    part<QAction>(f, "N21")->trigger();

    QCOMPARE(testdata::configSites(p.path(QStringLiteral("config.xml"))),
             (QStringList{"a.com", "www.x.com", "y.com", "z.com"}));
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text,
             QStringLiteral("成功导入 3 个站点，跳过 0 行（重复的站点 0 行，空行或注释 0 行）。\n"
                            "其中 2 行是网址，只保留了站点域名（如 http://www.x.com/ → www.x.com）。"));
}

// The GB18030 file with CR LF holds a comment, new.com, an empty line, old.COM and 中文域名.cn. That
// gives 2 imported and 3 skipped: 1 duplicate of Old.com and 2 blank or comment lines. The table
// keeps the existing spelling Old.com.
void SiteImportTest::importAppendsRowsAndWritesConfigOnce() {
    FakePlatform p;
    lay(p, {QStringLiteral("Old.com")});
    TForm1 f(p);
    QTemporaryDir elsewhere;
    const QString list = elsewhere.filePath(QStringLiteral("sites.txt"));
    {
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(gb18030(QStringLiteral("# 站点\r\nnew.com\r\n\r\nold.COM\r\n中文域名.cn\r\n")));
    }
    p.openAnswer = list;
    FolderWrites writes(p.applicationDirectory());

    part<QAction>(f, "N21")->trigger();

    QCOMPARE(p.openRequests.size(), 1);
    // The open dialog offers text files first and all files second.
    QCOMPARE(p.openRequests[0].filters, (QStringList{"文本文件 (*.txt)", "所有文件 (*)"}));
    QCOMPARE(testdata::column(*part<ReportTableModel>(f, "sites"), ReportTableModel::Domain),
             (QStringList{"Old.com", "new.com", "中文域名.cn"}));
    // Numbers continue the existing sequence: the new rows get 2 and 3.
    QCOMPARE(testdata::column(*part<ReportTableModel>(f, "sites"), ReportTableModel::Number),
             (QStringList{"1", "2", "3"}));
    // Rows 1 and 2 are the imported ones. Their time is the form's current text and every result
    // cell starts as "-".
    for (int row : {1, 2}) {
        QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(row, ReportTableModel::Date), f.nowText());
        for (int c = ReportTableModel::FirstCell; c <= ReportTableModel::LastCell; ++c)
            QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(row, c), QStringLiteral("-"));
    }
    QCOMPARE(testdata::configSites(p.path(QStringLiteral("config.xml"))),
             (QStringList{"Old.com", "new.com", "中文域名.cn"}));
    // One write of config.xml, put in place by a rename.
    QCOMPARE(writes.count(QStringLiteral("config.xml")), 1);

    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text,
             QStringLiteral("成功导入 2 个站点，跳过 3 行（重复的站点 1 行，空行或注释 2 行）。"));
    QCOMPARE(p.messages[0].caption, QStringLiteral("信息提示"));
    QCOMPARE(p.messages[0].icon, Platform::Icon::Information);
    QCOMPARE(p.messages[0].buttons, Platform::Buttons::Ok);

    // The same file again adds nothing and leaves config.xml alone.
    const QByteArray config = testdata::readFile(p.path(QStringLiteral("config.xml")));
    part<QAction>(f, "N21")->trigger();
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 3);
    QCOMPARE(writes.count(QStringLiteral("config.xml")), 0);
    QCOMPARE(testdata::readFile(p.path(QStringLiteral("config.xml"))), config);
    QCOMPARE(p.messages.last().text,
             QStringLiteral("成功导入 0 个站点，跳过 5 行（重复的站点 3 行，空行或注释 2 行）。"));
}

// The missing and folder rows write no file, so their bytes column is never used.
void SiteImportTest::refusedFileChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // not written for a missing file or a folder
    // The explicit length of 16 keeps the zero bytes inside the header.
    QTest::newRow("binary") << QStringLiteral("logo.png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("empty") << QStringLiteral("empty.txt") << QByteArray();
    // One 5000-byte line with no line end, well past the per-line bound.
    QTest::newRow("over-long line") << QStringLiteral("long.txt") << QByteArray(5000, 'x');
    QTest::newRow("missing") << QStringLiteral("missing.txt") << QByteArray();
    QTest::newRow("folder") << QStringLiteral("folder.txt") << QByteArray();
}

// Any refusal, including a file that cannot be read at all, must end in one warning naming the
// file and saying the site list is unchanged. The table, config.xml's bytes and its write count
// must all stay as they were.
void SiteImportTest::refusedFileChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    FakePlatform p;
    lay(p, {QStringLiteral("a.com")});
    TForm1 f(p);
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(name);
    if (name == QLatin1String("folder.txt")) {
        QVERIFY(QDir(elsewhere.path()).mkdir(name));
    } else if (name != QLatin1String("missing.txt")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Snapshot taken before the import so the bytes can be compared afterwards.
    const QByteArray config = testdata::readFile(p.path(QStringLiteral("config.xml")));
    p.openAnswer = path;
    FolderWrites writes(p.applicationDirectory());

    part<QAction>(f, "N21")->trigger();

    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].caption, QStringLiteral("导入站点列表"));
    QCOMPARE(p.messages[0].icon, Platform::Icon::Warning);
    QVERIFY2(p.messages[0].text.contains(name), qPrintable(p.messages[0].text));
    QVERIFY(p.messages[0].text.contains(QStringLiteral("站点列表没有改变")));
    QCOMPARE(testdata::column(*part<ReportTableModel>(f, "sites"), ReportTableModel::Domain),
             QStringList{"a.com"});
    QCOMPARE(writes.count(QStringLiteral("config.xml")), 0);
    QCOMPARE(testdata::readFile(p.path(QStringLiteral("config.xml"))), config);
}

void SiteImportTest::moreThanMaxSitesIsRefused() {
    QStringList listed;
    listed.reserve(siteimport::MaxSites);
    for (qsizetype i = 1; i < siteimport::MaxSites; ++i)
        listed << QStringLiteral("s%1.com").arg(i);
    // One more fits; two more, or a duplicate-free file past the bound, do not.
    const siteimport::Result fits = siteimport::parse("s1.com\nlast.com\n", listed);
    QVERIFY2(!fits.refused(), qPrintable(fits.error));
    QCOMPARE(fits.added, QStringList{"last.com"});
    const siteimport::Result over = siteimport::parse("last.com\nbeyond.com\n", listed);
    QVERIFY(over.refused());
    QVERIFY2(over.error.contains(QString::number(siteimport::MaxSites)), qPrintable(over.error));
}

QTEST_MAIN(SiteImportTest)
#include "tst_siteimport.moc"
