/*
 * Shows and edits a proxy setting. The constructor builds three radio buttons for the kind and
 * four line edits prefilled from the current setting, and any radio toggle re-runs enableFields so
 * that the edits are usable only when a proxy is chosen. kind reads the radios; setting builds the
 * result from them and the fields. accept asks proxyProblem whether the host and port can be used
 * before letting the dialog close, and shows the problem through the Platform instead when there
 * is one.
 */
#include "shell/ui/proxydialog.h"

#include "common/ui/platform.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ProxyDialog::ProxyDialog(Platform& platform, const ProxySetting& current, QWidget* parent)
    : QDialog(parent), platform_(platform) {
    setObjectName(QStringLiteral("ProxyDialog"));
    setWindowTitle(QStringLiteral("网络设置"));
    auto* layout = new QVBoxLayout(this);

    auto* kinds = new QGroupBox(QStringLiteral("代理服务器"), this);
    auto* kindLayout = new QVBoxLayout(kinds);
    // The radios share the group box as their parent, which makes them exclusive with one another.
    const auto radio = [kinds, kindLayout](const char* name, const QString& caption) {
        auto* r = new QRadioButton(caption, kinds);
        r->setObjectName(QLatin1String(name));
        kindLayout->addWidget(r);
        return r;
    };
    none_ = radio("proxyNone", QStringLiteral("不使用代理"));
    http_ = radio("proxyHttp", QStringLiteral("HTTP 代理"));
    socks_ = radio("proxySocks5", QStringLiteral("SOCKS5 代理"));
    layout->addWidget(kinds);

    auto* form = new QFormLayout;
    const auto field = [this, form](const char* name, const QString& label, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        form->addRow(label, e);
        return e;
    };
    host_ = field("proxyHost", QStringLiteral("地址："), current.host);
    port_ = field("proxyPort", QStringLiteral("端口："),
                  current.port > 0 ? QString::number(current.port) : QString());
    user_ = field("proxyUser", QStringLiteral("用户名（可不填）："), current.user);
    password_ = field("proxyPassword", QStringLiteral("密码（可不填）："), current.password);
    password_->setEchoMode(QLineEdit::Password);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ProxyDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProxyDialog::reject);
    layout->addWidget(buttons);

    (current.kind == ProxySetting::Kind::Http     ? http_
     : current.kind == ProxySetting::Kind::Socks5 ? socks_
                                                  : none_)
        ->setChecked(true);
    // A switch between radios fires toggled twice, once for the old button and once for the new;
    // enableFields reads the current state each time, so both calls give the same result.
    for (QRadioButton* r : {none_, http_, socks_})
        connect(r, &QRadioButton::toggled, this, &ProxyDialog::enableFields);
    enableFields();
}

ProxySetting::Kind ProxyDialog::kind() const {
    if (http_->isChecked())
        return ProxySetting::Kind::Http;
    if (socks_->isChecked())
        return ProxySetting::Kind::Socks5;
    return ProxySetting::Kind::None;
}

void ProxyDialog::enableFields() {
    const bool used = kind() != ProxySetting::Kind::None;
    for (QLineEdit* e : {host_, port_, user_, password_})
        e->setEnabled(used);
}

ProxySetting ProxyDialog::setting() const {
    ProxySetting s;
    s.kind = kind();
    // With no proxy, host, port and log-in stay at ProxySetting's defaults, whatever the fields
    // still show.
    if (s.kind == ProxySetting::Kind::None)
        return s;
    s.host = host_->text().trimmed();
    // toInt gives 0 for text that is not a whole number, e.g. "80a" becomes 0.
    s.port = port_->text().trimmed().toInt();
    s.user = user_->text();
    // Without a user name, any typed password is dropped.
    s.password = s.user.isEmpty() ? QString() : password_->text();
    return s;
}

void ProxyDialog::accept() {
    if (const std::optional<QString> problem =
            proxyProblem(kind(), host_->text().trimmed(), port_->text().trimmed())) {
        platform_.messageBox(this, *problem, windowTitle(), Platform::Icon::Warning, Platform::Buttons::Ok);
        return; // stays open with what was typed
    }
    QDialog::accept();
}
