#include "sites/siteconfig.h"

#include "common/quorvaneerror.h"
#include "common/safefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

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
    iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：系统不支持 GBK 编码").arg(path));
    QByteArray out(bytes.size() * 2 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    size_t done = 0;
    while (inLeft > 0) {
        char* to = out.data() + done;
        size_t outLeft = size_t(out.size()) - done;
        const size_t rc = ::iconv(cd, &in, &inLeft, &to, &outLeft);
        done = size_t(to - out.data());
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ::iconv_close(cd);
        const qsizetype offset = in - bytes.constData();
        const qsizetype line = bytes.left(offset).count('\n') + 1;
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 第 %2 行有无法识别的字节（不是 GBK 编码的文字）")
                                .arg(path)
                                .arg(line));
    }
    ::iconv_close(cd);
    out.truncate(qsizetype(done));
    return out;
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

} // namespace

SiteConfig::SiteConfig(QString path) : path_(std::move(path)) {}

SiteConfig::~SiteConfig() {
    if (doc_)
        xmlFreeDoc(doc_);
}

void SiteConfig::load() {
    if (doc_) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    QByteArray bytes = readRegularFile(path_);
    const bool gb2312 = declaredEncoding(bytes).compare("gb2312", Qt::CaseInsensitive) == 0;
    if (gb2312)
        bytes = decodeGbk(path_, bytes);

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
    doc_ = doc;
}

std::vector<std::optional<QString>> SiteConfig::entries() const {
    std::vector<std::optional<QString>> out;
    if (!doc_)
        return out;
    xmlNodePtr root = xmlDocGetRootElement(doc_);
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

void SiteConfig::addSite(const QString& domain) {
    if (!doc_)
        load();
    xmlNodePtr root = xmlDocGetRootElement(doc_);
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
    save();
}

QString SiteConfig::buildText(const QStringList& domains) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><config>");
    for (const QString& d : domains)
        text += QStringLiteral("<website site=\"") + escapeAttribute(d) + QStringLiteral("\"/>");
    text += QStringLiteral("</config>");
    return text;
}

void SiteConfig::rewrite(const QStringList& domains) {
    const QByteArray utf8 = buildText(domains).toUtf8();
    // The text is built in UTF-8; the declared gb2312 applies to the saved file.
    xmlDocPtr doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", ParseOptions);
    if (!doc)
        return;
    if (doc_)
        xmlFreeDoc(doc_);
    doc_ = doc;
    save();
}

bool SiteConfig::save() {
    if (!doc_)
        return false;
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, "gb2312", 0);
    if (!mem)
        return false;
    const QByteArray bytes(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return SafeFile::writeAll(path_, bytes);
}
