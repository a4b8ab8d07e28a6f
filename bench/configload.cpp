// Start-up with a config.xml of 10,000 sites (and an empty data.mdb): how long
// the main window takes to load them into the site table.
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "support/fakeplatform.h"
#include "support/forminside.h"
#include "support/testdata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    // Offscreen is forced here, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi turns a non-number into 0 sites.
    const int count = argc > 1 ? atoi(argv[1]) : 10000;

    FakePlatform platform;
    QStringList domains;
    for (int i = 0; i < count; ++i)
        domains << QStringLiteral("site%1.example.com").arg(i);
    // Both files are written once; all three runs load the same ones.
    platform.writeFile(QStringLiteral("config.xml"), testdata::configXml(domains));
    testdata::createDataMdb(platform.path(QStringLiteral("data.mdb")));

    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        TForm1 form(platform);
        // constructed covers only the constructor; shown adds show() and one pass of the event
        // loop.
        const qint64 constructed = t.elapsed();
        form.show();
        QCoreApplication::processEvents();
        const qint64 shown = t.elapsed();
        std::printf("run %d: %d sites loaded (%d rows) in %lld ms, window shown after %lld ms\n", run + 1,
                    count, part<ReportTableModel>(form, "sites")->count(),
                    static_cast<long long>(constructed), static_cast<long long>(shown));
        // messages is never cleared, so the last message may come from an earlier run.
        if (!platform.messages.isEmpty())
            std::printf("  message: %s\n", qPrintable(platform.messages.constLast().text));
    }
    return 0;
}
