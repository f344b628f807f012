#pragma once
// The element tree both XML order layouts can be read from, and the small
// look-ups on it, private to the XML order files.
#include "interfaces/orders/XmlOrderReaders.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace qorv {

namespace {

// A small element tree: enough to walk parents, children and texts. Names
// are shared among elements of one name, children linked through their
// siblings: an order holds tens of thousands of elements.
struct Element {
    QString name;
    QString text;
    qint64 line = 0;
    Element* parent = nullptr;
    Element* firstChild = nullptr;
    Element* lastChild = nullptr;
    Element* nextSibling = nullptr;

    QString path() const
    {
        QStringList names;
        for (const Element* e = this; e; e = e->parent)
            names.prepend(e->name);
        return names.join(QLatin1Char('/'));
    }
};

class Document {
public:
    void parse(QXmlStreamReader& r) { readOrderXmlTokens(r, *this); }

    // `name` is a QStringView from Qt's reader. It never claims a name as
    // plain: Document keeps any it is given.
    template <typename Name>
    bool startElement(Name name, qint64 line, int)
    {
        Element* e = newElement();
        e->name = internedName(name);
        e->line = line;
        e->parent = m_current;
        if (m_current) {
            if (m_current->lastChild)
                m_current->lastChild->nextSibling = e;
            else
                m_current->firstChild = e;
            m_current->lastChild = e;
        } else {
            m_root = e;
        }
        m_current = e;
        return false;
    }
    void endElement(int)
    {
        m_current->text = m_current->text.trimmed();
        m_current = m_current->parent;
    }
    void characters(QStringView text, int) { m_current->text += text; }
    void text(int, QByteArrayView utf8, bool ascii)
    {
        if (ascii)
            m_current->text += QLatin1StringView(utf8);
        else
            m_current->text += QString::fromUtf8(utf8);
    }

    const Element* root() const { return m_root; }

    qsizetype count(const QString& name) const
    {
        qsizetype n = 0;
        forEachElement([&](const Element& e) { n += e.name == name ? 1 : 0; });
        return n;
    }

    QList<const Element*> all(const QString& name) const
    {
        QList<const Element*> out;
        forEachElement([&](const Element& e) {
            if (e.name == name)
                out.append(&e);
        });
        return out;
    }

private:
    // An order uses a few dozen names; the last one found is mostly the
    // next one asked for.
    template <typename Name>
    QString internedName(Name name)
    {
        if (m_lastName < m_names.size() && m_names[m_lastName] == name)
            return m_names[m_lastName];
        for (qsizetype i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name) {
                m_lastName = i;
                return m_names[i];
            }
        m_lastName = m_names.size();
        m_names.append(name.toString());
        return m_names.last();
    }

    // Elements in document order, in blocks that never move (children point
    // at their parents and siblings): an order holds tens of thousands.
    // Blocks double from 64 elements to 4,096: a small file stays small.
    static qsizetype blockSize(size_t block) { return qsizetype(64) << std::min<size_t>(block, 6); }
    Element* newElement()
    {
        if (m_blocks.empty() || m_lastBlockUsed == blockSize(m_blocks.size() - 1)) {
            m_blocks.push_back(std::make_unique<Element[]>(size_t(blockSize(m_blocks.size()))));
            m_lastBlockUsed = 0;
        }
        return &m_blocks.back()[m_lastBlockUsed++];
    }
    template <typename F>
    void forEachElement(F f) const
    {
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const qsizetype used = b + 1 == m_blocks.size() ? m_lastBlockUsed : blockSize(b);
            for (qsizetype i = 0; i < used; ++i)
                f(m_blocks[b][i]);
        }
    }
    std::vector<std::unique_ptr<Element[]>> m_blocks;
    qsizetype m_lastBlockUsed = 0;
    Element* m_root = nullptr;
    Element* m_current = nullptr;
    QList<QString> m_names;
    qsizetype m_lastName = 0;
};

inline QList<const Element*> children(const Element* e, const QString& name)
{
    QList<const Element*> out;
    for (const Element* c = e->firstChild; c; c = c->nextSibling)
        if (c->name == name)
            out.append(c);
    return out;
}

inline const Element* optionalChild(const Element* e, const QString& name)
{
    for (const Element* c = e->firstChild; c; c = c->nextSibling)
        if (c->name == name)
            return c;
    return nullptr;
}

inline QString text(const Element* e, const QString& name)
{
    const Element* c = optionalChild(e, name);
    if (!c)
        throw OrderError(QStringLiteral("al elemento %1 (línea %2) le falta %3").arg(e->path()).arg(e->line).arg(name));
    return c->text;
}

// ../../Order_ID of a declared patient, drug or pharmacy.
inline QString orderIdOfGrandparent(const Element* e)
{
    const Element* gp = e->parent ? e->parent->parent : nullptr;
    if (!gp)
        throw OrderError(
            QStringLiteral("el elemento %1 (línea %2) no está dentro de un pedido").arg(e->path()).arg(e->line));
    return text(gp, QStringLiteral("Order_ID"));
}

// An order number as a whole number ("012" is "12"); false when it is none.
inline bool readWholeNumber(const QString& value, QString& number)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (ok)
        number = QString::number(n);
    return ok;
}

inline QString wholeNumber(const QString& value, const Element* where)
{
    QString number;
    if (!readWholeNumber(value, number))
        throw OrderError(QStringLiteral("Order_ID '%1' de %2 (línea %3) no es un número entero")
                             .arg(value, where->path())
                             .arg(where->line));
    return number;
}

inline void parseDocument(Document& doc, QXmlStreamReader& r)
{
    doc.parse(r);
}

} // namespace

} // namespace qorv
