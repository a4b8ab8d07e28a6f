// Browser shortcuts of the site table. Every failure is silent: no selected
// row means nothing is opened and nothing is said.
#include "shell/ui/tform1.h"

#include "shell/browseraddresses.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"

#include <QAction>

void TForm1::openShortcut(browseraddresses::Shortcut shortcut) {
    const int row = lv->selectedRow();
    if (!sites->hasRow(row))
        return;
    const QString domain = sites->subItem(row, ReportTableModel::Domain);
    try {
        platform().openAddress(this, browseraddresses::address(shortcut, platform().services(), domain));
    } catch (...) {
        // Whether a browser opened is not looked at.
    }
}

void TForm1::pm1Popup() {
    const int row = lv->selectedRow();
    if (!sites->hasRow(row))
        return;
    const QString domain = sites->subItem(row, ReportTableModel::Domain);
    // An empty domain leaves the caption as it was.
    // "&&" keeps an ampersand of the domain from becoming a menu mnemonic.
    if (!domain.isEmpty())
        N2->setText(QStringLiteral("浏览") + QString(domain).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TForm1::N2Click() {
    openShortcut(browseraddresses::Shortcut::Site);
}
void TForm1::N4Click() {
    openShortcut(browseraddresses::Shortcut::Baidu);
}
void TForm1::Google1Click() {
    openShortcut(browseraddresses::Shortcut::Google);
}
void TForm1::N5Click() {
    openShortcut(browseraddresses::Shortcut::Yahoo);
}
void TForm1::N7Click() {
    openShortcut(browseraddresses::Shortcut::Sogou);
}
void TForm1::lvDblClick() {
    openShortcut(browseraddresses::Shortcut::BaiduDouble);
}
