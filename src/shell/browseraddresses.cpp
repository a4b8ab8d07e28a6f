#include "shell/browseraddresses.h"

#include "common/sourcetable.h"
#include "query/sources.h"

namespace browseraddresses {

QString site(const QString& domain) {
    return QStringLiteral("http://") + domain;
}

// The engines' pages are the ones the queries ask for, on the shortcut's
// host (Google's international one).
QString sourcePage(int source, const ServiceAddresses& hosts, const QString& domain) {
    if (source < 0 || source >= sourcetable::SourceCount)
        return {};
    const sourcetable::Source& s = sourcetable::sources[size_t(source)];
    if (!s.shortcutHost)
        return {};
    return QStringLiteral("http://") + hosts.*(s.shortcutHost) + querysources::searchPathAndQuery(s.step) +
           domain;
}

QString doubleClick(const ServiceAddresses& hosts, const QString& domain) {
    return QStringLiteral("http://") + hosts.baiduHost + QStringLiteral("/s?wd=") +
           QString(20, QLatin1Char(' ')) + QStringLiteral("site:") + domain;
}

} // namespace browseraddresses
