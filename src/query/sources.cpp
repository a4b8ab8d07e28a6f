#include "query/sources.h"

#include <QCryptographicHash>
#include <QStringEncoder>

namespace querysources {

QString urlHead(int step, const ServiceAddresses& s) {
    const QString http = QStringLiteral("http://");
    switch (step) {
    case 2:
        return http + s.baiduHost + QStringLiteral("/s?wd=site:");
    case 3:
        return http + s.googleCnHost + QStringLiteral("/search?hl=zh-CN&ie=gb2312&oe=gb2312&q=site:");
    case 4:
        return http + s.yahooCnHost + QStringLiteral("/search?p=");
    case 5:
        return http + s.sogouHost + QStringLiteral("/web?query=site:");
    case 6:
        return s.prQuery;
    case 7:
        return s.alexaQuery;
    default:
        return {};
    }
}

QString beginMarker(int step) {
    switch (step) {
    case 2:
        return QStringLiteral("百度一下，找到相关网页");
    case 3:
        return QStringLiteral("总共约为 <b>");
    case 4:
        return QStringLiteral("共 <strong>");
    case 5:
        return QStringLiteral("<span>找到 ");
    case 6:
        return QStringLiteral("<client_pr>");
    case 7:
        return QStringLiteral("<client_alexa>");
    default:
        return {};
    }
}

QString endMarker(int step) {
    switch (step) {
    case 2:
        return QStringLiteral("篇");
    case 3:
        return QStringLiteral("</b> 个");
    case 4:
        return QStringLiteral("</strong> 条");
    case 5:
        return QStringLiteral(" 个");
    case 6:
        return QStringLiteral("</client_pr>");
    case 7:
        return QStringLiteral("</client_alexa>");
    default:
        return {};
    }
}

QString requestDigest(const QString& domain, const QString& secret) {
    QStringEncoder gb18030("GB18030");
    QByteArray bytes = gb18030.encode(domain);
    bytes += gb18030.encode(secret);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

QString requestUrl(int step, const QString& domain, const ServiceAddresses& services) {
    QString url = urlHead(step, services) + domain;
    if (step == 6 || step == 7)
        url += QStringLiteral("&Hash=") + requestDigest(domain, services.rankSecret);
    return url;
}

} // namespace querysources
