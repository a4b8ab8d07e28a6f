#pragma once

#include "common/serviceaddresses.h"

#include <QString>

// The six query sources, by source step 2..7: Baidu, Google, Yahoo, Sogou,
// PageRank and Alexa rank. Each has a URL head the domain is appended to and
// two markers between which its reply carries the number.
namespace querysources {

constexpr int FirstStep = 2;
constexpr int LastStep = 7;

inline bool isStep(int step) {
    return step >= FirstStep && step <= LastStep;
}

// Where a step's result goes: its sub-item of a site row and its list column.
inline int cellOf(int step) {
    return step + 1;
}
inline int columnOf(int step) {
    return step + 2;
}

// The path and query of a search engine's "site:" page (steps 2..5), which the
// browser shortcuts share; empty for the rank service and unknown steps.
QString searchPathAndQuery(int step);

// Everything before the domain in the request URL; empty for an unknown step.
QString urlHead(int step, const ServiceAddresses& services);
QString beginMarker(int step);
QString endMarker(int step);

// SHA-1 of the domain's GB18030 bytes (GBK for every GBK character) followed
// by the shared text, as 40 upper-case hexadecimal digits.
QString requestDigest(const QString& domain, const QString& secret);

// Whether the step's requests carry the digest (the rank service's, 6 and 7).
bool isSigned(int step);

// URL head + domain as it stands (no trimming, no encoding); signed steps add
// "&Hash=" and the digest, also for an empty domain.
QString requestUrl(int step, const QString& domain, const ServiceAddresses& services);

} // namespace querysources
