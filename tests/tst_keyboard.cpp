// The main window without the mouse: each shortcut's effect, the focus
// chain Tab walks, the names a screen reader says, and the site filter.
#include "shell/ui/tform1.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "support/fakeplatform.h"
#include "support/formpart.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <curl/curl.h>

namespace {

// Shows the window and makes it the active one, so its shortcuts work.
bool activate(TForm1& f) {
    // Window-wide shortcuts fire only in the active window. The result is the outcome of
    // qWaitForWindowActive, which is false if activation does not happen within QTest's default
    // timeout, so callers wrap this in QVERIFY.
    f.show();
    QApplication::setActiveWindow(&f);
    return QTest::qWaitForWindowActive(&f);
}

// Returns the captions in the order the fake platform recorded them. Callers take
// mid(messagesBefore) to keep only the messages raised after a given point.
QStringList messageCaptions(const FakePlatform& p) {
    QStringList out;
    for (const FakePlatform::Message& m : p.messages)
        out << m.caption;
    return out;
}

} // namespace

// Each slot builds its own WindowFixture and window. The only setup the slots share is libcurl's
// global initialisation.
class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any slot creates a window.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void shortcuts_data();
    void shortcuts();
    void shortcutsShownInMenusAndTooltips();
    void tabGoesRoundTheWindow();
    void addDialogTabsToItsButton_data();
    void addDialogTabsToItsButton();
    void filterField();
    void sortAndFilterKeptInSettings();
};

// Each row names the widget to focus, the key to press, and an effect label that shortcuts()
// dispatches on. The label "nothing" asserts that the key is ignored when that widget has focus.
void KeyboardTest::shortcuts_data() {
    QTest::addColumn<QString>("focus"); // object name of the focused widget
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("effect");
    QTest::newRow("F5 starts") << "lv" << QKeySequence(Qt::Key_F5) << "run started";
    QTest::newRow("Shift+F5 stops") << "lv" << QKeySequence(Qt::SHIFT | Qt::Key_F5) << "run stopped";
    QTest::newRow("Ctrl+S saves") << "lv" << QKeySequence(Qt::CTRL | Qt::Key_S) << "save asked";
    QTest::newRow("Insert adds") << "lv" << QKeySequence(Qt::Key_Insert) << "add dialog";
    QTest::newRow("Insert from the chart") << "Chart1" << QKeySequence(Qt::Key_Insert) << "add dialog";
    QTest::newRow("Delete in the site table") << "lv" << QKeySequence(Qt::Key_Delete) << "delete asked";
    // Delete acts only when the site table has focus. From the history table, the two sites, the
    // messages and the menus must all stay as they were.
    QTest::newRow("Delete elsewhere") << "lv2" << QKeySequence(Qt::Key_Delete) << "nothing";
    QTest::newRow("Ctrl+I imports") << "lv" << QKeySequence(Qt::CTRL | Qt::Key_I) << "import dialog";
    QTest::newRow("Ctrl+E exports") << "lv2" << QKeySequence(Qt::CTRL | Qt::Key_E) << "export dialog";
    QTest::newRow("Ctrl+F filters") << "SpeedButton1" << QKeySequence(Qt::CTRL | Qt::Key_F) << "filter shown";
    QTest::newRow("Ctrl+Q closes") << "lv" << QKeySequence(Qt::CTRL | Qt::Key_Q) << "closed";
    // The effect label here is also the object name of the context menu expected to open for the
    // focused widget.
    QTest::newRow("Shift+F10 on the sites") << "lv" << QKeySequence(Qt::SHIFT | Qt::Key_F10) << "pm1";
    QTest::newRow("Menu on the history") << "lv2" << QKeySequence(Qt::Key_Menu) << "pm2";
    QTest::newRow("Shift+F10 on the chart") << "Chart1" << QKeySequence(Qt::SHIFT | Qt::Key_F10) << "pm3";
    QTest::newRow("Shift+F10 on a button")
        << "SpeedButton2" << QKeySequence(Qt::SHIFT | Qt::Key_F10) << "nothing";
}

void KeyboardTest::shortcuts() {
    QFETCH(QString, focus);
    QFETCH(QKeySequence, key);
    QFETCH(QString, effect);
    WindowFixture w;
    w.lay({QStringLiteral("a.com"), QStringLiteral("b.com")});
    FakePlatform& p = w.platform;
    QList<QDialog*> dialogs;
    // Every modal dialog is recorded and answered Rejected at once, so it never blocks. The test
    // later counts the dialogs and checks their object names.
    p.modal = [&dialogs](QDialog* d) {
        dialogs << d;
        return int(QDialog::Rejected);
    };
    // Two No answers are queued for any question the key raises. The delete confirmation is
    // therefore refused, and the site count stays at 2.
    p.answers = {Platform::Answer::No, Platform::Answer::No};
    TForm1& f = w.form();
    QVERIFY(activate(f));
    // A run started by F5 waits for the test: its first tick, and so its
    // first request, is an hour away. One source, as a run needs one.
    part<QTimer>(f, "timer")->setInterval(3600 * 1000);
    for (QCheckBox* box : f.findChildren<QCheckBox*>())
        box->setChecked(false);
    part<QCheckBox>(f, "baidu")->setChecked(true);
    // Shift+F5 needs a running run to stop. Without this click the timer would already be
    // inactive, and the stop check would pass without the key doing anything.
    if (effect == QLatin1String("run stopped"))
        f.SpeedButton1Click();
    // Gives Delete a selected site to act on.
    part<ReportListView>(f, "lv")->selectRow(0);
    // part() takes a char pointer, so the object name from the row is converted to Latin-1.
    auto* focused = part<QWidget>(f, focus.toLatin1().constData());
    focused->setFocus();
    // Focus can change through queued events, so this polls until it holds or times out.
    QTRY_VERIFY(focused->hasFocus());
    // Only messages raised after this count are attributed to the key press.
    const qsizetype messagesBefore = p.messages.size();

    // The key goes to the window itself. Which action answers depends on the focus set above, and
    // that is what the focus column varies.
    QTest::keySequence(&f, key);
    // Delivers events the key posted before any check runs.
    QCoreApplication::processEvents();

    const QStringList captions = messageCaptions(p).mid(messagesBefore);
    if (effect == QLatin1String("run started")) {
        QVERIFY(part<QTimer>(f, "timer")->isActive());
    } else if (effect == QLatin1String("run stopped")) {
        QVERIFY(!part<QTimer>(f, "timer")->isActive());
    } else if (effect == QLatin1String("save asked")) {
        // The answer to a save arrives from a timer, so this polls until exactly one new message
        // has appeared.
        QTRY_COMPARE(messageCaptions(p).mid(messagesBefore).size(), 1); // the save timer's answer
    } else if (effect == QLatin1String("add dialog")) {
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.front()->objectName(), QStringLiteral("Form2"));
    } else if (effect == QLatin1String("delete asked")) {
        QCOMPARE(captions, QStringList{QStringLiteral(" 删除确认")});
        QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 2); // answered No
    } else if (effect == QLatin1String("import dialog")) {
        QCOMPARE(p.openRequests.size(), 1);
    } else if (effect == QLatin1String("export dialog")) {
        QCOMPARE(p.saveRequests.size(), 1);
    } else if (effect == QLatin1String("filter shown")) {
        QVERIFY(part<QLineEdit>(f, "siteFilter")->isVisible());
        QVERIFY(part<QLineEdit>(f, "siteFilter")->hasFocus());
    } else if (effect == QLatin1String("closed")) {
        QVERIFY(!f.isVisible());
    } else if (effect.startsWith(QLatin1String("pm"))) {
        auto* menu = part<QMenu>(f, effect.toLatin1().constData());
        QTRY_VERIFY(menu->isVisible());
        // Closes the menu that was expected, then makes sure neither of the other two menus opened
        // as well.
        menu->close();
        for (const char* other : {"pm1", "pm2", "pm3"})
            if (effect != QLatin1String(other))
                QVERIFY(!part<QMenu>(f, other)->isVisible());
    } else {
        // Any label not matched above must be "nothing". A misspelt label therefore fails here
        // instead of passing silently.
        QCOMPARE(effect, QStringLiteral("nothing"));
        QVERIFY(captions.isEmpty());
        QVERIFY(dialogs.isEmpty());
        QCOMPARE(part<ReportTableModel>(f, "sites")->count(), 2);
        for (const char* menu : {"pm1", "pm2", "pm3"})
            QVERIFY(!part<QMenu>(f, menu)->isVisible());
    }
    // Runs for every row. A run started by F5, whose timer was set an hour out, is stopped before
    // the fixture goes away.
    part<QToolButton>(f, "SpeedButton2")->click(); // no run left behind
}

// Checks two things. The four actions in the site table's menu carry their keys and display them,
// and each toolbar button's tooltip ends with its key.
void KeyboardTest::shortcutsShownInMenusAndTooltips() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    const struct {
        const char* item;
        QKeySequence key;
    } items[] = {{"N18", QKeySequence(Qt::Key_Delete)},
                 {"N19", QKeySequence(Qt::Key_Insert)},
                 {"N21", QKeySequence(Qt::CTRL | Qt::Key_I)},
                 {"N22", QKeySequence(Qt::CTRL | Qt::Key_E)}};
    for (const auto& i : items) {
        auto* a = part<QAction>(f, i.item);
        QCOMPARE(a->shortcut(), i.key);
        // Context menus can hide shortcuts depending on the platform, so each action must ask to
        // show its own.
        QVERIFY(a->isShortcutVisibleInContextMenu());
        QVERIFY(part<QMenu>(f, "pm1")->actions().contains(a));
    }
    const struct {
        const char* button;
        const char* tip;
    } buttons[] = {{"SpeedButton1", "开始统计 (F5)"},
                   {"SpeedButton2", "停止统计 (Shift+F5)"},
                   {"SpeedButton3", "保存结果 (Ctrl+S)"},
                   {"SpeedButton4", "添加站点 (Ins)"}};
    for (const auto& b : buttons)
        QCOMPARE(part<QToolButton>(f, b.button)->toolTip(), QString::fromUtf8(b.tip));
}

void KeyboardTest::tabGoesRoundTheWindow() {
    WindowFixture w;
    w.lay({QStringLiteral("a.com"), QStringLiteral("b.com")});
    TForm1& f = w.form();
    QVERIFY(activate(f));
    auto* first = part<QCheckBox>(f, "quanxuan");
    // Starts the walk at the first widget of the chain, as if Tab had reached it.
    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->hasFocus());
    const QStringList expected{"quanxuan",     "baidu", "google",       "yahoo",        "sogou",
                               "pr",           "alexa", "SpeedButton1", "SpeedButton2", "SpeedButton3",
                               "SpeedButton4", "lv",    "lv2",          "Chart1"};
    QStringList seen{first->objectName()};
    // The loop is capped at 30 presses, so a chain that never comes back to the first widget ends
    // the loop and fails the comparison instead of hanging.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        // With 14 expected names, 13 presses add the others to seen, and the 14th press returns to
        // the first widget and breaks. The first name is therefore listed only once.
        if (now == first)
            break;
        seen << now->objectName();
        // Everything Tab reaches says what it is.
        QVERIFY2(!now->accessibleName().isEmpty(), qPrintable(now->objectName()));
        QVERIFY2(!now->accessibleDescription().isEmpty(), qPrintable(now->objectName()));
    }
    // Order matters here, not only membership.
    QCOMPARE(seen, expected);
    QVERIFY(first->hasFocus()); // round to the first again
    // Shift+Tab goes back the same way.
    QTest::keyClick(first, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Chart1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("lv2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("lv"));
}

void KeyboardTest::addDialogTabsToItsButton_data() {
    QTest::addColumn<int>("key"); // pressed on the focused 添加 button
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

// The add dialog's Tab goes from the edit box to its button and round again;
// each says what it is, and the button adds the site from the keyboard.
void KeyboardTest::addDialogTabsToItsButton() {
    QFETCH(int, key);
    WindowFixture w;
    w.lay({QStringLiteral("a.com")});
    TForm1& f = w.form();
    QVERIFY(activate(f));
    // The dialog is a child of the main window, found by name. Its domain is set before showing,
    // so the button has a site to add.
    auto* dialog = part<TForm2>(f, "Form2");
    dialog->domain->setText(QStringLiteral("c.example"));
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // The edit box must hold focus when the dialog opens, so the Tab order checked next starts
    // from it.
    QTRY_VERIFY(dialog->domain->hasFocus());
    QTest::keyClick(dialog->domain, Qt::Key_Tab);
    QVERIFY(dialog->SpeedButton1->hasFocus());
    QTest::keyClick(dialog->SpeedButton1, Qt::Key_Tab);
    QVERIFY(dialog->domain->hasFocus());
    QTest::keyClick(dialog->domain, Qt::Key_Backtab);
    QVERIFY(dialog->SpeedButton1->hasFocus());
    for (QWidget* each :
         {static_cast<QWidget*>(dialog->domain), static_cast<QWidget*>(dialog->SpeedButton1)}) {
        QVERIFY2(!each->accessibleName().isEmpty(), qPrintable(each->objectName()));
        QVERIFY2(!each->accessibleDescription().isEmpty(), qPrintable(each->objectName()));
    }
    QCOMPARE(dialog->SpeedButton1->accessibleName(), QStringLiteral("添加"));

    // The row's int is cast back to a key. Space and Return must both activate the focused button.
    QTest::keyClick(dialog->SpeedButton1, Qt::Key(key));
    auto* sites = part<ReportTableModel>(f, "sites");
    // The count goes from 1 to 2, and the new site is appended at index 1.
    QTRY_COMPARE(sites->count(), 2);
    QCOMPARE(sites->subItem(1, ReportTableModel::Domain), QStringLiteral("c.example"));
    // Adding the site also closes the dialog.
    QVERIFY(!dialog->isVisible());
}

void KeyboardTest::filterField() {
    WindowFixture w;
    w.lay({QStringLiteral("www.Alpha.com"), QStringLiteral("beta.cn"), QStringLiteral("alphabet.org")});
    TForm1& f = w.form();
    QVERIFY(activate(f));
    auto* field = part<QLineEdit>(f, "siteFilter");
    auto* lv = part<ReportListView>(f, "lv");
    // Heights are taken before the field appears, to compare once it is shown and again after it
    // is hidden.
    const int tableHeight = lv->height();
    const int chartHeight = part<QWidget>(f, "quxian_p")->height();
    QVERIFY(!field->isVisible());
    lv->setFocus();
    QTest::keySequence(&f, QKeySequence(Qt::CTRL | Qt::Key_F));
    QVERIFY(field->isVisible());
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("ALPHA"));
    QCOMPARE(lv->model()->rowCount(), 2);
    // Checks the view as well as the model, so rows hidden in the model are also gone from the
    // table.
    QCOMPARE(lv->verticalHeader()->count(), 2); // the table itself shows two rows
    QCOMPARE(f.statusText(), QStringLiteral("筛选“ALPHA”：显示 2 个站点，共 3 个"));
    // The field takes its room from the site table only.
    QTRY_VERIFY(lv->height() < tableHeight);
    QCOMPARE(part<QWidget>(f, "quxian_p")->height(), chartHeight);
    // Selecting the second shown row names the list's third site.
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(lv->hasFocus());
    lv->selectRow(2);
    QCOMPARE(lv->selectedRow(), 2);
    QCOMPARE(lv->selectionModel()->selectedRows().value(0).row(), 1);

    field->setFocus();
    // Escape hides the field, empties it, shows all three rows again and gives the table back its
    // height.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    QVERIFY(field->text().isEmpty());
    QCOMPARE(lv->model()->rowCount(), 3);
    QCOMPARE(f.statusText(), QStringLiteral("显示全部 3 个站点"));
    // Polls for the same reason as the shrinking check above.
    QTRY_COMPARE(lv->height(), tableHeight);
}

void KeyboardTest::sortAndFilterKeptInSettings() {
    WindowFixture w;
    w.lay({QStringLiteral("b.com"), QStringLiteral("a.com"), QStringLiteral("ab.com")});
    {
        TForm1& f = w.form();
        auto* lv = part<ReportListView>(f, "lv");
        // The shown model's domain column sits one past ReportTableModel::Domain, the same offset
        // used when reading rows below.
        const int domain = ReportTableModel::Domain + 1;
        // Emitting the header signal stands in for a click. The first click sorts ascending and
        // the second turns it around.
        emit lv->horizontalHeader()->sectionClicked(domain);
        emit lv->horizontalHeader()->sectionClicked(domain); // descending
        // The filter "b" matches b.com and ab.com, not a.com.
        f.showSiteFilter();
        QTest::keyClicks(part<QLineEdit>(f, "siteFilter"), QStringLiteral("b"));
        f.close();
        // Drops the window, so the next form() builds a fresh one from what was saved.
        w.dropForm();
    }
    TForm1& g = w.form();
    auto* lv = part<ReportListView>(g, "lv");
    QCOMPARE(part<QLineEdit>(g, "siteFilter")->text(), QStringLiteral("b"));
    QVERIFY(!part<QLineEdit>(g, "siteFilter")->isHidden());
    // Descending by domain, b.com sorts before ab.com, so it comes first among the two rows the
    // filter keeps.
    QCOMPARE(lv->model()->rowCount(), 2);
    QCOMPARE(lv->model()->index(0, ReportTableModel::Domain + 1).data().toString(), QStringLiteral("b.com"));
    QCOMPARE(lv->model()->index(1, ReportTableModel::Domain + 1).data().toString(), QStringLiteral("ab.com"));
    QVERIFY(lv->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(lv->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The list underneath, and config.xml with it, kept their order.
    QCOMPARE(part<ReportTableModel>(g, "sites")->subItem(0, ReportTableModel::Domain),
             QStringLiteral("b.com"));
}

// Creates the application object and runs the private slots in declaration order.
QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
