/*
 * The site list as a table widget: one selected row at a time, no editing or dragging, fixed
 * 17-pixel rows, and columns fitted to the widget's width. Column 2 takes the width the other
 * columns and a margin leave; the others keep their designed widths, scaled down together on
 * high-density screens narrower than the design. When the model is a SiteSortFilter, header clicks
 * change its sort, and listRow and viewRow translate between shown rows and list rows so selection
 * and scrolling speak in list rows. Key, click, double-click and mouse-move events go out as
 * signals, and the row stripes follow the palette.
 */
#include "sites/ui/reportlistview.h"

#include "sites/reporttablemodel.h"
#include "sites/rowcolours.h"
#include "sites/sitesortfilter.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

ReportListView::ReportListView(int minimumFitWidth, QWidget* parent)
    : QTableView(parent), minimumFitWidth_(minimumFitWidth) {
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTabKeyNavigation(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(17);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setStretchLastSection(false);
}

// Column 2 is left for fitColumns; columnScale_ is reset to 1.0 because the widths just set are
// unscaled, so scaleColumns, which skips an unchanged scale, rescales them when needed.
void ReportListView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    for (int c = 0; c < ReportTableModel::ColumnCount; ++c)
        if (c != 2)
            setColumnWidth(c, ReportTableModel::designedWidth(c));
    columnScale_ = 1.0;
    fitColumns();
    followPalette();
    if (auto* sorter = qobject_cast<SiteSortFilter*>(model)) {
        horizontalHeader()->setSectionsClickable(true);
        connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this, sorter](int column) {
            sorter->headerClicked(column);
            showSortIndicator();
        });
        showSortIndicator();
    }
}

void ReportListView::showSortIndicator() {
    const auto* sorter = qobject_cast<const SiteSortFilter*>(model());
    if (!sorter)
        return;
    QHeaderView* header = horizontalHeader();
    // sortedColumn is -1 while the list keeps its own order, so the arrow is hidden then.
    if (sorter->sortedColumn() < 0) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicator(sorter->sortedColumn(),
                             sorter->direction() == SiteSortFilter::Direction::Ascending
                                 ? Qt::AscendingOrder
                                 : Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
}

// From a shown row to its list row; without a SiteSortFilter the two are the same.
int ReportListView::listRow(int shown) const {
    if (const auto* sorter = qobject_cast<const SiteSortFilter*>(model()))
        return sorter->sourceRowAt(shown);
    return shown;
}

int ReportListView::viewRow(int row) const {
    if (const auto* sorter = qobject_cast<const SiteSortFilter*>(model()))
        return sorter->viewRowOf(row);
    return row;
}

// The list row of the selection, or -1 when nothing is selected.
int ReportListView::selectedRow() const {
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : listRow(rows.constFirst().row());
}

void ReportListView::selectRow(int row) {
    // A negative row, or one the filter hides (viewRowOf gives -1), clears the selection instead.
    const int shown = row < 0 ? -1 : viewRow(row);
    if (shown < 0) {
        clearSelection();
        return;
    }
    QTableView::selectRow(shown);
}

void ReportListView::scrollToRow(int row) {
    const int shown = viewRow(row);
    // Only a row that is shown is scrolled to.
    if (shown >= 0 && model())
        scrollTo(model()->index(shown, ReportTableModel::Domain + 1));
}

namespace {

// Column 2 at the window's designed size (a 790-pixel site list); with the
// others and the 25-pixel margin, the designed width of a list.
constexpr int DesignedFitWidth = 153;
constexpr int FitMargin = 25;

int designedOthers() {
    int others = 0;
    for (int c = 0; c < ReportTableModel::ColumnCount; ++c)
        if (c != 2)
            others += ReportTableModel::designedWidth(c);
    return others;
}

} // namespace

// Below a device pixel ratio of 1, at or above the designed width, or before the widget has a
// width, the columns stay at 1.0; otherwise, for example, a widget 80% of the designed width
// scales them by 0.8.
double ReportListView::columnScale() const {
    const int designed = designedOthers() + FitMargin + DesignedFitWidth;
    if (devicePixelRatioF() <= 1.0 || width() >= designed || width() <= 0)
        return 1.0;
    return double(width()) / designed;
}

// An unchanged scale returns at once, so repeated resizes at one scale cost nothing.
void ReportListView::scaleColumns(double scale) {
    if (scale == columnScale_)
        return;
    columnScale_ = scale;
    // Rounded at the columns' edges, so the widths add up to the scaled sum.
    int designedEdge = 0;
    int edge = 0;
    // Example at 0.5 with widths 15 and 15: edges round to 8 and 15, giving 8 and 7, which sum to
    // 15, where rounding each width alone would give 8 and 8.
    for (int c = 0; c < ReportTableModel::ColumnCount; ++c) {
        if (c == 2)
            continue;
        designedEdge += ReportTableModel::designedWidth(c);
        const int next = int(std::lround(designedEdge * scale));
        setColumnWidth(c, next - edge);
        edge = next;
    }
}

// Column 2 gets what the other columns' current widths and the scaled margin leave, but never less
// than minimumFitWidth_, with a negative minimum counted as 0.
int ReportListView::fittedWidth() const {
    int others = 0;
    for (int c = 0; c < ReportTableModel::ColumnCount; ++c)
        if (c != 2)
            others += columnWidth(c);
    const int margin = int(std::lround(FitMargin * columnScale_));
    // A negative result shows as an empty column.
    return std::max(width() - others - margin, std::max(minimumFitWidth_, 0));
}

void ReportListView::fitColumns() {
    scaleColumns(columnScale());
    setColumnWidth(2, fittedWidth());
    horizontalScrollBar()->hide();
}

void ReportListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void ReportListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        followPalette();
}

void ReportListView::followPalette() {
    // The stripes live in the ReportTableModel, found either as the model itself or as the source
    // under a proxy; with neither, nothing changes.
    auto* rows = qobject_cast<ReportTableModel*>(model());
    if (!rows)
        if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model()))
            rows = qobject_cast<ReportTableModel*>(proxy->sourceModel());
    if (rows)
        rows->setRowColours(rowcolours::forPalette(palette()));
}

void ReportListView::keyPressEvent(QKeyEvent* event) {
    // Handlers see the key before the selection moves.
    emit keyDown(event->key(), event->modifiers());
    QTableView::keyPressEvent(event);
}

void ReportListView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    // A press on empty space leaves no row selected, as the desktop's lists do.
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
    // Remembered so that a release emits clickedAnywhere only after a left press in this view,
    // once per press.
    pressed_ = event->button() == Qt::LeftButton;
}

void ReportListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (pressed_ && event->button() == Qt::LeftButton) {
        pressed_ = false;
        emit clickedAnywhere();
    }
}

void ReportListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Emitted on empty space too, not only on a row.
    if (event->button() == Qt::LeftButton)
        emit doubleClickedAnywhere();
}

bool ReportListView::viewportEvent(QEvent* event) {
    // With mouse tracking on the viewport, moves without a pressed button reach here as well.
    if (event->type() == QEvent::MouseMove)
        emit mouseMoved();
    return QTableView::viewportEvent(event);
}
