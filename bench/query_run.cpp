// A whole run of 10 sites x 6 sources in the main window against a loopback
// server that answers at once, measured against the floor the 200 ms tick
// sets (one tick per step). Also reports the longest stall of the UI thread.
// Run on demand: bench_query_run
#include "common/sourcetable.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/loopbackhttpserver.h"
#include "support/testdata.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <curl/curl.h>

// Runs the main window through a full query of ten sites against six sources, each pointed at a
// loopback server that answers every request, and times it from the start button until the save
// timer first fires. A 10 ms precise timer, started with the run, keeps the longest gap between
// its beats as the UI thread's worst stall. Results go to stdout, and the exit code is 1 when the
// 60 s guard ended the loop first.
int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    LoopbackHttpServer server;
    testdata::answerEverySource(server);

    FakePlatform platform;
    QStringList domains;
    for (int i = 0; i < 10; ++i)
        domains << QStringLiteral("site%1.example").arg(i);
    testdata::createDataMdb(platform.path(QStringLiteral("data.mdb")));
    platform.writeFile(QStringLiteral("config.xml"), testdata::configXml(domains));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    ServiceAddresses& s = platform.addresses;
    // The four search hosts share the loopback address, while pr and alexa take whole query URLs
    // on the same server.
    s.baiduHost = s.googleCnHost = s.yahooCnHost = s.sogouHost = host;
    s.prQuery = QStringLiteral("http://%1/pr?domain=").arg(host);
    s.alexaQuery = QStringLiteral("http://%1/alexa?domain=").arg(host);
    // One scripted No answers the save question, so the run ends without a dialog.
    platform.answers = {Platform::Answer::No}; // the save question at the end

    TForm1 form(platform);
    for (QCheckBox* box :
         {part<QCheckBox>(form, "baidu"), part<QCheckBox>(form, "google"), part<QCheckBox>(form, "yahoo"),
          part<QCheckBox>(form, "sogou"), part<QCheckBox>(form, "pr"), part<QCheckBox>(form, "alexa")})
        box->setChecked(true);

    // The UI thread's longest gap between two 10 ms beats.
    QElapsedTimer beat;
    qint64 worstGap = 0;
    QTimer pulse;
    pulse.setInterval(10);
    pulse.setTimerType(Qt::PreciseTimer);
    // restart returns the time since the previous beat and resets it, so worstGap holds the
    // longest interval between two timeouts.
    QObject::connect(&pulse, &QTimer::timeout, [&] { worstGap = std::max(worstGap, beat.restart()); });

    QElapsedTimer clock;
    bool done = false;
    // done records that the save timer ended the run, which tells it apart from the 60 s timeout
    // quitting the loop.
    QObject::connect(part<QTimer>(form, "baocun"), &QTimer::timeout, [&] {
        if (!done) {
            done = true;
            app.quit();
        }
    });
    // Deferred until exec runs, so the clocks start only once the event loop is live.
    QTimer::singleShot(0, [&] {
        clock.start();
        beat.start();
        pulse.start();
        form.SpeedButton1Click();
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();

    const double seconds = clock.elapsed() / 1000.0;
    const int steps = 10 * 6;
    // The floor is one 200 ms tick per step: 60 steps × 0.2 s = 12 s.
    const double floor = steps * 0.2;
    QTextStream out(stdout);
    out << "finished: " << (done ? "yes" : "NO (timed out)") << ", status \"" << form.statusText() << "\"\n";
    out << "requests served: " << server.requestCount() << "\n";
    out << "run time " << seconds << " s, floor " << floor << " s, ratio " << seconds / floor
        << ", overhead per step " << (seconds - floor) * 1000.0 / steps
        << " ms (incl. the 50 ms save timer)\n";
    out << "longest UI stall " << worstGap << " ms\n";
    out << "last row: ";
    for (int i = 0; i < sourcetable::SourceCount; ++i)
        out << part<ReportTableModel>(form, "sites")->subItem(9, ReportTableModel::FirstCell + i) << ' ';
    out << "\n";
    return done ? 0 : 1;
}
