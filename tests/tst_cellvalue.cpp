/*
 * Table-driven tests of the cell value rules and the date text. They cover reading integers from
 * typed text, turning shown cells back into numbers, stored values into cells, history fields into
 * shown text, trend arrows, and the date format. Each _data slot lists rows that its twin slot
 * fetches and checks. Optional results are compared for presence first, and for value only when
 * present.
 */
#include "common/cellvalue.h"
#include "common/datetext.h"

#include <QTest>

class CellValueTest : public QObject {
    Q_OBJECT
private slots:
    void readInteger_data();
    void readInteger();
    void numericValue_data();
    void numericValue();
    void storedToCell();
    void historyText_data();
    void historyText();
    void trendMark();
    void dateText();
};

// Accepted: leading spaces, one sign and the hex forms "$", "0x" and "X". Refused: a leading tab,
// trailing or inner blanks, separators, decimals and anything outside the 32-bit range.
void CellValueTest::readInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1234" << true << 1234;
    QTest::newRow("leading blanks") << "   42" << true << 42;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("minus sign") << "-2" << true << -2;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // The value is written through a long long because the literal 2147483648 does not fit in int.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("just above max") << "2147483648" << false << 0;
    QTest::newRow("far above max") << "99999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << 0;
    QTest::newRow("leading tab") << "\t12" << false << 0;
    QTest::newRow("comma") << "1,234" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("hex dollar") << "$FF" << true << 255;
    QTest::newRow("hex 0x") << "0x1a" << true << 26;
    QTest::newRow("hex X") << "X10" << true << 16;
    // All 32 bits set give the int with that bit pattern, -1, rather than an overflow.
    QTest::newRow("hex all bits") << "$FFFFFFFF" << true << -1;
    // Nine hex digits are too many for 32 bits and are refused.
    QTest::newRow("hex too wide") << "$100000000" << false << 0;
    QTest::newRow("hex no digits") << "0x" << false << 0;
    QTest::newRow("hex with sign") << "-$10" << false << 0;
    // Only ASCII digits count.
    QTest::newRow("full-width digits") << "１２" << false << 0;
}

void CellValueTest::readInteger() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const auto v = cellvalue::readInteger(text);
    QCOMPARE(v.has_value(), ok);
    // The value is compared only when a result is expected.
    if (ok)
        QCOMPARE(*v, value);
}

// Cells as shown go back to numbers: "?" gives -2 and "-" gives -1. Arrows are dropped wherever
// they stand, so "1↑2↓3" gives 123.
void CellValueTest::numericValue_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("failed") << "?" << true << -2;
    QTest::newRow("no value") << "-" << true << -1;
    QTest::newRow("number") << "1234" << true << 1234;
    QTest::newRow("up arrow") << "↑1234" << true << 1234;
    QTest::newRow("down arrow") << "↓56" << true << 56;
    QTest::newRow("down arrow on -2") << "↓-2" << true << -2;
    QTest::newRow("arrows anywhere") << "1↑2↓3" << true << 123;
    // "?" maps to -2 only when it stands alone; with an arrow it is refused.
    QTest::newRow("question mark with arrow") << "↑?" << false << 0;
    QTest::newRow("word") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void CellValueTest::numericValue() {
    QFETCH(QString, cell);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const auto v = cellvalue::numericValue(cell);
    QCOMPARE(v.has_value(), ok);
    if (ok)
        QCOMPARE(*v, value);
}

// -1, -2 and no stored value are all shown as "-" here, while historyText shows -2 as "?".
void CellValueTest::storedToCell() {
    QCOMPARE(cellvalue::cellFromStored(std::nullopt), QStringLiteral("-"));
    QCOMPARE(cellvalue::cellFromStored(-1), QStringLiteral("-"));
    QCOMPARE(cellvalue::cellFromStored(-2), QStringLiteral("-"));
    QCOMPARE(cellvalue::cellFromStored(0), QStringLiteral("0"));
    QCOMPARE(cellvalue::cellFromStored(1234), QStringLiteral("1234"));
}

// A history field's text maps as follows: -1 becomes "-", -2 and non-numbers become "?", blank
// becomes empty, and other numbers stay as written.
void CellValueTest::historyText_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::newRow("-1") << "-1"
                        << "-";
    QTest::newRow("-2") << "-2"
                        << "?";
    // NULL: the run got nothing new for it.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks") << "  "
                            << "";
    QTest::newRow("not a number") << "abc"
                                  << "?";
    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("other negative") << "-5"
                                    << "-5";
    QTest::newRow("count") << "1234567"
                           << "1234567";
}

void CellValueTest::historyText() {
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QCOMPARE(cellvalue::historyText(field), shown);
}

// The arguments are (now, before). "↑" means larger and "↓" smaller, with no mark when equal. -1
// and -2 are compared as plain numbers, so 0 after -1 is "↑0".
void CellValueTest::trendMark() {
    QCOMPARE(cellvalue::trendMark(1234, 1200), QStringLiteral("↑1234"));
    QCOMPARE(cellvalue::trendMark(5, 9), QStringLiteral("↓5"));
    QCOMPARE(cellvalue::trendMark(7, 7), QStringLiteral("7"));
    QCOMPARE(cellvalue::trendMark(0, -1), QStringLiteral("↑0"));
    QCOMPARE(cellvalue::trendMark(-2, 1234), QStringLiteral("↓-2"));
}

void CellValueTest::dateText() {
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString text = datetext::fromDateTime(t);
    QCOMPARE(text, QStringLiteral("2026-03-04 05:06:07"));
    // The text form parses back to the same time.
    QCOMPARE(datetext::parse(text), std::optional<QDateTime>(t));
    // A date alone parses as that day's midnight.
    QCOMPARE(datetext::parse(QStringLiteral("2026-03-04")),
             std::optional<QDateTime>(QDateTime(QDate(2026, 3, 4), QTime(0, 0))));
    QVERIFY(!datetext::parse(QStringLiteral("4.3.2026")).has_value());
    QVERIFY(!datetext::parse(QString()).has_value());
    // At midnight the display drops the time.
    QCOMPARE(datetext::display(QDateTime(QDate(2026, 3, 4), QTime(0, 0))), QStringLiteral("2026-03-04"));
    QCOMPARE(datetext::display(t), text);
    // The text form sorts in time order.
    QVERIFY(datetext::fromDateTime(QDateTime(QDate(2026, 9, 1), QTime(0, 0, 1))) <
            datetext::fromDateTime(QDateTime(QDate(2026, 10, 1), QTime(0, 0, 0))));
}

// No application object is needed, since no widget is made.
QTEST_APPLESS_MAIN(CellValueTest)
#include "tst_cellvalue.moc"
