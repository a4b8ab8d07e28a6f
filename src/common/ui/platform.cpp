/*
 * Connects the Platform interface to the real desktop: the system clock, the build's default
 * addresses, Qt message boxes and file dialogs, the desktop's URL handler, a delayed progress
 * dialog and desktop notifications. The Platform base's own defaults are also here: they supply no
 * test-made Jet source, decide Access support when the program is compiled, and start children
 * from this program's own file.
 */
#include "common/ui/platform.h"

#include "common/desktopnotification.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QUrl>

DesktopPlatform::DesktopPlatform(QString applicationDirectory)
    : applicationDirectory_(std::move(applicationDirectory)), services_(ServiceAddresses::defaults()) {}

QDateTime DesktopPlatform::now() const {
    return QDateTime::currentDateTime();
}

Platform::Answer DesktopPlatform::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                             Icon icon, Buttons buttons) {
    // An empty check text adds no check box, so the flag is never written.
    bool unused = false;
    return checkedMessageBox(owner, text, caption, icon, buttons, QString(), unused);
}

Platform::Answer DesktopPlatform::checkedMessageBox(QWidget* owner, const QString& text,
                                                    const QString& caption, Icon icon, Buttons buttons,
                                                    const QString& checkText, bool& checked) {
    QMessageBox box(owner);
    // Texts may carry a reply's or a file's characters: never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!checkText.isEmpty()) {
        // The check box is parented to the box and dies with it. The lambda holds checked by
        // reference, which is valid because exec() returns before this function does.
        auto* check = new QCheckBox(checkText, &box);
        check->setChecked(checked);
        box.setCheckBox(check);
        QObject::connect(check, &QCheckBox::toggled, &box, [&checked](bool on) { checked = on; });
    }
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    // Any result other than Ok, Yes or No, the Cancel button included, is reported as Cancel.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> DesktopPlatform::saveFileName(QWidget* owner, const SaveRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks no overwrite question, so handling an existing file is left to the caller.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(request.filterTitle);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A rejected dialog or an empty selection gives nullopt; otherwise the first selected file is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DesktopPlatform::openFileName(QWidget* owner, const OpenRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a single file that already exists can be chosen.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

int DesktopPlatform::execModal(QDialog* dialog) {
    return dialog->exec();
}

void DesktopPlatform::openAddress(QWidget*, const QString& address) {
    // The address is handed on as built; QUrl's tolerant mode percent-encodes
    // what a URL cannot carry (blanks, Chinese characters) on the way out.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

namespace {

// The dialog is made only once the task has run for half a second; while it
// shows, events are let through now and then so that its cancel button works.
class DialogProgress : public Platform::Progress {
public:
    // The clock starts at construction, so the half second counts from startProgress().
    DialogProgress(QWidget* owner, const QString& text) : owner_(owner), text_(text) { clock_.start(); }

    void setProgress(qint64 done, qint64 total) override {
        if (!dialog_) {
            // Calls made within the first 500 ms do nothing, so a short task never shows a dialog.
            if (clock_.elapsed() < 500)
                return;
            dialog_ = std::make_unique<QProgressDialog>(text_, QStringLiteral("取消"), 0, 1000, owner_);
            dialog_->setWindowTitle(QStringLiteral("信息提示"));
            dialog_->setWindowModality(Qt::ApplicationModal);
            // Neither option hides or resets the dialog when it reaches its maximum, so its
            // cancelled state stays readable.
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            // The delay has already passed here, so the dialog should appear at once.
            dialog_->setMinimumDuration(0);
            dialog_->show();
        }
        // Once shown, updates run at most every 50 ms. sinceEvents_ is invalid until the first
        // update, so that one always passes.
        if (sinceEvents_.isValid() && sinceEvents_.elapsed() < 50)
            return;
        // Scaled to 0..1000: 250 of 1000 gives 250, 3 of 2 is capped at 1000, and a total of 0
        // gives 0.
        dialog_->setValue(total > 0 ? int(qMin<qint64>(1000, done * 1000 / total)) : 0);
        // Lets the cancel click and repaints through while the task keeps the thread busy.
        QCoreApplication::processEvents();
        sinceEvents_.start();
    }

    // Before the dialog exists there was nothing to cancel.
    bool wasCancelled() override { return dialog_ && dialog_->wasCanceled(); }

private:
    QWidget* owner_;
    QString text_;
    QElapsedTimer clock_;
    QElapsedTimer sinceEvents_;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace

// Each task gets its own object, and its dialog dies with it.
std::unique_ptr<Platform::Progress> DesktopPlatform::startProgress(QWidget* owner, const QString& text) {
    return std::make_unique<DialogProgress>(owner, text);
}

// The base supplies no test-made rows, so the file itself is read.
bool Platform::openJetSource(const QString&, std::unique_ptr<JetSource>&) {
    return false;
}

bool Platform::canReadAccessFiles() const {
#ifdef QUORVANE_JET
    // Decided when the program is compiled, by whether QUORVANE_JET is defined.
    return true;
#else
    return false;
#endif
}

QString Platform::childProgram() const {
    // By default a child runs this same program file.
    return QCoreApplication::applicationFilePath();
}

void DesktopPlatform::notify(const QString& title, const QString& text) {
    desktopnotification::show(title, text);
}
