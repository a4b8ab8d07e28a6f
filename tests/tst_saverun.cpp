// Saving a run into data.mdb, with no window.
#include "common/quorvaneerror.h"
#include "common/sourcetable.h"
#include "history/historystore.h"
#include "history/saverun.h"
#include "support/testdata.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Rows = std::vector<std::optional<saverun::SiteRow>>;

// A row whose every step got a new value in the run.
saverun::SiteRow site(const QString& domain, const QStringList& cells,
                      const QString& date = QStringLiteral("2026-12-12 09:05:00")) {
    saverun::SiteRow row;
    row.domain = domain;
    row.date = date;
    // cells.value(i) yields an empty string for any index past the list, so a short list leaves
    // the remaining cells empty instead of reading past its end.
    for (int i = 0; i < sourcetable::SourceCount; ++i)
        row.cells[size_t(i)] = cells.value(i);
    // Every step is marked NewValue, so save writes every cell of a row built here; that is why
    // the whole row appears in Data.
    row.steps.fill(saverun::Step::NewValue);
    return row;
}

// Steps written one letter per source: N new value, x no new value, . not done.
saverun::RowSteps stepsOf(const QString& letters) {
    // Value-initialised; the loop then overwrites every slot.
    saverun::RowSteps steps{};
    for (int i = 0; i < sourcetable::SourceCount; ++i) {
        // Missing letters count as '.', so "NN" marks the first two sources NewValue and the rest
        // NotDone.
        const QChar c = i < letters.size() ? letters[i] : QChar(u'.');
        // Any letter other than N or x, not only '.', gives NotDone.
        steps[size_t(i)] = c == u'N'   ? saverun::Step::NewValue
                           : c == u'x' ? saverun::Step::NoNewValue
                                       : saverun::Step::NotDone;
    }
    return steps;
}

// Plain digits with no arrow, dash or question mark, so each is stored as the same number; used
// where only which rows get stored matters.
const QStringList Plain{"1", "2", "3", "4", "5", "6"};

} // namespace

class SaveRunTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cellsGoToTheirFields();
    void stopsAtTheFirstRowThatFails_data();
    void stopsAtTheFirstRowThatFails();
    void savingTwiceStoresTwice();
    void storesWhatTheRunMeasured_data();
    void storesWhatTheRunMeasured();
    void aStepOfAnotherRunIsNotRecorded();
    void aFailedSaveLeavesTheRestForTheNext();
    void unreachableTableThrowsBeforeAnyRow();

private:
    QString stored() const;
    // Shared by every test function; each function gets its own file inside it, named in init().
    QTemporaryDir dir_;
    QString path_;
    // Held by pointer so init() can close the previous file before the next one is created.
    std::unique_ptr<HistoryStore> store_;
};

// Runs before each test function and before each data row of a data-driven one, so every case
// starts from a freshly created data file.
void SaveRunTest::init() {
    store_.reset(); // the last row's file is open, and Windows removes no open file
    // Named after the test function, so the data rows of one function reuse one name; that is why
    // an existing file is removed first.
    path_ = dir_.filePath(QStringLiteral("data-%1.mdb").arg(QTest::currentTestFunction()));
    // Fails the case if a file left by the previous data row cannot be removed.
    QVERIFY(!QFileInfo::exists(path_) || QFile::remove(path_));
    testdata::createDataMdb(path_);
    store_ = std::make_unique<HistoryStore>(path_);
    store_->open();
}

// Each Data row comes back as one string, fields joined by '|' and NULL shown as <null>; ordering
// by 编号 gives insertion order, and the newline join lets one QCOMPARE check the whole table.
QString SaveRunTest::stored() const {
    return testdata::sql(path_, QStringLiteral("SELECT site, riqi, baidu, google, yahoo, pr, sogou, alexa "
                                               "FROM Data ORDER BY 编号"))
        .join(u'\n');
}

void SaveRunTest::cellsGoToTheirFields() {
    // Columns 百度 谷歌 雅虎 搜狗 PR值 Alexa: the Sogou cell lands in pr, the PR cell in sogou.
    const Rows rows{site(QStringLiteral("a.com"), {"↑1234", "↓56", "-", "?", "7", "0"})};
    QStringList status;
    // The callback receives each status text in the order save emits it.
    const saverun::Result r = saverun::save(*store_, rows, [&](const QString& t) { status << t; });
    QCOMPARE(r.saved, 1);
    // -1 means no row stopped the save.
    QCOMPARE(r.stoppedAt, -1);
    QCOMPARE(stored(), QStringLiteral("a.com|2026-12-12 09:05:00|1234|56|-1|-2|7|0"));
    // A row yields a 正在保存 line before it is written and a 成功保存 line after, so one row gives
    // exactly these two.
    QCOMPARE(status, QStringList({QStringLiteral("正在保存：a.com"), QStringLiteral("成功保存：a.com")}));
}

void SaveRunTest::stopsAtTheFirstRowThatFails_data() {
    QTest::addColumn<int>("bad"); // which of three rows is spoilt
    // how picks the damage: gone, word, big, or anything else for a bad date; lastStatus is the
    // final status line expected.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lastStatus");

    // A missing row gets no 正在保存 line of its own, so the last line is the success of the row
    // before it.
    QTest::newRow("second row gone") << 1 << "gone"
                                     << "成功保存：a.com";
    // The row still gets its 正在保存 line, then fails without a 成功保存 line.
    QTest::newRow("second row has a word in a cell") << 1 << "word"
                                                     << "正在保存：b.com";
    // 2147483648 is 2^31, one more than the largest 32-bit signed value.
    QTest::newRow("third row beyond 32 bits") << 2 << "big"
                                              << "正在保存：c.com";
    // With the first row failing nothing is stored and saved is 0.
    QTest::newRow("first row has an unreadable date") << 0 << "date"
                                                      << "正在保存：a.com";
}

void SaveRunTest::stopsAtTheFirstRowThatFails() {
    QFETCH(int, bad);
    QFETCH(QString, how);
    QFETCH(QString, lastStatus);
    Rows rows{site(QStringLiteral("a.com"), Plain), site(QStringLiteral("b.com"), Plain),
              site(QStringLiteral("c.com"), Plain)};
    // cells[2] and cells[5] are the third and sixth sources.
    if (how == QLatin1String("gone"))
        rows[size_t(bad)].reset();
    else if (how == QLatin1String("word"))
        rows[size_t(bad)]->cells[2] = QStringLiteral("lots");
    else if (how == QLatin1String("big"))
        rows[size_t(bad)]->cells[5] = QStringLiteral("↑2147483648");
    else
        rows[size_t(bad)]->date = QStringLiteral("yesterday");
    QStringList status;
    const saverun::Result r = saverun::save(*store_, rows, [&](const QString& t) { status << t; });
    // Rows are saved in order and the save stops at the bad one, so saved equals its index: 1 for
    // a spoilt second row.
    QCOMPARE(r.saved, bad);
    QCOMPARE(r.stoppedAt, bad);
    QVERIFY(!r.failure.isEmpty());
    // value() returns an empty string instead of failing if no status was emitted.
    QCOMPARE(status.value(status.size() - 1), lastStatus);
    // The rows before it are stored; nothing of it or after it is.
    const QStringList sites = testdata::sql(path_, QStringLiteral("SELECT site FROM Data ORDER BY 编号"));
    // first(bad) keeps the rows before the bad one; for bad 0 it is empty.
    QCOMPARE(sites, QStringList({"a.com", "b.com", "c.com"}).first(bad));
    // And the next save appends as usual.
    QCOMPARE(saverun::save(*store_, Rows{site(QStringLiteral("d.com"), Plain)}).saved, 1);
}

// save does not look for rows already stored: the same two rows saved twice give four Data rows in
// order.
void SaveRunTest::savingTwiceStoresTwice() {
    const Rows rows{site(QStringLiteral("a.com"), Plain), site(QStringLiteral("b.com"), Plain)};
    QCOMPARE(saverun::save(*store_, rows).saved, 2);
    QCOMPARE(saverun::save(*store_, rows).saved, 2);
    QCOMPARE(testdata::sql(path_, QStringLiteral("SELECT site FROM Data ORDER BY 编号")),
             QStringList({"a.com", "b.com", "a.com", "b.com"}));
}

void SaveRunTest::storesWhatTheRunMeasured_data() {
    // Each run goes over the rows a.com, b.com, c.com; a row's steps are
    // written one letter per source (N new value, x no new value, . not done).
    // A run's cells are 10+row, "↓20", "-", "?", "5", "↑60"; after a second
    // run they are 110+row etc. ("save" saves; "run" starts the next run with
    // the next outcome list).
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");   // the rows of Data
    QTest::addColumn<QStringList>("saveStates"); // what each save found

    // All three rows with every source done and a new value.
    const QStringList all{"NNNNNN", "NNNNNN", "NNNNNN"};
    // Traced from the cells: 10+row, ↓20 gives 20, "-" gives -1, "?" gives -2, and the 搜狗 and PR值
    // cells land swapped in pr and sogou.
    const QStringList fullRows{"a.com|2026-12-12 09:05:00|10|20|-1|-2|5|60",
                               "b.com|2026-12-12 09:05:00|11|20|-1|-2|5|60",
                               "c.com|2026-12-12 09:05:00|12|20|-1|-2|5|60"};
    // The second save finds the run already saved and stores nothing, so Data keeps three rows.
    QTest::newRow("full run saved twice") << QStringList{"run:" + all.join(','), "save", "save"} << fullRows
                                          << QStringList{"Ready", "AlreadySaved"};
    // Row b did only its first two sources, so the other four fields are NULL; row c did nothing
    // and is not stored at all.
    QTest::newRow("stopped in the second row")
        << QStringList{"run:NNNNNN,NN....,......", "save", "save"}
        << QStringList{"a.com|2026-12-12 09:05:00|10|20|-1|-2|5|60",
                       "b.com|2026-12-12 09:05:00|11|20|<null>|<null>|<null>|<null>"}
        << QStringList{"Ready", "AlreadySaved"};
    QTest::newRow("nothing reached") << QStringList{"run:......,......,......", "save"} << QStringList{}
                                     << QStringList{"NothingReached"};
    // Without a source ticked no run starts; a save then has nothing.
    QTest::newRow("no run started") << QStringList{"save"} << QStringList{} << QStringList{"NoRun"};
    // An x step is stored as NULL like an undone one, yet row c, with every step done but no new
    // value, is still stored as a row of NULLs, unlike a row with no step done.
    QTest::newRow("failed steps stored as NULL")
        << QStringList{"run:xNNNNN,NNxNNx,xxxxxx", "save"}
        << QStringList{"a.com|2026-12-12 09:05:00|<null>|20|-1|-2|5|60",
                       "b.com|2026-12-12 09:05:00|11|20|<null>|-2|5|<null>",
                       "c.com|2026-12-12 09:05:00|<null>|<null>|<null>|<null>|<null>|<null>"}
        << QStringList{"Ready"};
    // The second run uses base 110 and its own date; its row b has x for the first source, hence
    // NULL baidu, and row c was not reached.
    QTest::newRow("a run after a save")
        << QStringList{"run:" + all.join(','), "save", "run:NNNNNN,xNNNNN,......", "save", "save"}
        << (fullRows + QStringList{"a.com|2026-12-13 10:00:00|110|20|-1|-2|5|60",
                                   "b.com|2026-12-13 10:00:00|<null>|20|-1|-2|5|60"})
        << QStringList{"Ready", "Ready", "AlreadySaved"};
}

void SaveRunTest::storesWhatTheRunMeasured() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, saveStates);
    const QStringList domains{"a.com", "b.com", "c.com"};
    // One record for the whole script; each run: event calls start() on it again.
    saverun::RunRecord record;
    QStringList states;
    // Run numbers start at 1, bumped before each start().
    int run = 0;
    QList<QStringList> outcomes;
    for (const QString& event : script) {
        if (event.startsWith(QLatin1String("run:"))) {
            ++run;
            outcomes << event.mid(4).split(u',');
            // Begins a new run over three rows; steps tagged with an earlier run number are
            // ignored from now on.
            record.start(run, int(domains.size()));
            for (int r = 0; r < domains.size(); ++r) {
                // value(r) yields an empty string for a row the list omits, which stepsOf turns
                // into all NotDone.
                const saverun::RowSteps steps = stepsOf(outcomes.last().value(r));
                // Only done steps are reported; the bool tells a new value (N) from none (x).
                for (int s = 0; s < sourcetable::SourceCount; ++s)
                    if (steps[size_t(s)] != saverun::Step::NotDone)
                        record.stepDone(run, r, s, steps[size_t(s)] == saverun::Step::NewValue);
            }
            continue;
        }
        using State = saverun::RunRecord::SaveState;
        // The state decides whether this save event builds rows at all.
        const State state = record.saveState();
        states << (state == State::NoRun            ? "NoRun"
                   : state == State::NothingReached ? "NothingReached"
                   : state == State::AlreadySaved   ? "AlreadySaved"
                                                    : "Ready");
        // In any state but Ready there must be nothing to save; the state is still recorded for
        // the final comparison.
        if (state != State::Ready) {
            QVERIFY(record.rowsToSave().empty());
            continue;
        }
        // The table as the window holds it: each row shows the run's cells.
        const QString date =
            run == 1 ? QStringLiteral("2026-12-12 09:05:00") : QStringLiteral("2026-12-13 10:00:00");
        const int base = run == 1 ? 10 : 110;
        // One slot per domain, all empty until filled for the rows the record lists.
        Rows rows(size_t(domains.size()));
        for (int r : record.rowsToSave()) {
            saverun::SiteRow& row = rows[size_t(r)].emplace();
            row.domain = domains[r];
            row.date = date;
            row.cells = {QString::number(base + r), "↓20", "-", "?", "5", "↑60"};
            // The record's steps, not all NewValue, so save stores NULL for each x or . step.
            row.steps = record.steps(r);
        }
        // Rows not to be saved are not read at all.
        for (int r = 0; r < domains.size(); ++r)
            if (!rows[size_t(r)])
                rows[size_t(r)].emplace();
        // Every slot is passed, the unlisted ones as default rows; a slot left empty is treated as
        // a removed row, which stops the save.
        const saverun::Result result = saverun::save(*store_, rows);
        QCOMPARE(result.stoppedAt, -1);
        // stored lists the indexes written, which must be exactly the ones the record asked for.
        QCOMPARE(result.stored, record.rowsToSave());
        // Marking them lets a later save of the same run answer AlreadySaved.
        for (int r : result.stored)
            record.markSaved(r);
    }
    QCOMPARE(states, saveStates);
    QCOMPARE(testdata::sql(path_, QStringLiteral("SELECT site, riqi, baidu, google, yahoo, pr, sogou, alexa "
                                                 "FROM Data ORDER BY 编号")),
             expected);
}

void SaveRunTest::aStepOfAnotherRunIsNotRecorded() {
    saverun::RunRecord record;
    // Run 2 replaces run 1, so only steps tagged with run 2 are kept from here on.
    record.start(1, 2);
    record.start(2, 2);
    record.stepDone(1, 0, 0, true); // late completion of the run before
    // Row 5 is past the two rows of run 2.
    record.stepDone(2, 5, 0, true); // a row beyond the run's rows
    // Source index SourceCount is one past the last source.
    record.stepDone(2, 1, sourcetable::SourceCount, true);
    // None of the three steps was recorded, so no row is reached.
    QCOMPARE(record.saveState(), saverun::RunRecord::SaveState::NothingReached);
    // A step with no new value still makes its row reached, and the save Ready.
    record.stepDone(2, 1, 3, false);
    QCOMPARE(record.saveState(), saverun::RunRecord::SaveState::Ready);
    QCOMPARE(record.rowsToSave(), std::vector<int>{1});
    // Only source 3 is marked, as done without a new value.
    QCOMPARE(record.steps(1), stepsOf(QStringLiteral("...x..")));
}

void SaveRunTest::aFailedSaveLeavesTheRestForTheNext() {
    // The second row was removed from the table: the first is stored, and
    // the next save picks up from the row that failed, not from the start.
    saverun::RunRecord record;
    // Three rows, each with its first source done, so all three are to be saved.
    record.start(1, 3);
    for (int r = 0; r < 3; ++r)
        record.stepDone(1, r, 0, true);
    Rows rows{site(QStringLiteral("a.com"), Plain), std::nullopt, site(QStringLiteral("c.com"), Plain)};
    // Save stops at the empty slot: a.com is stored and c.com is never tried.
    saverun::Result result = saverun::save(*store_, rows);
    QCOMPARE(result.stoppedAt, 1);
    // Only a.com is reported stored and marked.
    for (int r : result.stored)
        record.markSaved(r);
    // The record still lists the failed row and the one after it.
    QCOMPARE(record.rowsToSave(), (std::vector<int>{1, 2}));
    rows[1] = site(QStringLiteral("b.com"), Plain);
    // The retry passes only the two outstanding rows, so a.com is not stored twice.
    result = saverun::save(*store_, Rows{rows[1], rows[2]});
    QCOMPARE(result.saved, 2);
    QCOMPARE(testdata::sql(path_, QStringLiteral("SELECT site FROM Data ORDER BY 编号")),
             QStringList({"a.com", "b.com", "c.com"}));
}

void SaveRunTest::unreachableTableThrowsBeforeAnyRow() {
    // Removes the Data table from the file directly.
    testdata::sql(path_, QStringLiteral("DROP TABLE Data"));
    // The store opens without the table; only save runs into its absence.
    store_ = std::make_unique<HistoryStore>(path_);
    store_->open();
    QStringList status;
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, saverun::save(*store_, Rows{site(QStringLiteral("a.com"), Plain)},
                                                          [&](const QString& t) { status << t; }));
    // No status line means the save failed before announcing even the first row.
    QVERIFY(status.isEmpty());
}

// Runs the tests without creating any window.
QTEST_GUILESS_MAIN(SaveRunTest)
#include "tst_saverun.moc"
