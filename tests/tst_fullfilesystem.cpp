#include "chart/jpegwriter.h"
#include "common/quorvaneerror.h"
#include "common/safefile.h"
#include "sites/siteconfig.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

// Every file the tool writes, written on a file system with no room left:
// the target keeps its former bytes, no temporary file stays behind, and the
// failure is reported the way that file's caller reports it.
namespace {

// A folder on a file system that can be filled to the last byte: a tiny
// tmpfs mounted for the test when it runs as root; otherwise a file size
// limit (RLIMIT_FSIZE) stands in for the full disk while the operation runs.
class FullDisk {
public:
    FullDisk() {
        if (!dir_.isValid())
            return;
        if (::geteuid() == 0)
            mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                               MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
    }
    ~FullDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList files() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Runs op with no room left for new bytes.
    void whileFull(const std::function<void()>& op) {
        if (mounted_) {
            fill();
            op();
            QFile::remove(path(Filler));
            return;
        }
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        tight.rlim_cur = 16; // bytes: a write past them fails with EFBIG
        ::setrlimit(RLIMIT_FSIZE, &tight);
        op();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }

    static inline const QString Filler = QStringLiteral("filler");

private:
    void fill() {
        const int fd =
            ::open(QFile::encodeName(path(Filler)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        QCOMPARE(errno, ENOSPC);
        // Also the last partial block.
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }

    QTemporaryDir dir_;
    bool mounted_ = false;
};

const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

QImage picture(Qt::GlobalColor colour) {
    QImage image(320, 120, QImage::Format_RGB32);
    image.fill(colour);
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, (x * 7) % image.height(), qRgb(x % 256, 40, 200));
    return image;
}

} // namespace

class FullFileSystemTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        FullDisk disk;
        qInfo("full disk: %s", disk.mounted() ? "a tiny tmpfs" : "a file size limit (not root, or no mount)");
    }
    void configAddKeepsFile();
    void configRewriteKeepsFile();
    void jpegExport_data();
    void jpegExport();
    void streamedWriteKeepsFile();
};

void FullFileSystemTest::configAddKeepsFile() {
    FullDisk disk;
    const QString path = disk.path(QStringLiteral("config.xml"));
    const QByteArray before = Declaration + "<config><website site=\"a.com\"/></config>";
    QVERIFY(testdata::writeFile(path, before));
    SiteConfig c(path);
    c.load();
    disk.whileFull(
        [&] { QVERIFY_THROWS_EXCEPTION(SiteConfig::WriteError, c.addSite(QStringLiteral("b.com"))); });
    QCOMPARE(testdata::readFile(path), before);
    QCOMPARE(disk.files(), QStringList{"config.xml"});

    // With room again the held document, as config.xml has it, gets the new
    // site: the one whose save failed is not in it.
    c.addSite(QStringLiteral("c.com"));
    SiteConfig again(path);
    again.load();
    QCOMPARE(again.entries().size(), size_t(2));
    QCOMPARE(disk.files(), QStringList{"config.xml"});
}

void FullFileSystemTest::configRewriteKeepsFile() {
    FullDisk disk;
    const QString path = disk.path(QStringLiteral("config.xml"));
    const QByteArray before =
        Declaration +
        "<config><website site=\"a.com\"/><website site=\"b.com\"/><website site=\"c.com\"/></config>";
    QVERIFY(testdata::writeFile(path, before));
    SiteConfig c(path);
    c.load();
    // A shorter document than before still needs a new file to go in.
    disk.whileFull(
        [&] { QVERIFY_THROWS_EXCEPTION(SiteConfig::WriteError, c.rewrite({QStringLiteral("a.com")})); });
    QCOMPARE(testdata::readFile(path), before);
    QCOMPARE(disk.files(), QStringList{"config.xml"});
}

void FullFileSystemTest::jpegExport_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("replacing a picture") << true;
    QTest::newRow("new file") << false;
}

void FullFileSystemTest::jpegExport() {
    QFETCH(bool, existing);
    FullDisk disk;
    const QString path = disk.path(QStringLiteral("chart.jpg"));
    const QByteArray old = jpegwriter::encode(picture(Qt::white));
    if (existing)
        jpegwriter::writeFile(path, old);
    const QByteArray fresh = jpegwriter::encode(picture(Qt::yellow));
    QString message;
    disk.whileFull([&] {
        try {
            jpegwriter::writeFile(path, fresh);
        } catch (const QuorvaneError& e) {
            message = e.message();
        }
    });
    // The export reports the failure in the error box with this text.
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.startsWith(QStringLiteral("无法写入文件")) ||
                 message.startsWith(QStringLiteral("无法创建文件")),
             qPrintable(message));
    QCOMPARE(QFile::exists(path), existing);
    if (existing)
        QCOMPARE(testdata::readFile(path), old);
    QCOMPARE(disk.files(), existing ? QStringList{"chart.jpg"} : QStringList{});

    jpegwriter::writeFile(path, fresh);
    QCOMPARE(testdata::readFile(path), fresh);
}

void FullFileSystemTest::streamedWriteKeepsFile() {
    // Bytes written in pieces (as a long export would) fail the same way,
    // whichever piece meets the full disk.
    FullDisk disk;
    const QString path = disk.path(QStringLiteral("export.csv"));
    const QByteArray before = "site,value\na.com,1\n";
    QVERIFY(testdata::writeFile(path, before));
    bool ok = true;
    QString error;
    disk.whileFull([&] {
        SafeFile out(path);
        ok = out.open();
        for (int i = 0; ok && i < 2000; ++i)
            ok = out.write("row," + QByteArray::number(i) + ",0123456789abcdef0123456789abcdef\n");
        ok = ok && out.commit();
        error = out.errorString();
    });
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(testdata::readFile(path), before);
    QCOMPARE(disk.files(), QStringList{"export.csv"});
}

QTEST_GUILESS_MAIN(FullFileSystemTest)
#include "tst_fullfilesystem.moc"
