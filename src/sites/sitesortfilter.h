#pragma once

#include <QByteArray>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <vector>

// The site table as the view shows it: in the order of one column (or in the
// list's own order) and only the sites whose domain contains the filter text,
// without case. The order and the filter are the view's only: the rows of
// the ReportTableModel underneath, their order and their numbers stay as
// they are, so config.xml, a run and every row-based rule work on them
// unchanged.
//
// Sorting reads numbers as numbers ("↑"/"↓" left out), domains and dates as
// text without case; "-", "?" and empty cells come last in either direction.
// Each row's stripe follows its place in the view.
class SiteSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // None: the list's own order.
    enum class Direction { None, Ascending, Descending };

    explicit SiteSortFilter(QObject* parent = nullptr);

    // A click on a header: a new column sorts ascending, the same column
    // then descending, then back to the list's own order.
    void headerClicked(int column);
    // Sorts by column (-1 or Direction::None: the list's own order).
    void setSort(int column, Direction direction);
    int sortedColumn() const { return direction_ == Direction::None ? -1 : column_; }
    Direction direction() const { return direction_; }

    // Hides the sites whose domain does not contain text (without case).
    void setDomainFilter(const QString& text);
    QString domainFilter() const { return filter_; }

    // The source row shown at view row, or -1; the view row of a source row, or -1.
    int sourceRowAt(int viewRow) const;
    int viewRowOf(int sourceRow) const;

    QVariant data(const QModelIndex& index, int role) const override;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // What a cell sorts by, worked out once per cell rather than at every
    // comparison (a sort of 100,000 rows makes millions).
    struct SortKey {
        enum Rank { Number, Text, NoValue } rank = NoValue;
        qint64 number = 0;
        QByteArray text; // case-folded, UTF-8: its bytes sort as its characters do
    };
    const SortKey& keyOf(const QModelIndex& cell) const;
    void forgetKeys(int first, int last) const;
    void forgetAllKeys() const;

    mutable std::vector<SortKey> keys_; // per row of the list, for keyColumn_
    mutable std::vector<bool> keyed_;
    mutable int keyColumn_ = -1;
    QList<QMetaObject::Connection> sourceWatch_;

    int column_ = -1;
    Direction direction_ = Direction::None;
    QString filter_;
};
