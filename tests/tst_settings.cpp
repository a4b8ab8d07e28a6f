/*
 * Checks the settings store and the main window's use of it. A settings file that is missing,
 * empty, garbled, replaced by a folder, unreadable or full of out-of-range values must load as
 * defaults and still let the window open and close. Typed values must survive a save and reload,
 * and values outside their key are refused. The file must get owner-only permissions, and a saved
 * window rectangle is restored only when it fits a screen. Window tests build a WindowFixture, lay
 * out sites, and pair each form() with close() and dropForm(); the fixture's platform records
 * messages and file dialog requests and supplies the dialogs' answers.
 */
#include "shell/settings.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <curl/curl.h>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

using Key = Settings::Key;

// The ways a settings file can be bad before it is read; Missing leaves the path untouched, so the
// file simply does not exist.
enum class Spoil { Missing, Empty, Garbage, Folder, Unreadable, OutOfRange };

// A failing QVERIFY here returns only from this helper; the failure is still recorded, but the
// calling test keeps running.
void spoil(const QString& path, Spoil how) {
    switch (how) {
    case Spoil::Missing:
        break;
    case Spoil::Empty:
        QVERIFY(testdata::writeFile(path, {}));
        break;
    case Spoil::Garbage: {
        // The prefix begins with a NUL byte, so its length comes from sizeof minus the terminator
        // rather than from a C-string constructor, which would stop at that NUL.
        static const char start[] = "\x00\xff\xfe[window\n=\n==x\n\x01\x02width\n[[[]]]\nwindow/width\n";
        QByteArray junk(start, sizeof start - 1);
        // 37 is odd, so (i * 37) & 0xff visits each of the 256 byte values exactly once; for
        // example i = 1 gives 37 and i = 7 gives 259 & 255 = 3.
        for (int i = 0; i < 256; ++i)
            junk += char((i * 37) & 0xff);
        QVERIFY(testdata::writeFile(path, junk));
        break;
    }
    case Spoil::Folder:
        // A directory now sits where the file should be; the file inside lets the test confirm
        // afterwards that the directory and its contents were left alone.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(testdata::writeFile(path + QStringLiteral("/inside"), "x"));
        break;
    case Spoil::Unreadable:
        QVERIFY(testdata::writeFile(path, "[sources]\nbaidu=false\nyahoo=true\n"));
        // An empty Permissions value clears every bit, so an ordinary user cannot open the file;
        // root still can, which is why the test skips that case.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        break;
    case Spoil::OutOfRange:
        // Each value is either not of its key's type or beyond its range, and isDefault must still
        // hold after loading, so every one of these values has to be dropped on load.
        QVERIFY(testdata::writeFile(path, "[window]\nx=abc\ny=99999999999\nwidth=-5\nheight=20000000\n"
                                          "maximized=perhaps\nsiteColumns=\"10,-3,40\"\n"
                                          "historyColumns=\"1,2,x\"\n"
                                          "[sources]\nbaidu=2\ngoogle=yes\n"
                                          "[proxy]\ntype=ftp\nport=70000\n"));
        break;
    }
}

// True only when every checked key holds what a fresh Settings reports: zero geometry, not
// maximized, no column widths, sources 0 and 1 on and source 2 off, proxy type "none", port 0, and
// an empty import folder and skipped version.
bool isDefault(const Settings& s) {
    return s.intValue(Key::WindowWidth) == 0 && s.intValue(Key::WindowHeight) == 0 &&
           s.intValue(Key::WindowX) == 0 && s.intValue(Key::WindowY) == 0 &&
           !s.boolValue(Key::WindowMaximized) && s.widths(Key::SiteColumns).isEmpty() &&
           s.widths(Key::HistoryColumns).isEmpty() && s.boolValue(Settings::sourceKey(0)) &&
           s.boolValue(Settings::sourceKey(1)) && !s.boolValue(Settings::sourceKey(2)) &&
           s.text(Key::ProxyType) == QLatin1String("none") && s.intValue(Key::ProxyPort) == 0 &&
           s.text(Key::ImportFolder).isEmpty() && s.text(Key::SkippedVersion).isEmpty();
}

// Finds a named descendant of type T and warns with that name on a miss, so the log names the
// child that is absent before the caller uses the result.
template <class T> T* child(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // libcurl's global init has to run before any other curl call, and this runs once before every
    // test.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void badFileGivesDefaultsAndAWorkingStart_data();
    void badFileGivesDefaultsAndAWorkingStart();
    void valuesComeBack();
    void refusesValuesOutsideTheirKey_data();
    void refusesValuesOutsideTheirKey();
    void newFileIsForItsOwnerOnly();
    void folderInPlaceIsNotWritten();
    void restoredWindowRect_data();
    void restoredWindowRect();
    void suggestedNames_data();
    void suggestedNames();
    void restartBringsBackWhatTheUserSet();
};

// The enum is passed as an int so the data column needs no metatype registration; the test casts
// it back with Spoil(how).
void SettingsTest::badFileGivesDefaultsAndAWorkingStart_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("missing") << int(Spoil::Missing);
    QTest::newRow("empty") << int(Spoil::Empty);
    QTest::newRow("garbage") << int(Spoil::Garbage);
    QTest::newRow("a folder in its place") << int(Spoil::Folder);
    QTest::newRow("unreadable") << int(Spoil::Unreadable);
    QTest::newRow("values out of range") << int(Spoil::OutOfRange);
}

void SettingsTest::badFileGivesDefaultsAndAWorkingStart() {
    QFETCH(int, how);
#ifdef Q_OS_WIN
    if (Spoil(how) == Spoil::Unreadable)
        QSKIP("permission bits cannot take a file's reading away on Windows");
#else
    // A process running as root ignores permission bits, so the Unreadable row would read the file
    // anyway and prove nothing.
    if (Spoil(how) == Spoil::Unreadable && ::geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");
#endif
    WindowFixture fx;
    // A single laid site gives the table exactly one row, which is checked below whatever state
    // the settings file was in.
    fx.lay({QStringLiteral("a.example")});
    const QString path = fx.platform.path(Settings::fileName());
    spoil(path, Spoil(how));
    // The spoiled file must read as defaults on its own, before any window is opened.
    QVERIFY(isDefault(Settings(path)));

    // The site list bytes are captured now so the test can prove that closing the window leaves
    // them unchanged.
    const QByteArray config = testdata::readFile(fx.configXml());
    TForm1& form = fx.form();
    // Fails if any message was shown; QList::value(0) yields an empty item when the list is empty,
    // so the text expression is valid in every case.
    QVERIFY2(fx.platform.messages.isEmpty(), qPrintable(fx.platform.messages.value(0).text));
    QVERIFY(child<QCheckBox>(form, "baidu")->isChecked());
    QVERIFY(child<QCheckBox>(form, "google")->isChecked());
    QVERIFY(!child<QCheckBox>(form, "yahoo")->isChecked());
    QCOMPARE(child<QTableView>(form, "lv")->model()->rowCount(), 1);
    // Closing writes the settings where it can; it never touches the site list.
    form.close();
    fx.dropForm();
    // The site list must be byte-for-byte what it was before the window opened.
    QCOMPARE(testdata::readFile(fx.configXml()), config);
    QVERIFY(fx.platform.messages.isEmpty());
    // Only the Folder row has a file inside the path; it must survive, which shows that nothing
    // replaced or emptied the directory.
    if (Spoil(how) == Spoil::Folder)
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/inside")));
}

// Sets values of each kind, saves, then compares them through a second Settings on the same path;
// the folder and password contain quotes, commas, semicolons, '=', '#' and non-ASCII text, so the
// file format must keep them intact.
void SettingsTest::valuesComeBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(Settings::fileName());
    Settings s(path);
    QVERIFY(s.setValue(Key::WindowX, -1200));
    QVERIFY(s.setValue(Key::WindowWidth, 640));
    QVERIFY(s.setValue(Key::WindowMaximized, true));
    // The zero width and the order of the list must both come back unchanged.
    s.setWidths(Key::SiteColumns, {40, 120, 0, 77});
    QVERIFY(s.setValue(Settings::sourceKey(0), false));
    QVERIFY(s.setValue(Settings::sourceKey(5), true));
    const QString folder = QStringLiteral("/tmp/站点, \"quoted\"; =x");
    QVERIFY(s.setValue(Key::CsvFolder, folder));
    QVERIFY(s.setValue(Key::SkippedVersion, QStringLiteral("2.0 beta")));
    QVERIFY(s.setValue(Key::ProxyType, QStringLiteral("socks5")));
    QVERIFY(s.setValue(Key::ProxyPort, 1080));
    QVERIFY(s.setValue(Key::ProxyPassword, QStringLiteral("p=ss;w,rd#1")));
    QString error;
    // save reports its failure text through the pointer, and QVERIFY2 prints that text if the save
    // fails.
    QVERIFY2(s.save(&error), qPrintable(error));

    const Settings back(path);
    QCOMPARE(back.intValue(Key::WindowX), -1200);
    QCOMPARE(back.intValue(Key::WindowWidth), 640);
    QCOMPARE(back.boolValue(Key::WindowMaximized), true);
    QCOMPARE(back.widths(Key::SiteColumns), (QList<int>{40, 120, 0, 77}));
    QCOMPARE(back.boolValue(Settings::sourceKey(0)), false);
    QCOMPARE(back.boolValue(Settings::sourceKey(5)), true);
    // sourceKey(1) was never set, so it reads as its default of true after the reload.
    QCOMPARE(back.boolValue(Settings::sourceKey(1)), true);
    QCOMPARE(back.text(Key::CsvFolder), folder);
    QCOMPARE(back.text(Key::SkippedVersion), QStringLiteral("2.0 beta"));
    QCOMPARE(back.text(Key::ProxyType), QStringLiteral("socks5"));
    QCOMPARE(back.intValue(Key::ProxyPort), 1080);
    QCOMPARE(back.text(Key::ProxyPassword), QStringLiteral("p=ss;w,rd#1"));
}

void SettingsTest::refusesValuesOutsideTheirKey_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("value");
    // Each row pairs a key with a value it must refuse; for the port, both 65536 and -1 fall
    // outside the accepted range.
    QTest::newRow("port above 65535") << int(Key::ProxyPort) << QVariant(65536);
    QTest::newRow("negative port") << int(Key::ProxyPort) << QVariant(-1);
    QTest::newRow("unknown proxy type") << int(Key::ProxyType) << QVariant(QStringLiteral("ftp"));
    QTest::newRow("negative width") << int(Key::WindowWidth) << QVariant(-10);
    QTest::newRow("not a number") << int(Key::WindowX) << QVariant(QStringLiteral("left"));
    QTest::newRow("not a flag") << int(Settings::sourceKey(0)) << QVariant(QStringLiteral("maybe"));
    QTest::newRow("width list with a word") << int(Key::SiteColumns) << QVariant(QStringLiteral("10,x"));
}

// A refused value must also leave the stored value untouched, so the value read before the attempt
// is compared with the value read after it.
void SettingsTest::refusesValuesOutsideTheirKey() {
    QFETCH(int, key);
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    Settings s(dir.filePath(Settings::fileName()));
    const QVariant before = s.value(Key(key));
    QVERIFY(!s.setValue(Key(key), value));
    QCOMPARE(s.value(Key(key)), before);
}

// A file created by Settings must be readable and writable by its owner only; Qt reports the User
// bits alongside the Owner bits for a file the process itself owns.
void SettingsTest::newFileIsForItsOwnerOnly() {
#ifdef Q_OS_WIN
    QSKIP("on Windows the file is private through the user's own AppData folder, not permission bits");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(Settings::fileName());
    Settings s(path);
    QVERIFY(s.setValue(Key::ProxyPassword, QStringLiteral("secret")));
    QVERIFY(s.save());
    QCOMPARE(QFileInfo(path).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser);
    // A file the user made otherwise keeps its permissions.
    const QString other = dir.filePath(QStringLiteral("other.ini"));
    // A file written by hand gets group and other read permission, so a later save can be checked
    // against that wider mode.
    QVERIFY(testdata::writeFile(other, "[proxy]\nhost=h\n"));
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(other, mode));
    Settings o(other);
    QCOMPARE(o.text(Key::ProxyHost), QStringLiteral("h"));
    QVERIFY(o.setValue(Key::ProxyPort, 3128));
    QVERIFY(o.save());
    // Saving over an existing file keeps its mode instead of narrowing it to owner-only.
    QCOMPARE(QFileInfo(other).permissions(), mode);
    QCOMPARE(Settings(other).intValue(Key::ProxyPort), 3128);
}

// When a directory occupies the path, save returns false with an error that names settings.ini,
// and it writes nothing into the directory.
void SettingsTest::folderInPlaceIsNotWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(Settings::fileName());
    QVERIFY(QDir().mkpath(path));
    Settings s(path);
    QVERIFY(s.setValue(Key::WindowWidth, 500));
    QString error;
    QVERIFY(!s.save(&error));
    QVERIFY(error.contains(QStringLiteral("settings.ini")));
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QDir(path).isEmpty());
}

// The screens are 0..1920 by 1040 and 1920..3200 by 1024. For example, 1500 + 800 = 2300 crosses x
// = 1920, x = 4000 lies past 3200, 1300 is wider than the second screen's 1280, and 100x80 is
// below the 300x200 minimum.
void SettingsTest::restoredWindowRect_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<bool>("restored");
    QTest::newRow("on the first screen") << QRect(10, 20, 700, 500) << true;
    QTest::newRow("on the second screen") << QRect(1930, 40, 800, 600) << true;
    QTest::newRow("across both screens") << QRect(1500, 40, 800, 600) << false;
    QTest::newRow("on a screen that is gone") << QRect(4000, 40, 800, 600) << false;
    QTest::newRow("left of every screen") << QRect(-900, 40, 800, 600) << false;
    QTest::newRow("larger than its screen") << QRect(1920, 0, 1300, 800) << false;
    QTest::newRow("smaller than the window may be") << QRect(10, 10, 100, 80) << false;
    QTest::newRow("never saved") << QRect(0, 0, 0, 0) << false;
}

void SettingsTest::restoredWindowRect() {
    QFETCH(QRect, saved);
    QFETCH(bool, restored);
    const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    // The leading :: selects the free function, because inside this member the unqualified name
    // refers to the test slot itself.
    const std::optional<QRect> r = ::restoredWindowRect(saved, screens, QSize(300, 200));
    QCOMPARE(r.has_value(), restored);
    // A restored rectangle must equal the saved one exactly, neither moved nor clamped.
    if (r)
        QCOMPARE(*r, saved);
}

// Names are built here and only compared in the test. An empty site drops the site part, and '/'
// and '\' in a site become '_' so the result stays a single file name.
void SettingsTest::suggestedNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("site list") << suggestedname::siteList() << QStringLiteral("sites.txt");
    QTest::newRow("one site's history") << suggestedname::historyCsv(QStringLiteral("www.a.example"))
                                        << QStringLiteral("www.a.example-history.csv");
    QTest::newRow("all history") << suggestedname::historyCsv(QString()) << QStringLiteral("history.csv");
    QTest::newRow("chart") << suggestedname::chartJpeg(QStringLiteral("a.example"), QStringLiteral("baidu"))
                           << QStringLiteral("a.example-baidu.jpg");
    QTest::newRow("chart without a site")
        << suggestedname::chartJpeg(QString(), QStringLiteral("alexa")) << QStringLiteral("alexa.jpg");
    QTest::newRow("separators in a site") << suggestedname::historyCsv(QStringLiteral("a.example/../x\\y"))
                                          << QStringLiteral("a.example_.._x_y-history.csv");
}

void SettingsTest::suggestedNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(name, expected);
}

// The first session changes geometry, check boxes and column widths and answers three file
// dialogs; closing saves them. The second session must restore all of this and open each dialog in
// the folder used last, proposing the default name.
void SettingsTest::restartBringsBackWhatTheUserSet() {
    WindowFixture fx;
    fx.lay({QStringLiteral("a.example"), QStringLiteral("b.example")});
    QTemporaryDir out;
    const QString jpegFolder = out.filePath(QStringLiteral("pictures"));
    const QString csvFolder = out.filePath(QStringLiteral("tables"));
    const QString importFolder = out.filePath(QStringLiteral("lists"));
    // The folders must exist before the dialogs answer with paths inside them.
    for (const QString& f : {jpegFolder, csvFolder, importFolder})
        QVERIFY(QDir().mkpath(f));
    QVERIFY(testdata::writeFile(importFolder + QStringLiteral("/mine.txt"), "c.example\n"));

    {
        TForm1& form = fx.form();
        const QRect place(12, 34, 700, 520);
        form.setGeometry(place);
        child<QCheckBox>(form, "baidu")->setChecked(false);
        child<QCheckBox>(form, "sogou")->setChecked(true);
        // Each table gets a distinct width on a different column, so the test can check that each
        // table restores its own width.
        child<QTableView>(form, "lv")->setColumnWidth(1, 133);
        child<QTableView>(form, "lv2")->setColumnWidth(0, 71);

        fx.platform.saveAnswer = jpegFolder + QStringLiteral("/one.jpg");
        // With saveAnswer set, triggering N16 writes a file at that path, which is checked below.
        child<QAction>(form, "N16")->trigger();
        fx.platform.saveAnswer = csvFolder + QStringLiteral("/all.csv");
        child<QAction>(form, "N22")->trigger();
        fx.platform.openAnswer = importFolder + QStringLiteral("/mine.txt");
        child<QAction>(form, "N21")->trigger();
        QVERIFY(QFileInfo::exists(jpegFolder + QStringLiteral("/one.jpg")));
        QVERIFY(QFileInfo::exists(csvFolder + QStringLiteral("/all.csv")));
        // Geometry is checked before closing, so any later mismatch comes from saving or restoring
        // rather than from the window refusing the size.
        QCOMPARE(form.geometry(), place);
        form.close();
        fx.dropForm();
    }
    // These counts mark where the second session's dialog requests begin in the recorded lists.
    const int savesBefore = fx.platform.saveRequests.size();
    const int opensBefore = fx.platform.openRequests.size();

    TForm1& form = fx.form();
    QCOMPARE(form.geometry(), QRect(12, 34, 700, 520));
    QVERIFY(!child<QCheckBox>(form, "baidu")->isChecked());
    QVERIFY(child<QCheckBox>(form, "google")->isChecked());
    QVERIFY(child<QCheckBox>(form, "sogou")->isChecked());
    QCOMPARE(child<QTableView>(form, "lv")->columnWidth(1), 133);
    QCOMPARE(child<QTableView>(form, "lv2")->columnWidth(0), 71);

    // With no answers set, the second session's dialogs only record what they propose.
    fx.platform.saveAnswer.reset();
    fx.platform.openAnswer.reset();
    child<QAction>(form, "N16")->trigger();
    child<QAction>(form, "N22")->trigger();
    child<QAction>(form, "N21")->trigger();
    QCOMPARE(fx.platform.saveRequests.size(), savesBefore + 2);
    QCOMPARE(fx.platform.openRequests.size(), opensBefore + 1);
    // The proposed names combine the last-used folder with the suggested defaults, for example
    // jpegFolder + "/baidu.jpg", matching chartJpeg with no site and source "baidu".
    QCOMPARE(fx.platform.saveRequests[savesBefore].fileName, jpegFolder + QStringLiteral("/baidu.jpg"));
    QCOMPARE(fx.platform.saveRequests[savesBefore + 1].fileName, csvFolder + QStringLiteral("/history.csv"));
    QCOMPARE(fx.platform.openRequests.last().fileName, importFolder + QStringLiteral("/sites.txt"));
}

// QTEST_MAIN creates the application object the widgets need; the site config test uses the
// appless variant instead.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
