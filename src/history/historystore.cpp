#include "history/historystore.h"

#include "common/datetext.h"
#include "common/quorvaneerror.h"
#include "history/storesql.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <string_view>

using namespace storesql;

// The value fields of the list, in the enum's order.
static_assert(HistoryStore::FieldCount == int(HistoryStore::Field::alexa) + 1);
static_assert(std::string_view(historyfields::value(int(HistoryStore::Field::baidu)).name) == "baidu");
static_assert(std::string_view(historyfields::value(int(HistoryStore::Field::google)).name) == "google");
static_assert(std::string_view(historyfields::value(int(HistoryStore::Field::yahoo)).name) == "yahoo");
static_assert(std::string_view(historyfields::value(int(HistoryStore::Field::pr)).name) == "pr");
static_assert(std::string_view(historyfields::value(int(HistoryStore::Field::sogou)).name) == "sogou");
static_assert(std::string_view(historyfields::value(int(HistoryStore::Field::alexa)).name) == "alexa");

namespace {

// How long a statement waits for a database another copy of the tool holds.
constexpr int BusyTimeoutMs = 5000;

// Why the file cannot be an SQLite database, judged from the outside only, so
// that nothing is ever written into a file that is no SQLite database. Empty
// when it looks like one.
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

// The value fields in column order, as the select lists name them.
const std::string ValueFields = [] {
    std::string list;
    for (std::size_t i = 0; i < historyfields::ValueCount; ++i)
        list += (i ? ", " : "") + std::string(historyfields::value(i).name);
    return list;
}();

// Appends one row: site, riqi and the value fields in column order.
const std::string InsertRow = [] {
    std::string names;
    std::string params;
    int n = 0;
    for (const historyfields::Field& f : historyfields::All) {
        if (f.kind == historyfields::Kind::Key)
            continue; // the database assigns it
        names += (n ? ", " : "") + std::string(f.name);
        params += (n ? ", ?" : "?") + std::to_string(n + 1);
        ++n;
    }
    return "INSERT INTO Data (" + names + ") VALUES (" + params + ")";
}();

} // namespace

const char* HistoryStore::fieldName(Field f) {
    return historyfields::value(std::size_t(f)).name;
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
        const QString why = reason(db, rc);
        sqlite3_close_v2(db);
        throw QuorvaneError(cannotRead(path_, why));
    }

    db_ = db;
    try {
        // Before the journal mode below, so that a refused file is not
        // written to at all.
        upgradeSchema();
    } catch (...) {
        close();
        throw;
    }

    // Write-ahead logging: each appended row is its own commit and survives a
    // crash of the program without a disk flush per row. Where the file
    // system cannot have it, the database keeps its own journal mode.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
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
        statement("SELECT riqi, " + ValueFields +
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
    sqlite3_stmt* s = statement("SELECT 编号, riqi, " + ValueFields +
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
    const std::string columns = "SELECT site, riqi, " + ValueFields + " FROM Data";
    sqlite3_stmt* s = site ? statement(columns + " WHERE site = ?1 COLLATE NOCASE ORDER BY riqi, 编号")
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
    for (int i = 0; i < FieldCount; ++i) {
        if (row.values[size_t(i)])
            sqlite3_bind_int(s, i + 3, *row.values[size_t(i)]);
        else
            sqlite3_bind_null(s, i + 3);
    }
    if (sqlite3_step(s) != SQLITE_DONE)
        fail(QStringLiteral("保存 %1 失败").arg(row.site));
}

void HistoryStore::exec(const char* sql, const QString& what) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(what);
}
