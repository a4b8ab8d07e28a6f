#include "shell/browseraddresses.h"

#include "query/sources.h"

namespace browseraddresses {

QString address(Shortcut shortcut, const ServiceAddresses& hosts, const QString& domain) {
    const QString http = QStringLiteral("http://");
    switch (shortcut) {
    case Shortcut::Site:
        return http + domain;
    // The engines' pages are the ones the queries ask for; Google's on its
    // international host.
    case Shortcut::Baidu:
        return http + hosts.baiduHost + querysources::searchPathAndQuery(2) + domain;
    case Shortcut::Google:
        return http + hosts.googleHost + querysources::searchPathAndQuery(3) + domain;
    case Shortcut::Yahoo:
        return http + hosts.yahooCnHost + querysources::searchPathAndQuery(4) + domain;
    case Shortcut::Sogou:
        return http + hosts.sogouHost + querysources::searchPathAndQuery(5) + domain;
    case Shortcut::BaiduDouble:
        return http + hosts.baiduHost + QStringLiteral("/s?wd=") + QString(20, QLatin1Char(' ')) +
               QStringLiteral("site:") + domain;
    }
    return {};
}

} // namespace browseraddresses
