#pragma once

#include <QString>

class ReportTableModel;

// The window-free rules of adding a site.
namespace siteediting {

// A typed or imported site name made into the domain that is stored. One
// rule for the add dialog and the import: blanks at either end go; a leading
// "http://" or "https://" and everything from the first "/" on are dropped
// (each query is "site:" + the domain, and the browser puts its own scheme in
// front); letter case is kept. A name left empty, holding a blank, or holding
// a character no host name has is refused.
struct CleanDomain {
    QString domain;         // what is kept; empty when refused
    QString error;          // why it was refused, a sentence for the user
    bool shortened = false; // a scheme or a path was dropped
    bool refused() const { return !error.isEmpty(); }
};
CleanDomain cleanDomain(const QString& typed);

// The first row whose domain equals the text regardless of letter case, or -1.
int findDomain(const ReportTableModel& sites, const QString& domain);

// Appends the row of a newly added site: number = row count after appending,
// the domain, the date text, and "-" in every result cell. Returns the row.
int appendNewSite(ReportTableModel& sites, const QString& domain, const QString& dateText);

} // namespace siteediting
