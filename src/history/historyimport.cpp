// The store's import path: a new data.mdb made at once, and filled in one
// go (from an Access (Jet) data.mdb).
#include "history/historystore.h"

#include "common/quorvaneerror.h"
#include "history/dataschema.h"
#include "history/storesql.h"

#include <QFile>
#include <QFileInfo>

using namespace storesql;

namespace {

// Each field of the import statement takes the parameter of its place in the
// field list: ?1 编号, ?2 site, ?3 riqi, then the value fields.
constexpr int ValueParameter = int(historyfields::FirstValue) + 1;

void removeDatabaseFiles(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

void HistoryStore::create() {
    close();
    const QString shown = QFileInfo(path_).absoluteFilePath();
    const auto failed = [&shown](const QString& reason) {
        return QuorvaneError(QStringLiteral("无法建立新数据库：%1（%2）").arg(reason, shown));
    };
    // Never over a file that is there: SQLite would take it as its own.
    if (QFileInfo::exists(path_) || QFileInfo(path_).isSymLink())
        throw failed(QStringLiteral("文件已存在"));
    // Built under a name of its own and renamed when complete, so that a
    // failure part-way never leaves a file without table Data at path().
    const QString part = path_ + QStringLiteral(".part");
    removeDatabaseFiles(part);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(part.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, ("BEGIN;" + dataschema::sql() + "\n;COMMIT;").constData(), nullptr, nullptr,
                          nullptr);
    const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK)
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK) {
        removeDatabaseFiles(part);
        throw failed(why);
    }
    if (!QFile::rename(part, path_)) {
        removeDatabaseFiles(part);
        throw failed(QStringLiteral("无法改名"));
    }
    db = nullptr;
    rc = sqlite3_open_v2(path_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw failed(message);
    }
    applyWaits(db);
    db_ = db;
}

void HistoryStore::beginImport(const FieldSet& present) {
    for (int i = 0; i < FieldCount; ++i) {
        if (historyfields::value(i).required && !present[i])
            throw QuorvaneError(QStringLiteral("新数据库的记录缺少字段 %1")
                                    .arg(QString::fromUtf8(historyfields::value(i).name)));
    }
    open();
    // The new file is thrown away whole when anything fails, so it needs no
    // journal on disk; it is flushed once, after the commit.
    sqlite3_exec(db_, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    exec("BEGIN", QStringLiteral("无法开始写入新数据库"));
    // Indexes are built once at the end (the schema again); kept up row by
    // row they would cost more than the rows.
    std::vector<std::string> indexes;
    {
        OneShot s(db_, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
        if (!s.prepared())
            fail(QStringLiteral("无法写入新数据库"));
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    }
    for (const std::string& name : indexes) {
        std::string quoted;
        for (char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        exec(("DROP INDEX \"" + quoted + "\"").c_str(), QStringLiteral("无法写入新数据库"));
    }

    // 编号, site and riqi always; of the value fields those present.
    std::string names;
    std::string params;
    for (std::size_t f = 0; f < historyfields::All.size(); ++f) {
        if (f >= historyfields::FirstValue && !present[f - historyfields::FirstValue])
            continue;
        names += (names.empty() ? "" : ", ") + std::string(historyfields::All[f].name);
        params += (params.empty() ? "?" : ", ?") + std::to_string(f + 1);
    }
    const std::string sql = "INSERT INTO Data (" + names + ") VALUES (" + params + ")";
    sqlite3_finalize(import_);
    import_ = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &import_, nullptr) != SQLITE_OK)
        fail(QStringLiteral("无法写入新数据库"));
    importing_ = present;
}

void HistoryStore::importRow(const ImportRow& row) {
    sqlite3_stmt* s = import_;
    if (!s)
        throw QuorvaneError(QStringLiteral("新数据库没有开始写入"));
    Use use{s};
    sqlite3_bind_int64(s, int(historyfields::Id) + 1, row.id);
    if (row.site.isNull())
        sqlite3_bind_null(s, int(historyfields::Site) + 1);
    else
        bindText(s, int(historyfields::Site) + 1, row.site);
    if (row.riqi.isValid()) {
        // The stored form, "yyyy-MM-dd HH:mm:ss", written by hand: a million
        // rows through QDateTime::toString take seconds.
        const QDate d = row.riqi.date();
        const QTime t = row.riqi.time();
        char text[19];
        auto put = [&text](int at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                text[at + i] = char('0' + value % 10);
        };
        put(0, d.year(), 4);
        text[4] = '-';
        put(5, d.month(), 2);
        text[7] = '-';
        put(8, d.day(), 2);
        text[10] = ' ';
        put(11, t.hour(), 2);
        text[13] = ':';
        put(14, t.minute(), 2);
        text[16] = ':';
        put(17, t.second(), 2);
        const int n = 19;
        sqlite3_bind_text(s, int(historyfields::Riqi) + 1, text, n, SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(s, int(historyfields::Riqi) + 1);
    }
    // The value fields follow riqi in column order; one left out of the
    // statement keeps its default.
    for (int i = 0; i < FieldCount; ++i) {
        if (row.values[i] && importing_[i])
            sqlite3_bind_int64(s, ValueParameter + i, *row.values[i]);
    }
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return;
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        throw QuorvaneError(QStringLiteral("编号 %1 重复").arg(row.id));
    fail(QStringLiteral("写入新数据库失败（编号 %1）").arg(row.id));
}

qint64 HistoryStore::finishImport() {
    sqlite3_finalize(import_);
    import_ = nullptr;
    exec(dataschema::sql().toStdString().c_str(), QStringLiteral("无法为新数据库建立索引"));
    exec("COMMIT", QStringLiteral("无法写入新数据库"));
    qint64 rows = -1;
    OneShot s(db_, "SELECT count(*) FROM Data");
    if (s.prepared() && sqlite3_step(s.get()) == SQLITE_ROW)
        rows = sqlite3_column_int64(s.get(), 0);
    if (rows < 0)
        fail(QStringLiteral("无法清点新数据库的记录"));
    return rows;
}
