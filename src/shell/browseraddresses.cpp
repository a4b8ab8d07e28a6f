#include "shell/browseraddresses.h"

namespace browseraddresses {

QString address(Shortcut shortcut, const ServiceAddresses& hosts, const QString& domain) {
    const QString http = QStringLiteral("http://");
    switch (shortcut) {
    case Shortcut::Site:
        return http + domain;
    case Shortcut::Baidu:
        return http + hosts.baiduHost + QStringLiteral("/s?wd=site:") + domain;
    case Shortcut::Google:
        return http + hosts.googleHost + QStringLiteral("/search?hl=zh-CN&ie=gb2312&oe=gb2312&q=site:") +
               domain;
    case Shortcut::Yahoo:
        return http + hosts.yahooCnHost + QStringLiteral("/search?p=") + domain;
    case Shortcut::Sogou:
        return http + hosts.sogouHost + QStringLiteral("/web?query=site:") + domain;
    case Shortcut::BaiduDouble:
        return http + hosts.baiduHost + QStringLiteral("/s?wd=") + QString(20, QLatin1Char(' ')) +
               QStringLiteral("site:") + domain;
    }
    return {};
}

} // namespace browseraddresses
