#pragma once
// The two readers of an order's XML tokens, Qt's and a streamed one of our
// own, private to the XML order files: both hand the same elements and texts
// to a handler.
#include "interfaces/orders/OrderTables.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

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

// The same tokens read as they stream by from the file's bytes, with no tree
// of them built (an ordering file of a care home's week runs to several MB).
// It takes on itself only documents that both readers read alike, plain
// ones: UTF-8 declared so or not at all, one root element, elements and text
// only (no document type, entity or character reference, comment,
// processing instruction, CDATA section, attribute or namespace prefix), no
// character XML does not allow, nesting within kMaxOrderXmlDepth, and names
// in plain ASCII letters, digits, "_", "-" and "."; anything else, malformed
// or refused, it leaves to Qt's reader (false) before the handler has
// finished anything. Nothing is expanded: a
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
    explicit StreamedOrderTokens(Handler& h)
        : m_h(h)
    {
    }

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

// The text directly in an element, UTF-8, as a streamed reading hands it
// over: where the reader holds it while it comes in one piece, else joined.
struct StreamedFieldText {
    int pieces = 0;
    QByteArrayView view;
    QByteArray joined;

    void clear()
    {
        pieces = 0;
        view = QByteArrayView();
    }
    // A piece that stays where it stands until the reading ends.
    void append(QByteArrayView utf8)
    {
        if (pieces++ == 0) {
            view = utf8;
            return;
        }
        if (pieces == 2)
            joined = view.toByteArray();
        joined.append(utf8);
        view = joined;
    }
    // A piece made for it (Qt's reader's UTF-16 as UTF-8).
    void appendOwn(QByteArray utf8)
    {
        if (pieces > 0)
            return append(utf8);
        joined = std::move(utf8);
        view = joined;
        pieces = 1;
    }
};

// The texts of a streamed reading, trimmed as Qt's reading trims them and
// held once each, numbered: texts repeat through an order (identifiers,
// dates, times, quantities), and each is made a QString once.
class StreamedTextPool {
public:
    // A text trimmed as QString::trimmed() trims it. ASCII blanks are
    // trimmed as bytes; a text that starts or ends with any other character
    // may start or end with a Unicode space, and is trimmed as UTF-16. The
    // view holds until the next call.
    QByteArrayView trimmed(QByteArrayView t)
    {
        t = t.trimmed();
        if (t.isEmpty() || (uchar(t.front()) < 0x80 && uchar(t.back()) < 0x80))
            return t;
        m_trimmed = QString::fromUtf8(t).trimmed().toUtf8();
        return m_trimmed;
    }
    int get(QByteArrayView utf8)
    {
        if (const auto it = m_numbers.constFind(utf8); it != m_numbers.constEnd())
            return *it;
        // The hash's keys are views of these: a QByteArray keeps its
        // bytes where they are when the vector moves it.
        m_bytes.push_back(utf8.toByteArray());
        m_texts.push_back(QString::fromUtf8(utf8));
        const int number = int(m_texts.size() - 1);
        m_numbers.insert(QByteArrayView(m_bytes.back()), number);
        return number;
    }
    bool holds(int number, QByteArrayView utf8) const
    {
        const QByteArray& b = m_bytes[size_t(number)];
        return b.size() == utf8.size() && std::memcmp(b.constData(), utf8.data(), size_t(utf8.size())) == 0;
    }
    const QString& text(int number) const { return m_texts[size_t(number)]; }
    size_t size() const { return m_texts.size(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<QString> m_texts;
    QHash<QByteArrayView, int> m_numbers;
    QByteArray m_trimmed;
};

} // namespace

} // namespace qorv
