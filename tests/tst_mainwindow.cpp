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

const QString SiteHint = QStringLiteral(
    "双击直接打开域名快照。右键单击添加、删除网站、浏览网站、域名同ip站点、网页的历史快照、搜索引擎详细收录");

QStringList domains(const TForm1& f) {
    return testdata::column(*inside(f).sites, ReportTableModel::Domain);
}

QStringList numbers(const TForm1& f) {
    return testdata::column(*inside(f).sites, ReportTableModel::Number);
}

QStringList configSites(const FakePlatform& p) {
    return testdata::configSites(p.path(QStringLiteral("config.xml")));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initialLayout();
    void resizingGrowsOnlyTheSiteArea();
    void toolbarMenusAndTimers();
    void startupWithThreeSites();
    void emptyRootLoadsNoRows();
    void malformedConfigShowsErrorBoxAndWindowWorks();
    void stoppedStartupKeepsUnloadedSitesOnRewrite();
    void missingConfigThenAddsAndRemoval();
    void hintsStayAfterTheMouseLeaves();
    void rowColours();
};

void MainWindowTest::initialLayout() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.size(), QSize(792, 566));
    QCOMPARE(inside(f).Panel1->height(), 33);
    QCOMPARE(inside(f).Panel2->height(), 159);
    QCOMPARE(inside(f).history_p->height(), 168);
    QCOMPARE(inside(f).quxian_p->height(), 187);
    QCOMPARE(inside(f).sb->height(), 19);
    for (QWidget* w : {static_cast<QWidget*>(inside(f).Panel1), static_cast<QWidget*>(inside(f).Panel2),
                       static_cast<QWidget*>(inside(f).history_p), static_cast<QWidget*>(inside(f).quxian_p),
                       static_cast<QWidget*>(inside(f).sb)})
        QCOMPARE(w->width(), 792);
    QCOMPARE(inside(f).lv->width(), 790);
    QCOMPARE(inside(f).lv->columnWidth(2), 153);
    QCOMPARE(inside(f).lv2->width(), 792);
    QCOMPARE(inside(f).lv2->columnWidth(2), 155);
    const int widths[] = {20, 40, -1, 126, 71, 71, 71, 71, 51, 91};
    for (int c = 0; c < 10; ++c)
        if (widths[c] > 0)
            QCOMPARE(inside(f).lv->columnWidth(c), widths[c]);
    QVERIFY(!inside(f).lv->horizontalScrollBar()->isVisible());
    QCOMPARE(inside(f).sbPanel0->text(), QStringLiteral("状态"));
    QVERIFY(f.windowTitle().startsWith(QStringLiteral("Tarnwick专用SEO软件系列之-Quorvane ")));
    QCOMPARE(f.font().pixelSize(), 12);
}

void MainWindowTest::resizingGrowsOnlyTheSiteArea() {
    WindowFixture w;
    w.lay({});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.resize(900, 700);
    QTRY_COMPARE(inside(f).Panel2->height(), 159 + 134);
    QCOMPARE(inside(f).Panel1->height(), 33);
    QCOMPARE(inside(f).history_p->height(), 168);
    QCOMPARE(inside(f).quxian_p->height(), 187);
    QCOMPARE(inside(f).sb->height(), 19);
    QCOMPARE(inside(f).lv->columnWidth(2), 898 - 612 - 25);
    // Narrower than the other columns: the domain column shrinks to nothing,
    // the history's keeps its minimum, and no horizontal scroll bar shows.
    f.resize(500, 566);
    QTRY_COMPARE(inside(f).lv->width(), 498);
    QCOMPARE(inside(f).lv->columnWidth(2), 0);
    QCOMPARE(inside(f).lv2->columnWidth(2), 154);
    QVERIFY(!inside(f).lv->horizontalScrollBar()->isVisible());
    QVERIFY(!inside(f).lv2->horizontalScrollBar()->isVisible());
}

void MainWindowTest::toolbarMenusAndTimers() {
    WindowFixture w;
    w.lay({});
    TForm1& f = w.form();
    QCOMPARE(inside(f).quanxuan->text(), QStringLiteral("全选"));
    QVERIFY(!inside(f).quanxuan->isChecked());
    QVERIFY(inside(f).baidu->isChecked());
    QVERIFY(inside(f).google->isChecked());
    for (QCheckBox* b : {inside(f).yahoo, inside(f).sogou, inside(f).pr, inside(f).alexa})
        QVERIFY(!b->isChecked());
    QCOMPARE(inside(f).alexa->pos(), QPoint(299, 8));
    QCOMPARE(inside(f).SpeedButton4->geometry(), QRect(619, 2, 81, 28));
    QCOMPARE(inside(f).SpeedButton1->text(), QStringLiteral("开始统计"));
    QCOMPARE(inside(f).SpeedButton1->focusPolicy(), Qt::NoFocus);

    auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    QCOMPARE(captions(inside(f).pm1),
             (QStringList{"浏览", "百度收录详细", "谷歌收录详细", "雅虎收录详细", "搜狗收录详细", "-",
                          "删除此站点", "添加新站点", "-", "导入站点列表...", "导出全部历史(CSV)...", "-",
                          "网络设置..."}));
    QCOMPARE(captions(inside(f).pm2), (QStringList{"删除选中的历史记录", "-", "导出此站点历史(CSV)..."}));
    QCOMPARE(captions(inside(f).pm3), (QStringList{"保存当前曲线图(JPG)", "-", "百度历史收录曲线",
                                                   "谷歌历史收录曲线", "雅虎历史收录曲线", "新浪历史收录曲线",
                                                   "搜狗历史收录曲线", "Alexa排名历史排名曲线"}));

    QCOMPARE(inside(f).timer->interval(), 200);
    QCOMPARE(inside(f).baocun->interval(), 50);
    QCOMPARE(inside(f).show_update->interval(), 1000);
    QVERIFY(!inside(f).timer->isActive());
    QVERIFY(!inside(f).baocun->isActive());
    QCOMPARE(inside(f).app_version, QStringLiteral("0.3"));
    QCOMPARE(inside(f).curve_tag, 1);
    QCOMPARE(inside(f).curve_name, QStringLiteral("百度历史收录曲线"));
}

void MainWindowTest::startupWithThreeSites() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({QStringLiteral("one.com"), QStringLiteral("二.cn"), QStringLiteral("three.org")});
    TForm1& f = w.form();
    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.value(0).text));
    QCOMPARE(numbers(f), (QStringList{"1", "2", "3"}));
    QCOMPARE(domains(f), (QStringList{"one.com", "二.cn", "three.org"}));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(inside(f).sites->imageIndex(r), 0);
}

void MainWindowTest::emptyRootLoadsNoRows() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({});
    TForm1& f = w.form();
    QVERIFY(p.messages.isEmpty());
    QCOMPARE(inside(f).sites->count(), 0);
}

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
    QCOMPARE(inside(f).sites->count(), 0);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
}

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
    inside(f).sites->removeSiteRow(0);
    f.RewriteConfig();
    QCOMPARE(configSites(p), (QStringList{"b.com", "c.com", "d.com"}));
}

void MainWindowTest::missingConfigThenAddsAndRemoval() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    testdata::createDataMdb(p.path(QStringLiteral("data.mdb")));
    TForm1& f = w.form();
    QCOMPARE(p.messages.size(), 1); // config.xml missing
    QCOMPARE(inside(f).sites->count(), 0);
    for (const QString& d : {QStringLiteral("x.com"), QStringLiteral("y.com")}) {
        inside(f).sites->appendRow(QString::number(inside(f).sites->count() + 1), d, f.nowText(),
                                   {"-", "-", "-", "-", "-", "-"});
        f.guarded([&] { f.AddSiteToConfig(); });
    }
    QCOMPARE(p.messages.size(), 3);
    QCOMPARE(p.messages[2].icon, Platform::Icon::Error);
    QVERIFY(!QFile::exists(p.path(QStringLiteral("config.xml"))));
    inside(f).sites->removeSiteRow(0);
    f.RewriteConfig();
    QCOMPARE(configSites(p), QStringList{"y.com"});
}

void MainWindowTest::hintsStayAfterTheMouseLeaves() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::mouseMove(inside(f).lv->viewport(), QPoint(50, 10));
    QTRY_COMPARE(f.statusText(), SiteHint);
    QTest::mouseMove(inside(f).Panel1, QPoint(5, 5));
    QTest::qWait(20);
    QCOMPARE(f.statusText(), SiteHint);
    QTest::mouseMove(inside(f).lv2->viewport(), QPoint(50, 10));
    QTRY_COMPARE(f.statusText(), QStringLiteral("右键选择你需要删除的历史记录！"));
}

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
    m.resetImages();
    QCOMPARE(m.imageIndex(1), 0);
    ReportTableModel h(ReportTableModel::Kind::History);
    QCOMPARE(h.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("序号"));
    QCOMPARE(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("编号"));
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
