#pragma once

#include <QTableView>

// A report-style list: grid lines, whole-row single selection, no editing,
// small icons in column 0. Column 2 takes the width left over by the other
// columns (outer width less the others less 25, never under the given
// minimum) whenever the list changes size; the horizontal scroll bar stays
// hidden. On a scaled screen (device pixel ratio above 1) a list narrower
// than its designed width shrinks every column in proportion instead, so
// that column 2 keeps the share it has at the designed width: a window
// shrunk to fit a scaled screen still shows the domains. Mouse moves, key presses (before the selection
// moves), clicks anywhere in the list and double clicks are passed on as signals.
//
// Over a SiteSortFilter the headers sort (click: ascending, again:
// descending, a third time: the list's own order), and row numbers given to
// and taken from the view are always those of the list underneath. Tab
// leaves the list instead of walking its cells.
//
// The rows take their colours from the list's palette (a dark desktop gets
// dark rows) and follow it when it changes.
class ReportListView : public QTableView {
    Q_OBJECT
public:
    explicit ReportListView(int minimumFitWidth, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // The selected row of the list underneath, or -1.
    int selectedRow() const;
    void selectRow(int row);
    // Scrolls the list's row into view, when it is shown.
    void scrollToRow(int row);
    // Shows the sort of the SiteSortFilter in the header.
    void showSortIndicator();

    // Column 2's width by the fitting rule for the current outer width.
    int fittedWidth() const;
    void fitColumns();
    // The row colours of the ReportTableModel shown (directly or under a
    // proxy) for the list's current palette.
    void followPalette();

signals:
    void mouseMoved();
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void clickedAnywhere();
    void doubleClickedAnywhere();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The list's row of a row as shown, and back; -1 when there is none.
    int listRow(int viewRow) const;
    int viewRow(int listRow) const;

    // Below 1 when the columns shrink in proportion (see above).
    double columnScale() const;
    void scaleColumns(double scale);

    int minimumFitWidth_;
    double columnScale_ = 1.0;
    bool pressed_ = false;
};
