// Linked into the test build of the program in place of the library's
// service addresses: every service on the loopback host:port named by
// QUORVANE_TEST_SERVICES (a closed port when unset), and the run's tick and
// time-outs shortened by QUORVANE_TEST_TICK_MS. The installed program has
// neither.
#include "common/serviceaddresses.h"
#include "query/httpfetch.h"
#include "query/queryrunner.h"

#include <QtGlobal>

ServiceAddresses ServiceAddresses::defaults() {
    QString host = qEnvironmentVariable("QUORVANE_TEST_SERVICES");
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1:9");
    ServiceAddresses s;
    s.baiduHost = s.googleCnHost = s.googleHost = s.yahooCnHost = s.sogouHost = host;
    s.prQuery = QStringLiteral("http://%1/pr?domain=").arg(host);
    s.alexaQuery = QStringLiteral("http://%1/alexa?domain=").arg(host);
    s.rankSecret = QStringLiteral("Tarnwick-Rank1");
    s.updateUrl = QStringLiteral("http://%1/version.txt").arg(host);
    s.downloadPage = QStringLiteral("http://%1/download.html").arg(host);
    return s;
}

namespace {

[[maybe_unused]] const bool shortened = [] {
    bool ok = false;
    const int tick = qEnvironmentVariableIntValue("QUORVANE_TEST_TICK_MS", &ok);
    if (ok && tick > 0)
        setDefaultRunTickMs(tick);
    return true;
}();

} // namespace
