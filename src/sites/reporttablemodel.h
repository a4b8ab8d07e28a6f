#pragma once

#include "common/sourcetable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <vector>

// The rows of a report list (the site table lv and the history table lv2):
// per row the sub-item texts, an image index and a hidden key. Column k
// (k >= 1) shows sub-item k - 1; column 0 shows the row's icon. In the site
// table the sub-items are 0 number, 1 domain, 2 date, then one result cell
// per source in the source table's order; the history table has the same
// layout with its line number first and keeps each line's 编号 as the key.
class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum SubItem { Number = 0, Domain = 1, Date = 2, FirstCell = 3 };
    static constexpr int LastCell = FirstCell + sourcetable::SourceCount - 1;
    static constexpr int SubItemCount = LastCell + 1;
    static constexpr int ColumnCount = SubItemCount + 1;
    // A source's result cell, and the column that shows it.
    static constexpr int cellOf(int source) { return FirstCell + source; }
    static constexpr int columnOf(int source) { return cellOf(source) + 1; }
    // The result cells of a row, in source order.
    using Cells = std::array<QString, sourcetable::SourceCount>;

    enum class Kind { Sites, History };
    explicit ReportTableModel(Kind kind, QObject* parent = nullptr);

    QString columnCaption(int column) const;
    static int designedWidth(int column); // column 2 (domain) is fitted, returns 0
    static Qt::Alignment columnAlignment(int column);

    int count() const { return int(rows_.size()); }
    bool hasRow(int row) const { return row >= 0 && row < count(); }

    // Appends a row with image 0.
    int appendRow(const QString& number, const QString& domain, const QString& date, const Cells& cells,
                  const QString& key = {});
    // Appends many rows at once, each as appendRow would; one insertion for
    // the views however many rows come (a history of thousands of lines).
    struct NewRow {
        QString number, domain, date;
        Cells cells;
        QString key;
    };
    void appendRows(std::vector<NewRow> rows);
    // The same for `count` rows made one by one by `make(i)`, so that a long
    // list is never held as new rows and as the table's rows at once.
    void appendRows(qsizetype count, const std::function<NewRow(qsizetype)>& make);
    // Room for this many rows in all, so that appending them one by one does
    // not move the rows over and over.
    void reserveRows(qsizetype rows);
    void removeSiteRow(int row);
    void clear();
    QString key(int row) const;

    // Empty text for a row or sub-item that does not exist.
    QString subItem(int row, int sub) const;
    void setSubItem(int row, int sub, const QString& text);

    // A result cell whose step got no new value in the current run keeps its
    // text and says so in its tooltip, until the cell is written again or
    // the marks are cleared (a new run).
    void markNoNewValue(int row, int sub);
    bool hasNoNewValue(int row, int sub) const;
    void clearNoNewValue();
    static QString noNewValueTip();

    int imageIndex(int row) const;
    void setImageIndex(int row, int index);
    void resetImages(); // every row back to image 0

    void setIcons(const QList<QIcon>& icons);

    // The colours rows are drawn in. An invalid text colour leaves the text
    // to the view's palette.
    struct RowColours {
        QColor evenBackground{247, 245, 243}; // a light warm grey
        QColor oddBackground{255, 255, 255};
        QColor text;                   // rows not reached by the run
        QColor reachedText{0, 0, 255}; // rows the run has reached (image 1)
        bool operator==(const RowColours&) const = default;
    };
    void setRowColours(const RowColours& colours);
    const RowColours& rowColours() const { return colours_; }
    // The background of the row shown at this place (0-based).
    QColor rowBackground(int place) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        std::array<QString, SubItemCount> sub;
        int image = 0;
        QString key;
        std::array<bool, SubItemCount> noNewValue{};
    };
    Kind kind_;
    std::vector<Row> rows_;
    QList<QIcon> icons_;
    RowColours colours_;
};
