#pragma once

#include <QString>
#include <optional>

// The proxy every request goes through, as the user set it in 网络设置.
// None means a direct connection; the environment's proxy variables are
// never read either way.
struct ProxySetting {
    enum class Kind { None, Http, Socks5 };
    Kind kind = Kind::None;
    QString host;
    int port = 0;
    QString user; // empty: no proxy log-in
    QString password;

    bool used() const { return kind != Kind::None; }
    // For status texts: "HTTP 代理 host:port", "SOCKS5 代理 host:port"; empty when none.
    QString describe() const;
    // settings.ini's names: "none", "http", "socks5".
    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString& name);

    bool operator==(const ProxySetting&) const = default;
};

// What is wrong with a proxy the user typed, as a message for the dialog, or
// nothing when it can be used. Host: a name or an IPv4/IPv6 address, without
// blanks, scheme, path or log-in; port: 1..65535 as digits.
std::optional<QString> proxyProblem(ProxySetting::Kind kind, const QString& host, const QString& port);
