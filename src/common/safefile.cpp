/*
 * Replaces a file so that it holds either its old bytes or the new ones. open() first follows a
 * symbolic link to the file it names, then removes that file's leftover temporaries and creates an
 * exclusive temporary beside it. write() gathers bytes in a buffer that is flushed once it reaches
 * 64 KiB. commit() flushes, syncs, closes and renames the temporary over the target, then, off
 * Windows, syncs the folder. Every system call goes through a swappable SystemCalls table, and
 * fail() keeps the first error text before cancel() closes the descriptor and unlinks the
 * temporary.
 */
#include "common/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <QDirIterator>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The writer's paths are UTF-8 there; the wide calls take any name.
std::wstring wide(const char* path) {
    // Converts the UTF-8 path to the wide string that _wopen, MoveFileExW and _wunlink take.
    return QString::fromUtf8(path).toStdWString();
}

// UTF-8 both ways, so names match what wide() turns back into a path.
QByteArray encodeName(const QString& path) {
    return path.toUtf8();
}

QString decodeName(const QByteArray& path) {
    return QString::fromUtf8(path);
}

// The errno closest to a Windows error, for the message.
int errnoOf(DWORD error) {
    // Any code not listed becomes EIO, so the message falls back to a general input/output error.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

// Makes a failed Windows call look like a POSIX one: -1 with errno set, which the callers read
// after a nonzero return.
int failedWith(DWORD error) {
    errno = errnoOf(error);
    return -1;
}

// _O_NOINHERIT keeps the descriptor out of child processes; _O_BINARY stops newline translation so
// the bytes land unchanged.
constexpr int CloseOnExec = _O_NOINHERIT | _O_BINARY;
#else
// Uses the local 8-bit file name encoding, as the POSIX calls expect.
QByteArray encodeName(const QString& path) {
    return QFile::encodeName(path);
}

QString decodeName(const QByteArray& path) {
    return QFile::decodeName(path);
}

constexpr int CloseOnExec = O_CLOEXEC;
#endif

// write() calls flushBuffer() only once the buffer holds at least this many bytes.
constexpr qsizetype BufferSize = 64 * 1024;

// Only '/' counts as a separator: "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt" gives
// ".".
QByteArray directoryOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : file.left(slash);
}

// Wall-clock time, so it can be compared with file modification times.
qint64 nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Taken while the program loads, before any file is written.
const qint64 StartNs = nowNs();

// <name>.tmp- and the up to seven base-36 digits open() gives it.
bool isTemporaryName(const QByteArray& entry, const QByteArray& name) {
    // Uses the last ".tmp-" in the entry. at <= 0 rejects a name with nothing before that marker,
    // and an empty name accepts any prefix.
    const qsizetype at = entry.lastIndexOf(".tmp-");
    if (at <= 0 || (!name.isEmpty() && entry.left(at) != name))
        return false;
    // 5 is the length of ".tmp-". Example: "data.mdb.tmp-1k3z9" with name "data.mdb" gives the
    // tail "1k3z9", which is accepted.
    const QByteArray tail = entry.mid(at + 5);
    // A 32-bit random number in base 36 needs at most seven digits.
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

#ifdef _WIN32
int SafeFile::removeLeftovers(const QString& folder, const QString& name) {
    const QByteArray wanted = name.toUtf8();
    int removed = 0;
    // Hidden and system files are listed too; symbolic links are skipped.
    QDirIterator it(folder.isEmpty() ? QStringLiteral(".") : folder,
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!isTemporaryName(info.fileName().toUtf8(), wanted))
            continue;
        // Milliseconds scaled to nanoseconds to compare with StartNs.
        if (info.lastModified().toMSecsSinceEpoch() * 1000000 >= StartNs)
            continue; // a write under way, perhaps of this very program
        if (QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}
#else
int SafeFile::removeLeftovers(const QString& folder, const QString& name) {
    const QByteArray dir = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* d = ::opendir(dir.constData());
    // A folder that cannot be opened counts as having nothing to remove.
    if (!d)
        return 0;
    const QByteArray wanted = QFile::encodeName(name);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray entry(e->d_name);
        if (!isTemporaryName(entry, wanted))
            continue;
        struct stat st {};
        // Stats the entry relative to the open folder without following links, so a symbolic link
        // is not a regular file and is skipped.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Modification time as nanoseconds since the epoch, in the same unit as StartNs.
        const qint64 changed = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (changed >= StartNs)
            continue; // a write under way, perhaps of this very program
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}
#endif

// A function-local static built once, so the returned reference lasts as long as the program and
// outlives any writer.
const SafeFile::SystemCalls& SafeFile::systemCalls() {
#ifdef _WIN32
    static const SystemCalls real{
        [](const char* path, int flags, mode_t) {
            // The mode is ignored here; the file is created readable and writable.
            return ::_wopen(wide(path).c_str(), flags, _S_IREAD | _S_IWRITE);
        },
        [](int fd, const void* data, size_t size) {
            // _write takes an unsigned count, so at most 1 GiB goes per call; flushBuffer() loops
            // until the rest is written.
            return ssize_t(::_write(fd, data, unsigned(qMin<size_t>(size, 1u << 30))));
        },
        [](int fd) {
            // FlushFileBuffers on the OS handle behind the descriptor does the work of fsync.
            const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
            return ::FlushFileBuffers(handle) ? 0 : failedWith(::GetLastError());
        },
        [](int fd) { return ::_close(fd); },
        // Written through: the new name is on disk when this returns.
        [](const char* from, const char* to) {
            // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, as rename does.
            return ::MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : failedWith(::GetLastError());
        },
    };
#else
    static const SystemCalls real{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
#endif
    return real;
}

// Nothing touches the disk until open().
SafeFile::SafeFile(QString path, const SystemCalls& calls) : sys_(calls), path_(std::move(path)) {}

// After a successful commit temp_ is empty, so the committed file is left alone.
SafeFile::~SafeFile() {
    cancel();
}

// Keeps the first message, since later failures are usually consequences of it; returns false so
// callers can return it directly.
bool SafeFile::fail(int errorNumber) {
    if (error_.isEmpty())
        error_ = qt_error_string(errorNumber);
    cancel();
    return false;
}

// Errors from close and unlink are ignored. Buffered bytes are dropped, and a second call finds
// nothing left to do.
void SafeFile::cancel() {
    if (fd_ >= 0)
        sys_.close(fd_);
    fd_ = -1;
#ifdef _WIN32
    if (!temp_.isEmpty())
        ::_wunlink(wide(temp_.constData()).c_str());
#else
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
#endif
    temp_.clear();
    buffer_.clear();
}

bool SafeFile::open() {
    // Reopening drops a previous temporary, and a new attempt reports its own reason.
    cancel();
    error_.clear();
    // Through a symbolic link the file it points to is replaced, not the link.
    const QFileInfo info(path_);
    // A dangling link has no canonical path, so the path as given becomes the target.
    const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
    target_ = encodeName(canonical.isEmpty() ? path_ : canonical);
    if (target_.isEmpty())
        return fail(ENOENT);

    // What a killed write to the same place left behind goes first.
    const qsizetype slash = target_.lastIndexOf('/');
    // Limited to the target's own name, so temporaries of other files in the folder stay.
    removeLeftovers(decodeName(directoryOf(target_)),
                    decodeName(slash < 0 ? target_ : target_.mid(slash + 1)));

#ifndef _WIN32
    struct stat old {};
    // The old file's mode is recorded so the replacement can take it over.
    const bool exists = ::stat(target_.constData(), &old) == 0;
#endif
    // Each try draws a new random name. O_EXCL makes a taken name fail with EEXIST, which leads to
    // another try; any other error ends open() at once, and 100 collisions fail with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            target_ + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // 0666 is narrowed by the umask, then replaced below by the old file's mode when there is
        // one.
        const int fd = sys_.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | CloseOnExec, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // fd_ and temp_ are set together so cancel() can undo both.
        fd_ = fd;
        temp_ = name;
#ifndef _WIN32
        // The new file keeps the permissions of the one it replaces.
        if (exists && S_ISREG(old.st_mode))
            ::fchmod(fd_, old.st_mode & 07777);
#endif
        return true;
    }
    return fail(EEXIST);
}

// The loop handles partial writes. EINTR is retried, and a write of zero bytes is taken as a full
// disk rather than retried forever.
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
    // After fail() the descriptor is -1, so every later write returns false and the first reason
    // stays in error_.
    if (fd_ < 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("file not open");
        return false;
    }
    buffer_.append(bytes);
    // Below 64 KiB no system call is made.
    return buffer_.size() < BufferSize || flushBuffer();
}

bool SafeFile::commit() {
    // write({}) appends nothing; it only checks that the file is still open and no earlier call
    // failed.
    if (!write({}) || !flushBuffer())
        return false;
    // The data must be on disk before the new name points at it.
    if (sys_.fsync(fd_) != 0)
        return fail(errno);
    const int fd = fd_;
    // fd_ is cleared before close so that fail() does not close the same descriptor again.
    fd_ = -1;
    if (sys_.close(fd) != 0 && errno != EINTR)
        return fail(errno);
    // If the rename fails, fail() unlinks the temporary and the target keeps its old bytes.
    if (sys_.rename(temp_.constData(), target_.constData()) != 0)
        return fail(errno);
    // The temporary now is the target, so it must no longer be unlinked by cancel() or the
    // destructor.
    temp_.clear();
#ifndef _WIN32
    // The rename itself is made durable; the target already holds the new
    // bytes, so a folder that cannot be synced is no failure of the write.
    // (On Windows the move is written through.)
    const int dir = sys_.open(directoryOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // Errors from opening or syncing the folder are ignored, as the comment above says.
    if (dir >= 0) {
        sys_.fsync(dir);
        sys_.close(dir);
    }
#endif
    return true;
}

bool SafeFile::writeAll(const QString& path, const QByteArray& bytes, QString* error) {
    // On failure the destructor cancels, so no temporary outlives this call.
    SafeFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
