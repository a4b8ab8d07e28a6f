#include "sites/sitesortfilter.h"

#include "common/cellvalue.h"
#include "sites/reporttablemodel.h"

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

bool SiteSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QString a = left.data(Qt::DisplayRole).toString();
    const QString b = right.data(Qt::DisplayRole).toString();
    const bool descending = sortOrder() == Qt::DescendingOrder;
    // Cells without a value go last whichever way the column is sorted: the
    // base class reverses this answer for a descending sort.
    const bool aNone = holdsNoValue(a);
    const bool bNone = holdsNoValue(b);
    if (aNone != bNone)
        return descending ? aNone : bNone;
    if (aNone)
        return false; // "-", "?" and empty keep the list's order among themselves
    if (numericColumn(left.column())) {
        const std::optional<qint64> x = numberOf(a);
        const std::optional<qint64> y = numberOf(b);
        if (x && y)
            return *x < *y;
        if (x.has_value() != y.has_value()) // a number before any other text
            return descending ? !x : !y;
    }
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

bool SiteSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filter_.isEmpty())
        return true;
    const QModelIndex domain = sourceModel()->index(sourceRow, ReportTableModel::Domain + 1, sourceParent);
    return domain.data(Qt::DisplayRole).toString().contains(filter_, Qt::CaseInsensitive);
}
