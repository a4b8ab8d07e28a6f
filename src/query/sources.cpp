/*
 * Maps a scheduler step to its row in Sources and builds the request URL, the reply markers and,
 * for signed sources, a SHA-1 digest from it. The public functions that read a row go through
 * source(), which gives nullptr for a step outside the source table, so they return an empty
 * string then. isSigned gives false for such a step.
 */
#include "query/sources.h"

#include "common/gbk.h"

#include <QCryptographicHash>
#include <iterator>

namespace querysources {

namespace {

// One row per source of the source table, in its order. The search engines'
// heads are "http://", a host and a path with its query; the rank service's
// are whole addresses.
struct Source {
    // Pointer to member: names the ServiceAddresses field that holds this source's host or whole
    // address, read on each call with s.*address.
    QString ServiceAddresses::*address;
    const char16_t* pathAndQuery; // nullptr: the address is the whole head
    const char16_t* begin;
    const char16_t* end;
};

const Source Sources[] = {
    {&ServiceAddresses::baiduHost, u"/s?wd=site:", u"百度一下，找到相关网页", u"篇"},
    {&ServiceAddresses::googleCnHost, u"/search?hl=zh-CN&ie=gb2312&oe=gb2312&q=site:", u"总共约为 <b>",
     u"</b> 个"},
    {&ServiceAddresses::yahooCnHost, u"/search?p=", u"共 <strong>", u"</strong> 条"},
    {&ServiceAddresses::sogouHost, u"/web?query=site:", u"<span>找到 ", u" 个"},
    {&ServiceAddresses::prQuery, nullptr, u"<client_pr>", u"</client_pr>"},
    {&ServiceAddresses::alexaQuery, nullptr, u"<client_alexa>", u"</client_alexa>"},
};

// Keeps this table and the source table the same length; adding a source fails to compile until it
// also gets a row here.
static_assert(std::size(Sources) == sourcetable::SourceCount);

const Source* source(int step) {
    const int s = sourcetable::sourceOfStep(step);
    return s >= 0 ? &Sources[s] : nullptr;
}

} // namespace

QString searchPathAndQuery(int step) {
    const Source* src = source(step);
    return src && src->pathAndQuery ? QString::fromUtf16(src->pathAndQuery) : QString();
}

QString urlHead(int step, const ServiceAddresses& s) {
    const Source* src = source(step);
    if (!src)
        return {};
    // Rank-service rows carry a whole address, so no scheme or path is added around it.
    if (!src->pathAndQuery)
        return s.*(src->address);
    return QStringLiteral("http://") + s.*(src->address) + QString::fromUtf16(src->pathAndQuery);
}

QString beginMarker(int step) {
    const Source* src = source(step);
    return src ? QString::fromUtf16(src->begin) : QString();
}

QString endMarker(int step) {
    const Source* src = source(step);
    return src ? QString::fromUtf16(src->end) : QString();
}

bool isSigned(int step) {
    const int s = sourcetable::sourceOfStep(step);
    return s >= 0 && sourcetable::sources[size_t(s)].isSigned;
}

QString requestDigest(const QString& domain, const QString& secret) {
    const QByteArray bytes = gbk::encode(domain) + gbk::encode(secret);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

QString requestUrl(int step, const QString& domain, const ServiceAddresses& services) {
    QString url = urlHead(step, services) + domain;
    // The digest covers the domain and the shared secret, not the URL, and is added after the
    // domain.
    if (isSigned(step))
        url += QStringLiteral("&Hash=") + requestDigest(domain, services.rankSecret);
    return url;
}

} // namespace querysources
