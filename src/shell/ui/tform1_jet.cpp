// An Access (Jet) data.mdb is carried over into the tool's own SQLite store
// when the user agrees: at start, or later from the site menu.
#include "shell/ui/tform1.h"

#include "history/historystore.h"
#ifdef QUORVANE_JET
#include "history/jetchild.h"
#endif
#include "history/jetconvert.h"
#include "history/jetsource.h"
#include "sites/reporttablemodel.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString Caption = QStringLiteral("信息提示");

// The same file as far as a later start can tell: its size and when it was
// last written (of the file a link names).
QString fileSignature(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

void TForm1::convertJetDataMdb() {
    if (!jetconvert::isJetFile(data_path))
        return;
    // A file that could not be read is not offered again at every start; the
    // site menu offers it on request.
    const QString damaged = settings.text(Settings::Key::DamagedJetFile);
    if (!damaged.isEmpty() && damaged == fileSignature(data_path))
        return;
    askToConvertJet();
}

bool TForm1::askToConvertJet() {
    const QString& path = data_path;
    // Said plainly instead of a question that could only end in failure;
    // start-up then reports data.mdb as unreadable, as after "No".
    if (!platform().canReadAccessFiles()) {
        platform().messageBox(this, QStringLiteral("本版本暂不能转换 Access 格式的 data.mdb，文件未作改动。"),
                              Caption, Platform::Icon::Information, Platform::Buttons::Ok);
        return false;
    }
    const QString question = QStringLiteral("data.mdb 是 Access (Jet) 格式的数据库，本程序不能直接读取。\n"
                                            "是否现在把其中的历史记录转换为本程序的数据库？\n"
                                            "原文件将改名为 %1 保留。")
                                 .arg(QFileInfo(jetconvert::backupPath(path)).fileName());
    // No: data.mdb stays as it is, and start-up reports it as unreadable.
    if (platform().messageBox(this, question, Caption, Platform::Icon::Question, Platform::Buttons::YesNo) !=
        Platform::Answer::Yes)
        return false;
    // The dialog, with its cancel button, is there before the file is read.
    const std::unique_ptr<Platform::Progress> progress =
        platform().startProgress(this, QStringLiteral("正在转换 data.mdb 中的历史记录……"));
    const auto onProgress = [&progress](qint64 done, qint64 total) {
        progress->setProgress(done, total);
        return !progress->wasCancelled();
    };
    const auto failed = [&](const QString& reason) {
        platform().messageBox(this, QStringLiteral("data.mdb 转换失败，原文件没有改动：\n%1").arg(reason),
                              Caption, Platform::Icon::Information, Platform::Buttons::Ok);
        return false;
    };

    std::unique_ptr<JetSource> source;
    if (platform().openJetSource(path, source)) {
        // Rows a test makes up, converted here.
        try {
            jetconvert::Options options;
            options.progress = onProgress;
            return jetconvert::convert(path, *source, options).has_value();
        } catch (const std::exception& e) {
            return failed(QString::fromUtf8(e.what()));
        }
    }

#ifndef QUORVANE_JET
    return failed(QStringLiteral("本版本暂不能转换 Access 格式的 data.mdb。"));
#else
    const jetchild::Result result =
        jetchild::convertInChild(platform().childProgram(), path, platform().childSilenceMs(), onProgress);
    switch (result.outcome) {
    case jetchild::Result::Outcome::Converted:
        return true;
    case jetchild::Result::Outcome::Cancelled:
        return false;
    case jetchild::Result::Outcome::Failed:
        return failed(result.reason);
    case jetchild::Result::Outcome::Damaged:
        break;
    }
    settings.setValue(Settings::Key::DamagedJetFile, fileSignature(path));
    settings.save(); // kept at once: the program may not end cleanly
    platform().messageBox(
        this,
        QStringLiteral("data.mdb 已损坏，无法转换：%1\n原文件没有改动。"
                       "需要再试时，请使用站点列表右键菜单中的“转换 Access 格式的 data.mdb...”。")
            .arg(result.reason),
        Caption, Platform::Icon::Warning, Platform::Buttons::Ok);
    return false;
#endif
}

void TForm1::N26Click() {
    if (!jetconvert::isJetFile(data_path)) {
        platform().messageBox(this, QStringLiteral("data.mdb 不是 Access 格式的数据库，不需要转换。"),
                              Caption, Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    settings.setValue(Settings::Key::DamagedJetFile, QString());
    settings.save();
    adoc.reset(); // the store held data.mdb's name, never its contents
    if (!askToConvertJet())
        return;
    historyStore();
    // Every row again with its saved values, and the sites a start could
    // not reach since data.mdb could not be read.
    for (int row = 0; row < sites->count(); ++row)
        loadLatestValues(row, sites->subItem(row, ReportTableModel::Domain));
    while (!unloaded_sites.isEmpty()) {
        const QString domain = unloaded_sites.takeFirst();
        const int row = sites->appendRow(QString::number(sites->count() + 1), domain, QString(), {});
        loadLatestValues(row, domain);
    }
}
