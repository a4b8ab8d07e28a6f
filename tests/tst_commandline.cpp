/*
 * Checks the command-line parser in two ways. parse hands argument lists, with a program name in
 * front, to commandline::parse, then checks the chosen action, the data directory on Run, and that
 * an error text is present exactly when the action is Error. helpAndVersionPrintAndEnd starts the
 * built program as a child process with its display variables removed, then checks its exit code
 * and the text on stdout or stderr. Each _data method supplies the rows QtTest runs its slot over.
 */
#include "shell/appversion.h"
#include "shell/commandline.h"

#include <QProcess>
#include <QTest>

using Action = commandline::Request::Action;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpAndVersionPrintAndEnd_data();
    void helpAndVersionPrintAndEnd();
};

// The word after --data-dir is its value even when it looks like an option. Help wins over version
// whichever comes first, and -h counts as help.
void CommandLineTest::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("dataDirectory");

    QTest::newRow("nothing") << QStringList{} << int(Action::Run) << QString();
    QTest::newRow("data folder") << QStringList{"--data-dir", "/tmp/a b"} << int(Action::Run) << "/tmp/a b";
    QTest::newRow("data folder with =") << QStringList{"--data-dir=rel/dir"} << int(Action::Run) << "rel/dir";
    QTest::newRow("folder named like an option")
        << QStringList{"--data-dir", "--help"} << int(Action::Run) << "--help";
    QTest::newRow("help") << QStringList{"--help"} << int(Action::Help) << QString();
    QTest::newRow("help wins over version")
        << QStringList{"--version", "-h"} << int(Action::Help) << QString();
    QTest::newRow("version") << QStringList{"--version"} << int(Action::Version) << QString();
    // A missing value, an empty value after "=", a repeated --data-dir, a misspelt option and a
    // bare word each give Error.
    QTest::newRow("data folder missing") << QStringList{"--data-dir"} << int(Action::Error) << QString();
    QTest::newRow("empty data folder") << QStringList{"--data-dir="} << int(Action::Error) << QString();
    QTest::newRow("data folder twice")
        << QStringList{"--data-dir", "a", "--data-dir", "b"} << int(Action::Error) << QString();
    QTest::newRow("unknown option") << QStringList{"--dta-dir", "a"} << int(Action::Error) << QString();
    QTest::newRow("stray word") << QStringList{"folder"} << int(Action::Error) << QString();
}

void CommandLineTest::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, dataDirectory);
    // "quorvane" stands where argv[0] would be. The "nothing" row expects Run, so this first
    // element is not parsed; otherwise it would count as a stray word and every row would be an
    // Error.
    const commandline::Request r = commandline::parse(QStringList{"quorvane"} + arguments);
    QCOMPARE(int(r.action), action);
    if (r.action == Action::Run)
        QCOMPARE(r.dataDirectory, dataDirectory);
    // Help and Version carry no error text either, so an empty error means only that the action is
    // not Error.
    QCOMPARE(r.error.isEmpty(), r.action != Action::Error);
}

void CommandLineTest::helpAndVersionPrintAndEnd_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("errors");
    // Help and version end with code 0 and their text on stdout; an unknown argument ends with
    // code 2 and its message on stderr.
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--data-dir DIR" << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringLiteral(QUORVANE_VERSION)
                             << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QString()
                                    << "unknown argument: --bogus";
}

// No display is needed: the program ends before it opens one.
void CommandLineTest::helpAndVersionPrintAndEnd() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(QString, errors);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUORVANE_PROGRAM), arguments);
    // A program that never ends fails the test after 60 seconds instead of blocking it.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // An empty expected string leaves that stream unchecked; the unknown-option row checks only
    // stderr.
    if (!printed.isEmpty())
        QVERIFY2(out.contains(printed), qPrintable(out));
    if (!errors.isEmpty())
        QVERIFY2(err.contains(errors), qPrintable(err));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
