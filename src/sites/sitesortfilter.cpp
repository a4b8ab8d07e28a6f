#include "sites/sitesortfilter.h"

#include "common/cellvalue.h"
#include "sites/reporttablemodel.h"

#include <algorithm>
#include <optional>

namespace {

// Columns read as numbers: the row number and the result cells.
bool numericColumn(int column) {
    return column == ReportTableModel::Number + 1 || column >= ReportTableModel::FirstCell + 1;
}

bool holdsNoValue(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() || t == cellvalue::NoValue || t == cellvalue::Failed;
}

// A number without its arrow; nullopt for a text the reading rule refuses.
std::optional<qint64> numberOf(const QString& text) {
    QString digits = text;
    digits.remove(cellvalue::Up).remove(cellvalue::Down);
    bool ok = false;
    const qint64 v = digits.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

SiteSortFilter::SiteSortFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // A cell written during a run moves its row to its new place at once.
    setDynamicSortFilter(true);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void SiteSortFilter::headerClicked(int column) {
    if (column <= 0 || column >= ReportTableModel::ColumnCount)
        return; // the icon column orders nothing
    if (column != sortedColumn())
        setSort(column, Direction::Ascending);
    else if (direction_ == Direction::Ascending)
        setSort(column, Direction::Descending);
    else
        setSort(-1, Direction::None);
}

void SiteSortFilter::setSort(int column, Direction direction) {
    if (column <= 0 || column >= ReportTableModel::ColumnCount || direction == Direction::None) {
        column_ = -1;
        direction_ = Direction::None;
        sort(-1); // the list's own order
        return;
    }
    column_ = column;
    direction_ = direction;
    sort(column, direction == Direction::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void SiteSortFilter::setDomainFilter(const QString& text) {
    if (text == filter_)
        return;
    filter_ = text;
    invalidateRowsFilter();
}

int SiteSortFilter::sourceRowAt(int viewRow) const {
    if (viewRow < 0 || viewRow >= rowCount())
        return -1;
    return mapToSource(index(viewRow, 0)).row();
}

int SiteSortFilter::viewRowOf(int sourceRow) const {
    if (!sourceModel() || sourceRow < 0 || sourceRow >= sourceModel()->rowCount())
        return -1;
    const QModelIndex shown = mapFromSource(sourceModel()->index(sourceRow, 0));
    return shown.isValid() ? shown.row() : -1;
}

QVariant SiteSortFilter::data(const QModelIndex& index, int role) const {
    if (role == Qt::BackgroundRole && index.isValid()) {
        // The stripes follow the rows as shown, not as listed: ask the list
        // for the colour of a row at this place.
        if (const auto* rows = qobject_cast<const ReportTableModel*>(sourceModel()))
            return rows->rowBackground(index.row());
    }
    return QSortFilterProxyModel::data(index, role);
}

void SiteSortFilter::setSourceModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& c : sourceWatch_)
        disconnect(c);
    sourceWatch_.clear();
    forgetAllKeys();
    // Connected before the base class connects its own, so that a changed
    // cell's key is forgotten before its row is placed again.
    if (model) {
        sourceWatch_ << connect(
            model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { forgetKeys(from.row(), to.row()); });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            sourceWatch_ << connect(model, signal, this, [this] { forgetAllKeys(); });
        sourceWatch_ << connect(model, &QAbstractItemModel::modelReset, this, [this] { forgetAllKeys(); });
        sourceWatch_ << connect(model, &QAbstractItemModel::layoutChanged, this, [this] { forgetAllKeys(); });
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void SiteSortFilter::forgetKeys(int first, int last) const {
    for (int r = std::max(first, 0); r <= last && r < int(keyed_.size()); ++r)
        keyed_[size_t(r)] = false;
}

void SiteSortFilter::forgetAllKeys() const {
    keys_.clear();
    keyed_.clear();
}

const SiteSortFilter::SortKey& SiteSortFilter::keyOf(const QModelIndex& cell) const {
    const int rows = sourceModel()->rowCount();
    if (keyColumn_ != cell.column() || int(keyed_.size()) != rows) {
        keyColumn_ = cell.column();
        keys_.assign(size_t(rows), SortKey());
        keyed_.assign(size_t(rows), false);
    }
    const size_t row = size_t(cell.row());
    if (!keyed_[row]) {
        const QString text = cell.data(Qt::DisplayRole).toString();
        SortKey key;
        if (!holdsNoValue(text)) {
            const std::optional<qint64> number = numericColumn(cell.column()) ? numberOf(text) : std::nullopt;
            if (number) {
                key.rank = SortKey::Number;
                key.number = *number;
            } else {
                key.rank = SortKey::Text;
                key.text = text.toCaseFolded().toUtf8();
            }
        }
        keys_[row] = std::move(key);
        keyed_[row] = true;
    }
    return keys_[row];
}

bool SiteSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const SortKey& a = keyOf(left);
    const SortKey& b = keyOf(right);
    if (a.rank != b.rank) {
        // Numbers, then other text, then cells without a value ("-", "?",
        // empty), whichever way the column is sorted: the base class
        // reverses this answer for a descending sort.
        const bool less = a.rank < b.rank;
        return sortOrder() == Qt::DescendingOrder ? !less : less;
    }
    switch (a.rank) {
    case SortKey::Number:
        return a.number < b.number;
    case SortKey::Text:
        return a.text < b.text;
    case SortKey::NoValue:
        break;
    }
    return false; // "-", "?" and empty keep the list's order among themselves
}

bool SiteSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filter_.isEmpty())
        return true;
    if (const auto* rows = qobject_cast<const ReportTableModel*>(sourceModel()))
        return rows->subItem(sourceRow, ReportTableModel::Domain).contains(filter_, Qt::CaseInsensitive);
    const QModelIndex domain = sourceModel()->index(sourceRow, ReportTableModel::Domain + 1, sourceParent);
    return domain.data(Qt::DisplayRole).toString().contains(filter_, Qt::CaseInsensitive);
}
