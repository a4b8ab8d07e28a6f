/*
 * Builds the main-window fixture: it uses its own fake platform or one the test passes in, fixes
 * the clock at Now unless one is set, lays data.mdb and config.xml, and makes the window on the
 * first call to form().
 */
#include "support/windowfixture.h"

#include "support/testdata.h"

const QDateTime WindowFixture::Now(QDate(2026, 12, 12), QTime(9, 5, 0));

// own_ is declared before platform, so it is built first and platform can bind to *own_.
WindowFixture::WindowFixture(FakePlatform* platform)
    : own_(platform ? nullptr : std::make_unique<FakePlatform>()), platform(platform ? *platform : *own_) {
    // A clock the test set beforehand is kept.
    if (!this->platform.clock)
        this->platform.clock = [] { return Now; };
}

WindowFixture::~WindowFixture() = default;

void WindowFixture::lay(FakePlatform& platform, const QStringList& sites) {
    testdata::createDataMdb(platform.path(QStringLiteral("data.mdb")));
    platform.writeFile(QStringLiteral("config.xml"), testdata::configXml(sites));
}

void WindowFixture::lay(const QStringList& sites) {
    lay(platform, sites);
}

void WindowFixture::layDataMdb() {
    testdata::createDataMdb(dataMdb());
}

TForm1& WindowFixture::form() {
    // Made once; later calls return the same window until dropForm.
    if (!form_)
        form_ = std::make_unique<TForm1>(platform);
    return *form_;
}
