#pragma once

#include "common/ui/platform.h"

#include <QDialog>
#include <QList>
#include <QTemporaryDir>
#include <functional>

// A platform for tests: its own application directory, a settable clock,
// loopback service addresses, and message boxes, dialogs and the browser
// recorded instead of shown.
class FakePlatform : public Platform {
public:
    struct Message {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
        QString checkText; // the check box's caption, empty when the box has none
    };

    explicit FakePlatform(QString appDir = {});

    QString applicationDirectory() const override { return appDir_; }
    QDateTime now() const override { return clock ? clock() : QDateTime::currentDateTime(); }
    const ServiceAddresses& services() const override { return addresses; }
    Answer messageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                      Buttons buttons) override;
    Answer checkedMessageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                             Buttons buttons, const QString& checkText, bool& checked) override;
    std::optional<QString> saveFileName(QWidget* owner, const SaveRequest& request) override;
    std::optional<QString> openFileName(QWidget* owner, const OpenRequest& request) override;
    int execModal(QDialog* dialog) override;
    void openAddress(QWidget* owner, const QString& address) override;
    std::unique_ptr<Progress> startProgress(QWidget* owner, const QString& text) override;
    bool openJetSource(const QString& path, std::unique_ptr<JetSource>& source) override;
    QString childProgram() const override { return childProgramFile; }
    bool canReadAccessFiles() const override { return accessFilesReadable; }
    int childSilenceMs() const override { return childSilence; }
    void notify(const QString& title, const QString& text) override { notifications << title + u'|' + text; }

    // Writes a file into the application directory.
    void writeFile(const QString& name, const QByteArray& bytes) const;
    QString path(const QString& name) const { return appDir_ + name; }

    ServiceAddresses addresses;
    QStringList notifications; // "title|text" of each notification
    std::function<QDateTime()> clock;
    // Answers given to message boxes in turn; when none is left: Yes for
    // Yes/No boxes, OK otherwise.
    QList<Answer> answers;
    QList<Message> messages;
    // States a box's check box is left in, in turn; when none is left it stays as shown.
    QList<bool> checks;
    // The save dialog: requests seen, and the answer (nullopt = cancel).
    QList<SaveRequest> saveRequests;
    std::optional<QString> saveAnswer;
    // The open dialog: requests seen, and the answer (nullopt = cancel).
    QList<OpenRequest> openRequests;
    std::optional<QString> openAnswer;
    // What a modal dialog does while it is shown; by default it closes at once.
    std::function<int(QDialog*)> modal;
    QStringList opened; // addresses handed to the browser
    // Progress dialogs: their texts, every (done, total) reported, and a
    // cancel pressed once done reaches cancelAt (never when negative).
    QStringList progressTexts;
    QList<QPair<qint64, qint64>> progressSteps;
    qint64 cancelAt = -1;
    // Opens an Access file; by default (empty) the real reader.
    std::function<std::unique_ptr<JetSource>(const QString& path)> jetSource;
    // The child an Access file is read in when jetSource is empty: by
    // default the built program, with the program's own watchdog time.
    QString childProgramFile = QStringLiteral(QUORVANE_CHILD_PROGRAM);
    // Made-up rows convert in any build; false: a build that cannot read
    // Access files.
    bool accessFilesReadable = true;
    int childSilence = 30000;

private:
    QTemporaryDir dir_;
    QString appDir_;
};
