/*
 * One process-wide atomic flag set by noteMissing; exitCode turns a zero result into SkipExitCode
 * when it is set, and keeps any failure.
 */
#include "support/fixtures.h"

#include <atomic>

namespace fixtures {

namespace {
std::atomic_bool missing{false};
}

QString jetDir() {
    return QStringLiteral(QUORVANE_SOURCE_DIR "/../shared/fixtures/jet/");
}

bool required() {
    return !qEnvironmentVariableIsEmpty("CI");
}

void noteMissing() {
    missing = true;
}

int exitCode(int qtestResult) {
    return qtestResult == 0 && missing ? SkipExitCode : qtestResult;
}

} // namespace fixtures
