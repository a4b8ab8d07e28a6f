/*
 * Drives the main window through a WindowFixture and checks what a user meets at start-up. It
 * covers the stacked strips and list columns before and after resizing, and the toolbar's check
 * boxes, buttons, menus and timers. It covers the site list read from config.xml when that file is
 * good, empty, malformed, cut short or missing, along with the status-bar hints and the site
 * model's colours and headers. Each window test writes its files or calls lay() before the first
 * form() call, because the messages and rows it checks right after that call come from the
 * window's start-up. FakePlatform records each message box in messages instead of showing it, so
 * tests can count and inspect them.
 */
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The status text shown while the pointer is over the site list. hintsStayAfterTheMouseLeaves
// compares whole strings against it, so a change to the form's hint must be matched here.
const QString SiteHint = QStringLiteral(
    "双击直接打开域名快照。右键单击添加、删除网站、浏览网站、域名同ip站点、网页的历史快照、搜索引擎详细收录");

// Domain column of the sites model, one entry per row in row order.
QStringList domains(const TForm1& f) {
    return testdata::column(*part<ReportTableModel>(f, "sites"), ReportTableModel::Domain);
}

// Number column as text; startupWithThreeSites expects the rows numbered from 1 upward.
QStringList numbers(const TForm1& f) {
    return testdata::column(*part<ReportTableModel>(f, "sites"), ReportTableModel::Number);
}

// Reads back the sites saved in the fake platform's config.xml, used after RewriteConfig to see
// what was written.
QStringList configSites(const FakePlatform& p) {
    return testdata::configSites(p.path(QStringLiteral("config.xml")));
}

} // namespace

// QTest runs each private slot as a test function in declaration order; sourceParts_data feeds
// sourceParts, which runs once per data row.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initialLayout();
    void resizingGrowsOnlyTheSiteArea();
    void toolbarMenusAndTimers();
    void sourceParts_data();
    void sourceParts();
    void startupWithThreeSites();
    void emptyRootLoadsNoRows();
    void malformedConfigShowsErrorBoxAndWindowWorks();
    void stoppedStartupKeepsUnloadedSitesOnRewrite();
    void missingConfigThenAddsAndRemoval();
    void hintsStayAfterTheMouseLeaves();
    void rowColours();
};

// The five strips stack to fill the 566-pixel height exactly (33 + 159 + 168 + 187 + 19 = 566),
// and each spans the full 792-pixel width.
void MainWindowTest::initialLayout() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.size(), QSize(792, 566));
    QCOMPARE(part<QFrame>(f, "Panel1")->height(), 33);
    QCOMPARE(part<QFrame>(f, "Panel2")->height(), 159);
    QCOMPARE(part<QFrame>(f, "history_p")->height(), 168);
    QCOMPARE(part<QFrame>(f, "quxian_p")->height(), 187);
    QCOMPARE(part<QStatusBar>(f, "sb")->height(), 19);
    for (QWidget* w :
         {static_cast<QWidget*>(part<QFrame>(f, "Panel1")), static_cast<QWidget*>(part<QFrame>(f, "Panel2")),
          static_cast<QWidget*>(part<QFrame>(f, "history_p")),
          static_cast<QWidget*>(part<QFrame>(f, "quxian_p")),
          static_cast<QWidget*>(part<QStatusBar>(f, "sb"))})
        QCOMPARE(w->width(), 792);
    // Column 2 takes what the fixed columns leave: 790 − 612 − 25 = 153, where 612 is the sum of
    // the widths below (20 + 40 + 126 + 4 × 71 + 51 + 91). The history list's 155 fits 792 − 612 −
    // 25 as well.
    QCOMPARE(part<ReportListView>(f, "lv")->width(), 790);
    QCOMPARE(part<ReportListView>(f, "lv")->columnWidth(2), 153);
    QCOMPARE(part<ReportListView>(f, "lv2")->width(), 792);
    QCOMPARE(part<ReportListView>(f, "lv2")->columnWidth(2), 155);
    // -1 marks column 2, the stretching domain column, which is checked separately because its
    // width depends on the window.
    const int widths[] = {20, 40, -1, 126, 71, 71, 71, 71, 51, 91};
    for (int c = 0; c < 10; ++c)
        if (widths[c] > 0)
            QCOMPARE(part<ReportListView>(f, "lv")->columnWidth(c), widths[c]);
    QVERIFY(!part<ReportListView>(f, "lv")->horizontalScrollBar()->isVisible());
    QCOMPARE(part<QLabel>(f, "sbPanel0")->text(), QStringLiteral("状态"));
    QVERIFY(f.windowTitle().startsWith(QStringLiteral("Tarnwick专用SEO软件系列之-Quorvane ")));
    // A pixel size of 12 shows that the font was set in pixels; QFont reports -1 here for a font
    // set in points.
    QCOMPARE(f.font().pixelSize(), 12);
    // Drawn in Tahoma itself wherever the system has it (always on Windows).
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        QCOMPARE(QFontInfo(part<ReportListView>(f, "lv")->font()).family(), QStringLiteral("Tahoma"));
}

void MainWindowTest::resizingGrowsOnlyTheSiteArea() {
    WindowFixture w;
    w.lay({});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Growing by 108 × 134 pixels gives all 134 extra rows to Panel2 (159 + 134 = 293). The other
    // strips keep their heights, and column 2 takes all 108 extra columns: 898 − 612 − 25 = 261,
    // against 153 before. QTRY_ waits because the new size reaches the layout through later
    // events.
    f.resize(900, 700);
    QTRY_COMPARE(part<QFrame>(f, "Panel2")->height(), 159 + 134);
    QCOMPARE(part<QFrame>(f, "Panel1")->height(), 33);
    QCOMPARE(part<QFrame>(f, "history_p")->height(), 168);
    QCOMPARE(part<QFrame>(f, "quxian_p")->height(), 187);
    QCOMPARE(part<QStatusBar>(f, "sb")->height(), 19);
    QCOMPARE(part<ReportListView>(f, "lv")->columnWidth(2), 898 - 612 - 25);
    // Narrower than the other columns: the domain column shrinks to nothing,
    // the history's keeps its minimum, and no horizontal scroll bar shows.
    f.resize(500, 566);
    // 498 − 612 − 25 is negative, so column 2 is held at 0 instead.
    QTRY_COMPARE(part<ReportListView>(f, "lv")->width(), 498);
    QCOMPARE(part<ReportListView>(f, "lv")->columnWidth(2), 0);
    QCOMPARE(part<ReportListView>(f, "lv2")->columnWidth(2), 154);
    QVERIFY(!part<ReportListView>(f, "lv")->horizontalScrollBar()->isVisible());
    QVERIFY(!part<ReportListView>(f, "lv2")->horizontalScrollBar()->isVisible());
}

// Checks the state right after start-up without showing the window: of the six source boxes only
// baidu and google start ticked, and the "select all" box starts clear.
void MainWindowTest::toolbarMenusAndTimers() {
    WindowFixture w;
    w.lay({});
    TForm1& f = w.form();
    QCOMPARE(part<QCheckBox>(f, "quanxuan")->text(), QStringLiteral("全选"));
    QVERIFY(!part<QCheckBox>(f, "quanxuan")->isChecked());
    QVERIFY(part<QCheckBox>(f, "baidu")->isChecked());
    QVERIFY(part<QCheckBox>(f, "google")->isChecked());
    for (QCheckBox* b : {part<QCheckBox>(f, "yahoo"), part<QCheckBox>(f, "sogou"), part<QCheckBox>(f, "pr"),
                         part<QCheckBox>(f, "alexa")})
        QVERIFY(!b->isChecked());
    // The alexa box spans x 299 to 352 (width 54, per sourceParts_data) and SpeedButton1 starts at
    // 355, so the boxes and the buttons do not overlap.
    QCOMPARE(part<QCheckBox>(f, "alexa")->pos(), QPoint(299, 8));
    QCOMPARE(part<QToolButton>(f, "SpeedButton1")->geometry(), QRect(355, 2, 81, 28));
    QCOMPARE(part<QToolButton>(f, "SpeedButton4")->geometry(), QRect(619, 2, 81, 28));
    QCOMPARE(part<QToolButton>(f, "SpeedButton1")->text(), QStringLiteral("开始统计"));
    // The buttons take the focus, so the keyboard reaches them.
    QCOMPARE(part<QToolButton>(f, "SpeedButton1")->focusPolicy(), Qt::StrongFocus);

    // Flattens a menu into its captions, with "-" for each separator, so that order and separators
    // are checked in one comparison.
    auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    // pm1 has 17 entries; dialogKeepsAndRefuses relies on the network settings item being at index
    // 12, five from the end, between two separators.
    QCOMPARE(captions(part<QMenu>(f, "pm1")),
             (QStringList{"浏览", "百度收录详细", "谷歌收录详细", "雅虎收录详细", "搜狗收录详细", "-",
                          "删除此站点", "添加新站点", "-", "导入站点列表...", "导出全部历史(CSV)...", "-",
                          "网络设置...", "-", "转换 Access 格式的 data.mdb...", "-", "定时查询..."}));
    QCOMPARE(captions(part<QMenu>(f, "pm2")),
             (QStringList{"删除选中的历史记录", "-", "导出此站点历史(CSV)..."}));
    QCOMPARE(captions(part<QMenu>(f, "pm3")),
             (QStringList{"保存当前曲线图(JPG)", "-", "百度历史收录曲线", "谷歌历史收录曲线",
                          "雅虎历史收录曲线", "搜狗历史收录曲线", "PR值历史曲线", "Alexa排名历史排名曲线"}));

    // Only the intervals are fixed at start-up; timer and baocun stay idle until something starts
    // them, and show_update's state is not checked.
    QCOMPARE(part<QTimer>(f, "timer")->interval(), 200);
    QCOMPARE(part<QTimer>(f, "baocun")->interval(), 50);
    QCOMPARE(part<QTimer>(f, "show_update")->interval(), 1000);
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QVERIFY(!part<QTimer>(f, "baocun")->isActive());
    // inside(f) exposes the form's inner fields. curve_tag 1 matches the tag that the baidu row of
    // sourceParts_data gives its curve item N10.
    QCOMPARE(inside(f).app_version, QStringLiteral("0.3"));
    QCOMPARE(inside(f).curve_tag, 1);
    QCOMPARE(inside(f).curve_name, QStringLiteral("百度历史收录曲线"));
}

// The sites come up in the order laid, including a non-ASCII domain, numbered from 1, with image
// index 0 on each row and no message box.
void MainWindowTest::startupWithThreeSites() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({QStringLiteral("one.com"), QStringLiteral("二.cn"), QStringLiteral("three.org")});
    TForm1& f = w.form();
    // On failure this prints the first message's text; value(0) gives an empty message rather than
    // failing on an empty list.
    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.value(0).text));
    QCOMPARE(numbers(f), (QStringList{"1", "2", "3"}));
    QCOMPARE(domains(f), (QStringList{"one.com", "二.cn", "three.org"}));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(r), 0);
}

// An empty site list is not an error: no message and no rows.
void MainWindowTest::emptyRootLoadsNoRows() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({});
    TForm1& f = w.form();
    QVERIFY(p.messages.isEmpty());
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 0);
}

// The config text stops inside an open website element, so it does not parse. Start-up shows
// exactly one error box naming config.xml and loads no rows, not even a.com, yet the window still
// opens.
void MainWindowTest::malformedConfigShowsErrorBoxAndWindowWorks() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    p.writeFile(QStringLiteral("config.xml"), "<?xml version=\"1.0\"?><config><website site=\"a.com\">");
    TForm1& f = w.form();
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].caption, AppTitle);
    QCOMPARE(p.messages[0].icon, Platform::Icon::Error);
    QCOMPARE(p.messages[0].buttons, Platform::Buttons::Ok);
    QVERIFY(p.messages[0].text.contains(QStringLiteral("config.xml")));
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 0);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
}

// The config is well formed, yet start-up reports one message and loads only a.com and b.com,
// never reaching c.com or d.com, which follow the comment node.
void MainWindowTest::stoppedStartupKeepsUnloadedSitesOnRewrite() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    p.writeFile(QStringLiteral("config.xml"),
                "<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a.com\"/>"
                "<website site=\"b.com\"/><!-- parked --><website site=\"c.com\"/><website "
                "site=\"d.com\"/></config>");
    TForm1& f = w.form();
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(domains(f), (QStringList{"a.com", "b.com"}));
    // Removing a loaded site keeps the sites the start-up never reached.
    part<ReportTableModel>(f, "sites")->removeSiteRow(0);
    // listedDomains now holds only b.com, yet the rewrite saves b.com, c.com and d.com, keeping
    // the two unreached sites after the listed one.
    f.RewriteConfig(f.listedDomains());
    QCOMPARE(configSites(p), (QStringList{"b.com", "c.com", "d.com"}));
}

// With data.mdb present but no config.xml, start-up reports one message and loads nothing. The two
// adds then raise the count from 1 to 3, the last an error, and config.xml is still not created. A
// later RewriteConfig does create it from the listed rows alone.
void MainWindowTest::missingConfigThenAddsAndRemoval() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    TForm1& f = w.form();
    QCOMPARE(p.messages.size(), 1); // config.xml missing
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 0);
    for (const QString& d : {QStringLiteral("x.com"), QStringLiteral("y.com")}) {
        // Each row is numbered count + 1, stamped with nowText(), and given a dash in each of its
        // six result cells.
        part<ReportTableModel>(f, "sites")
            ->appendRow(QString::number(part<ReportTableModel>(f, "sites")->count() + 1), d, f.nowText(),
                        {"-", "-", "-", "-", "-", "-"});
        f.guarded([&] { f.AddSiteToConfig(); });
    }
    QCOMPARE(p.messages.size(), 3);
    QCOMPARE(p.messages[2].icon, Platform::Icon::Error);
    QVERIFY(!QFile::exists(p.path(QStringLiteral("config.xml"))));
    part<ReportTableModel>(f, "sites")->removeSiteRow(0);
    f.RewriteConfig(f.listedDomains());
    QCOMPARE(configSites(p), QStringList{"y.com"});
}

// The site list's hint survives the pointer moving onto Panel1, and it gives way only when the
// pointer enters the history list, which shows its own hint.
void MainWindowTest::hintsStayAfterTheMouseLeaves() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::mouseMove(part<ReportListView>(f, "lv")->viewport(), QPoint(50, 10));
    QTRY_COMPARE(f.statusText(), SiteHint);
    QTest::mouseMove(part<QFrame>(f, "Panel1"), QPoint(5, 5));
    QCoreApplication::processEvents(); // the leave and enter events the move brought
    QCOMPARE(f.statusText(), SiteHint);
    QTest::mouseMove(part<ReportListView>(f, "lv2")->viewport(), QPoint(50, 10));
    QTRY_COMPARE(f.statusText(), QStringLiteral("右键选择你需要删除的历史记录！"));
}

// Uses a bare model without a window. Row 1 is given image index 1: rows 0 and 2 take the tinted
// background, row 1 white with a blue foreground, and row 0 has no foreground of its own. Column 0
// shows no text even though row 1 was appended with number "2"; column 2 holds the domain.
void MainWindowTest::rowColours() {
    ReportTableModel m(ReportTableModel::Kind::Sites);
    QCOMPARE(m.rowCount(), 0);
    m.appendRow("1", "a.com", "", {});
    m.appendRow("2", "b.com", "", {});
    m.appendRow("3", "c.com", "", {});
    m.setImageIndex(1, 1);
    QCOMPARE(m.data(m.index(0, 2), Qt::BackgroundRole).value<QColor>(), QColor(247, 245, 243));
    QCOMPARE(m.data(m.index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    QCOMPARE(m.data(m.index(2, 2), Qt::BackgroundRole).value<QColor>(), QColor(247, 245, 243));
    QVERIFY(!m.data(m.index(0, 2), Qt::ForegroundRole).isValid());
    QCOMPARE(m.data(m.index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    QCOMPARE(m.data(m.index(1, 0), Qt::DisplayRole).toString(), QString());
    QCOMPARE(m.data(m.index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("b.com"));
    // resetImages returns every row to image index 0.
    m.resetImages();
    QCOMPARE(m.imageIndex(1), 0);
    ReportTableModel h(ReportTableModel::Kind::History);
    // Column 1's header differs between the History and Sites kinds of the model.
    QCOMPARE(h.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("序号"));
    QCOMPARE(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("编号"));
}

// One row per source in left-to-right order. Each row gives the check box's object name, caption
// and geometry in Panel1, then the result column it owns (4 to 9) with that column's caption and
// width, then its curve action (N10 to N15) with tag 1 to 6. The widths repeat columns 4 to 9 of
// the widths table in initialLayout.
void MainWindowTest::sourceParts_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("columnCaption");
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<QByteArray>("curveItem");
    QTest::addColumn<int>("curveTag");
    QTest::newRow("baidu") << QByteArray("baidu") << "百度" << QRect(56, 8, 65, 17) << 4 << "百度" << 71
                           << QByteArray("N10") << 1;
    QTest::newRow("google") << QByteArray("google") << "谷歌" << QRect(104, 8, 73, 17) << 5 << "谷歌" << 71
                            << QByteArray("N11") << 2;
    QTest::newRow("yahoo") << QByteArray("yahoo") << "雅虎" << QRect(152, 8, 49, 17) << 6 << "雅虎" << 71
                           << QByteArray("N12") << 3;
    QTest::newRow("sogou") << QByteArray("sogou") << "搜狗" << QRect(200, 8, 49, 17) << 7 << "搜狗" << 71
                           << QByteArray("N13") << 4;
    QTest::newRow("pr") << QByteArray("pr") << "PR值" << QRect(248, 8, 49, 17) << 8 << "PR值" << 51
                        << QByteArray("N14") << 5;
    QTest::newRow("alexa") << QByteArray("alexa") << "Alexa" << QRect(299, 8, 54, 17) << 9 << "Alexa排名"
                           << 91 << QByteArray("N15") << 6;
}

// Each source's check box, result column and curve item, built from the
// source table, stand where and as they always have.
void MainWindowTest::sourceParts() {
    QFETCH(QByteArray, box);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(int, column);
    QFETCH(QString, columnCaption);
    QFETCH(int, columnWidth);
    QFETCH(QByteArray, curveItem);
    QFETCH(int, curveTag);
    WindowFixture w;
    w.lay({});
    TForm1& f = w.form();
    QCheckBox* b = part<QCheckBox>(f, box.constData());
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->geometry(), geometry);
    QCOMPARE(b->parent(), part<QFrame>(f, "Panel1"));
    // The same column caption must appear in both the sites and the history models.
    QCOMPARE(part<ReportTableModel>(f, "sites")->columnCaption(column), columnCaption);
    QCOMPARE(part<ReportTableModel>(f, "history")->columnCaption(column), columnCaption);
    QCOMPARE(part<ReportListView>(f, "lv")->columnWidth(column), columnWidth);
    QAction* curve = part<QAction>(f, curveItem.constData());
    QCOMPARE(curve->data().toInt(), curveTag);
    QVERIFY(curve->isCheckable());
}

// QTEST_MAIN builds a full QApplication because these tests create widgets.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
