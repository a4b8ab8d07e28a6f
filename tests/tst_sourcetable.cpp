// The source table and what is derived from it, with no window: the Data
// field each source is stored in, and the steps and curve tags that name a
// source.
#include "common/sourcetable.h"
#include "history/historystore.h"
#include "history/sourcefields.h"

#include <QSet>
#include <QTest>

class SourceTableTest : public QObject {
    Q_OBJECT
private slots:
    void storedFields_data();
    void storedFields();
    void everyFieldOnce();
    void stepsAndTags_data();
    void stepsAndTags();
};

namespace {

// Scans the source table for a box name with qstrcmp and gives its index, or -1 when no source has
// that name, which lets storedFields fail with the name instead of looking up source -1.
int sourceNamed(const char* box) {
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        if (qstrcmp(sourcetable::sources[size_t(s)].boxName, box) == 0)
            return s;
    return -1;
}

} // namespace

void SourceTableTest::storedFields_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QByteArray>("field");
    // Stored files keep the Sogou count in pr and the PageRank in sogou.
    QTest::newRow("baidu") << QByteArray("baidu") << QByteArray("baidu");
    QTest::newRow("google") << QByteArray("google") << QByteArray("google");
    QTest::newRow("yahoo") << QByteArray("yahoo") << QByteArray("yahoo");
    QTest::newRow("sogou") << QByteArray("sogou") << QByteArray("pr");
    QTest::newRow("pr") << QByteArray("pr") << QByteArray("sogou");
    QTest::newRow("alexa") << QByteArray("alexa") << QByteArray("alexa");
}

void SourceTableTest::storedFields() {
    QFETCH(QByteArray, box);
    QFETCH(QByteArray, field);
    const int source = sourceNamed(box.constData());
    QVERIFY2(source >= 0, box.constData());
    // Follows the whole chain from box name to source index, then through sourcefields::of to a
    // HistoryStore field and its stored name, so a change in any of the three tables shows up
    // here.
    QCOMPARE(QByteArray(HistoryStore::fieldName(sourcefields::of(source))), field);
}

void SourceTableTest::everyFieldOnce() {
    QSet<int> fields;
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        fields << int(sourcefields::of(s));
    // Duplicates collapse in the set, so two sources mapped to one field leave it smaller than
    // HistoryStore::FieldCount.
    QCOMPARE(fields.size(), HistoryStore::FieldCount);
}

void SourceTableTest::stepsAndTags_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QByteArray>("box"); // empty: neither names a source
    // In every row the step is the tag plus one: step 1 and tag 0 come before the first source, so
    // these rows run from step 2 and tag 1 (baidu) to step 7 and tag 6 (alexa).
    QTest::newRow("row begun") << 1 << 0 << QByteArray();
    QTest::newRow("first") << 2 << 1 << QByteArray("baidu");
    QTest::newRow("sogou") << 5 << 4 << QByteArray("sogou");
    QTest::newRow("last") << 7 << 6 << QByteArray("alexa");
    QTest::newRow("past the last") << 8 << 7 << QByteArray();
    QTest::newRow("negative") << -1 << -1 << QByteArray();
}

void SourceTableTest::stepsAndTags() {
    QFETCH(int, step);
    QFETCH(int, tag);
    QFETCH(QByteArray, box);
    // Both lookups must give the same source for a row, and -1 where the box is empty.
    const int expected = box.isEmpty() ? -1 : sourceNamed(box.constData());
    QCOMPARE(sourcetable::sourceOfStep(step), expected);
    QCOMPARE(sourcetable::sourceOfCurveTag(tag), expected);
}

QTEST_APPLESS_MAIN(SourceTableTest)
#include "tst_sourcetable.moc"
