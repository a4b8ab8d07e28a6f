#pragma once

#include <QStringList>
#include <QTest>

// Site names as typed into the add dialog or found on a line of an imported
// list, and what the one rule for both makes of them. A blank line of a list
// is skipped as before; the dialog refuses the same text.
namespace sitenamecases {

inline void addRows() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");  // the sites already there
    QTest::addColumn<QString>("kept");        // the domain added; empty when none is
    QTest::addColumn<bool>("shortened");      // the user is told what was kept
    QTest::addColumn<bool>("duplicate");      // found among the listed, in any case
    QTest::addColumn<QString>("refusedWith"); // part of the message; empty when not refused

    const QStringList a{"a.com"};
    QTest::newRow("empty") << "" << a << "" << false << false << "不能为空";
    QTest::newRow("blanks only") << "  " << a << "" << false << false << "不能为空";
    QTest::newRow("scheme only") << "http://" << a << "" << false << false << "不能为空";
    QTest::newRow("address with slash") << "http://x.com/" << a << "x.com" << true << false << "";
    QTest::newRow("https address with path") << "https://x.com/a/b" << a << "x.com" << true << false << "";
    QTest::newRow("path, no scheme") << "x.com/path" << a << "x.com" << true << false << "";
    QTest::newRow("scheme in capitals, case kept")
        << " HTTP://Www.X.com " << a << "Www.X.com" << true << false << "";
    QTest::newRow("blanks around") << "  www.Example.org \t" << a << "www.Example.org" << false << false
                                   << "";
    QTest::newRow("space inside") << "a b.com" << a << "" << false << false << "空格";
    QTest::newRow("ideographic blank")
        << QStringLiteral("\u3000中文.com") << a << "" << false << false << "空格";
    QTest::newRow("control codes trimmed, delete inside") << QString::fromLatin1("\x01\x1f"
                                                                                 "b.net\x7f\x20")
                                                          << a << "" << false << false << "U+007F";
    QTest::newRow("port") << "x.com:8080" << a << "" << false << false << "（:）";
    QTest::newRow("other case of a listed site")
        << "X.COM" << QStringList{"x.com"} << "" << false << true << "";
    QTest::newRow("address of a listed site")
        << "http://X.com/index.html" << QStringList{"x.com"} << "" << true << true << "";
    QTest::newRow("Chinese domain") << QStringLiteral("中文域名.cn") << a << QStringLiteral("中文域名.cn")
                                    << false << false << "";
}

} // namespace sitenamecases
