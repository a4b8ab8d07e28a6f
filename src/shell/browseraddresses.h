#pragma once

#include "common/serviceaddresses.h"

#include <QString>

// The addresses the site table's browser shortcuts open. The domain is
// appended exactly as the table shows it: encoding for the wire is the
// browser seam's business.
namespace browseraddresses {

enum class Shortcut {
    Site,        // the site itself
    Baidu,       // Baidu's "site:" result page
    Google,      // Google's (international host)
    Yahoo,       // Yahoo's site-map search, without "site:"
    Sogou,       // Sogou's "site:" result page
    BaiduDouble, // the double-click: Baidu with twenty blanks before "site:"
};

QString address(Shortcut shortcut, const ServiceAddresses& hosts, const QString& domain);

} // namespace browseraddresses
