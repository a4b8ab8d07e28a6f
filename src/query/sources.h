#pragma once

#include "common/serviceaddresses.h"
#include "common/sourcetable.h"

#include <QString>

// The query sources by the scheduler step that queries them (the source
// table's order). Each has a URL head the domain is appended to and two
// markers between which its reply carries the number.
namespace querysources {

using sourcetable::FirstStep;
using sourcetable::LastStep;

inline bool isStep(int step) {
    return sourcetable::sourceOfStep(step) >= 0;
}

// The path and query of a search engine's "site:" page, which the browser
// shortcuts share; empty for the rank service and unknown steps.
QString searchPathAndQuery(int step);

// Everything before the domain in the request URL; empty for an unknown step.
QString urlHead(int step, const ServiceAddresses& services);
QString beginMarker(int step);
QString endMarker(int step);

// SHA-1 of the domain's GB18030 bytes (GBK for every GBK character) followed
// by the shared text, as 40 upper-case hexadecimal digits.
QString requestDigest(const QString& domain, const QString& secret);

// Whether the step's requests carry the digest (the rank service's).
bool isSigned(int step);

// URL head + domain as it stands (no trimming, no encoding); signed steps add
// "&Hash=" and the digest, also for an empty domain.
QString requestUrl(int step, const QString& domain, const ServiceAddresses& services);

} // namespace querysources
