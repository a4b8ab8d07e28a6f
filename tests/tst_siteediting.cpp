/*
 * Exercises the add-site dialog TForm2 and the main window's delete action end to end: dialog
 * layout and placement, trimming, duplicate and refused names, table and config.xml contents, row
 * numbers, and an add made during a search run. Each test lays config.xml and the data files
 * through FakePlatform before the window is built. It scripts modal dialogs through p.modal and
 * reads results from the "sites" model, config.xml and p.messages. A fixed clock makes the date
 * column predictable. The last test points the baidu address at a loopback HTTP server to see
 * which sites were queried.
 */
#include "common/gbk.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"
#include "sites/ui/reportlistview.h"
#include "sites/ui/tform2.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/loopbackhttpserver.h"
#include "support/sitenamecases.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <curl/curl.h>

namespace {

// The time the platform clock returns, so an added row's Date cell has a known text.
const QDateTime Clock(QDate(2026, 3, 4), QTime(10, 20, 30));

// Reads column sub of the "sites" model, one string per row.
QStringList column(const TForm1& f, int sub) {
    return testdata::column(*part<ReportTableModel>(f, "sites"), sub);
}

QStringList configSites(const FakePlatform& p) {
    return testdata::configSites(p.path(QStringLiteral("config.xml")));
}

// Gives an empty array when config.xml cannot be opened, so a missing file compares as no bytes.
QByteArray configBytes(const FakePlatform& p) {
    QFile file(p.path(QStringLiteral("config.xml")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WindowFixture::lay plus the fixed clock; every test here calls it before w.form(), so the window
// starts from these sites and this clock.
void lay(FakePlatform& p, const QStringList& sites) {
    WindowFixture::lay(p, sites);
    p.clock = [] { return Clock; };
}

// What the dialog looked like while it was open.
struct Showing {
    // Filled in by scriptAdd's callback: the text when the dialog opened, whether it was all
    // selected, whether the dialog still showed right after the add, and how many modal calls
    // came.
    QString textOnShow;
    bool wholeTextSelected = false;
    bool openAfterAdd = false;
    int calls = 0;
};

// Scripts the modal dialog: it shows, the user types `text` and adds it by the
// button or by Enter.
void scriptAdd(FakePlatform& p, TForm1& f, Showing& seen, const QString& text, bool byEnter) {
    // f and seen are captured by reference, so both must outlive every later modal call; text and
    // byEnter are copied. Any dialog other than Form2 gets -1 and is not touched.
    p.modal = [&f, &seen, text, byEnter](QDialog* d) {
        ++seen.calls;
        if (d != part<TForm2>(f, "Form2"))
            return -1;
        d->show();
        // Activating the dialog lets the edit take focus; the wait gives up after 2000 ms without
        // failing, since the key clicks go to the edit directly.
        QApplication::setActiveWindow(d);
        QLineEdit* edit = part<TForm2>(f, "Form2")->domain;
        (void)QTest::qWaitFor([edit] { return edit->hasFocus(); }, 2000);
        seen.textOnShow = edit->text();
        // Read before selectAll, so it reports whether the dialog itself selected the whole text
        // when shown.
        seen.wholeTextSelected = edit->selectedText() == edit->text();
        edit->selectAll();
        // Only printable ASCII, codes 32 to 126, is typed key by key; a tab, CJK text or any other
        // character goes in as one insert.
        const bool printable = std::all_of(text.begin(), text.end(),
                                           [](QChar c) { return c.unicode() >= 32 && c.unicode() < 127; });
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete); // the selected text goes
        else if (printable)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text); // pasted: keys cannot carry these
        // Enter and the button are both tried, so each test row can check that both paths behave
        // alike.
        if (byEnter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(part<TForm2>(f, "Form2")->SpeedButton1, Qt::LeftButton);
        // Sampled right after the add: a refused name leaves the dialog shown, an accepted one
        // closes it.
        seen.openAfterAdd = d->isVisible();
        d->hide();
        // Hands back the dialog's own result code as the modal call's return value.
        return d->result();
    };
}

} // namespace

class SiteEditingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void dialogLayout();
    void addTrimsAndStores_data();
    void addTrimsAndStores();
    void duplicateInOtherCaseIsRefused();
    void siteNames_data() { sitenamecases::addRows(); }
    void siteNames();
    void dialogShowsLastTextWhenOpenedAgain();
    void addWithConfigMissingShowsErrorAndKeepsRow();
    void removeOnlySiteLeavesEmptyRoot();
    void removeDoesNothing_data();
    void removeDoesNothing();
    void numbersRepeatAfterRemoveAndAdd();
    void siteAddedDuringRunIsNotQueried();
};

void SiteEditingTest::dialogLayout() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com")});
    TForm1& f = w.form();
    TForm2* d = part<TForm2>(f, "Form2");
    QVERIFY(d);
    QVERIFY(!d->isVisible());
    // Title, window flags, fixed size and each control's text and geometry are all pinned to the
    // values below.
    QCOMPARE(d->windowTitle(), QStringLiteral("添加网站"));
    // A fixed-size dialog frame with a title and only a close box.
    const Qt::WindowFlags flags = d->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::CustomizeWindowHint); // nothing but the hints below
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // (Qt itself adds the system menu hint to every close box.)
    QCOMPARE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                      Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint),
             Qt::WindowFlags());
    // Minimum equal to maximum means the frame cannot be resized.
    QCOMPARE(d->size(), QSize(456, 52));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    // The main window's face and its fallbacks.
    QCOMPARE(d->font().families(), f.font().families());
    QCOMPARE(d->font().families().first(), QStringLiteral("Tahoma"));
    QCOMPARE(d->font().pixelSize(), 12);
    QCOMPARE(d->Label1->text(), QStringLiteral("站点域名："));
    QCOMPARE(d->Label1->pos(), QPoint(8, 8));
    QCOMPARE(d->domain->geometry(), QRect(72, 4, 281, 22));
    QCOMPARE(d->Label3->text(), QStringLiteral("(不要加http://)"));
    QCOMPARE(d->Label3->pos(), QPoint(72, 32));
    QCOMPARE(d->SpeedButton1->text(), QStringLiteral("添加"));
    QCOMPARE(d->SpeedButton1->geometry(), QRect(376, 10, 65, 25));

    // The toolbar button and the menu item both show this dialog, modally;
    // it is centred over the main window wherever that was moved.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QList<QPoint> centres;
    // Records the frame centre of each showing of Form2; any other dialog gets -1.
    p.modal = [&](QDialog* shown) {
        if (shown != d)
            return -1;
        shown->show();
        centres << shown->frameGeometry().center();
        shown->hide();
        return 0;
    };
    // The window moves by (160, 90) between the two openings, so the two centres must differ by
    // exactly that, and the last must lie within one pixel of the window's centre to allow for
    // rounding.
    f.move(40, 30);
    QTest::mouseClick(part<QToolButton>(f, "SpeedButton4"), Qt::LeftButton);
    f.move(200, 120);
    part<QAction>(f, "N19")->trigger();
    QCOMPARE(centres.size(), 2);
    QVERIFY((centres[1] - centres[0]) == QPoint(160, 90));
    QVERIFY((centres[1] - f.frameGeometry().center()).manhattanLength() <= 1);
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 1); // closing without adding adds nothing
}

void SiteEditingTest::addTrimsAndStores_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks around, button") << "  www.Example.org \t" << false << "www.Example.org";
    QTest::newRow("blanks around, Enter") << "  www.Example.org \t" << true << "www.Example.org";
    // Names refused or shortened: siteNames below.
}

void SiteEditingTest::addTrimsAndStores() {
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, stored);
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com")});
    TForm1& f = w.form();
    Showing seen;
    scriptAdd(p, f, seen, typed, byEnter);
    // The toolbar button must open the scripted dialog exactly once, with no message shown.
    QTest::mouseClick(part<QToolButton>(f, "SpeedButton4"), Qt::LeftButton);

    QCOMPARE(seen.calls, 1);
    QVERIFY(p.messages.isEmpty());
    QVERIFY(!seen.openAfterAdd);
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 2);
    // The new row is row 1: number 2, the fixed clock as its date, and "-" in every result cell
    // from FirstCell to LastCell.
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::Number), QStringLiteral("2"));
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::Domain), stored);
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::Date),
             QStringLiteral("2026-03-04 10:20:30"));
    for (int c = ReportTableModel::FirstCell; c <= ReportTableModel::LastCell; ++c)
        QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, c), QStringLiteral("-"));
    QCOMPARE(configSites(p), (QStringList{QStringLiteral("a.com"), stored}));
    // The edit box keeps the text as typed, Enter not added to it.
    QCOMPARE(part<TForm2>(f, "Form2")->domain->text(), typed);
}

void SiteEditingTest::duplicateInOtherCaseIsRefused() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com"), QStringLiteral("www.Example.com")});
    const QByteArray before = configBytes(p);
    TForm1& f = w.form();
    Showing seen;
    scriptAdd(p, f, seen, QStringLiteral("  WWW.example.COM "), false);
    f.SpeedButton4Click();

    // Refused: the dialog stays open with the text as typed, one Ok warning is shown, and table
    // and file bytes stay unchanged.
    QVERIFY(seen.openAfterAdd);
    QCOMPARE(part<TForm2>(f, "Form2")->domain->text(), QStringLiteral("  WWW.example.COM "));
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text, QStringLiteral("此站点已经存在，请添加其他站点！"));
    QCOMPARE(p.messages[0].caption, QStringLiteral("添加站点"));
    QCOMPARE(p.messages[0].icon, Platform::Icon::Warning);
    QCOMPARE(p.messages[0].buttons, Platform::Buttons::Ok);
    QCOMPARE(column(f, ReportTableModel::Domain), (QStringList{"a.com", "www.Example.com"}));
    QCOMPARE(configBytes(p), before);

    // Enter refuses it the same way.
    scriptAdd(p, f, seen, QStringLiteral("A.COM"), true);
    f.SpeedButton4Click();
    QVERIFY(seen.openAfterAdd);
    QCOMPARE(p.messages.size(), 2);
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 2);
}

// Rows come from sitenamecases. An empty kept means the name is refused, with duplicate choosing
// which text is expected; otherwise kept is what gets stored, and shortened says whether an
// information message reports it.
void SiteEditingTest::siteNames() {
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    QFETCH(QString, kept);
    QFETCH(bool, shortened);
    QFETCH(bool, duplicate);
    QFETCH(QString, refusedWith);
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, listed);
    const QByteArray before = configBytes(p);
    TForm1& f = w.form();
    Showing seen;
    scriptAdd(p, f, seen, typed, false);
    f.SpeedButton4Click();

    if (kept.isEmpty()) {
        // Refused: the dialog stays open with the text, nothing changes.
        QVERIFY(seen.openAfterAdd);
        QCOMPARE(p.messages.size(), 1);
        QCOMPARE(p.messages[0].icon, Platform::Icon::Warning);
        QCOMPARE(p.messages[0].caption, QStringLiteral("添加站点"));
        if (duplicate)
            QCOMPARE(p.messages[0].text, QStringLiteral("此站点已经存在，请添加其他站点！"));
        else
            QVERIFY2(p.messages[0].text.contains(refusedWith), qPrintable(p.messages[0].text));
        QCOMPARE(column(f, ReportTableModel::Domain), listed);
        QCOMPARE(configBytes(p), before);
        return;
    }
    QVERIFY(!seen.openAfterAdd);
    QCOMPARE(column(f, ReportTableModel::Domain), listed + QStringList{kept});
    QCOMPARE(configSites(p), listed + QStringList{kept});
    if (shortened) {
        // Told what was kept.
        QCOMPARE(p.messages.size(), 1);
        QCOMPARE(p.messages[0].icon, Platform::Icon::Information);
        // The information text ends with a full-width colon followed by the stored name.
        QVERIFY2(p.messages[0].text.endsWith(QStringLiteral("：") + kept), qPrintable(p.messages[0].text));
    } else {
        QVERIFY(p.messages.isEmpty());
    }
}

void SiteEditingTest::dialogShowsLastTextWhenOpenedAgain() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {});
    TForm1& f = w.form();
    Showing first;
    // The first opening shows a sample domain without a scheme, all selected. The edit keeps "
    // new.example.net" with its blank, while the table holds it trimmed. The second opening starts
    // from that text, again all selected.
    scriptAdd(p, f, first, QStringLiteral(" new.example.net"), false);
    f.SpeedButton4Click();
    QVERIFY(!first.textOnShow.isEmpty()); // a sample domain at first
    QVERIFY(!first.textOnShow.contains(QStringLiteral("://")));
    QVERIFY(first.wholeTextSelected);
    QCOMPARE(column(f, ReportTableModel::Domain), QStringList{"new.example.net"});

    Showing second;
    scriptAdd(p, f, second, QStringLiteral("other.net"), true);
    f.SpeedButton4Click();
    QCOMPARE(second.textOnShow, QStringLiteral(" new.example.net"));
    QVERIFY(second.wholeTextSelected);
    QCOMPARE(column(f, ReportTableModel::Domain), (QStringList{"new.example.net", "other.net"}));
    // The second add is numbered 2 right after the first.
    QCOMPARE(column(f, ReportTableModel::Number), (QStringList{"1", "2"}));
}

void SiteEditingTest::addWithConfigMissingShowsErrorAndKeepsRow() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    TForm1& f = w.form();
    // Only data.mdb is laid, so the start already reports a failed load; counting from here
    // isolates the add's own message.
    const int startMessages = p.messages.size(); // the failed load at start
    Showing seen;
    scriptAdd(p, f, seen, QStringLiteral("x.com"), false);
    f.SpeedButton4Click();
    QVERIFY(!seen.openAfterAdd);
    QCOMPARE(p.messages.size(), startMessages + 1);
    QCOMPARE(p.messages.last().icon, Platform::Icon::Error);
    QCOMPARE(p.messages.last().caption, AppTitle);
    // The dialog closes and the row stays in the table even though saving failed with an error
    // under AppTitle, and config.xml is still not created.
    QCOMPARE(column(f, ReportTableModel::Domain), QStringList{"x.com"});
    QVERIFY(!QFile::exists(p.path(QStringLiteral("config.xml"))));
}

void SiteEditingTest::removeOnlySiteLeavesEmptyRoot() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("only.com")});
    TForm1& f = w.form();
    // No answer is queued, and the row is still removed, so the fake's default reply to this
    // Yes/No question leads to removal.
    part<ReportListView>(f, "lv")->selectRow(0);
    part<QAction>(f, "N18")->trigger();
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].text, QStringLiteral("需要删除此站点吗?"));
    QCOMPARE(p.messages[0].caption, QStringLiteral(" 删除确认"));
    QCOMPARE(p.messages[0].icon, Platform::Icon::Question);
    QCOMPARE(p.messages[0].buttons, Platform::Buttons::YesNo);
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 0);
    const QByteArray bytes = configBytes(p);
    // Removing the last site still writes the file: the declaration stays, with an empty config
    // root in self-closing or open-close form.
    QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>"), bytes.constData());
    QVERIFY2(bytes.contains("<config/>") || bytes.contains("<config></config>"), bytes.constData());
    QVERIFY(!bytes.contains("website"));
    QVERIFY(configSites(p).isEmpty());
}

void SiteEditingTest::removeDoesNothing_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<Platform::Answer>("answer");
    // No with row 1 selected, or Yes with no row selected (-1): both must leave list and file as
    // they were.
    QTest::newRow("answer No") << 1 << Platform::Answer::No;
    QTest::newRow("no row selected") << -1 << Platform::Answer::Yes;
}

void SiteEditingTest::removeDoesNothing() {
    QFETCH(int, selected);
    QFETCH(Platform::Answer, answer);
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com"), QStringLiteral("b.com")});
    const QByteArray before = configBytes(p);
    TForm1& f = w.form();
    part<ReportListView>(f, "lv")->selectRow(selected);
    p.answers = {answer};
    part<QAction>(f, "N18")->trigger();
    QCOMPARE(p.messages.size(), 1); // the question is asked either way
    QCOMPARE(column(f, ReportTableModel::Domain), (QStringList{"a.com", "b.com"}));
    QCOMPARE(configBytes(p), before);
}

// Numbers are not recomputed: deleting b.com leaves 1 and 3, and the new row takes count + 1 = 3,
// so 3 appears twice.
void SiteEditingTest::numbersRepeatAfterRemoveAndAdd() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")});
    TForm1& f = w.form();
    part<ReportListView>(f, "lv")->selectRow(1);
    part<QAction>(f, "N18")->trigger();
    QCOMPARE(column(f, ReportTableModel::Number), (QStringList{"1", "3"}));
    QCOMPARE(configSites(p), (QStringList{"a.com", "c.com"}));

    Showing seen;
    scriptAdd(p, f, seen, QStringLiteral("d.com"), false);
    part<QAction>(f, "N19")->trigger();
    QCOMPARE(column(f, ReportTableModel::Number), (QStringList{"1", "3", "3"}));
    QCOMPARE(column(f, ReportTableModel::Domain), (QStringList{"a.com", "c.com", "d.com"}));
    QCOMPARE(configSites(p), (QStringList{"a.com", "c.com", "d.com"}));
}

void SiteEditingTest::siteAddedDuringRunIsNotQueried() {
    // Every request to /s gets the same GBK-encoded result page reporting 10.
    LoopbackHttpServer server;
    const QByteArray page = gbk::encode(QStringLiteral("<p>百度一下，找到相关网页10篇</p>"));
    server.on("/s", LoopbackHttpServer::Reply::ok(page));
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.example"), QStringLiteral("b.example")});
    // The baidu address points at the loopback server, and every other engine box is cleared
    // below, so each site makes one request.
    p.addresses.baiduHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
    p.answers = {Platform::Answer::No}; // the save question at the end
    TForm1& f = w.form();
    for (QCheckBox* box :
         {part<QCheckBox>(f, "google"), part<QCheckBox>(f, "yahoo"), part<QCheckBox>(f, "sogou"),
          part<QCheckBox>(f, "pr"), part<QCheckBox>(f, "alexa")})
        box->setChecked(false);
    part<QCheckBox>(f, "baidu")->setChecked(true);
    // The main window's SpeedButton1 starts the run before the add dialog opens, so the run is
    // already going.
    part<QToolButton>(f, "SpeedButton1")->click();

    // The dialog is open while the run goes on; the site is added meanwhile.
    bool ranWhileOpen = false;
    p.modal = [&](QDialog* d) {
        d->show();
        // Waits up to 10000 ms for the first request while the dialog is still open.
        ranWhileOpen = QTest::qWaitFor([&] { return server.requestCount() >= 1; }, 10000);
        part<TForm2>(f, "Form2")->domain->setText(QStringLiteral("c.example"));
        QTest::mouseClick(part<TForm2>(f, "Form2")->SpeedButton1, Qt::LeftButton);
        d->hide();
        return d->result();
    };
    f.SpeedButton4Click();
    QVERIFY(ranWhileOpen);
    // The new site joins the table during the run.
    QCOMPARE(column(f, ReportTableModel::Domain), (QStringList{"a.example", "b.example", "c.example"}));

    // The run must finish: the status text says all queries are done, and the timer has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(f.statusText().startsWith(QStringLiteral("查询全部完毕!")), 15000);
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QStringList asked;
    for (const auto& r : server.requests())
        asked << QString::fromLatin1(r.query);
    // Only the two sites present when the run began were asked; b.example shows ↑10, and the added
    // c.example keeps image index 0 and "-" in every cell.
    QCOMPARE(asked, (QStringList{"wd=site:a.example", "wd=site:b.example"}));
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::FirstCell),
             QStringLiteral("↑10"));
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(2), 0);
    for (int c = ReportTableModel::FirstCell; c <= ReportTableModel::LastCell; ++c)
        QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(2, c), QStringLiteral("-"));
}

QTEST_MAIN(SiteEditingTest)
#include "tst_siteediting.moc"
