#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// data.mdb (SQLite 3): the one owner of the connection and of every statement
// the tool sends. Domains are always bound as parameters. Failures throw
// QuorvaneError with a plain message; callers decide what to show.
class HistoryStore {
public:
    // The six value fields in column order: 百度, 谷歌, 雅虎, 搜狗, PR值, Alexa排名.
    // The Sogou count lives in field pr and the PageRank in field sogou.
    enum class Field { baidu, google, yahoo, pr, sogou, alexa };
    static constexpr int FieldCount = 6;
    static const char* fieldName(Field f);

    // Makes a new database file at path from the schema script (table Data);
    // the file appears whole or not at all. Throws when it cannot be made or
    // when path already exists.
    static void createEmpty(const QString& path, const QByteArray& schemaSql);

    explicit HistoryStore(QString path); // does not open anything
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return db_ != nullptr; }

    // Opens the existing file (never creates it); throws when it cannot be
    // opened or is not a database. A file that is not a database is left
    // untouched. A database locked by another copy is waited for a few seconds.
    void open();
    void close();
    // Adds pr and alexa when missing and the (site, riqi) index; each failure
    // is ignored on its own.
    void updateSchema();

    // The newest row of a site: riqi display text and the six fields in
    // column order (nullopt for an empty field). nullopt when it has no rows.
    struct Latest {
        QString riqi;
        std::array<std::optional<qint64>, FieldCount> values;
    };
    std::optional<Latest> latest(const QString& site);

    // All rows of a site, newest first: 编号, riqi display text and the six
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

    // Appends one row; riqi is a date text (datetext form). Each appended row
    // is stored at once.
    struct NewRow {
        QString site;
        QString riqi;
        std::array<qint32, FieldCount> values;
    };
    void append(const NewRow& row);
    // Makes sure rows can be appended (table Data and its fields are there);
    // throws otherwise.
    void openTable();

private:
    sqlite3_stmt* statement(const std::string& sql);
    [[noreturn]] void fail(const QString& what) const;

    QString path_;
    sqlite3* db_ = nullptr;
    // Prepared once per connection, keyed by their text.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};
