#pragma once

#include "common/serviceaddresses.h"

#include <QString>

// The addresses the site table's browser shortcuts open. The domain is
// appended exactly as the table shows it: encoding for the wire is the
// browser seam's business.
namespace browseraddresses {

// The site itself.
QString site(const QString& domain);
// A source's "site:" result page on the source table's shortcut host; empty
// for a source without a shortcut. Yahoo's is its site-map search, without
// "site:".
QString sourcePage(int source, const ServiceAddresses& hosts, const QString& domain);
// The double-click: Baidu with twenty blanks before "site:".
QString doubleClick(const ServiceAddresses& hosts, const QString& domain);

} // namespace browseraddresses
