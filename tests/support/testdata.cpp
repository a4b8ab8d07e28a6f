#include "support/testdata.h"

#include "common/gbk.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"

#include <QFile>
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
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    sqlite3_close(db);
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
    while (*tail) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        if (!s)
            break;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            QStringList fields;
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                fields << (sqlite3_column_type(s, c) == SQLITE_NULL
                               ? QStringLiteral("<null>")
                               : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c))));
            out << fields.join(u'|');
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    return out;
}

QStringList sql(const QString& path, const QString& text) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(db, 5000);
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
    for (int r = 0; r < model.count(); ++r)
        out << model.subItem(r, sub);
    return out;
}

} // namespace testdata
