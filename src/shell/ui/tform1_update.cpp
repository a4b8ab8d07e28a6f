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
    const std::optional<QString> offered = updatecheck::versionToOffer(update_reply, app_version);
    if (!offered || *offered == settings.text(Settings::Key::SkippedVersion))
        return;
    // A reply can be long: the box shows the version's start.
    const qsizetype shownLength = 40;
    const QString shown =
        offered->size() > shownLength ? offered->left(shownLength) + QStringLiteral("…") : *offered;
    bool skip = false;
    const Platform::Answer answer = platform().checkedMessageBox(
        this, QStringLiteral("发现服务器有更新版本 %1,需要下载新版本吗？").arg(shown),
        QStringLiteral("自动检查更新"), Platform::Icon::Question, Platform::Buttons::OkCancel,
        QStringLiteral("不再提醒此版本"), skip);
    if (skip) {
        settings.setValue(Settings::Key::SkippedVersion, *offered);
        settings.save(); // kept at once: the program may not end cleanly
    }
    if (answer != Platform::Answer::Ok)
        return;
    platform().openAddress(this, platform().services().downloadPage);
}
