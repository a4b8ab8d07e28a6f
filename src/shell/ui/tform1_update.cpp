// The update check: one request per start, looked at about a second after
// the reply has arrived.
#include "shell/ui/tform1.h"

#include "common/lowcodes.h"
#include "shell/updatecheck.h"

#include <QTimer>

void TForm1::startUpdateCheck() {
    // The window's worker channel: closing the window drops the reply.
    update_check::start(platform().services().updateUrl.toUtf8(), worker_link.channel(),
                        [this](bool ok, const QString& reply) {
                            if (ok)
                                update_reply = reply;
                            show_update->start();
                        });
}

void TForm1::show_updateTimer() {
    // Once per check.
    show_update->stop();
    update_reply = lowcodes::trim(update_reply);
    if (!updatecheck::versionToOffer(update_reply, app_version))
        return;
    if (platform().messageBox(this, QStringLiteral("发现服务器有更新版本,需要下载新版本吗？"),
                              QStringLiteral("自动检查更新"), Platform::Icon::Question,
                              Platform::Buttons::OkCancel) != Platform::Answer::Ok)
        return;
    platform().openAddress(this, platform().services().downloadPage);
}
