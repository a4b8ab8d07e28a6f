// Cutting, cleaning and reading a 1 MiB reply, for a few reply shapes.
// Run on demand: bench_query_cut [rounds]
#include "query/replycut.h"
#include "query/sources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QByteArray gbk(const QString& text) {
    // The text is encoded as GBK, the encoding the markers and the GBK pages use.
    return QStringEncoder("GBK").encode(text);
}

// Chinese-looking filler in the given encoding, cut to size bytes.
QByteArray filler(qsizetype size, bool utf8) {
    const QString line = QStringLiteral(
        "<div class=\"result\"><a href=\"http://example.cn/page\">网站标题 相关网页 搜索结果</a></div>\r\n");
    const QByteArray bytes = utf8 ? line.toUtf8() : gbk(line);
    QByteArray out;
    // The loop below can overshoot size by up to one line, hence the extra room.
    out.reserve(size + bytes.size());
    // Whole copies of the line are appended until at least size bytes are there.
    while (out.size() < size)
        out += bytes;
    // Whole lines only, so no character is cut in half.
    out.truncate(out.size() - out.size() % bytes.size());
    return out;
}

struct Shape {
    const char* name;
    QByteArray reply;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // 50 rounds per shape unless a count is given.
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const qsizetype MiB = 1024 * 1024;
    // The markers are encoded as GBK so they match the GBK bytes of the pages.
    const QByteArray begin = gbk(querysources::beginMarker(2));
    const QByteArray end = gbk(querysources::endMarker(2));
    const QByteArray value = gbk(QStringLiteral("约")) + "1,234,567";

    std::vector<Shape> shapes;
    {
        // 200 bytes are left for the head, the markers and the value, so the page lands near 1
        // MiB.
        QByteArray page = "<html><head><meta charset=gb2312></head>" + filler(MiB - 200, false);
        page += begin + value + end + "</html>";
        shapes.push_back({"GBK page, markers at the end", page});
    }
    {
        QByteArray page = "<html><meta charset=UTF-8>" + filler(MiB - 200, true);
        page += QStringLiteral("百度一下，找到相关网页约1,234,567篇").toUtf8() + "</html>";
        shapes.push_back({"UTF-8 page (converted), markers at the end", page});
    }
    {
        // No marker is present, so the whole page is searched without a match.
        QByteArray page = "<html>" + filler(MiB, false);
        shapes.push_back({"GBK page, neither marker", page});
    }
    {
        // The whole reply between the markers: every removal runs over it.
        QByteArray inner;
        // Each piece is "1,2", a GBK character and CR LF; the pieces repeat until there is at
        // least 1 MiB between the markers.
        while (inner.size() < MiB)
            inner += "1,2" + gbk(QStringLiteral("约")) + "\r\n";
        shapes.push_back({"1 MiB value with commas, abouts and line breaks", begin + inner + end});
    }

    QTextStream out(stdout);
    out << "rounds per shape: " << rounds << "\n";
    for (const Shape& shape : shapes) {
        std::vector<double> ms;
        std::optional<qint32> result;
        // result is overwritten each round; the last round's value is printed.
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            result = replycut::valueOfReply(shape.reply, begin, end);
            ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        // With 50 rounds the median is ms[25], the upper of the two middle values.
        out << shape.name << " (" << shape.reply.size() << " bytes): median " << ms[ms.size() / 2]
            << " ms, max " << ms.back() << " ms, value "
            << (result ? QString::number(*result) : QStringLiteral("none")) << "\n";
    }
    return 0;
}
