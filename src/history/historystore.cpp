#include "history/historystore.h"

#include "common/datetext.h"
#include "common/quorvaneerror.h"
#include "history/dataschema.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace {

// How long a statement waits for a database another copy of the tool holds.
constexpr int BusyTimeoutMs = 5000;

QString cannotRead(const QString& path, const QString& reason) {
    return QStringLiteral("无法读取 data.mdb：%1（%2）").arg(reason, QFileInfo(path).absoluteFilePath());
}

// Why the file cannot be an SQLite database, judged from the outside only, so
// that nothing is ever written into another program's file. Empty when it
// looks like one.
QString whyNotADatabase(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("文件不存在");
    if (info.isDir())
        return QStringLiteral("这是一个目录，不是数据库文件");
    if (info.size() == 0) {
        // A database whose pages all still sit in its write-ahead log.
        if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
            return {};
        return QStringLiteral("文件是空的（0 字节），不是 SQLite 数据库");
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("文件打不开：%1").arg(f.errorString());
    const QByteArray head = f.read(32);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return {};
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return QStringLiteral("这是 Access (Jet) 数据库文件，本程序只能读取 SQLite 3 数据库");
    return QStringLiteral("文件不是 SQLite 3 数据库（文件头不符）");
}

void bindText(sqlite3_stmt* s, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, column)) : QString();
}

// Digits and separators where "yyyy-MM-dd HH:mm:ss" has them.
bool hasStoredForm(const char* t, int size) {
    if (size != 19)
        return false;
    for (int i = 0; i < 19; ++i) {
        const char c = t[i];
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? c != (i < 10 ? '-' : i == 10 ? ' ' : ':') : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// riqi as the tool shows it; a text in some other form is shown as it is.
QString riqiText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    const int size = sqlite3_column_bytes(s, column);
    // The form the tool writes is already its display text, except at
    // midnight; reading a history of thousands of rows stays cheap that way.
    if (text && hasStoredForm(text, size) && std::memcmp(text + 11, "00:00:00", 8) != 0)
        return QString::fromLatin1(text, size);
    const QString stored = text ? QString::fromUtf8(text, size) : QString();
    if (const auto when = datetext::parse(stored))
        return datetext::display(*when);
    return stored;
}

// Leaves a cached statement ready for its next use.
struct Use {
    sqlite3_stmt* s;
    ~Use() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// The six value fields in column order, as the select lists name them.
const char* const ValueFields = "baidu, google, yahoo, pr, sogou, alexa";

} // namespace

const char* HistoryStore::fieldName(Field f) {
    static const char* const names[] = {"baidu", "google", "yahoo", "pr", "sogou", "alexa"};
    return names[int(f)];
}

void HistoryStore::createEmpty(const QString& path, const QByteArray& schemaSql) {
    const auto failed = [&path](const QString& reason) {
        return QuorvaneError(QStringLiteral("无法创建 data.mdb：%1（%2）").arg(reason, path));
    };
    if (QFileInfo::exists(path))
        throw failed(QStringLiteral("文件已存在"));
    // Built under a name of its own and renamed when complete, so that a
    // failure part-way never leaves a data.mdb without table Data.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(part.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, ("BEGIN;" + schemaSql + "\n;COMMIT;").constData(), nullptr, nullptr, nullptr);
    const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK)
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        throw failed(reason);
    }
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        throw failed(QStringLiteral("无法改名"));
    }
}

HistoryStore::HistoryStore(QString path) : path_(std::move(path)) {}

HistoryStore::~HistoryStore() {
    close();
}

void HistoryStore::close() {
    sqlite3_finalize(import_);
    import_ = nullptr;
    for (auto& [sql, s] : statements_)
        sqlite3_finalize(s);
    statements_.clear();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

void HistoryStore::open() {
    if (db_)
        return;
    const QString why = whyNotADatabase(path_);
    if (!why.isEmpty())
        throw QuorvaneError(cannotRead(path_, why));

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw QuorvaneError(cannotRead(path_, message));
    }
    applyWaits(db);

    // Reading the schema proves the file is a sound database before anything
    // is written to it.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        QString reason;
        switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            reason = QStringLiteral("文件已损坏或不是 SQLite 3 数据库（%1）")
                         .arg(QString::fromUtf8(sqlite3_errmsg(db)));
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            reason = QStringLiteral("数据库被另一个正在运行的程序锁定");
            break;
        default:
            reason = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_close_v2(db);
        throw QuorvaneError(cannotRead(path_, reason));
    }

    // Write-ahead logging: each appended row is its own commit and survives a
    // crash of the program without a disk flush per row. Where the file
    // system cannot have it, the database keeps its own journal mode.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    db_ = db;
}

namespace {

// Waits for a locked database only until the deadline; called from C.
int waitUntil(void* deadline, int) noexcept {
    const auto until = *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    sqlite3_sleep(
        int(std::min<qint64>(20, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1)));
    return 1;
}

} // namespace

void HistoryStore::limitWaits(int totalMs) {
    waitDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    applyWaits(db_);
}

void HistoryStore::usualWaits() {
    waitDeadline_.reset();
    applyWaits(db_);
}

void HistoryStore::applyWaits(sqlite3* db) {
    if (!db)
        return;
    if (waitDeadline_)
        sqlite3_busy_handler(db, waitUntil, &*waitDeadline_);
    else
        sqlite3_busy_timeout(db, BusyTimeoutMs);
}

void HistoryStore::checkpoint() {
    if (db_)
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void HistoryStore::updateSchema() {
    if (!db_)
        return;
    // Each may fail on its own (the field or index exists, the file is
    // locked); none of that stops the tool.
    sqlite3_exec(db_, "ALTER TABLE Data ADD alexa INT NULL DEFAULT 0", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "ALTER TABLE Data ADD pr INT NULL DEFAULT 0", nullptr, nullptr, nullptr);
    // The per-site statements read one site's rows in riqi order, matching
    // site without regard to ASCII letter case; an index from an earlier
    // version that compares with case is rebuilt.
    bool oldIndex = false;
    sqlite3_exec(
        db_,
        "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = 'Data_site_riqi' AND sql NOT LIKE "
        "'%COLLATE NOCASE%'",
        [](void* found, int, char**, char**) {
            *static_cast<bool*>(found) = true;
            return 0;
        },
        &oldIndex, nullptr);
    if (oldIndex)
        sqlite3_exec(db_, "DROP INDEX Data_site_riqi", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "CREATE INDEX IF NOT EXISTS Data_site_riqi ON Data(site COLLATE NOCASE, riqi)", nullptr,
                 nullptr, nullptr);
}

std::vector<std::string> HistoryStore::preparedStatements() const {
    std::vector<std::string> out;
    for (const auto& [sql, s] : statements_)
        out.push_back(sql);
    return out;
}

void HistoryStore::fail(const QString& what) const {
    const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("数据库没有打开");
    throw QuorvaneError(QStringLiteral("%1：%2").arg(what, detail));
}

sqlite3_stmt* HistoryStore::statement(const std::string& sql) {
    open();
    if (auto it = statements_.find(sql); it != statements_.end())
        return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(s);
        fail(QStringLiteral("data.mdb 的表 Data 无法使用"));
    }
    statements_.emplace(sql, s);
    return s;
}

std::optional<HistoryStore::Latest> HistoryStore::latest(const QString& site) {
    sqlite3_stmt* s =
        statement(std::string("SELECT riqi, ") + ValueFields +
                  " FROM Data WHERE site = ?1 COLLATE NOCASE ORDER BY riqi DESC, 编号 DESC LIMIT 1");
    Use use{s};
    bindText(s, 1, site);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("读取 %1 的最新记录失败").arg(site));
    Latest latest;
    latest.riqi = riqiText(s, 0);
    for (int i = 0; i < FieldCount; ++i) {
        if (sqlite3_column_type(s, i + 1) != SQLITE_NULL)
            latest.values[i] = sqlite3_column_int64(s, i + 1);
    }
    return latest;
}

std::vector<HistoryStore::HistoryRow> HistoryStore::history(const QString& site) {
    sqlite3_stmt* s = statement(std::string("SELECT 编号, riqi, ") + ValueFields +
                                " FROM Data WHERE site = ?1 COLLATE NOCASE ORDER BY riqi DESC, 编号 DESC");
    Use use{s};
    bindText(s, 1, site);
    std::vector<HistoryRow> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        HistoryRow& row = rows.emplace_back();
        row.id = columnText(s, 0);
        row.riqi = riqiText(s, 1);
        for (int i = 0; i < FieldCount; ++i)
            row.values[i] = columnText(s, i + 2);
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取 %1 的历史记录失败").arg(site));
    return rows;
}

void HistoryStore::deleteRow(const QString& id) {
    bool ok = false;
    const qint64 key = id.toLongLong(&ok);
    if (!ok)
        throw QuorvaneError(QStringLiteral("历史记录的编号无效：%1").arg(id));
    sqlite3_stmt* s = statement("DELETE FROM Data WHERE 编号 = ?1");
    Use use{s};
    sqlite3_bind_int64(s, 1, key);
    if (sqlite3_step(s) != SQLITE_DONE)
        fail(QStringLiteral("删除历史记录 %1 失败").arg(id));
}

QString HistoryStore::maxOf(Field field, const QString& site) {
    sqlite3_stmt* s = statement(std::string("SELECT max(") + fieldName(field) +
                                ") AS maxint FROM Data WHERE site = ?1 COLLATE NOCASE");
    Use use{s};
    bindText(s, 1, site);
    if (sqlite3_step(s) != SQLITE_ROW)
        fail(QStringLiteral("读取 %1 的最大值失败").arg(site));
    return columnText(s, 0);
}

std::vector<HistoryStore::CurvePoint> HistoryStore::curve(Field field, const QString& site) {
    sqlite3_stmt* s =
        statement(std::string("SELECT ") + fieldName(field) +
                  ", riqi FROM Data WHERE site = ?1 COLLATE NOCASE ORDER BY riqi DESC, 编号 DESC");
    Use use{s};
    bindText(s, 1, site);
    std::vector<CurvePoint> points;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        points.push_back({columnText(s, 0), riqiText(s, 1)});
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取 %1 的曲线数据失败").arg(site));
    return points;
}

namespace {

// riqi as a full date text; a text in some other form as it is.
void readStoredRiqi(sqlite3_stmt* s, int column, QString& out) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    const int size = sqlite3_column_bytes(s, column);
    if (text && hasStoredForm(text, size)) {
        out = QString::fromLatin1(text, size);
        return;
    }
    out = text ? QString::fromUtf8(text, size) : QString();
    if (const auto when = datetext::parse(out))
        out = datetext::fromDateTime(*when);
}

} // namespace

void HistoryStore::eachRow(const QString* site, const std::function<void(const ExportRow&)>& take) {
    const std::string columns = std::string("SELECT site, riqi, ") + ValueFields + " FROM Data";
    sqlite3_stmt* s = site ? statement(columns + " WHERE site = ?1 ORDER BY riqi, 编号")
                           : statement(columns + " ORDER BY site, riqi, 编号");
    Use use{s};
    if (site)
        bindText(s, 1, *site);
    ExportRow row;
    QByteArray lastSite;
    bool haveSite = false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // Rows come grouped by site: its text is decoded once per site.
        const auto* siteText = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const QByteArrayView siteBytes(siteText, siteText ? sqlite3_column_bytes(s, 0) : 0);
        if (!haveSite || siteBytes != lastSite) {
            haveSite = true;
            lastSite = siteBytes.toByteArray();
            row.site = QString::fromUtf8(siteBytes);
        }
        readStoredRiqi(s, 1, row.riqi);
        for (int i = 0; i < FieldCount; ++i)
            row.values[i] = columnText(s, i + 2);
        take(row);
    }
    if (rc != SQLITE_DONE)
        fail(site ? QStringLiteral("读取 %1 的历史记录失败").arg(*site) : QStringLiteral("读取历史记录失败"));
}

namespace {
const char* const InsertRow = "INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) VALUES "
                              "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
}

void HistoryStore::openTable() {
    // Only the table itself: a field it lacks fails the row that sets it.
    statement("SELECT 1 FROM Data LIMIT 0");
}

namespace {

// riqi as it is stored; empty when the text is no date. The form the tool
// writes is checked field by field, which keeps saving thousands of rows cheap.
QString storedRiqi(const QString& text) {
    const QByteArray latin = text.toLatin1();
    if (hasStoredForm(latin.constData(), int(latin.size()))) {
        const auto num = [&latin](int at, int len) { return latin.mid(at, len).toInt(); };
        if (QDate::isValid(num(0, 4), num(5, 2), num(8, 2)) &&
            QTime::isValid(num(11, 2), num(14, 2), num(17, 2)))
            return text;
    }
    const auto when = datetext::parse(text);
    return when ? datetext::fromDateTime(*when) : QString();
}

} // namespace

void HistoryStore::append(const NewRow& row) {
    // The whole row is checked before anything is written, so a row that
    // fails leaves nothing behind.
    const QString riqi = storedRiqi(row.riqi);
    if (riqi.isEmpty())
        throw QuorvaneError(QStringLiteral("日期无法识别：%1").arg(row.riqi));
    sqlite3_stmt* s = statement(InsertRow);
    Use use{s};
    bindText(s, 1, row.site);
    bindText(s, 2, riqi);
    for (int i = 0; i < FieldCount; ++i)
        sqlite3_bind_int(s, i + 3, row.values[i]);
    if (sqlite3_step(s) != SQLITE_DONE)
        fail(QStringLiteral("保存 %1 失败").arg(row.site));
}

void HistoryStore::exec(const char* sql, const QString& what) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(what);
}

void HistoryStore::create() {
    close();
    // An empty file made here, never one that was there: SQLite would take
    // an existing file as its own.
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw QuorvaneError(QStringLiteral("无法建立新数据库 %1：%2")
                                .arg(QFileInfo(path_).absoluteFilePath(), file.errorString()));
    file.close();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        throw QuorvaneError(QStringLiteral("无法建立新数据库 %1：%2").arg(path_, message));
    }
    db_ = db;
    exec(dataschema::sql().toStdString().c_str(), QStringLiteral("无法建立表 Data"));
}

void HistoryStore::beginImport(bool withPr, bool withAlexa) {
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
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL", -1,
                           &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    for (const std::string& name : indexes) {
        std::string quoted;
        for (char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        exec(("DROP INDEX \"" + quoted + "\"").c_str(), QStringLiteral("无法写入新数据库"));
    }

    std::string sql = "INSERT INTO Data (编号, site, riqi, baidu, google, yahoo, sogou";
    std::string params = "?1, ?2, ?3, ?4, ?5, ?6, ?8";
    if (withPr) {
        sql += ", pr";
        params += ", ?7";
    }
    if (withAlexa) {
        sql += ", alexa";
        params += ", ?9";
    }
    sql += ") VALUES (" + params + ")";
    sqlite3_finalize(import_);
    import_ = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &import_, nullptr) != SQLITE_OK)
        fail(QStringLiteral("无法写入新数据库"));
}

void HistoryStore::importRow(const ImportRow& row) {
    sqlite3_stmt* s = import_;
    if (!s)
        throw QuorvaneError(QStringLiteral("新数据库没有开始写入"));
    Use use{s};
    sqlite3_bind_int64(s, 1, row.id);
    if (row.site.isNull())
        sqlite3_bind_null(s, 2);
    else
        bindText(s, 2, row.site);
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
        sqlite3_bind_text(s, 3, text, n, SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(s, 3);
    }
    // Parameters 4 to 9 in column order: baidu, google, yahoo, pr, sogou, alexa.
    for (int i = 0; i < FieldCount; ++i) {
        if (row.values[i])
            sqlite3_bind_int64(s, 4 + i, *row.values[i]);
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
    sqlite3_stmt* s = nullptr;
    qint64 rows = -1;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM Data", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        rows = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    if (rows < 0)
        fail(QStringLiteral("无法清点新数据库的记录"));
    return rows;
}
