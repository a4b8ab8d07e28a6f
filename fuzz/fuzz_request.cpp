// Request building: the first byte picks a source step, the rest is the
// domain as typed.
#include "common/gbk.h"
#include "query/httpfetch.h"
#include "query/replycut.h"
#include "query/sources.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // data[0] modulo SourceCount picks one step from FirstStep on, so every byte value maps to a
    // source.
    const int step = querysources::FirstStep + data[0] % sourcetable::SourceCount;
    const QString domain = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Static, so the default addresses are built once and shared by every input.
    static const ServiceAddresses services = ServiceAddresses::defaults();
    const QString url = querysources::requestUrl(step, domain, services);
    // The domain must appear unchanged right after the source's URL head.
    if (!url.startsWith(querysources::urlHead(step, services) + domain))
        std::abort();
    const QByteArray sent = percentEncodeUnsafe(gbk::encode(url));
    // After percent-encoding the GBK bytes, no control byte, space or byte of 0x7F and above may
    // remain.
    for (const char c : sent)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            std::abort();
    const QString digest = querysources::requestDigest(domain, services.rankSecret);
    // The digest must be exactly 40 characters of 0-9 and uppercase A-F.
    if (digest.size() != 40)
        std::abort();
    for (const QChar c : digest)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            std::abort();
    return 0;
}
