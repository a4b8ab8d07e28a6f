// The schema version of data.mdb (PRAGMA user_version) and the steps that
// bring an older file up to it. A file without a version is any data.mdb
// written before versions were kept: a table Data with at least the
// required fields, perhaps already with pr and alexa, perhaps with an index
// that compares site with letter case. So every step looks at the table
// before it changes it.
#include "history/historystore.h"

#include "common/quorvaneerror.h"
#include "history/storesql.h"

#include <QStringList>
#include <string>

using namespace storesql;

namespace {

// The field's declaration as an added column: an integer that may be empty,
// with its default.
std::string addedColumn(HistoryStore::Field field) {
    const historyfields::Field& f = historyfields::value(std::size_t(field));
    std::string sql = std::string("ALTER TABLE Data ADD ") + f.name + " INT NULL";
    if (f.defaultValue)
        sql += std::string(" DEFAULT ") + f.defaultValue;
    return sql;
}

bool hasColumn(sqlite3* db, const char* name) {
    OneShot s(db, "SELECT 1 FROM pragma_table_info('Data') WHERE name = ?1 COLLATE NOCASE");
    if (!s.prepared())
        return false;
    sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

// The SQL of a schema object; nullopt when there is none of that type and name.
std::optional<QString> schemaSql(sqlite3* db, const char* type, const char* name) {
    OneShot s(db, "SELECT coalesce(sql, '') FROM sqlite_schema WHERE type = ?1 AND name = ?2 COLLATE NOCASE");
    if (!s.prepared())
        return std::nullopt;
    sqlite3_bind_text(s.get(), 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(s.get(), 2, name, -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return columnText(s.get(), 0);
}

// Runs sql; the result code of the first statement that fails.
int run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// One upgrade step: what it does (for a message), whether the table still
// needs it (reading only), and the change itself (a result code).
struct Step {
    int version; // the version a file has once this step is done
    const char* what;
    bool (*needed)(sqlite3*);
    int (*apply)(sqlite3*);
};

// The Sogou count (pr) and the Alexa rank came after the first tables; they
// are added in the order earlier start-ups added them.
constexpr HistoryStore::Field Step1Fields[] = {HistoryStore::Field::alexa, HistoryStore::Field::pr};

// The per-site statements read one site's rows in riqi order, matching site
// without regard to ASCII letter case; the first index compared with case.
constexpr const char* SiteIndex = "CREATE INDEX Data_site_riqi ON Data(site COLLATE NOCASE, riqi)";

const Step Steps[] = {
    {1, "加入字段 alexa 和 pr",
     [](sqlite3* db) {
         for (HistoryStore::Field f : Step1Fields)
             if (!hasColumn(db, HistoryStore::fieldName(f)))
                 return true;
         return false;
     },
     [](sqlite3* db) {
         for (HistoryStore::Field f : Step1Fields) {
             if (hasColumn(db, HistoryStore::fieldName(f)))
                 continue;
             if (const int rc = run(db, addedColumn(f)); rc != SQLITE_OK)
                 return rc;
         }
         return SQLITE_OK;
     }},
    {2, "按网站（不分大小写）和日期建立索引",
     [](sqlite3* db) {
         const auto index = schemaSql(db, "index", "Data_site_riqi");
         return !index || !index->contains(QStringLiteral("COLLATE NOCASE"), Qt::CaseInsensitive);
     },
     [](sqlite3* db) {
         if (const int rc = run(db, "DROP INDEX IF EXISTS Data_site_riqi"); rc != SQLITE_OK)
             return rc;
         return run(db, SiteIndex);
     }},
};

static_assert(std::size(Steps) == HistoryStore::SchemaVersion, "one step per version, the last one current");

int userVersion(sqlite3* db, int& version) {
    OneShot s(db, "PRAGMA user_version");
    if (!s.prepared())
        return s.prepareResult() ? s.prepareResult() : SQLITE_ERROR;
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW)
        return rc;
    version = sqlite3_column_int(s.get(), 0);
    return SQLITE_OK;
}

int stampVersion(sqlite3* db) {
    return run(db, "PRAGMA user_version = " + std::to_string(HistoryStore::SchemaVersion));
}

} // namespace

void HistoryStore::upgradeSchema() {
    const auto refuseNewer = [this](int version) {
        return QuorvaneError(cannotRead(
            path_, QStringLiteral("文件的格式版本为 %1，比本程序支持的版本 %2 新，应由更新的 Quorvane "
                                  "打开；本程序没有改动这个文件")
                       .arg(version)
                       .arg(SchemaVersion)));
    };
    int version = 0;
    if (const int rc = userVersion(db_, version); rc != SQLITE_OK)
        throw QuorvaneError(cannotRead(path_, reason(db_, rc)));
    if (version < 0)
        throw QuorvaneError(cannotRead(
            path_, QStringLiteral("文件的格式版本 %1 无法识别；本程序没有改动这个文件").arg(version)));
    if (version > SchemaVersion)
        throw refuseNewer(version);
    if (version == SchemaVersion)
        return;
    // Without table Data there is nothing to upgrade; the statements that
    // need the table say it is missing.
    if (!schemaSql(db_, "table", "Data"))
        return;

    // Looked at first without taking the write lock: a file whose table
    // needs nothing but the version number is not held up by another
    // program writing to it, nor refused when it is read-only. Its number
    // is written when it can be, at a later start otherwise.
    const Step* current = nullptr;
    for (const Step& step : Steps) {
        if (step.version > version && step.needed(db_)) {
            current = &step;
            break;
        }
    }
    if (!current) {
        stampVersion(db_);
        return;
    }

    const auto failed = [this, &current](int rc) {
        const QString why = reason(db_, rc);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return QuorvaneError(
            QStringLiteral("无法升级 data.mdb 的表结构（第 %1 步，%2）：%3（%4）")
                .arg(current->version)
                .arg(QString::fromUtf8(current->what), why, QFileInfo(path_).absoluteFilePath()));
    };
    if (const int rc = run(db_, "BEGIN IMMEDIATE"); rc != SQLITE_OK)
        throw failed(rc);
    // Another copy of the program may have upgraded it meanwhile.
    if (const int rc = userVersion(db_, version); rc != SQLITE_OK)
        throw failed(rc);
    if (version >= SchemaVersion) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (version > SchemaVersion)
            throw refuseNewer(version);
        return;
    }
    for (const Step& step : Steps) {
        if (step.version <= version || !step.needed(db_))
            continue;
        current = &step;
        if (const int rc = step.apply(db_); rc != SQLITE_OK)
            throw failed(rc);
    }
    if (const int rc = stampVersion(db_); rc != SQLITE_OK)
        throw failed(rc);
    if (const int rc = run(db_, "COMMIT"); rc != SQLITE_OK)
        throw failed(rc);
}
