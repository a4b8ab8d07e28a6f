#pragma once

#include "support/fakeplatform.h"
#include "support/forminside.h"

#include <QDateTime>
#include <QStringList>
#include <memory>

// A main window over an application directory the test lays out: a fake
// platform with a fixed clock, data.mdb made from the shared schema, a
// config.xml, and the window itself, made when first asked for so that the
// test can prepare the platform first. The window goes before the platform.
class WindowFixture {
public:
    // The clock's fixed time unless a test sets its own.
    static const QDateTime Now;

    // The fixture's own platform, or one the test made (and outlives it).
    explicit WindowFixture(FakePlatform* platform = nullptr);
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // data.mdb and a config.xml listing these sites.
    void lay(const QStringList& sites);
    static void lay(FakePlatform& platform, const QStringList& sites);
    void layDataMdb();
    QString dataMdb() const { return platform.path(QStringLiteral("data.mdb")); }
    QString configXml() const { return platform.path(QStringLiteral("config.xml")); }

    TForm1& form();
    FormInside in() { return inside(form()); }
    // Destroys the window (the platform stays).
    void dropForm() { form_.reset(); }
    bool hasForm() const { return form_ != nullptr; }

private:
    std::unique_ptr<FakePlatform> own_;

public:
    FakePlatform& platform;

private:
    std::unique_ptr<TForm1> form_;
};
