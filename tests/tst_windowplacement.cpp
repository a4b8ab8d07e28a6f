#include "shell/windowplacement.h"

#include <QTest>

Q_DECLARE_METATYPE(QMargins)

// Where the main window opens: centred by its frame, and on a screen smaller
// than the window with its title bar and toolbar on the screen.
class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
};

namespace {
const QSize Client(792, 566);
const QSize Least(400, 450);
const QMargins Frame(4, 30, 4, 4); // 800 x 600 outside
} // namespace

void WindowPlacementTest::placement_data() {
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("centred by the frame") << Frame << QRect(0, 0, 1280, 800) << QRect(240, 100, 800, 600);
    QTest::newRow("thin frame") << QMargins(1, 20, 1, 1) << QRect(0, 0, 1280, 800)
                                << QRect(243, 106, 794, 587);
    QTest::newRow("second screen below a panel")
        << Frame << QRect(1280, 24, 1920, 1056) << QRect(1840, 252, 800, 600);
    QTest::newRow("screen just the size") << Frame << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    // 1280 x 800 at a scale of 2: the frame shrinks to the width, and down to
    // the least height; the rest hangs off the bottom.
    QTest::newRow("smaller than the window") << Frame << QRect(0, 0, 640, 400) << QRect(0, 0, 640, 484);
    QTest::newRow("smaller, below a panel") << Frame << QRect(0, 30, 640, 370) << QRect(0, 30, 640, 484);
    QTest::newRow("only too low") << Frame << QRect(0, 0, 1920, 500) << QRect(560, 0, 800, 500);
    QTest::newRow("narrower than the least width")
        << Frame << QRect(100, 0, 300, 1000) << QRect(100, 200, 408, 600);
}

void WindowPlacementTest::placement() {
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    const QRect got = placeWindowFrame(Client, Least, frame, available);
    QCOMPARE(got, placed);
    // The title bar's corner is always on the screen.
    QVERIFY(available.contains(got.topLeft()));
}

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
