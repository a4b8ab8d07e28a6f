/*
 * Implements the Platform interface with real desktop widgets and services: the current time, a
 * modal message box, a save-file dialog, running a dialog modally, and opening an address with the
 * desktop's handler. The dialog calls block in their own modal loop until the user answers. Their
 * results are turned into the interface's own Answer values or optional strings, so callers deal
 * with those types rather than Qt's dialog codes.
 */
#include "shell/ui/platform.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

DesktopPlatform::DesktopPlatform(QString applicationDirectory)
    : applicationDirectory_(std::move(applicationDirectory)), services_(ServiceAddresses::defaults()) {}

QDateTime DesktopPlatform::now() const {
    return QDateTime::currentDateTime();
}

Platform::Answer DesktopPlatform::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                             Icon icon, Buttons buttons) {
    QMessageBox box(owner);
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
    // Anything other than Ok, Yes or No, such as Cancel, maps to Answer::Cancel.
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
    // With overwrite confirmation off, choosing an existing file returns its name without any
    // prompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(request.filterTitle);
    // The dialog adds the suffix when the chosen name has none, e.g. "report" with suffix csv
    // becomes report.csv.
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A rejected dialog or an empty selection gives nullopt; otherwise the first selected path is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

int DesktopPlatform::execModal(QDialog* dialog) {
    // Returns whatever code the dialog finished with, e.g. QDialog::Accepted.
    return dialog->exec();
}

// The owner widget is not used here.
void DesktopPlatform::openAddress(QWidget*, const QString& address) {
    // The address is handed on as built; QUrl's tolerant mode percent-encodes
    // what a URL cannot carry (blanks, Chinese characters) on the way out.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
