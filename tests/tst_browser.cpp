/*
 * Tests the main window's browse shortcuts and the list's context menu against a fake platform
 * that records every opened address and every message. Each test lays a data.mdb and a config.xml
 * with a distinct host per engine, makes the window, picks a row in the list view, and then runs a
 * shortcut or pm1Popup. The checks read p.opened, p.messages and the menu actions' captions and
 * enabled states.
 */
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {

// The Baidu double-click address holds exactly these 20 blanks between "wd=" and "site:".
const QString Blanks20 = QString(20, QLatin1Char(' '));

// Distinct hosts, so that a shortcut taking the wrong one shows.
void setHosts(FakePlatform& p) {
    p.addresses.baiduHost = QStringLiteral("baidu.test");
    p.addresses.googleCnHost = QStringLiteral("google-cn.test");
    p.addresses.googleHost = QStringLiteral("google.test");
    p.addresses.yahooCnHost = QStringLiteral("yahoo-cn.test");
    p.addresses.sogouHost = QStringLiteral("sogou.test");
}

// The hosts are set before the files are laid and before the window is made, so the window reads
// the test hosts.
void lay(FakePlatform& p, const QStringList& sites) {
    setHosts(p);
    WindowFixture::lay(p, sites);
}

// Runs the shortcut of the given name on the form.
void runShortcut(TForm1& f, const QString& which) {
    // A double click has no action of its own, so its handler is called directly. Every other name
    // is the object name of a QAction on the form.
    if (which == QLatin1String("dblclick")) {
        f.lvDblClick();
        return;
    }
    f.findChild<QAction*>(which)->trigger();
}

} // namespace

class BrowserTest : public QObject {
    Q_OBJECT
private slots:
    void shortcutAddresses_data();
    void shortcutAddresses();
    void doubleClickOnRowOpensBaidu();
    void noSelectedRowOpensNothing();
    void menuCaptionFollowsSelection();
    void rowActionsNeedASelectedRow();
};

void BrowserTest::shortcutAddresses_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("expected");
    const QString domains[] = {QStringLiteral("www.example.com"), QStringLiteral("my site.com "),
                               QStringLiteral("中文网站.cn"), QStringLiteral("a&b.com")};
    for (const QString& d : domains) {
        const QByteArray tag = d.toUtf8();
        // Tags join the shortcut and the domain, so each row has a distinct tag.
        QTest::newRow("N2 " + tag) << "N2" << d << "http://" + d;
        QTest::newRow("N4 " + tag) << "N4" << d << "http://baidu.test/s?wd=site:" + d;
        QTest::newRow("Google1 " + tag)
            << "Google1" << d << "http://google.test/search?hl=zh-CN&ie=gb2312&oe=gb2312&q=site:" + d;
        QTest::newRow("N5 " + tag) << "N5" << d << "http://yahoo-cn.test/search?p=" + d;
        QTest::newRow("N7 " + tag) << "N7" << d << "http://sogou.test/web?query=site:" + d;
        QTest::newRow("dblclick " + tag)
            << "dblclick" << d << "http://baidu.test/s?wd=" + Blanks20 + "site:" + d;
    }
}

// The domain sits in the middle row, between two other sites, so a shortcut that reads the wrong
// row opens a wrong address.
void BrowserTest::shortcutAddresses() {
    QFETCH(QString, which);
    QFETCH(QString, domain);
    QFETCH(QString, expected);
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("first.com"), domain, QStringLiteral("last.com")});
    TForm1& f = w.form();
    // The domain reaches the list as written, before any shortcut reads it.
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::Domain), domain);
    part<ReportListView>(f, "lv")->selectRow(1);
    runShortcut(f, which);
    // Exactly one page is opened, and no message is shown.
    QCOMPARE(p.opened, QStringList{expected});
    QVERIFY(p.messages.isEmpty());
}

// A real double click on a cell of row 1, column 2: the row becomes selected, and the page opened
// is for that row's site.
void BrowserTest::doubleClickOnRowOpensBaidu() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com"), QStringLiteral("b.com")});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect cell =
        part<ReportListView>(f, "lv")->visualRect(part<ReportListView>(f, "lv")->model()->index(1, 2));
    QTest::mouseDClick(part<ReportListView>(f, "lv")->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(part<ReportListView>(f, "lv")->selectedRow(), 1);
    QCOMPARE(p.opened, QStringList{"http://baidu.test/s?wd=" + Blanks20 + "site:b.com"});
}

// With no row selected, every shortcut is run and must open nothing.
void BrowserTest::noSelectedRowOpensNothing() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com")});
    TForm1& f = w.form();
    part<ReportListView>(f, "lv")->selectRow(-1);
    for (const QString& which : QStringList{"N2", "N4", "Google1", "N5", "N7", "dblclick"})
        runShortcut(f, which);
    part<ReportListView>(f, "lv")->selectRow(0);
    part<ReportTableModel>(f, "sites")->removeSiteRow(0); // the selection goes with the row
    // The selection was removed together with its row, so N2 has no row to act on.
    part<QAction>(f, "N2")->trigger();
    QVERIFY(p.opened.isEmpty());
    QVERIFY(p.messages.isEmpty());
}

// 浏览, the engines' pages and 删除此站点 act on the selected row: without
// one (an empty table, or nothing selected) the menu offers them disabled;
// adding, importing and the rest stay.
void BrowserTest::rowActionsNeedASelectedRow() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com")});
    TForm1& f = w.form();
    // The six actions that act on a selected row; others are the four that must stay enabled
    // without one.
    const QStringList rowActions{"N2", "N4", "Google1", "N5", "N7", "N18"};
    const QStringList others{"N19", "N21", "N22", "N24"};
    const auto enabled = [&](const QStringList& names) {
        QList<bool> out;
        for (const QString& n : names)
            out << part<QAction>(f, n.toLatin1().constData())->isEnabled();
        return out;
    };
    const QList<bool> allOn(4, true);
    part<ReportListView>(f, "lv")->selectRow(0);
    // pm1Popup sets the enabled states and the N2 caption from the current selection.
    f.pm1Popup();
    QCOMPARE(enabled(rowActions), QList<bool>(6, true));
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览a.com"));

    // The removed row was the only one and was selected, so nothing is selected when the menu
    // opens next.
    part<ReportTableModel>(f, "sites")->removeSiteRow(0); // the table is empty now
    f.pm1Popup();
    QCOMPARE(enabled(rowActions), QList<bool>(6, false));
    QCOMPARE(enabled(others), allOn);
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览")); // no deleted site named
}

// Row 1 has an empty domain, and row 2 holds an ampersand.
void BrowserTest::menuCaptionFollowsSelection() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    lay(p, {QStringLiteral("a.com"), QString(), QStringLiteral("x&y.net")});
    TForm1& f = w.form();
    // Before any popup the caption is the bare word.
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览"));
    part<ReportListView>(f, "lv")->selectRow(-1);
    f.pm1Popup();
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览"));
    part<ReportListView>(f, "lv")->selectRow(0);
    f.pm1Popup();
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览a.com"));
    // No row: the caption names no site. An empty domain: the caption keeps
    // the last domain shown.
    part<ReportListView>(f, "lv")->selectRow(-1);
    f.pm1Popup();
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览"));
    part<ReportListView>(f, "lv")->selectRow(0);
    f.pm1Popup();
    part<ReportListView>(f, "lv")->selectRow(1);
    f.pm1Popup();
    QCOMPARE(part<QAction>(f, "N2")->text(), QStringLiteral("浏览a.com"));
    // An ampersand is shown as itself, not taken as a menu mnemonic.
    part<ReportListView>(f, "lv")->selectRow(2);
    f.pm1Popup();
    // iconText is compared, so the caption holds a single ampersand.
    QCOMPARE(part<QAction>(f, "N2")->iconText(), QStringLiteral("浏览x&y.net"));
    // Nothing is enabled, disabled or hidden by opening the menu.
    for (QAction* a : part<QMenu>(f, "pm1")->actions())
        QVERIFY(a->isEnabled() && a->isVisible());
}

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(BrowserTest)
#include "tst_browser.moc"
