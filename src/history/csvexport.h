#pragma once

#include "history/historystore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// History as a CSV file for spreadsheet programs: UTF-8 with a byte-order
// mark, CR LF line ends, fields quoted as RFC 4180 asks. One line per row of
// Data: the domain, the date "yyyy-MM-dd HH:mm:ss" and the six values as the
// history list shows them ("-" no value, "?" failed query), each cell
// neutralised against formulas.
namespace csvexport {

// The captions of the header line, in column order.
QStringList header();

// Appends one field: quoted, with its quotes doubled, when it holds a comma,
// a double quote, CR or LF; as it is otherwise.
void appendField(QString& line, QStringView field);

// A cell as a spreadsheet program should take it: text starting with "=",
// "+", "-", "@", TAB or CR, which it would run as a formula, gets a leading
// "'". The lone "-" (no value) and plain numbers stay as they are.
QString neutralised(const QString& cell);

// Writes the rows of one site (site given) or of every site to path. The
// file is written beside the target under a temporary name and renamed over
// it only when complete and on disk: a failure leaves an earlier file as it
// was and no partial file behind. Returns the number of rows written; throws
// QuorvaneError (with the path and the reason) on failure.
qint64 writeHistory(HistoryStore& store, const QString* site, const QString& path);

} // namespace csvexport
