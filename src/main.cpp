#include "common/ui/platform.h"
#include "shell/appversion.h"
#include "shell/datadirectory.h"
#include "shell/qtchinese.h"
#include "shell/shutdownsignals.h"
#include "shell/ui/tform1.h"

#include <QApplication>
#include <QDir>
#include <curl/curl.h>

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT); // before any thread starts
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

    const datadirectory::Choice data = datadirectory::choose(
        QCoreApplication::applicationDirPath(), qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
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

    TForm1 form(platform);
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
