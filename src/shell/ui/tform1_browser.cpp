// Browser shortcuts of the site table. Every failure is silent: no selected
// row means nothing is opened and nothing is said.
#include "shell/ui/tform1.h"

#include "shell/browseraddresses.h"
#include "sites/ui/reportlistview.h"
#include "sites/reporttablemodel.h"

#include <QAction>

namespace {

using browseraddresses::Shortcut;

void openFor(TForm1& form, Shortcut shortcut) {
    const int row = form.lv->selectedRow();
    if (!form.sites->hasRow(row))
        return;
    const QString domain = form.sites->subItem(row, ReportTableModel::Domain);
    try {
        form.platform().openAddress(&form,
                                    browseraddresses::address(shortcut, form.platform().services(), domain));
    } catch (...) {
        // Whether a browser opened is not looked at.
    }
}

} // namespace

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
    openFor(*this, Shortcut::Site);
}
void TForm1::N4Click() {
    openFor(*this, Shortcut::Baidu);
}
void TForm1::Google1Click() {
    openFor(*this, Shortcut::Google);
}
void TForm1::N5Click() {
    openFor(*this, Shortcut::Yahoo);
}
void TForm1::N7Click() {
    openFor(*this, Shortcut::Sogou);
}
void TForm1::lvDblClick() {
    openFor(*this, Shortcut::BaiduDouble);
}
