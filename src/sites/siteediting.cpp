#include "sites/siteediting.h"

#include "common/cellvalue.h"
#include "sites/reporttablemodel.h"

namespace siteediting {

int findDomain(const ReportTableModel& sites, const QString& domain) {
    for (int r = 0; r < sites.count(); ++r)
        if (QString::compare(sites.subItem(r, ReportTableModel::Domain), domain, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

int appendNewSite(ReportTableModel& sites, const QString& domain, const QString& dateText) {
    // Rows are never renumbered, so numbers may repeat after a removal.
    const QString number = QString::number(sites.count() + 1);
    ReportTableModel::Cells cells;
    cells.fill(cellvalue::NoValue);
    return sites.appendRow(number, domain, dateText, cells);
}

} // namespace siteediting
