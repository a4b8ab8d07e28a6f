#pragma once

#include "history/jetreader.h"
#include "history/jetsource.h"

#include <memory>

// No sample file holds a table Data, so nwind.mdb's Orders is shown to the
// conversion through this view: a table Data whose columns are Orders'
// columns named as Data's fields.
class OrdersAsData : public JetSource {
public:
    // stallAfter >= 0: the table stops for good after that many rows, as a
    // reader caught in a damaged file does.
    explicit OrdersAsData(JetReader& reader, qint64 stallAfter = -1)
        : reader_(reader), stallAfter_(stallAfter) {}
    QStringList tableNames() override { return {QStringLiteral("Data")}; }
    std::unique_ptr<JetTable> openTable(const QString& name) override;

private:
    JetReader& reader_;
    qint64 stallAfter_;
};
