// settings.ini: what the window brings back at the next start.
#include "shell/ui/tform1.h"

#include "query/httpfetch.h"
#include "shell/ui/proxydialog.h"
#include "sites/sitesortfilter.h"
#include "sites/ui/reportlistview.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>

namespace {

using Key = Settings::Key;

// One width per header section, taken by logical index in column order, so applyColumnWidths can
// match the list against the header's count.
QList<int> columnWidths(const QTableView* view) {
    QList<int> widths;
    const QHeaderView* header = view->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        widths << header->sectionSize(c);
    return widths;
}

// Widths kept for another number of columns are left alone.
void applyColumnWidths(QTableView* view, const QList<int>& widths) {
    // A list kept for, say, 7 columns against a header of 8 applies none of its widths, not the
    // first 7; the view keeps the widths it was built with.
    if (widths.size() != view->horizontalHeader()->count())
        return;
    for (int c = 0; c < widths.size(); ++c)
        view->setColumnWidth(c, widths[c]);
}

} // namespace

// Reads back the keys keepSettings writes: source boxes, column widths, sort, filter, window place
// and proxy.
void TForm1::applySettings() {
    quanxuan->setChecked(settings.boolValue(Key::SourceAll));
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        sourceBoxes[size_t(s)]->setChecked(settings.boolValue(Settings::sourceKey(s)));

    applyColumnWidths(lv, settings.widths(Key::SiteColumns));
    applyColumnWidths(lv2, settings.widths(Key::HistoryColumns));
    // The order is kept as text: anything but "descending", an empty value included, sorts
    // ascending.
    siteView->setSort(settings.intValue(Key::SiteSortColumn),
                      settings.text(Key::SiteSortOrder) == QLatin1String("descending")
                          ? SiteSortFilter::Direction::Descending
                          : SiteSortFilter::Direction::Ascending);
    lv->showSortIndicator();
    // An empty saved filter leaves the field hidden as setUpKeyboard built it; a non-empty one
    // shows it with its text.
    if (const QString filter = settings.text(Key::SiteFilter); !filter.isEmpty()) {
        siteFilter->setText(filter);
        siteFilter->show();
    }

    const QRect saved(settings.intValue(Key::WindowX), settings.intValue(Key::WindowY),
                      settings.intValue(Key::WindowWidth), settings.intValue(Key::WindowHeight));
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    // A place on a screen that is gone (or now smaller) keeps the built one.
    if (const std::optional<QRect> rect =
            restoredWindowRect(saved, screens, minimumSizeHint().expandedTo(minimumSize())))
        setGeometry(*rect);
    // Maximizing after setGeometry leaves the restored rectangle as the normal geometry the window
    // returns to when un-maximized.
    if (settings.boolValue(Key::WindowMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);

    // Before the update check, the first request.
    setDefaultFetchProxy(proxySetting());
}

void TForm1::keepSettings() {
    settings.setValue(Key::SourceAll, quanxuan->isChecked());
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        settings.setValue(Settings::sourceKey(s), sourceBoxes[size_t(s)]->isChecked());
    settings.setWidths(Key::SiteColumns, columnWidths(lv));
    settings.setWidths(Key::HistoryColumns, columnWidths(lv2));
    settings.setValue(Key::SiteSortColumn, siteView->sortedColumn());
    settings.setValue(Key::SiteSortOrder, siteView->direction() == SiteSortFilter::Direction::Descending
                                              ? QStringLiteral("descending")
                                              : QStringLiteral("ascending"));
    settings.setValue(Key::SiteFilter, siteView->domainFilter());

    const bool maximized = isMaximized();
    // While maximized, geometry() is the maximized frame, so the normal geometry is kept instead;
    // applySettings sets that and then maximizes again.
    const QRect normal = maximized ? normalGeometry() : geometry();
    // An invalid rectangle leaves the four saved values from before untouched rather than writing
    // empty ones.
    if (normal.isValid()) {
        settings.setValue(Key::WindowX, normal.x());
        settings.setValue(Key::WindowY, normal.y());
        settings.setValue(Key::WindowWidth, normal.width());
        settings.setValue(Key::WindowHeight, normal.height());
    }
    settings.setValue(Key::WindowMaximized, maximized);
    // Not worth a box at close: the next start simply opens as this one did.
    settings.save();
}

// Only the folder is kept: a chosen "/data/out/chart.png" stores "/data/out".
void TForm1::keepFolder(Settings::Key folderKey, const QString& chosenFile) {
    settings.setValue(folderKey, QFileInfo(chosenFile).absolutePath());
}

ProxySetting TForm1::proxySetting() const {
    return ::proxySetting(settings);
}

// Changes the settings in memory only; the caller saves them, as N24Click does.
void TForm1::keepProxySetting(const ProxySetting& proxy) {
    settings.setValue(Key::ProxyType, ProxySetting::kindName(proxy.kind));
    settings.setValue(Key::ProxyHost, proxy.host);
    settings.setValue(Key::ProxyPort, proxy.port);
    settings.setValue(Key::ProxyUser, proxy.user);
    settings.setValue(Key::ProxyPassword, proxy.password);
}

void TForm1::N24Click() {
    ProxyDialog dialog(platform(), proxySetting(), this);
    if (platform().execModal(&dialog) != QDialog::Accepted)
        return;
    // The order matters: the proxy is used from the next request on before it is saved, so a
    // failed save still leaves it in force for this session, as the error box says.
    const ProxySetting proxy = dialog.setting();
    // Used from the next request on, kept or not.
    setDefaultFetchProxy(proxy);
    keepProxySetting(proxy);
    QString error;
    if (!settings.save(&error))
        showErrorBox(QStringLiteral("网络设置已生效，但无法保存到 settings.ini：%1").arg(error));
}
