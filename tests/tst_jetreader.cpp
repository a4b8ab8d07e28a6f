/*
 * Tests the Access reader on fixture files that are first copied into a temporary directory. Each
 * test opens a JetReader, lists or opens tables by name, and drains each table's cursor with
 * next() into text rows or typed values. Most tests take a SHA-256 digest of the copy before
 * reading and compare it afterwards, which checks that reading leaves the file unchanged. Other
 * tests set the recorded code page to 0 in the header, read a damaged file, feed files that are no
 * Jet database, and check the day-number-to-date conversion against table-driven cases.
 */
#include "common/quorvaneerror.h"
#include "history/jetreader.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

using Kind = JetValue::Kind;

// Initialised once, when the program starts. File names are appended to it directly, so the code
// relies on it ending with a path separator.
const QString FixtureDir = fixtures::jetDir();

// A fixture copied into dir; without the shared folder the test skips (fails in CI).
#define COPY_FIXTURE(dir, name, target)                                                                      \
    do {                                                                                                     \
        QUORVANE_REQUIRE_FIXTURE(FixtureDir + name);                                                         \
        target = (dir).filePath(name);                                                                       \
        QVERIFY(QFile::copy(FixtureDir + name, target));                                                     \
    } while (0)

// Returns an empty array when the file cannot be opened. Callers compare digests taken before and
// after reading.
QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// All rows of a table, each value as a short text: "NULL", "i:5", "t:…",
// "d:yyyy-MM-dd HH:mm:ss", "r:…", "?" (unsupported), "!" (invalid).
QList<QStringList> readAll(JetTable& table) {
    // A single row vector is passed to next() on every call, so the reader refills the same
    // vector. The loop stops at the first false.
    QList<QStringList> rows;
    std::vector<JetValue> row;
    while (table.next(row)) {
        QStringList out;
        for (const JetValue& v : row) {
            switch (v.kind) {
            case Kind::Null:
                out << QStringLiteral("NULL");
                break;
            case Kind::Integer:
                out << QStringLiteral("i:%1").arg(v.integer);
                break;
            case Kind::Real:
                out << QStringLiteral("r:%1").arg(v.real);
                break;
            case Kind::Text:
                out << QStringLiteral("t:") + v.text;
                break;
            case Kind::DateTime:
                out << QStringLiteral("d:") + v.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                break;
            case Kind::Unsupported:
                out << QStringLiteral("?");
                break;
            // The text of an Invalid value carries the reason, so damaged data shows up as "!"
            // followed by its reason, not as an empty field.
            case Kind::Invalid:
                out << QStringLiteral("!") + v.text;
                break;
            }
        }
        rows << out;
    }
    return rows;
}

// Keeps the order of columns(), which is the order the rows' values come in.
QStringList columnNames(const JetTable& table) {
    QStringList names;
    for (const JetColumn& c : table.columns())
        names << c.name;
    return names;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies rows, and the slot of
// the same name runs once for each row.
class JetReaderTest : public QObject {
    Q_OBJECT
private slots:
    void jet4DatesAtTheEdgesAndText();
    void jet3CodePageTextAndNames();
    void jet3TextFollowsTheRecordedCodePageWhateverTheEnvironment();
    void jet3FileRecordingNoCodePageIsReadAsGbk();
    void damagedRowSizesGiveInvalidValues();
    void fileThatIsNoJetDatabase_data();
    void fileThatIsNoJetDatabase();
    void daysToDateTime_data();
    void daysToDateTime();
};

// A Jet 4 file whose dates cover years from 632 to 9999. The reader lives in an inner block, so it
// is destroyed before the final digest comparison.
void JetReaderTest::jet4DatesAtTheEdgesAndText() {
    QTemporaryDir dir;
    QString path;
    COPY_FIXTURE(dir, QStringLiteral("DateTestDatabase.mdb"), path);
    const QByteArray before = digest(path);
    {
        JetReader reader(path);
        QCOMPARE(reader.jetVersion(), 4);
        QCOMPARE(reader.tableNames(), QStringList{QStringLiteral("DateTest")});
        // Opening an unknown table gives nullptr rather than throwing.
        QVERIFY(reader.openTable(QStringLiteral("NoSuchTable")) == nullptr);
        // Names compare as Jet compares them.
        const auto table = reader.openTable(QStringLiteral("datetest"));
        QVERIFY(table);
        // The table asked for as "datetest" reports the name as stored, so the name lookup ignores
        // case.
        QCOMPARE(table->name(), QStringLiteral("DateTest"));
        QCOMPARE(columnNames(*table),
                 (QStringList{"IDCol", "DateTimeCol", "DateCol", "TimeCol", "LongTextCol", "ShortTextCol"}));
        std::vector<Kind> kinds;
        for (const JetColumn& c : table->columns())
            kinds.push_back(c.kind);
        // Date, Time and Date/Time columns all come back as DateTime; memo and short text both
        // come back as Text.
        QCOMPARE(kinds, (std::vector<Kind>{Kind::Integer, Kind::DateTime, Kind::DateTime, Kind::DateTime,
                                           Kind::Text, Kind::Text}));
        QCOMPARE(table->rowCount(), 6);
        const QList<QStringList> rows = readAll(*table);
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[0], (QStringList{"i:1", "d:2021-12-02 00:00:00", "d:2021-12-02 00:00:00",
                                       "d:2021-12-02 00:00:00", "t:Hello", "t:Hello"}));
        // The years mdbtools itself prints as 1900-01-00.
        QCOMPARE(rows[1], (QStringList{"i:2", "d:9999-01-01 00:00:00", "d:9999-01-01 00:00:00",
                                       "d:9999-01-01 00:00:00", "t:Year 9999", "t:Year 1999"}));
        QCOMPARE(rows[2], (QStringList{"i:3", "d:1898-01-01 00:00:00", "d:1899-01-01 00:00:00",
                                       "d:1900-01-01 00:00:00", "t:Pre-1900 years", "t:Pre-1900 years"}));
        QCOMPARE(rows[3], (QStringList{"i:4", "d:0632-01-01 00:00:00", "d:0633-01-01 00:00:00",
                                       "d:0634-01-01 00:00:00", "t:Pre-1000 years", "t:Pre-1000 years"}));
        // Memo and text as stored, line breaks and backslashes included.
        QCOMPARE(rows[4].mid(4),
                 (QStringList{"t:Escaped new line \\r\\n in field", "t:Escaped new line \\r\\n in field"}));
        QCOMPARE(rows[5].mid(4), (QStringList{"t:New line\r\nin field", "t:No new line"}));

        // Reading again from the start gives the same rows.
        const auto again = reader.openTable(QStringLiteral("DateTest"));
        // A second openTable starts a fresh cursor from the first row, even though the first
        // cursor has already been drained.
        QCOMPARE(readAll(*again), rows);
    }
    QCOMPARE(digest(path), before);
}

// A Jet 3 file with code page 1252. It exercises non-ASCII table names, many column types, and two
// cursors reading in turns.
void JetReaderTest::jet3CodePageTextAndNames() {
    QTemporaryDir dir;
    QString path;
    COPY_FIXTURE(dir, QStringLiteral("nwind.mdb"), path);
    const QByteArray before = digest(path);
    {
        // This file comes from a Western European Windows and says so.
        JetReader reader(path, "CP1252");
        QCOMPARE(reader.jetVersion(), 3);
        // The code page is read from the file header, independently of the charset name passed to
        // the constructor.
        QCOMPARE(reader.recordedCodePage(), 1252);
        const QStringList tables = reader.tableNames();
        QVERIFY2(tables.contains(QStringLiteral("Umsätze")), qPrintable(tables.join(u',')));
        QVERIFY(tables.contains(QStringLiteral("Order Details")));
        QVERIFY(!tables.contains(QStringLiteral("Data")));
        // Tables whose names start with MSys are left out of tableNames().
        QVERIFY(!tables.contains(QStringLiteral("MSysObjects"))); // system tables are not listed

        const auto customers = reader.openTable(QStringLiteral("Customers"));
        QVERIFY(customers);
        QCOMPARE(customers->columns().size(), size_t(11));
        const QList<QStringList> rows = readAll(*customers);
        QCOMPARE(rows.size(), 91);
        QCOMPARE(customers->rowCount(), 91);
        const auto anatr = std::find_if(
            rows.begin(), rows.end(), [](const QStringList& r) { return r[0] == QStringLiteral("t:ANATR"); });
        QVERIFY(anatr != rows.end());
        QCOMPARE(*anatr, (QStringList{"t:ANATR", "t:Ana Trujillo Emparedados y helados", "t:Ana Trujillo",
                                      "t:Owner", "t:Avda. de la Constitución 2222", "t:México D.F.", "NULL",
                                      "t:05021", "t:Mexico", "t:(5) 555-4729", "t:(5) 555-3745"}));

        // The table with the non-ASCII name: integers, dates, currency, text.
        const auto sales = reader.openTable(QStringLiteral("UMSÄTZE"));
        QVERIFY(sales);
        QCOMPARE(sales->name(), QStringLiteral("Umsätze"));
        std::vector<JetValue> row;
        QVERIFY(sales->next(row));
        QCOMPARE(row.size(), size_t(14));
        QCOMPARE(row[0].kind, Kind::Integer);
        QCOMPARE(row[0].integer, 10330);
        QCOMPARE(row[3].kind, Kind::DateTime);
        QCOMPARE(row[3].dateTime, QDateTime(QDate(1994, 11, 16), QTime(0, 0), Qt::UTC));
        QCOMPARE(row[7].kind, Kind::Text);
        // The currency value comes back as text with four decimals, not as Real.
        QCOMPARE(row[7].text, QStringLiteral("12.7500"));
        QCOMPARE(row[9].text, QStringLiteral("Carrera 52 con Ave. Bolívar #65-98 Llano Largo"));

        // Yes/No, 16-bit integers, Single, OLE pictures and memos.
        const auto products = reader.openTable(QStringLiteral("Products"));
        QVERIFY(products);
        QStringList discontinued;
        while (products->next(row)) {
            // The Yes/No column at index 9 is read as Integer, with 1 for yes.
            QCOMPARE(row[9].kind, Kind::Integer);
            if (row[0].integer == 1)
                QCOMPARE(row[6].integer, 39); // UnitsInStock
            if (row[9].integer == 1)
                discontinued << row[1].text;
        }
        QVERIFY(discontinued.contains(QStringLiteral("Chef Anton's Gumbo Mix")));
        QVERIFY(!discontinued.contains(QStringLiteral("Chai")));
        const auto details = reader.openTable(QStringLiteral("Order Details"));
        bool found = false;
        while (!found && details->next(row)) {
            if (row[0].integer == 10250 && row[1].integer == 51) {
                found = true;
                QCOMPARE(row[4].kind, Kind::Real);
                // The column is a Single, so real holds a widened float. Comparing as float avoids
                // the mismatch with the double 0.15.
                QCOMPARE(float(row[4].real), 0.15f);
                QCOMPARE(row[3].integer, 35);
            }
        }
        QVERIFY(found);
        const auto employees = reader.openTable(QStringLiteral("Employees"));
        QVERIFY(employees->next(row));
        // Index 14 is a picture column and comes back as Unsupported; index 15 is a memo.
        QCOMPARE(row[14].kind, Kind::Unsupported);
        QCOMPARE(row[15].kind, Kind::Text);
        QVERIFY2(row[15].text.startsWith(QStringLiteral("Education includes")), qPrintable(row[15].text));

        // Two tables read in turns give the rows each gives alone.
        const auto orders = reader.openTable(QStringLiteral("Orders"));
        const QList<QStringList> ordersAlone = readAll(*orders);
        const auto a = reader.openTable(QStringLiteral("Orders"));
        const auto b = reader.openTable(QStringLiteral("Customers"));
        QList<QStringList> ordersInTurns, customersInTurns;
        std::vector<JetValue> ra, rb;
        bool moreA = true, moreB = true;
        while (moreA || moreB) {
            // `moreA` is assigned inside the condition, so once a cursor returns false, next() is
            // not called on it again.
            if (moreA && (moreA = a->next(ra)))
                ordersInTurns << QStringList{QString::number(ra[0].integer), ra[1].text};
            if (moreB && (moreB = b->next(rb)))
                customersInTurns << QStringList{rb[0].text, rb[5].text};
        }
        QCOMPARE(ordersInTurns.size(), ordersAlone.size());
        QVERIFY(ordersAlone.size() > 500); // many pages
        for (int i = 0; i < ordersAlone.size(); ++i)
            QCOMPARE(ordersInTurns[i], (QStringList{ordersAlone[i][0].mid(2), ordersAlone[i][1].mid(2)}));
        QCOMPARE(customersInTurns.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(customersInTurns[i], (QStringList{rows[i][0].mid(2), rows[i][5].mid(2)}));
    }
    QCOMPARE(digest(path), before);
}

void JetReaderTest::jet3TextFollowsTheRecordedCodePageWhateverTheEnvironment() {
    QTemporaryDir dir;
    QString path;
    COPY_FIXTURE(dir, QStringLiteral("nwind.mdb"), path);
    // mdbtools on its own would follow these.
    qputenv("MDB_JET3_CHARSET", "CP936");
    qputenv("MDBICONV", "ISO-8859-1");
    qputenv("MDB_ICONV", "ISO-8859-1");
    JetReader reader(path);
    qunsetenv("MDB_JET3_CHARSET");
    qunsetenv("MDBICONV");
    qunsetenv("MDB_ICONV");
    // The file records code page 1252: its bytes are read as such, not as
    // GBK (which would make a Chinese character of "é").
    QCOMPARE(reader.recordedCodePage(), 1252);
    const auto customers = reader.openTable(QStringLiteral("Customers"));
    QVERIFY(customers);
    std::vector<JetValue> row;
    QString city;
    while (customers->next(row))
        if (row[0].text == QStringLiteral("ANATR"))
            city = row[5].text;
    QCOMPARE(city, QStringLiteral("México D.F."));
}

void JetReaderTest::jet3FileRecordingNoCodePageIsReadAsGbk() {
    QTemporaryDir dir;
    QString path;
    // Setting the header's code page to 0 lets the test show which charset the reader falls back
    // to.
    COPY_FIXTURE(dir, QStringLiteral("nwind.mdb"), path);
    // The header's code page (offset 0x3C of the first page, in the part
    // Jet 3 keeps masked by a fixed key) set to 0.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray page = file.read(0x80);
        // The two bytes are read little-endian.
        const quint16 stored = quint16(quint8(page[0x3C]) | quint8(page[0x3D]) << 8);
        JetReader probe(path);
        // Key and code page are XORed together. Writing the key itself back stores a field that
        // unmasks to key ^ key = 0; with 1252 recorded, the key is stored ^ 1252.
        const quint16 key = stored ^ quint16(probe.recordedCodePage());
        page[0x3C] = char(key & 0xFF);
        page[0x3D] = char(key >> 8);
        // Only the first 0x80 bytes are rewritten; the rest of the file is kept.
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(page), qint64(page.size()));
    }
    JetReader reader(path);
    QCOMPARE(reader.recordedCodePage(), 0);
    const auto customers = reader.openTable(QStringLiteral("Customers"));
    QVERIFY(customers);
    std::vector<JetValue> row;
    QString city;
    while (customers->next(row))
        if (row[0].text == QStringLiteral("ANATR"))
            city = row[5].text;
    QStringDecoder gbk("GBK");
    // The same city bytes decoded as GBK must equal what the reader returned.
    QCOMPARE(city, gbk.decode(QByteArray("M\xe9xico D.F.")));
    QVERIFY(city != QStringLiteral("México D.F."));
}

void JetReaderTest::damagedRowSizesGiveInvalidValues() {
    const QString name = QStringLiteral("jet3-row-negative-length.mdb");
    const QString source = FixtureDir + QStringLiteral("damaged/") + name;
    // Checks for the file itself and skips with the missing path in the message.
    if (!QFile::exists(source))
        QSKIP(qPrintable(QStringLiteral("the damaged Jet fixtures are absent: %1 not found").arg(source)));
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(QFile::copy(source, path));
    // The reader must open the damaged file at all. Only the reading of rows meets the damage.
    JetReader reader(path);
    // Every value of every table is read; the damaged row's fields are
    // Invalid with their reason instead of reaching the library.
    QStringList invalid;
    for (const QString& table : reader.tableNames()) {
        const auto t = reader.openTable(table);
        QVERIFY(t);
        // An exception ends only the current table. The loop goes on with the next table name.
        try {
            for (const QStringList& row : readAll(*t))
                for (const QString& v : row)
                    if (v.startsWith(u'!'))
                        invalid << v;
        } catch (const QuorvaneError&) {
            // A page the library refuses ends that table; nothing more.
        }
    }
    QVERIFY2(!invalid.isEmpty(), "no value was found invalid");
    // At least one invalid value must carry this reason text.
    QVERIFY2(invalid.join(u' ').contains(QStringLiteral("超出数据页")), qPrintable(invalid.join(u' ')));
}

void JetReaderTest::fileThatIsNoJetDatabase_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    // Four cases: a file that does not exist, an empty file, a SQLite header padded to 4096 bytes
    // (16 + 4080), and a 20-byte Jet signature with nothing after it.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("sqlite") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0') << true;
    QTest::newRow("jet header only") << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) << true;
}

void JetReaderTest::fileThatIsNoJetDatabase() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    // The file is written and closed inside this block, before the reader opens it.
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    try {
        JetReader reader(path);
        // Reached only if the constructor returns, which counts as a failure.
        QFAIL("opened");
    } catch (const QuorvaneError& e) {
        // The message must begin with a fixed prefix that names the file.
        QVERIFY2(e.message().startsWith(QStringLiteral("无法读取 Access 数据库 data.mdb：")),
                 qPrintable(e.message()));
    }
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Even a rejected file keeps its exact bytes.
        QCOMPARE(f.readAll(), bytes);
    }
}

void JetReaderTest::daysToDateTime_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("expected"); // empty: no date
    QTest::newRow("epoch") << 0.0 << "1899-12-30 00:00:00";
    QTest::newRow("noon") << 0.5 << "1899-12-30 12:00:00";
    QTest::newRow("a day and a quarter") << 1.25 << "1899-12-31 06:00:00";
    // Before the epoch the fraction still counts forward from the day.
    QTest::newRow("negative with time") << -1.25 << "1899-12-29 06:00:00";
    QTest::newRow("negative, late in the day") << -700.75 << "1898-01-29 18:00:00";
    // 0.4 ms short of 13:05:07 rounds to that second.
    QTest::newRow("rounded to the second")
        << (44532 + (3600.0 * 13 + 60 * 5 + 7 - 0.0004) / 86400) << "2021-12-02 13:05:07";
    // One nanosecond before day 2 rounds up to midnight of day 2, which is 1900-01-01.
    QTest::newRow("rounds up into the next day") << (2.0 - 1e-9) << "1900-01-01 00:00:00";
    // Day 2958465 is 9999-12-31; one day more gives no date.
    QTest::newRow("last second Jet keeps") << (2958465 + 86399.0 / 86400) << "9999-12-31 23:59:59";
    // Day -657434 is 0100-01-01; one day earlier gives no date.
    QTest::newRow("first day Jet keeps") << -657434.0 << "0100-01-01 00:00:00";
    QTest::newRow("after 9999") << 2958466.0 << "";
    QTest::newRow("before the year 100") << -657435.0 << "";
    QTest::newRow("not a number") << std::nan("") << "";
    QTest::newRow("infinite") << HUGE_VAL << "";
}

void JetReaderTest::daysToDateTime() {
    QFETCH(double, days);
    QFETCH(QString, expected);
    const QDateTime when = JetReader::dateTimeFromDays(days);
    // An invalid result maps to an empty string, to match the empty expectation in the rows with
    // no date.
    QCOMPARE(when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(), expected);
}

QUORVANE_FIXTURE_GUILESS_MAIN(JetReaderTest)
#include "tst_jetreader.moc"
