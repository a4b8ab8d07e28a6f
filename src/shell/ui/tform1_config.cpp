// config.xml follows every change of the site list.
#include "shell/ui/tform1.h"

#include "common/quorvaneerror.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"

namespace {

// A failed write leaves config.xml and the table as they were; the box says so.
QuorvaneError unchanged(const SiteConfig::WriteError& e) {
    return QuorvaneError(e.message() + QStringLiteral("\n站点列表没有改变。"));
}

} // namespace

void TForm1::AddSiteToConfig() {
    // The new row is the last one; its domain is the dialog's trimmed text.
    const int last = sites->count() - 1;
    if (last < 0)
        return;
    if (!xml)
        xml = std::make_unique<SiteConfig>(config_path);
    try {
        xml->addSite(sites->subItem(last, ReportTableModel::Domain));
    } catch (const SiteConfig::WriteError& e) {
        // The table shows what config.xml holds, so the row goes again.
        sites->removeSiteRow(last);
        throw unchanged(e);
    }
}

QStringList TForm1::listedDomains() const {
    QStringList domains;
    domains.reserve(sites->count());
    for (int r = 0; r < sites->count(); ++r)
        domains << sites->subItem(r, ReportTableModel::Domain);
    return domains;
}

void TForm1::RewriteConfig(QStringList domains) {
    if (!xml)
        xml = std::make_unique<SiteConfig>(config_path);
    domains << unloaded_sites;
    try {
        xml->rewrite(domains);
    } catch (const SiteConfig::WriteError& e) {
        throw unchanged(e);
    }
}
