/*
 * Converts an Access (Jet) data.mdb into the SQLite store, in place. copyData reads table Data
 * through a JetSource and matches its columns to the historyfields fields by name and kind. It
 * then writes every row into a new file at the work path (path + ".converting") through
 * HistoryStore's create, beginImport, importRow and finishImport, in that order. convert flushes
 * that file, keeps the Jet file under a free ".jet" backup name, renames the new file over
 * data.mdb and flushes the folder, reporting each step through options.reached. Any exception or
 * stop removes the work file and its companions; removeLeftovers and discardWork clear what
 * earlier runs left.
 */
#include "history/jetconvert.h"

#include "common/quorvaneerror.h"
#include "common/safefile.h"
#include "history/historyfields.h"
#include "history/historystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jetconvert {

namespace {

// Rows between two progress reports.
constexpr qint64 ProgressEvery = 4096;

// The type word used in the wrong-type message; the default text covers any kind other than the
// three named.
QString kindName(JetValue::Kind kind) {
    switch (kind) {
    case JetValue::Kind::Integer:
        return QStringLiteral("整数");
    case JetValue::Kind::Text:
        return QStringLiteral("文本");
    case JetValue::Kind::DateTime:
        return QStringLiteral("日期/时间");
    default:
        return QStringLiteral("可读的");
    }
}

// The Jet kind a column must have for a field: Key and Integer fields both need Integer columns.
JetValue::Kind jetKind(historyfields::Kind kind) {
    switch (kind) {
    case historyfields::Kind::Text:
        return JetValue::Kind::Text;
    case historyfields::Kind::DateTime:
        return JetValue::Kind::DateTime;
    case historyfields::Kind::Key:
    case historyfields::Kind::Integer:
        break;
    }
    return JetValue::Kind::Integer;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The new file and its companions, also the name HistoryStore::create()
// builds it under, should a stop have come while it was made.
void removeWork(const QString& work) {
    // These are the SQLite companions (journal, WAL, shared memory) of the work file and of its
    // ".part" build name.
    for (const char* suffix : {"", "-journal", "-wal", "-shm", ".part", ".part-journal"})
        QFile::remove(work + QLatin1String(suffix));
}

// n = 0 gives "data.mdb.jet", then "data.mdb.jet.1", "data.mdb.jet.2" and so on.
QString backupCandidate(const QString& path, int n) {
    return n == 0 ? path + QStringLiteral(".jet") : path + QStringLiteral(".jet.%1").arg(n);
}

#ifdef _WIN32
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString lastError() {
    return qt_error_string(int(::GetLastError()));
}

void flushFile(const QString& path) {
    // The file is opened for writing because FlushFileBuffers needs write access to the handle.
    const HANDLE file = ::CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !::FlushFileBuffers(file)) {
        const QString error = lastError();
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        throw QuorvaneError(QStringLiteral("新数据库无法写入磁盘：%1").arg(error));
    }
    ::CloseHandle(file);
}

// The moves below are written through, so there is no folder to flush.
void flushDirectory(const QString&) {}

// As keepJetFile below: a hard link where the file system has them, else a
// move that never replaces a file.
std::pair<QString, bool> keepJetFile(const QString& path) {
    // An existing name moves on to the next n. Any other link failure switches to moving, for this
    // name and all later ones.
    bool linking = true;
    for (int n = 0; n < 10000; ++n) {
        const QString backup = backupCandidate(path, n);
        if (linking) {
            if (::CreateHardLinkW(native(backup).c_str(), native(path).c_str(), nullptr))
                return {backup, false};
            const DWORD error = ::GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                continue;
            linking = false; // FAT and network folders have none
        }
        // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target, so it never
        // overwrites a file.
        if (::MoveFileExW(native(path).c_str(), native(backup).c_str(), MOVEFILE_WRITE_THROUGH))
            return {backup, true};
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            continue;
        throw QuorvaneError(QStringLiteral("无法保留原文件：%1").arg(qt_error_string(int(error))));
    }
    throw QuorvaneError(QStringLiteral("无法保留原文件：备份文件名都已占用"));
}

bool replaceFile(const QString& from, const QString& to) {
    // Replaces an existing data.mdb, and returns only once the move is written through.
    return ::MoveFileExW(native(from).c_str(), native(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
#else
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString lastError() {
    return systemError(errno);
}

bool replaceFile(const QString& from, const QString& to) {
    // rename swaps the target in one step; on failure errno is left for lastError().
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

// Puts the file's data on disk before anything refers to it by name.
void flushFile(const QString& path) {
    // fsync through a read-only descriptor is used. An open or sync failure throws, so data.mdb is
    // never renamed to a file whose data may not be on disk.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw QuorvaneError(QStringLiteral("新数据库无法写入磁盘：%1").arg(systemError(error)));
    }
    ::close(fd);
}

void flushDirectory(const QString& dir) {
    // Syncing the folder makes the rename itself lasting; failures are ignored because the new
    // file is already in place.
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Keeps the Jet file under the first free backup name, never over an
// existing file. A second name (a hard link) keeps data.mdb itself in place
// until the new file replaces it in one step; where the file system has no
// hard links the Jet file is renamed instead. Returns the backup's name and
// whether data.mdb is gone for now.
std::pair<QString, bool> keepJetFile(const QString& path) {
    bool linking = true;
    for (int n = 0; n < 10000; ++n) {
        const QString backup = backupCandidate(path, n);
        if (linking) {
            if (::link(native(path).constData(), native(backup).constData()) == 0)
                return {backup, false};
            // EEXIST moves on to the next name. EPERM, EOPNOTSUPP, EMLINK and EXDEV mean no link
            // can be made here, so renaming takes over; any other error throws.
            if (errno == EEXIST)
                continue;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
                throw QuorvaneError(QStringLiteral("无法保留原文件：%1").arg(systemError(errno)));
            linking = false;
        }
        // RENAME_NOREPLACE refuses an existing backup in the same step as the move. EINVAL or
        // ENOSYS means the file system or kernel does not offer it.
        if (::renameat2(AT_FDCWD, native(path).constData(), AT_FDCWD, native(backup).constData(),
                        RENAME_NOREPLACE) == 0)
            return {backup, true};
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            throw QuorvaneError(QStringLiteral("无法保留原文件：%1").arg(systemError(errno)));
        // No atomic way on this file system: look first.
        if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink())
            continue;
        if (::rename(native(path).constData(), native(backup).constData()) == 0)
            return {backup, true};
        throw QuorvaneError(QStringLiteral("无法保留原文件：%1").arg(systemError(errno)));
    }
    throw QuorvaneError(QStringLiteral("无法保留原文件：备份文件名都已占用"));
}
#endif

} // namespace

// Looks at bytes 4 to 18 of the header and accepts both the Jet and the ACE marker; a file that
// cannot be opened or is too short is not counted.
bool isJetFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(32);
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

// Returns the first backup name not yet taken, without creating it; unlike keepJetFile it has no
// upper bound on n.
QString backupPath(const QString& path) {
    for (int n = 0;; ++n) {
        const QString backup = backupCandidate(path, n);
        if (!QFileInfo::exists(backup) && !QFileInfo(backup).isSymLink())
            return backup;
    }
}

QString workPath(const QString& path) {
    return path + QStringLiteral(".converting");
}

std::optional<qint64> copyData(JetSource& source, const QString& target, const Options& options) {
    const QString tableName = QStringLiteral("Data");
    const std::unique_ptr<JetTable> table = source.openTable(tableName);
    if (!table)
        throw QuorvaneError(QStringLiteral("文件中没有表 Data"));
    const std::vector<JetColumn>& columns = table->columns();

    // Fields by name, as Jet compares names; -1 for a field the table lacks.
    auto field = [&](const historyfields::Field& f) {
        const QString name = QString::fromUtf8(f.name);
        const JetValue::Kind kind = jetKind(f.kind);
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (columns[i].kind != kind)
                throw QuorvaneError(
                    QStringLiteral("表 Data 的字段 %1 不是%2类型").arg(columns[i].name, kindName(kind)));
            return int(i);
        }
        if (f.required)
            throw QuorvaneError(QStringLiteral("表 Data 缺少字段 %1").arg(name));
        return -1;
    };
    std::array<int, historyfields::All.size()> at{};
    for (size_t f = 0; f < historyfields::All.size(); ++f)
        at[f] = field(historyfields::All[f]);
    const int id = at[historyfields::Id];
    const int site = at[historyfields::Site];
    const int riqi = at[historyfields::Riqi];
    // Value i comes from at[FirstValue + i] and is marked present when its column was found, so
    // beginImport knows which fields the rows carry.
    std::array<int, HistoryStore::FieldCount> values{};
    HistoryStore::FieldSet present;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = at[historyfields::FirstValue + i];
        present[i] = values[i] >= 0;
    }

    HistoryStore store(target);
    store.create();
    // create() throws when the target exists, which is why convert removes the work files before
    // calling this.
    store.beginImport(present);

    const qint64 total = table->rowCount();
    // A false from progress returns nullopt with the new file left open; convert removes it.
    if (options.progress && !options.progress(0, total))
        return std::nullopt;

    std::vector<JetValue> row;
    HistoryStore::ImportRow out;
    qint64 done = 0;
    std::optional<qint64> lastId;
    for (;;) {
        try {
            if (!table->next(row))
                break;
        } catch (const QuorvaneError& e) {
            // The failing row has no readable key, so the error names the 编号 of the last row read
            // before it, or says it was the first.
            throw QuorvaneError(lastId ? QStringLiteral("表 Data 中编号为 %1 的记录之后的记录无法读取：%2")
                                             .arg(*lastId)
                                             .arg(e.message())
                                       : QStringLiteral("表 Data 的第一条记录无法读取：%1").arg(e.message()));
        }
        const JetValue& key = row[id];
        // The key must be an Integer. A null key is reported as empty, and an Invalid one carries
        // the reader's text.
        if (key.kind != JetValue::Kind::Integer)
            throw QuorvaneError(QStringLiteral("表 Data 的第 %1 条记录的字段 %2 %3")
                                    .arg(done + 1)
                                    .arg(columns[id].name, key.kind == JetValue::Kind::Invalid
                                                               ? QStringLiteral("无法读取：") + key.text
                                                               : QStringLiteral("是空的")));
        out.id = key.integer;
        auto unreadable = [&](int column) {
            return QuorvaneError(QStringLiteral("表 Data 中编号为 %1 的记录无法读取：字段 %2 %3")
                                     .arg(out.id)
                                     .arg(columns[column].name, row[column].text));
        };

        const JetValue& s = row[site];
        if (s.kind == JetValue::Kind::Invalid)
            throw unreadable(site);
        // A null site stays a null QString, which is stored as NULL. A non-null value whose text
        // is null becomes an empty, non-null string, so it is stored as empty text.
        out.site = s.isNull() ? QString() : s.text.isNull() ? QString::fromUtf8("") : s.text;

        const JetValue& r = row[riqi];
        if (r.kind == JetValue::Kind::Invalid)
            throw unreadable(riqi);
        out.riqi = r.isNull() ? QDateTime() : r.dateTime;

        // out is reused across rows, so each value is reset first; absent columns and null values
        // stay empty.
        for (size_t i = 0; i < values.size(); ++i) {
            out.values[i].reset();
            if (values[i] < 0)
                continue;
            const JetValue& v = row[values[i]];
            if (v.kind == JetValue::Kind::Invalid)
                throw unreadable(values[i]);
            if (!v.isNull())
                out.values[i] = v.integer;
        }

        try {
            store.importRow(out);
        } catch (const QuorvaneError& e) {
            throw QuorvaneError(QStringLiteral("表 Data：%1").arg(e.message()));
        }
        lastId = out.id;
        ++done;
        // Reports progress every 4096 rows: with 10,000 rows, progress is called at 0, 4096, 8192
        // and finally 10000.
        if (done % ProgressEvery == 0 && options.progress && !options.progress(done, total))
            return std::nullopt;
    }
    if (options.progress && !options.progress(done, total))
        return std::nullopt;

    // finishImport commits and counts the stored rows; a count that differs from the rows read
    // throws.
    const qint64 stored = store.finishImport();
    store.close();
    if (stored != done)
        throw QuorvaneError(
            QStringLiteral("新数据库中有 %1 条记录，表 Data 读出的是 %2 条").arg(stored).arg(done));
    return done;
}

void removeLeftovers(const QString& path) {
    const QString work = workPath(path);
#ifdef _WIN32
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QFileInfo info(work + QLatin1String(suffix));
        // Only regular files older than this program's start are removed, and links are skipped;
        // newer files are left alone. lastModified is in milliseconds, so it is scaled to
        // nanoseconds to match programStartNs.
        if (info.isSymLink() || !info.isFile())
            continue;
        if (info.lastModified().toMSecsSinceEpoch() * 1000000 < SafeFile::programStartNs())
            QFile::remove(info.filePath());
    }
#else
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QByteArray name = native(work + QLatin1String(suffix));
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The same rule as above: lstat keeps links out, and the modification time is compared in
        // nanoseconds.
        if (qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec < SafeFile::programStartNs())
            ::unlink(name.constData());
    }
#endif
}

namespace {

// Through a link the file it names is converted where it lies.
QString convertedPath(const QString& given) {
    const QFileInfo info(given);
    // canonicalFilePath is empty for a link to a missing file; convert refuses that case and
    // discardWork then does nothing.
    return info.isSymLink() ? info.canonicalFilePath() : given;
}

} // namespace

void discardWork(const QString& path) {
    // Resolves the same target as convert, so the parent removes the work files that the child
    // built next to the real file.
    const QString target = convertedPath(path);
    if (!target.isEmpty())
        removeWork(workPath(target));
}

std::optional<Result> convert(const QString& given, JetSource& source, const Options& options) {
    // Through a link the file it names is converted where it lies: its bytes
    // are the backup and the new store takes its place; the link stays.
    const QString path = convertedPath(given);
    if (path.isEmpty())
        throw QuorvaneError(QStringLiteral("data.mdb 是一个指向不存在文件的链接"));
    const QString work = workPath(path);
    auto reached = [&](Step step) {
        if (options.reached)
            options.reached(step);
    };
    // What a conversion that was stopped part-way left behind.
    removeWork(work);
    try {
        const std::optional<qint64> rows = copyData(source, work, options);
        // nullopt means progress asked to stop; the new file is removed and data.mdb is left as
        // the Jet file.
        if (!rows) {
            removeWork(work);
            return std::nullopt;
        }
        reached(Step::Copied);
        // The new file is flushed before the backup and the rename, so data.mdb never names data
        // that is not yet on disk.
        flushFile(work);
        reached(Step::Flushed);

        // When movedAway is false, a hard link keeps data.mdb in place until the rename swaps in
        // the new file in one step.
        const auto [backup, movedAway] = keepJetFile(path);
        reached(Step::BackedUp);
        // If the rename fails, a moved Jet file is moved back, or the extra link is removed, so
        // data.mdb goes on naming the Jet file.
        if (!replaceFile(work, path)) {
            const QString error = lastError();
            if (movedAway)
                replaceFile(backup, path);
            else
                QFile::remove(backup);
            throw QuorvaneError(QStringLiteral("新数据库无法改名为 data.mdb：%1").arg(error));
        }
        flushDirectory(QFileInfo(path).absolutePath());
        reached(Step::Replaced);
        return Result{*rows, backup};
    } catch (...) {
        // Any failure, including one from keepJetFile or flushFile, removes the work files before
        // the exception goes on.
        removeWork(work);
        throw;
    }
}

} // namespace jetconvert
