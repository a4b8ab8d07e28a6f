/*
 * A flat proxy over the site table that sorts by one column and filters by a case-folded substring
 * of the domain, keeping the source's columns. order_ holds every source row in sorted order (list
 * order when unsorted), shown_ holds the accepted subset of order_ in that order, and placeOf_
 * maps each source row to its view row or -1. Sort keys and folded domains are cached per source
 * row only while a sort or filter is on. Data, insert and remove signals update these vectors in
 * place; moves, column changes, layout changes and resets rebuild them through rebuild().
 */
#include "sites/sitesortfilter.h"

#include "common/cellvalue.h"
#include "sites/reporttablemodel.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// Inserts make(r) for each of rows first..last at their own places.
template <typename T, typename Make>
void insertPerRow(std::vector<T>& values, int first, int last, Make make) {
    // The values are built first and inserted in one step, so the tail of the vector moves once
    // rather than once per row.
    std::vector<T> added;
    added.reserve(size_t(last - first + 1));
    for (int r = first; r <= last; ++r)
        added.push_back(make(r));
    values.insert(values.begin() + first, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
}

// View columns are one ahead of the list's fields because column 0 is the icon column; cellText
// subtracts the one again.
const int DomainColumn = ReportTableModel::Domain + 1;

// A cell change of more rows than this places them all again with one sort
// rather than one by one.
constexpr size_t FewRows = 64;

// Columns read as numbers: the row number and the result cells.
bool numericColumn(int column) {
    // Column Number + 1 and every column from FirstCell + 1 on are read as numbers; other columns
    // sort as text.
    return column == ReportTableModel::Number + 1 || column >= ReportTableModel::FirstCell + 1;
}

// Such cells get the default key, which compareKeys places after numbers and text in either
// direction.
bool holdsNoValue(QStringView text) {
    const QStringView t = text.trimmed();
    return t.isEmpty() || t == cellvalue::NoValue || t == cellvalue::Failed;
}

// A number without its arrow; nullopt for a text the reading rule refuses.
std::optional<qint64> numberOf(const QString& text) {
    // Up and Down markers are removed wherever they stand, and the trimmed rest must parse whole
    // as a 64-bit integer: "12" with an arrow gives 12, while "12 a" gives nullopt and the cell
    // sorts as text.
    bool ok = false;
    qint64 v = 0;
    if (text.contains(cellvalue::Up) || text.contains(cellvalue::Down)) {
        QString digits = text;
        digits.remove(cellvalue::Up).remove(cellvalue::Down);
        v = QStringView(digits).trimmed().toLongLong(&ok);
    } else {
        v = QStringView(text).trimmed().toLongLong(&ok);
    }
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

SiteSortFilter::SiteSortFilter(QObject* parent) : QAbstractProxyModel(parent) {}

// A first click on a column sorts it ascending, a second descending, and a third restores the
// list's order; a click on another column starts again at ascending.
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
    // A column out of range, or direction None, becomes the single unsorted state (-1, None), so
    // the equality test below knows only one unsorted state.
    if (column <= 0 || column >= ReportTableModel::ColumnCount || direction == Direction::None) {
        column = -1;
        direction = Direction::None;
    }
    if (column == column_ && direction == direction_)
        return;
    // Read before the members change, since it compares with the old column. Only a direction flip
    // on the same column keeps keys_, because keys depend on the column alone; sortAll still runs.
    const bool sameKeys = sorted() && direction != Direction::None && column == column_;
    beginRelayout(QAbstractItemModel::VerticalSortHint);
    column_ = column;
    direction_ = direction;
    if (!sorted()) {
        keys_.clear();
        // order_ is a permutation of 0..n-1, so sorting it restores the list's order without
        // rebuilding it.
        std::sort(order_.begin(), order_.end());
    } else {
        if (!sameKeys) {
            const int rows = int(order_.size());
            keys_.clear();
            keys_.reserve(size_t(rows));
            for (int r = 0; r < rows; ++r)
                keys_.push_back(keyOf(r));
        }
        sortAll();
    }
    // The filter is applied to the new order and placeOf_ is rebuilt before endRelayout maps
    // persistent indexes through it.
    showAccepted(order_);
    endRelayout(QAbstractItemModel::VerticalSortHint);
}

// Qt's entry point cannot ask for the unsorted state; a column out of range still falls to it in
// setSort.
void SiteSortFilter::sort(int column, Qt::SortOrder order) {
    setSort(column, order == Qt::AscendingOrder ? Direction::Ascending : Direction::Descending);
}

void SiteSortFilter::setDomainFilter(const QString& text) {
    if (text == filter_)
        return;
    filter_ = text;
    // Only the case-folded text decides which rows show; filter_ keeps the text as typed so that a
    // repeat of it returns early.
    QString needle = text.toCaseFolded();
    if (needle == needle_)
        return; // other case, same sites
    // More text typed: only the sites shown now can still match.
    const bool narrowing = filtered() && needle.contains(needle_);
    beginRelayout(QAbstractItemModel::NoLayoutChangeHint);
    needle_ = std::move(needle);
    if (!filtered()) {
        folded_.clear();
        showAccepted(order_);
    } else {
        // folded_ is cleared whenever the filter ends and kept current while it is on, so a size
        // equal to order_'s means it can be reused.
        if (folded_.size() != order_.size()) {
            folded_.clear();
            folded_.reserve(order_.size());
            for (int r = 0; r < int(order_.size()); ++r)
                folded_.push_back(foldedDomain(r));
        }
        // A copy of shown_ is passed because showAccepted clears shown_ before it reads the
        // candidates.
        showAccepted(narrowing ? std::vector<int>(shown_) : order_);
    }
    endRelayout(QAbstractItemModel::NoLayoutChangeHint);
}

// -1 for a view row out of range; viewRowOf below gives -1 for a source row that is hidden or
// unknown.
int SiteSortFilter::sourceRowAt(int viewRow) const {
    return viewRow >= 0 && viewRow < int(shown_.size()) ? shown_[size_t(viewRow)] : -1;
}

int SiteSortFilter::viewRowOf(int sourceRow) const {
    return sourceRow >= 0 && sourceRow < int(placeOf_.size()) ? placeOf_[size_t(sourceRow)] : -1;
}

// View and source share column numbers; only the row is mapped, through shown_.
QModelIndex SiteSortFilter::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || proxyIndex.model() != this || !sourceModel())
        return {};
    const int row = sourceRowAt(proxyIndex.row());
    return row < 0 ? QModelIndex() : sourceModel()->index(row, proxyIndex.column());
}

// A row hidden by the filter has place -1 and maps to an invalid index.
QModelIndex SiteSortFilter::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel() || sourceIndex.parent().isValid())
        return {};
    const int place = viewRowOf(sourceIndex.row());
    return place < 0 ? QModelIndex() : createIndex(place, sourceIndex.column());
}

QModelIndex SiteSortFilter::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex SiteSortFilter::parent(const QModelIndex&) const {
    return {};
}

int SiteSortFilter::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

int SiteSortFilter::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool SiteSortFilter::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant SiteSortFilter::data(const QModelIndex& index, int role) const {
    if (role == Qt::BackgroundRole && index.isValid()) {
        // The stripes follow the rows as shown, not as listed: ask the list
        // for the colour of a row at this place.
        if (list_)
            return list_->rowBackground(index.row());
    }
    // Other roles go to QAbstractProxyModel::data, which reads the source at mapToSource of the
    // index.
    return QAbstractProxyModel::data(index, role);
}

QVariant SiteSortFilter::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!sourceModel())
        return {};
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role); // the columns are the list's
    // Vertical headers are those of the source row shown at this place, so a row keeps its label
    // when it moves.
    const int row = sourceRowAt(section);
    return row < 0 ? QVariant() : sourceModel()->headerData(row, orientation, role);
}

// The old connections are dropped and the vectors rebuilt inside one reset, so views never see the
// new model with the old vectors.
void SiteSortFilter::setSourceModel(QAbstractItemModel* model) {
    beginResetModel();
    for (const QMetaObject::Connection& c : sourceWatch_)
        disconnect(c);
    sourceWatch_.clear();
    QAbstractProxyModel::setSourceModel(model);
    // Null for a model that is not a ReportTableModel: cellText then reads DisplayRole data, and
    // data() gives no stripe colour.
    list_ = qobject_cast<const ReportTableModel*>(model);
    if (model) {
        using M = QAbstractItemModel;
        sourceWatch_ << connect(model, &M::dataChanged, this, &SiteSortFilter::sourceDataChanged);
        sourceWatch_ << connect(model, &M::rowsInserted, this, &SiteSortFilter::sourceRowsInserted);
        // Removal takes two steps, because the removed rows' view places can only be read before
        // they go, while placeOf_ still holds them.
        sourceWatch_ << connect(model, &M::rowsAboutToBeRemoved, this,
                                &SiteSortFilter::sourceRowsAboutToBeRemoved);
        sourceWatch_ << connect(model, &M::rowsRemoved, this, &SiteSortFilter::sourceRowsRemoved);
        // Only column headers are forwarded, since a source row number does not name a view
        // section.
        sourceWatch_ << connect(model, &M::headerDataChanged, this,
                                [this](Qt::Orientation orientation, int first, int last) {
                                    if (orientation == Qt::Horizontal)
                                        emit headerDataChanged(orientation, first, last);
                                });
        // Changes no site table makes: seen as a new list.
        const auto resetOn = [&](auto about, auto done) {
            // The reset begins at the source's about-to signal, and the vectors are rebuilt only
            // at the done signal, when the source's rows are final.
            sourceWatch_ << connect(model, about, this, [this] { beginResetModel(); });
            sourceWatch_ << connect(model, done, this, [this] {
                rebuild();
                endResetModel();
            });
        };
        resetOn(&M::modelAboutToBeReset, &M::modelReset);
        resetOn(&M::layoutAboutToBeChanged, &M::layoutChanged);
        resetOn(&M::rowsAboutToBeMoved, &M::rowsMoved);
        resetOn(&M::columnsAboutToBeInserted, &M::columnsInserted);
        resetOn(&M::columnsAboutToBeRemoved, &M::columnsRemoved);
        resetOn(&M::columnsAboutToBeMoved, &M::columnsMoved);
        // Every vector is emptied inside a reset, so no later call reads rows of the destroyed
        // model.
        sourceWatch_ << connect(model, &QObject::destroyed, this, [this] {
            beginResetModel();
            list_ = nullptr;
            keys_.clear();
            folded_.clear();
            order_.clear();
            shown_.clear();
            placeOf_.clear();
            endResetModel();
        });
    }
    rebuild();
    endResetModel();
}

// With a ReportTableModel, view column c is read as subItem column c - 1; otherwise as the
// source's display text at column c.
QString SiteSortFilter::cellText(int sourceRow, int column) const {
    if (list_)
        return list_->subItem(sourceRow, column - 1);
    return sourceModel()->index(sourceRow, column).data(Qt::DisplayRole).toString();
}

// A Number key when the column is numeric and the text parses, a Text key otherwise, and the
// default key for a cell without a value.
SiteSortFilter::SortKey SiteSortFilter::keyOf(int sourceRow) const {
    const QString text = cellText(sourceRow, column_);
    SortKey key;
    if (!holdsNoValue(text)) {
        const std::optional<qint64> number = numericColumn(column_) ? numberOf(text) : std::nullopt;
        if (number) {
            key.rank = SortKey::Number;
            key.number = *number;
        } else {
            key.rank = SortKey::Text;
            key.text = text.toCaseFolded().toUtf8();
            // The first bytes of the case-folded UTF-8 text, up to the size of head, are packed
            // high byte first into the head words, so comparing the words as unsigned integers
            // orders like comparing those bytes: "ab" puts 0x61 in the top byte of head[0] and
            // 0x62 just below it. When the heads tie, the whole text decides.
            for (qsizetype i = 0; i < qsizetype(sizeof key.head) && i < key.text.size(); ++i)
                key.head[size_t(i / 8)] |= quint64(quint8(key.text[i])) << (56 - 8 * (i % 8));
        }
    }
    return key;
}

QString SiteSortFilter::foldedDomain(int sourceRow) const {
    return cellText(sourceRow, DomainColumn).toCaseFolded();
}

// folded_ is indexed by source row, so it must be filled whenever a filter is on.
bool SiteSortFilter::accepts(int sourceRow) const {
    return !filtered() || folded_[size_t(sourceRow)].contains(needle_);
}

int SiteSortFilter::compareKeys(const SortKey& x, const SortKey& y) {
    // Numbers, then other text, then cells without a value ("-", "?",
    // empty), whichever way the column is sorted.
    if (x.rank != y.rank)
        return x.rank < y.rank ? -1 : 1;
    if (x.rank == SortKey::Number)
        return x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
    if (x.rank == SortKey::Text) {
        for (size_t i = 0; i < x.head.size(); ++i)
            if (x.head[i] != y.head[i])
                return x.head[i] < y.head[i] ? -1 : 1;
        return x.text.compare(y.text);
    }
    // Two cells without a value are equal, so before() keeps them in list order.
    return 0;
}

// A difference in rank ignores the direction, so cells without a value stay last when descending;
// within a rank the result flips. Descending 3 and 7: c < 0, and (true) == (false) is false, so 7
// comes first.
bool SiteSortFilter::before(int a, int b) const {
    if (sorted()) {
        const SortKey& x = keys_[size_t(a)];
        const SortKey& y = keys_[size_t(b)];
        if (const int c = compareKeys(x, y); c != 0)
            return x.rank != y.rank ? c < 0 : (c < 0) == (direction_ == Direction::Ascending);
    }
    return a < b; // alike: the list's order
}

// Keys and folded domains are read only while sorted or filtered, then order_ is set to 0..n-1 and
// sorted when a sort is on, then the shown rows follow.
void SiteSortFilter::rebuild() {
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    keys_.clear();
    folded_.clear();
    if (sorted()) {
        keys_.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            keys_.push_back(keyOf(r));
    }
    if (filtered()) {
        folded_.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            folded_.push_back(foldedDomain(r));
    }
    order_.resize(size_t(rows));
    std::iota(order_.begin(), order_.end(), 0);
    if (sorted())
        sortAll();
    showAccepted(order_);
}

void SiteSortFilter::sortAll() {
    // The keys side by side with their rows, so that a comparison reads
    // memory next to the last one rather than a key somewhere else. Whole
    // keys compared, ties by list row: a total order, so an unstable sort
    // gives the one answer a stable sort of the list would.
    struct Entry {
        const SortKey* key;
        SortKey::Rank rank;
        int row;
        qint64 number;
        std::array<quint64, 2> head;
    };
    std::vector<Entry> entries;
    entries.reserve(order_.size());
    // order_ holds every source row once, so each row gets one entry, and the sorted rows are
    // written back over it.
    for (int r : order_) {
        const SortKey& k = keys_[size_t(r)];
        entries.push_back({&k, k.rank, r, k.number, k.head});
    }
    const bool ascending = direction_ == Direction::Ascending;
    std::sort(entries.begin(), entries.end(), [ascending](const Entry& x, const Entry& y) {
        if (x.rank != y.rank)
            return x.rank < y.rank;
        int c = 0;
        if (x.rank == SortKey::Number)
            c = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
        else if (x.rank == SortKey::Text)
            c = x.head != y.head ? (x.head < y.head ? -1 : 1) : x.key->text.compare(y.key->text);
        if (c != 0)
            return (c < 0) == ascending;
        // Rows with equal keys keep list order in both directions, matching before().
        return x.row < y.row;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        order_[i] = entries[i].row;
}

// candidates must not be shown_ itself, because shown_ is cleared before it is read.
void SiteSortFilter::showAccepted(const std::vector<int>& candidates) {
    if (!filtered()) {
        shown_ = candidates;
    } else {
        shown_.clear();
        for (int r : candidates)
            if (accepts(r))
                shown_.push_back(r);
    }
    // Every row starts at -1, so rows the filter hides map to no view row.
    placeOf_.assign(order_.size(), -1);
    placeRows(0, int(shown_.size()) - 1);
}

// Writes the places of shown_[first..last], clamped to shown_; callers pass the range whose
// positions moved.
void SiteSortFilter::placeRows(int first, int last) {
    for (int i = std::max(first, 0); i <= last && i < int(shown_.size()); ++i)
        placeOf_[size_t(shown_[size_t(i)])] = i;
}

// Records the source row of each persistent index before the vectors change, for endRelayout to
// map to new places. Calls must pair with no other relayout between them, since both share
// savedIndexes_ and savedRows_.
void SiteSortFilter::beginRelayout(QAbstractItemModel::LayoutChangeHint hint) {
    emit layoutAboutToBeChanged({}, hint);
    savedIndexes_ = persistentIndexList();
    savedRows_.clear();
    savedRows_.reserve(size_t(savedIndexes_.size()));
    for (const QModelIndex& i : std::as_const(savedIndexes_))
        savedRows_.push_back(sourceRowAt(i.row()));
}

// A saved row that is hidden now, or saved as -1, gets an invalid index, which drops that
// persistent index.
void SiteSortFilter::endRelayout(QAbstractItemModel::LayoutChangeHint hint) {
    QModelIndexList now;
    now.reserve(savedIndexes_.size());
    for (qsizetype k = 0; k < savedIndexes_.size(); ++k) {
        const int place = viewRowOf(savedRows_[size_t(k)]);
        now << (place < 0 ? QModelIndex() : createIndex(place, savedIndexes_[k].column()));
    }
    changePersistentIndexList(savedIndexes_, now);
    savedIndexes_.clear();
    savedRows_.clear();
    emit layoutChanged({}, hint);
}

void SiteSortFilter::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>& roles) {
    // Only top-level changes with valid corners are handled, and last is clamped to the rows this
    // proxy knows.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    const int first = std::max(topLeft.row(), 0);
    const int last = std::min(bottomRight.row(), int(order_.size()) - 1);
    const auto inColumns = [&](int column) {
        return column >= topLeft.column() && column <= bottomRight.column();
    };
    // A change of other roles only moves no row, but it is still forwarded below.
    const bool text = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
    const bool rekey = text && sorted() && inColumns(column_);
    const bool refold = text && filtered() && inColumns(DomainColumn);

    // The rows whose place may change, with their new key and domain.
    struct Change {
        int row;
        SortKey key;
        QString folded;
    };
    std::vector<Change> changes;
    for (int r = first; r <= last && (rekey || refold); ++r) {
        Change c{r, {}, {}};
        bool newKey = false;
        bool newDomain = false;
        if (rekey) {
            c.key = keyOf(r);
            // A row whose key and folded domain are both unchanged is skipped, so writing a cell's
            // same text again moves nothing.
            newKey = !(c.key == keys_[size_t(r)]);
        }
        if (refold) {
            c.folded = foldedDomain(r);
            newDomain = c.folded != folded_[size_t(r)];
        }
        if (!newKey && !newDomain)
            continue;
        // Each Change carries the whole new state; the unchanged part is copied from the caches,
        // because both fields are moved in below.
        if (sorted() && !newKey)
            c.key = keys_[size_t(r)];
        if (filtered() && !newDomain)
            c.folded = folded_[size_t(r)];
        changes.push_back(std::move(c));
    }

    if (!changes.empty()) {
        beginRelayout(QAbstractItemModel::NoLayoutChangeHint);
        if (changes.size() <= FewRows) {
            // One by one: each row leaves its place, found by its old key
            // while every other row still has the key it is placed by.
            // Only the view rows between a row's old and new place change
            // their numbers (all after the first when rows show or hide).
            const auto less = [this](int a, int b) { return before(a, b); };
            int from = int(shown_.size());
            int to = -1;
            const size_t wasShownCount = shown_.size();
            for (Change& c : changes) {
                // lower_bound with before() finds the exact row, because order_ and shown_ are
                // sorted by it and ties break by row number; keys_ still holds the old key at this
                // point.
                if (sorted())
                    order_.erase(std::lower_bound(order_.begin(), order_.end(), c.row, less));
                const auto wasAt = std::lower_bound(shown_.begin(), shown_.end(), c.row, less);
                // A hidden row is not in shown_, and lower_bound then lands on another row, hence
                // the check.
                if (wasAt != shown_.end() && *wasAt == c.row) {
                    from = std::min(from, int(wasAt - shown_.begin()));
                    to = std::max(to, int(wasAt - shown_.begin()));
                    placeOf_[size_t(c.row)] = -1;
                    shown_.erase(wasAt);
                }
                if (sorted())
                    keys_[size_t(c.row)] = std::move(c.key);
                if (filtered())
                    folded_[size_t(c.row)] = std::move(c.folded);
                if (sorted())
                    order_.insert(std::lower_bound(order_.begin(), order_.end(), c.row, less), c.row);
                if (accepts(c.row)) {
                    const auto at = std::lower_bound(shown_.begin(), shown_.end(), c.row, less);
                    from = std::min(from, int(at - shown_.begin()));
                    to = std::max(to, int(at - shown_.begin()));
                    shown_.insert(at, c.row);
                }
            }
            // from..to spans every erase and insert place. One row that stays shown renumbers only
            // that span: moving from place 2 to place 6 changes places 2 to 6. Otherwise
            // everything from 'from' to the end shifts.
            if (changes.size() == 1 && shown_.size() == wasShownCount)
                placeRows(from, to);
            else
                placeRows(from, int(shown_.size()) - 1);
        } else {
            // With many changes, all new values are stored first and then everything is sorted and
            // filtered once, instead of many vector shifts.
            for (Change& c : changes) {
                if (sorted())
                    keys_[size_t(c.row)] = std::move(c.key);
                if (filtered())
                    folded_[size_t(c.row)] = std::move(c.folded);
            }
            if (sorted())
                sortAll();
            showAccepted(order_);
        }
        endRelayout(QAbstractItemModel::NoLayoutChangeHint);
    }

    // The changed cells where they are shown now.
    int top = -1;
    int bottom = -1;
    // Places are read after any relayout, so the signal names where the changed cells are now; the
    // span may include unchanged rows between them.
    for (int r = first; r <= last; ++r) {
        const int place = viewRowOf(r);
        if (place < 0)
            continue;
        top = top < 0 ? place : std::min(top, place);
        bottom = std::max(bottom, place);
    }
    if (top >= 0)
        emit dataChanged(index(top, topLeft.column()), index(bottom, bottomRight.column()), roles);
}

void SiteSortFilter::sourceRowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid() || first > last)
        return;
    const int count = last - first + 1;
    // The rows after them have new numbers; their places stay.
    if (first < int(order_.size())) {
        for (int& r : order_)
            r += r >= first ? count : 0;
        for (int& r : shown_)
            r += r >= first ? count : 0;
    }
    // -1 slots for the new rows; the other entries keep their values because no view place has
    // moved yet.
    placeOf_.insert(placeOf_.begin() + first, size_t(count), -1);
    if (sorted())
        insertPerRow(keys_, first, last, [this](int r) { return keyOf(r); });
    if (filtered())
        insertPerRow(folded_, first, last, [this](int r) { return foldedDomain(r); });

    const auto less = [this](int a, int b) { return before(a, b); };
    // Tested only after folded_ holds the new rows.
    std::vector<int> accepted;
    for (int r = first; r <= last; ++r)
        if (accepts(r))
            accepted.push_back(r);
    // Unsorted, order_ is the identity and the new rows go in at first. Sorted, a few rows are
    // placed by binary search, while many are appended and sorted all at once.
    if (!sorted()) {
        std::vector<int> added(static_cast<size_t>(count));
        std::iota(added.begin(), added.end(), first);
        order_.insert(order_.begin() + first, added.begin(), added.end());
    } else if (size_t(count) <= FewRows) {
        for (int r = first; r <= last; ++r)
            order_.insert(std::lower_bound(order_.begin(), order_.end(), r, less), r);
    } else {
        for (int r = first; r <= last; ++r)
            order_.push_back(r);
        sortAll();
    }
    // No new row passes the filter, so the view's rows stay as they were.
    if (accepted.empty())
        return;

    if (!sorted() || accepted.size() == 1) {
        // In the list's order the new rows come together; sorted, one row has one place.
        const int at =
            int(std::lower_bound(shown_.begin(), shown_.end(), accepted.front(), less) - shown_.begin());
        // shown_ [0,1,5], with rows 2 and 3 inserted: 5 has become 7, at is 2, and shown_ becomes
        // [0,1,2,3,7].
        beginInsertRows({}, at, at + int(accepted.size()) - 1);
        shown_.insert(shown_.begin() + at, accepted.begin(), accepted.end());
        placeRows(at, int(shown_.size()) - 1);
        endInsertRows();
    } else {
        // Several sorted rows can land apart, so the shown rows are rebuilt under one relayout
        // instead of many insert signals.
        beginRelayout(QAbstractItemModel::NoLayoutChangeHint);
        showAccepted(order_);
        endRelayout(QAbstractItemModel::NoLayoutChangeHint);
    }
}

void SiteSortFilter::sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
    // Tells sourceRowsRemoved which end call matches the begin made here; None means the view
    // loses no row.
    removal_ = Removal::None;
    if (parent.isValid())
        return;
    std::vector<int> places;
    for (int r = first; r <= last; ++r)
        if (const int place = viewRowOf(r); place >= 0)
            places.push_back(place);
    if (places.empty())
        return;
    std::sort(places.begin(), places.end());
    // Places that form one run, such as 4, 5 and 6, are announced as one removal; places such as 4
    // and 9 take a relayout instead.
    if (places.back() - places.front() + 1 == int(places.size())) {
        beginRemoveRows({}, places.front(), places.back());
        removal_ = Removal::Rows;
    } else {
        beginRelayout(QAbstractItemModel::NoLayoutChangeHint);
        removal_ = Removal::Layout;
    }
}

void SiteSortFilter::sourceRowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid() || first > last)
        return;
    const int count = last - first + 1;
    // Removing rows 2..3 turns [0,5,2,4] into [0,3,2]: the removed rows go, and rows after them
    // move down by count.
    const auto renumber = [&](std::vector<int>& rows) {
        std::erase_if(rows, [&](int r) { return r >= first && r <= last; });
        for (int& r : rows)
            r -= r > last ? count : 0;
    };
    renumber(order_);
    renumber(shown_);
    const auto drop = [&](auto& perRow) {
        // A cache is cut only when it holds those rows; keys_ and folded_ stay empty while no sort
        // or filter is on.
        if (perRow.size() >= size_t(last) + 1)
            perRow.erase(perRow.begin() + first, perRow.begin() + last + 1);
    };
    drop(keys_);
    drop(folded_);
    drop(placeOf_);
    // Every place is rewritten because the places after the first removed row have shifted.
    placeRows(0, int(shown_.size()) - 1);

    const Removal removal = std::exchange(removal_, Removal::None);
    if (removal == Removal::Rows) {
        endRemoveRows();
    } else if (removal == Removal::Layout) {
        // Saved rows are renumbered as the vectors were, and removed ones become -1, so
        // endRelayout drops their persistent indexes.
        for (int& r : savedRows_)
            r = r >= first && r <= last ? -1 : r - (r > last ? count : 0);
        endRelayout(QAbstractItemModel::NoLayoutChangeHint);
    }
}
