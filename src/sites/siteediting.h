#pragma once

#include <QString>

class ReportTableModel;

// The window-free rules of adding a site.
namespace siteediting {

// The first row whose domain equals the text regardless of letter case, or -1.
int findDomain(const ReportTableModel& sites, const QString& domain);

// Appends the row of a newly added site: number = row count after appending,
// the domain, the date text, and "-" in every result cell. Returns the row.
int appendNewSite(ReportTableModel& sites, const QString& domain, const QString& dateText);

} // namespace siteediting
