#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ReportTableModel;

// Reading a site list file: one domain per line, UTF-8 (with or without a
// byte-order mark) or GB18030, LF or CR LF line ends. Each line is trimmed and
// made into a domain by the add dialog's rule (siteediting::cleanDomain).
namespace siteimport {

// A line longer than this (in bytes, without its line end) marks a file that
// is not a site list.
constexpr qsizetype MaxLineBytes = 1000;

// The most sites the list may hold after an import.
constexpr qsizetype MaxSites = 1000000;

struct Result {
    QString error;          // why the file was refused; then nothing else is set
    QStringList added;      // new domains, in file order
    int duplicates = 0;     // lines naming a listed site or an earlier line, in any letter case
    int blank = 0;          // blank lines and comment lines ("#" first)
    int shortened = 0;      // added lines whose scheme or path was dropped
    QString firstShortened; // the first of them: "line → domain"

    bool refused() const { return !error.isEmpty(); }
};

// Parses the bytes of a site list against the domains already listed. A
// name the add dialog would refuse, or more than MaxSites sites in all,
// refuses the whole file.
Result parse(const QByteArray& bytes, const QStringList& listed);

// Appends one row per domain as the add dialog does (number = row count
// after appending, the date text, "-" in every result cell), in one batch.
void appendSites(ReportTableModel& sites, const QStringList& domains, const QString& dateText);

} // namespace siteimport
