#pragma once

#include <QFont>
#include <QStringList>

// The font of the tool's windows: Tahoma, 12 pixels high. On Windows the
// Chinese texts come from the face Windows itself links to Tahoma (SimSun, or
// Microsoft YaHei where SimSun is missing); wine has neither, nor Tahoma in
// its font list, and takes the faces it finds through fontconfig. Elsewhere,
// where Tahoma is rare, a face of the same width class, so that a date and
// time fit their 126-pixel column, and a CJK face.
inline QFont windowFont() {
    QFont f(QStringLiteral("Tahoma"));
#ifdef Q_OS_WIN
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("SimSun"), QStringLiteral("Microsoft YaHei"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC")});
#else
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("Noto Sans CJK SC")});
#endif
    f.setPixelSize(12);
    return f;
}
