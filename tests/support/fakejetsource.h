#pragma once

#include "history/jetsource.h"

#include <QDateTime>
#include <functional>

// Rows of an Access file made up by a test: one table with the columns and
// rows given, read through the same interface as a real file.
class FakeJetSource : public JetSource {
public:
    QString tableName = QStringLiteral("Data");
    std::vector<JetColumn> columns;
    std::vector<std::vector<JetValue>> rows;
    // Rows made on demand instead (row i of count), for many rows.
    qint64 generatedCount = 0;
    std::function<void(qint64 i, std::vector<JetValue>& row)> generate;
    // next() fails when it is asked for this row (0-based); never when negative.
    qint64 failAt = -1;
    // Tables opened so far.
    int opened = 0;

    // The columns of table Data as an Access (Jet) data.mdb has them, pr and
    // alexa last, each of the given kind.
    static std::vector<JetColumn> dataColumns(bool withPr = true, bool withAlexa = true);

    QStringList tableNames() override { return {tableName}; }
    std::unique_ptr<JetTable> openTable(const QString& name) override;
};

namespace jetvalue {
JetValue null();
JetValue integer(qint64 i);
JetValue text(const QString& t);
JetValue date(const QDateTime& when);
JetValue invalid(const QString& why);
} // namespace jetvalue
