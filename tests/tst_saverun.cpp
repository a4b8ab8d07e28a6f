// Saving a run into data.mdb, with no window.
#include "common/quorvaneerror.h"
#include "common/sourcetable.h"
#include "history/historystore.h"
#include "history/saverun.h"
#include "support/testdata.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Rows = std::vector<std::optional<saverun::SiteRow>>;

saverun::SiteRow site(const QString& domain, const QStringList& cells,
                      const QString& date = QStringLiteral("2026-12-12 09:05:00")) {
    saverun::SiteRow row;
    row.domain = domain;
    row.date = date;
    for (int i = 0; i < sourcetable::SourceCount; ++i)
        row.cells[size_t(i)] = cells.value(i);
    return row;
}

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
    void unreachableTableThrowsBeforeAnyRow();

private:
    QString stored() const;
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<HistoryStore> store_;
};

void SaveRunTest::init() {
    path_ = dir_.filePath(QStringLiteral("data-%1.mdb").arg(QTest::currentTestFunction()));
    QFile::remove(path_);
    testdata::createDataMdb(path_);
    store_ = std::make_unique<HistoryStore>(path_);
    store_->open();
}

QString SaveRunTest::stored() const {
    return testdata::sql(path_, QStringLiteral("SELECT site, riqi, baidu, google, yahoo, pr, sogou, alexa "
                                               "FROM Data ORDER BY 编号"))
        .join(u'\n');
}

void SaveRunTest::cellsGoToTheirFields() {
    // Columns 百度 谷歌 雅虎 搜狗 PR值 Alexa: the Sogou cell lands in pr, the PR cell in sogou.
    const Rows rows{site(QStringLiteral("a.com"), {"↑1234", "↓56", "-", "?", "7", "0"})};
    QStringList status;
    const saverun::Result r = saverun::save(*store_, rows, [&](const QString& t) { status << t; });
    QCOMPARE(r.saved, 1);
    QCOMPARE(r.stoppedAt, -1);
    QCOMPARE(stored(), QStringLiteral("a.com|2026-12-12 09:05:00|1234|56|-1|-2|7|0"));
    QCOMPARE(status, QStringList({QStringLiteral("正在保存：a.com"), QStringLiteral("成功保存：a.com")}));
}

void SaveRunTest::stopsAtTheFirstRowThatFails_data() {
    QTest::addColumn<int>("bad"); // which of three rows is spoilt
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lastStatus");

    QTest::newRow("second row gone") << 1 << "gone"
                                     << "成功保存：a.com";
    QTest::newRow("second row has a word in a cell") << 1 << "word"
                                                     << "正在保存：b.com";
    QTest::newRow("third row beyond 32 bits") << 2 << "big"
                                              << "正在保存：c.com";
    QTest::newRow("first row has an unreadable date") << 0 << "date"
                                                      << "正在保存：a.com";
}

void SaveRunTest::stopsAtTheFirstRowThatFails() {
    QFETCH(int, bad);
    QFETCH(QString, how);
    QFETCH(QString, lastStatus);
    Rows rows{site(QStringLiteral("a.com"), Plain), site(QStringLiteral("b.com"), Plain),
              site(QStringLiteral("c.com"), Plain)};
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
    QCOMPARE(r.saved, bad);
    QCOMPARE(r.stoppedAt, bad);
    QVERIFY(!r.failure.isEmpty());
    QCOMPARE(status.value(status.size() - 1), lastStatus);
    // The rows before it are stored; nothing of it or after it is.
    const QStringList sites = testdata::sql(path_, QStringLiteral("SELECT site FROM Data ORDER BY 编号"));
    QCOMPARE(sites, QStringList({"a.com", "b.com", "c.com"}).first(bad));
    // And the next save appends as usual.
    QCOMPARE(saverun::save(*store_, Rows{site(QStringLiteral("d.com"), Plain)}).saved, 1);
}

void SaveRunTest::savingTwiceStoresTwice() {
    const Rows rows{site(QStringLiteral("a.com"), Plain), site(QStringLiteral("b.com"), Plain)};
    QCOMPARE(saverun::save(*store_, rows).saved, 2);
    QCOMPARE(saverun::save(*store_, rows).saved, 2);
    QCOMPARE(testdata::sql(path_, QStringLiteral("SELECT site FROM Data ORDER BY 编号")),
             QStringList({"a.com", "b.com", "a.com", "b.com"}));
}

void SaveRunTest::unreachableTableThrowsBeforeAnyRow() {
    testdata::sql(path_, QStringLiteral("DROP TABLE Data"));
    store_ = std::make_unique<HistoryStore>(path_);
    store_->open();
    QStringList status;
    QVERIFY_THROWS_EXCEPTION(QuorvaneError, saverun::save(*store_, Rows{site(QStringLiteral("a.com"), Plain)},
                                                          [&](const QString& t) { status << t; }));
    QVERIFY(status.isEmpty());
}

QTEST_GUILESS_MAIN(SaveRunTest)
#include "tst_saverun.moc"
