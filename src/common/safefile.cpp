#include "common/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype BufferSize = 64 * 1024;

QByteArray directoryOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : file.left(slash);
}

qint64 nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Taken while the program loads, before any file is written.
const qint64 StartNs = nowNs();

// <name>.tmp- and the up to seven base-36 digits open() gives it.
bool isTemporaryName(const QByteArray& entry, const QByteArray& name) {
    const qsizetype at = entry.lastIndexOf(".tmp-");
    if (at <= 0 || (!name.isEmpty() && entry.left(at) != name))
        return false;
    const QByteArray tail = entry.mid(at + 5);
    if (tail.isEmpty() || tail.size() > 7)
        return false;
    for (char c : tail)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

} // namespace

qint64 SafeFile::programStartNs() {
    return StartNs;
}

int SafeFile::removeLeftovers(const QString& folder, const QString& name) {
    const QByteArray dir = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return 0;
    const QByteArray wanted = QFile::encodeName(name);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray entry(e->d_name);
        if (!isTemporaryName(entry, wanted))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const qint64 changed = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (changed >= StartNs)
            continue; // a write under way, perhaps of this very program
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

const SafeFile::SystemCalls& SafeFile::systemCalls() {
    static const SystemCalls real{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
    return real;
}

SafeFile::SafeFile(QString path, const SystemCalls& calls) : sys_(calls), path_(std::move(path)) {}

SafeFile::~SafeFile() {
    cancel();
}

bool SafeFile::fail(int errorNumber) {
    if (error_.isEmpty())
        error_ = qt_error_string(errorNumber);
    cancel();
    return false;
}

void SafeFile::cancel() {
    if (fd_ >= 0)
        sys_.close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
    buffer_.clear();
}

bool SafeFile::open() {
    cancel();
    error_.clear();
    // Through a symbolic link the file it points to is replaced, not the link.
    const QFileInfo info(path_);
    const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
    target_ = QFile::encodeName(canonical.isEmpty() ? path_ : canonical);
    if (target_.isEmpty())
        return fail(ENOENT);

    // What a killed write to the same place left behind goes first.
    const qsizetype slash = target_.lastIndexOf('/');
    removeLeftovers(QFile::decodeName(directoryOf(target_)),
                    QFile::decodeName(slash < 0 ? target_ : target_.mid(slash + 1)));

    struct stat old {};
    const bool exists = ::stat(target_.constData(), &old) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            target_ + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = sys_.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        fd_ = fd;
        temp_ = name;
        // The new file keeps the permissions of the one it replaces.
        if (exists && S_ISREG(old.st_mode))
            ::fchmod(fd_, old.st_mode & 07777);
        return true;
    }
    return fail(EEXIST);
}

bool SafeFile::flushBuffer() {
    const char* data = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        const ssize_t written = sys_.write(fd_, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (written == 0)
            return fail(ENOSPC);
        data += written;
        left -= written;
    }
    buffer_.clear();
    return true;
}

bool SafeFile::write(const QByteArray& bytes) {
    if (fd_ < 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("file not open");
        return false;
    }
    buffer_.append(bytes);
    return buffer_.size() < BufferSize || flushBuffer();
}

bool SafeFile::commit() {
    if (!write({}) || !flushBuffer())
        return false;
    if (sys_.fsync(fd_) != 0)
        return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (sys_.close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (sys_.rename(temp_.constData(), target_.constData()) != 0)
        return fail(errno);
    temp_.clear();
    // The rename itself is made durable; the target already holds the new
    // bytes, so a folder that cannot be synced is no failure of the write.
    const int dir = sys_.open(directoryOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        sys_.fsync(dir);
        sys_.close(dir);
    }
    return true;
}

bool SafeFile::writeAll(const QString& path, const QByteArray& bytes, QString* error) {
    SafeFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
