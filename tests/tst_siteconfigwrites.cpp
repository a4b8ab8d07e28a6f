/*
 * Drives the main window's add, import and delete of sites while the data folder cannot take new
 * files, and with site names that config.xml cannot store. Each failure must reach FakePlatform's
 * message list as a warning or error. The table and the bytes of config.xml must stay as they
 * were, and once the folder is writable again the same step must go through. whileUnwritable sets
 * up the unwritable state around a callback and undoes it afterwards. Dialogs and the file picker
 * are answered ahead of time through p.modal and p.openAnswer.
 */
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "sites/ui/tform2.h"
#include "support/fakeplatform.h"
#include "support/testdata.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <curl/curl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

// The site list as the window changes it (add, import, delete) when
// config.xml cannot be written, and with names config.xml cannot hold: the
// failure is shown, and the table and config.xml stay as they were.
namespace {

// Reads the Domain column of the model the form calls "sites", one string per row.
QStringList domains(TForm1& f) {
    return testdata::column(*f.findChild<ReportTableModel*>(QStringLiteral("sites")),
                            ReportTableModel::Domain);
}

// Finds a menu action by object name: N21 is used as import and N18 as delete.
QAction* action(TForm1& f, const char* name) {
    return f.findChild<QAction*>(QLatin1String(name));
}

// Runs op with the data folder unable to take a new file: either no room
// left (a file size limit stands in for a full disk) or a read-only folder (a
// read-only bind mount for root, otherwise the folder's permissions).
bool whileUnwritable(const QString& condition, const QString& folder, const std::function<void()>& op) {
    // full: RLIMIT_FSIZE cut to 16 bytes makes any write past that size fail. SIGXFSZ is ignored
    // so the write returns an error instead of the signal ending the process. The old limit and
    // handler are put back after op.
    if (condition == QLatin1String("full")) {
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        tight.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tight);
        op();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        return true;
    }
    // read-only: the folder's absolute path, as bytes for the system calls.
    const QByteArray dir = QFile::encodeName(QDir(folder).absolutePath());
    // Root is not held back by permission bits, so the folder is bind-mounted onto itself and that
    // bind remounted read-only; a failing mount returns false and the test skips.
    if (::geteuid() == 0) {
        if (::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        if (::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(dir.constData(), MNT_DETACH);
            return false;
        }
        op();
        ::umount2(dir.constData(), MNT_DETACH);
        return true;
    }
    // Without root: owner read and search, no write; afterwards owner read, write and search are
    // given back.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    op();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace

class SiteConfigWritesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void failedWriteIsShownAndChangesNothing_data();
    void failedWriteIsShownAndChangesNothing();
    void startSkipsNamesXmlCannotHold();
    void addRefusesNameXmlCannotHold();
    void importRefusesNameXmlCannotHold();
};

void SiteConfigWritesTest::failedWriteIsShownAndChangesNothing_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("condition");
    // Six rows, one per operation and condition, tagged like "add, full".
    for (const char* op : {"add", "import", "delete"})
        for (const char* condition : {"full", "read-only"})
            QTest::addRow("%s, %s", op, condition)
                << QString::fromLatin1(op) << QString::fromLatin1(condition);
}

void SiteConfigWritesTest::failedWriteIsShownAndChangesNothing() {
    QFETCH(QString, op);
    QFETCH(QString, condition);
    WindowFixture w;
    FakePlatform& p = w.platform;
    // Two sites laid down before the window is built, and no message may have been shown yet.
    w.lay({QStringLiteral("a.com"), QStringLiteral("b.com")});
    TForm1& f = w.form();
    QCOMPARE(p.messages.size(), 0);
    // Snapshots of the config bytes and of the folder listing, hidden files included, so a
    // temporary file left behind by a failed save also fails the test.
    const QByteArray before = testdata::readFile(w.configXml());
    const QStringList files = QDir(p.applicationDirectory()).entryList(QDir::Files | QDir::Hidden);

    QTemporaryDir elsewhere;
    const QString list = elsewhere.filePath(QStringLiteral("sites.txt"));
    // The import list sits outside the data folder, so it stays readable while that folder is
    // unwritable.
    QVERIFY(testdata::writeFile(list, "new.com\nother.com\n"));
    p.openAnswer = list;
    auto* form2 = f.findChild<TForm2*>(QStringLiteral("Form2"));
    QVERIFY(form2);
    // Answers the add dialog by typing c.com and pressing its add button, so add has a new name to
    // store.
    p.modal = [form2](QDialog*) {
        form2->findChild<QLineEdit*>(QStringLiteral("domain"))->setText(QStringLiteral("c.com"));
        form2->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
        return 0;
    };
    // Row 0 selected, so delete has a target.
    f.findChild<ReportListView*>(QStringLiteral("lv"))->selectRow(0);

    // Only the operation named by op runs inside the unwritable window; the other set-up goes
    // unused.
    const bool ran = whileUnwritable(condition, p.applicationDirectory(), [&] {
        if (op == QLatin1String("add"))
            f.SpeedButton4Click();
        else if (op == QLatin1String("import"))
            action(f, "N21")->trigger();
        else
            action(f, "N18")->trigger();
    });
    // false comes only from the root path when a mount fails.
    if (!ran)
        QSKIP("the data folder cannot be made read-only here");

    // The last message must be an error naming config.xml's path and saying the site list has not
    // changed (站点列表没有改变).
    QVERIFY(!p.messages.isEmpty());
    const FakePlatform::Message& shown = p.messages.last();
    QCOMPARE(shown.icon, Platform::Icon::Error);
    QVERIFY2(shown.text.contains(w.configXml()), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(QStringLiteral("站点列表没有改变")), qPrintable(shown.text));
    // No success was reported on the way.
    for (const auto& m : p.messages)
        QVERIFY2(!m.text.contains(QStringLiteral("成功导入")), qPrintable(m.text));
    // Table, file bytes and folder listing must all match the snapshots.
    QCOMPARE(domains(f), (QStringList{"a.com", "b.com"}));
    QCOMPARE(testdata::readFile(w.configXml()), before);
    QCOMPARE(QDir(p.applicationDirectory()).entryList(QDir::Files | QDir::Hidden), files);

    // Writable again, the same step goes through.
    if (op == QLatin1String("add"))
        f.SpeedButton4Click();
    else if (op == QLatin1String("import"))
        action(f, "N21")->trigger();
    else
        action(f, "N18")->trigger();
    // With the folder writable, table and file agree and no longer hold just the two original
    // sites.
    QCOMPARE(testdata::configSites(w.configXml()), domains(f));
    QVERIFY(domains(f) != (QStringList{"a.com", "b.com"}));
}

void SiteConfigWritesTest::startSkipsNamesXmlCannotHold() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.layDataMdb();
    // Written directly with character references: b.com carries ESC via &#27; and the last name
    // carries &#1;; the start must skip both and keep a.com and c.com.
    p.writeFile(
        QStringLiteral("config.xml"),
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><config><website site=\"a.com\"/>"
        "<website site=\"b&#27;[0m.com\"/><website site=\"c.com\"/><website site=\"&#1;d\"/></config>");
    TForm1& f = w.form();
    QCOMPARE(domains(f), (QStringList{"a.com", "c.com"}));
    // One warning that counts two skipped names (2 个) and shows each control character as a \x
    // escape, e.g. ESC as \x1B.
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].icon, Platform::Icon::Warning);
    QVERIFY2(p.messages[0].text.contains(QStringLiteral("2 个")), qPrintable(p.messages[0].text));
    QVERIFY(p.messages[0].text.contains(QStringLiteral("b\\x1B[0m.com")));
    QVERIFY(p.messages[0].text.contains(QStringLiteral("\\x01d")));

    // An import after such a start keeps the sites that loaded.
    QTemporaryDir elsewhere;
    const QString list = elsewhere.filePath(QStringLiteral("sites.txt"));
    QVERIFY(testdata::writeFile(list, "new.com\n"));
    p.openAnswer = list;
    // The import writes the file from the sites that loaded plus the new one, so the skipped names
    // are no longer in config.xml.
    action(f, "N21")->trigger();
    QCOMPARE(testdata::configSites(w.configXml()), (QStringList{"a.com", "c.com", "new.com"}));
}

void SiteConfigWritesTest::addRefusesNameXmlCannotHold() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    const QByteArray before = testdata::readFile(w.configXml());
    auto* form2 = f.findChild<TForm2*>(QStringLiteral("Form2"));
    bool openAfterAdd = false;
    // The dialog is shown so that isVisible tells whether the add closed it; a refused name must
    // leave it open.
    p.modal = [&](QDialog* d) {
        d->show();
        form2->findChild<QLineEdit*>(QStringLiteral("domain"))->setText(QStringLiteral("b.com\x1b[0m"));
        form2->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
        openAfterAdd = d->isVisible();
        d->hide();
        return 0;
    };
    f.SpeedButton4Click();
    QVERIFY(openAfterAdd);
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].icon, Platform::Icon::Warning);
    QVERIFY2(p.messages[0].text.contains(QStringLiteral("\\x1B")), qPrintable(p.messages[0].text));
    QCOMPARE(domains(f), QStringList{"a.com"});
    QCOMPARE(testdata::readFile(w.configXml()), before);
}

void SiteConfigWritesTest::importRefusesNameXmlCannotHold() {
    WindowFixture w;
    FakePlatform& p = w.platform;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    const QByteArray before = testdata::readFile(w.configXml());
    QTemporaryDir elsewhere;
    const QString list = elsewhere.filePath(QStringLiteral("sites.txt"));
    QVERIFY(testdata::writeFile(list, QByteArray("b.com\nc\x1b[0m.com\nd.com\n") + "e\xEF\xBF\xBE.com\n"));
    p.openAnswer = list;
    action(f, "N21")->trigger();
    QCOMPARE(p.messages.size(), 1);
    QCOMPARE(p.messages[0].icon, Platform::Icon::Warning);
    QVERIFY2(p.messages[0].text.contains(QStringLiteral("第 2 行")), qPrintable(p.messages[0].text));
    QVERIFY(p.messages[0].text.contains(QStringLiteral("站点列表没有改变")));
    QCOMPARE(domains(f), QStringList{"a.com"});
    QCOMPARE(testdata::readFile(w.configXml()), before);
}

QTEST_MAIN(SiteConfigWritesTest)
#include "tst_siteconfigwrites.moc"
