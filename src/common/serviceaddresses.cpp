/*
 * Fills every address from a macro in servicedefaults.h. QStringLiteral accepts only a string
 * literal, so each macro must expand to one or the build stops.
 */
#include "common/serviceaddresses.h"

#include "common/servicedefaults.h"

ServiceAddresses ServiceAddresses::defaults() {
    ServiceAddresses s;
    s.baiduHost = QStringLiteral(QUORVANE_DEFAULT_BAIDU_HOST);
    s.googleCnHost = QStringLiteral(QUORVANE_DEFAULT_GOOGLE_CN_HOST);
    s.googleHost = QStringLiteral(QUORVANE_DEFAULT_GOOGLE_HOST);
    s.yahooCnHost = QStringLiteral(QUORVANE_DEFAULT_YAHOO_CN_HOST);
    s.sogouHost = QStringLiteral(QUORVANE_DEFAULT_SOGOU_HOST);
    s.prQuery = QStringLiteral(QUORVANE_DEFAULT_PR_QUERY);
    s.alexaQuery = QStringLiteral(QUORVANE_DEFAULT_ALEXA_QUERY);
    s.rankSecret = QStringLiteral(QUORVANE_DEFAULT_RANK_SECRET);
    s.updateUrl = QStringLiteral(QUORVANE_DEFAULT_UPDATE_URL);
    s.downloadPage = QStringLiteral(QUORVANE_DEFAULT_DOWNLOAD_PAGE);
    return s;
}
