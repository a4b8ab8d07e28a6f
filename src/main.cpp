#include "common/ui/platform.h"
#include "shell/qtchinese.h"
#include "shell/ui/tform1.h"

#include <QApplication>
#include <curl/curl.h>

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT); // before any thread starts
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle);
    installQtChinese(app); // before the first window
    DesktopPlatform platform;
    TForm1 form(platform);
    form.show();
    // No curl_global_cleanup: a request abandoned at close may still be
    // winding down on its own thread when the process ends.
    return app.exec();
}
