// Start-up: an Access (Jet) data.mdb is carried over into the tool's own
// SQLite store when the user agrees.
#include "shell/ui/tform1.h"

#include "history/jetconvert.h"
#include "history/jetreader.h"
#include "history/jetsource.h"

#include <QFileInfo>

void TForm1::convertJetDataMdb() {
    const QString& path = data_path;
    if (!jetconvert::isJetFile(path))
        return;
    const QString caption = QStringLiteral("信息提示");
    const QString question = QStringLiteral("data.mdb 是 Access (Jet) 格式的数据库，本程序不能直接读取。\n"
                                            "是否现在把其中的历史记录转换为本程序的数据库？\n"
                                            "原文件将改名为 %1 保留。")
                                 .arg(QFileInfo(jetconvert::backupPath(path)).fileName());
    // No: data.mdb stays as it is, and start-up reports it as unreadable.
    if (platform().messageBox(this, question, caption, Platform::Icon::Question, Platform::Buttons::YesNo) !=
        Platform::Answer::Yes)
        return;
    try {
        std::unique_ptr<JetSource> source;
        if (!platform().openJetSource(path, source))
            source = std::make_unique<JetReader>(path);
        const std::unique_ptr<Platform::Progress> progress =
            platform().startProgress(this, QStringLiteral("正在转换 data.mdb 中的历史记录……"));
        jetconvert::Options options;
        options.progress = [&progress](qint64 done, qint64 total) {
            progress->setProgress(done, total);
            return !progress->wasCancelled();
        };
        jetconvert::convert(path, *source, options);
    } catch (const std::exception& e) {
        platform().messageBox(
            this, QStringLiteral("data.mdb 转换失败，原文件没有改动：\n%1").arg(QString::fromUtf8(e.what())),
            caption, Platform::Icon::Information, Platform::Buttons::Ok);
    }
}
