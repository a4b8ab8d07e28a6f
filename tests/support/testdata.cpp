#include "support/testdata.h"

#include "sites/siteconfig.h"

#include <QFile>
#include <QStringEncoder>
#include <sqlite3.h>
#include <stdexcept>

namespace testdata {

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
    QStringEncoder enc("GB18030");
    return enc.encode(SiteConfig::buildText(domains));
}

} // namespace testdata
