/*
 * Checks that installQtChinese switches Qt's built-in dialog texts to Chinese. initTestCase
 * installs the translation into the application once, then each slot builds a standard dialog and
 * compares one visible text with its expected string.
 */
#include "shell/qtchinese.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTest>

// Registers the enum with the meta-type system so QTest can hold it in a data column.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// Qt's standard dialogs speak Chinese like the rest of the tool, whatever the
// locale (the tests run under C.UTF-8).
class QtChineseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void saveDialogTitle();
};

void QtChineseTest::initTestCase() {
    const QString file =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    // QSKIP inside initTestCase skips every test of the class, so a machine without the file
    // reports skips rather than failures.
    if (!QFileInfo::exists(file))
        QSKIP(qPrintable(QStringLiteral("Qt's Chinese translations are not installed (%1; Debian package "
                                        "qt6-translations-l10n)")
                             .arg(file)));
    QVERIFY(installQtChinese(*QCoreApplication::instance()));
}

void QtChineseTest::messageBoxButtons_data() {
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << QMessageBox::Ok << QStringLiteral("确定");
    QTest::newRow("Cancel") << QMessageBox::Cancel << QStringLiteral("取消");
    QTest::newRow("Yes") << QMessageBox::Yes << QStringLiteral("是(&Y)");
    QTest::newRow("No") << QMessageBox::No << QStringLiteral("否(&N)");
}

void QtChineseTest::messageBoxButtons() {
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(QString, text);
    QMessageBox box;
    box.setStandardButtons(button);
    // Checked first so that a missing button fails the test instead of dereferencing null on the
    // next line.
    QVERIFY(box.button(button));
    QCOMPARE(box.button(button)->text(), text);
}

void QtChineseTest::saveDialogTitle() {
    QFileDialog dialog;
    // Forces Qt's own widget dialog, so the title is produced by Qt where the installed
    // translation applies.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("另存为"));
}

QTEST_MAIN(QtChineseTest)
#include "tst_qtchinese.moc"
