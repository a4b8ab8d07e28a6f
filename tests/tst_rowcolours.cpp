// The report lists' row colours under the desktop's palette: a light palette
// draws the rows as they always were; under a dark one every text of the
// site and history tables, the trend arrows included, reads against its
// row's background, measured on the pixels drawn.
#include "common/colourcontrast.h"
#include "common/ui/windowfont.h"
#include "sites/reporttablemodel.h"
#include "sites/rowcolours.h"
#include "sites/sitesortfilter.h"
#include "sites/ui/reportlistview.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(ReportTableModel::Kind)

namespace {

QPalette paletteOf(const QColor& window, const QColor& base, const QColor& text) {
    QPalette p = QApplication::style()->standardPalette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, base);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Text, text);
    }
    return p;
}

// A table as the window has one: the site list under its sort proxy, or the
// history list; rows 1 and 3 reached by a run, cells with arrows alone and
// arrows before numbers.
struct Table {
    explicit Table(ReportTableModel::Kind kind)
        : rows(kind), view(kind == ReportTableModel::Kind::Sites ? 0 : 154) {
        for (int r = 0; r < 4; ++r)
            rows.appendRow(QString::number(r + 1), QStringLiteral("www.example%1.com").arg(r),
                           QStringLiteral("2026-12-13 10:00:00"),
                           {QStringLiteral("↑"), QStringLiteral("↓"), QStringLiteral("↑1234"),
                            QStringLiteral("↓56"), QStringLiteral("?"), QStringLiteral("-")});
        rows.setImageIndex(1, 1);
        rows.setImageIndex(3, 1);
        view.setFont(windowFont());
        if (kind == ReportTableModel::Kind::Sites) {
            sorter = std::make_unique<SiteSortFilter>();
            sorter->setSourceModel(&rows);
            view.setModel(sorter.get());
        } else {
            view.setModel(&rows);
        }
        view.resize(790, 120);
    }
    ReportTableModel rows;
    std::unique_ptr<SiteSortFilter> sorter;
    ReportListView view;
};

// A cell as drawn: its background (the commonest colour inside its grid
// lines) and the drawn pixel least like it, which is the text's own colour
// where a glyph covers a whole pixel.
struct Cell {
    QColor background;
    QColor text;
    double contrast = 1.0;
};

Cell measure(const QImage& image, const QRect& cellRect) {
    const QRect inside = cellRect.adjusted(1, 1, -2, -2) & image.rect();
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    Cell cell;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            cell.background = QColor(it.key());
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = colourcontrast::contrastRatio(QColor(it.key()), cell.background);
        if (c > cell.contrast) {
            cell.contrast = c;
            cell.text = QColor(it.key());
        }
    }
    return cell;
}

} // namespace

class RowColoursTest : public QObject {
    Q_OBJECT
private slots:
    void contrastRatio_data();
    void contrastRatio();
    void lightPalettesKeepTheLightSet_data();
    void lightPalettesKeepTheLightSet();
    void lightTableDrawsAsBefore();
    void darkTablesRead_data();
    void darkTablesRead();
    void followsTheApplicationPalette();
};

void RowColoursTest::contrastRatio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("either way round") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("the same") << QColor(120, 30, 200) << QColor(120, 30, 200) << 1.0;
    QTest::newRow("blue on white") << QColor(0, 0, 255) << QColor(Qt::white) << 8.59;
    QTest::newRow("mid grey on white") << QColor(118, 118, 118) << QColor(Qt::white) << 4.54;
}

void RowColoursTest::contrastRatio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(colourcontrast::contrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(colourcontrast::contrastRatio(a, b))));
}

void RowColoursTest::lightPalettesKeepTheLightSet_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("the style's own") << QApplication::style()->standardPalette();
    QTest::newRow("tinted light") << paletteOf(QColor(230, 235, 240), QColor(250, 252, 255),
                                               QColor(20, 20, 40));
}

void RowColoursTest::lightPalettesKeepTheLightSet() {
    QFETCH(QPalette, palette);
    QVERIFY(!colourcontrast::isDark(palette));
    QVERIFY(rowcolours::forPalette(palette) == ReportTableModel::RowColours{});
}

// The rows as they always were: grey and white backgrounds, blue text on the
// rows a run reached.
void RowColoursTest::lightTableDrawsAsBefore() {
    Table t(ReportTableModel::Kind::Sites);
    t.view.setPalette(QApplication::style()->standardPalette());
    t.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.view));
    const QImage image = t.view.viewport()->grab().toImage();
    const int dateColumn = ReportTableModel::Date + 1;
    for (int row = 0; row < 4; ++row) {
        const Cell cell = measure(image, t.view.visualRect(t.view.model()->index(row, dateColumn)));
        QCOMPARE(cell.background, row % 2 == 0 ? QColor(247, 245, 243) : QColor(255, 255, 255));
        if (row % 2 == 1)
            QCOMPARE(cell.text, QColor(0, 0, 255));
    }
}

void RowColoursTest::darkTablesRead_data() {
    QTest::addColumn<ReportTableModel::Kind>("kind");
    QTest::addColumn<QPalette>("palette");
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {
        {"grey dark", paletteOf(QColor(49, 54, 59), QColor(35, 38, 41), QColor(239, 240, 241))},
        {"black", paletteOf(QColor(0, 0, 0), QColor(0, 0, 0), QColor(255, 255, 255))},
        {"navy", paletteOf(QColor(20, 30, 60), QColor(15, 25, 55), QColor(210, 220, 255))},
        // Its own text hardly reads on its base: the dark set is used.
        {"dim", paletteOf(QColor(70, 70, 70), QColor(70, 70, 70), QColor(150, 150, 150))},
        {"mid grey base", paletteOf(QColor(90, 90, 90), QColor(95, 95, 95), QColor(255, 255, 255))},
    };
    for (const auto& p : palettes) {
        QTest::addRow("sites, %s", p.name) << ReportTableModel::Kind::Sites << p.palette;
        QTest::addRow("history, %s", p.name) << ReportTableModel::Kind::History << p.palette;
    }
}

void RowColoursTest::darkTablesRead() {
    QFETCH(ReportTableModel::Kind, kind);
    QFETCH(QPalette, palette);
    QVERIFY(colourcontrast::isDark(palette));
    Table t(kind);
    t.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.view));
    t.view.setPalette(palette);
    const QImage image = t.view.viewport()->grab().toImage();
    const QAbstractItemModel* shown = t.view.model();
    QColor firstBackground;
    for (int row = 0; row < shown->rowCount(); ++row) {
        for (int column = 1; column < shown->columnCount(); ++column) {
            const QModelIndex index = shown->index(row, column);
            const Cell cell = measure(image, t.view.visualRect(index));
            const QByteArray where =
                QStringLiteral("row %1, column %2 \"%3\": %4 on %5 is %6")
                    .arg(row)
                    .arg(column)
                    .arg(index.data().toString(), cell.text.name(), cell.background.name())
                    .arg(cell.contrast)
                    .toUtf8();
            QVERIFY2(cell.contrast >= colourcontrast::ReadableContrast, where.constData());
            // The rows are dark, not the light set under light text.
            QVERIFY2(colourcontrast::relativeLuminance(cell.background) < 0.2, where.constData());
        }
        const QColor background =
            measure(image, t.view.visualRect(shown->index(row, ReportTableModel::Date + 1))).background;
        if (row == 0)
            firstBackground = background;
        // Every other row stands out, as in the light set.
        QCOMPARE(background == firstBackground, row % 2 == 0);
    }
}

// The tables follow the desktop when its palette changes, and go back to the
// light set with it.
void RowColoursTest::followsTheApplicationPalette() {
    const QPalette light = QApplication::palette();
    Table sites(ReportTableModel::Kind::Sites);
    Table history(ReportTableModel::Kind::History);
    sites.view.show();
    history.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sites.view));
    QVERIFY(sites.rows.rowColours() == ReportTableModel::RowColours{});
    const QPalette dark = paletteOf(QColor(49, 54, 59), QColor(35, 38, 41), QColor(239, 240, 241));
    QApplication::setPalette(dark);
    QTRY_VERIFY(sites.rows.rowColours() == rowcolours::forPalette(dark));
    QTRY_VERIFY(history.rows.rowColours() == rowcolours::forPalette(dark));
    QVERIFY(!(sites.rows.rowColours() == ReportTableModel::RowColours{}));
    QApplication::setPalette(light);
    QTRY_VERIFY(sites.rows.rowColours() == ReportTableModel::RowColours{});
    QTRY_VERIFY(history.rows.rowColours() == ReportTableModel::RowColours{});
}

QTEST_MAIN(RowColoursTest)
#include "tst_rowcolours.moc"
