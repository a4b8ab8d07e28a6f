#pragma once

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTest>

// The shared sample files beside the project (../shared/fixtures). A test that
// needs one and cannot find it skips, and the program then ends with
// SkipExitCode so that CTest counts it as skipped, not passed; with CI set in
// the environment it fails instead, naming the path it looked for.
namespace fixtures {

constexpr int SkipExitCode = 77; // SKIP_RETURN_CODE in tests/CMakeLists.txt

// The folder of the Jet (Access) samples, with a trailing slash.
QString jetDir();

// Whether CI runs the suite: missing fixtures are then a failure.
bool required();
// Notes that a fixture was missing, for exitCode.
void noteMissing();
// What a test program returns: SkipExitCode when every test passed or
// skipped and a fixture was missing, otherwise Qt Test's result.
int exitCode(int qtestResult);

} // namespace fixtures

// Ends the test function unless the fixture at path exists: a failure in CI,
// a skip elsewhere.
#define QUORVANE_REQUIRE_FIXTURE(path)                                                                       \
    do {                                                                                                     \
        const QString fixturePath_ = (path);                                                                 \
        if (!QFile::exists(fixturePath_)) {                                                                  \
            if (fixtures::required())                                                                        \
                QFAIL(qPrintable(QStringLiteral("fixture not found (CI is set): %1").arg(fixturePath_)));    \
            fixtures::noteMissing();                                                                         \
            QSKIP(qPrintable(QStringLiteral("fixture absent: %1 not found").arg(fixturePath_)));             \
        }                                                                                                    \
    } while (0)

// QTEST_MAIN / QTEST_GUILESS_MAIN for programs that use the fixtures: the
// same set-up, with the exit code above.
#define QUORVANE_FIXTURE_TEST_MAIN_WITH(AppClass, TestObject)                                                \
    int main(int argc, char* argv[]) {                                                                       \
        QTest::Internal::callInitMain<TestObject>();                                                         \
        QTEST_QAPP_SETUP(AppClass)                                                                           \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return fixtures::exitCode(QTest::qExec(&tc, argc, argv));                                            \
    }
#define QUORVANE_FIXTURE_GUILESS_MAIN(TestObject)                                                            \
    QUORVANE_FIXTURE_TEST_MAIN_WITH(QCoreApplication, TestObject)
#define QUORVANE_FIXTURE_MAIN(TestObject) QUORVANE_FIXTURE_TEST_MAIN_WITH(QApplication, TestObject)
