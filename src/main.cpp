#include "common/desktopnotification.h"
#include "common/ui/platform.h"
#ifdef QUORVANE_JET
#include "history/jetchild.h"
#endif
#include "shell/appversion.h"
#include "shell/commandline.h"
#include "shell/commandrun.h"
#include "shell/datadirectory.h"
#include "shell/instancelock.h"
#include "shell/qtchinese.h"
#include "shell/shutdownsignals.h"
#include "shell/ui/tform1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>

int main(int argc, char** argv) {
#ifdef QUORVANE_JET
    // The child that reads an Access file, started by the program itself.
    if (argc == 3 && std::strcmp(argv[1], jetchild::Argument) == 0)
        return jetchild::childMain(argv[2]);
#endif

    // Read before the application object, so that --help and --version work
    // without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const commandline::Request request = commandline::parse(arguments);
    const QString programName = QFileInfo(arguments.value(0, QStringLiteral("quorvane"))).fileName();
    switch (request.action) {
    case commandline::Request::Action::Help:
        std::fputs(commandline::helpText(programName).toLocal8Bit().constData(), stdout);
        return 0;
    case commandline::Request::Action::Version:
        std::printf("%s %s\n", programName.toLocal8Bit().constData(), QUORVANE_VERSION);
        return 0;
    case commandline::Request::Action::Error:
        std::fprintf(stderr, "%s: %s\n%s", programName.toLocal8Bit().constData(),
                     request.error.toLocal8Bit().constData(),
                     commandline::helpText(programName).toLocal8Bit().constData());
        return 2;
    case commandline::Request::Action::Run:
        break;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT); // before any thread starts
    if (request.queryRun) {
        // No window and no display: only the window-free library is used.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(AppTitle);
        commandrun::Environment env;
        env.dataDirectory = !request.dataDirectory.isEmpty()
                                ? datadirectory::given(request.dataDirectory).directory
                                : datadirectory::chooseHere(QCoreApplication::applicationDirPath()).directory;
        env.sources = request.sources;
        env.out = [](const QString& line) {
            std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
        };
        env.err = [&programName](const QString& line) {
            std::fprintf(stderr, "%s: %s\n", programName.toLocal8Bit().constData(),
                         line.toLocal8Bit().constData());
        };
        env.notify = desktopnotification::show;
        return commandrun::run(env);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle);
    installQtChinese(app); // before the first window

    // The desktop entry's name: the window's app id on Wayland, and the
    // entry a desktop matches the window with.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));

    // SIGTERM, SIGINT and SIGHUP (a logout, kill) close the window like its
    // close button does, so that data.mdb is closed properly. One arriving
    // while a start-up message box is open ends that box and the start.
    ShutdownSignals shutdown;
    TForm1* window = nullptr;
    bool closeRequested = false;
    QObject::connect(&shutdown, &ShutdownSignals::received, &app, [&window, &closeRequested] {
        closeRequested = true;
        if (window)
            window->close();
        // Ends every event loop, also that of a message box or dialog open at
        // the time (quit() would only end app.exec()).
        QCoreApplication::exit(0);
    });
    shutdown.listen();

    const datadirectory::Choice data =
        !request.dataDirectory.isEmpty() ? datadirectory::given(request.dataDirectory)
                                         : datadirectory::chooseHere(QCoreApplication::applicationDirPath());
    DesktopPlatform platform(data.directory);
    if (!data.portable) {
        try {
            datadirectory::prepare(data.directory);
        } catch (const std::exception& e) {
            // Shown before the window, as start-up's own failures are.
            platform.messageBox(nullptr, QString::fromUtf8(e.what()), AppTitle, Platform::Icon::Error,
                                Platform::Buttons::Ok);
        }
    }

    // One program per data folder: a second start brings the first window
    // forward and ends, so that two never write the same files.
    InstanceLock lock(data.directory);
    switch (lock.acquire()) {
    case InstanceLock::Outcome::Answered:
        return 0;
    case InstanceLock::Outcome::Busy:
        platform.messageBox(nullptr,
                            QStringLiteral("这个数据文件夹正由另一个 Quorvane 使用：%1")
                                .arg(QDir::toNativeSeparators(data.directory)),
                            AppTitle, Platform::Icon::Error, Platform::Buttons::Ok);
        return 1;
    case InstanceLock::Outcome::First:
    case InstanceLock::Outcome::Unlocked:
        break;
    }

    TForm1 form(platform);
    QObject::connect(&lock, &InstanceLock::activationRequested, &form, [&form] {
        if (form.isMinimized())
            form.showNormal();
        form.raise();
        form.activateWindow();
    });
    if (closeRequested) {
        form.close();
        return 0;
    }
    window = &form;
    form.show();
    // No curl_global_cleanup: a request abandoned at close may still be
    // winding down on its own thread when the process ends.
    return app.exec();
}
