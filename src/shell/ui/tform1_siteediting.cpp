// Adding and removing sites.
#include "shell/ui/tform1.h"

#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "sites/ui/tform2.h"

void TForm1::setUpSiteEditing() {
    // One dialog for the life of the window, hidden until asked for.
    TForm2::Owner owner;
    owner.window = this;
    owner.platform = &platform();
    owner.sites = sites;
    owner.now = [this] { return nowText(); };
    owner.siteAdded = [this] { AddSiteToConfig(); };
    owner.guarded = [this](const std::function<void()>& handler) { guarded(handler); };
    Form2 = new TForm2(std::move(owner));
}

void TForm1::SpeedButton4Click() {
    // Modal for input only: the timers keep running, so a run goes on.
    platform().execModal(Form2);
}

void TForm1::N18Click() {
    if (platform().messageBox(this, QStringLiteral("需要删除此站点吗?"), QStringLiteral(" 删除确认"),
                              Platform::Icon::Question, Platform::Buttons::YesNo) != Platform::Answer::Yes)
        return;
    const int row = lv->selectedRow();
    if (!sites->hasRow(row))
        return;
    // config.xml first: when it cannot be written the row stays.
    QStringList domains = listedDomains();
    domains.removeAt(row);
    RewriteConfig(domains);
    // The other rows keep their numbers.
    sites->removeSiteRow(row);
}
