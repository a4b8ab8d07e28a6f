#include "sites/siteconfig.h"

#include "common/gbk.h"
#include "common/quorvaneerror.h"
#include "common/safefile.h"
#include "common/xmlencodings.h"

#include <QFile>

#include <cerrno>
#ifdef _WIN32
#include <QFileInfo>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：%2").arg(path, file.errorString()));
    if (!QFileInfo(path).isFile())
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 不是普通文件，无法读取").arg(path));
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

struct ParseState {
    bool declaresEntities = false;
};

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

std::vector<std::optional<QString>> entriesOf(xmlDocPtr doc) {
    std::vector<std::optional<QString>> out;
    if (!doc)
        return out;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr n = root ? root->children : nullptr; n; n = n->next) {
        // Whitespace the parser kept (a root holding nothing else) is no site.
        if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n))
            continue;
        xmlChar* v = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, x("site")) : nullptr;
        if (v) {
            out.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(v)));
            xmlFree(v);
        } else {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

// Whether two documents hold the same sites in the same order, compared node
// by node so that a list of a million sites is not copied twice more.
bool sameEntries(xmlDocPtr a, xmlDocPtr b) {
    const auto next = [](xmlNodePtr n) {
        while (n && n->type == XML_TEXT_NODE && xmlIsBlankNode(n))
            n = n->next;
        return n;
    };
    xmlNodePtr ra = xmlDocGetRootElement(a);
    xmlNodePtr rb = xmlDocGetRootElement(b);
    xmlNodePtr na = next(ra ? ra->children : nullptr);
    xmlNodePtr nb = next(rb ? rb->children : nullptr);
    for (; na && nb; na = next(na->next), nb = next(nb->next)) {
        xmlChar* va = na->type == XML_ELEMENT_NODE ? xmlGetProp(na, x("site")) : nullptr;
        xmlChar* vb = nb->type == XML_ELEMENT_NODE ? xmlGetProp(nb, x("site")) : nullptr;
        const bool same = (!va && !vb) || (va && vb && xmlStrcmp(va, vb) == 0);
        xmlFree(va);
        xmlFree(vb);
        if (!same)
            return false;
    }
    return !na && !nb;
}

} // namespace

SiteConfig::SiteConfig(QString path) : path_(std::move(path)) {
    xmlencodings::registerChineseEncodings();
}

SiteConfig::~SiteConfig() {
    if (doc_)
        xmlFreeDoc(doc_);
}

xmlDocPtr SiteConfig::parse(QByteArray bytes, QStringList* skipped) const {
    const bool gb2312 = declaredEncoding(bytes).compare("gb2312", Qt::CaseInsensitive) == 0;
    if (gb2312)
        bytes = decodeGbk(path_, bytes);
    std::vector<char32_t> forbidden;
    if (skipped)
        bytes = maskForbiddenReferences(bytes, forbidden);

    // A document type that declares entities is refused as soon as the
    // parser meets the declaration: the tool never writes one, and expanding
    // a large entity used many times costs gigabytes.
    ParseState state;
    xmlResetLastError();
    if (bytes.isEmpty())
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 格式错误：文件是空的").arg(path_));
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size()));
    if (!ctxt)
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：内存不足").arg(path_));
    xmlCtxtUseOptions(ctxt, ParseOptions | (gb2312 ? XML_PARSE_IGNORE_ENC : 0));
    if (gb2312)
        xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    ctxt->_private = &state;
    ctxt->sax->entityDecl = refuseEntity;
    ctxt->sax->unparsedEntityDecl = refuseUnparsedEntity;
    xmlParseDocument(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    const bool wellFormed = ctxt->wellFormed != 0;
    const QString error = formatError(path_, &ctxt->lastError);
    xmlFreeParserCtxt(ctxt);
    if (state.declaresEntities || !wellFormed || !doc || !xmlDocGetRootElement(doc)) {
        if (doc)
            xmlFreeDoc(doc);
        if (state.declaresEntities)
            throw QuorvaneError(
                QStringLiteral("站点配置文件 %1 的文档类型声明定义了实体，本程序不读取这样的文件")
                    .arg(path_));
        throw QuorvaneError(error);
    }
    if (forbidden.empty())
        return doc;

    // The sites that held a forbidden character leave the document; their
    // names are kept for the message, each such character spelled out.
    size_t next = 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr n = root->children; n;) {
        xmlNodePtr following = n->next;
        xmlChar* v = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, x("site")) : nullptr;
        const QString name = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
        xmlFree(v);
        if (name.contains(QChar(Placeholder))) {
            QString shown;
            for (QChar c : name) {
                if (c != QChar(Placeholder))
                    shown += c;
                else
                    shown += next < forbidden.size() ? shownCode(forbidden[next++]) : QStringLiteral("?");
            }
            skipped->append(shown);
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = following;
    }
    return doc;
}

void SiteConfig::load() {
    if (doc_) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    skipped_.clear();
    QStringList skipped;
    doc_ = parse(readRegularFile(path_), &skipped);
    skipped_ = skipped;
}

std::vector<std::optional<QString>> SiteConfig::entries() const {
    return entriesOf(doc_);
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
    if (!doc_)
        load();
    if (const QString bad = forbiddenCharacter(domain); !bad.isEmpty())
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：站点名含有 XML 不允许的字符（%2）").arg(path_, bad));
    // The change is made on a copy, so that a failed save leaves the held
    // document as config.xml still has it.
    xmlDocPtr doc = xmlCopyDoc(doc_, 1);
    if (!doc)
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：内存不足").arg(path_));
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root) {
        xmlNodePtr target = nullptr;
        for (xmlNodePtr n = root->children; n; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, x("config")) == 0) {
                target = n;
                break;
            }
        }
        if (!target)
            target = xmlNewChild(root, nullptr, x("website"), nullptr);
        if (target) {
            const QByteArray utf8 = domain.toUtf8();
            xmlSetProp(target, x("site"), reinterpret_cast<const xmlChar*>(utf8.constData()));
        }
    }
    try {
        save(doc);
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    xmlFreeDoc(doc_);
    doc_ = doc;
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
    // The document read back is the one held from now on: a long list is
    // never in memory three times over.
    xmlDocPtr back = readBack(bytes);
    bool same = true;
    {
        xmlNodePtr root = xmlDocGetRootElement(back);
        qsizetype i = 0;
        for (xmlNodePtr n = root->children; n && same; n = n->next) {
            if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n))
                continue;
            xmlChar* v = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, x("site")) : nullptr;
            same =
                v && i < domains.size() && QString::fromUtf8(reinterpret_cast<const char*>(v)) == domains[i];
            xmlFree(v);
            ++i;
        }
        same = same && i == domains.size();
    }
    if (!same) {
        xmlFreeDoc(back);
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：写出的内容读回后与站点列表不一致").arg(path_));
    }
    try {
        write(bytes);
    } catch (...) {
        xmlFreeDoc(back);
        throw;
    }
    if (doc_)
        xmlFreeDoc(doc_);
    doc_ = back;
}

QByteArray SiteConfig::serialise(xmlDocPtr doc) const {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "gb2312", 0);
    if (!mem)
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：内存不足").arg(path_));
    QByteArray bytes(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return bytes;
}

// What goes to disk is first read back by the rules of load(): a file the
// next start would refuse, or read differently, is never written.
xmlDocPtr SiteConfig::readBack(const QByteArray& bytes) const {
    try {
        return parse(bytes, nullptr);
    } catch (const QuorvaneError& e) {
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：写出的内容无法读回（%2）").arg(path_, e.message()));
    }
}

void SiteConfig::write(const QByteArray& bytes) const {
    QString error;
    if (!SafeFile::writeAll(path_, bytes, &error))
        throw WriteError(QStringLiteral("无法保存站点配置文件 %1：%2").arg(path_, error));
}

void SiteConfig::save(xmlDocPtr doc) const {
    const QByteArray bytes = serialise(doc);
    xmlDocPtr back = readBack(bytes);
    const bool same = sameEntries(back, doc);
    xmlFreeDoc(back);
    if (!same)
        throw WriteError(
            QStringLiteral("无法保存站点配置文件 %1：写出的内容读回后与站点列表不一致").arg(path_));
    write(bytes);
}
