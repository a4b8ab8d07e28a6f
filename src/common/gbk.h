#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The tool's texts as bytes. Every text the tool sends, cuts or hashes is GBK;
// GB18030 equals GBK on every GBK character, so a character outside GBK still
// gets stable bytes and comes back unchanged.
namespace gbk {

// Text to GB18030 bytes and back.
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);

// The bytes a plain GBK converter gives (a character outside GBK becomes its
// substitute), through a table made once: a reply of a megabyte is converted
// in a few milliseconds.
QByteArray encodeStrict(QStringView text);

} // namespace gbk
