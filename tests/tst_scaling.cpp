// The window on a screen scaled by 2: the row and toolbar icons come from
// drawings of twice the size, and when the window is shrunk to fit the
// screen (half as wide in logical pixels) the domain column keeps the share
// of the site list it has at the designed size, 153 of 790 pixels.
#include "shell/ui/icons.h"
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/formpart.h"
#include "support/windowfixture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <curl/curl.h>

namespace {

constexpr double DesignedShare = 153.0 / 790.0;

} // namespace

class ScalingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void iconsDrawnAtEachRatio_data();
    void iconsDrawnAtEachRatio();
    void windowIconsAreSharp();
    void domainKeepsItsShare_data();
    void domainKeepsItsShare();
};

void ScalingTest::initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void ScalingTest::iconsDrawnAtEachRatio_data() {
    QTest::addColumn<int>("which");
    const char* names[] = {"globe", "play", "check", "exclamation", "stop", "save", "add"};
    for (int i = 0; i < 7; ++i)
        QTest::newRow(names[i]) << i;
}

// A 16-pixel icon is 16 device pixels at 1 and 32 at 2, not a 16-pixel
// picture blown up; at 2 it has the detail the 16-pixel one cannot hold.
void ScalingTest::iconsDrawnAtEachRatio() {
    QFETCH(int, which);
    const QIcon made[] = {icons::globe(), icons::play(), icons::check(), icons::exclamation(),
                          icons::stop(),  icons::save(), icons::add()};
    const QIcon icon = made[which];
    const QImage one = icon.pixmap(QSize(16, 16), 1.0).toImage();
    const QImage two = icon.pixmap(QSize(16, 16), 2.0).toImage();
    QCOMPARE(one.size(), QSize(16, 16));
    QCOMPARE(two.size(), QSize(32, 32));
    QCOMPARE(two.devicePixelRatio(), 2.0);
    const QImage blownUp = one.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                               .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY(two.convertToFormat(QImage::Format_ARGB32_Premultiplied) != blownUp);
}

// What the window draws on this screen: its row and toolbar icons at the
// screen's ratio.
void ScalingTest::windowIconsAreSharp() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto* lv = part<ReportListView>(f, "lv");
    QCOMPARE(lv->devicePixelRatioF(), 2.0);
    const auto rowIcon = lv->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    QCOMPARE(rowIcon.pixmap(lv->iconSize(), lv->devicePixelRatioF()).size(), QSize(32, 32));
    for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4"}) {
        auto* b = part<QToolButton>(f, name);
        QCOMPARE(b->icon().pixmap(b->iconSize(), b->devicePixelRatioF()).size(), QSize(32, 32));
    }
}

void ScalingTest::domainKeepsItsShare_data() {
    QTest::addColumn<int>("windowWidth"); // 0: as placed on the screen
    QTest::newRow("shrunk to fit the screen") << 0;
    QTest::newRow("700") << 700;
    QTest::newRow("500") << 500;
    QTest::newRow("designed size") << 792;
}

void ScalingTest::domainKeepsItsShare() {
    QFETCH(int, windowWidth);
    WindowFixture w;
    w.lay({QStringLiteral("www.example.com")});
    TForm1& f = w.form();
    if (windowWidth == 0)
        QVERIFY(f.frameGeometry().width() <= f.screen()->availableGeometry().width());
    else
        f.resize(windowWidth, f.height());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto* lv = part<ReportListView>(f, "lv");
    QVERIFY(lv->width() <= 790);
    const double expected = DesignedShare * lv->width();
    QVERIFY2(qAbs(lv->columnWidth(2) - expected) <= 1.5,
             qPrintable(QStringLiteral("%1 of %2").arg(lv->columnWidth(2)).arg(lv->width())));
    // The columns still fill the list, without a scroll bar.
    int sum = 0;
    for (int c = 0; c < ReportTableModel::ColumnCount; ++c)
        sum += lv->columnWidth(c);
    QVERIFY(sum <= lv->width());
    QVERIFY(sum >= lv->width() - 25);
    // Back at a width the designed columns fit, they are the designed ones.
    f.resize(900, f.height());
    QTRY_COMPARE(lv->width(), 898);
    QCOMPARE(lv->columnWidth(3), 126);
    QCOMPARE(lv->columnWidth(2), 898 - 612 - 25);
}

int main(int argc, char** argv) {
    // Before the application exists, as a desktop set to 200 % would.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
