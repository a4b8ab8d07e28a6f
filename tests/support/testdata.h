#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files a test lays into an application directory.
namespace testdata {

// An empty data.mdb with table Data, made from scripts/data-schema.sql, the
// same text the setup script uses.
void createDataMdb(const QString& path);

// A config.xml (GB2312) listing these domains.
QByteArray configXml(const QStringList& domains);

} // namespace testdata
