#pragma once
// The two readers of an order's XML tokens, Qt's and pugixml's, private to
// the XML order files: both hand the same elements and texts to a handler.
#include "interfaces/orders/OrderTables.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <pugixml.hpp>

#include <algorithm>
#include <array>

namespace qorv {

namespace {

// Every token of an order's XML, refusing what no order holds: a document
// type declaration (so no entity is ever expanded), an unknown entity, and
// elements nested deeper than kMaxOrderXmlDepth. `h` is given each element's
// start (at its depth, 1 for the root) and end, and the text directly in it.
template <typename Handler>
void readOrderXmlTokens(QXmlStreamReader& r, Handler& h)
{
    int depth = 0;
    bool rootSeen = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            throw OrderError(QStringLiteral("XML Load error: a document type declaration is not accepted (line %1)")
                                 .arg(r.lineNumber()));
        case QXmlStreamReader::EntityReference:
            throw OrderError(QStringLiteral("XML Load error: entity '%1' is not accepted (line %2)")
                                 .arg(r.name().toString())
                                 .arg(r.lineNumber()));
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxOrderXmlDepth)
                throw OrderError(QStringLiteral("XML Load error: elements nested deeper than %1 levels (line %2)")
                                     .arg(kMaxOrderXmlDepth)
                                     .arg(r.lineNumber()));
            rootSeen = true;
            h.startElement(r.name(), r.lineNumber(), depth);
            break;
        case QXmlStreamReader::EndElement:
            h.endElement(depth);
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0)
                h.characters(r.text(), depth);
            break;
        default:
            break;
        }
    }
    if (r.hasError())
        throw OrderError(QStringLiteral("XML Load error: %1 (line %2)").arg(r.errorString()).arg(r.lineNumber()));
    if (!rootSeen)
        throw OrderError(QStringLiteral("XML Load error: no root element"));
}

// The same tokens read by pugixml, several times faster than Qt's reader.
// It takes on itself only documents that both readers read alike, plain
// ones: UTF-8 declared so or not at all, one root element,
// elements and text only (no document type, entity or character
// reference, comment, processing instruction, CDATA section, attribute or
// namespace prefix), no character XML does not allow, nesting within
// kMaxOrderXmlDepth. Anything else, malformed or refused, it leaves to
// Qt's reader (false), which then reads the file from the start and names
// the fault as it always has. Lines are not counted (0): a fault found in
// what it read is named again from Qt's reading.
template <typename Handler>
class QuickOrderTokens {
public:
    explicit QuickOrderTokens(Handler& h) : m_h(h) {}

    // False when the document is left to Qt's reader; the handler's own
    // exceptions pass through.
    bool read(const QByteArray& xml)
    {
        QByteArrayView rest(xml);
        if (rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        if (rest.startsWith("<?xml")) {
            const qsizetype declared = declarationLength(rest);
            if (declared < 0)
                return false;
            rest = rest.sliced(declared);
        }
        // pugixml passes over text outside the root element, which XML
        // does not allow.
        qsizetype first = 0, last = rest.size();
        while (first < rest.size() && isBlank(rest[first]))
            ++first;
        while (last > first && isBlank(rest[last - 1]))
            --last;
        if (first == last || rest[first] != '<' || rest[last - 1] != '>')
            return false;
        pugi::xml_document& doc = m_doc;
        const unsigned flags = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration
            | pugi::parse_doctype | pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;
        if (!doc.load_buffer(rest.data(), size_t(rest.size()), flags, pugi::encoding_utf8))
            return false;
        pugi::xml_node root;
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
            if (n.type() == pugi::node_element && !root)
                root = n;
            else if (n.type() != pugi::node_pcdata || !isBlank(n.value()))
                return false;
        }
        if (!root || !open(root, 1))
            return false;
        // pugixml's own walk (no call per child and sibling step): each
        // element ends where the next node at its depth or above begins.
        Walk walk(*this);
        root.traverse(walk);
        if (!walk.ok)
            return false;
        closeDownTo(1);
        return true;
    }

    // The document pugixml read, for a reader that walks its tree itself
    // once read() took it on (its texts then checked as above).
    const pugi::xml_document& document() const { return m_doc; }

private:
    // The length of a plain XML declaration ("1.0", UTF-8 declared or not,
    // standalone or not); -1 for any other.
    static qsizetype declarationLength(QByteArrayView xml)
    {
        static const QRegularExpression plain(QStringLiteral(
            "^<\\?xml[ \\t\\r\\n]+version[ \\t\\r\\n]*=[ \\t\\r\\n]*(\"1\\.0\"|'1\\.0')"
            "([ \\t\\r\\n]+encoding[ \\t\\r\\n]*=[ \\t\\r\\n]*(\"(?i:utf-8)\"|'(?i:utf-8)'))?"
            "([ \\t\\r\\n]+standalone[ \\t\\r\\n]*=[ \\t\\r\\n]*(\"(yes|no)\"|'(yes|no)'))?[ \\t\\r\\n]*\\?>"));
        const QString head = QString::fromLatin1(xml.first(std::min<qsizetype>(xml.size(), 200)));
        const QRegularExpressionMatch m = plain.match(head);
        return m.hasMatch() ? m.capturedLength(0) : -1;
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isBlank(const char* s)
    {
        for (; *s; ++s)
            if (!isBlank(*s))
                return false;
        return true;
    }

    // An element begun at `depth` (1 for the root): false where it is left
    // to Qt's reader.
    bool open(const pugi::xml_node& e, int depth)
    {
        if (depth > kMaxOrderXmlDepth || e.first_attribute())
            return false;
        const char* name = e.name();
        const size_t length = std::strlen(name);
        // Names in plain ASCII only (XML allows no control character in
        // one; pugixml has refused any other it does not allow). A name
        // the handler knows as one of its own is plain; any other is
        // looked at here, and where it is not plain the reading stops
        // with what the handler did of it unused.
        if (!m_h.startElement(QLatin1StringView(name, qsizetype(length)), 0, depth))
            for (size_t i = 0; i < length; ++i)
                if (uchar(name[i]) >= 0x80 || name[i] == ':')
                    return false;
        m_depth = depth;
        // The text before any child element is kept in the element itself
        // (no node of its own: an order holds tens of thousands of texts).
        const char* text = e.value();
        return !*text || handText(text, depth);
    }

    // Ends the elements open deeper than `depth`, the innermost first.
    void closeDownTo(int depth)
    {
        for (; m_depth >= depth; --m_depth)
            m_h.endElement(m_depth);
    }

    struct Walk : pugi::xml_tree_walker {
        explicit Walk(QuickOrderTokens& r) : r(r) {}
        bool for_each(pugi::xml_node& n) override
        {
            // The root's children are at pugixml's depth 0.
            const int depth = this->depth() + 2;
            const pugi::xml_node_type type = n.type();
            if (type == pugi::node_element) {
                r.closeDownTo(depth);
                ok = r.open(n, depth);
            } else {
                r.closeDownTo(depth);
                ok = type == pugi::node_pcdata && r.handText(n.value(), depth - 1);
            }
            return ok;
        }
        QuickOrderTokens& r;
        bool ok = true;
    };

    // Handed on as the bytes pugixml holds: the handler keeps only the
    // texts it needs, and converts only those.
    bool handText(const char* text, int depth)
    {
        bool ascii = true;
        const qsizetype length = checkedLength(text, ascii);
        if (length < 0)
            return false;
        m_h.text(depth, QByteArrayView(text, length), ascii);
        return true;
    }

    // The length of a UTF-8 text, -1 for text Qt's reader would refuse or
    // read otherwise: a character XML does not allow, "&" (an entity, which
    // this reading leaves as it stands), "]]>", or bytes that are no UTF-8.
    // `ascii` is left true only for plain ASCII.
    static qsizetype checkedLength(const char* s, bool& ascii)
    {
        // Most characters of a text are plain ASCII that needs no second
        // look: passed over by a table of the others.
        static constexpr auto kLook = [] {
            std::array<bool, 256> look{};
            for (int c = 0; c < 0x20; ++c)
                look[size_t(c)] = true;
            look['&'] = look['>'] = true;
            for (int c = 0x80; c < 0x100; ++c)
                look[size_t(c)] = true;
            return look;
        }();
        qsizetype i = 0;
        bool wide = false;
        for (;; ++i) {
            while (!kLook[uchar(s[i])])
                ++i;
            const uchar c = uchar(s[i]);
            if (c >= 0x80) {
                wide = true;
                continue;
            }
            if (c == 0)
                break;
            if (c == '&' || (c == '>' && i >= 2 && s[i - 1] == ']' && s[i - 2] == ']'))
                return -1;
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return -1;
        }
        ascii = !wide;
        if (wide) {
            const QByteArrayView bytes(s, i);
            if (!bytes.isValidUtf8() || bytes.contains("\xEF\xBF\xBE") || bytes.contains("\xEF\xBF\xBF"))
                return -1;
        }
        return i;
    }

    Handler& m_h;
    int m_depth = 0; // of the innermost element open
    pugi::xml_document m_doc;
};

} // namespace

} // namespace qorv
