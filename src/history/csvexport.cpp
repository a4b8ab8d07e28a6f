/*
 * Turns the history store into CSV text. writeHistory writes the byte-order mark, the header()
 * captions and one line per store row, passing each cell through neutralised and then appendField.
 * Text gathers in a buffer that is flushed in pieces, and the SafeFile is committed only after the
 * last flush.
 */
#include "history/csvexport.h"

#include "common/cellvalue.h"
#include "common/quorvaneerror.h"
#include "common/safefile.h"
#include "common/sourcetable.h"
#include "history/sourcefields.h"

#include <QDir>
#include <QLocale>

namespace csvexport {

namespace {

// Text gathered and handed to the file in large pieces.
constexpr qsizetype FlushChars = 32 * 1024;

} // namespace

QStringList header() {
    // Two fixed captions come first, then one per source in table order; writeHistory emits each
    // row's values in that same order.
    QStringList captions{QStringLiteral("网站域名"), QStringLiteral("日 期")};
    for (const sourcetable::Source& source : sourcetable::sources)
        captions << QString::fromUtf16(source.columnCaption);
    return captions;
}

void appendField(QString& line, QStringView field) {
    bool quote = false;
    for (QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        line += field;
        return;
    }
    // For example, a,"b is written as "a,""b": outer quotes are added and the inner quote is
    // doubled.
    line += u'"';
    for (QChar c : field) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

QString neutralised(const QString& cell) {
    if (cell.isEmpty() || cell == cellvalue::NoValue)
        return cell;
    const QChar first = cell.front();
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@' && first != u'\t' && first != u'\r')
        return cell;
    // A C-locale number such as -12 or +3.5 stays unchanged, while -x or =1 gets the quote, as in
    // '-x.
    bool number = false;
    (void)QLocale::c().toDouble(cell, &number);
    return number ? cell : QStringLiteral("'") + cell;
}

qint64 writeHistory(HistoryStore& store, const QString* site, const QString& path) {
    SafeFile file(path);
    if (!file.open())
        throw QuorvaneError(
            QStringLiteral("无法创建文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const auto failWrite = [&] {
        throw QuorvaneError(
            QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    QString pending;
    pending.reserve(FlushChars + 1024);
    const auto flush = [&] {
        if (!file.write(pending.toUtf8()))
            failWrite();
        pending.clear();
    };
    const auto endLine = [&] {
        // The size is checked only at line ends, so each write to the file holds whole lines.
        pending += u"\r\n";
        if (pending.size() >= FlushChars)
            flush();
    };

    if (!file.write(QByteArrayLiteral("\xEF\xBB\xBF")))
        failWrite();
    const QStringList captions = header();
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (i)
            pending += u',';
        appendField(pending, captions[i]);
    }
    endLine();

    qint64 rows = 0;
    store.eachRow(site, [&](const HistoryStore::ExportRow& row) {
        appendField(pending, neutralised(row.site));
        pending += u',';
        appendField(pending, neutralised(row.riqi));
        for (int s = 0; s < sourcetable::SourceCount; ++s) {
            pending += u',';
            // Column s takes the field that sourcefields::of maps it to, not values[s] itself.
            appendField(pending,
                        neutralised(cellvalue::historyText(row.values[size_t(sourcefields::of(s))])));
        }
        endLine();
        ++rows;
    });
    // The remainder is written before commit(); any failed write throws first, so commit is never
    // reached.
    flush();
    if (!file.commit())
        failWrite();
    return rows;
}

} // namespace csvexport
