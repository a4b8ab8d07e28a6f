#include "common/quorvaneerror.h"
#include "history/jetconvert.h"
#include "history/jetreader.h"
#include "support/fixtures.h"
#include "support/ordersasdata.h"
#include "support/testdata.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The real Access reader on a real file, through the real conversion into a
// new store, end to end. No sample file holds a table Data, so nwind.mdb's
// Orders is shown to the conversion through a small view that names its
// columns as Data's (support/ordersasdata.h).
namespace {

QByteArray sha256(const QString& path) {
    return QCryptographicHash::hash(testdata::readFile(path), QCryptographicHash::Sha256);
}

} // namespace

class JetRealConversionTest : public QObject {
    Q_OBJECT
private slots:
    void ordersOfNwindBecomeHistory();
};

void JetRealConversionTest::ordersOfNwindBecomeHistory() {
    const QString fixture = fixtures::jetDir() + QStringLiteral("nwind.mdb");
    QUORVANE_REQUIRE_FIXTURE(fixture);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data.mdb"));
    QVERIFY(QFile::copy(fixture, data));
    QFile(data).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = sha256(data);

    std::optional<jetconvert::Result> result;
    {
        JetReader reader(data); // as the start-up opens it
        OrdersAsData source(reader);
        QList<QPair<qint64, qint64>> progress;
        jetconvert::Options options;
        options.progress = [&](qint64 done, qint64 total) {
            progress << qMakePair(done, total);
            return true;
        };
        result = jetconvert::convert(data, source, options);
        QVERIFY(result);
        QCOMPARE(progress.last(), qMakePair(qint64(830), qint64(830)));
    }
    QCOMPARE(result->rows, qint64(830));
    QCOMPARE(result->backup, data + QStringLiteral(".jet"));
    QCOMPARE(sha256(result->backup), before); // the Access file kept as it was
    QVERIFY(!jetconvert::isJetFile(data));

    QCOMPARE(testdata::sql(data, QStringLiteral("SELECT count(*), min(编号), max(编号) FROM Data")),
             QStringList{"830|10248|11077"});
    const QString known = QStringLiteral(
        "SELECT 编号, site, riqi, baidu, google, yahoo, sogou, pr, alexa FROM Data WHERE 编号 IN "
        "(10248, 10249, 10500, 11077) ORDER BY 编号");
    // Northwind's own orders; pr and alexa, fields this file lacks, as a
    // store without them gives them.
    QCOMPARE(testdata::sql(data, known), (QStringList{
                                             "10248|VINET|1994-08-04 00:00:00|5|3|10248|5|0|0",
                                             "10249|TOMSP|1994-08-05 00:00:00|6|1|10249|6|0|0",
                                             "10500|LAMAI|1995-05-10 00:00:00|6|1|10500|6|0|0",
                                             "11077|RATTC|1996-06-05 00:00:00|1|2|11077|1|0|0",
                                         }));
    // Every order of one customer, by the site its rows carry.
    QCOMPARE(testdata::sql(data, QStringLiteral("SELECT count(*) FROM Data WHERE site = 'VINET'")),
             QStringList{"5"});
}

QUORVANE_FIXTURE_GUILESS_MAIN(JetRealConversionTest)
#include "tst_jetrealconversion.moc"
