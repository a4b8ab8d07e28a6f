/*
 * Drives the chart's JPEG export through the main window's N16Click handler, with the fixture's
 * fake platform answering the save dialog and collecting message boxes. Before each test, init
 * lays a database with one four-point series, makes a fresh temporary output folder and shows the
 * window. A test then sets the dialog's answer, triggers the export, and reads the written file
 * back through libjpeg to check the header facts, quantisation tables and pixels. The failure
 * cases check for one error box, and that the folder holds nothing new or still holds the old
 * bytes.
 */
#include "tst_chartfixture.h"

#include "chart/ui/chartwidget.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <jpeglib.h>
#include <sys/resource.h>

namespace {

// The jpeg_error_mgr must stay the first member: libjpeg only keeps a pointer to pub in
// cinfo->err, and jumpBack casts that pointer back to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf back;
};

// Replaces libjpeg's default error_exit, which ends the process. Jumping back to the setjmp in
// decode turns a corrupt or truncated file into ok == false, so a test fails instead of the whole
// run aborting.
void jumpBack(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->back, 1);
}

using QuantTables = std::array<std::array<UINT16, DCTSIZE2>, 2>;

// Header facts are captured before decompression and the RGB pixels after it. ok is set to true
// only once every scanline has been read.
struct Decoded {
    bool ok = false;
    bool jfif = false;
    bool progressive = false;
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    QuantTables quant{};
    QImage image;
};

// Reads a file the way any viewer would, through libjpeg.
Decoded decode(const QByteArray& bytes) {
    Decoded d;
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The error manager is wired in before jpeg_create_decompress, so errors raised while creating
    // the decompressor also reach jumpBack.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jumpBack;
    // setjmp returns 0 on the first pass and nonzero after jumpBack's longjmp, which lands here to
    // release the decompressor.
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        d.ok = false;
        return d;
    }
    jpeg_create_decompress(&cinfo);
    // The memory source reads straight from the QByteArray's buffer, so bytes must outlive cinfo
    // until jpeg_destroy_decompress.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    d.jfif = cinfo.saw_JFIF_marker;
    d.progressive = cinfo.progressive_mode;
    d.width = int(cinfo.image_width);
    d.height = int(cinfo.image_height);
    d.components = cinfo.num_components;
    d.colorSpace = cinfo.jpeg_color_space;
    // Only table slots 0 and 1 are copied. A slot the file leaves empty keeps the zeros from
    // quant{}, so such a file cannot equal Quality80Tables.
    for (int t = 0; t < 2; ++t)
        if (cinfo.quant_tbl_ptrs[t])
            std::copy_n(cinfo.quant_tbl_ptrs[t]->quantval, DCTSIZE2, d.quant[size_t(t)].begin());
    // Asking for RGB output gives three bytes per pixel, which matches the layout of a
    // Format_RGB888 row.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.image = QImage(d.width, d.height, QImage::Format_RGB888);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded one at a time into each QImage scanline because QImage pads rows to
        // four bytes. A 790-pixel row is 2370 bytes of data but 2372 in the image, so the image
        // cannot take one contiguous block.
        JSAMPROW row = d.image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    d.ok = true;
    return d;
}

// The quantisation tables of quality 80, in natural (row) order: the
// luminance and chrominance tables of the JPEG standard (ITU T.81, Annex K.1)
// scaled the IJG way, (q * 40 + 50) / 100 within 1..255 (scale 200 - 2 * 80).
const QuantTables Quality80Tables = {{
    {6,  4,  4,  6,  10, 16, 20, 24, 5,  5,  6,  8,  10, 23, 24, 22, 6,  5,  6,  10, 16, 23,
     28, 22, 6,  7,  9,  12, 20, 35, 32, 25, 7,  9,  15, 22, 27, 44, 41, 31, 10, 14, 22, 26,
     32, 42, 45, 37, 20, 26, 31, 35, 41, 48, 48, 40, 29, 37, 38, 39, 45, 40, 41, 40},
    {7,  7,  10, 19, 40, 40, 40, 40, 7,  8,  10, 26, 40, 40, 40, 40, 10, 10, 22, 40, 40, 40,
     40, 40, 19, 26, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
     40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
}};

// Accepts any pixel with strong red and blue and weak green. The thresholds are loose because JPEG
// is lossy, and an exact colour match would miss the blurred line. Returns on the first hit.
bool hasLineColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() > 200)
                return true;
        }
    return false;
}

// Lists folders, hidden and system entries as well as plain files, so any leftover temporary or
// partial file from a save shows up in the comparisons.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class ChartExportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void exportsBaselineJpegOfTheChart();
    void cancelWritesNothing();
    void nameWithoutExtensionGetsJpg();
    void existingFileIsReplaced();
    void folderThatIsAFileShowsErrorAndLeavesNothing();
    void failedWriteKeepsTheOldPicture();
    void exportIsTheWidgetsDrawingWithItsGap();

private:
    // fx and out are rebuilt by init before every test, so no test sees another's database, window
    // or output files.
    std::unique_ptr<ChartFixture> fx;
    std::unique_ptr<QTemporaryDir> out;
    QString target(const QString& name) const { return out->filePath(name); }
};

// Qt Test runs init before each test slot. The window must be exposed before the tests measure
// widget sizes or grab pixels.
void ChartExportTest::init() {
    fx = std::make_unique<ChartFixture>();
    fx->createDatabase();
    fx->addSeries(QStringLiteral("a.com"), "baidu", {100, 250, 200, 400});
    out = std::make_unique<QTemporaryDir>();
    TForm1& f = fx->form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
}

void ChartExportTest::exportsBaselineJpegOfTheChart() {
    TForm1& f = fx->form();
    // The chart's initial size, which the first export must reproduce exactly.
    QCOMPARE(part<ChartWidget>(f, "Chart1")->size(), QSize(790, 185));

    // Before any curve: the initial look, no line.
    fx->platform.saveAnswer = target(QStringLiteral("first.jpg"));
    // The first export happens before any curve is drawn.
    f.N16Click();
    QCOMPARE(fx->platform.saveRequests.size(), 1);
    const Platform::SaveRequest request = fx->platform.saveRequests.first();
    // The dialog offers no file name when nothing has been saved yet.
    QCOMPARE(request.fileName, QString());
    QCOMPARE(request.filterTitle, QStringLiteral("JPEG Image File (*.jpg)"));
    QCOMPARE(request.pattern, QStringLiteral("*.jpg"));
    QCOMPARE(request.defaultSuffix, QStringLiteral("jpg"));
    const Decoded first = decode(testdata::readFile(target(QStringLiteral("first.jpg"))));
    QVERIFY(first.ok);
    QVERIFY(first.jfif);
    QVERIFY(!first.progressive);
    QCOMPARE(first.width, 790);
    QCOMPARE(first.height, 185);
    QCOMPARE(first.components, 3);
    QCOMPARE(first.colorSpace, JCS_YCbCr);
    // The file must carry exactly the quality-80 tables, not merely decode.
    QVERIFY(first.quant == Quality80Tables);
    QVERIFY(!hasLineColour(first.image));

    // After a draw and a wider window: the curve, at the chart's new size; the
    // dialog offers the last name.
    inside(f).history_site = QStringLiteral("a.com");
    inside(f).DrawHistoryCurve();
    // Widening the window by 110 pixels widens the chart from 790 to 898, while its height stays
    // 185. QTRY_COMPARE waits for the layout to settle.
    f.resize(900, 600);
    QTRY_COMPARE(part<ChartWidget>(f, "Chart1")->size(), QSize(898, 185));
    fx->platform.saveAnswer = target(QStringLiteral("second.jpg"));
    f.N16Click();
    // The second dialog proposes the path of the previous save.
    QCOMPARE(fx->platform.saveRequests.last().fileName, target(QStringLiteral("first.jpg")));
    const Decoded second = decode(testdata::readFile(target(QStringLiteral("second.jpg"))));
    QVERIFY(second.ok);
    QCOMPARE(QSize(second.width, second.height), QSize(898, 185));
    QVERIFY(hasLineColour(second.image));
    QVERIFY(fx->platform.messages.isEmpty());
}

// A cancelled dialog (nullopt) must write nothing and leave sd empty. After a real save, a later
// cancel must keep that file byte for byte and leave sd on its path.
void ChartExportTest::cancelWritesNothing() {
    TForm1& f = fx->form();
    fx->platform.saveAnswer = std::nullopt;
    f.N16Click();
    QCOMPARE(filesIn(out->path()), QStringList());
    QCOMPARE(inside(f).sd, QString());

    fx->platform.saveAnswer = target(QStringLiteral("kept.jpg"));
    f.N16Click();
    // These bytes are taken before the curve is drawn, so a second write after the draw would
    // differ from them.
    const QByteArray saved = testdata::readFile(target(QStringLiteral("kept.jpg")));
    inside(f).history_site = QStringLiteral("a.com");
    inside(f).DrawHistoryCurve();
    fx->platform.saveAnswer = std::nullopt;
    f.N16Click();
    QCOMPARE(fx->platform.saveRequests.last().fileName, target(QStringLiteral("kept.jpg")));
    QCOMPARE(testdata::readFile(target(QStringLiteral("kept.jpg"))), saved);
    QCOMPARE(filesIn(out->path()), QStringList{QStringLiteral("kept.jpg")});
    QCOMPARE(inside(f).sd, target(QStringLiteral("kept.jpg")));
    QVERIFY(fx->platform.messages.isEmpty());
}

void ChartExportTest::nameWithoutExtensionGetsJpg() {
    TForm1& f = fx->form();
    fx->platform.saveAnswer = target(QStringLiteral("bare"));
    f.N16Click();
    // A name without an extension is saved with .jpg added, and sd records the full name.
    QCOMPARE(filesIn(out->path()), QStringList{QStringLiteral("bare.jpg")});
    QVERIFY(decode(testdata::readFile(target(QStringLiteral("bare.jpg")))).ok);
    QCOMPARE(inside(f).sd, target(QStringLiteral("bare.jpg")));
}

void ChartExportTest::existingFileIsReplaced() {
    TForm1& f = fx->form();
    {
        QFile old(target(QStringLiteral("chart.jpg")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is 50000 bytes of 'x', so any leftover tail or failure to truncate would
        // show.
        old.write(QByteArray(50000, 'x'));
    }
    fx->platform.saveAnswer = target(QStringLiteral("chart.jpg"));
    f.N16Click();
    const QByteArray bytes = testdata::readFile(target(QStringLiteral("chart.jpg")));
    // FF D8 is the JPEG start-of-image marker, so the new file starts fresh rather than being
    // appended to.
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    QVERIFY(decode(bytes).ok);
    QCOMPARE(filesIn(out->path()), QStringList{QStringLiteral("chart.jpg")});
    QVERIFY(fx->platform.messages.isEmpty());
}

// Permissions do not stop root, who runs these tests; a folder that is really
// a plain file stops everyone.
void ChartExportTest::folderThatIsAFileShowsErrorAndLeavesNothing() {
    TForm1& f = fx->form();
    {
        QFile blocker(target(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    fx->platform.saveAnswer = target(QStringLiteral("blocker/chart.jpg"));
    // The export runs through f.guarded, and the checks below expect exactly one error box naming
    // the file.
    f.guarded([&] { f.N16Click(); });
    QCOMPARE(fx->platform.messages.size(), 1);
    const FakePlatform::Message& box = fx->platform.messages.first();
    QCOMPARE(box.caption, AppTitle);
    QCOMPARE(box.icon, Platform::Icon::Error);
    QCOMPARE(box.buttons, Platform::Buttons::Ok);
    QVERIFY(box.text.contains(QStringLiteral("chart.jpg")));
    // Only the blocking file remains, and its content is unchanged.
    QCOMPARE(filesIn(out->path()), QStringList{QStringLiteral("blocker")});
    QCOMPARE(testdata::readFile(target(QStringLiteral("blocker"))), QByteArray("not a folder"));
}

// A write that fails part-way (a full disk, made here with a file size
// limit) leaves the picture that was there and no partial file.
void ChartExportTest::failedWriteKeepsTheOldPicture() {
    TForm1& f = fx->form();
    fx->platform.saveAnswer = target(QStringLiteral("chart.jpg"));
    f.N16Click();
    const QByteArray before = testdata::readFile(target(QStringLiteral("chart.jpg")));
    // The first save must exceed the 2048-byte limit set below, so the second write is cut off
    // part-way.
    QVERIFY(before.size() > 2048);

    inside(f).history_site = QStringLiteral("a.com");
    inside(f).DrawHistoryCurve();
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ stops the size limit from killing the test process. With the signal
    // ignored, a write past the limit fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 2048;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    f.guarded([&] { f.N16Click(); });
    // The limit and handler are restored before any QCOMPARE, because a failing compare returns
    // from the slot and would otherwise leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(fx->platform.messages.size(), 1);
    QCOMPARE(fx->platform.messages.first().icon, Platform::Icon::Error);
    QCOMPARE(testdata::readFile(target(QStringLiteral("chart.jpg"))), before);
    QCOMPARE(filesIn(out->path()), QStringList{QStringLiteral("chart.jpg")});
}

// The export paints what the widget shows, pixel for pixel; a stretch of
// "-", "?" and nothing measured is a break in the exported line.
void ChartExportTest::exportIsTheWidgetsDrawingWithItsGap() {
    // Seven points, indices 0 to 6. The values at 2, 3 and 4 are the ones that become the gap.
    fx->addSeries(QStringLiteral("gap.com"), "baidu", {100, 200, -1, std::nullopt, -2, 300, 400});
    TForm1& f = fx->form();
    inside(f).history_site = QStringLiteral("gap.com");
    inside(f).DrawHistoryCurve();
    ChartWidget* chart = part<ChartWidget>(f, "Chart1");
    // The widget's on-screen grab and the image the export paints must match pixel for pixel once
    // both are in RGB32.
    QCOMPARE(chart->grab().toImage().convertToFormat(QImage::Format_RGB32),
             chart->snapshot().convertToFormat(QImage::Format_RGB32));

    fx->platform.saveAnswer = target(QStringLiteral("gap.jpg"));
    f.N16Click();
    const Decoded saved = decode(testdata::readFile(target(QStringLiteral("gap.jpg"))));
    QVERIFY(saved.ok);
    const ChartGeometry g = chart->geometryNow();
    const auto& points = chart->model()->points();
    QCOMPARE(int(points.size()), 7);
    // The plot's columns from one point's X to another's, a margin off each.
    auto between = [&](size_t from, size_t to, int margin) {
        const int left = qRound(g.mapX(points[from].x)) + margin;
        const int right = qRound(g.mapX(points[to].x)) - margin;
        return saved.image.copy(QRect(left, g.plot.top() + 1, right - left, g.plot.height() - 2));
    };
    QVERIFY(hasLineColour(between(0, 1, 3)));
    // Between points 1 and 5 lies only the gap. The wider 8-pixel margin keeps the ends of the
    // neighbouring pieces, and their JPEG blur, out of the crop.
    QVERIFY(!hasLineColour(between(1, 5, 8)));
    QVERIFY(hasLineColour(between(5, 6, 3)));
    QVERIFY(fx->platform.messages.isEmpty());
}

// QTEST_MAIN creates the application object that the widgets need and runs every private slot in
// order.
QTEST_MAIN(ChartExportTest)
#include "tst_chartexport.moc"
