#include "sites/siteconfig.h"

#include "common/quorvaneerror.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <libxml/parser.h>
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
        else
            out += c;
    }
    return out;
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
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        throw QuorvaneError(QStringLiteral("无法读取站点配置文件 %1：%2").arg(path_, f.errorString()));
    const QByteArray bytes = f.readAll();
    xmlResetLastError();
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, ParseOptions);
    if (!doc || !xmlDocGetRootElement(doc)) {
        if (doc)
            xmlFreeDoc(doc);
        throw QuorvaneError(QStringLiteral("站点配置文件 %1 格式错误：%2").arg(path_, lastXmlError()));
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
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
