// Cell values and the integer reading rule.
#include "common/cellvalue.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<qint32> n = cellvalue::readInteger(text);
    // Blanks may lead.
    if (cellvalue::readInteger(QLatin1Char(' ') + text) != n)
        std::abort();
    if (n && cellvalue::readInteger(QString::number(*n)) != n)
        std::abort();
    // Arrows are dropped before the rule is applied.
    if (text != cellvalue::Failed && text != cellvalue::NoValue) {
        QString bare = text;
        bare.remove(cellvalue::Up).remove(cellvalue::Down);
        if (cellvalue::numericValue(cellvalue::Up + text) != cellvalue::readInteger(bare))
            std::abort();
    }
    // Any 32-bit number reads back from its decimal and hexadecimal forms.
    if (size >= 4) {
        qint32 v;
        std::memcpy(&v, data, 4);
        if (cellvalue::readInteger(QString::number(v)) != v ||
            cellvalue::readInteger(QLatin1Char('$') + QString::number(quint32(v), 16)) != v)
            std::abort();
        const QString cell = cellvalue::trendMark(v, n.value_or(0));
        if (cellvalue::numericValue(cell) != v)
            std::abort();
    }
    cellvalue::historyText(text);
    cellvalue::cellFromStored(n);
    return 0;
}
