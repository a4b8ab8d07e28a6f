#include "common/datetext.h"
#include "common/gbk.h"
#include "common/sourcetable.h"
#include "query/httpcheck.h"
#include "query/httpfetch.h"
#include "query/sources.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/loopbackhttpserver.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <curl/curl.h>

#include <future>

using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

namespace {

const QByteArray BaiduBegin = gbk::encode(QStringLiteral("百度一下，找到相关网页"));
const QByteArray BaiduEnd = gbk::encode(QStringLiteral("篇"));
QByteArray baiduPage(const QByteArray& inner) {
    return "<p>" + BaiduBegin + inner + BaiduEnd + "</p>";
}

const QDateTime Now(QDate(2024, 5, 6), QTime(7, 8, 9));

// Waits until every query worker has ended and what they posted has been
// handled: the moment after which a late effect would have had to show.
bool workersSettled() {
    if (!QTest::qWaitFor([] { return http_check::running() == 0; }, 60000))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// Lets the server's held replies go after a minute unless disarmed first:
// a step that waited for a held reply then ends, and the test can tell.
class Rescue {
public:
    explicit Rescue(LoopbackHttpServer& server)
        : thread_([this, &server] {
              if (disarmed_.get_future().wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
                  fired_ = true;
                  server.releaseHeld();
              }
          }) {}
    ~Rescue() { disarm(); }
    // Returns whether the replies had to be let go.
    bool disarm() {
        if (thread_.joinable()) {
            disarmed_.set_value();
            thread_.join();
        }
        return fired_;
    }

private:
    std::promise<void> disarmed_;
    std::atomic_bool fired_{false};
    std::thread thread_;
};

// A main window whose services are all the one loopback server, with an
// empty history and the given sites.
struct Rig : WindowFixture {
    explicit Rig(const QStringList& domains, bool dead = false) {
        lay(domains);
        platform.clock = [] { return ::Now; };
        const QString host =
            dead ? QStringLiteral("127.0.0.1:9") : QStringLiteral("127.0.0.1:%1").arg(server.port());
        ServiceAddresses& s = platform.addresses;
        s.baiduHost = s.googleCnHost = s.yahooCnHost = s.sogouHost = host;
        s.prQuery = QStringLiteral("http://%1/pr?domain=").arg(host);
        s.alexaQuery = QStringLiteral("http://%1/alexa?domain=").arg(host);
        s.rankSecret = QStringLiteral("Tarnwick-Rank1");
        form();
    }
    ~Rig() { dropForm(); } // before the server goes

    TForm1& f() { return form(); }

    // Start with the tick left to the test: the timer stays enabled but
    // never fires by itself.
    void start() {
        part<QTimer>(f(), "timer")->setInterval(3600 * 1000);
        f().SpeedButton1Click();
    }

    // One tick, then wait for the step it launched to complete.
    bool step() {
        f().TimerTimer();
        return QTest::qWaitFor([&] { return !inside(f()).scheduler.reqBusy(); }, 5000);
    }

    void setBoxes(std::initializer_list<bool> on) {
        // In the source table's order.
        size_t s = 0;
        for (bool b : on)
            part<QCheckBox>(f(), sourcetable::sources.at(s++).boxName)->setChecked(b);
    }

    void setCells(int row, const QStringList& cells) {
        for (int i = 0; i < cells.size(); ++i)
            part<ReportTableModel>(f(), "sites")->setSubItem(row, ReportTableModel::FirstCell + i, cells[i]);
    }

    QStringList cells(int row) {
        QStringList out;
        for (int i = 0; i < sourcetable::SourceCount; ++i)
            out << part<ReportTableModel>(f(), "sites")->subItem(row, ReportTableModel::FirstCell + i);
        return out;
    }

    LoopbackHttpServer server;
};

} // namespace

class TestQueryRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void replies_data();
    void replies();
    void wholeRunOverTwoSites();
    void timerDrivenRun();
    void emptyTableAndSelectAll();
    void stopThenStart();
    void startWhileEarlierRequestInFlight();
    void lateFailureOfEarlierRun();
    void rowRemovedDuringRun();
    void closingWhileServerHangs();
    void hungSiteDoesNotStopTheRun();
    void progressOfARun();
    void savesWhatTheRunMeasured_data();
    void savesWhatTheRunMeasured();
    void runWhileSortedAndFiltered();
};

void TestQueryRun::replies_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("expected");

    const QByteArray utf8Page = QStringLiteral("百度一下，找到相关网页约1,234篇").toUtf8();
    QTest::newRow("about, comma, CRLF")
        << "ok" << baiduPage(gbk::encode(QStringLiteral("约")) + "1,2\r\n34") << "1200"
        << "↑1234";
    QTest::newRow("unchanged drops arrow") << "ok" << baiduPage("1234") << "↑1234"
                                           << "1234";
    QTest::newRow("no end marker") << "ok"
                                   << "<p>" + BaiduBegin + "55</p>"
                                   << "5"
                                   << "↓0";
    QTest::newRow("neither marker") << "ok" << QByteArray("<html>nothing</html>") << "0"
                                    << "0";
    QTest::newRow("begin missing, end present") << "ok" << QByteArray(21, 'x') + "42" + BaiduEnd << "40"
                                                << "↑42";
    QTest::newRow("begin missing, usual page")
        << "ok"
        << "<html><body>results for a.example: 12" + BaiduEnd + "</body></html>"
        << "3"
        << "↓-2";
    QTest::newRow("not a number") << "ok" << baiduPage("lots") << "-"
                                  << "↓-2";
    QTest::newRow("2147483648") << "ok" << baiduPage("2147483648") << "0"
                                << "↓-2";
    QTest::newRow("leading blanks") << "ok" << baiduPage("  77") << "70"
                                    << "↑77";
    QTest::newRow("leading tab") << "ok" << baiduPage("\t77") << "77"
                                 << "↓-2";
    QTest::newRow("inner blank") << "ok" << baiduPage("7 7") << "7"
                                 << "↓-2";
    QTest::newRow("previous not a number") << "ok" << baiduPage("5") << "abc"
                                           << "?";
    QTest::newRow("404 with body") << "404" << baiduPage("99") << "5"
                                   << "5";
    QTest::newRow("14 redirects then 200") << "redirect14" << baiduPage("14") << "-"
                                           << "↑14";
    QTest::newRow("15 redirects") << "redirect15" << baiduPage("15") << "↑8"
                                  << "↑8";
    QTest::newRow("cookie set on a redirect") << "cookie" << baiduPage("21") << "20"
                                              << "↑21";
    QTest::newRow("transfer cut after part of body")
        << "cut" << baiduPage("300") + QByteArray(500, 'z') << "1"
        << "↑300";
    QTest::newRow("endless chunked reply") << "endless" << baiduPage("300") + QByteArray(60000, 'z') << "1"
                                           << "↑300";
    QTest::newRow("empty 200") << "ok" << QByteArray() << "↓3"
                               << "↓3";
    QTest::newRow("no connection") << "dead" << QByteArray() << "7"
                                   << "7";
    QTest::newRow("UTF-8 at byte 10") << "ok" << QByteArray(9, ' ') + "UTF-8" + utf8Page << "?"
                                      << "↑1234";
    QTest::newRow("UTF-8 at byte 300") << "ok" << QByteArray(299, ' ') + "UTF-8" + utf8Page << "5"
                                       << "↓0";
    QTest::newRow("utf-8 lower case only") << "ok" << QByteArray(9, ' ') + "utf-8" + utf8Page << "5"
                                           << "↓0";
    QTest::newRow("named UTF-8 but is not") << "ok"
                                            << "UTF-8" + baiduPage("6") << "4"
                                            << "4";
}

void TestQueryRun::replies() {
    QFETCH(QString, mode);
    QFETCH(QByteArray, body);
    QFETCH(QString, previous);
    QFETCH(QString, expected);

    Rig rig({QStringLiteral("a.example")}, mode == "dead");
    LoopbackHttpServer& server = rig.server;
    server.on("/final", Reply::ok(body));
    if (mode == "ok") {
        server.on("/s", Reply::ok(body));
    } else if (mode == "404") {
        Reply missing;
        missing.status = 404;
        missing.body = body;
        server.on("/s", missing);
    } else if (mode == "redirect14" || mode == "redirect15") {
        server.on("/s", Reply::redirect("/chain"));
        server.redirectChain("/chain", mode == "redirect14" ? 13 : 14, "/final");
    } else if (mode == "cookie") {
        server.on("/s", Reply::redirect("/final").addHeader("Set-Cookie", "q=1; Path=/"));
        server.on("/final", [body](const Request& r) {
            return r.header("Cookie") == "q=1" ? Reply::ok(body) : Reply{403, {}, {}, body};
        });
    } else if (mode == "endless") {
        Reply endless = Reply::ok(body);
        endless.endless = true;
        server.on("/s", endless);
    } else if (mode == "cut") {
        Reply cut = Reply::ok(body);
        cut.sendOnly = body.size() - 400;
        server.on("/s", cut);
    }

    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(0, {previous, "g", "y", "s", "p", "a"});
    rig.start();
    QVERIFY(rig.step());
    QCOMPARE(part<ReportTableModel>(rig.f(), "sites")->subItem(0, ReportTableModel::FirstCell), expected);
    QCOMPARE(rig.f().statusText(), QStringLiteral("百度 完毕!"));
    QCOMPARE(rig.cells(0).mid(1), (QStringList{"g", "y", "s", "p", "a"}));
    if (mode == "ok") {
        const Request request = server.requests().value(0);
        QCOMPARE(request.target, QByteArray("/s?wd=site:a.example"));
        QCOMPARE(request.header("User-Agent"),
                 QByteArray("Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1)"));
        QCOMPARE(request.header("Accept"), QByteArray("text/html, */*"));
    }
}

void TestQueryRun::wholeRunOverTwoSites() {
    const QString chinese = QStringLiteral("中文网.cn");
    Rig rig({QStringLiteral("a.example"), chinese});
    LoopbackHttpServer& server = rig.server;
    const QByteArray a = "a.example";
    const QByteArray c = gbk::encode(chinese); // the domain goes out as its GBK bytes
    server.on("/s", [&](const Request& r) {
        if (r.query == "wd=site:" + a)
            return Reply::ok(baiduPage(gbk::encode(QStringLiteral("约")) + "1,234"));
        return Reply{404, {}, {}, baiduPage("1")};
    });
    server.on("/search", [&](const Request& r) {
        if (r.query.endsWith("q=site:" + a))
            return Reply::ok(gbk::encode(QStringLiteral("总共约为 <b>50</b> 个")));
        return Reply::ok("<html>none</html>");
    });
    server.on("/web", [&](const Request& r) {
        return Reply::ok(gbk::encode(QStringLiteral("<span>找到 %1 个").arg(r.query.endsWith(a) ? 5 : 12)));
    });
    // The rank service answers only a request that carries the right digest.
    server.on("/alexa", [&](const Request& r) {
        if (r.query == "domain=" + a + "&Hash=9601AD6315384F500EC3CAE0DC491E528F1FF732")
            return Reply::ok("<client_alexa>99</client_alexa>");
        if (r.query == "domain=" + c + "&Hash=36C723AB923C9889C97DDB5906A1E6F29C4F4C8A")
            return Reply::ok("<client_alexa>1,000</client_alexa>");
        return Reply{403, {}, {}, {}};
    });

    TForm1& f = rig.f();
    QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 2);
    rig.setBoxes({true, true, false, true, false, true}); // 百度 谷歌 (雅虎) 搜狗 (PR值) Alexa
    rig.setCells(0, {"1200", "↑50", "3", "7", "2", "100"});
    rig.setCells(1, {"-", "-", "-", "-", "-", "-"});
    part<ReportTableModel>(f, "sites")->setImageIndex(0, 1);
    part<ReportTableModel>(f, "sites")->setSubItem(0, ReportTableModel::Date, QStringLiteral("old"));
    part<ReportTableModel>(f, "sites")->setSubItem(1, ReportTableModel::Date, QStringLiteral("old"));
    rig.platform.answers = {Platform::Answer::No}; // the save question that follows the run
    QSignalSpy saveRequests(part<QTimer>(f, "baocun"), &QTimer::timeout);

    rig.start();
    QVERIFY(part<QTimer>(f, "timer")->isActive());
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(0), 0);
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(1), 0);

    QStringList statuses;
    for (int row = 0; row < 2; ++row) {
        for (int step = 2; step <= 7; ++step) {
            QVERIFY(rig.step());
            statuses << f.statusText();
            if (row == 0 && step == 2) {
                QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(0), 1);
                QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(1), 0);
                QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::Date),
                         datetext::fromDateTime(Now));
                QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::Date),
                         QStringLiteral("old"));
            }
            if (!(row == 1 && step == 7))
                QVERIFY(part<QTimer>(f, "timer")->isActive());
        }
    }
    const QStringList perRow = {"百度 完毕!", "谷歌 完毕!", "雅虎 跳过查询!", "搜狗 完毕!", "PR值 跳过查询!"};
    QCOMPARE(statuses, perRow + QStringList{"Alexa排名 完毕!"} + perRow +
                           QStringList{"查询全部完毕! 查询了 2 个站点，1 项未取得新值"});

    QCOMPARE(rig.cells(0), (QStringList{"↑1234", "50", "-", "↓5", "-", "↓99"}));
    QCOMPARE(rig.cells(1), (QStringList{"-", "↑0", "-", "↑12", "-", "↑1000"}));
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(0), 1);
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(1), 1);
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(1, ReportTableModel::Date),
             datetext::fromDateTime(Now));
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QTRY_COMPARE(saveRequests.count(), 1);
    // Skipped sources make no request; the Chinese domain went out as GBK.
    QCOMPARE(server.requestCount(), 8);
    QCOMPARE(server.requestCount("/pr"), 0);
    QCOMPARE(server.requests().value(4).target, "/s?wd=site:" + c);
}

// The view sorted by the Baidu column (descending) and filtered: the run
// still walks every site in the list's order, each result lands in its own
// site's row, and rows that move as their values come in take their own
// values with them.
void TestQueryRun::runWhileSortedAndFiltered() {
    Rig rig({QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
    rig.server.on("/s", [](const Request& r) {
        if (r.query.endsWith("a.example"))
            return Reply::ok(baiduPage("10"));
        if (r.query.endsWith("b.example"))
            return Reply::ok(baiduPage("300"));
        return Reply::ok(baiduPage("2000"));
    });
    TForm1& f = rig.f();
    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(0, {"500", "-", "-", "-", "-", "-"});
    rig.setCells(1, {"-", "-", "-", "-", "-", "-"});
    rig.setCells(2, {"1", "-", "-", "-", "-", "-"});
    auto* view = part<QAbstractItemModel>(f, "siteView");
    auto* lv = part<ReportListView>(f, "lv");
    QCOMPARE(lv->model(), view);
    const int baidu = ReportTableModel::columnOf(0);
    emit lv->horizontalHeader()->sectionClicked(baidu);
    emit lv->horizontalHeader()->sectionClicked(baidu); // descending
    const auto shownDomains = [&] {
        QStringList out;
        for (int r = 0; r < view->rowCount(); ++r)
            out << view->index(r, ReportTableModel::Domain + 1).data().toString();
        return out;
    };
    QCOMPARE(shownDomains(), (QStringList{"a.example", "c.example", "b.example"}));
    // A selected row stays the same site while rows move.
    lv->selectRow(2);
    QCOMPARE(lv->selectedRow(), 2);

    rig.platform.answers = {Platform::Answer::No};
    rig.start();
    for (int row = 0; row < 3; ++row)
        for (int step = 2; step <= 7; ++step)
            QVERIFY(rig.step());
    QCOMPARE(rig.cells(0).value(0), QStringLiteral("↓10"));
    QCOMPARE(rig.cells(1).value(0), QStringLiteral("↑300"));
    QCOMPARE(rig.cells(2).value(0), QStringLiteral("↑2000"));
    QCOMPARE(shownDomains(), (QStringList{"c.example", "b.example", "a.example"}));
    QCOMPARE(lv->selectedRow(), 2);
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(2, ReportTableModel::Domain),
             QStringLiteral("c.example"));
    // The requests went out in the list's order.
    QCOMPARE(rig.server.requestCount("/s"), 3);
    QVERIFY(rig.server.requests().value(0).target.endsWith("a.example"));
    QVERIFY(rig.server.requests().value(2).target.endsWith("c.example"));

    // Filtered down to one site, a run still queries all three.
    f.showSiteFilter();
    QTest::keyClicks(part<QLineEdit>(f, "siteFilter"), QStringLiteral("B.EX"));
    QCOMPARE(shownDomains(), QStringList{"b.example"});
    rig.platform.answers = {Platform::Answer::No};
    rig.start();
    for (int row = 0; row < 3; ++row)
        for (int step = 2; step <= 7; ++step)
            QVERIFY(rig.step());
    QCOMPARE(rig.server.requestCount("/s"), 6);
    QCOMPARE(rig.cells(0).value(0), QStringLiteral("10"));
}

void TestQueryRun::timerDrivenRun() {
    Rig rig({QStringLiteral("a.example")});
    rig.server.on("/s", Reply::ok(baiduPage("10")));
    rig.server.on("/search", Reply::ok(gbk::encode(QStringLiteral("总共约为 <b>20</b> 个"))));
    TForm1& f = rig.f();
    rig.setCells(0, {"10", "30", "x", "x", "x", "x"});
    rig.platform.answers = {Platform::Answer::No};
    QSignalSpy saveRequests(part<QTimer>(f, "baocun"), &QTimer::timeout);
    part<QToolButton>(f, "SpeedButton1")->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.statusText().startsWith(QStringLiteral("查询全部完毕!")), 10000);
    QCOMPARE(rig.cells(0), (QStringList{"10", "↓20", "-", "-", "-", "-"}));
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QTRY_COMPARE(saveRequests.count(), 1);
    QCOMPARE(rig.server.requestCount(), 2);
}

void TestQueryRun::emptyTableAndSelectAll() {
    Rig rig({});
    TForm1& f = rig.f();
    part<QToolButton>(f, "SpeedButton1")->click();
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QCOMPARE(rig.platform.messages.size(), 1);
    QCOMPARE(rig.platform.messages[0].text, QStringLiteral("请先添加需要查询的站点域名!"));
    QCOMPARE(rig.platform.messages[0].caption, QStringLiteral("信息提示"));
    QCOMPARE(rig.platform.messages[0].icon, Platform::Icon::Information);
    QCOMPARE(rig.platform.messages[0].buttons, Platform::Buttons::Ok);

    QCheckBox* boxes[] = {part<QCheckBox>(f, "baidu"), part<QCheckBox>(f, "google"),
                          part<QCheckBox>(f, "yahoo"), part<QCheckBox>(f, "sogou"),
                          part<QCheckBox>(f, "pr"),    part<QCheckBox>(f, "alexa")};
    part<QCheckBox>(f, "yahoo")->setChecked(true);
    part<QCheckBox>(f, "quanxuan")->click();
    for (QCheckBox* b : boxes)
        QVERIFY(b->isChecked());
    part<QCheckBox>(f, "quanxuan")->click();
    for (QCheckBox* b : boxes)
        QVERIFY(!b->isChecked());
    part<QCheckBox>(f, "baidu")->click();
    QVERIFY(!part<QCheckBox>(f, "quanxuan")->isChecked());
}

void TestQueryRun::stopThenStart() {
    Rig rig({QStringLiteral("a.example"), QStringLiteral("b.example")});
    int served = 0;
    rig.server.on("/s",
                  [&](const Request&) { return Reply::ok(baiduPage(QByteArray::number(++served * 10))); });
    TForm1& f = rig.f();
    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(0, {"15", "-", "-", "-", "-", "-"});
    rig.start();
    for (int i = 0; i < 7; ++i) // row 0 whole, then row 1's step 2
        QVERIFY(rig.step());
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::FirstCell),
             QStringLiteral("↓10"));
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(1), 1);

    part<QToolButton>(f, "SpeedButton2")->click();
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QVERIFY(!inside(f).scheduler.siteBusy());
    QVERIFY(!inside(f).scheduler.reqBusy());

    rig.start(); // begins again at the first row; old cells are the previous values
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(1), 0);
    QVERIFY(rig.step());
    QCOMPARE(inside(f).scheduler.curSite(), 0);
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::FirstCell),
             QStringLiteral("↑30"));
    QCOMPARE(part<ReportTableModel>(f, "sites")->imageIndex(1), 0);
}

void TestQueryRun::startWhileEarlierRequestInFlight() {
    Rig rig({QStringLiteral("a.example")});
    int served = 0;
    rig.server.on("/s", [&](const Request&) {
        Reply r = Reply::ok(baiduPage(QByteArray::number(++served)));
        r.hold = true;
        return r;
    });
    TForm1& f = rig.f();
    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(0, {"0", "-", "-", "-", "-", "-"});
    rig.start();
    f.TimerTimer();
    QVERIFY(rig.server.waitForRequests(1));
    QTRY_COMPARE(f.statusText(), QStringLiteral("正在查询 百度 ..."));
    f.TimerTimer(); // ticks while a request is in flight change nothing
    f.TimerTimer();
    QCOMPARE(inside(f).scheduler.engineStep(), 2);

    rig.start(); // run 2 while run 1's request is still out
    f.TimerTimer();
    QVERIFY(rig.server.waitForRequests(2));
    QVERIFY(inside(f).scheduler.reqBusy());

    rig.server.releaseOldestHeld(); // run 1's request completes
    // The cell and the step's end are handled together: once the cell shows
    // the value, run 1's step has been counted (or not) too.
    QTRY_COMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::FirstCell),
                 QStringLiteral("↑1"));
    QVERIFY(inside(f).scheduler.reqBusy()); // run 2 still waits for its own request
    QVERIFY(inside(f).scheduler.siteBusy());
    f.TimerTimer(); // a worker would have been started within the tick
    QCOMPARE(http_check::running(), 1);
    QCOMPARE(rig.server.requestCount(), 2);

    rig.server.releaseHeld();
    QTRY_VERIFY(!inside(f).scheduler.reqBusy());
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::FirstCell),
             QStringLiteral("↑2"));
}

void TestQueryRun::rowRemovedDuringRun() {
    Rig rig({QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
    TForm1& f = rig.f();
    // Only 百度, which the server does not answer (404): the cell keeps its "-".
    rig.setBoxes({true, false, false, false, false, false});
    rig.platform.answers = {Platform::Answer::No};
    QSignalSpy saveRequests(part<QTimer>(f, "baocun"), &QTimer::timeout);
    rig.start();
    for (int i = 0; i < sourcetable::SourceCount; ++i)
        QVERIFY(rig.step());
    QCOMPARE(rig.cells(0), (QStringList{"-", "-", "-", "-", "-", "-"}));
    part<ReportTableModel>(f, "sites")->removeSiteRow(2);
    part<ReportTableModel>(f, "sites")->removeSiteRow(1);
    // The next row would be past the end: the run ends as after its last step.
    f.TimerTimer();
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QCOMPARE(f.statusText(), QStringLiteral("查询全部完毕! 查询了 1 个站点，1 项未取得新值"));
    QTRY_COMPARE(saveRequests.count(), 1);
    QCOMPARE(inside(f).scheduler.curSite(), 0);
}

void TestQueryRun::closingWhileServerHangs() {
    auto rig = std::make_unique<Rig>(QStringList{QStringLiteral("a.example")});
    Reply hang = Reply::ok(baiduPage("9"));
    hang.hold = true;
    rig->server.on("/s", hang);
    TForm1& f = rig->f();
    rig->setCells(0, {"5", "-", "-", "-", "-", "-"});
    f.show();
    rig->start();
    f.TimerTimer();
    QVERIFY(rig->server.waitForRequests(1));
    QTRY_COMPARE(f.statusText(), QStringLiteral("正在查询 百度 ..."));

    // The reply stays held while the window closes: a close that waited for
    // the request would return only when the rescue let the reply go.
    {
        Rescue rescue(rig->server);
        f.close();
        QVERIFY2(!rescue.disarm(), "closing waited for the server");
    }
    // The close stops the run; the abandoned request's result is never applied.
    const QString stopped = QStringLiteral("已停止查询，查询了 0 个站点，0 项未取得新值");
    QCOMPARE(f.statusText(), stopped);
    rig->server.releaseHeld();
    QVERIFY(workersSettled());
    QCOMPARE(part<ReportTableModel>(f, "sites")->subItem(0, ReportTableModel::FirstCell),
             QStringLiteral("5"));
    QCOMPARE(f.statusText(), stopped);
    QVERIFY(!part<QTimer>(f, "timer")->isActive());

    // Destroying the window (without a close) while a request hangs does
    // not wait for it either.
    rig->start();
    f.TimerTimer();
    QVERIFY(rig->server.waitForRequests(2));
    {
        Rescue rescue(rig->server);
        rig->dropForm();
        QVERIFY2(!rescue.disarm(), "destroying the window waited for the server");
    }
    rig->server.releaseHeld();
    QVERIFY(workersSettled()); // a worker ending now must not reach the destroyed window
}

// A run's fetch that fails after a later run has begun belongs to the earlier
// run: the later run's cell gets no "no new value" mark from it, and its own
// reply is applied as usual.
void TestQueryRun::lateFailureOfEarlierRun() {
    Rig rig({QStringLiteral("a.example")});
    std::atomic_int served{0};
    rig.server.on("/s", [&](const Request&) {
        Reply r = ++served == 1 ? Reply{404, {}, {}, baiduPage("1")} : Reply::ok(baiduPage("7"));
        r.hold = true;
        return r;
    });
    TForm1& f = rig.f();
    auto* model = f.findChild<ReportListView*>(QStringLiteral("lv"))->model();
    const auto tip = [&] {
        return model->data(model->index(0, ReportTableModel::columnOf(0)), Qt::ToolTipRole);
    };
    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(0, {"5", "-", "-", "-", "-", "-"});
    rig.start();
    f.TimerTimer();
    QVERIFY(rig.server.waitForRequests(1));
    rig.start(); // run 2 while run 1's request is still out
    f.TimerTimer();
    QVERIFY(rig.server.waitForRequests(2));

    rig.server.releaseOldestHeld(); // run 1's request fails now
    QTRY_COMPARE(http_check::running(), 1);
    QCoreApplication::sendPostedEvents();
    // Run 2 is still querying, and the status text says so.
    QCOMPARE(f.statusText(), QStringLiteral("正在查询 百度 ..."));
    QCOMPARE(rig.cells(0).first(), QStringLiteral("5"));
    QCOMPARE(tip().toString(), QString());
    QVERIFY(inside(f).scheduler.reqBusy()); // run 2 still waits for its own request

    rig.server.releaseHeld();
    QTRY_COMPARE(rig.cells(0).first(), QStringLiteral("↑7"));
    QVERIFY(workersSettled());
    QCOMPARE(tip().toString(), QString());
    QVERIFY(!inside(f).scheduler.reqBusy());
}

// One site's server accepts and then says nothing: its step gives up after
// the (shortened) time-out like a failed connection, and the run goes on to
// the end by itself.
void TestQueryRun::hungSiteDoesNotStopTheRun() {
    const FetchTimeouts saved = defaultFetchTimeouts();
    setDefaultFetchTimeouts({2000, 300});
    const auto restore = qScopeGuard([saved] { setDefaultFetchTimeouts(saved); });

    QStringList domains;
    for (int i = 0; i < 10; ++i)
        domains << QStringLiteral("s%1.example").arg(i);
    Rig rig(domains);
    rig.server.on("/s", [](const Request& request) {
        const int site = request.query.mid(request.query.indexOf("site:s") + 6, 1).toInt();
        Reply reply = Reply::ok(baiduPage(QByteArray::number(100 + site)));
        reply.hold = request.query.contains("s6.example"); // never answered
        return reply;
    });
    TForm1& f = rig.f();
    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(6, {"↓55", "-", "-", "-", "-", "-"});
    rig.platform.answers = {Platform::Answer::No};
    QSignalSpy saveRequests(part<QTimer>(f, "baocun"), &QTimer::timeout);
    part<QTimer>(f, "timer")->setInterval(5);
    part<QToolButton>(f, "SpeedButton1")->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.statusText().startsWith(QStringLiteral("查询全部完毕!")), 20000);
    QVERIFY(!part<QTimer>(f, "timer")->isActive());
    QTRY_COMPARE(saveRequests.count(), 1);
    for (int i = 0; i < 10; ++i) {
        const QString expected = i == 6 ? QStringLiteral("↓55") : QStringLiteral("↑%1").arg(100 + i);
        QCOMPARE(rig.cells(i).first(), expected);
    }
    QCOMPARE(rig.server.requestCount("/s"), 10);
}

// Beside the status texts the status bar follows the run: sites done of the
// total and the domain under way, then how many steps got no new value. The
// row under way is scrolled into view; a cell whose fetch got nothing keeps
// its text and says so in its tooltip.
void TestQueryRun::progressOfARun() {
    const int total = 12; // more rows than the list shows at once
    QStringList domains;
    for (int i = 0; i < total; ++i)
        domains << QStringLiteral("s%1.example").arg(i);
    Rig rig(domains);
    rig.server.on("/s", [](const Request& request) {
        // s3 and s10 answer 404: their cells keep what they had.
        if (request.query.endsWith("site:s3.example") || request.query.endsWith("site:s10.example"))
            return Reply{404, {}, {}, baiduPage("1")};
        return Reply::ok(baiduPage("9"));
    });
    TForm1& f = rig.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    rig.setBoxes({true, false, false, false, false, false});
    rig.setCells(3, {"↓55", "-", "-", "-", "-", "-"});
    rig.setCells(5, {"abc", "-", "-", "-", "-", "-"}); // "?" is a new value, not a failed fetch
    QVERIFY(part<QProgressBar>(f, "sbProgress")->isHidden());
    QVERIFY(part<QLabel>(f, "sbProgressText")->isHidden());

    const QModelIndex lastRow =
        part<ReportTableModel>(f, "sites")->index(total - 1, ReportTableModel::Domain + 1);
    QVERIFY2(!part<ReportListView>(f, "lv")->viewport()->rect().contains(
                 part<ReportListView>(f, "lv")->visualRect(lastRow)),
             "the list shows every row");

    rig.platform.answers = {Platform::Answer::No};
    rig.start();
    QVERIFY(!part<QProgressBar>(f, "sbProgress")->isHidden());
    QCOMPARE(part<QProgressBar>(f, "sbProgress")->maximum(), total);
    for (int row = 0; row < total; ++row) {
        for (int step = 2; step <= 7; ++step) {
            QVERIFY(rig.step());
            if (step != 2)
                continue;
            QCOMPARE(part<QLabel>(f, "sbProgressText")->text(),
                     QStringLiteral("%1/%2 s%1.example").arg(row).arg(total));
            QCOMPARE(part<QProgressBar>(f, "sbProgress")->value(), row);
            // Unsorted and unfiltered: the view's rows are the list's.
            const QModelIndex at =
                part<ReportListView>(f, "lv")->model()->index(row, ReportTableModel::Domain + 1);
            QVERIFY2(part<ReportListView>(f, "lv")->viewport()->rect().contains(
                         part<ReportListView>(f, "lv")->visualRect(at)),
                     qPrintable(QString::number(row)));
            QCOMPARE(part<ReportListView>(f, "lv")
                         ->indexAt(part<ReportListView>(f, "lv")->visualRect(at).center())
                         .row(),
                     row);
            QVERIFY(!part<QProgressBar>(f, "sbProgress")->isHidden());
            QVERIFY(!part<QLabel>(f, "sbProgressText")->isHidden());
        }
    }
    // Outside a run the bar has its two panels; the summary is in the status text.
    QCOMPARE(f.statusText(), QStringLiteral("查询全部完毕! 查询了 12 个站点，2 项未取得新值"));
    QVERIFY(part<QProgressBar>(f, "sbProgress")->isHidden());
    QVERIFY(part<QLabel>(f, "sbProgressText")->isHidden());

    const auto tip = [&](int row, int step) {
        return part<ReportTableModel>(f, "sites")
            ->data(part<ReportTableModel>(f, "sites")
                       ->index(row, ReportTableModel::columnOf(sourcetable::sourceOfStep(step))),
                   Qt::ToolTipRole)
            .toString();
    };
    QCOMPARE(rig.cells(3).first(), QStringLiteral("↓55"));
    QCOMPARE(tip(3, 2), ReportTableModel::noNewValueTip());
    QCOMPARE(tip(10, 2), ReportTableModel::noNewValueTip());
    QCOMPARE(rig.cells(5).first(), QStringLiteral("?"));
    QCOMPARE(tip(5, 2), QString());
    QCOMPARE(tip(3, 3), QString()); // skipped: "-" is its new value
    QCOMPARE(tip(4, 2), QString());

    // The next run starts afresh: no marks, no count.
    rig.server.on("/s", Reply::ok(baiduPage("9")));
    rig.start();
    QCOMPARE(tip(3, 2), QString());
    QCOMPARE(tip(10, 2), QString());
    QCOMPARE(part<QLabel>(f, "sbProgressText")->text(), QStringLiteral("0/%1").arg(total));
    QVERIFY(!part<QProgressBar>(f, "sbProgress")->isHidden());
    // Stopped after its first row: the summary tells what was done.
    for (int i = 0; i < sourcetable::SourceCount; ++i)
        QVERIFY(rig.step());
    part<QToolButton>(f, "SpeedButton2")->click();
    QVERIFY(part<QProgressBar>(f, "sbProgress")->isHidden());
    QVERIFY(part<QLabel>(f, "sbProgressText")->isHidden());
    QCOMPARE(f.statusText(), QStringLiteral("已停止查询，查询了 1 个站点，0 项未取得新值"));
}

void TestQueryRun::savesWhatTheRunMeasured_data() {
    QTest::addColumn<bool>("anySource");   // 百度 ticked, else none
    QTest::addColumn<int>("ticks");        // before 停止统计; -1 runs to the end
    QTest::addColumn<bool>("bFails");      // b.example's Baidu query gets a 500
    QTest::addColumn<bool>("again");       // a second whole run after the first save
    QTest::addColumn<QString>("question"); // the first save question; empty when none is asked
    QTest::addColumn<QString>("lastMessage");
    QTest::addColumn<QStringList>("rows"); // site|baidu|google|yahoo|pr|sogou|alexa

    const QString ask = QStringLiteral("保存Seo查询结果?");
    const QString saved = QStringLiteral("本次查询结果已经保存过了。");
    const QString nothing = QStringLiteral("没有新的查询结果需要保存!");
    const QStringList whole{"a.example|10|-1|-1|-1|-1|-1", "b.example|20|-1|-1|-1|-1|-1",
                            "c.example|30|-1|-1|-1|-1|-1"};
    QTest::newRow("full run saved twice") << true << -1 << false << false << ask << saved << whole;
    // Row a whole, then b's Baidu step: b's other steps were never done.
    QTest::newRow("stopped in the second row")
        << true << 7 << false << false << ask + QStringLiteral("\n\n将保存 2 个站点的结果（共 3 个站点）。")
        << saved
        << QStringList{"a.example|10|-1|-1|-1|-1|-1", "b.example|20|<null>|<null>|<null>|<null>|<null>"};
    QTest::newRow("stopped before any row")
        << true << 0 << false << false << QString() << nothing << QStringList{};
    QTest::newRow("no source ticked")
        << false << 0 << false << false << QString() << nothing << QStringList{};
    // The cell keeps its earlier "5" in the table; the store gets NULL.
    QTest::newRow("a failed step") << true << -1 << true << false << ask << saved
                                   << QStringList{"a.example|10|-1|-1|-1|-1|-1",
                                                  "b.example|<null>|-1|-1|-1|-1|-1",
                                                  "c.example|30|-1|-1|-1|-1|-1"};
    QTest::newRow("a run after a save")
        << true << -1 << false << true << ask << saved
        << whole + QStringList{"a.example|11|-1|-1|-1|-1|-1", "b.example|21|-1|-1|-1|-1|-1",
                               "c.example|31|-1|-1|-1|-1|-1"};
}

// Runs as a user makes them, against the loopback server, and the rows they
// leave in data.mdb after the save (at the end of the run, or 保存结果 after a
// stop) and one more press of 保存结果.
void TestQueryRun::savesWhatTheRunMeasured() {
    QFETCH(bool, anySource);
    QFETCH(int, ticks);
    QFETCH(bool, bFails);
    QFETCH(bool, again);
    QFETCH(QString, question);
    QFETCH(QString, lastMessage);
    QFETCH(QStringList, rows);

    Rig rig({QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
    std::atomic<int> round = 0;
    rig.server.on("/s", [&](const Request& r) {
        const int site = r.query.endsWith("a.example") ? 1 : r.query.endsWith("b.example") ? 2 : 3;
        if (site == 2 && bFails)
            return Reply{500, {}, {}, {}};
        return Reply::ok(baiduPage(QByteArray::number(site * 10 + round)));
    });
    TForm1& f = rig.f();
    rig.setBoxes({anySource, false, false, false, false, false});
    for (int r = 0; r < 3; ++r)
        rig.setCells(r, {"5", "5", "5", "5", "5", "5"});
    QTimer* baocun = part<QTimer>(f, "baocun");

    const auto wholeRun = [&] {
        rig.start();
        for (int i = 0; i < 3 * 7; ++i)
            if (!rig.step())
                return false;
        // The save the end of the run asks for.
        return QTest::qWaitFor([&] { return !baocun->isActive(); }, 60000);
    };
    if (!anySource) {
        rig.start();
        QCOMPARE(rig.platform.messages.size(), 1);
        QCOMPARE(rig.platform.messages[0].text, QStringLiteral("请至少选择一个查询项目。"));
        QVERIFY(!part<QTimer>(f, "timer")->isActive());
        QCOMPARE(rig.cells(0), (QStringList{"5", "5", "5", "5", "5", "5"}));
    } else if (ticks < 0) {
        QVERIFY(wholeRun());
    } else {
        rig.start();
        for (int i = 0; i < ticks; ++i)
            QVERIFY(rig.step());
        part<QToolButton>(f, "SpeedButton2")->click();
        QVERIFY(workersSettled());
    }
    if (!anySource || ticks >= 0)
        f.baocunTimer(); // no run ended, so 保存结果 is pressed
    if (again) {
        f.baocunTimer();
        ++round;
        QVERIFY(wholeRun());
    }
    f.baocunTimer(); // 保存结果 once more
    if (bFails)
        QCOMPARE(rig.cells(1).value(0), QStringLiteral("5")); // kept, with its mark

    QString firstQuestion;
    for (const FakePlatform::Message& m : rig.platform.messages)
        if (m.icon == Platform::Icon::Question && firstQuestion.isEmpty())
            firstQuestion = m.text;
    QCOMPARE(firstQuestion, question);
    QCOMPARE(rig.platform.messages.last().text, lastMessage);
    QCOMPARE(
        testdata::sql(rig.dataMdb(), QStringLiteral("SELECT site, baidu, google, yahoo, pr, sogou, alexa "
                                                    "FROM Data ORDER BY 编号")),
        rows);
}

QTEST_MAIN(TestQueryRun)
#include "tst_queryrun.moc"
