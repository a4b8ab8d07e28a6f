#pragma once

#include <QFont>
#include <QStringList>

// The font of the tool's windows: Tahoma where the desktop has it; otherwise
// a face of the same width class, so that a date and time fit their 126-pixel
// column, and a CJK face for the Chinese texts.
inline QFont windowFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    return f;
}
