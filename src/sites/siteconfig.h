#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The site list file config.xml (XML in GB2312): one <website site="..."/>
// element per row of the site table, under the root <config>. The parsed
// document is held for the life of the main window; every change is written at
// once, through a temporary file renamed over config.xml so that the file is
// always the old or the new document.
class SiteConfig {
public:
    explicit SiteConfig(QString path);
    ~SiteConfig();
    SiteConfig(const SiteConfig&) = delete;
    SiteConfig& operator=(const SiteConfig&) = delete;

    const QString& path() const { return path_; }
    bool hasDocument() const { return doc_ != nullptr; }

    // Parses config.xml (no validation, no network, no entity loading,
    // whitespace-only text dropped; a "gb2312" label is read as GBK). Throws
    // QuorvaneError when the file is missing, not a regular file, not
    // well-formed or declares entities; the held document is then dropped.
    void load();

    // The root's child nodes in document order: the site attribute of each,
    // or nullopt for a node that has none (a comment, for instance).
    std::vector<std::optional<QString>> entries() const;

    // Adds one site to the held document and saves it. Loads the file first
    // when no document is held; that failure throws. Failures while changing
    // or saving the document are ignored.
    void addSite(const QString& domain);

    // Replaces the document with one built from these domains and saves it.
    // Failures are ignored: config.xml then keeps its former content.
    void rewrite(const QStringList& domains);

    // The text a rewrite builds, character for character.
    static QString buildText(const QStringList& domains);

private:
    bool save();

    QString path_;
    struct _xmlDoc* doc_ = nullptr;
};
