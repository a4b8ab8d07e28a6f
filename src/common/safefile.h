#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// Replaces a file so that it holds either all of its former bytes or all of
// the new ones, never a part or nothing, also on a full disk or after a crash:
// the bytes go to a temporary file beside the target, every write and the
// final flush are checked, the file is synced, renamed over the target and
// the directory synced. On any failure the temporary file is removed and the
// target is left byte for byte as it was.
//
//     SafeFile out(path);
//     if (!out.open() || !out.write(a) || !out.write(b) || !out.commit())
//         report(out.errorString());
class SafeFile {
public:
    // The system calls the writer makes on the temporary file, the target and
    // its folder; a test replaces them to see their order or to make one fail.
    struct SystemCalls {
        std::function<int(const char* path, int flags, mode_t mode)> open;
        std::function<ssize_t(int fd, const void* data, size_t size)> write;
        std::function<int(int fd)> fsync;
        std::function<int(int fd)> close;
        std::function<int(const char* from, const char* to)> rename;
    };
    static const SystemCalls& systemCalls(); // the real ones

    // calls must outlive the writer.
    explicit SafeFile(QString path, const SystemCalls& calls = systemCalls());
    ~SafeFile(); // a file never committed is removed
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the temporary file. false when it cannot be created (the
    // folder is missing or read-only, for instance).
    bool open();
    // Appends bytes (buffered). After the first failure every later call,
    // commit included, fails with the first reason.
    bool write(const QByteArray& bytes);
    // Writes what is buffered, syncs and puts the file in place of the target.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void cancel();

    const QString& path() const { return path_; }
    // Why the last call failed, as the system says it.
    const QString& errorString() const { return error_; }

    // The whole sequence for bytes at hand; the reason of a failure goes to
    // *error when given.
    static bool writeAll(const QString& path, const QByteArray& bytes, QString* error = nullptr);

    // Removes the temporary files a write into this folder left when its
    // process was killed: names of the form <name>.tmp-<letters and digits>,
    // regular files only, last changed before this program started. When
    // name is given, only that file's. Returns how many were removed.
    static int removeLeftovers(const QString& folder, const QString& name = {});

    // When this program started, in nanoseconds since the epoch.
    static qint64 programStartNs();

private:
    bool fail(int errorNumber);
    bool flushBuffer();

    const SystemCalls& sys_;
    QString path_;      // the target as given
    QByteArray target_; // the file actually replaced (a symbolic link followed)
    QByteArray temp_;
    int fd_ = -1;
    QByteArray buffer_;
    QString error_;
};
