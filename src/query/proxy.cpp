/*
 * Gives a proxy setting its status text and its settings names, and checks a proxy the user typed
 * before it is kept. kindName and kindFromName are inverse over the three kinds, so a name written
 * by one is read back by the other. proxyProblem reports the first check that fails: host missing,
 * then host shape or length, then port.
 */
#include "query/proxy.h"

#include <QHostAddress>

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

// Tries each kind's name in turn with an exact, case-sensitive match, so "HTTP" or " http" gives
// nullopt.
std::optional<ProxySetting::Kind> ProxySetting::kindFromName(const QString& name) {
    for (Kind k : {Kind::None, Kind::Http, Kind::Socks5})
        if (name == kindName(k))
            return k;
    return std::nullopt;
}

namespace {

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// A host name: labels of 1 to 63 letters, digits and '-' joined by '.', the
// first beginning with a letter or digit; a final '.' is allowed. Checked by
// hand rather than with QRegularExpression, whose per-thread JIT stack
// crashes a MinGW-built worker thread when it ends.
bool isHostName(QStringView host) {
    if (host.endsWith(u'.'))
        host.chop(1);
    // Runs after one trailing dot is chopped: "." alone becomes empty and fails, and "-a.com"
    // fails on its first character.
    if (host.isEmpty() || !isAsciiLetterOrDigit(host.front()))
        return false;
    qsizetype label = 0;
    for (QChar c : host) {
        if (c == u'.') {
            // An empty label, as in "a..b", ends the check.
            if (label == 0)
                return false;
            label = 0;
        } else if (isAsciiLetterOrDigit(c) || c == u'-') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    // Rejects a name whose last label is empty: "a.." loses one dot, then ends right after a '.'
    // with label 0.
    return label > 0;
}

bool isPortNumber(const QString& port) {
    // At most five digits keeps toInt in range: "00080" passes as 80, while "0" and "65536" fail
    // the range test.
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (QChar c : port)
        if (c < u'0' || c > u'9')
            return false;
    const int n = port.toInt();
    return n >= 1 && n <= 65535;
}

} // namespace

std::optional<QString> proxyProblem(ProxySetting::Kind kind, const QString& host, const QString& port) {
    if (kind == ProxySetting::Kind::None)
        return std::nullopt;
    if (host.isEmpty())
        return QStringLiteral("请填写代理服务器的地址。");
    // A host name or an address.
    QString bare = host;
    // Brackets of an IPv6 literal such as "[::1]" are stripped only for the address test; the
    // length and host-name tests still see the host as typed.
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const bool isAddress = !QHostAddress(bare).isNull();
    // The 253-character limit applies to addresses as well as names.
    if (host.size() > 253 || (!isAddress && !isHostName(host)))
        return QStringLiteral("代理服务器地址“%1”不正确：只填主机名或 IP 地址，不要加 http://、端口或路径。")
            .arg(host);
    if (!isPortNumber(port))
        return QStringLiteral("代理端口“%1”不正确：请填写 1 到 65535 之间的数字。").arg(port);
    return std::nullopt;
}
