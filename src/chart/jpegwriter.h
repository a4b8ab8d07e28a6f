#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Baseline JFIF pictures through libjpeg: three colour components, the given
// quality on libjpeg's 1..100 scale.
namespace jpegwriter {

// Encodes the picture; throws QuorvaneError when libjpeg fails.
QByteArray encode(const QImage& image, int quality = 80);

// Writes the bytes to path through a temporary file beside it that replaces
// the target only when complete: a failed write leaves an existing file as it
// was and no partial file behind. Throws QuorvaneError on failure.
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace jpegwriter
