#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Rows of an Access (Jet) database as typed values. JetReader reads a real
// file; the conversion of an old data.mdb reads through these interfaces
// only, so rows of any origin can go through it.

struct JetValue {
    enum class Kind {
        Null,
        Integer,     // Yes/No, Byte, Integer, Long Integer
        Real,        // Single, Double
        Text,        // Text, Memo; Currency and Decimal as their digits
        DateTime,    // Date/Time: the wall-clock time the file holds, no zone
        Unsupported, // OLE object, binary: not read
        Invalid,     // a value that cannot be decoded; text says why
    };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QDateTime dateTime; // Qt::UTC, used as a plain wall-clock time

    bool isNull() const { return kind == Kind::Null; }
};

struct JetColumn {
    QString name;
    JetValue::Kind kind = JetValue::Kind::Unsupported; // what its non-empty values are
};

// One table, read front to back.
class JetTable {
public:
    virtual ~JetTable() = default;
    virtual QString name() const = 0;
    virtual const std::vector<JetColumn>& columns() const = 0;
    // The number of rows the table says it holds; for progress only.
    virtual qint64 rowCount() const = 0;
    // The next row, one value per column; false after the last row. Throws
    // QuorvaneError when the table cannot be read on.
    virtual bool next(std::vector<JetValue>& row) = 0;
};

class JetSource {
public:
    virtual ~JetSource() = default;
    // The user tables, in catalog order.
    virtual QStringList tableNames() = 0;
    // nullptr when there is no such table; names compare without regard to
    // case, as Jet compares them.
    virtual std::unique_ptr<JetTable> openTable(const QString& name) = 0;
};
