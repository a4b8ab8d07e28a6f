// config.xml follows every change of the site list.
#include "shell/ui/tform1.h"

#include "common/quorvaneerror.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"

void TForm1::AddSiteToConfig() {
    // The new row is the last one; its domain is the dialog's trimmed text.
    const int last = sites->count() - 1;
    if (last < 0)
        return;
    if (!xml)
        xml = std::make_unique<SiteConfig>(config_path);
    xml->addSite(sites->subItem(last, ReportTableModel::Domain));
}

void TForm1::RewriteConfig() {
    if (!xml)
        xml = std::make_unique<SiteConfig>(config_path);
    QStringList domains;
    domains.reserve(sites->count() + unloaded_sites.size());
    for (int r = 0; r < sites->count(); ++r)
        domains << sites->subItem(r, ReportTableModel::Domain);
    domains << unloaded_sites;
    xml->rewrite(domains);
}
