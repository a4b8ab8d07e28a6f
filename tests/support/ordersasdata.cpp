/*
 * Presents the Orders table under the name Data, with its columns renamed and rearranged as
 * DataFromOrders lists, for code that reads tables through openTable. Each row is read from Orders
 * and copied by column index into the Data layout. An optional row limit makes every read after
 * that many rows block indefinitely.
 */
#include "support/ordersasdata.h"

#include "common/quorvaneerror.h"

#include <QList>
#include <QPair>
#include <algorithm>
#include <unistd.h>

namespace {

// Orders as Data: which Orders column stands for each Data field.
const QList<QPair<QString, QString>> DataFromOrders = {
    {QStringLiteral("编号"), QStringLiteral("OrderID")},
    {QStringLiteral("site"), QStringLiteral("CustomerID")},
    {QStringLiteral("riqi"), QStringLiteral("OrderDate")},
    {QStringLiteral("baidu"), QStringLiteral("EmployeeID")},
    {QStringLiteral("google"), QStringLiteral("ShipVia")},
    {QStringLiteral("yahoo"), QStringLiteral("OrderID")},
    {QStringLiteral("sogou"), QStringLiteral("EmployeeID")},
};

class RenamedTable : public JetTable {
public:
    RenamedTable(std::unique_ptr<JetTable> orders, qint64 stallAfter)
        : orders_(std::move(orders)), stallAfter_(stallAfter) {
        // picks_ holds indices into the Orders row in Data column order; one Orders column may
        // feed several fields, as OrderID and EmployeeID each do.
        for (const auto& [field, column] : DataFromOrders) {
            const auto& from = orders_->columns();
            const auto at =
                std::find_if(from.begin(), from.end(), [&](const JetColumn& c) { return c.name == column; });
            // A missing column fails at construction with QuorvaneError rather than on the first
            // read.
            if (at == from.end())
                throw QuorvaneError(QStringLiteral("Orders has no column ") + column);
            picks_.push_back(size_t(at - from.begin()));
            columns_.push_back({field, at->kind});
        }
    }
    QString name() const override { return QStringLiteral("Data"); }
    const std::vector<JetColumn>& columns() const override { return columns_; }
    qint64 rowCount() const override { return orders_->rowCount(); }
    bool next(std::vector<JetValue>& row) override {
        // A negative stallAfter_ never stalls; with 2, two rows come back and the third call never
        // returns, since pause returns only after a signal and the loop calls it again.
        if (stallAfter_ >= 0 && read_ >= stallAfter_)
            for (;;)
                ::pause(); // until killed
        if (!orders_->next(whole_))
            return false;
        ++read_;
        row.clear();
        for (size_t pick : picks_)
            row.push_back(whole_[pick]);
        return true;
    }

private:
    std::unique_ptr<JetTable> orders_;
    qint64 stallAfter_;
    qint64 read_ = 0;
    std::vector<size_t> picks_;
    std::vector<JetColumn> columns_;
    std::vector<JetValue> whole_;
};

} // namespace

std::unique_ptr<JetTable> OrdersAsData::openTable(const QString& name) {
    // Only "Data", in any letter case, is served; any other name and a missing Orders table both
    // give nullptr.
    if (name.compare(QStringLiteral("Data"), Qt::CaseInsensitive) != 0)
        return nullptr;
    auto orders = reader_.openTable(QStringLiteral("Orders"));
    return orders ? std::make_unique<RenamedTable>(std::move(orders), stallAfter_) : nullptr;
}
