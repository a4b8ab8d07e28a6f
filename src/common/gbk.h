#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The tool's texts as bytes. Every text the tool sends, cuts or hashes is GBK;
// GB18030 equals GBK on every GBK character, so a character outside GBK still
// gets stable bytes and comes back unchanged. The conversions carry their own
// table (src/common/gb18030table.inc), so they are the same on every system.
namespace gbk {

// Text to GB18030 bytes and back. A lone surrogate is written as the
// substitute byte 0x1A; bytes that are no GB18030 read as U+FFFD.
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);

// As decode(); *invalidAt is the offset of the first byte that is no
// GB18030 (a sequence cut off at the end included), -1 when there is none.
QString decode(QByteArrayView bytes, qsizetype* invalidAt);

// The bytes a plain GBK converter gives: a character outside GBK (and a lone
// surrogate) becomes "?", an ignorable one outside it (a soft hyphen, a
// zero-width space) is left out.
QByteArray encodeStrict(QStringView text);

// One character at a time, for converters that work on buffers.
enum class Charset { Gb2312, Gbk, Gb18030 };

// The bytes of code point c in the given character set, written to out (room
// for four); 0 when the set lacks c.
int encodeChar(char32_t c, Charset set, char* out);

// The first character of bytes: its length, and its code point, or -1 when
// the bytes (length bytes of them) are no GB18030. Length 0: the bytes end
// inside a character.
struct Decoded {
    int length = 0;
    long codePoint = -1;
};
Decoded decodeChar(QByteArrayView bytes);

} // namespace gbk
