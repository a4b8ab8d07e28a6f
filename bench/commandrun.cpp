// quorvane --run over 1,000 sites x 6 sources against a loopback server that
// answers at once, with the tick shortened to 1 ms: the program's CPU time
// per step and its resident memory when 10 %, 50 % and 100 % of the sites are
// done (read from /proc while it runs). Targets: <= 1 ms CPU per step, <= 5 MB
// growth from 10 % to 100 %.
// Run on demand: bench_commandrun [sites]
#include "support/loopbackhttpserver.h"
#include "support/testdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <unistd.h>

namespace {

struct Sample {
    double cpuMs = -1;
    qint64 rssKiB = -1;
};

Sample sample(qint64 pid) {
    Sample s;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command's closing parenthesis; utime and stime are
        // the 14th and 15th of the whole line.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            s.cpuMs = (f[11].toDouble() + f[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                s.rssKiB = l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sites = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    QTextStream out(stdout);

    LoopbackHttpServer server;
    testdata::answerEverySource(server);

    QTemporaryDir dir;
    QStringList domains;
    for (int i = 0; i < sites; ++i)
        domains << QStringLiteral("site%1.example").arg(i);
    testdata::createDataMdb(dir.filePath(QStringLiteral("data.mdb")));
    testdata::writeFile(dir.filePath(QStringLiteral("config.xml")), testdata::configXml(domains));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_TEST_SERVICES"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    env.insert(QStringLiteral("QUORVANE_TEST_TICK_MS"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath("no-bus"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    run.start(QStringLiteral(QUORVANE_PROGRAM),
              {QStringLiteral("--run"), QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--sources"),
               QStringLiteral("baidu,google,yahoo,sogou,pr,alexa")});
    if (!run.waitForStarted(60000)) {
        out << "could not start " << QUORVANE_PROGRAM << "\n";
        return 1;
    }
    const qint64 pid = run.processId();
    const int marks[] = {sites / 10, sites / 2, sites};
    Sample at[3];
    int lines = 0;
    int next = 0;
    while (next < 3 && run.state() != QProcess::NotRunning) {
        run.waitForReadyRead(1000);
        while (run.canReadLine()) {
            run.readLine();
            ++lines;
            // Taken at once, before the next site: at 100 % the program is
            // still saving.
            while (next < 3 && lines == marks[next])
                at[next++] = sample(pid);
        }
    }
    run.waitForFinished(-1);
    out << "sites " << sites << ", steps " << sites * 6 << ", exit " << run.exitCode() << ", wall "
        << wall.elapsed() << " ms\n";
    const char* names[] = {"10 %", "50 %", "100 %"};
    for (int i = 0; i < 3; ++i)
        out << names[i] << ": CPU " << at[i].cpuMs << " ms, RSS " << at[i].rssKiB / 1024.0 << " MB\n";
    if (at[0].cpuMs >= 0 && at[2].cpuMs >= 0) {
        const int steps = (marks[2] - marks[0]) * 6;
        out << "CPU per step from 10 % to 100 %: " << (at[2].cpuMs - at[0].cpuMs) / steps
            << " ms (target <= 1 ms)\n";
        out << "memory growth from 10 % to 100 %: " << (at[2].rssKiB - at[0].rssKiB) / 1024.0
            << " MB (target <= 5 MB)\n";
    }
    return 0;
}
