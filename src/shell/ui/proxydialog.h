#pragma once

#include "query/proxy.h"

#include <QDialog>

class Platform;
class QLineEdit;
class QRadioButton;

// 网络设置: no proxy, an HTTP proxy or a SOCKS5 proxy, its host and port and
// an optional log-in. OK with a host or port that cannot be used says why and
// keeps the dialog open.
class ProxyDialog : public QDialog {
    Q_OBJECT
public:
    ProxyDialog(Platform& platform, const ProxySetting& current, QWidget* parent = nullptr);

    // What the fields hold (valid once the dialog was accepted).
    ProxySetting setting() const;

    void accept() override;

private:
    ProxySetting::Kind kind() const;
    void enableFields();

    Platform& platform_;
    QRadioButton* none_ = nullptr;
    QRadioButton* http_ = nullptr;
    QRadioButton* socks_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};
