#pragma once

#include <QString>

// The addresses of the outside services and the text shared with the rank
// service. Defaults come from the build (CMake cache options); tests hand the
// main window their own set through the platform seam.
struct ServiceAddresses {
    QString baiduHost;    // Baidu's web search host
    QString googleCnHost; // Google's Chinese web search host (queries)
    QString googleHost;   // Google's international web search host (browser)
    QString yahooCnHost;  // Yahoo's Chinese site-map search host
    QString sogouHost;    // Sogou's web search host
    QString prQuery;      // rank service, PageRank: a URL head the domain is appended to
    QString alexaQuery;   // rank service, Alexa rank: likewise
    QString rankSecret;   // 14 characters mixed into the request digest
    QString updateUrl;    // update service
    QString downloadPage; // the maker's download page

    static ServiceAddresses defaults();
};
