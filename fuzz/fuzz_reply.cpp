// Reply cutting and cleaning: the first byte picks a source step, the rest
// is the reply.
#include "common/gbk.h"
#include "query/replycut.h"
#include "query/sources.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int step = querysources::FirstStep + data[0] % sourcetable::SourceCount;
    const QByteArray reply(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray begin = gbk::encode(querysources::beginMarker(step));
    const QByteArray end = gbk::encode(querysources::endMarker(step));

    const QByteArray normal = replycut::normaliseEncoding(reply);
    const QByteArray value = replycut::cut(normal, begin, end);
    if (!value.isEmpty() && !normal.contains(value))
        std::abort();
    const QByteArray clean = replycut::clean(value);
    // Walked character by character (a lead byte takes the next byte along),
    // no "约", ",", CR or LF is left.
    for (qsizetype i = 0; i < clean.size();) {
        const auto c = static_cast<unsigned char>(clean[i]);
        if (c >= 0x81 && c != 0xFF && i + 1 < clean.size()) {
            if (c == 0xD4 && static_cast<unsigned char>(clean[i + 1]) == 0xBC)
                std::abort();
            i += 2;
        } else {
            if (c == ',' || c == '\r' || c == '\n')
                std::abort();
            ++i;
        }
    }
    const std::optional<qint32> n = replycut::valueOfReply(reply, begin, end);
    if (n.has_value() == normal.isEmpty() || (n && *n != replycut::readValue(clean)))
        std::abort();
    replycut::newCellText(n.value_or(0), gbk::decode(reply.left(16)));
    return 0;
}
