#include "common/safefile.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

// The safe file writer on its own: the order of the system calls that make a
// replacement durable, failures of each of them, and what it keeps of the
// file it replaces (a symbolic link, the permissions).
namespace {

// The real calls, each one also noted in order as "<call> <what>", where
// <what> is "temp", "target" or "folder" for the file or folder concerned.
class RecordingCalls {
public:
    explicit RecordingCalls(QString folder) : folder_(QFile::encodeName(std::move(folder))) {
        const SafeFile::SystemCalls& real = SafeFile::systemCalls();
        calls.open = [this, real](const char* path, int flags, mode_t mode) {
            const int fd = failing == "open" ? (errno = EACCES, -1) : real.open(path, flags, mode);
            const QByteArray what = QByteArray(path) == folder_ ? "folder" : "temp";
            if (fd >= 0)
                names_[fd] = what;
            log << "open " + what;
            return fd;
        };
        calls.write = [this, real](int fd, const void* data, size_t size) -> ssize_t {
            log << "write " + names_.value(fd);
            if (failing == "write")
                return errno = ENOSPC, -1;
            return real.write(fd, data, size);
        };
        calls.fsync = [this, real](int fd) {
            log << "fsync " + names_.value(fd);
            if (failing == "fsync")
                return errno = EIO, -1;
            return real.fsync(fd);
        };
        calls.close = [this, real](int fd) {
            log << "close " + names_.value(fd);
            return real.close(fd);
        };
        calls.rename = [this, real](const char* from, const char* to) {
            log << "rename temp";
            if (failing == "rename")
                return errno = EXDEV, -1;
            return real.rename(from, to);
        };
    }

    SafeFile::SystemCalls calls;
    QList<QByteArray> log;
    QByteArray failing; // the call that fails, if any

private:
    QByteArray folder_;
    QHash<int, QByteArray> names_;
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class SafeFileTest : public QObject {
    Q_OBJECT
private slots:
    void durableOrder();
    void failingCallKeepsTarget_data();
    void failingCallKeepsTarget();
    void keepsLinkAndMode_data();
    void keepsLinkAndMode();
};

// The bytes reach the disk before the name does, and the new name before the
// call returns: every write, then fsync of the file, its close, the rename,
// and an fsync of the folder that holds the target.
void SafeFileTest::durableOrder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    QVERIFY(testdata::writeFile(path, "old"));
    RecordingCalls sys(dir.path());
    SafeFile out(path, sys.calls);
    QVERIFY(out.open());
    // More than the buffer holds, so that a write happens before commit too.
    QVERIFY(out.write(QByteArray(100 * 1024, 'a')));
    QVERIFY(out.write("tail"));
    QVERIFY2(out.commit(), qPrintable(out.errorString()));
    QCOMPARE(testdata::readFile(path), QByteArray(100 * 1024, 'a') + "tail");

    QList<QByteArray> log = sys.log;
    // However many writes it took, they come before the rest.
    QVERIFY(log.size() > 2 && log.front() == "open temp");
    log.removeFirst();
    QVERIFY(log.count("write temp") >= 2);
    while (!log.isEmpty() && log.front() == "write temp")
        log.removeFirst();
#ifdef Q_OS_WIN
    // There the move itself is written through; a folder cannot be synced.
    QCOMPARE(log, (QList<QByteArray>{"fsync temp", "close temp", "rename temp"}));
#else
    QCOMPARE(log, (QList<QByteArray>{"fsync temp", "close temp", "rename temp", "open folder", "fsync folder",
                                     "close folder"}));
#endif
}

void SafeFileTest::failingCallKeepsTarget_data() {
    QTest::addColumn<QByteArray>("call");
    QTest::newRow("open") << QByteArray("open");
    QTest::newRow("write") << QByteArray("write");
    QTest::newRow("fsync") << QByteArray("fsync");
    QTest::newRow("rename") << QByteArray("rename");
}

// Whichever call fails, the writer says so, the target keeps its bytes and no
// temporary file stays.
void SafeFileTest::failingCallKeepsTarget() {
    QFETCH(QByteArray, call);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    QVERIFY(testdata::writeFile(path, "old"));
    RecordingCalls sys(dir.path());
    sys.failing = call;
    SafeFile out(path, sys.calls);
    const bool ok = out.open() && out.write("new") && out.commit();
    QVERIFY(!ok);
    QVERIFY(!out.errorString().isEmpty());
    QCOMPARE(testdata::readFile(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.csv"});
    QVERIFY(sys.log.contains(call + " temp")); // the failure came from the call meant
}

void SafeFileTest::keepsLinkAndMode_data() {
    QTest::addColumn<int>("links"); // symbolic links between the name written and the file
    QTest::addColumn<int>("mode");
    QTest::newRow("file 0600") << 0 << 0600;
    QTest::newRow("file 0640") << 0 << 0640;
    QTest::newRow("link to a 0640 file") << 1 << 0640;
    QTest::newRow("link to a link to a 0604 file") << 2 << 0604;
}

// A name that is a symbolic link stays one: the file it leads to gets the new
// bytes. The file keeps its permissions, not those a new file would get.
void SafeFileTest::keepsLinkAndMode() {
#ifdef Q_OS_WIN
    QSKIP("symbolic links and permission bits as Linux has them");
#endif
    QFETCH(int, links);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString file = dir.filePath(QStringLiteral("real/config.xml"));
    QVERIFY(testdata::writeFile(file, "old"));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    QString name = file;
    QStringList chain;
    for (int i = 0; i < links; ++i) {
        const QString link = dir.filePath(QStringLiteral("link%1.xml").arg(i));
        // Relative links, as a user would make them.
        QVERIFY(QFile::link(QDir(dir.path()).relativeFilePath(name), link));
        chain << QFileInfo(link).symLinkTarget();
        name = link;
    }

    QString error;
    QVERIFY2(SafeFile::writeAll(name, "new", &error), qPrintable(error));

    QCOMPARE(testdata::readFile(file), QByteArray("new"));
    QCOMPARE(testdata::readFile(name), QByteArray("new"));
    QCOMPARE(int(modeOf(file)), mode);
    QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
    for (int i = 0; i < links; ++i) {
        const QFileInfo link(dir.filePath(QStringLiteral("link%1.xml").arg(i)));
        QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
        QCOMPARE(link.symLinkTarget(), chain[i]);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), links);
    QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"config.xml"});
}

QTEST_GUILESS_MAIN(SafeFileTest)
#include "tst_safefile.moc"
