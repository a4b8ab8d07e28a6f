#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class LoopbackHttpServer;
class ReportTableModel;
struct sqlite3;

// Files a test lays into an application directory.
namespace testdata {

// The bytes of a file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Writes a file whole, replacing what it held; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);

// An empty data.mdb with table Data, made from scripts/data-schema.sql, the
// same text the setup script uses.
void createDataMdb(const QString& path);

// A data.mdb as createDataMdb makes it, filled in one transaction with
// rowsOf(i) made-up rows of site domainOf(i) for i below sites: six hours
// apart from 2020-01-01 10:00, random values from -2 up (the same each time).
void fillDataMdb(const QString& path, int sites, const std::function<QString(int)>& domainOf,
                 const std::function<int(int)>& rowsOf);

// A config.xml (GB2312) listing these domains.
QByteArray configXml(const QStringList& domains);

// The site attribute of each root child of a config.xml, "<none>" where a
// child has none.
QStringList configSites(const QString& path);

// Runs SQL on a database file behind the tool's back; the rows of a select
// come back as "a|b|c" texts, NULL as "<null>". Throws on an SQL error.
QStringList sql(const QString& path, const QString& text);
// The same on a connection the test holds open.
QStringList sql(sqlite3* db, const QString& text);

// Makes the server answer every request with one GBK page that holds a figure
// for each search engine (1234, 55, 7, 9) and the rank service (PR 4, Alexa
// 321): a stand-in for every source at once.
void answerEverySource(LoopbackHttpServer& server);

// One sub-item of every row of a list, top to bottom.
QStringList column(const ReportTableModel& model, int sub);

} // namespace testdata
