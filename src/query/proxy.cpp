#include "query/proxy.h"

#include <QHostAddress>
#include <QRegularExpression>

QString ProxySetting::describe() const {
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::Http:
        return QStringLiteral("HTTP 代理 %1:%2").arg(host).arg(port);
    case Kind::Socks5:
        return QStringLiteral("SOCKS5 代理 %1:%2").arg(host).arg(port);
    }
    return QString();
}

QString ProxySetting::kindName(Kind kind) {
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::Http:
        return QStringLiteral("http");
    case Kind::Socks5:
        return QStringLiteral("socks5");
    }
    return QStringLiteral("none");
}

std::optional<ProxySetting::Kind> ProxySetting::kindFromName(const QString& name) {
    for (Kind k : {Kind::None, Kind::Http, Kind::Socks5})
        if (name == kindName(k))
            return k;
    return std::nullopt;
}

std::optional<QString> proxyProblem(ProxySetting::Kind kind, const QString& host, const QString& port) {
    if (kind == ProxySetting::Kind::None)
        return std::nullopt;
    if (host.isEmpty())
        return QStringLiteral("请填写代理服务器的地址。");
    // A host name of letters, digits, '-' and '.', or an address.
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9-]{1,63})*\\.?$"));
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const bool isAddress = !QHostAddress(bare).isNull();
    if (host.size() > 253 || (!isAddress && !name.match(host).hasMatch()))
        return QStringLiteral("代理服务器地址“%1”不正确：只填主机名或 IP 地址，不要加 http://、端口或路径。")
            .arg(host);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch() || port.toInt() < 1 || port.toInt() > 65535)
        return QStringLiteral("代理端口“%1”不正确：请填写 1 到 65535 之间的数字。").arg(port);
    return std::nullopt;
}
