#include "sites/siteimport.h"

#include "common/cellvalue.h"
#include "common/gbk.h"
#include "common/lowcodes.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"
#include "sites/siteediting.h"

#include <QSet>
#include <QStringDecoder>

namespace siteimport {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// The text of the file, or a null string when it is neither UTF-8 nor GB18030.
QString decode(QByteArrayView bytes) {
    if (bytes.startsWith(Bom)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(bytes.sliced(Bom.size()));
        return utf8.hasError() ? QString() : text;
    }
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    qsizetype invalidAt = -1;
    const QString text = gbk::decode(bytes, &invalidAt);
    return invalidAt >= 0 ? QString() : text;
}

} // namespace

Result parse(const QByteArray& bytes, const QStringList& listed) {
    Result r;
    const auto refused = [](const QString& why) {
        Result out;
        out.error = why;
        return out;
    };
    if (bytes.isEmpty() || bytes == Bom) {
        r.error = QStringLiteral("文件是空的，没有可导入的站点。");
        return r;
    }
    // Such a file would read as one with NUL bytes; saying why helps more.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        r.error = QStringLiteral("文件是 UTF-16 编码，请另存为 UTF-8 或 GB18030 编码后再导入。");
        return r;
    }
    // Checked on the raw bytes: a NUL or a very long line is what a binary
    // file shows first, whatever the decoder would make of it.
    if (bytes.contains('\0')) {
        r.error = QStringLiteral("文件含有空字符（NUL），不是文本文件。");
        return r;
    }
    qsizetype lineNo = 1;
    for (qsizetype from = 0; from < bytes.size(); ++lineNo) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        qsizetype length = end - from;
        if (length > 0 && bytes.at(end - 1) == '\r')
            --length;
        if (length > MaxLineBytes) {
            r.error =
                QStringLiteral("第 %1 行超过 %2 字节，不是站点列表文件。").arg(lineNo).arg(MaxLineBytes);
            return r;
        }
        from = end + 1;
    }
    const QString text = decode(bytes);
    if (text.isNull()) {
        r.error = QStringLiteral("文件既不是 UTF-8 也不是 GB18030 编码的文本。");
        return r;
    }

    // Letter case does not count, as in the add dialog; hashed so that a list
    // of many thousand sites stays quick.
    QSet<QString> seen;
    seen.reserve(listed.size() + text.size() / 8);
    for (const QString& d : listed)
        seen.insert(d.toCaseFolded());
    qsizetype lineNumber = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        ++lineNumber;
        const QString trimmed = lowcodes::trim(line.toString());
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
            ++r.blank;
            continue;
        }
        // The add dialog's rule: a whole address gives its domain.
        const siteediting::CleanDomain clean = siteediting::cleanDomain(trimmed);
        if (clean.refused())
            return refused(QStringLiteral("第 %1 行：%2").arg(lineNumber).arg(clean.error));
        const QString& domain = clean.domain;
        const qsizetype before = seen.size();
        seen.insert(domain.toCaseFolded());
        if (seen.size() == before) {
            ++r.duplicates;
            continue;
        }
        if (clean.shortened) {
            if (r.shortened == 0)
                r.firstShortened = trimmed + QStringLiteral(" → ") + domain;
            ++r.shortened;
        }
        if (listed.size() + r.added.size() >= MaxSites)
            return refused(
                QStringLiteral("导入后站点总数将超过 %1 个，站点列表最多只能有 %1 个站点。").arg(MaxSites));
        r.added << domain;
    }
    // A file ending in a line break has no last line after it.
    if (text.endsWith(u'\n'))
        --r.blank;
    return r;
}

void appendSites(ReportTableModel& sites, const QStringList& domains, const QString& dateText) {
    std::vector<ReportTableModel::NewRow> rows(size_t(domains.size()));
    int number = sites.count();
    for (qsizetype i = 0; i < domains.size(); ++i) {
        ReportTableModel::NewRow& row = rows[size_t(i)];
        row.number = QString::number(++number);
        row.domain = domains[i];
        row.date = dateText;
        row.cells.fill(cellvalue::NoValue);
    }
    sites.appendRows(std::move(rows));
}

} // namespace siteimport
