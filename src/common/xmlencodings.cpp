#include "common/xmlencodings.h"

#include "common/gbk.h"

#include <libxml/encoding.h>

#include <mutex>

namespace {

// The XML library's return codes of a conversion.
constexpr int TranscodingFailed = -2;

// GB bytes to UTF-8. A character cut by the end of the buffer is left
// unconsumed; the library hands it over again with the next buffer.
int decodeToUtf8(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
    if (!in) {
        *outLength = 0;
        *inLength = 0;
        return 0;
    }
    int read = 0;
    int written = 0;
    int result = 0;
    while (read < *inLength) {
        const gbk::Decoded d =
            gbk::decodeChar(QByteArrayView(reinterpret_cast<const char*>(in) + read, *inLength - read));
        if (d.length == 0)
            break;
        if (d.codePoint < 0) {
            result = TranscodingFailed;
            break;
        }
        const char32_t c = char32_t(d.codePoint);
        const int need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (written + need > *outLength)
            break;
        unsigned char* to = out + written;
        if (need == 1) {
            to[0] = static_cast<unsigned char>(c);
        } else {
            static constexpr unsigned char Lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
            for (int k = need - 1; k > 0; --k)
                to[k] = static_cast<unsigned char>(0x80 | ((c >> (6 * (need - 1 - k))) & 0x3F));
            to[0] = static_cast<unsigned char>(Lead[need] | (c >> (6 * (need - 1))));
        }
        written += need;
        read += d.length;
    }
    *outLength = written;
    *inLength = read;
    return result == 0 ? written : result;
}

// UTF-8 to one set's bytes. On a character the set lacks the conversion
// stops before it; the library then writes it as a character reference.
template <gbk::Charset Set>
int encodeFromUtf8(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
    if (!in) {
        *outLength = 0;
        *inLength = 0;
        return 0;
    }
    int read = 0;
    int written = 0;
    int result = 0;
    while (read < *inLength) {
        const unsigned char lead = in[read];
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0) {
            result = TranscodingFailed;
            break;
        }
        if (read + length > *inLength)
            break; // the rest comes with the next buffer
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (in[read + k] & 0x3F);
        char bytes[4];
        const int n = gbk::encodeChar(c, Set, bytes);
        if (n == 0) {
            result = TranscodingFailed;
            break;
        }
        if (written + n > *outLength)
            break;
        for (int k = 0; k < n; ++k)
            out[written + k] = static_cast<unsigned char>(bytes[k]);
        written += n;
        read += length;
    }
    *outLength = written;
    *inLength = read;
    return result == 0 ? written : result;
}

} // namespace

namespace xmlencodings {

void registerChineseEncodings() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library keeps the handlers for the life of the process.
        xmlNewCharEncodingHandler("GB2312", decodeToUtf8, encodeFromUtf8<gbk::Charset::Gb2312>);
        xmlNewCharEncodingHandler("GBK", decodeToUtf8, encodeFromUtf8<gbk::Charset::Gbk>);
        xmlNewCharEncodingHandler("GB18030", decodeToUtf8, encodeFromUtf8<gbk::Charset::Gb18030>);
    });
}

} // namespace xmlencodings
