#pragma once

#include <QtGlobal>

// The resident set of this process, for tests that check memory stays
// bounded. Linux /proc only; -1 where unknown.
namespace processmemory {

qint64 residentKiB();
// Starts a new peak; false where the kernel does not allow it (peakKiB then
// gives the peak since the process began).
bool resetPeak();
qint64 peakKiB();

} // namespace processmemory
