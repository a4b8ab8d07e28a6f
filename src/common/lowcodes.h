#pragma once

#include <QString>

namespace lowcodes {

// The text without the characters of code 32 or lower (blanks, line breaks,
// other control characters) at either end.
QString trim(const QString& text);

} // namespace lowcodes
