// Browser shortcuts of the site table. Every failure is silent: no selected
// row means nothing is opened and nothing is said.
#include "shell/ui/tform1.h"

#include "shell/browseraddresses.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"

#include <QAction>

void TForm1::openForSelectedSite(const std::function<QString(const QString& domain)>& address) {
    const int row = lv->selectedRow();
    if (!sites->hasRow(row))
        return;
    const QString domain = sites->subItem(row, ReportTableModel::Domain);
    try {
        platform().openAddress(this, address(domain));
    } catch (...) {
        // Whether a browser opened is not looked at.
    }
}

void TForm1::pm1Popup() {
    const int row = lv->selectedRow();
    // The row actions need a selected row; without one 浏览 names no site.
    const bool onRow = sites->hasRow(row);
    N2->setEnabled(onRow);
    N18->setEnabled(onRow);
    for (QAction* a : sourcePageItems)
        if (a)
            a->setEnabled(onRow);
    if (!onRow) {
        N2->setText(QStringLiteral("浏览"));
        return;
    }
    const QString domain = sites->subItem(row, ReportTableModel::Domain);
    // An empty domain leaves the caption as it was.
    // "&&" keeps an ampersand of the domain from becoming a menu mnemonic.
    if (!domain.isEmpty())
        N2->setText(QStringLiteral("浏览") + QString(domain).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TForm1::N2Click() {
    openForSelectedSite([](const QString& domain) { return browseraddresses::site(domain); });
}

void TForm1::sourcePageClick(int source) {
    openForSelectedSite([&](const QString& domain) {
        return browseraddresses::sourcePage(source, platform().services(), domain);
    });
}

void TForm1::lvDblClick() {
    openForSelectedSite(
        [&](const QString& domain) { return browseraddresses::doubleClick(platform().services(), domain); });
}
