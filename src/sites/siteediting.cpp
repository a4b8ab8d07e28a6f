/*
 * Turns a typed or imported site name into the domain that is stored, finds a listed domain
 * regardless of letter case, and appends the row of a new site. cleanDomain strips blanks, one
 * leading scheme and any path. It then checks what is left in order: empty, characters config.xml
 * cannot hold, blanks, and characters outside hostCharacter. The first failing check sets the
 * error and returns with domain left empty.
 */
#include "sites/siteediting.h"

#include "common/cellvalue.h"
#include "common/lowcodes.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"

namespace siteediting {

namespace {

// Letters and digits of any script (a Chinese domain), "-", "." and "_".
bool hostCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_';
}

} // namespace

CleanDomain cleanDomain(const QString& typed) {
    CleanDomain out;
    QString name = lowcodes::trim(typed);
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (name.startsWith(scheme, Qt::CaseInsensitive)) {
            name.remove(0, scheme.size());
            out.shortened = true;
            break;
        }
    }
    if (const qsizetype slash = name.indexOf(u'/'); slash >= 0) {
        name.truncate(slash);
        out.shortened = true;
    }
    if (name.isEmpty()) {
        out.error = QStringLiteral("站点域名不能为空，请输入如 www.baidu.com 的域名！");
        return out;
    }
    // config.xml cannot hold these at all; named by their code.
    if (const QString bad = SiteConfig::forbiddenCharacter(name); !bad.isEmpty()) {
        out.error = QStringLiteral("站点域名含有不允许的字符（%1），请重新输入！").arg(bad);
        return out;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isSpace()) {
            out.error = QStringLiteral("站点域名中不能有空格，请重新输入！");
            return out;
        }
        // A character outside the basic plane is no letter of a host name.
        if (!hostCharacter(c)) {
            // A surrogate pair is shown as its two code units together, and an unprintable
            // character by its code: code 0x7F gives "U+007F".
            const QString shown = c.isHighSurrogate() && i + 1 < name.size() ? name.mid(i, 2)
                                  : c.isPrint()
                                      ? QString(c)
                                      : QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
            out.error = QStringLiteral("站点域名含有不允许的字符（%1），请重新输入！").arg(shown);
            return out;
        }
    }
    out.domain = name;
    return out;
}

int findDomain(const ReportTableModel& sites, const QString& domain) {
    for (int r = 0; r < sites.count(); ++r)
        if (QString::compare(sites.subItem(r, ReportTableModel::Domain), domain, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

// Numbered from the row count: 5 rows give the new row the number "6".
int appendNewSite(ReportTableModel& sites, const QString& domain, const QString& dateText) {
    // Rows are never renumbered, so numbers may repeat after a removal.
    const QString number = QString::number(sites.count() + 1);
    ReportTableModel::Cells cells;
    cells.fill(cellvalue::NoValue);
    return sites.appendRow(number, domain, dateText, cells);
}

} // namespace siteediting
