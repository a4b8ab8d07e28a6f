/*
 * Answers every platform call from fields a test sets and records what was asked. messageBox
 * appends a Message and takes the next queued answer; checkedMessageBox goes through messageBox,
 * so it is recorded too, then fills in that record's check text. Progress objects write their
 * steps back into this platform, so it must outlive them. File dialogs, modal dialogs, the browser
 * and Access sources are answered from fields as well.
 */
#include "support/fakeplatform.h"

#include "history/jetsource.h"

#include <QFile>

FakePlatform::FakePlatform(QString appDir) {
    // With no directory given the temporary folder is used, with a slash added so that path() and
    // writeFile() can append names; a given appDir is used as it stands.
    appDir_ = appDir.isEmpty() ? dir_.path() + QLatin1Char('/') : appDir;
    addresses = ServiceAddresses::defaults();
    // Nothing in a test may reach the outside: every host is loopback on a
    // port nobody listens on unless the test starts its own server.
    const QString dead = QStringLiteral("127.0.0.1:9");
    addresses.baiduHost = addresses.googleCnHost = addresses.googleHost = dead;
    addresses.yahooCnHost = addresses.sogouHost = dead;
    addresses.prQuery = QStringLiteral("http://127.0.0.1:9/pr?domain=");
    addresses.alexaQuery = QStringLiteral("http://127.0.0.1:9/alexa?domain=");
    addresses.updateUrl = QStringLiteral("http://127.0.0.1:9/version.txt");
    addresses.downloadPage = QStringLiteral("http://127.0.0.1:9/download.html");
}

Platform::Answer FakePlatform::messageBox(QWidget*, const QString& text, const QString& caption, Icon icon,
                                          Buttons buttons) {
    messages.append({text, caption, icon, buttons, QString()});
    if (!answers.isEmpty())
        return answers.takeFirst();
    // With no queued answer left: Yes for Yes/No boxes, Ok for any other buttons.
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

Platform::Answer FakePlatform::checkedMessageBox(QWidget* owner, const QString& text, const QString& caption,
                                                 Icon icon, Buttons buttons, const QString& checkText,
                                                 bool& checked) {
    const Answer answer = messageBox(owner, text, caption, icon, buttons);
    // The record messageBox has just appended.
    messages.last().checkText = checkText;
    // With no queued state left, checked keeps the value the caller passed in.
    if (!checks.isEmpty())
        checked = checks.takeFirst();
    return answer;
}

std::optional<QString> FakePlatform::saveFileName(QWidget*, const SaveRequest& request) {
    saveRequests.append(request);
    return saveAnswer;
}

std::optional<QString> FakePlatform::openFileName(QWidget*, const OpenRequest& request) {
    openRequests.append(request);
    return openAnswer;
}

int FakePlatform::execModal(QDialog* dialog) {
    if (modal)
        return modal(dialog);
    // No modal handler: the dialog counts as closed at once, Rejected.
    return QDialog::Rejected;
}

void FakePlatform::openAddress(QWidget*, const QString& address) {
    opened.append(address);
}

void FakePlatform::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile f(appDir_ + name);
    // A file that cannot be opened is silently not written.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

namespace {

class RecordedProgress : public Platform::Progress {
public:
    explicit RecordedProgress(FakePlatform& p) : p_(p) {}
    void setProgress(qint64 done, qint64 total) override {
        p_.progressSteps.append({done, total});
        // With cancelAt 50, reports (10,100) then (50,100) cancel on the second call, and the
        // progress stays cancelled after that.
        if (p_.cancelAt >= 0 && done >= p_.cancelAt)
            cancelled_ = true;
    }
    bool wasCancelled() override { return cancelled_; }

private:
    FakePlatform& p_;
    bool cancelled_ = false;
};

} // namespace

std::unique_ptr<Platform::Progress> FakePlatform::startProgress(QWidget*, const QString& text) {
    progressTexts.append(text);
    return std::make_unique<RecordedProgress>(*this);
}

bool FakePlatform::openJetSource(const QString& path, std::unique_ptr<JetSource>& source) {
    // Returns false and leaves source untouched when the test set no jetSource.
    if (!jetSource)
        return false;
    source = jetSource(path);
    return true;
}
