#pragma once

#include "history/historyfields.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <bitset>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// data.mdb (SQLite 3): the one owner of the connection and of every statement
// the tool sends. Domains are always bound as parameters. Failures throw
// QuorvaneError with a plain message; callers decide what to show.
// The statements live in three files: historystore.cpp (opening, reading,
// appending), historyupgrade.cpp (the schema version and its upgrade steps)
// and historyimport.cpp (a new file, filled in one go).
class HistoryStore {
public:
    // The value fields in column order (historyfields.h): 百度, 谷歌, 雅虎,
    // 搜狗, PR值, Alexa排名. The Sogou count lives in field pr and the PageRank
    // in field sogou.
    enum class Field { baidu, google, yahoo, pr, sogou, alexa };
    static constexpr int FieldCount = int(historyfields::ValueCount);
    static const char* fieldName(Field f);
    // Value fields by their place in column order.
    using FieldSet = std::bitset<FieldCount>;

    // The schema version this program writes (PRAGMA user_version, also set
    // by scripts/data-schema.sql). An older data.mdb is upgraded step by step
    // when it is opened; a newer one is refused.
    static constexpr int SchemaVersion = 2;

    explicit HistoryStore(QString path); // does not open anything
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return db_ != nullptr; }

    // Opens the existing file (never creates it) and brings table Data up to
    // SchemaVersion, all steps in one transaction. Throws, and stays closed,
    // when the file cannot be opened, is not a database, has a newer schema
    // version, or cannot be upgraded; a file refused for one of these reasons
    // is left untouched. A database locked by another copy is waited for a
    // few seconds.
    void open();
    // From now on every wait for a database locked by another program ends
    // by this many milliseconds from now, all waits together (start-up);
    // usualWaits() goes back to a few seconds per statement.
    void limitWaits(int totalMs);
    void usualWaits();
    void close();

    // The newest row of a site: riqi display text and the value fields in
    // column order (nullopt for an empty field). nullopt when it has no rows.
    struct Latest {
        QString riqi;
        std::array<std::optional<qint64>, FieldCount> values;
    };
    std::optional<Latest> latest(const QString& site);

    // All rows of a site, newest first: 编号, riqi display text and the value
    // fields as text (empty for an empty field), in column order.
    struct HistoryRow {
        QString id;
        QString riqi;
        std::array<QString, FieldCount> values;
    };
    std::vector<HistoryRow> history(const QString& site);

    // Removes the row with that 编号.
    void deleteRow(const QString& id);

    // The largest value of a field among a site's rows, as text; empty when
    // the site has no rows.
    QString maxOf(Field field, const QString& site);

    // A field and riqi of each of a site's rows, newest first; the value text
    // is empty for an empty field.
    struct CurvePoint {
        QString value;
        QString riqi;
    };
    std::vector<CurvePoint> curve(Field field, const QString& site);

    // Steps through the rows of one site, or of every site when site is
    // nullptr (ordered by site), oldest first, handing each to take: site,
    // riqi as a full date text ("2026-12-12 00:00:00" at midnight too; a riqi
    // that is no date as it is stored) and the value fields as text in column
    // order (empty for an empty field). The row handed on is reused for the
    // next one; memory does not grow with the number of rows. Whatever take
    // throws ends the walk and leaves here.
    struct ExportRow {
        QString site;
        QString riqi;
        std::array<QString, FieldCount> values;
    };
    void eachRow(const QString* site, const std::function<void(const ExportRow&)>& take);

    // Appends one row; riqi is a date text (datetext form), a value left
    // empty is stored as NULL. Each appended row is stored at once.
    struct NewRow {
        QString site;
        QString riqi;
        std::array<std::optional<qint32>, FieldCount> values;
    };
    void append(const NewRow& row);
    // Folds the write-ahead log back into data.mdb and empties it, so that
    // data.mdb alone holds every row saved so far (also when copied while the
    // tool runs or after it was killed). Failures are ignored: the rows are
    // then still safe in the log.
    void checkpoint();
    // Makes sure table Data is there; throws otherwise. Fields it lacks
    // make append() throw.
    void openTable();

    // The texts of the statements prepared so far, for looking at their plans.
    std::vector<std::string> preparedStatements() const;
    // ---- a new file (historyimport.cpp) ----
    // Makes a new database at path() with table Data as scripts/data-schema.sql
    // has it, at SchemaVersion, and leaves it open. The file is built under
    // another name and appears whole or not at all. Throws when path() exists
    // or the file cannot be made.
    void create();
    // Fills the new file in one go, e.g. from an Access (Jet) data.mdb.
    // Starts one transaction for all rows; present holds the value fields the
    // rows carry. A value field left out gets its default; a required one
    // (historyfields.h) cannot be left out.
    void beginImport(const FieldSet& present);
    struct ImportRow {
        qint64 id = 0;  // 编号, kept as it was
        QString site;   // a null QString is stored as NULL
        QDateTime riqi; // its date and time as they read; invalid is NULL
        std::array<std::optional<qint64>, FieldCount> values;
    };
    void importRow(const ImportRow& row);
    // Builds the indexes, commits, and returns the number of rows the file
    // holds. Nothing of the rows is stored before this.
    qint64 finishImport();

private:
    // historyupgrade.cpp: refuses a newer schema, upgrades an older one.
    void upgradeSchema();
    sqlite3_stmt* statement(const std::string& sql);
    void exec(const char* sql, const QString& what);
    [[noreturn]] void fail(const QString& what) const;

    QString path_;
    void applyWaits(sqlite3* db);

    sqlite3* db_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> waitDeadline_;
    // Prepared once per connection, keyed by their text.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    sqlite3_stmt* import_ = nullptr; // the insert of an import, while one runs
    FieldSet importing_;             // the value fields it sets
};
