// The history chart's handlers of the main window: the curve menu pm3, the
// redraw of the selected site's curve and the chart's export as a JPEG file.
#include "shell/ui/tform1.h"

#include "chart/chartmodel.h"
#include "chart/curvefill.h"
#include "chart/jpegwriter.h"
#include "chart/ui/chartwidget.h"
#include "common/quorvaneerror.h"
#include "history/historystore.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

// The curve as the JPEG dialog's suggested name gives it, after its source.
QString curveFileName(int tag) {
    const int source = sourcetable::sourceOfCurveTag(tag);
    return source >= 0 ? QLatin1String(sourcetable::sources[size_t(source)].boxName)
                       : QStringLiteral("chart");
}

} // namespace

namespace {

using Axis = ChartModel::Axis;

// A menu caption as the user reads it: "&&" is a literal ampersand, a single
// "&" only marks the access key.
QString withoutHotkey(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
                out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

} // namespace

void TForm1::setUpChart() {
    // The look until the first draw.
    ChartModel* chart = Chart1->model();
    chart->setTitle(QStringLiteral("历史收录曲线图"));
    for (Axis axis : {Axis::Left, Axis::Right}) {
        chart->setAutomatic(axis, false);
        chart->setRange(axis, 868, 1430);
    }
    chart->setAutomatic(Axis::Bottom, false);
    chart->setRange(Axis::Bottom, 0, 25);
}

void TForm1::DrawHistoryCurve() {
    curvefill::fill(historyStore(), *Chart1->model(), curve_tag, curve_name, history_site);
}

void TForm1::pm3Popup() {
    const int source = sourcetable::sourceOfCurveTag(curve_tag);
    if (source < 0)
        return;
    QAction* item = curveItems[size_t(source)];
    item->setChecked(true);
    curve_name = item->text();
}

void TForm1::N10Click(QAction* sender) {
    const QString current = withoutHotkey(curve_name);
    for (QAction* item : pm3->actions()) {
        if (item->menu() == nullptr && !item->isSeparator() &&
            withoutHotkey(item->text()).compare(current, Qt::CaseInsensitive) == 0) {
            item->setChecked(false);
            break;
        }
    }
    curve_tag = sender->data().toInt();
    sender->setChecked(true);
    curve_name = sender->text();
    DrawHistoryCurve();
}

void TForm1::N16Click() {
    // The picture is taken first: it shows the chart as it was when the menu
    // item was chosen.
    const QByteArray jpeg = jpegwriter::encode(Chart1->snapshot(), 80);

    const std::optional<QString> path = askSavePath(
        sd, Settings::Key::JpegFolder, suggestedname::chartJpeg(history_site, curveFileName(curve_tag)),
        QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("jpg"));
    if (!path)
        return;
    jpegwriter::writeFile(*path, jpeg);
}

std::optional<QString> TForm1::askSavePath(QString& lastName, Settings::Key folderKey,
                                           const QString& suggested, const QString& filterTitle,
                                           const QString& suffix) {
    Platform::SaveRequest request;
    request.fileName = lastName;
    const QString folder = settings.text(folderKey);
    if (request.fileName.isEmpty() && !folder.isEmpty())
        request.fileName = QDir(folder).filePath(suggested);
    request.filterTitle = filterTitle;
    request.pattern = QStringLiteral("*.") + suffix;
    request.defaultSuffix = suffix;
    const std::optional<QString> chosen = platform().saveFileName(this, request);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;

    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += path.endsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix;
    lastName = path;
    keepFolder(folderKey, path);
    return path;
}
