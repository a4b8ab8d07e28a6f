// Sites in and history out: importing a site list file into the site table,
// and exporting saved history as CSV.
#include "shell/ui/tform1.h"

#include "history/csvexport.h"
#include "history/historystore.h"
#include "sites/reporttablemodel.h"
#include "sites/siteimport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString InfoCaption = QStringLiteral("信息提示");
const QString ImportCaption = QStringLiteral("导入站点列表");

} // namespace

void TForm1::N21Click() {
    Platform::OpenRequest request;
    request.filters = {QStringLiteral("文本文件 (*.txt)"), QStringLiteral("所有文件 (*)")};
    const QString folder = settings.text(Settings::Key::ImportFolder);
    if (!folder.isEmpty())
        request.fileName = QDir(folder).filePath(suggestedname::siteList());
    const std::optional<QString> chosen = platform().openFileName(this, request);
    if (!chosen || chosen->isEmpty())
        return;
    keepFolder(Settings::Key::ImportFolder, *chosen);
    const QString shown = QDir::toNativeSeparators(*chosen);
    const auto refuse = [&](const QString& why) {
        platform().messageBox(this, QStringLiteral("无法导入 %1：\n%2\n站点列表没有改变。").arg(shown, why),
                              ImportCaption, Platform::Icon::Warning, Platform::Buttons::Ok);
    };

    QFile file(*chosen);
    if (QFileInfo(*chosen).isDir())
        return refuse(QStringLiteral("这是一个目录，不是文件。"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("文件打不开（%1）。").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("文件读取失败（%1）。").arg(file.errorString()));

    const QStringList listed = listedDomains();
    const siteimport::Result result = siteimport::parse(bytes, listed);
    if (result.refused())
        return refuse(result.error);

    // One write of config.xml for all of them, then all rows in one go: a
    // failed write shows its error box and adds no row.
    if (!result.added.isEmpty()) {
        RewriteConfig(listed + result.added);
        siteimport::appendSites(*sites, result.added, nowText());
    }
    QString summary = QStringLiteral("成功导入 %1 个站点，跳过 %2 行（重复的站点 %3 行，空行或注释 %4 行）。")
                          .arg(result.added.size())
                          .arg(result.duplicates + result.blank)
                          .arg(result.duplicates)
                          .arg(result.blank);
    if (result.shortened > 0)
        summary += QStringLiteral("\n其中 %1 行是网址，只保留了站点域名（如 %2）。")
                       .arg(result.shortened)
                       .arg(result.firstShortened);
    platform().messageBox(this, summary, InfoCaption, Platform::Icon::Information, Platform::Buttons::Ok);
}

void TForm1::N22Click() {
    exportHistoryCsv(nullptr);
}

void TForm1::N6Click() {
    if (history_site.isEmpty()) {
        platform().messageBox(this, QStringLiteral("请先在站点列表中选择一个站点!"), InfoCaption,
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    const QString site = history_site;
    exportHistoryCsv(&site);
}

void TForm1::exportHistoryCsv(const QString* site) {
    const std::optional<QString> chosen =
        askSavePath(csv_sd, Settings::Key::CsvFolder, suggestedname::historyCsv(site ? *site : QString()),
                    QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("csv"));
    if (!chosen)
        return;
    const QString& path = *chosen;
    // A failure goes to the error box with the file and the reason; an
    // earlier file of that name stays as it was.
    const qint64 rows = csvexport::writeHistory(historyStore(), site, path);
    setStatusText(QStringLiteral("已导出 %1 条历史记录到 %2").arg(rows).arg(QDir::toNativeSeparators(path)));
}
