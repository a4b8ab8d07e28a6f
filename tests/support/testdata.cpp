/*
 * Lays test files and runs SQL on SQLite databases for the tests. createDataMdb runs the shared
 * schema script on a new file, and fillDataMdb builds on it: it drops the index, inserts made-up
 * rows in one transaction, then builds the index again. The two sql overloads run a text of
 * several statements and flatten each result row into a pipe-joined string; the path form opens
 * and closes its own connection around the other. The remaining functions are thin bridges to the
 * loopback server, the site config and the report model.
 */
#include "support/testdata.h"

#include "common/gbk.h"
#include "common/sourcetable.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"
#include "support/loopbackhttpserver.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <sqlite3.h>
#include <stdexcept>

namespace testdata {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

void createDataMdb(const QString& path) {
    QFile schema(QStringLiteral(QUORVANE_SOURCE_DIR "/scripts/data-schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("scripts/data-schema.sql cannot be read");
    const QByteArray sql = schema.readAll();
    sqlite3* db = nullptr;
    // Both failure paths end here. When sqlite3_open could not even allocate a handle, db stays
    // null and there is no error text to read.
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    sqlite3_close(db);
}

void fillDataMdb(const QString& path, int sites, const std::function<QString(int)>& domainOf,
                 const std::function<int(int)>& rowsOf) {
    // createDataMdb throws on a bad schema, so nothing below runs on a half-made file.
    createDataMdb(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // Filled without the index, which is built once at the end.
    sqlite3_exec(db, "DROP INDEX Data_site_riqi; PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Data (site, riqi, baidu, google, yahoo, pr, sogou, alexa) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &s, nullptr);
    // The fixed seed gives the same values on every run, so tests can compare results between
    // runs.
    QRandomGenerator rng(42);
    const QDateTime start(QDate(2020, 1, 1), QTime(10, 0, 0));
    for (int i = 0; i < sites; ++i) {
        const QByteArray site = domainOf(i).toUtf8();
        const int rows = rowsOf(i);
        for (int r = 0; r < rows; ++r) {
            // Row r is r*6 hours after the start: r = 4 gives 2020-01-02 10:00:00.
            const QByteArray riqi =
                start.addSecs(qint64(r) * 6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            sqlite3_bind_text(s, 1, site.constData(), int(site.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, riqi.constData(), int(riqi.size()), SQLITE_TRANSIENT);
            // One value per parameter from ?3 upward. bounded(-2, 100000) yields -2 to 99999, so
            // the special values -2 and -1 appear among the counts.
            for (int k = 0; k < sourcetable::SourceCount; ++k)
                sqlite3_bind_int(s, 3 + k, int(rng.bounded(-2, 100000)));
            sqlite3_step(s);
            // Reset lets the one prepared statement run again with the next row's bindings.
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(s);
    // The index is built once over all rows, after the commit. The truncating checkpoint empties
    // the WAL file, so data.mdb alone holds every row.
    sqlite3_exec(db,
                 "COMMIT; CREATE INDEX Data_site_riqi ON Data(site COLLATE NOCASE, riqi); "
                 "PRAGMA wal_checkpoint(TRUNCATE)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void answerEverySource(LoopbackHttpServer& server) {
    const QByteArray page = gbk::encode(QStringLiteral(
        "百度一下，找到相关网页约1,234篇 总共约为 <b>55</b> 个 共 <strong>7</strong> 条 <span>找到 9 个"));
    // The fallback answers every request path with the same body, so each engine's parser and the
    // rank query find their figures in one page.
    server.setFallback([page](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Reply::ok(page +
                                             "<client_pr>4</client_pr><client_alexa>321</client_alexa>");
    });
}

QByteArray configXml(const QStringList& domains) {
    return gbk::encode(SiteConfig::buildText(domains));
}

QStringList configSites(const QString& path) {
    SiteConfig c(path);
    c.load();
    QStringList out;
    for (const auto& e : c.entries())
        out << e.value_or(QStringLiteral("<none>"));
    return out;
}

QStringList sql(sqlite3* db, const QString& text) {
    QStringList out;
    const QByteArray utf8 = text.toUtf8();
    const char* tail = utf8.constData();
    // tail advances past each prepared statement, so a text of several statements runs in order
    // until its end.
    while (*tail) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // A null statement with OK means only blanks or comments were left.
        if (!s)
            break;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            QStringList fields;
            // NULL is written "<null>", so it is never confused with an empty text.
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                fields << (sqlite3_column_type(s, c) == SQLITE_NULL
                               ? QStringLiteral("<null>")
                               : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c))));
            out << fields.join(u'|');
        }
        sqlite3_finalize(s);
        // The statement is finalized before the check, so it is released on the error path too.
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    return out;
}

QStringList sql(const QString& path, const QString& text) {
    sqlite3* db = nullptr;
    // The file is created if absent. The busy time-out waits up to 5 s when another connection
    // holds a lock, instead of failing at once.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    // The connection is closed on both paths, and the error is passed on to the caller.
    try {
        QStringList out = sql(db, text);
        sqlite3_close(db);
        return out;
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
}

QStringList column(const ReportTableModel& model, int sub) {
    QStringList out;
    // Rows are read in model order, top to bottom, one sub-item each.
    for (int r = 0; r < model.count(); ++r)
        out << model.subItem(r, sub);
    return out;
}

} // namespace testdata
