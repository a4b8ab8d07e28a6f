#include "common/gbk.h"
#include "query/httpcheck.h"
#include "shell/ui/tform1.h"
#include "support/loopbackhttpserver.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QMenu>
#include <QTimer>
#include <QtTest>
#include <curl/curl.h>

using Reply = LoopbackHttpServer::Reply;

// The daily run of the open window: with the fake clock past its time it
// starts by itself, saves without a question, says so and leaves its line in
// runs.log; a second check the same day starts nothing.
class DailyRunTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void menuItemLastAfterSeparator();
    void startsAndSavesWithoutAQuestion();
};

void DailyRunTest::menuItemLastAfterSeparator() {
    WindowFixture w;
    w.lay({QStringLiteral("a.example")});
    const auto* pm1 = w.form().findChild<QMenu*>(QStringLiteral("pm1"));
    QVERIFY(pm1);
    const QList<QAction*> actions = pm1->actions();
    QVERIFY(actions.size() >= 2);
    QCOMPARE(actions.last()->text(), QStringLiteral("定时查询..."));
    QVERIFY(actions[actions.size() - 2]->isSeparator());
}

void DailyRunTest::startsAndSavesWithoutAQuestion() {
    LoopbackHttpServer server;
    server.on("/s", Reply::ok("<p>" + gbk::encode(QStringLiteral("百度一下，找到相关网页")) + "321" +
                              gbk::encode(QStringLiteral("篇")) + "</p>"));
    WindowFixture w;
    w.lay({QStringLiteral("a.example"), QStringLiteral("b.example")});
    // On at 09:00 with Baidu only; the last run was for yesterday.
    w.platform.writeFile(QStringLiteral("settings.ini"),
                         "[schedule]\nenabled=true\nminute=540\nsources=baidu\nlastServed=2024-05-05\n");
    QDateTime now(QDate(2024, 5, 6), QTime(8, 59, 50));
    w.platform.clock = [&now] { return now; };
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    w.platform.addresses.baiduHost = w.platform.addresses.googleCnHost = host;
    TForm1& f = w.form();
    const int runBefore = w.in().scheduler.run();

    f.dingshiTimer(); // before the time
    QCOMPARE(w.in().scheduler.run(), runBefore);

    now = QDateTime(QDate(2024, 5, 6), QTime(9, 0, 10));
    f.dingshiTimer();
    QCOMPARE(w.in().scheduler.run(), runBefore + 1);
    QVERIFY2(f.statusText().contains(QStringLiteral("定时查询已开始")), qPrintable(f.statusText()));
    QTRY_VERIFY_WITH_TIMEOUT(
        testdata::sql(w.dataMdb(), QStringLiteral("SELECT count(*) FROM Data")) == QStringList{"2"}, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(f.statusText().contains(QStringLiteral("定时查询结果已自动保存")), 60000);
    // Baidu only: Google was not asked even if its box is ticked.
    QCOMPARE(
        testdata::sql(w.dataMdb(), QStringLiteral("SELECT site, baidu, google FROM Data ORDER BY rowid")),
        (QStringList{"a.example|321|-1", "b.example|321|-1"}));
    QCOMPARE(server.requestCount("/search"), 0);
    for (const FakePlatform::Message& m : w.platform.messages)
        QVERIFY2(!m.text.contains(QStringLiteral("保存")), qPrintable(m.text));
    QCOMPARE(w.platform.notifications,
             QStringList{QStringLiteral("Quorvane|查询了 2 个站点：0 项下降，0 项未取得新值")});
    const QString log = QString::fromUtf8(testdata::readFile(w.platform.path(QStringLiteral("runs.log"))));
    QVERIFY2(
        log.contains(QStringLiteral("\tby=schedule\tsites=2\treached=2\tno-new-value=0\tsaved=2\texit=0")),
        qPrintable(log));

    // Later the same day: nothing runs twice for one day.
    now = now.addSecs(3600);
    f.dingshiTimer();
    QCOMPARE(w.in().scheduler.run(), runBefore + 1);
    QTRY_VERIFY_WITH_TIMEOUT(http_check::running() == 0, 60000);
}

QTEST_MAIN(DailyRunTest)
#include "tst_dailyrun.moc"
