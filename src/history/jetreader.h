#pragma once

#include "history/jetsource.h"

#include <QByteArray>

// An Access (Jet 3, Jet 4) database file read through mdbtools, the one unit
// that includes it. The file is opened read-only. Text comes out as Unicode:
// Jet 4 keeps UTF-16 itself; Jet 3 keeps bytes of the Windows code page it
// was written on, which its header records (936, Chinese GBK, when it records
// none). The conversions are set up here, whatever the environment says.
class JetReader : public JetSource {
public:
    // Throws QuorvaneError when the file cannot be opened as a Jet database.
    // jet3Charset, when given, overrides the code page the file records.
    explicit JetReader(const QString& path, const QByteArray& jet3Charset = {});
    ~JetReader() override;
    JetReader(const JetReader&) = delete;
    JetReader& operator=(const JetReader&) = delete;

    // 3 or 4 (4 also for the later ACE formats).
    int jetVersion() const;
    // The code page the file's header records (1252, 936, ...).
    int recordedCodePage() const;

    QStringList tableNames() override;
    // A table lives no longer than its reader.
    std::unique_ptr<JetTable> openTable(const QString& name) override;

    // Converts a stored Date/Time (days since 1899-12-30; for days before it
    // the fraction still counts forward from the start of the day) to the
    // nearest second. Invalid outside the years 100 to 9999.
    static QDateTime dateTimeFromDays(double days);

    // Calls report, once set, when the library is about to end the process
    // because an allocation failed (as it does on a file that makes it ask
    // for ever more memory). Set once, before any file is opened.
    static void onAllocationFailure(void (*report)());

    struct Handle; // the open file, as mdbtools has it

private:
    Handle* handle_ = nullptr;
};
