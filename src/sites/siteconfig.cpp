#include "sites/siteconfig.h"

#include "common/gbk.h"
#include "common/quorvaneerror.h"
#include "common/safefile.h"
#include "common/xmlencodings.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <memory>

#include <cerrno>
#ifdef _WIN32
#include <QFileInfo>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace {

constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

const xmlChar* x(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

QString lastXmlError() {
    const xmlError* e = xmlGetLastError();
    if (!e || !e->message)
        return {};
    return QString::fromUtf8(e->message).trimmed();
}

QString escapeAttribute(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'"')
            out += QStringLiteral("&quot;");
        // A parser turns these into blanks inside an attribute value; as
        // character references they read back as they were.
        else if (c == u'\t')
            out += QStringLiteral("&#9;");
        else if (c == u'\n')
            out += QStringLiteral("&#10;");
        else if (c == u'\r')
            out += QStringLiteral("&#13;");
        else
            out += c;
    }
    return out;
}

// "格式错误" followed by where and what the parser found.
QString formatError(const QString& path, const xmlError* e) {
    if (!e || !e->message)
        return QStringLiteral("站点配置文件 %1 格式错误：%2").arg(path, lastXmlError());
    const QString text = QString::fromUtf8(e->message).trimmed();
    if (e->line <= 0)
        return QStringLiteral("站点配置文件 %1 格式错误：%2").arg(path, text);
    return QStringLiteral("站点配置文件 %1 格式错误（第 %2 行）：%3").arg(path).arg(e->line).arg(text);
}

#ifdef _WIN32
// The whole file; anything but a regular file (a folder, a device) is refused
// before a byte is read.
QByteArray readRegularFile(const QString& path) {
    const auto notAFile = [&path] {
        return QuorvaneError(QStringLiteral("站点配置文件 %1 不是普通文件，无法读取").arg(path));
    };
    // A folder is named before opening: Windows refuses to open one at all.
    if (QFileInfo(path).isDir())
        throw notAFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：%2").arg(path, file.errorString()));
    if (!QFileInfo(path).isFile())
        throw notAFile();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：%2").arg(path, file.errorString()));
    return bytes;
}
#else
// The whole file, read without ever blocking: anything but a regular file (a
// FIFO, a device, a folder) is refused before a byte is read.
QByteArray readRegularFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：%2").arg(path, qt_error_string(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 不是普通文件，无法读取").arg(path));
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw QuorvaneError(
                QStringLiteral("无法读取站点配置文件 %1：%2").arg(path, qt_error_string(error)));
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}
#endif

// The encoding named in the XML declaration at the very start; empty when none.
QByteArray declaredEncoding(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    const QByteArray declaration = bytes.left(end < 0 ? 0 : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    const auto skipBlanks = [&] {
        while (i < declaration.size() && QByteArrayView(" \t\r\n").contains(declaration[i]))
            ++i;
    };
    skipBlanks();
    if (i >= declaration.size() || declaration[i] != '=')
        return {};
    ++i;
    skipBlanks();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const char quote = declaration[i++];
    const qsizetype close = declaration.indexOf(quote, i);
    return close < 0 ? QByteArray() : declaration.mid(i, close - i);
}

// A file labelled gb2312 is read as GBK, as GBK-era software reads that label
// (here through GB18030, its superset), and handed to the parser as UTF-8. Bytes that are
// no GB18030 at all are refused with their line.
QByteArray decodeGbk(const QString& path, const QByteArray& bytes) {
    qsizetype invalidAt = -1;
    const QString text = gbk::decode(bytes, &invalidAt);
    if (invalidAt >= 0) {
        const qsizetype line = bytes.left(invalidAt).count('\n') + 1;
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 第 %2 行有无法识别的字节（不是 GBK 编码的文字）")
                                .arg(path)
                                .arg(line));
    }
    return text.toUtf8();
}

// Handed each child of the root, in document order, once it is complete.
using ChildVisitor = std::function<void(xmlNodePtr)>;

struct ParseState {
    bool declaresEntities = false;
    // When set, the root's children are handed to it and freed as the parse
    // goes, so that a long list is never a whole tree in memory.
    const ChildVisitor* eachChild = nullptr;
};

// Hands over and frees every child the root holds so far.
void handOverChildren(xmlNodePtr root, const ChildVisitor& visit) {
    for (xmlNodePtr n = root->children; n;) {
        xmlNodePtr following = n->next;
        visit(n);
        xmlUnlinkNode(n);
        xmlFreeNode(n);
        n = following;
    }
}

// The parser's own end of an element, then, when that element was a child of
// the root, the hand-over: everything before it is complete by then.
void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) noexcept {
    xmlSAX2EndElementNs(ctx, localname, prefix, uri);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const auto* state = static_cast<ParseState*>(ctxt->_private);
    if (ctxt->nodeNr == 1 && ctxt->node)
        handOverChildren(ctxt->node, *state->eachChild);
}

// Called from C by the parser: nothing may be thrown from here.
void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) noexcept {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<ParseState*>(ctxt->_private)->declaresEntities = true;
    xmlStopParser(ctxt);
}

void refuseUnparsedEntity(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) noexcept {
    refuseEntity(ctx, nullptr, 0, nullptr, nullptr, nullptr);
}

bool forbiddenInXml(char32_t c) {
    return (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF ||
           (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

QString shownCode(char32_t c) {
    const QString hex = QString::number(uint(c), 16).toUpper();
    return c < 0x80 ? QStringLiteral("\\x") + hex.rightJustified(2, u'0')
                    : QStringLiteral("U+") + hex.rightJustified(4, u'0');
}

// Stands in for a forbidden character reference while the file is parsed: a
// noncharacter that XML allows and no name typed into the tool holds.
constexpr char16_t Placeholder = 0xFDD0;

// Replaces every character reference to a character XML forbids by one to
// the placeholder, noting the codes in order. The parser would otherwise
// refuse the whole file for one bad name.
QByteArray maskForbiddenReferences(const QByteArray& text, std::vector<char32_t>& codes) {
    if (!text.contains("&#"))
        return text;
    QByteArray out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf("&#"); at >= 0; at = text.indexOf("&#", from)) {
        out += QByteArrayView(text).sliced(from, at - from);
        qsizetype i = at + 2;
        const bool hex = i < text.size() && text[i] == 'x';
        if (hex)
            ++i;
        const qsizetype digitsAt = i;
        quint64 value = 0;
        for (; i < text.size() && i - digitsAt < 12; ++i) {
            const char c = text[i];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                break;
            value = value * (hex ? 16 : 10) + quint64(d);
        }
        const bool reference = i > digitsAt && i < text.size() && text[i] == ';';
        const char32_t code = value > 0x10FFFF ? char32_t(0x110000) : char32_t(value);
        if (reference && forbiddenInXml(code)) {
            out += "&#xFDD0;";
            codes.push_back(code);
            from = i + 1;
        } else {
            out += "&#";
            from = at + 2;
        }
    }
    out += QByteArrayView(text).sliced(from);
    return out;
}

struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parses config.xml's bytes (see SiteConfig::load()). With `skipped`, sites
// holding a forbidden character reference are left out and named there;
// without, such a file is refused like any other that is not well-formed.
// With `eachChild`, the root's children go to it as they are parsed (those
// left out excepted) and the document returned holds the root alone.
Doc parse(const QString& path, QByteArray bytes, QStringList* skipped, const ChildVisitor& eachChild = {}) {
    const bool gb2312 = declaredEncoding(bytes).compare("gb2312", Qt::CaseInsensitive) == 0;
    if (gb2312)
        bytes = decodeGbk(path, bytes);
    std::vector<char32_t> forbidden;
    if (skipped)
        bytes = maskForbiddenReferences(bytes, forbidden);

    // A child holding the placeholder is a site left out: named in `skipped`.
    size_t next = 0;
    const auto leftOut = [&](xmlNodePtr n) {
        if (forbidden.empty())
            return false;
        xmlChar* v = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, x("site")) : nullptr;
        const QString name = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
        xmlFree(v);
        if (!name.contains(QChar(Placeholder)))
            return false;
        QString shown;
        for (QChar c : name) {
            if (c != QChar(Placeholder))
                shown += c;
            else
                shown += next < forbidden.size() ? shownCode(forbidden[next++]) : QStringLiteral("?");
        }
        skipped->append(shown);
        return true;
    };
    const ChildVisitor visit = [&](xmlNodePtr n) {
        if (!leftOut(n))
            eachChild(n);
    };

    // A document type that declares entities is refused as soon as the
    // parser meets the declaration: the tool never writes one, and expanding
    // a large entity used many times costs gigabytes.
    ParseState state;
    if (eachChild)
        state.eachChild = &visit;
    xmlResetLastError();
    if (bytes.isEmpty())
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 格式错误：文件是空的").arg(path));
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size()));
    if (!ctxt)
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：内存不足").arg(path));
    xmlCtxtUseOptions(ctxt, ParseOptions | (gb2312 ? XML_PARSE_IGNORE_ENC : 0));
    if (gb2312)
        xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    ctxt->_private = &state;
    ctxt->sax->entityDecl = refuseEntity;
    ctxt->sax->unparsedEntityDecl = refuseUnparsedEntity;
    if (eachChild)
        ctxt->sax->endElementNs = endElement;
    xmlParseDocument(ctxt);
    Doc doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    const bool wellFormed = ctxt->wellFormed != 0;
    const QString error = formatError(path, &ctxt->lastError);
    xmlFreeParserCtxt(ctxt);
    // The text is no longer needed: freed before the work below.
    bytes = QByteArray();
    if (state.declaresEntities || !wellFormed || !doc || !xmlDocGetRootElement(doc.get())) {
        if (state.declaresEntities)
            throw QuorvaneError(
                QStringLiteral("站点配置文件 %1 的文档类型声明定义了实体，本程序不读取这样的文件").arg(path));
        throw QuorvaneError(error);
    }
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (eachChild) {
        // What follows the last element: comments, text.
        handOverChildren(root, visit);
        return doc;
    }
    // The sites that held a forbidden character leave the document.
    for (xmlNodePtr n = root->children; n;) {
        xmlNodePtr following = n->next;
        if (leftOut(n)) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = following;
    }
    return doc;
}

// Whitespace the parser kept (a root holding nothing else) is no entry.
bool isEntry(xmlNodePtr n) {
    return !(n->type == XML_TEXT_NODE && xmlIsBlankNode(n));
}

// The site attribute of an entry node; null for a node that has none.
xmlChar* siteOf(xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE ? xmlGetProp(n, x("site")) : nullptr;
}

std::optional<QString> entryOf(xmlNodePtr n) {
    xmlChar* v = siteOf(n);
    if (!v)
        return std::nullopt;
    QString site = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return site;
}

bool isSame(xmlNodePtr n, const std::optional<QString>& entry) {
    xmlChar* v = siteOf(n);
    const bool same = v ? entry && QString::fromUtf8(reinterpret_cast<const char*>(v)) == *entry : !entry;
    xmlFree(v);
    return same;
}

QByteArray serialise(const QString& path, xmlDocPtr doc) {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "gb2312", 0);
    if (!mem)
        throw SiteConfig::WriteError(QStringLiteral("无法保存站点配置文件 %1：内存不足").arg(path));
    QByteArray bytes(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return bytes;
}

} // namespace

SiteConfig::SiteConfig(QString path) : path_(std::move(path)) {
    xmlencodings::registerChineseEncodings();
}

SiteConfig::~SiteConfig() = default;

void SiteConfig::load() {
    bytes_ = QByteArray();
    entries_ = Entries();
    skipped_.clear();
    QByteArray bytes = readRegularFile(path_);
    QStringList skipped;
    Entries entries;
    parse(path_, bytes, &skipped, [&entries](xmlNodePtr n) {
        if (isEntry(n))
            entries.push_back(entryOf(n));
    });
    bytes_ = std::move(bytes);
    entries_ = std::move(entries);
    skipped_ = std::move(skipped);
}

QString SiteConfig::forbiddenCharacter(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (forbiddenInXml(c.unicode()))
            return shownCode(c.unicode());
    }
    return {};
}

void SiteConfig::addSite(const QString& domain) {
    if (bytes_.isEmpty())
        load();
    if (const QString bad = forbiddenCharacter(domain); !bad.isEmpty())
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：站点名含有 XML 不允许的字符（%2）").arg(path_, bad));
    // A file as a rewrite writes it, sites and nothing else, takes the new
    // site as a rewrite would: no document of a long list is built.
    if (std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.has_value(); })) {
        QStringList domains;
        domains.reserve(qsizetype(entries_.size()) + 1);
        for (const std::optional<QString>& e : entries_)
            domains << *e;
        bool plain = false;
        try {
            plain = fileBytes(domains) == bytes_;
        } catch (const QuorvaneError&) {
        }
        if (plain) {
            domains << domain;
            QByteArray bytes;
            try {
                bytes = fileBytes(domains);
            } catch (const QuorvaneError& e) {
                throw WriteError(QStringLiteral("无法保存站点配置文件 %1：%2").arg(path_, e.message()));
            }
            Entries entries = entries_;
            entries.emplace_back(domain);
            save(std::move(bytes), std::move(entries));
            return;
        }
    }
    // Otherwise the document is parsed again from what config.xml held, so
    // that whatever else it holds is written as it was; sites the load left
    // out stay out.
    Doc doc;
    try {
        QStringList skipped;
        doc = parse(path_, bytes_, &skipped);
    } catch (const QuorvaneError& e) {
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：%2").arg(path_, e.message()));
    }
    Entries entries = entries_;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr target = nullptr;
    size_t at = 0;
    for (xmlNodePtr n = root->children; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, x("config")) == 0) {
            target = n;
            break;
        }
        if (isEntry(n))
            ++at;
    }
    // A mismatch between the entries and the document, which cannot arise,
    // is caught by the comparison before anything is written.
    if (!target) {
        target = xmlNewChild(root, nullptr, x("website"), nullptr);
        entries.emplace_back(domain);
    } else if (at < entries.size()) {
        entries[at] = domain;
    }
    if (!target)
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：内存不足").arg(path_));
    const QByteArray utf8 = domain.toUtf8();
    xmlSetProp(target, x("site"), reinterpret_cast<const xmlChar*>(utf8.constData()));
    QByteArray bytes = serialise(path_, doc.get());
    doc.reset();
    save(std::move(bytes), std::move(entries));
}

QString SiteConfig::buildText(const QStringList& domains) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><config>");
    for (const QString& d : domains)
        text += QStringLiteral("<website site=\"") + escapeAttribute(d) + QStringLiteral("\"/>");
    text += QStringLiteral("</config>");
    return text;
}

namespace {

// Appends text in GB2312; a character it lacks becomes a decimal character
// reference, which an attribute value reads back as the character.
void appendGb2312(QStringView text, QByteArray& out) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        char bytes[4];
        const int n = gbk::encodeChar(c, gbk::Charset::Gb2312, bytes);
        if (n > 0)
            out.append(bytes, n);
        else
            out += "&#" + QByteArray::number(uint(c)) + ';';
    }
}

} // namespace

QByteArray SiteConfig::fileBytes(const QStringList& domains) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";
    if (domains.isEmpty())
        return out + "<config/>\n";
    out += "<config>";
    for (const QString& d : domains) {
        out += "<website site=\"";
        QString escaped = escapeAttribute(d);
        escaped.replace(u'>', QStringLiteral("&gt;"));
        appendGb2312(escaped, out);
        out += "\"/>";
    }
    return out + "</config>\n";
}

void SiteConfig::rewrite(const QStringList& domains) {
    for (const QString& d : domains)
        if (const QString bad = forbiddenCharacter(d); !bad.isEmpty())
            throw WriteError(QStringLiteral("无法保存站点配置文件 %1：站点名“%2”含有 XML 不允许的字符（%3）")
                                 .arg(path_, d, bad));
    QByteArray bytes;
    try {
        bytes = fileBytes(domains);
    } catch (const QuorvaneError& e) {
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：%2").arg(path_, e.message()));
    }
    Entries entries;
    entries.reserve(size_t(domains.size()));
    for (const QString& d : domains)
        entries.emplace_back(d);
    save(std::move(bytes), std::move(entries));
}

// What goes to disk is first read back by the rules of load(): a file the
// next start would refuse, or read differently, is never written.
void SiteConfig::save(QByteArray bytes, Entries entries) {
    // Compared node by node as they are read: a list of a million sites is
    // not copied once more.
    bool same = true;
    size_t i = 0;
    try {
        parse(path_, bytes, nullptr, [&](xmlNodePtr n) {
            if (!isEntry(n))
                return;
            same = same && i < entries.size() && isSame(n, entries[i]);
            ++i;
        });
        same = same && i == entries.size();
    } catch (const QuorvaneError& e) {
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：写出的内容无法读回（%2）").arg(path_, e.message()));
    }
    if (!same)
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：写出的内容读回后与站点列表不一致").arg(path_));
    QString error;
    if (!SafeFile::writeAll(path_, bytes, &error))
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：%2").arg(path_, error));
    bytes_ = std::move(bytes);
    entries_ = std::move(entries);
}
