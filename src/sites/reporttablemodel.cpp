/*
 * Stores report rows in a vector (sub-item texts, image index, hidden key, no-new-value marks) and
 * serves them to Qt views. A column table built at compile time supplies captions, widths and
 * alignments, with the source columns filled from the source table. Each change to rows or colours
 * is announced with the matching insert, remove or reset calls or a dataChanged limited to what
 * changed, so views stay in step.
 */
#include "sites/reporttablemodel.h"

namespace {

// One column's header caption, designed width and horizontal alignment.
struct ColumnInfo {
    const char16_t* caption;
    int width;
    Qt::Alignment align;
};

// The icon column, the columns of sub-items before the cells, then one
// column per source.
constexpr std::array<ColumnInfo, ReportTableModel::ColumnCount> Columns = [] {
    // Only the first four columns are listed here; the loop below fills every source column,
    // columnOf(s) being 4 + s.
    std::array<ColumnInfo, ReportTableModel::ColumnCount> c{{
        {u"", 20, Qt::AlignLeft},
        {u"编号", 40, Qt::AlignHCenter},
        {u"网站域名", 0, Qt::AlignLeft},
        {u"日 期", 126, Qt::AlignHCenter},
    }};
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        c[size_t(ReportTableModel::columnOf(s))] = {sourcetable::sources[size_t(s)].columnCaption,
                                                    sourcetable::sources[size_t(s)].columnWidth,
                                                    Qt::AlignHCenter};
    return c;
}();

} // namespace

ReportTableModel::ReportTableModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind) {}

QString ReportTableModel::columnCaption(int column) const {
    if (column < 0 || column >= ColumnCount)
        return {};
    // History rows number lines, so column 1 gets its own caption there; every other kind and
    // column reads the table.
    if (column == 1 && kind_ == Kind::History)
        return QStringLiteral("序号");
    return QString::fromUtf16(Columns[column].caption);
}

int ReportTableModel::designedWidth(int column) {
    // Out-of-range columns get width 0, the same value the domain column carries.
    return column >= 0 && column < ColumnCount ? Columns[column].width : 0;
}

Qt::Alignment ReportTableModel::columnAlignment(int column) {
    return column >= 0 && column < ColumnCount ? Columns[column].align : Qt::AlignLeft;
}

int ReportTableModel::appendRow(const QString& number, const QString& domain, const QString& date,
                                const Cells& cells, const QString& key) {
    // The new row's index is the old count; beginInsertRows must precede the push.
    const int at = count();
    beginInsertRows({}, at, at);
    Row row;
    row.sub[Number] = number;
    row.sub[Domain] = domain;
    row.sub[Date] = date;
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        row.sub[cellOf(s)] = cells[size_t(s)];
    row.key = key;
    rows_.push_back(std::move(row));
    endInsertRows();
    return at;
}

void ReportTableModel::appendRows(std::vector<NewRow> rows) {
    // Each element is moved out of the by-value vector as make asks for it, so no string is copied
    // again.
    appendRows(qsizetype(rows.size()), [&rows](qsizetype i) { return std::move(rows[size_t(i)]); });
}

void ReportTableModel::appendRows(qsizetype count, const std::function<NewRow(qsizetype)>& make) {
    if (count <= 0)
        return;
    const int at = this->count();
    // Example: 3 rows onto a table of 10 announce rows 10 to 12 in one insertion.
    beginInsertRows({}, at, at + int(count) - 1);
    // Reserving once keeps emplace_back from reallocating partway through the loop.
    rows_.reserve(rows_.size() + size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        NewRow n = make(i);
        Row& row = rows_.emplace_back();
        row.sub[Number] = std::move(n.number);
        row.sub[Domain] = std::move(n.domain);
        row.sub[Date] = std::move(n.date);
        for (int s = 0; s < sourcetable::SourceCount; ++s)
            row.sub[cellOf(s)] = std::move(n.cells[size_t(s)]);
        row.key = std::move(n.key);
    }
    endInsertRows();
}

void ReportTableModel::reserveRows(qsizetype rows) {
    if (rows > 0)
        rows_.reserve(size_t(rows));
}

void ReportTableModel::removeSiteRow(int row) {
    if (!hasRow(row))
        return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ReportTableModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString ReportTableModel::key(int row) const {
    return hasRow(row) ? rows_[row].key : QString();
}

QString ReportTableModel::subItem(int row, int sub) const {
    if (!hasRow(row) || sub < 0 || sub >= SubItemCount)
        return {};
    return rows_[row].sub[sub];
}

void ReportTableModel::setSubItem(int row, int sub, const QString& text) {
    if (!hasRow(row) || sub < 0 || sub >= SubItemCount)
        return;
    Row& r = rows_[row];
    r.sub[sub] = text;
    // Writing a cell lifts its mark, so the tooltip role is reported changed only when a mark was
    // there; the cell shows in column sub + 1.
    const bool hadMark = r.noNewValue[sub];
    r.noNewValue[sub] = false;
    const QModelIndex i = index(row, sub + 1);
    if (hadMark)
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
    else
        emit dataChanged(i, i, {Qt::DisplayRole});
}

void ReportTableModel::markNoNewValue(int row, int sub) {
    // Only result cells can be marked; a cell already marked returns early, so no duplicate signal
    // goes out.
    if (!hasRow(row) || sub < FirstCell || sub > LastCell || rows_[row].noNewValue[sub])
        return;
    rows_[row].noNewValue[sub] = true;
    const QModelIndex i = index(row, sub + 1);
    emit dataChanged(i, i, {Qt::ToolTipRole});
}

bool ReportTableModel::hasNoNewValue(int row, int sub) const {
    return hasRow(row) && sub >= 0 && sub < SubItemCount && rows_[row].noNewValue[sub];
}

void ReportTableModel::clearNoNewValue() {
    // One dataChanged per cleared cell; cells that were never marked send nothing.
    for (size_t row = 0; row < rows_.size(); ++row) {
        for (int sub = FirstCell; sub <= LastCell; ++sub) {
            if (rows_[row].noNewValue[sub]) {
                rows_[row].noNewValue[sub] = false;
                const QModelIndex i = index(int(row), sub + 1);
                emit dataChanged(i, i, {Qt::ToolTipRole});
            }
        }
    }
}

QString ReportTableModel::noNewValueTip() {
    return QStringLiteral("本次查询未取得新值，显示的是以前的值");
}

int ReportTableModel::imageIndex(int row) const {
    return hasRow(row) ? rows_[row].image : 0;
}

void ReportTableModel::setImageIndex(int row, int image) {
    if (!hasRow(row) || rows_[row].image == image)
        return;
    rows_[row].image = image;
    // The image drives column 0's icon and, for image 1, every column's text colour, so the whole
    // row is reported with all roles.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ReportTableModel::resetImages() {
    if (rows_.empty())
        return;
    for (Row& r : rows_)
        r.image = 0;
    emit dataChanged(index(0, 0), index(count() - 1, ColumnCount - 1));
}

void ReportTableModel::setIcons(const QList<QIcon>& icons) {
    icons_ = icons;
}

void ReportTableModel::setRowColours(const RowColours& colours) {
    if (colours == colours_)
        return;
    colours_ = colours;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(count() - 1, ColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

QColor ReportTableModel::rowBackground(int place) const {
    // place is the 0-based row: row 0 is even, row 1 odd, row 2 even again.
    return place % 2 == 0 ? colours_.evenBackground : colours_.oddBackground;
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !hasRow(index.row()))
        return {};
    const Row& r = rows_[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // Example: column 2 shows sub[1], the domain.
        return column == 0 ? QString() : r.sub[column - 1];
    case Qt::DecorationRole:
        // An image outside the icon list, or an empty list, shows no icon.
        if (column == 0 && r.image >= 0 && r.image < icons_.size())
            return icons_[r.image];
        return {};
    case Qt::BackgroundRole:
        return rowBackground(index.row());
    case Qt::ForegroundRole:
        // Reached rows (image 1) always take reachedText; other rows use the text colour only when
        // it is valid, else the view's palette.
        if (r.image == 1)
            return colours_.reachedText;
        if (colours_.text.isValid())
            return colours_.text;
        return {};
    case Qt::TextAlignmentRole:
        // Vertical centring is added to every column's horizontal alignment, passed as int inside
        // the QVariant.
        return int(columnAlignment(column) | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // The whole domain, which a narrow column cuts short.
        if (kind_ == Kind::Sites && column == Domain + 1 && !r.sub[Domain].isEmpty())
            return r.sub[Domain];
        // Column 0 has no sub-item, so marks are looked up only from column 1 on; the domain
        // tooltip for sites takes priority.
        if (column >= 1 && r.noNewValue[column - 1])
            return noNewValueTip();
        return {};
    default:
        return {};
    }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return columnCaption(section);
    if (role == Qt::TextAlignmentRole)
        return int(columnAlignment(section) | Qt::AlignVCenter);
    return {};
}
