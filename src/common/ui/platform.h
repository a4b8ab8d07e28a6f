#pragma once

#include "common/serviceaddresses.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;
class QDialog;
class JetSource;

// Everything the main window reaches outside the process goes through here,
// so that a test can put its own in place: the application directory, the
// clock, the service addresses, message boxes, file dialogs, modal dialogs and
// the browser.
class Platform {
public:
    enum class Icon { Information, Question, Warning, Error };
    enum class Buttons { Ok, YesNo, OkCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    struct SaveRequest {
        QString fileName;      // pre-filled name (empty the first time)
        QString filterTitle;   // e.g. "JPEG Image File (*.jpg)"
        QString pattern;       // e.g. "*.jpg"
        QString defaultSuffix; // added to a name typed without extension, e.g. "jpg"
    };
    struct OpenRequest {
        QString fileName;    // pre-filled name (may be empty)
        QStringList filters; // in the order offered, e.g. "文本文件 (*.txt)"
    };

    virtual ~Platform() = default;

    // The directory of the program file, with its trailing separator.
    virtual QString applicationDirectory() const = 0;
    virtual QDateTime now() const = 0;
    virtual const ServiceAddresses& services() const = 0;

    virtual Answer messageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                              Buttons buttons) = 0;
    // The same box with a check box under its text, captioned checkText;
    // checked gives its state when shown and takes it when closed.
    virtual Answer checkedMessageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                                     Buttons buttons, const QString& checkText, bool& checked) = 0;
    // The chosen file name, or nullopt when the dialog was cancelled.
    virtual std::optional<QString> saveFileName(QWidget* owner, const SaveRequest& request) = 0;
    // The chosen existing file, or nullopt when the dialog was cancelled.
    virtual std::optional<QString> openFileName(QWidget* owner, const OpenRequest& request) = 0;
    // Shows a dialog modally and returns when it has closed.
    virtual int execModal(QDialog* dialog) = 0;
    // Opens an address with the desktop's default action (a web browser).
    virtual void openAddress(QWidget* owner, const QString& address) = 0;

    // A long task's progress: a dialog with a cancel button that shows
    // itself once the task has run for half a second.
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual void setProgress(qint64 done, qint64 total) = 0;
        virtual bool wasCancelled() = 0;
    };
    virtual std::unique_ptr<Progress> startProgress(QWidget* owner, const QString& text) = 0;
    // The rows of an Access (Jet) data.mdb as a test makes them up, into
    // source; false, the default, means the file itself is read.
    virtual bool openJetSource(const QString& path, std::unique_ptr<JetSource>& source);
    // Whether this build can read an Access (Jet) file at all (mdbtools is
    // there on Linux only, for now).
    virtual bool canReadAccessFiles() const;
    // Work that may crash or run away (reading an Access file) runs in a
    // child: the program file started for it (by default this program), and
    // how long the child may go without reporting progress before it is
    // stopped.
    virtual QString childProgram() const;
    virtual int childSilenceMs() const { return 30000; }

    // A message to the desktop's notification service, when there is one.
    virtual void notify(const QString& title, const QString& text) = 0;
};

// The real desktop.
class DesktopPlatform : public Platform {
public:
    // The folder main() chose for config.xml and data.mdb.
    explicit DesktopPlatform(QString applicationDirectory);
    QString applicationDirectory() const override { return applicationDirectory_; }
    QDateTime now() const override;
    const ServiceAddresses& services() const override { return services_; }
    Answer messageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                      Buttons buttons) override;
    Answer checkedMessageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                             Buttons buttons, const QString& checkText, bool& checked) override;
    std::optional<QString> saveFileName(QWidget* owner, const SaveRequest& request) override;
    std::optional<QString> openFileName(QWidget* owner, const OpenRequest& request) override;
    int execModal(QDialog* dialog) override;
    void openAddress(QWidget* owner, const QString& address) override;
    std::unique_ptr<Progress> startProgress(QWidget* owner, const QString& text) override;
    void notify(const QString& title, const QString& text) override;

private:
    QString applicationDirectory_;
    ServiceAddresses services_;
};
