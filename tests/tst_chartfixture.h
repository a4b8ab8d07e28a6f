#pragma once

// A main window over a data.mdb laid by the test, for the chart's tests.

#include "shell/ui/tform1.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QTest>
#include <memory>
#include <optional>
#include <sqlite3.h>

class ChartFixture : public WindowFixture {
public:
    // data.mdb with table Data as the tool keeps it.
    void createDatabase() { layDataMdb(); }

    // One row of a site; field is one of the value fields, value nullopt for
    // an empty (NULL) field.
    void addRow(const QString& site, const QString& riqi, const char* field, std::optional<qint64> value) {
        sqlite3* db = openDb();
        const QByteArray sql = QByteArray("INSERT INTO Data (site, riqi, ") + field + ") VALUES (?1, ?2, ?3)";
        sqlite3_stmt* s = nullptr;
        QCOMPARE_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr), SQLITE_OK);
        const QByteArray siteUtf8 = site.toUtf8(), riqiUtf8 = riqi.toUtf8();
        sqlite3_bind_text(s, 1, siteUtf8.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, riqiUtf8.constData(), -1, SQLITE_TRANSIENT);
        if (value)
            sqlite3_bind_int64(s, 3, *value);
        else
            sqlite3_bind_null(s, 3);
        QCOMPARE_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    // A run of rows, oldest first, one day apart from 2024-03-01 12:00:00.
    void addSeries(const QString& site, const char* field, const QList<std::optional<qint64>>& oldestFirst) {
        for (qsizetype i = 0; i < oldestFirst.size(); ++i)
            addRow(site, riqiOf(int(i)), field, oldestFirst[i]);
    }
    static QString riqiOf(int day) {
        return QDateTime(QDate(2024, 3, 1).addDays(day), QTime(12, 0))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

    // The main window. No config.xml: start-up stops at the site list, before
    // the update check, which these tests do not need; its box is dropped.
    TForm1& form() {
        if (!hasForm()) {
            WindowFixture::form();
            platform.messages.clear();
        }
        return WindowFixture::form();
    }

    void exec(const char* sql) {
        sqlite3* db = openDb();
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
            qFatal("%s", error);
        sqlite3_close(db);
    }

private:
    sqlite3* openDb() {
        sqlite3* db = nullptr;
        if (sqlite3_open(platform.path(QStringLiteral("data.mdb")).toUtf8().constData(), &db) != SQLITE_OK)
            qFatal("cannot open the test data.mdb");
        return db;
    }
};
