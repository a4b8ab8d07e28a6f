#pragma once

#include "common/quorvaneerror.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The site list file config.xml (XML in GB2312): one <website site="..."/>
// element per row of the site table, under the root <config>. Every change is
// written at once, through a temporary file renamed over config.xml so that
// the file is always the old or the new document. No parsed document is held
// between changes (a list of a million sites costs several hundred MB as one):
// only the bytes the file held at the last load or write and the list of
// entries. An add to a file holding anything besides sites parses those bytes
// again; to one holding sites alone it writes as a rewrite does.
class SiteConfig {
public:
    explicit SiteConfig(QString path);
    ~SiteConfig();
    SiteConfig(const SiteConfig&) = delete;
    SiteConfig& operator=(const SiteConfig&) = delete;

    const QString& path() const { return path_; }
    // Whether a document has been loaded or written.
    bool hasDocument() const { return !bytes_.isEmpty(); }

    // Parses config.xml (no validation, no network, no entity loading,
    // whitespace-only text dropped; a "gb2312" label is read as GBK). Throws
    // QuorvaneError when the file is missing, not a regular file, not
    // well-formed or declares entities; what was held is then dropped.
    // Sites whose names hold a character reference XML 1.0 forbids (written
    // by hand or by an earlier build) are left out of the document and
    // listed in skippedSites(), rather than the whole file being refused.
    void load();

    // The names the last load left out, each forbidden character shown as
    // \xHH or U+HHHH.
    const QStringList& skippedSites() const { return skipped_; }

    // The root's child nodes in document order: the site attribute of each,
    // or nullopt for a node that has none (a comment, for instance).
    using Entries = std::vector<std::optional<QString>>;
    const Entries& entries() const { return entries_; }

    // Adds one site to the document and saves it; everything else the file
    // holds (comments, other elements and attributes) stays. Loads the file
    // first when nothing is held; that failure throws QuorvaneError. A failed
    // save throws WriteError; what is held and config.xml then stay as they
    // were.
    void addSite(const QString& domain);

    // Replaces the document with one built from these domains and saves it.
    // A failure throws WriteError: what is held and config.xml then keep
    // their former content.
    void rewrite(const QStringList& domains);

    // A save that did not happen; the message names the file and the reason.
    class WriteError : public QuorvaneError {
    public:
        using QuorvaneError::QuorvaneError;
    };

    // The first character of a name that an XML 1.0 document cannot hold
    // (C0 controls but TAB, LF and CR; U+FFFE, U+FFFF; a lone surrogate), as
    // \xHH or U+HHHH; empty when the name can be stored.
    static QString forbiddenCharacter(const QString& name);

    // The text a rewrite builds, character for character.
    static QString buildText(const QStringList& domains);
    // The bytes a rewrite writes: that text in GB2312, as the XML library
    // writes a document, a character GB2312 lacks as a character reference;
    // made without building a document, so a long list is not held twice.
    static QByteArray fileBytes(const QStringList& domains);

private:
    // Reads the bytes back by the rules of load() and compares their entries
    // with these, then writes them; on success they are what is held.
    void save(QByteArray bytes, Entries entries);

    QString path_;
    QByteArray bytes_; // config.xml as last loaded or written
    Entries entries_;
    QStringList skipped_;
};
