#include "sites/ui/tform2.h"

#include "common/lowcodes.h"
#include "common/ui/platform.h"
#include "common/ui/windowfont.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"
#include "sites/siteediting.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// An edit box that selects its whole text whenever it gets the focus, also
// when the dialog shows (Qt itself selects only on Tab).
class SelectingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        selectAll();
    }
};

} // namespace

TForm2::TForm2(Owner owner)
    : QDialog(owner.window, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                                Qt::CustomizeWindowHint),
      owner_(std::move(owner)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("添加网站"));
    setFont(windowFont());
    setFixedSize(456, 52);
    setSizeGripEnabled(false);

    Label1 = new QLabel(QStringLiteral("站点域名："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();

    domain = new SelectingLineEdit(this);
    domain->setObjectName(QStringLiteral("domain"));
    domain->setGeometry(72, 4, 281, 22);
    domain->setText(QStringLiteral("www.baidu.com"));
    domain->installEventFilter(this);

    Label3 = new QLabel(QStringLiteral("(不要加http://)"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(72, 32);
    Label3->adjustSize();

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("添加"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::StrongFocus);
    SpeedButton1->setGeometry(376, 10, 65, 25);
    SpeedButton1->installEventFilter(this);

    // The edit box first, then the button; what a screen reader says of each.
    setFocusProxy(domain);
    setTabOrder(domain, SpeedButton1);
    domain->setFocus();
    domain->setAccessibleName(QStringLiteral("站点域名"));
    domain->setAccessibleDescription(QStringLiteral("要添加的站点域名，不要加http://"));
    SpeedButton1->setAccessibleName(SpeedButton1->text());
    SpeedButton1->setAccessibleDescription(QStringLiteral("把输入的站点域名添加到站点列表"));

    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { owner_.guarded([this] { SpeedButton1Click(); }); });
}

void TForm2::SpeedButton1Click() {
    // Nothing is added for a name refused (a control character pasted from a
    // terminal, a blank, nothing at all).
    const siteediting::CleanDomain clean = siteediting::cleanDomain(domain->text());
    if (clean.refused()) {
        owner_.platform->messageBox(this, clean.error, QStringLiteral("添加站点"), Platform::Icon::Warning,
                                    Platform::Buttons::Ok);
        return;
    }
    const QString& text = clean.domain;
    if (siteediting::findDomain(*owner_.sites, text) >= 0) {
        owner_.platform->messageBox(this, QStringLiteral("此站点已经存在，请添加其他站点！"),
                                    QStringLiteral("添加站点"), Platform::Icon::Warning,
                                    Platform::Buttons::Ok);
        return;
    }
    if (clean.shortened)
        owner_.platform->messageBox(
            this, QStringLiteral("只需要站点域名，已去掉网址的其余部分，添加的站点为：%1").arg(text),
            QStringLiteral("添加站点"), Platform::Icon::Information, Platform::Buttons::Ok);
    siteediting::appendNewSite(*owner_.sites, text, owner_.now());
    accept();
    // May fail: with config.xml unreadable the row stays; when config.xml
    // cannot be written the row goes again.
    owner_.siteAdded();
}

void TForm2::domainKeyPress(QChar& key) {
    if (key != QChar(13))
        return;
    key = QChar(0);
    owner_.guarded([this] { SpeedButton1Click(); });
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == domain && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            QChar key(13);
            domainKeyPress(key);
            // Swallowed: the dialog must not treat it as its default action.
            return true;
        }
    }
    // Enter on the focused button adds, as Space does.
    if (watched == SpeedButton1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SpeedButton1->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent* event) {
    // Centred over the main window every time, wherever either was moved.
    if (owner_.window) {
        const QRect outer = owner_.window->frameGeometry();
        QRect mine = frameGeometry();
        mine.moveCenter(outer.center());
        move(mine.topLeft());
    }
    QDialog::showEvent(event);
    domain->setFocus(Qt::ActiveWindowFocusReason);
}
