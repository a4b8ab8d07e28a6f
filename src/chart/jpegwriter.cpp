/*
 * Encodes a QImage as JPEG in memory with libjpeg and writes the bytes to disk. encode converts to
 * 24-bit RGB and hands rows to compress, which installs an error manager whose handler longjmps
 * back with libjpeg's message instead of ending the process. compress frees what libjpeg allocated
 * on both paths; encode copies the buffer, frees it and turns failure into QuorvaneError.
 * writeFile opens, writes and commits through SafeFile, reporting open and write failures
 * separately.
 */
#include "chart/jpegwriter.h"

#include "common/quorvaneerror.h"
#include "common/safefile.h"

#include <QDir>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

// libjpeg's default error handler calls exit(); this one jumps back to the
// caller with the message instead.
struct ErrorManager {
    // Must stay the first member: cinfo->err points at it and errorExit casts that pointer back to
    // ErrorManager.
    jpeg_error_mgr pub;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// Never returns to libjpeg: it formats the message into the buffer, then jumps to the setjmp in
// compress.
void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->back, 1);
}

// Drops warnings and trace text that libjpeg would otherwise print.
void silentOutput(j_common_ptr) {}

// Only trivially destructible locals live between setjmp and longjmp here.
bool compress(const unsigned char* rgb, int width, int height, qsizetype stride, int quality,
              unsigned char** out, unsigned long* outSize, char* message) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentOutput;
    err.message[0] = '\0';
    *out = nullptr;
    *outSize = 0;
    // setjmp returns 0 when armed and nonzero when errorExit jumps here.
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        // jpeg_mem_dest allocates the output with malloc, so it is released with free;
        // free(nullptr) does nothing.
        std::free(*out);
        *out = nullptr;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after the two lines above.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows advance by stride, not width * 3: QImage pads each row to 4 bytes, so width 5 takes
        // 16 bytes, not 15. libjpeg only reads the row despite the const_cast.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + qsizetype(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray jpegwriter::encode(const QImage& image, int quality) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw QuorvaneError(QStringLiteral("没有可保存的图像"));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX];
    if (!compress(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), quality, &out, &size,
                  message))
        throw QuorvaneError(QStringLiteral("JPEG 编码失败：%1").arg(QString::fromLocal8Bit(message)));
    // The buffer is copied before free, so the array owns its own bytes.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

void jpegwriter::writeFile(const QString& path, const QByteArray& bytes) {
    SafeFile file(path);
    if (!file.open())
        throw QuorvaneError(
            QStringLiteral("无法创建文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (!file.write(bytes) || !file.commit())
        throw QuorvaneError(
            QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
}
