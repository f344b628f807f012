/*
 * Turns a letter template into a finished .docx or .odt. GenerarCarta drives it: a binary template
 * first goes through LibreOffice, LeerZip loads the package into memory, macro parts are taken
 * out, RellenarXml fills the main part and EscribirZip writes the result under an unused name. XML
 * is edited as a small tree: parseXml builds it, the fill and prune steps change it in place, and
 * writeXml turns it back into bytes. Failures come back as a false or empty result with a reason,
 * which GenerarCarta wraps into the message of its MergeResult.
 */
#include "rules/DocumentMerge.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "settings/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace qorv {

namespace {

// Where an installation names its LibreOffice program when it is not on
// the PATH.
const IniKey kSofficeKey{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("SOFFICE"), QString()};

// The type of an ordinary document. fixContentTypes gives it to the main part, which in a template
// carries a template type.
const QString kDocxMain = QStringLiteral(
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
// An ODF text template has this same type with "-template" added, so GenerarCarta's prefix test on
// the mimetype entry accepts both documents and templates.
const QString kOdtMime = QStringLiteral("application/vnd.oasis.opendocument.text");

QString mergeDate(const QVariant& v)
{
    // Day first, with capital MM because mm means minutes in Qt: 5 March 2024 gives "05/03/2024".
    // A value that is no valid date prints as nothing rather than as an error text.
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString mergeField(const QVariantMap& row, const char* name)
{
    // Whatever type the column has, the letter gets its text form; an invalid variant becomes an
    // empty string, so the placeholder then simply disappears from the letter.
    return rowValue(row, QLatin1String(name)).toString();
}

// An address on one line: every line feed and carriage return a blank.
QString oneLine(QString s)
{
    // The two characters are replaced separately, so a CR LF pair leaves two blanks.
    s.replace(u'\n', u' ');
    s.replace(u'\r', u' ');
    return s;
}

QString sexText(const QVariantMap& p)
{
    // A value that does not convert to true, an invalid variant included, takes the second text.
    return rowValue(p, QStringLiteral("Varon")).toBool() ? Lng(QStringLiteral("STR_VARON"), QStringLiteral("VARON"))
                                                         : Lng(QStringLiteral("STR_MUJER"), QStringLiteral("MUJER"));
}

QString longDate(const QDateTime& now)
{
    // The default QLocale decides the wording and language of the date, so it follows whatever
    // locale the application has set, not the language of the template.
    return QLocale().toString(now.date(), QLocale::LongFormat);
}

// --- A small XML tree that writes back what it read ------------------------

struct XNode {
    enum Kind { Element, Text, CData, Comment, Pi };
    // Element is the default on purpose of use: textRun and fillFormFields build elements without
    // setting a kind, and the root of an XDoc counts as an element with an empty name.
    Kind kind = Element;
    QString name; // qualified name of an element, target of a PI
    QXmlStreamAttributes attrs; // an element's attributes, namespace declarations included
    QString text; // text, comment or PI data
    // A node owns its children. They live on the heap, so raw pointers to them stay valid while
    // this vector grows or has siblings inserted; they die only when the child itself is removed.
    std::vector<std::unique_ptr<XNode>> children;
    // Not owning; null only for a node that was never added, such as the root of an XDoc, which is
    // where upward searches end.
    XNode* parent = nullptr;

    // Takes ownership and sets the back link that enclosingRun and insertBefore depend on, so
    // children should go in through here. The pointer returned lets the parser descend into the
    // node just added.
    XNode* add(std::unique_ptr<XNode> n)
    {
        n->parent = this;
        children.push_back(std::move(n));
        return children.back().get();
    }
    // A missing attribute and one with an empty value both give an empty string; callers cannot
    // tell them apart.
    QString attr(const QString& qname) const
    {
        for (const QXmlStreamAttribute& a : attrs)
            if (a.qualifiedName() == qname)
                return a.value().toString();
        return {};
    }
    void setAttr(const QString& qname, const QString& value)
    {
        // An existing attribute is replaced in its place, which keeps the order and avoids writing
        // the same name twice, something XML does not allow.
        for (QXmlStreamAttribute& a : attrs)
            if (a.qualifiedName() == qname) {
                a = QXmlStreamAttribute(qname, value);
                return;
            }
        attrs.append(qname, value);
    }
    // Looks at direct children only and returns the first match, or null.
    const XNode* child(const QString& qname) const
    {
        for (const auto& c : children)
            if (c->kind == Element && c->name == qname)
                return c.get();
        return nullptr;
    }
};

// The top-level nodes point back to `root` by address, so a filled XDoc has to stay where it is:
// moving it would leave their parent links aimed at the old object.
struct XDoc {
    XNode root; // holds the top-level nodes
    bool standalone = false;
    bool hasDeclaration = false;
};

// Deeper than any letter a word processor writes (tables in tables take a
// few levels each); the tree is walked recursively, so a template nested
// deeper is refused rather than allowed to exhaust the stack.
constexpr int kMaxXmlDepth = 256;

// Reads the whole part with one cursor that goes down on a start tag and up on an end tag. On
// false the tree may be half filled, so callers drop it and leave their bytes as they were.
// `error` may be null.
bool parseXml(const QByteArray& data, XDoc& doc, QString* error)
{
    QXmlStreamReader r(data);
    // Names are kept as written (prefix included) and written back so.
    r.setNamespaceProcessing(false);
    XNode* cur = &doc.root;
    int depth = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartDocument:
            // Remembered so that writeXml adds a declaration only to a part that came with one,
            // with the same standalone value.
            doc.hasDeclaration = !r.documentVersion().isEmpty();
            doc.standalone = r.isStandaloneDocument();
            break;
        case QXmlStreamReader::DTD:
            // No document type: nothing in a letter part needs one.
            if (error)
                *error = QStringLiteral("DTD");
            return false;
        case QXmlStreamReader::StartElement: {
            // Counted before the node is made, so level 256 is still accepted and level 257 ends
            // the parse.
            if (++depth > kMaxXmlDepth) {
                if (error)
                    *error = QStringLiteral("XML nested more than %1 levels deep").arg(kMaxXmlDepth);
                return false;
            }
            auto n = std::make_unique<XNode>();
            n->name = r.qualifiedName().toString();
            n->attrs = r.attributes();
            for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations()) {
                const QString q = ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                        : QStringLiteral("xmlns:") + ns.prefix().toString();
                // With namespace processing off a declaration can already be among the ordinary
                // attributes; adding it again would put the same attribute twice on the element.
                if (n->attr(q).isEmpty())
                    n->attrs.append(q, ns.namespaceUri().toString());
            }
            cur = cur->add(std::move(n));
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // The reader reports unbalanced tags as an error instead of an extra end tag, so the
            // cursor never climbs above the root.
            cur = cur->parent;
            break;
        case QXmlStreamReader::Characters: {
            auto n = std::make_unique<XNode>();
            // CDATA keeps its own kind so that it is written back as CDATA. The placeholder search
            // takes Text nodes only and passes it by.
            n->kind = r.isCDATA() ? XNode::CData : XNode::Text;
            n->text = r.text().toString();
            cur->add(std::move(n));
            break;
        }
        case QXmlStreamReader::Comment: {
            auto n = std::make_unique<XNode>();
            n->kind = XNode::Comment;
            n->text = r.text().toString();
            cur->add(std::move(n));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            auto n = std::make_unique<XNode>();
            n->kind = XNode::Pi;
            n->name = r.processingInstructionTarget().toString();
            n->text = r.processingInstructionData().toString();
            cur->add(std::move(n));
            break;
        }
        default:
            break;
        }
    }
    // Malformed or cut-off input ends the loop just as a complete document does; only this test
    // tells the two apart.
    if (r.hasError()) {
        if (error)
            *error = r.errorString();
        return false;
    }
    return true;
}

// Recursion goes as deep as the tree, which parseXml has limited. The writer does the escaping, so
// the tree holds plain text: a patient name with "&" or "<" needs no treatment before it is put
// in.
void writeNode(QXmlStreamWriter& w, const XNode& n)
{
    switch (n.kind) {
    case XNode::Element:
        w.writeStartElement(n.name);
        for (const QXmlStreamAttribute& a : n.attrs)
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        for (const auto& c : n.children)
            writeNode(w, *c);
        w.writeEndElement();
        break;
    case XNode::Text:
        w.writeCharacters(n.text);
        break;
    case XNode::CData:
        w.writeCDATA(n.text);
        break;
    case XNode::Comment:
        w.writeComment(n.text);
        break;
    case XNode::Pi:
        w.writeProcessingInstruction(n.name, n.text);
        break;
    }
}

QByteArray writeXml(const XDoc& doc)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    if (doc.hasDeclaration)
        w.writeStartDocument(QStringLiteral("1.0"), doc.standalone);
    // The root is only a holder without a name, so its children are written and not the root
    // itself.
    for (const auto& c : doc.root.children)
        writeNode(w, *c);
    w.writeEndDocument();
    return out;
}

template <class F>
void walk(XNode& n, const F& f)
{
    // The node is handed over before its children are visited. pruneXmlPart relies on this:
    // children removed by `f` are never walked. `f` may change what lies below the node, but not
    // the child list of a node above it, which is being iterated.
    f(n);
    for (auto& c : n.children)
        walk(*c, f);
}

// --- Placeholders across the runs of a paragraph ----------------------------

bool isParagraph(const XNode& n, MergeFormat format)
{
    if (n.kind != XNode::Element)
        return false;
    // Names are compared with their prefix because parseXml keeps them as written. In ODF headings
    // are elements of their own and have to be named beside paragraphs.
    if (format == MergeFormat::Word)
        return n.name == QLatin1String("w:p");
    return n.name == QLatin1String("text:p") || n.name == QLatin1String("text:h");
}

// The text pieces of one paragraph in reading order, leaving out those of a
// paragraph nested in it (a text box), which is filled on its own.
void collectSegments(XNode& n, MergeFormat format, std::vector<XNode*>& segs, bool top)
{
    // `top` is true only for the paragraph the caller starts from; without it the function would
    // return at once on that very paragraph.
    if (!top && isParagraph(n, format))
        return;
    if (format == MergeFormat::Word) {
        // In Word only w:t holds visible text. Other text nodes, such as field instructions or
        // blanks between tags, must not join the string that is searched, or they would break up
        // or alter a placeholder.
        if (n.kind == XNode::Element && n.name == QLatin1String("w:t")) {
            if (n.children.empty()) {
                auto t = std::make_unique<XNode>();
                t->kind = XNode::Text;
                n.add(std::move(t));
            }
            for (auto& c : n.children)
                if (c->kind == XNode::Text)
                    segs.push_back(c.get());
            return;
        }
    } else if (n.kind == XNode::Text) {
        // In ODF the text lies directly in the paragraph and its spans, so each Text node is a
        // piece.
        segs.push_back(&n);
        return;
    }
    for (auto& c : n.children)
        collectSegments(*c, format, segs, false);
}

void markPreserved(XNode* text, MergeFormat format)
{
    // Without this attribute Word drops blanks at the ends of a w:t, and a piece that has lost
    // part of a placeholder may now begin or end with one. ODF has no such attribute on its text,
    // so nothing is done there.
    if (format == MergeFormat::Word && text->parent)
        text->parent->setAttr(QStringLiteral("xml:space"), QStringLiteral("preserve"));
}

// The placeholders by their case-folded text; the first pair of a key wins.
using PlaceholderIndex = QHash<QString, QString>;

// The contains test is what keeps the first pair, since QHash::insert would overwrite it. Both
// this key and the text looked up later are folded the same way; a placeholder typed in small
// letters is therefore found too.
PlaceholderIndex indexPlaceholders(const MergePairs& pairs)
{
    PlaceholderIndex index;
    for (const auto& [key, value] : pairs)
        if (!index.contains(key.toCaseFolded()))
            index.insert(key.toCaseFolded(), value);
    return index;
}

// Replaces the placeholders of one paragraph in one pass over the
// template's own text: a placeholder is "@", a name and "@", matched
// without regard to case across the pieces it spans, and its value goes
// where it began. Values are never read again, so a value that holds a
// placeholder stays as typed, and the work grows with the text, not with
// the number of placeholders times the text.
void replaceInParagraph(XNode& p, MergeFormat format, const PlaceholderIndex& index)
{
    std::vector<XNode*> segs;
    collectSegments(p, format, segs, true);
    if (segs.empty())
        return;
    // Word processors often split a word over several runs, so the search runs on the joined text.
    // Positions in `full` are mapped back to the pieces below by counting characters in the same
    // order.
    QString full;
    for (const XNode* s : segs)
        full += s->text;
    struct Match {
        qsizetype start, length;
        // Points into `index`, which must not change while the matches are in use.
        const QString* value;
    };
    std::vector<Match> matches;
    for (qsizetype at = full.indexOf(u'@'); at >= 0;) {
        const qsizetype close = full.indexOf(u'@', at + 1);
        // A last "@" without a partner cannot be a placeholder, and everything after it stays as
        // typed.
        if (close < 0)
            break;
        // The candidate runs from one "@" to the next. In "a@b @DAY@" the first try is "@b @",
        // which is unknown; the search goes on from its closing "@" and then finds "@DAY@".
        const auto it = index.constFind(QStringView(full).mid(at, close - at + 1).toString().toCaseFolded());
        if (it == index.constEnd()) {
            at = close; // the closing "@" may open the next placeholder
            continue;
        }
        matches.push_back({at, close - at + 1, &it.value()});
        // After a hit both "@" are used up, so the search starts behind the closing one. Matches
        // are thus in rising order and never overlap, which the single pass below needs.
        at = full.indexOf(u'@', close + 1);
    }
    if (matches.empty())
        return;
    size_t next = 0;
    // `pos` counts characters over all pieces and `skip` those of the current match still to be
    // left out. Both live outside the loop because a match can run on into later pieces. Pieces "A
    // @PACI_" and "NAME@." with the value ANA: the match starts at 2 and is 11 long, 6 characters
    // go from the first piece and 5 from the second, leaving "A ANA" and ".".
    qsizetype skip = 0, pos = 0;
    for (XNode* s : segs) {
        QString out;
        out.reserve(s->text.size());
        bool changed = false;
        for (const QChar c : std::as_const(s->text)) {
            // The value is written once, in the piece where the match starts, and so takes that
            // piece's formatting. An empty value just removes the placeholder.
            if (skip == 0 && next < matches.size() && matches[next].start == pos) {
                out += *matches[next].value;
                skip = matches[next].length;
                ++next;
            }
            ++pos;
            if (skip > 0) {
                --skip;
                changed = true;
                continue;
            }
            out += c;
        }
        // Pieces outside any match are not touched, so their attributes stay as the template has
        // them.
        if (changed) {
            s->text = out;
            markPreserved(s, format);
        }
    }
}

// --- Word form fields -------------------------------------------------------

struct FieldFrame {
    // An open field while fillFormFields walks the document. Fields can nest, so the frames form a
    // stack and text counts for the innermost one.
    QString name;
    bool target = false;
    bool separated = false;
    // The w:t elements between the separator and the end of the field, that is, the text it shows
    // at present.
    std::vector<XNode*> results;
    XNode* separateRun = nullptr;
};

XNode* enclosingRun(XNode* n)
{
    // Climbs from the w:fldChar to the run that holds it; null when there is none up to the root.
    while (n && !(n->kind == XNode::Element && n->name == QLatin1String("w:r")))
        n = n->parent;
    return n;
}

std::unique_ptr<XNode> textRun(const QString& value)
{
    // The run has no formatting properties of its own, so the value appears in the style of the
    // paragraph.
    auto run = std::make_unique<XNode>();
    run->name = QStringLiteral("w:r");
    auto t = std::make_unique<XNode>();
    t->name = QStringLiteral("w:t");
    t->attrs.append(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    auto text = std::make_unique<XNode>();
    text->kind = XNode::Text;
    text->text = value;
    t->add(std::move(text));
    run->add(std::move(t));
    return run;
}

void insertBefore(XNode* anchor, std::unique_ptr<XNode> n)
{
    // The anchor must have a parent; fillFormFields tests that first. Returning straight after the
    // insertion matters, as the loop would otherwise go on over a list that has just shifted.
    XNode* parent = anchor->parent;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == anchor) {
            n->parent = parent;
            parent->children.insert(parent->children.begin() + qsizetype(i), std::move(n));
            return;
        }
}

// A Word field is a flat series of runs: begin, instruction, separate, result, end. The first pass
// pairs these marks and notes what to change, the second makes the changes. Field names are
// matched exactly, case included, unlike the "@" placeholders.
void fillFormFields(XDoc& doc, const MergePairs& campos)
{
    std::map<QString, QString> values;
    for (const auto& [k, v] : campos)
        values[k] = v;
    // Walk in document order, remembering the edits: inserting runs while
    // walking would move what is being walked.
    std::vector<XNode*> order;
    // The flat list lets a field begin in one paragraph and end in another, since nesting of
    // elements no longer matters.
    walk(doc.root, [&](XNode& n) { order.push_back(&n); });
    std::vector<FieldFrame> stack;
    struct Pending {
        XNode* endRun;
        FieldFrame frame;
    };
    std::vector<Pending> pending;
    for (XNode* n : order) {
        if (n->kind != XNode::Element)
            continue;
        if (n->name == QLatin1String("w:fldChar")) {
            const QString type = n->attr(QStringLiteral("w:fldCharType"));
            if (type == QLatin1String("begin")) {
                FieldFrame f;
                if (const XNode* ff = n->child(QStringLiteral("w:ffData")))
                    if (const XNode* nm = ff->child(QStringLiteral("w:name")))
                        f.name = nm->attr(QStringLiteral("w:val"));
                // Fields that are not ours are pushed as well; their end mark would otherwise
                // close the wrong frame.
                f.target = !f.name.isEmpty() && values.count(f.name) > 0;
                stack.push_back(f);
            } else if (type == QLatin1String("separate") && !stack.empty()) {
                stack.back().separated = true;
                stack.back().separateRun = enclosingRun(n);
            } else if (type == QLatin1String("end") && !stack.empty()) {
                FieldFrame f = stack.back();
                stack.pop_back();
                // Only now is it known whether the field has result text, so the decision is left
                // to the second pass.
                if (f.target)
                    pending.push_back({enclosingRun(n), f});
            }
        } else if (n->name == QLatin1String("w:t") && !stack.empty() && stack.back().separated && stack.back().target) {
            // Text before the separator is not part of the result and is left alone, as is the
            // result of an inner field that is no target.
            stack.back().results.push_back(n);
        }
    }
    for (Pending& p : pending) {
        const QString value = values[p.frame.name];
        // The existing text elements are reused, which keeps their run formatting. The first takes
        // the whole value and the rest are emptied: results "Jo" and "se" with the value ANA
        // become "ANA" and "".
        if (!p.frame.results.empty()) {
            bool firstDone = false;
            for (XNode* t : p.frame.results) {
                t->children.clear();
                auto text = std::make_unique<XNode>();
                text->kind = XNode::Text;
                text->text = firstDone ? QString() : value;
                t->add(std::move(text));
                t->setAttr(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                firstDone = true;
            }
            continue;
        }
        // An end mark outside a run gives no place to insert at, so the field stays as it is.
        if (!p.endRun || !p.endRun->parent)
            continue;
        // A field without a separator has no result part, and text put before its end would count
        // as instruction. The separator therefore goes in first and the value after it; both are
        // inserted before the end run, so the order is separate, value, end.
        if (!p.frame.separated) {
            auto sep = std::make_unique<XNode>();
            sep->name = QStringLiteral("w:r");
            auto fc = std::make_unique<XNode>();
            fc->name = QStringLiteral("w:fldChar");
            fc->attrs.append(QStringLiteral("w:fldCharType"), QStringLiteral("separate"));
            sep->add(std::move(fc));
            insertBefore(p.endRun, std::move(sep));
        }
        insertBefore(p.endRun, textRun(value));
    }
}

// --- Parts of the package ---------------------------------------------------

bool isWordMacroPart(const QString& name)
{
    // The test is on the end of the name because three spellings come here: the zip entry
    // "word/vbaProject.bin", the part name with a leading slash, and the relationship target,
    // which may be the bare file name.
    const QString n = name.toLower();
    return n.endsWith(QLatin1String("vbaproject.bin")) || n.endsWith(QLatin1String("vbadata.xml"))
        || n.endsWith(QLatin1String("vbaproject.bin.rels"));
}

bool isOdfMacroPart(const QString& name)
{
    // ODF keeps macros in folders at the top of the package, so here the start of the path
    // decides, for zip entries and manifest paths alike.
    const QString n = name.toLower();
    return n.startsWith(QLatin1String("basic/")) || n.startsWith(QLatin1String("scripts/"));
}

// Rewrites a package part: every element child that `drop` names is taken
// out, then `adjust` sees each node. False when the part does not parse.
bool pruneXmlPart(QByteArray& xml, const std::function<bool(const XNode&)>& drop,
                  const std::function<void(XNode&)>& adjust = {})
{
    // The bytes are replaced only after a complete parse; on false `xml` is unchanged.
    XDoc doc;
    if (!parseXml(xml, doc, nullptr))
        return false;
    walk(doc.root, [&](XNode& n) {
        // Children are dropped from their parent's list, before the walk goes into them, so
        // `adjust` never sees a removed element. Text and comments between them stay.
        auto& ch = n.children;
        ch.erase(std::remove_if(ch.begin(), ch.end(),
                                [&](const std::unique_ptr<XNode>& c) { return c->kind == XNode::Element && drop(*c); }),
                 ch.end());
        if (adjust)
            adjust(n);
    });
    xml = writeXml(doc);
    return true;
}

// [Content_Types].xml: the main part becomes a document, the macro parts go.
bool fixContentTypes(QByteArray& xml)
{
    return pruneXmlPart(
        xml,
        [](const XNode& c) {
            // Both tests are needed: an entry that declares a type for a file extension has no
            // PartName and can be recognised only by its type.
            const QString type = c.attr(QStringLiteral("ContentType")).toLower();
            return type.contains(QLatin1String("vbaproject")) || type.contains(QLatin1String("vbadata"))
                || isWordMacroPart(c.attr(QStringLiteral("PartName")));
        },
        [](XNode& n) {
            if (n.kind == XNode::Element
                && n.attr(QStringLiteral("PartName")).compare(QLatin1String("/word/document.xml"), Qt::CaseInsensitive)
                    == 0)
                n.setAttr(QStringLiteral("ContentType"), kDocxMain);
        });
}

// A relationships part without the links to macro parts.
bool dropMacroRelationships(QByteArray& xml)
{
    return pruneXmlPart(xml, [](const XNode& c) {
        // A link to a part that has been taken out would make Word report the package as damaged,
        // so links go by target name or by relationship type.
        return isWordMacroPart(c.attr(QStringLiteral("Target")))
            || c.attr(QStringLiteral("Type")).toLower().contains(QLatin1String("vbaproject"));
    });
}

// META-INF/manifest.xml: the package is a text document without macros.
bool fixManifest(QByteArray& xml)
{
    return pruneXmlPart(
        xml, [](const XNode& c) { return isOdfMacroPart(c.attr(QStringLiteral("manifest:full-path"))); },
        [](XNode& n) {
            // The path "/" stands for the package itself. Its type has to agree with the mimetype
            // entry, which GenerarCarta sets to the same text.
            if (n.kind == XNode::Element && n.attr(QStringLiteral("manifest:full-path")) == QLatin1String("/"))
                n.setAttr(QStringLiteral("manifest:media-type"), kOdtMime);
        });
}

constexpr zip_int64_t kMaxZipEntries = 10000;
// 64 shifted by 20 bits is 67108864 bytes, or 64 MiB. LeerZip applies it to each entry and to the
// sum of them.
constexpr zip_uint64_t kMaxZipBytes = zip_uint64_t(64) << 20;

QString readError(const QString& path, const QString& why)
{
    // Only the file name goes into the message, not the folder.
    return Lng(QStringLiteral("ERR_PLANTILLA_NO_LEGIBLE"), QStringLiteral("NO SE PUEDE LEER LA PLANTILLA %1: %2"))
        .arg(QFileInfo(path).fileName(), why);
}

bool isOleFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The content decides, not the extension. A shorter file does not compare equal, and one that
    // cannot be opened counts as not binary, so LeerZip then reports why it cannot be read.
    return f.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1");
}

// A binary Word template made .docx by LibreOffice in a folder of its own,
// with a profile of its own that is thrown away. Empty (error set) when it
// could not be done in time.
QString convertBinaryTemplate(const MergeRequest& r, const QString& workDir, QString* error)
{
    // `error` must not be null here, unlike in the zip and XML functions. The program's path comes
    // from the request, and GenerarCarta has made sure that it is not empty.
    QProcess p;
    p.setProgram(r.soffice);
    // The separate profile lets the conversion run beside a LibreOffice the user has open; with a
    // shared profile the call could be handed to that instance. The profile path has to be given
    // as a file URL.
    p.setArguments({QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                    QStringLiteral("-env:UserInstallation=")
                        + QUrl::fromLocalFile(workDir + QStringLiteral("/profile")).toString(),
                    QStringLiteral("--convert-to"), QStringLiteral("docx"), QStringLiteral("--outdir"), workDir,
                    r.templatePath});
    // Error output is merged in, so readAll below has something to show whichever channel was
    // used.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForStarted(10000)) {
        *error = p.errorString();
        return {};
    }
    if (!p.waitForFinished(r.sofficeTimeoutMs)) {
        // The process has to be gone before the caller's temporary folder is deleted, hence the
        // short wait after the kill.
        p.kill();
        p.waitForFinished(5000);
        *error = QStringLiteral("LibreOffice: time-out");
        return {};
    }
    // LibreOffice names its output after the input with the last extension exchanged: "a.b.dot"
    // becomes "a.b.docx", which is why completeBaseName is used and not baseName.
    const QString out = QDir(workDir).filePath(QFileInfo(r.templatePath).completeBaseName() + QStringLiteral(".docx"));
    // A zero exit code does not prove that a file was written, so its existence is tested too. The
    // program's own words, cut to 300 characters, are preferred as the reason, and the exit code
    // is used when it said nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFile::exists(out)) {
        *error = QString::fromLocal8Bit(p.readAll()).trimmed().left(300);
        if (error->isEmpty())
            *error = QStringLiteral("LibreOffice: %1").arg(p.exitCode());
        return {};
    }
    return out;
}

} // namespace

MergePharmacy MergePharmacy::fromPreferences()
{
    MergePharmacy f;
    // Without loaded preferences the pharmacy fields stay at their defaults.
    if (!Preferences)
        return f;
    f.ofNombre = Preferences->ofNombre;
    f.ofDireccion = Preferences->ofDireccion;
    f.ofEmail = Preferences->ofEmail;
    f.ofDNI = Preferences->ofDNI;
    f.ofTelefono = Preferences->ofTelefono;
    f.ofTitular = Preferences->ofTitular;
    f.oNIF = Preferences->oNIF;
    f.ofPob = Preferences->ofPob;
    f.offarmspd1 = Preferences->offarmspd1;
    f.offarmspd2 = Preferences->offarmspd2;
    f.officlop = Preferences->officlop;
    f.ofCF = Preferences->ofCF;
    return f;
}

QString EdadCarta(const QVariant& fechaNacimiento, const QDateTime& now)
{
    const QDate birth = dbToDate(fechaNacimiento);
    if (!birth.isValid())
        return {};
    const double days = double(QDateTime(birth, QTime(0, 0)).msecsTo(now)) / 86400000.0;
    // Whole years of 365.25 days on average, rounded down: 7305 days give 20, while 7304 days give
    // 19.997 and so 19.
    return QString::number(qint64(std::floor(days / 365.25)));
}

// Builds the "@" placeholders for one patient and one pharmacy. The format matters in two places:
// the pharmacy DNI is put in capitals for ODF only, and the signature placeholders exist for Word
// only, so in an ODF template they stay as typed.
MergePairs PlaceholdersCarta(const QVariantMap& p, const MergePharmacy& f, MergeFormat format, const QDateTime& now)
{
    const QString nombre = mergeField(p, "Nombre");
    const QString dni = mergeField(p, "DNI");
    MergePairs v = {
        {QStringLiteral("@CITY@"), QStringLiteral("xxxxxxxxxxxx")},
        {QStringLiteral("@DAY@"), longDate(now)},
        {QStringLiteral("@PACI_NAME@"), nombre},
        {QStringLiteral("@PACI_CARDNUM@"), dni},
        {QStringLiteral("@PACI_ADDRESS@"), oneLine(mergeField(p, "Direccion"))},
        {QStringLiteral("@PACI_PHONE@"), mergeField(p, "Telefono")},
        {QStringLiteral("@PACI_NSS@"), mergeField(p, "NSS")},
        {QStringLiteral("@PACI_TISS@"), mergeField(p, "TISS")},
        {QStringLiteral("@PACI_SEX@"), sexText(p)},
        {QStringLiteral("@PACI_AGE@"), EdadCarta(rowValue(p, QStringLiteral("FechaNacimiento")), now)},
        {QStringLiteral("@PACI_BIRTH_DAY@"), mergeDate(rowValue(p, QStringLiteral("FechaNacimiento")))},
        {QStringLiteral("@PACI_EMAIL@"), mergeField(p, "Email")},
        {QStringLiteral("@PACI_FEC_ALTA@"), mergeDate(rowValue(p, QStringLiteral("FechaAlta")))},
        {QStringLiteral("@PACI_FEC_BAJA@"), mergeDate(rowValue(p, QStringLiteral("FechaBaja")))},
        {QStringLiteral("@PACI_REF@"), mergeField(p, "RefPaciente")},
        {QStringLiteral("@PHARMA_NAME@"), f.ofNombre.toUpper()},
        {QStringLiteral("@PHARMA_ADDRESS@"), oneLine(f.ofDireccion)},
        {QStringLiteral("@PHARMA_EMAIL@"), f.ofEmail},
        {QStringLiteral("@PHARMA_DNI@"), format == MergeFormat::Odf ? f.ofDNI.toUpper() : f.ofDNI},
        {QStringLiteral("@PHARMA_PHONE@"), f.ofTelefono},
        {QStringLiteral("@PHARMA_OWNER@"), f.ofTitular},
        {QStringLiteral("@PHARMA_NIF@"), f.oNIF},
        {QStringLiteral("@PHARMA_POB@"), f.ofPob},
        {QStringLiteral("@PHARMA_PHARMA1@"), f.offarmspd1},
        {QStringLiteral("@PHARMA_PHARMA2@"), f.offarmspd2},
        {QStringLiteral("@PHARMA_LOPD@"), f.officlop},
        {QStringLiteral("@PHARMA_CF@"), f.ofCF},
        {QStringLiteral("@MEDI_NAME@"), mergeField(p, "MedicoNombre")},
        {QStringLiteral("@MEDI_ADDRESS@"), mergeField(p, "MedicoDireccion")},
        {QStringLiteral("@MEDI_PHONE@"), mergeField(p, "MedicoTelefono")},
        {QStringLiteral("@MEDI_EMAIL@"), mergeField(p, "MedicoEmail")},
        {QStringLiteral("@CONT_NAME@"), mergeField(p, "ContactoNombre")},
        {QStringLiteral("@CONT_ADDRESS@"), mergeField(p, "ContactoDireccion")},
        {QStringLiteral("@CONT_PHONE@"), mergeField(p, "ContactoTelefono")},
        {QStringLiteral("@CONT_EMAIL@"), mergeField(p, "ContactoEmail")},
        {QStringLiteral("@RESPMEDI_NOMBRE@"), mergeField(p, "RespMediNombre")},
        {QStringLiteral("@RESPMEDI_ADDRESS@"), mergeField(p, "RespMediDireccion")},
        {QStringLiteral("@RESPMEDI_PHONE@"), mergeField(p, "RespMediTelefono")},
        {QStringLiteral("@RESPMEDI_EMAIL@"), mergeField(p, "RespMediEmail")},
        {QStringLiteral("@RESPMEDI_DNI@"), mergeField(p, "RespMediDni")},
    };
    if (format == MergeFormat::Word) {
        // Who signs: the legal representative when there is one, with the
        // patient named below; else the patient, with dotted lines below.
        const QString resp = mergeField(p, "RespMediNombre");
        // The representative's name alone decides, so a DNI stored without a name is not printed
        // as the signer's.
        const bool hasResp = !resp.isEmpty();
        v.append({QStringLiteral("@FIRMA_NOM@"), hasResp ? resp : nombre});
        v.append({QStringLiteral("@FIRMA_DNI@"), hasResp ? mergeField(p, "RespMediDni") : dni});
        v.append({QStringLiteral("@PACI_NOM@"), hasResp ? nombre : QString(49, u'.')});
        v.append({QStringLiteral("@PACI_DNI2@"), hasResp ? dni : QString(19, u'.')});
    }
    return v;
}

// Values for Word's own form fields, keyed by the name stored in the field and without "@".
// RellenarXml uses them only for Word; a template can mix them with placeholders.
MergePairs CamposFormularioCarta(const QVariantMap& p, const MergePharmacy& f, const QDateTime& now)
{
    return {
        {QStringLiteral("DPOBLACION"), QStringLiteral("xxxxxxxxxxxx")},
        {QStringLiteral("DFECHA_DIA"), longDate(now)},
        {QStringLiteral("PACI_NOMBRE"), mergeField(p, "Nombre")},
        {QStringLiteral("PACI_DNI"), mergeField(p, "DNI")},
        {QStringLiteral("PACI_NOM_FARMA"), f.ofNombre},
        {QStringLiteral("TUT_NOMBRE"), mergeField(p, "ContactoNombre")},
        {QStringLiteral("TUT_DNI"), QStringLiteral("xxxxxxxxxxxx")},
        {QStringLiteral("TUT_NOM_FARMA"), f.ofNombre.toUpper()},
        {QStringLiteral("TUT_PACI_NOMBRE"), mergeField(p, "Nombre")},
        {QStringLiteral("TUT_PACI_DNI"), mergeField(p, "DNI")},
        {QStringLiteral("FARMA_DIR"), f.ofDireccion},
        {QStringLiteral("FARMA_EMAIL"), f.ofEmail},
        {QStringLiteral("FARMA_PHONE"), f.ofTelefono},
        {QStringLiteral("FARMA_TIT"), f.ofTitular},
        {QStringLiteral("MEDI_NOMBRE"), mergeField(p, "MedicoNombre")},
        {QStringLiteral("MEDI_DIRECC"), mergeField(p, "MedicoDireccion")},
        {QStringLiteral("MEDI_TELEF"), mergeField(p, "MedicoTelefono")},
        {QStringLiteral("MEDI_EMAIL"), mergeField(p, "MedicoEmail")},
        {QStringLiteral("PACI_NSS"), mergeField(p, "NSS")},
        {QStringLiteral("PACI_TISS"), mergeField(p, "TISS")},
        {QStringLiteral("PACI_SEXO"), sexText(p)},
        {QStringLiteral("PACI_FEC_NACIMIENTO"), mergeDate(rowValue(p, QStringLiteral("FechaNacimiento")))},
        {QStringLiteral("PACI_EMAIL"), mergeField(p, "Email")},
        {QStringLiteral("CONT_NOMBRE"), mergeField(p, "ContactoNombre")},
        {QStringLiteral("CONT_DIRECC"), mergeField(p, "ContactoDireccion")},
        {QStringLiteral("CONT_TELEF"), mergeField(p, "ContactoTelefono")},
        {QStringLiteral("CONT_EMAIL"), mergeField(p, "ContactoEmail")},
        {QStringLiteral("PACI_DIRECC"), mergeField(p, "Direccion")},
        {QStringLiteral("PACI_TELEF"), mergeField(p, "Telefono")},
    };
}

bool LeerZip(const QString& path, QList<ZipEntry>& entries, QString* error)
{
    entries.clear();
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za) {
        // There is no archive object to ask when opening fails, so the message is built from the
        // bare error code. The text belongs to `ze` and is copied before it is released.
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    bool ok = true;
    QString refused;
    QSet<QString> names;
    zip_uint64_t total = 0;
    // A letter template is a few hundred parts and a few megabytes: one
    // that unpacks to more is refused before anything is unpacked.
    if (n > kMaxZipEntries) {
        ok = false;
        refused = QStringLiteral("more than %1 entries").arg(kMaxZipEntries);
    }
    for (zip_int64_t i = 0; i < n && ok; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The size must be known, because the buffer is allocated from it before reading.
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !st.name) {
            ok = false;
            break;
        }
        total += st.size;
        // Both tests are needed: a huge declared size could wrap the sum round to a small number,
        // and the test on the single size still stops it. They come before the buffer is
        // allocated.
        if (st.size > kMaxZipBytes || total > kMaxZipBytes) {
            ok = false;
            refused = QStringLiteral("unpacks to more than %1 MiB").arg(kMaxZipBytes >> 20);
            break;
        }
        ZipEntry e;
        e.name = QString::fromUtf8(st.name);
        // Two entries of one name: which one a reader takes is its own
        // choice, so the letter could be made from the other.
        if (names.contains(e.name)) {
            ok = false;
            refused = QStringLiteral("two entries named %1").arg(e.name);
            break;
        }
        names.insert(e.name);
        e.data.resize(qsizetype(st.size));
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf) {
            ok = false;
            break;
        }
        // Empty entries, folders among them, have nothing to read. For the others a short read or
        // an error return differs from the declared size and fails the whole archive.
        const zip_int64_t got = st.size ? zip_fread(zf, e.data.data(), st.size) : 0;
        zip_fclose(zf);
        if (got != zip_int64_t(st.size)) {
            ok = false;
            break;
        }
        entries.append(std::move(e));
    }
    // The message has to be fetched before zip_discard, as its text belongs to the archive object.
    if (!ok && error)
        *error = refused.isEmpty() ? QString::fromUtf8(zip_strerror(za)) : refused;
    // The archive was only read, so it is closed without any attempt to write.
    zip_discard(za);
    // The caller gets the complete package or an empty list, never a part of it.
    if (!ok)
        entries.clear();
    return ok;
}

bool EscribirZip(const QString& path, const QList<ZipEntry>& entries, QString* error)
{
    int err = 0;
    // A file already at this path is emptied; GenerarCarta avoids that by asking NombreCartaLibre
    // for the path first.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    for (const ZipEntry& e : entries) {
        // The source borrows the bytes and does not copy them, since the last argument is 0.
        // `entries` must stay unchanged until zip_close, which is when they are read.
        zip_source_t* src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const QByteArray name = e.name.toUtf8();
        const zip_int64_t idx = src ? zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (idx < 0) {
            // After a successful zip_file_add the archive owns the source; after a failure it is
            // still ours to free.
            if (src)
                zip_source_free(src);
            if (error)
                *error = QString::fromUtf8(zip_strerror(za));
            zip_discard(za);
            QFile::remove(path);
            return false;
        }
        // ODF wants this entry stored uncompressed, so that the type can be read from the first
        // bytes of the file.
        if (e.name == QLatin1String("mimetype"))
            zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    }
    // The file is really written here, so a full disk shows up at this point. A failed close
    // leaves the archive object alive, and it must still be discarded.
    if (zip_close(za) != 0) {
        if (error)
            *error = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        return false;
    }
    return true;
}

bool RellenarXml(QByteArray& xml, MergeFormat format, const MergePairs& placeholders, const MergePairs& campos,
                 QString* error)
{
    XDoc doc;
    // On failure `xml` keeps its old bytes.
    if (!parseXml(xml, doc, error))
        return false;
    const PlaceholderIndex index = indexPlaceholders(placeholders);
    walk(doc.root, [&](XNode& n) {
        if (isParagraph(n, format))
            replaceInParagraph(n, format, index);
    });
    // Form fields come after the placeholders, so a field value that happens to hold something
    // like "@DAY@" is not searched and stays as entered.
    if (format == MergeFormat::Word && !campos.isEmpty())
        fillFormFields(doc, campos);
    xml = writeXml(doc);
    return true;
}

QString NombreFicheroSeguro(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        // Control characters and those Windows forbids in file names become "_", which also keeps
        // a slash in a patient's name from pointing to another folder.
        if (c.unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(c))
            out += u'_';
        else
            out += c;
    }
    out = out.trimmed();
    // Leading dots would make a hidden file or a name like "..". For example " ..A/B" turns into
    // "A_B". The result can be empty, which NombreCartaLibre handles.
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    return out;
}

QString NombreCartaLibre(const QString& folder, const QString& prefix, const QString& nombre, const QString& ext)
{
    QString base = NombreFicheroSeguro(prefix + nombre);
    if (base.isEmpty())
        base = QStringLiteral("CARTA");
    const QDir dir(folder);
    QString path = dir.filePath(base + ext);
    while (QFileInfo::exists(path)) {
        base += u'I';
        path = dir.filePath(base + ext);
    }
    return path;
}

QString ProgramaSoffice()
{
    const QString set = kSofficeKey.read().trimmed();
    // An empty setting or "0" means not set and leads to the search on the PATH. A set path that
    // cannot be executed gives an empty result, without falling back to the PATH.
    if (!set.isEmpty() && set != QLatin1String("0"))
        return QFileInfo(set).isExecutable() ? set : QString();
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

MergeResult GenerarCarta(const MergeRequest& r)
{
    MergeResult res;
    if (!QFileInfo(r.templatePath).isFile()) {
        res.error = Lng(QStringLiteral("ERR_PLANT_CONSEN_INEXIATENTE"),
                        QStringLiteral("LA PLANTILLA PARA CARTA DE CONSENTIMIENTO, NO ENCONTRADA"))
            + QStringLiteral(": ") + QFileInfo(r.templatePath).fileName();
        return res;
    }
    QString source = r.templatePath;
    // Declared at this level because the converted file inside it is read further down; the folder
    // is removed when the function returns.
    QTemporaryDir work;
    if (isOleFile(source)) {
        if (r.soffice.isEmpty()) {
            res.error = Lng(QStringLiteral("ERR_WORD_NO_INSTALLED"),
                            QStringLiteral("SE REQUIERE TENER INSTALADO MICROSFT WORD, LIBREOFFICE o OPENOFFICE"));
            return res;
        }
        QString why;
        // The folder is tested first, so no conversion is started without a place for its output.
        if (!work.isValid() || (source = convertBinaryTemplate(r, work.path(), &why)).isEmpty()) {
            res.error = readError(r.templatePath, why);
            return res;
        }
    }
    QList<ZipEntry> entries;
    QString why;
    if (!LeerZip(source, entries, &why)) {
        res.error = readError(r.templatePath, why);
        return res;
    }
    // Returns a pointer into the list, which is no longer valid once entries are erased or
    // reordered, so each use below looks its entry up again.
    const auto find = [&entries](const QString& name) -> ZipEntry* {
        for (ZipEntry& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    };
    MergeFormat format;
    // The content of the package decides the format, not the file extension. ODF needs its
    // mimetype entry as well, because other ODF kinds such as spreadsheets also have a
    // content.xml.
    if (find(QStringLiteral("word/document.xml")))
        format = MergeFormat::Word;
    else if (find(QStringLiteral("content.xml")) && find(QStringLiteral("mimetype"))
             && find(QStringLiteral("mimetype"))->data.trimmed().startsWith(kOdtMime.toLatin1()))
        format = MergeFormat::Odf;
    else {
        res.error = readError(r.templatePath, QStringLiteral("?"));
        return res;
    }

    // Macro code never reaches a letter.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [format](const ZipEntry& e) {
                                     return format == MergeFormat::Word ? isWordMacroPart(e.name)
                                                                        : isOdfMacroPart(e.name);
                                 }),
                  entries.end());
    const MergePairs placeholders = PlaceholdersCarta(r.paciente, r.farmacia, format, r.now);
    bool ok = true;
    if (format == MergeFormat::Word) {
        ok = RellenarXml(find(QStringLiteral("word/document.xml"))->data, format, placeholders,
                         CamposFormularioCarta(r.paciente, r.farmacia, r.now), &why);
        // The `ok` tests chain the steps, so nothing more is changed after the first failure. A
        // package without this part skips the step.
        if (ZipEntry* ct = find(QStringLiteral("[Content_Types].xml")); ok && ct)
            ok = fixContentTypes(ct->data);
        for (ZipEntry& e : entries)
            if (ok && e.name.endsWith(QLatin1String(".rels")))
                ok = dropMacroRelationships(e.data);
    } else {
        ok = RellenarXml(find(QStringLiteral("content.xml"))->data, format, placeholders, {}, &why);
        // Whatever the template's type was, the letter is saved as an ordinary text document.
        find(QStringLiteral("mimetype"))->data = kOdtMime.toLatin1();
        if (ZipEntry* m = find(QStringLiteral("META-INF/manifest.xml")); ok && m)
            ok = fixManifest(m->data);
        // ODF readers want the mimetype entry first.
        std::stable_partition(entries.begin(), entries.end(),
                              [](const ZipEntry& e) { return e.name == QLatin1String("mimetype"); });
    }
    // Tested before the output folder is made, so a template that fails leaves nothing behind on
    // disk.
    if (!ok) {
        res.error = readError(r.templatePath, why);
        return res;
    }
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(r.outputFolder)) {
        res.error = Lng(QStringLiteral("ERR_CARTA_NO_GUARDADA"), QStringLiteral("NO SE HA PODIDO GUARDAR LA CARTA: %1"))
                        .arg(r.outputFolder);
        return res;
    }
    const QString path = NombreCartaLibre(r.outputFolder, r.prefix, mergeField(r.paciente, "Nombre"),
                                          format == MergeFormat::Word ? QStringLiteral(".docx")
                                                                      : QStringLiteral(".odt"));
    if (!EscribirZip(path, entries, &why)) {
        res.error = Lng(QStringLiteral("ERR_CARTA_NO_GUARDADA"), QStringLiteral("NO SE HA PODIDO GUARDAR LA CARTA: %1"))
                        .arg(why);
        return res;
    }
    LogWrite(QStringLiteral(": CARTA: ") + QFileInfo(path).fileName());
    res.ok = true;
    res.path = path;
    return res;
}

QStringList PlantillasCarta(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    // An empty name has to be caught on its own, as QDir would take it for the current folder and
    // list the templates there.
    if (folder.isEmpty() || !dir.exists())
        return out;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase)) {
        const QString n = fi.fileName().toLower();
        // Searching for ".dot" inside the name takes in .dotx and .dotm as well as .dot. The names
        // are returned without their folder, which the caller has to add again.
        if (n.contains(QLatin1String(".dot")) || n.contains(QLatin1String(".ott")))
            out << fi.fileName();
    }
    return out;
}

} // namespace qorv
