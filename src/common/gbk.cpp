/*
 * Encodes Unicode text to GB18030, GBK or GB2312 bytes and decodes GB18030 bytes, driven by
 * generated tables. Decoding looks two-byte codes up directly in TwoByte and four-byte BMP codes
 * up through the sorted run table; encoding uses a lazily built reverse table of every BMP code
 * point, checks the GBK exceptions first and limits GB2312 with a cell bitmap. Supplementary code
 * points map arithmetically to four-byte indices from 189000 upwards, in GB18030 only. encode
 * writes 0x1A for characters it cannot write; encodeStrict writes '?' or leaves ignorable ones
 * out.
 */
#include "common/gbk.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace gbk {

namespace {

#include "common/gb18030table.inc"

constexpr int Trails = 190; // 0x40..0x7E, 0x80..0xFE
// Four-byte indices below this decode through the run table to BMP code points; decodeChar treats
// higher ones as supplementary.
constexpr long BmpFourByteCount = 39420;
constexpr unsigned char Substitute = 0x1A;
constexpr char32_t ReplacementCharacter = 0xFFFD;

static_assert(std::size(gb18030table::TwoByte) == 126 * Trails);
static_assert(std::size(gb18030table::RunIndex) == std::size(gb18030table::RunCode));
static_assert(std::size(gb18030table::GbkExceptionCode) == std::size(gb18030table::GbkExceptionBytes));
static_assert(std::size(gb18030table::GbkSkipFirst) == std::size(gb18030table::GbkSkipLast));

// Indices 0..62 are the trails 0x40..0x7E and 63..189 the trails 0x80..0xFE; 0x7F is never a
// trail.
int trailIndex(unsigned char b) {
    if (b >= 0x40 && b <= 0x7E)
        return b - 0x40;
    if (b >= 0x80 && b <= 0xFE)
        return b - 0x80 + 63;
    return -1;
}

bool isDigit(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

bool isLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

// Code point of a BMP four-byte sequence's linear index.
long fromRun(long index) {
    const auto* begin = std::begin(gb18030table::RunIndex);
    const auto* end = std::end(gb18030table::RunIndex);
    // upper_bound minus one is the last run starting at or before index; the code point is that
    // run's first code plus the offset into the run.
    const auto* run = std::upper_bound(begin, end, index) - 1;
    return gb18030table::RunCode[run - begin] + (index - *run);
}

// The GB18030 sequence of every BMP code point: a two-byte one as its value
// (the first in table order when several decode to it), a four-byte one as
// FourByte plus its linear index; 0 for surrogates.
constexpr quint32 FourByte = 0x10000;

const std::vector<quint32>& sequenceOf() {
    static const std::vector<quint32> table = [] {
        std::vector<quint32> t(0x10000, 0);
        for (int i = 0; i < int(std::size(gb18030table::TwoByte)); ++i) {
            const char16_t c = gb18030table::TwoByte[i];
            // A code point already set keeps its first two-byte sequence; unused cells hold 0 and
            // are skipped.
            if (c == 0 || t[c] != 0)
                continue;
            // Inverse of trailIndex: i = 190 gives lead 0x82 and trail 0x40, i = 253 gives lead
            // 0x82 and trail 0x80.
            const int trail = i % Trails < 63 ? 0x40 + i % Trails : 0x80 + i % Trails - 63;
            t[c] = quint32((0x81 + i / Trails) << 8 | trail);
        }
        // The runs are in index order; their code points do not all rise.
        const int runs = int(std::size(gb18030table::RunIndex));
        for (int k = 0; k < runs; ++k) {
            const long end = k + 1 < runs ? gb18030table::RunIndex[k + 1] : BmpFourByteCount;
            for (long index = gb18030table::RunIndex[k]; index < end; ++index) {
                const char32_t c = gb18030table::RunCode[k] + char32_t(index - gb18030table::RunIndex[k]);
                // Four-byte sequences fill only code points that have no two-byte one.
                if (t[c] == 0)
                    t[c] = FourByte + quint32(index);
            }
        }
        return t;
    }();
    return table;
}

// Whether a GBK converter leaves c out altogether (an ignorable character
// such as the soft hyphen) rather than write its substitute.
bool gbkLeavesOut(char32_t c) {
    const auto* begin = std::begin(gb18030table::GbkSkipFirst);
    const auto* end = std::end(gb18030table::GbkSkipFirst);
    const auto* run = std::upper_bound(begin, end, c);
    return run != begin && c <= gb18030table::GbkSkipLast[run - begin - 1];
}

bool inGb2312(quint16 code) {
    const int lead = code >> 8;
    const int trail = code & 0xFF;
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
        return false;
    const int bit = trail - 0xA1;
    // Each lead row keeps its 94 trail bits in three 32-bit words.
    return (gb18030table::Gb2312Cells[(lead - 0xA1) * 3 + bit / 32] >> (bit % 32)) & 1;
}

int putTwo(quint16 code, char* out) {
    out[0] = char(code >> 8);
    out[1] = char(code & 0xFF);
    return 2;
}

// Mixed radix 10, 126, 10 from the last byte back: index 0 gives 81 30 81 30 and index 12 gives 81
// 30 82 32.
int putFour(long index, char* out) {
    out[3] = char(0x30 + index % 10);
    index /= 10;
    out[2] = char(0x81 + index % 126);
    index /= 126;
    out[1] = char(0x30 + index % 10);
    out[0] = char(0x81 + index / 10);
    return 4;
}

// The code point at text[i] (a surrogate pair whole), and how many units it took.
char32_t codePointAt(QStringView text, qsizetype i, int* units) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

template <typename Write> QByteArray encodeWith(QStringView text, Write write) {
    QByteArray out;
    // Two bytes per UTF-16 unit suits most text; four-byte output only grows the array.
    out.reserve(text.size() * 2);
    char bytes[4];
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        const char32_t c = codePointAt(text, i, &units);
        out.append(bytes, write(c, bytes));
        i += units;
    }
    return out;
}

} // namespace

// Returns the number of bytes written to out, which needs room for four, or 0 when c has no form
// in set.
int encodeChar(char32_t c, Charset set, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
    if (c > 0xFFFF) {
        // Code points above U+FFFF have a form only in GB18030, and none beyond U+10FFFF.
        if (set != Charset::Gb18030 || c > 0x10FFFF)
            return 0;
        return putFour(long(c - 0x10000) + 189000L, out); // 0x90308130 onwards
    }
    if (set == Charset::Gbk) {
        const auto* begin = std::begin(gb18030table::GbkExceptionCode);
        const auto* end = std::end(gb18030table::GbkExceptionCode);
        const auto* at = std::lower_bound(begin, end, c);
        if (at != end && *at == c) {
            const char16_t code = gb18030table::GbkExceptionBytes[at - begin];
            // A zero entry means GBK writes nothing for this character; an entry below 0x100 is
            // written as one byte.
            if (code == 0)
                return 0;
            if (code < 0x100) {
                out[0] = char(code);
                return 1;
            }
            return putTwo(code, out);
        }
    }
    const quint32 sequence = sequenceOf()[c];
    if (sequence == 0)
        return 0;
    if (sequence < FourByte) {
        if (set == Charset::Gb2312 && !inGb2312(quint16(sequence)))
            return 0;
        return putTwo(quint16(sequence), out);
    }
    // Four-byte forms exist only in GB18030.
    if (set != Charset::Gb18030)
        return 0;
    return putFour(long(sequence - FourByte), out);
}

Decoded decodeChar(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char b0 = at(0);
    if (b0 < 0x80)
        return {1, long(b0)};
    if (!isLead(b0))
        return {1, -1};
    // An empty result means more bytes are needed; decode then consumes the rest as one error.
    if (bytes.size() < 2)
        return {};
    const unsigned char b1 = at(1);
    if (const int trail = trailIndex(b1); trail >= 0) {
        const char16_t c = gb18030table::TwoByte[(b0 - 0x81) * Trails + trail];
        return {2, c == 0 ? -1 : long(c)};
    }
    if (b1 == 0xFF)
        return {2, -1};
    // Only one byte is consumed, so for 0x81 0x20 the space is still read as its own character.
    if (!isDigit(b1))
        return {1, -1}; // the second byte is read again on its own
    if (bytes.size() < 3)
        return {};
    if (!isLead(at(2)))
        return {1, -1};
    if (bytes.size() < 4)
        return {};
    if (!isDigit(at(3)))
        return {1, -1};
    // Reverse of putFour: bytes 81 30 82 32 give ((0·10+0)·126+1)·10+2 = 12.
    const long index = ((long(b0 - 0x81) * 10 + (b1 - 0x30)) * 126 + (at(2) - 0x81)) * 10 + (at(3) - 0x30);
    if (index < BmpFourByteCount)
        return {4, fromRun(index)};
    const long supplementary = index - 189000L;
    if (supplementary >= 0 && supplementary <= 0xFFFFF)
        return {4, 0x10000 + supplementary};
    return {4, -1};
}

QByteArray encode(QStringView text) {
    return encodeWith(text, [](char32_t c, char* out) {
        const int n = encodeChar(c, Charset::Gb18030, out);
        if (n > 0)
            return n;
        // 0x1A stands in for each character GB18030 cannot write, such as a lone surrogate.
        out[0] = char(Substitute);
        return 1;
    });
}

QString decode(QByteArrayView bytes, qsizetype* invalidAt) {
    if (invalidAt)
        *invalidAt = -1;
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const Decoded d = decodeChar(bytes.sliced(i));
        if (d.codePoint >= 0) {
            const char32_t c = char32_t(d.codePoint);
            if (QChar::requiresSurrogates(c)) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(char16_t(c));
            }
        } else {
            out += QChar(char16_t(ReplacementCharacter));
            // Only the first bad offset is recorded; later errors still become U+FFFD.
            if (invalidAt && *invalidAt < 0)
                *invalidAt = i;
        }
        // A character cut off at the end is one error, not dropped in silence.
        i += d.length > 0 ? d.length : bytes.size() - i;
    }
    return out;
}

QString decode(QByteArrayView bytes) {
    return decode(bytes, nullptr);
}

QByteArray encodeStrict(QStringView text) {
    // Most replies are ASCII or plain GBK: the per-character look-up stays
    // cheap, so a megabyte converts in a few milliseconds.
    return encodeWith(text, [](char32_t c, char* out) {
        const int n = encodeChar(c, Charset::Gbk, out);
        // A zero count for an ignorable character writes nothing; any other failure writes '?'.
        if (n > 0 || gbkLeavesOut(c))
            return n;
        out[0] = '?';
        return 1;
    });
}

} // namespace gbk
