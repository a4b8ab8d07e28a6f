// Writes src/common/gb18030table.inc from ICU's GB18030, GBK and EUC-CN
// converters (through Qt's QStringDecoder/QStringEncoder, Linux only), so
// that the program converts the same way on systems whose Qt has no ICU.
//
//   cmake --build build --target gen-gb18030-table
//   build/gen-gb18030-table > src/common/gb18030table.inc
//
// The table is checked against ICU by tests/tst_gbktable.cpp.
#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int Leads = 126;  // 0x81..0xFE
constexpr int Trails = 190; // 0x40..0x7E, 0x80..0xFE
constexpr int BmpFourByteCount = 39420;

QByteArray twoBytes(int lead, int trail) {
    const char b[2] = {char(lead), char(trail)};
    return QByteArray(b, 2);
}

int trailByte(int j) {
    return j < 63 ? 0x40 + j : 0x80 + (j - 63);
}

QByteArray fourByte(int index) {
    QByteArray b(4, '\0');
    b[3] = char(0x30 + index % 10);
    index /= 10;
    b[2] = char(0x81 + index % 126);
    index /= 126;
    b[1] = char(0x30 + index % 10);
    index /= 10;
    b[0] = char(0x81 + index);
    return b;
}

// The one code point a sequence decodes to without error, or -1.
// A fresh converter each time: an error leaves ICU's in a state of its own.
long decodeOne(const char* name, const QByteArray& bytes) {
    QStringDecoder d(name, QStringConverter::Flag::Stateless);
    const QString s = d.decode(bytes);
    if (d.hasError())
        return -1;
    const QList<uint> u = s.toUcs4();
    return u.size() == 1 ? long(u[0]) : -1;
}

// Not QString::fromUcs4, which drops U+FEFF as a byte-order mark.
QString textOf(char32_t c) {
    if (!QChar::requiresSurrogates(c))
        return QString(QChar(char16_t(c)));
    const QChar pair[2] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
    return QString(pair, 2);
}

QByteArray encodeOne(const char* name, char32_t c, bool* skipped = nullptr) {
    QStringEncoder e(name, QStringConverter::Flag::Stateless);
    const QByteArray b = e.encode(textOf(c));
    if (skipped)
        *skipped = e.hasError() && b.isEmpty();
    return e.hasError() ? QByteArray() : b;
}

quint32 packed(const QByteArray& b) {
    quint32 v = 0;
    for (char c : b)
        v = v << 8 | static_cast<unsigned char>(c);
    return v;
}

void printArray(const char* type, const char* name, const std::vector<quint32>& values, int width) {
    std::printf("constexpr %s %s[%zu] = {", type, name, values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (i % 12 == 0)
            std::printf("\n   ");
        std::printf(" 0x%0*X,", width, values[i]);
    }
    std::printf("\n};\n\n");
}

} // namespace

int main() {
    const char* gb18030 = "GB18030";
    const char* gbk = "GBK";
    const char* eucCn = "EUC-CN";
    if (!QStringDecoder(gb18030).isValid() || !QStringEncoder(gbk).isValid() ||
        !QStringDecoder(eucCn).isValid()) {
        std::fprintf(stderr, "this Qt has no ICU converters for GB18030, GBK and EUC-CN\n");
        return 1;
    }

    // Two-byte sequences: the code point of each, 0 when none.
    std::vector<quint32> twoByte(Leads * Trails, 0);
    std::vector<long> natural(0x10000, -1); // code point -> bytes as decoding gives them
    for (int i = 0; i < Leads; ++i)
        for (int j = 0; j < Trails; ++j) {
            const QByteArray b = twoBytes(0x81 + i, trailByte(j));
            const long cp = decodeOne(gb18030, b);
            if (cp < 0 || cp > 0xFFFF)
                continue;
            twoByte[i * Trails + j] = quint32(cp);
            if (natural[cp] < 0)
                natural[cp] = long(packed(b));
        }

    // Four-byte sequences of the BMP as runs: a run starts at a linear index
    // and counts up from its first code point to the next run's start.
    std::vector<quint32> runIndex, runCode;
    long expected = -2;
    for (int index = 0; index < BmpFourByteCount; ++index) {
        const long cp = decodeOne(gb18030, fourByte(index));
        if (cp < 0 || cp > 0xFFFF) {
            std::fprintf(stderr, "four-byte index %d does not decode\n", index);
            return 1;
        }
        if (cp != expected) {
            runIndex.push_back(quint32(index));
            runCode.push_back(quint32(cp));
        }
        expected = cp + 1;
        if (natural[cp] < 0)
            natural[cp] = long(packed(fourByte(index)));
    }

    // Where ICU encodes otherwise than decoding implies: GB18030 and GBK.
    std::map<quint32, quint32> gb18030Encode, gbkEncode; // GB18030's must stay empty
    for (quint32 c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const QByteArray g = encodeOne(gb18030, c);
        const long n = natural[c];
        if (g.isEmpty() && n >= 0) {
            gb18030Encode[c] = 0; // cannot be written
        } else if (!g.isEmpty() && long(packed(g)) != n) {
            gb18030Encode[c] = packed(g);
        }
        // GBK: the GB18030 bytes when one or two, else nothing.
        bool skipped = false;
        const QByteArray k = encodeOne(gbk, c, &skipped);
        if (skipped)
            continue; // listed below
        const long usual = n >= 0 && n <= 0xFFFF ? n : -1;
        const long got = k.isEmpty() ? -1 : long(packed(k));
        if (got != usual)
            gbkEncode[c] = got < 0 ? 0 : quint32(got);
    }

    // Code points ICU's GBK converter leaves out rather than write "?" for
    // (ignorable ones such as the soft hyphen), as runs.
    std::vector<quint32> skipFirst, skipLast;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        bool skipped = false;
        encodeOne(gbk, c, &skipped);
        if (!skipped)
            continue;
        if (!skipLast.empty() && skipLast.back() + 1 == c)
            skipLast.back() = c;
        else {
            skipFirst.push_back(c);
            skipLast.push_back(c);
        }
    }

    // GB2312: the cells of rows 0xA1..0xF7 that EUC-CN assigns (it maps
    // the empty ones into the private use area), one bit each.
    std::vector<quint32> gb2312Rows;
    int gb2312Count = 0;
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        quint32 low = 0, mid = 0, high = 0;
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const long cp = decodeOne(eucCn, twoBytes(lead, trail));
            if (cp < 0 || (cp >= 0xE000 && cp <= 0xF8FF))
                continue;
            ++gb2312Count;
            const int bit = trail - 0xA1;
            (bit < 32 ? low : bit < 64 ? mid : high) |= 1u << (bit % 32);
        }
        gb2312Rows.insert(gb2312Rows.end(), {low, mid, high});
    }

    if (!gb18030Encode.empty()) {
        std::fprintf(stderr, "%zu code points encode otherwise than they decode, starting at U+%04X\n",
                     gb18030Encode.size(), gb18030Encode.begin()->first);
        return 1;
    }
    std::printf("// Made by scripts/gen-gb18030-table.cpp from ICU; do not edit.\n");
    std::printf("// GB2312 has %d characters.\n\n", gb2312Count);
    std::printf("namespace gb18030table {\n\n");
    std::printf("// Code point of lead 0x81 + i and trail j (0x40..0x7E, 0x80..0xFE), 0 when none.\n");
    printArray("char16_t", "TwoByte", twoByte, 4);
    std::printf("// Runs of four-byte sequences in the BMP: linear index and first code point.\n");
    printArray("char16_t", "RunIndex", runIndex, 4);
    printArray("char16_t", "RunCode", runCode, 4);
    std::vector<quint32> keys, values;
    for (const auto& [c, v] : gbkEncode) {
        keys.push_back(c);
        values.push_back(v);
    }
    std::printf("// GBK bytes where they are not the one- or two-byte GB18030 bytes (0: none).\n");
    printArray("char16_t", "GbkExceptionCode", keys, 4);
    printArray("char16_t", "GbkExceptionBytes", values, 4);
    std::printf("// Code points a GBK converter leaves out: runs from first to last.\n");
    printArray("char32_t", "GbkSkipFirst", skipFirst, 5);
    printArray("char32_t", "GbkSkipLast", skipLast, 5);
    std::printf("// GB2312 cells: per lead byte 0xA1..0xF7, three words of bits for trails 0xA1..0xFE.\n");
    printArray("quint32", "Gb2312Cells", gb2312Rows, 8);
    std::printf("} // namespace gb18030table\n");
    std::fprintf(stderr, "%zu runs, %zu GBK exceptions, %d GB2312 cells\n", runIndex.size(), gbkEncode.size(),
                 gb2312Count);
    return 0;
}
