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
#include <cstring>
#include <vector>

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

// The length of a plain XML declaration at the start of `xml` ("1.0",
// UTF-8 declared or not, standalone or not); -1 for any other.
inline qsizetype plainXmlDeclarationLength(QByteArrayView xml)
{
    static const QRegularExpression plain(QStringLiteral(
        "^<\\?xml[ \\t\\r\\n]+version[ \\t\\r\\n]*=[ \\t\\r\\n]*(\"1\\.0\"|'1\\.0')"
        "([ \\t\\r\\n]+encoding[ \\t\\r\\n]*=[ \\t\\r\\n]*(\"(?i:utf-8)\"|'(?i:utf-8)'))?"
        "([ \\t\\r\\n]+standalone[ \\t\\r\\n]*=[ \\t\\r\\n]*(\"(yes|no)\"|'(yes|no)'))?[ \\t\\r\\n]*\\?>"));
    const QString head = QString::fromLatin1(xml.first(std::min<qsizetype>(xml.size(), 200)));
    const QRegularExpressionMatch m = plain.match(head);
    return m.hasMatch() ? m.capturedLength(0) : -1;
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
            const qsizetype declared = plainXmlDeclarationLength(rest);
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


// The same tokens read as they stream by from the file's bytes, with no tree
// of them built (an ordering file of a care home's week runs to several MB).
// Like the pugixml reading it takes on itself only plain documents (see
// QuickOrderTokens), and names in plain ASCII letters, digits, "_", "-" and
// "." besides; anything else, malformed or refused, it leaves to Qt's reader
// (false) before the handler has finished anything. Nothing is expanded: a
// document type, entity or reference of any kind gives way. Texts are handed
// as views of the file's bytes, line ends as Qt's reader gives them (CR LF
// and a lone CR as LF), to a handler that keeps them only where
// `keepsText(depth)`; they stay valid as long as this reader.
// Written here rather than left to a library: expat, tried in its place with
// the same handler and the same giving way to Qt's reader, costs close to
// three times this reading on a 5.6 MB ordering (expat's own work alone is
// twice this whole reading), and pugixml builds a tree of the whole file.
template <typename Handler>
class StreamedOrderTokens {
public:
    explicit StreamedOrderTokens(Handler& h) : m_h(h) {}

    // False when the document is left to Qt's reader; the handler's own
    // exceptions pass through.
    bool read(const QByteArray& xml)
    {
        // The scan stops at the NUL that ends a QByteArray's own bytes;
        // bytes it only borrows may have none, and are copied.
        if (!xml.isEmpty() && xml.capacity() == 0) // no room of its own: fromRawData
            m_copy = QByteArray(xml.constData(), xml.size());
        const QByteArray& bytes = m_copy.isNull() ? xml : m_copy;
        const char* p = bytes.constData();
        const char* const end = p + bytes.size();
        if (QByteArrayView(p, end - p).startsWith("\xEF\xBB\xBF"))
            p += 3;
        if (QByteArrayView(p, end - p).startsWith("<?xml")) {
            const qsizetype declared = plainXmlDeclarationLength(QByteArrayView(p, end - p));
            if (declared < 0)
                return false;
            p += declared;
        }
        std::array<QByteArrayView, kMaxOrderXmlDepth + 1> open{}; // names, by depth
        int depth = 0;
        bool rootSeen = false;
        while (p < end) {
            if (*p != '<') {
                // Text up to the next tag.
                const char* const from = p;
                bool returns = false;
                if (!plainText(p, end, returns))
                    return false;
                const QByteArrayView text(from, p - from);
                if (depth == 0) {
                    if (!isBlank(text)) // XML allows nothing but blanks around the root
                        return false;
                } else if (m_h.keepsText(depth)) {
                    m_h.text(depth, returns ? linesEndedAsQtReads(text) : text, false);
                }
                continue;
            }
            if (p + 1 >= end)
                return false;
            if (p[1] == '/') {
                // An end tag: the name of the element open, blanks, ">".
                if (depth == 0)
                    return false;
                const QByteArrayView name = open[size_t(depth)];
                p += 2;
                if (end - p < name.size() || std::memcmp(p, name.data(), size_t(name.size())) != 0)
                    return false;
                p += name.size();
                while (p < end && isBlank(*p))
                    ++p;
                if (p == end || *p != '>')
                    return false;
                ++p;
                m_h.endElement(depth);
                --depth;
                continue;
            }
            // A start tag: a plain name, blanks, ">" or "/>". A comment,
            // section, document type or processing instruction gives way.
            if (rootSeen && depth == 0)
                return false; // a second root
            const char* n = ++p;
            if (p == end || !kNameStart[uchar(*p)])
                return false;
            while (p < end && kNameChar[uchar(*p)])
                ++p;
            const QByteArrayView name(n, p - n);
            while (p < end && isBlank(*p))
                ++p;
            bool empty = false;
            if (p < end && *p == '/') {
                empty = true;
                ++p;
            }
            if (p == end || *p != '>')
                return false; // an attribute, or a character no plain name holds
            ++p;
            if (++depth > kMaxOrderXmlDepth)
                return false;
            rootSeen = true;
            open[size_t(depth)] = name;
            m_h.startElement(QLatin1StringView(name), 0, depth);
            if (empty) {
                m_h.endElement(depth);
                --depth;
            }
        }
        return rootSeen && depth == 0;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static constexpr auto kNameStart = [] {
        std::array<bool, 256> is{};
        for (int c = 'A'; c <= 'Z'; ++c)
            is[size_t(c)] = is[size_t(c + 'a' - 'A')] = true;
        is['_'] = true;
        return is;
    }();
    static constexpr auto kNameChar = [] {
        std::array<bool, 256> is = kNameStart;
        for (int c = '0'; c <= '9'; ++c)
            is[size_t(c)] = true;
        is['-'] = is['.'] = true;
        return is;
    }();

    static bool isBlank(QByteArrayView text)
    {
        for (const char c : text)
            if (!isBlank(c))
                return false;
        return true;
    }

    // Moves `p` to the next "<" or the end. False for text Qt's reader
    // would refuse or read otherwise: a character XML does not allow, "&"
    // (an entity or a reference), "]]>", or bytes that are no UTF-8.
    // `returns` is set for a text holding CR.
    static bool plainText(const char*& p, const char* end, bool& returns)
    {
        // Most characters of a text are plain ASCII that needs no second
        // look: passed over by a table of the others. The bytes of a
        // QByteArray end in a NUL, which stops the scan at the end.
        static constexpr auto kLook = [] {
            std::array<bool, 256> look{};
            for (int c = 0; c < 0x20; ++c)
                look[size_t(c)] = true;
            look['<'] = look['&'] = look['>'] = true;
            for (int c = 0x80; c < 0x100; ++c)
                look[size_t(c)] = true;
            return look;
        }();
        const char* const from = p;
        bool wide = false;
        for (;; ++p) {
            while (!kLook[uchar(*p)])
                ++p;
            const uchar c = uchar(*p);
            if (c == '<')
                break;
            if (c == '\n' || c == '\t')
                continue;
            if (c == '\r') {
                returns = true;
                continue;
            }
            if (c >= 0x80) {
                wide = true;
                continue;
            }
            if (c == 0 && p == end)
                break;
            if (c != '>' || (p - from >= 2 && p[-1] == ']' && p[-2] == ']'))
                return false; // "&", "]]>" or a character XML does not allow
        }
        if (!wide)
            return true;
        const QByteArrayView text(from, p - from);
        return text.isValidUtf8() && !text.contains("\xEF\xBF\xBE") && !text.contains("\xEF\xBF\xBF");
    }

    // The text with CR LF and a lone CR as LF, kept as long as this reader.
    QByteArrayView linesEndedAsQtReads(QByteArrayView text)
    {
        QByteArray& out = m_kept.emplace_back();
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != '\r')
                out += text[i];
            else if (i + 1 == text.size() || text[i + 1] != '\n')
                out += '\n';
        }
        return out;
    }

    Handler& m_h;
    QByteArray m_copy;
    // A QByteArray keeps its bytes where they are when the vector moves it.
    std::vector<QByteArray> m_kept;
};

} // namespace

} // namespace qorv
