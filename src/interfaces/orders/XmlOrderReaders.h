#pragma once
// The readers of an order's XML tokens, Qt's, pugixml's and expat's, private
// to the XML order files: all hand the same elements and texts to a handler.
#include "interfaces/orders/OrderTables.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <new>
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


// The same tokens read by expat as they stream by from the file's bytes,
// with no tree of them built (an ordering file of a care home's week runs to
// several MB). It takes on itself only documents both readers read alike:
// UTF-8 declared so or not at all, no document type (expat is stopped at
// one, so no entity is ever declared or expanded), names in plain ASCII
// without a namespace prefix, nesting within kMaxOrderXmlDepth. Anything
// else, and whatever expat finds malformed, it leaves to Qt's reader
// (false), which reads the file again from the start and names the fault as
// it always has. Texts are handed in pieces, line ends as both readers give
// them, to a handler that joins them and keeps them only where
// `keepsText(depth)`; the pieces stay valid as long as this reader.
template <typename Handler>
class StreamedOrderTokens {
public:
    explicit StreamedOrderTokens(Handler& h) : m_h(h) {}
    ~StreamedOrderTokens()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    StreamedOrderTokens(const StreamedOrderTokens&) = delete;
    StreamedOrderTokens& operator=(const StreamedOrderTokens&) = delete;

    // False when the document is left to Qt's reader; the handler's own
    // exceptions pass through.
    bool read(const QByteArray& xml)
    {
        QByteArrayView rest(xml);
        if (rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        if (rest.startsWith("<?xml") && plainXmlDeclarationLength(rest) < 0)
            return false;
        if (rest.isEmpty() || rest.size() > std::numeric_limits<int>::max() || m_parser)
            return false;
        // The encoding given overrides any the document declares: bytes
        // that are no UTF-8 are malformed here, and left to Qt's reader.
        m_parser = XML_ParserCreate("UTF-8");
        if (!m_parser)
            throw std::bad_alloc();
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetUserData(m_parser, this);
        XML_SetStartDoctypeDeclHandler(m_parser, &StreamedOrderTokens::onDoctype);
        XML_SetElementHandler(m_parser, &StreamedOrderTokens::onStart, &StreamedOrderTokens::onEnd);
        XML_SetCharacterDataHandler(m_parser, &StreamedOrderTokens::onText);
        // The whole file in expat's own buffer, read in one pass: a text
        // expat hands straight from it stays where it is until the parser
        // is freed.
        const int length = int(rest.size());
        char* buffer = static_cast<char*>(XML_GetBuffer(m_parser, length));
        if (!buffer)
            throw std::bad_alloc();
        std::memcpy(buffer, rest.data(), size_t(length));
        m_begin = buffer;
        m_end = buffer + length;
        const XML_Status status = XML_ParseBuffer(m_parser, length, XML_TRUE);
        if (m_failure)
            std::rethrow_exception(m_failure);
        return status == XML_STATUS_OK && !m_givenWay && m_depth == 0;
    }

private:
    static StreamedOrderTokens& self(void* data) { return *static_cast<StreamedOrderTokens*>(data); }

    // Stops the reading, leaving the document to Qt's reader.
    void giveWay()
    {
        if (!m_givenWay) {
            m_givenWay = true;
            XML_StopParser(m_parser, XML_FALSE);
        }
    }

    // An exception may not cross expat's frames: kept, and thrown again
    // once the parser has returned.
    template <typename F>
    void guarded(F&& f)
    {
        if (m_givenWay)
            return;
        try {
            f();
        } catch (...) {
            m_failure = std::current_exception();
            giveWay();
        }
    }

    static bool isPlainName(const char* name)
    {
        for (; *name; ++name)
            if (uchar(*name) >= 0x80 || *name == ':')
                return false;
        return true;
    }

    static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self(data).giveWay();
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        StreamedOrderTokens& r = self(data);
        r.guarded([&] {
            // Qt's reader reads a prefix as a namespace's, and names by
            // rules of its own beyond ASCII: such a name is left to it.
            for (const XML_Char** a = attributes; *a; a += 2)
                if (!isPlainName(*a))
                    return r.giveWay();
            if (++r.m_depth > kMaxOrderXmlDepth)
                return r.giveWay();
            if (!r.m_h.startElement(QLatin1StringView(name), 0, r.m_depth) && !isPlainName(name))
                r.giveWay();
        });
    }

    static void XMLCALL onEnd(void* data, const XML_Char*)
    {
        StreamedOrderTokens& r = self(data);
        r.guarded([&] {
            r.m_h.endElement(r.m_depth);
            --r.m_depth;
        });
    }

    static void XMLCALL onText(void* data, const XML_Char* s, int length)
    {
        StreamedOrderTokens& r = self(data);
        r.guarded([&] {
            if (r.m_depth == 0 || !r.m_h.keepsText(r.m_depth))
                return;
            QByteArrayView text(s, length);
            // A line end, a reference's character or a CDATA section's is
            // handed from expat's own passing storage: kept here.
            if (std::less<const char*>()(s, r.m_begin) || !std::less<const char*>()(s, r.m_end)) {
                if (text == "\n")
                    text = QByteArrayView("\n");
                else
                    text = r.m_kept.emplace_back(s, length);
            }
            r.m_h.text(r.m_depth, text, false);
        });
    }

    Handler& m_h;
    XML_Parser m_parser = nullptr;
    const char* m_begin = nullptr; // expat's buffer holding the file
    const char* m_end = nullptr;
    int m_depth = 0;
    bool m_givenWay = false;
    std::exception_ptr m_failure;
    // A deque moves none of what it holds as it grows.
    std::deque<QByteArray> m_kept;
};

} // namespace

} // namespace qorv
