/*
 * Tests what start-up and the site menu of TForm1 do when data.mdb is an Access file. The user is
 * asked first. On yes, the rows are converted into a new store, the Access file is kept as a
 * backup, and the latest values are shown. On no, failure, cancel or a build without a reader, the
 * directory is left as it was. Setup builds an application directory on a FakePlatform with three
 * configured sites, a data.mdb that carries only a Jet signature, and a made-up row source handed
 * out through p.jetSource. Each test steers the run through p.answers, p.cancelAt, rows.failAt or
 * p.accessFilesReadable, then inspects p.messages, the progress records, the form's parts and the
 * files.
 */
#include "history/jetconvert.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakejetsource.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"
#include "support/forminside.h"
#include "support/testdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace {

using namespace jetvalue;
using Answer = Platform::Answer;
using Icon = Platform::Icon;

// Every message box and the progress dialog are checked against this caption.
const QString Caption = QStringLiteral("信息提示");
// Prefix of the error start-up shows when it reads no data from an Access data.mdb.
const QString TodaysError = QStringLiteral("无法读取 data.mdb：这是 Access (Jet) 数据库文件");
// Prefix of the failure box; the reason follows the line break.
const QString Failed = QStringLiteral("data.mdb 转换失败，原文件没有改动：\n");
const QString FixtureDir = fixtures::jetDir();

QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    // All expected dates are built in UTC.
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList row(const ReportTableModel* m, int r) {
    QStringList out;
    // Covers sub-items 0 through LastCell inclusive.
    for (int sub = 0; sub <= ReportTableModel::LastCell; ++sub)
        out << m->subItem(r, sub);
    return out;
}

// 编号, site, riqi, baidu, google, yahoo, sogou, pr, alexa.
std::vector<JetValue> dataRow(qint64 id, const QString& site, const QDateTime& riqi,
                              std::vector<JetValue> values) {
    // The values follow the column order given in the comment above: the id, the site, the date,
    // then the six counts.
    std::vector<JetValue> r{integer(id), text(site), date(riqi)};
    r.insert(r.end(), values.begin(), values.end());
    return r;
}

// An application directory whose data.mdb is an Access file; its Data rows
// come from a made-up source, as no tool here can write such a file.
struct Setup {
    FakePlatform p;
    // Path of data.mdb inside the fake application directory. The jetSource factory compares
    // against it.
    QString data = p.path(QStringLiteral("data.mdb"));
    // The exact bytes written as data.mdb, so later checks can prove the file or its backup is
    // unchanged.
    QByteArray jetFile;
    FakeJetSource rows;
    // Counts calls to the factory. A count of 0 proves that no source was opened.
    int opened = 0;

    Setup() {
        p.clock = [] { return QDateTime(QDate(2026, 12, 12), QTime(9, 5, 0)); };
        p.writeFile(QStringLiteral("config.xml"),
                    testdata::configXml(
                        {QStringLiteral("a.com"), QStringLiteral("中文网站.中国"), QStringLiteral("b.com")}));
        // A 20-byte Jet signature and 4000 filler bytes. This is enough to be recognised as
        // Access, though no real reader could read it.
        jetFile = QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4000, 'j');
        p.writeFile(QStringLiteral("data.mdb"), jetFile);
        rows.columns = FakeJetSource::dataColumns();
        rows.rows = {
            dataRow(7, QStringLiteral("a.com"), at(2009, 3, 1, 10),
                    {integer(9), integer(9), integer(9), integer(9), integer(9), integer(9)}),
            // The newest a.com row: the PageRank in field sogou, the Sogou
            // count in field pr.
            dataRow(12, QStringLiteral("a.com"), at(2009, 3, 2, 10, 30),
                    {integer(-2), integer(0), null(), integer(22), integer(11), integer(-1)}),
            dataRow(9, QStringLiteral("中文网站.中国"), at(2009, 2, 2),
                    {integer(100), integer(200), integer(300), integer(500), integer(400), null()}),
        };
        // The factory captures this and copies rows each time it is called, so a rows.failAt set
        // after construction still applies.
        p.jetSource = [this](const QString& path) -> std::unique_ptr<JetSource> {
            ++opened;
            if (path != data)
                return nullptr;
            return std::make_unique<FakeJetSource>(rows);
        };
    }

    QStringList files() const {
        return QDir(p.applicationDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Everything as today with an Access data.mdb: the question first, then
    // the failure box, the first site's row half-filled, the file untouched.
    void verifyAsToday(TForm1& f, int messagesBefore) const {
        // Exactly one error box is added. Only one site row is filled, and no backup or work file
        // remains beside config.xml and data.mdb.
        QCOMPARE(p.messages.size(), messagesBefore + 1);
        QCOMPARE(p.messages.last().icon, Icon::Error);
        QVERIFY2(p.messages.last().text.startsWith(TodaysError), qPrintable(p.messages.last().text));
        QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 1);
        QCOMPARE(fileBytes(data), jetFile);
        QCOMPARE(files(), (QStringList{"config.xml", "data.mdb"}));
    }
};

void verifyQuestion(const FakePlatform::Message& m, const QString& backup) {
    QCOMPARE(m.caption, Caption);
    QCOMPARE(m.icon, Icon::Question);
    QCOMPARE(m.buttons, Platform::Buttons::YesNo);
    // The question must mention Access and the backup name the conversion would use.
    QVERIFY2(m.text.contains(QStringLiteral("Access")) && m.text.contains(backup), qPrintable(m.text));
}

} // namespace

class JetStartupTest : public QObject {
    Q_OBJECT
private slots:
    void yesConvertsAndShowsTheLatestValues_data();
    void yesConvertsAndShowsTheLatestValues();
    void noLeavesAllAsToday();
    void accessFileWithoutDataGivesAClearMessage();
    void failureInTheMiddleLeavesAllAsToday();
    void cancelLeavesAllAsToday();
    void sqliteDataMdbAsksNothing();
    void damagedFileIsNotOfferedAgainUntilAsked();
    void siteMenuConvertsAndLoadsTheLatestValues();
    void desktopProgressDialogShowsAfterHalfASecond();
    void buildWithoutAccessReaderSaysSoAndLeavesTheFile();
};

void JetStartupTest::yesConvertsAndShowsTheLatestValues_data() {
    QTest::addColumn<bool>("earlierBackup");
    QTest::newRow("first conversion") << false;
    QTest::newRow("data.mdb.jet is taken") << true;
}

// With no answers queued, the question leads to conversion. The run is checked once with a free
// backup name and once with data.mdb.jet already taken, in which case .1 is added.
void JetStartupTest::yesConvertsAndShowsTheLatestValues() {
    QFETCH(bool, earlierBackup);
    Setup s;
    if (earlierBackup)
        s.p.writeFile(QStringLiteral("data.mdb.jet"), "an earlier backup");
    const QString backup = earlierBackup ? QStringLiteral("data.mdb.jet.1") : QStringLiteral("data.mdb.jet");
    TForm1 f(s.p);
    QCOMPARE(s.p.messages.size(), 1);
    verifyQuestion(s.p.messages[0], backup);
    QCOMPARE(s.p.progressTexts.size(), 1);
    // Progress ends at 3 of 3, one step per source row.
    QCOMPARE(s.p.progressSteps.last(), (QPair<qint64, qint64>(3, 3)));

    // Start-up goes on with the new store: every site with its latest values.
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 3);
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 0),
             (QStringList{"1", "a.com", "2009-03-02 10:30:00", "-", "0", "-", "11", "22", "-"}));
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 1),
             (QStringList{"2", "中文网站.中国", "2009-02-02", "100", "200", "300", "400", "500", "-"}));
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 2),
             (QStringList{"3", "b.com", "2026-12-12 09:05:00", "-", "-", "-", "-", "-", "-"}));

    // The Jet file is kept byte for byte; an earlier backup stays as it was.
    QCOMPARE(fileBytes(s.p.path(backup)), s.jetFile);
    if (earlierBackup)
        QCOMPARE(fileBytes(s.p.path(QStringLiteral("data.mdb.jet"))), QByteArray("an earlier backup"));
    // No work file is left behind after success.
    QVERIFY(!QFileInfo::exists(jetconvert::workPath(s.data)));

    // The history keeps each row's 编号: deleting by it works.
    part<ReportListView>(f, "lv")->selectRow(0);
    f.lvClick();
    // The history lists newest first, with keys 12 and then 7, taken from each row's id.
    QCOMPARE(part<ReportTableModel>(f, "history")->count(), 2);
    QCOMPARE(part<ReportTableModel>(f, "history")->key(0), QStringLiteral("12"));
    QCOMPARE(part<ReportTableModel>(f, "history")->key(1), QStringLiteral("7"));
    QCOMPARE(s.p.messages.size(), 1);
}

void JetStartupTest::noLeavesAllAsToday() {
    Setup s;
    s.p.answers = {Answer::No};
    TForm1 f(s.p);
    verifyQuestion(s.p.messages[0], QStringLiteral("data.mdb.jet"));
    s.verifyAsToday(f, 1);
    // Answering no opens no source and shows no progress.
    QCOMPARE(s.opened, 0);
    QVERIFY(s.p.progressTexts.isEmpty());
}

void JetStartupTest::accessFileWithoutDataGivesAClearMessage() {
#ifndef QUORVANE_JET
    QSKIP("this build reads no Access files");
#endif
    QUORVANE_REQUIRE_FIXTURE(FixtureDir + QStringLiteral("nwind.mdb"));
    Setup s;
    // nullptr makes the platform use its real reader on the copied fixture.
    s.p.jetSource = nullptr; // the real reader
    QFile::remove(s.data);
    QVERIFY(QFile::copy(FixtureDir + QStringLiteral("nwind.mdb"), s.data));
    // Makes the copy writable whatever the fixture's permissions were.
    QFile(s.data).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    s.jetFile = fileBytes(s.data);
    TForm1 f(s.p);
    // Three boxes: the question, the failure naming the missing table, then the usual start-up
    // error.
    QCOMPARE(s.p.messages.size(), 3);
    verifyQuestion(s.p.messages[0], QStringLiteral("data.mdb.jet"));
    QCOMPARE(s.p.messages[1].text, Failed + QStringLiteral("文件中没有表 Data"));
    QCOMPARE(s.p.messages[1].caption, Caption);
    QCOMPARE(s.p.messages[1].icon, Icon::Information);
    s.verifyAsToday(f, 2);
}

void JetStartupTest::failureInTheMiddleLeavesAllAsToday() {
    Setup s;
    // The source fails at the third row, so the message names 12, the id of the last row read.
    s.rows.failAt = 2;
    TForm1 f(s.p);
    QCOMPARE(s.p.messages.size(), 3);
    QCOMPARE(s.p.messages[1].text,
             Failed + QStringLiteral("表 Data 中编号为 12 的记录之后的记录无法读取：数据页已损坏"));
    s.verifyAsToday(f, 2);
}

void JetStartupTest::cancelLeavesAllAsToday() {
    Setup s;
    // Cancelling at the first step gives only the usual error, with no failure box.
    s.p.cancelAt = 0;
    TForm1 f(s.p);
    QCOMPARE(s.p.progressTexts.size(), 1);
    // No failure message: the user chose.
    s.verifyAsToday(f, 1);
}

void JetStartupTest::sqliteDataMdbAsksNothing() {
    Setup s;
    QFile::remove(s.data);
    // A SQLite data.mdb is opened normally: no question and no source opened.
    testdata::createDataMdb(s.data);
    TForm1 f(s.p);
    QVERIFY(s.p.messages.isEmpty());
    QCOMPARE(s.opened, 0);
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 3);
}

void JetStartupTest::damagedFileIsNotOfferedAgainUntilAsked() {
    const QString fixture = FixtureDir + QStringLiteral("damaged/jet4-catalog-null-page.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
#ifndef QUORVANE_JET
    QSKIP("this build reads no Access files");
#endif
    Setup s;
    // With no fake source, reading happens in a child process, so the dialog reports progress
    // while it runs.
    s.p.jetSource = nullptr; // read in the real program's child
    QFile::remove(s.data);
    QVERIFY(QFile::copy(fixture, s.data));
    QFile(s.data).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    s.jetFile = fileBytes(s.data);
    const QString damaged = QStringLiteral("data.mdb 已损坏，无法转换：");
    {
        TForm1 f(s.p);
        QCOMPARE(s.p.messages.size(), 3);
        verifyQuestion(s.p.messages[0], QStringLiteral("data.mdb.jet"));
        // The dialog was there, with its cancel button, while the child read.
        QCOMPARE(s.p.progressTexts.size(), 1);
        QVERIFY(!s.p.progressSteps.isEmpty());
        // The warning quotes the site menu item that can retry the conversion.
        QVERIFY2(s.p.messages[1].text.startsWith(damaged), qPrintable(s.p.messages[1].text));
        QVERIFY2(s.p.messages[1].text.contains(QStringLiteral("转换 Access 格式的 data.mdb...")),
                 qPrintable(s.p.messages[1].text));
        QCOMPARE(s.p.messages[1].icon, Icon::Warning);
        // Start-up goes on as with any unreadable data.mdb; the file as it was.
        QVERIFY2(s.p.messages[2].text.startsWith(TodaysError), qPrintable(s.p.messages[2].text));
        QCOMPARE(fileBytes(s.data), s.jetFile);
        // settings.ini now exists beside the data, while data.mdb keeps its bytes.
        QCOMPARE(s.files(), (QStringList{"config.xml", "data.mdb", "settings.ini"}));
    }
    // The same file is not offered again at the next start.
    {
        TForm1 f(s.p);
        // The second start adds only the usual error. progressTexts stays at 1, so no conversion
        // is tried.
        QCOMPARE(s.p.messages.size(), 4);
        QVERIFY2(s.p.messages[3].text.startsWith(TodaysError), qPrintable(s.p.messages[3].text));
        QCOMPARE(s.p.progressTexts.size(), 1);

        // Until the user asks from the site menu's item, after a separator.
        auto* pm1 = f.findChild<QMenu*>(QStringLiteral("pm1"));
        QVERIFY(pm1);
        const QList<QAction*> items = pm1->actions();
        QAction* convert = part<QAction>(f, "N26");
        QCOMPARE(convert->text(), QStringLiteral("转换 Access 格式的 data.mdb..."));
        // The item directly before the convert item must be a separator.
        QVERIFY(items[items.indexOf(convert) - 1]->isSeparator());
        s.p.answers = {Answer::No};
        convert->trigger();
        QCOMPARE(s.p.messages.size(), 5);
        verifyQuestion(s.p.messages[4], QStringLiteral("data.mdb.jet"));
    }
    // Declined there, the next start asks again.
    {
        s.p.answers = {Answer::No};
        TForm1 f(s.p);
        // Declining from the menu clears the refusal, so the third start asks again.
        verifyQuestion(s.p.messages[5], QStringLiteral("data.mdb.jet"));
    }
    QCOMPARE(fileBytes(s.data), s.jetFile);
}

void JetStartupTest::siteMenuConvertsAndLoadsTheLatestValues() {
    Setup s;
    // The single No is used for start-up. With the answer list used up, the menu's question below
    // leads to a conversion.
    s.p.answers = {Answer::No};
    TForm1 f(s.p);
    s.verifyAsToday(f, 1);
    f.N26Click();
    QCOMPARE(s.p.messages.size(), 3);
    verifyQuestion(s.p.messages[2], QStringLiteral("data.mdb.jet"));
    QVERIFY(!jetconvert::isJetFile(s.data));
    QCOMPARE(fileBytes(s.p.path(QStringLiteral("data.mdb.jet"))), s.jetFile);
    // Every site now, the ones start-up could not reach included.
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 3);
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 0),
             (QStringList{"1", "a.com", "2009-03-02 10:30:00", "-", "0", "-", "11", "22", "-"}));
    QCOMPARE(row(part<ReportTableModel>(f, "sites"), 2),
             (QStringList{"3", "b.com", "2026-12-12 09:05:00", "-", "-", "-", "-", "-", "-"}));
    // With the new store in place the item has nothing to do.
    f.N26Click();
    QCOMPARE(s.p.messages.size(), 4);
    // Once data.mdb is the new store, the item only reports that no conversion is needed.
    QCOMPARE(s.p.messages[3].text, QStringLiteral("data.mdb 不是 Access 格式的数据库，不需要转换。"));
}

void JetStartupTest::desktopProgressDialogShowsAfterHalfASecond() {
    // Uses the real desktop platform, so a real QProgressDialog is created on owner.
    DesktopPlatform platform(QDir::tempPath() + QLatin1Char('/'));
    QWidget owner;
    QElapsedTimer clock; // started before the progress's own
    clock.start();
    const auto progress = platform.startProgress(&owner, QStringLiteral("正在转换"));
    progress->setProgress(1, 100);
    // Within the first half second there is no dialog (checked only while the
    // test itself is still within it, however slow the machine).
    if (clock.elapsed() < 500)
        QVERIFY(!owner.findChild<QProgressDialog*>());
    QVERIFY(!progress->wasCancelled());
    const auto shown = [&] {
        progress->setProgress(50, 100);
        return owner.findChild<QProgressDialog*>() != nullptr;
    };
    // Each poll calls setProgress again. The dialog appears on a call made after the delay, and
    // the poll gives up after 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    auto* dialog = owner.findChild<QProgressDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->labelText(), QStringLiteral("正在转换"));
    QCOMPARE(dialog->windowTitle(), Caption);
    // 50 of 100 shows as 500, so the dialog's scale is ten times the percentage.
    QCOMPARE(dialog->value(), 500);
    QVERIFY(!progress->wasCancelled());
    auto* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    // Clicking the dialog's only button sets wasCancelled.
    cancel->click();
    QVERIFY(progress->wasCancelled());
}

void JetStartupTest::buildWithoutAccessReaderSaysSoAndLeavesTheFile() {
    // Start-up and the site menu alike: no question, one plain message, the
    // file as it was.
    Setup s;
    // Simulates a build that has no Access reader.
    s.p.accessFilesReadable = false;
    TForm1 f(s.p);
    // Two boxes at start-up: the plain notice, then the usual error.
    QCOMPARE(s.p.messages.size(), 2);
    QCOMPARE(s.p.messages[0].text, QStringLiteral("本版本暂不能转换 Access 格式的 data.mdb，文件未作改动。"));
    QCOMPARE(s.p.messages[0].caption, Caption);
    QCOMPARE(s.p.messages[0].icon, Icon::Information);
    s.verifyAsToday(f, 1);
    QCOMPARE(s.opened, 0);
    QVERIFY(s.p.progressTexts.isEmpty());
    f.N26Click();
    QCOMPARE(s.p.messages.size(), 3);
    // The menu item repeats the same notice and still opens no source.
    QCOMPARE(s.p.messages[2].text, s.p.messages[0].text);
    QCOMPARE(fileBytes(s.data), s.jetFile);
    QCOMPARE(s.opened, 0);
}

// Uses the main that has widgets, since these tests build forms and dialogs.
QUORVANE_FIXTURE_MAIN(JetStartupTest)
#include "tst_jetstartup.moc"
