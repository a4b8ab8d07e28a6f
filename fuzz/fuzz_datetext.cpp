// Date text: whatever reads as a date is written and read back unchanged.
#include "common/datetext.h"

#include <cstdlib>

// Checks that any text datetext::parse accepts reaches a fixed point: its stored form parses back
// to the same stored text, and so does its display form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QDateTime> when = datetext::parse(text);
    if (!when)
        return 0;
    const QString stored = datetext::fromDateTime(*when);
    const std::optional<QDateTime> again = datetext::parse(stored);
    if (!again || datetext::fromDateTime(*again) != stored)
        std::abort();
    const std::optional<QDateTime> shown = datetext::parse(datetext::display(*when));
    if (!shown || datetext::fromDateTime(*shown) != stored)
        std::abort();
    return 0;
}
