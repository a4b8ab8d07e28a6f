#pragma once

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <vector>

class ReportTableModel;

// The site table as the view shows it: in the order of one column (or in the
// list's own order) and only the sites whose domain contains the filter text,
// without case. The order and the filter are the view's only: the rows of
// the ReportTableModel underneath, their order and their numbers stay as
// they are, so config.xml, a run and every row-based rule work on them
// unchanged.
//
// Sorting reads numbers as numbers ("↑"/"↓" left out), domains and dates as
// text without case; "-", "?" and empty cells come last in either direction.
// Rows that sort alike keep the list's order. Each row's stripe follows its
// place in the view.
//
// The list underneath is a flat table. What each row sorts by and its domain
// without case are worked out once, when the row comes or its cell changes,
// so that a sort of 100,000 rows or a filter per key stroke stays quick; a
// cell written while sorted moves only its own row.
class SiteSortFilter : public QAbstractProxyModel {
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

    void setSourceModel(QAbstractItemModel* model) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // As a header click would: -1 for the list's own order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // What a cell sorts by.
    struct SortKey {
        enum Rank { Number, Text, NoValue } rank = NoValue;
        qint64 number = 0;
        QByteArray text; // case-folded, UTF-8: its bytes sort as its characters do
        // The first 16 bytes of text, big-endian and padded with zeros: most
        // comparisons end here without reaching text.
        std::array<quint64, 2> head{};
        bool operator==(const SortKey& other) const = default;
    };
    // Negative, 0 or positive as x sorts before, alike or after y, ascending.
    static int compareKeys(const SortKey& x, const SortKey& y);
    // The text of a cell of the list.
    QString cellText(int sourceRow, int column) const;
    SortKey keyOf(int sourceRow) const;
    QString foldedDomain(int sourceRow) const;
    bool sorted() const { return direction_ != Direction::None; }
    bool filtered() const { return !needle_.isEmpty(); }
    bool accepts(int sourceRow) const;
    // The view's order: true when source row a shows before b.
    bool before(int a, int b) const;

    // Every row's key and folded domain as needed, then order_, shown_ and placeOf_.
    void rebuild();
    void sortAll();
    void showAccepted(const std::vector<int>& candidates);
    void placeRows(int first, int last); // placeOf_ for view rows first..last

    // A change that moves or hides rows: the view's persistent indexes follow
    // their source rows.
    void beginRelayout(QAbstractItemModel::LayoutChangeHint hint);
    void endRelayout(QAbstractItemModel::LayoutChangeHint hint);

    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles);
    void sourceRowsInserted(const QModelIndex& parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex& parent, int first, int last);

    QList<QMetaObject::Connection> sourceWatch_;
    const ReportTableModel* list_ = nullptr; // the source, when it is the site table

    int column_ = -1;
    Direction direction_ = Direction::None;
    QString filter_;
    QString needle_; // filter_ case-folded

    std::vector<SortKey> keys_;   // per source row, for column_ while sorted
    std::vector<QString> folded_; // per source row, the domain case-folded, while filtered
    std::vector<int> order_;      // every source row, in the view's order
    std::vector<int> shown_;      // per view row, its source row
    std::vector<int> placeOf_;    // per source row, its view row or -1

    // A relayout under way: the persistent indexes and their source rows.
    QModelIndexList savedIndexes_;
    std::vector<int> savedRows_;
    enum class Removal { None, Rows, Layout } removal_ = Removal::None;
};
