// The care-home pharmacy export read into a load file's tables.
#include "interfaces/orders/XmlOrders.h"

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/TimeBands.h"
#include "interfaces/orders/XmlOrderTree.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cstring>

namespace qorv {

namespace {

// The element tree Qt's reader builds, with the line of each element.
struct OwnTree {
    using Node = const Element*;
    const Document& doc;
    QList<Node> all(const char* name) const { return doc.all(QString::fromLatin1(name)); }
    static QList<Node> childrenNamed(Node e, const char* name) { return children(e, QString::fromLatin1(name)); }
    static Node child(Node e, const char* name) { return optionalChild(e, QString::fromLatin1(name)); }
    static QString textOf(Node e) { return e->text; }
    static QString childText(Node e, const char* name) { return text(e, QString::fromLatin1(name)); }
    static qint64 lineOf(Node e) { return e->line; }
};

// pugixml's own tree, once its reading took the document on (plain names,
// checked texts): walked where it stands instead of being copied into a
// tree of ours. No lines: a fault found here is named again from Qt's
// reading.
struct PugiTree {
    using Node = pugi::xml_node;
    pugi::xml_node root;
    QList<Node> all(const char* name) const
    {
        QList<Node> out;
        collect(root, name, out);
        return out;
    }
    static QList<Node> childrenNamed(Node e, const char* name)
    {
        QList<Node> out;
        for (Node c = e.child(name); c; c = c.next_sibling(name))
            out.append(c);
        return out;
    }
    static Node child(Node e, const char* name) { return e.child(name); }
    // The texts directly in the element, joined and trimmed, as Qt's
    // reading gives them.
    static QString textOf(Node e)
    {
        QByteArray joined;
        QByteArrayView text(e.value());
        for (Node c = e.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_pcdata) {
                if (joined.isEmpty())
                    joined = text.toByteArray();
                joined += c.value();
                text = joined;
            }
        return QString::fromUtf8(text).trimmed();
    }
    static QString childText(Node e, const char* name)
    {
        const Node c = child(e, name);
        if (!c)
            throw OrderError(QStringLiteral("al elemento %1 le falta %2").arg(QString::fromUtf8(e.name()), QLatin1String(name)));
        return textOf(c);
    }
    static qint64 lineOf(Node) { return 0; }

private:
    static void collect(Node e, const char* name, QList<Node>& out)
    {
        if (std::strcmp(e.name(), name) == 0)
            out.append(e);
        for (Node c = e.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                collect(c, name, out);
    }
};

// Reads nothing itself: what pugixml's reading checks is all it is for.
struct PlainDocument {
    bool startElement(QLatin1StringView, qint64, int) { return false; }
    void endElement(int) {}
    void text(int, QByteArrayView, bool) {}
};

// A quantity that reads as a number, as QString reads a double. The usual
// short "1", "0.5" (digits, and digits after one ".") is told at a glance.
bool readsAsNumber(const QString& quantity)
{
    const qsizetype point = quantity.indexOf(u'.');
    const auto digits = [&quantity](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (quantity[i] < u'0' || quantity[i] > u'9')
                return false;
        return to > from;
    };
    if (quantity.size() <= 12
        && (point < 0 ? digits(0, quantity.size()) : digits(0, point) && digits(point + 1, quantity.size())))
        return true;
    bool number = false;
    quantity.trimmed().toDouble(&number);
    return number;
}

template <typename Tree>
void readCareHome(const Tree& doc, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                  const QDateTime& now)
{
    using Node = typename Tree::Node;
    t = OrderTables();
    const QString orderNumber = QStringLiteral("1");
    QString pharmacyId, patientId;
    const QList<Node> pharmacies = doc.all("Pharmacy");
    for (const Node& p : pharmacies) {
        OrderPharmacy row;
        row.Numcarga = orderNumber;
        row.Pharmacy_ID = Tree::childText(p, "Pharmacyid");
        row.Pharmacy_name = Tree::childText(p, "PharmacyName");
        row.Pharmacy_Phone = Tree::childText(p, "PharmacyAddress");
        t.pharmacies.append(row);
        pharmacyId = row.Pharmacy_ID;
    }
    QList<Node> physicians;
    for (const Node& p : pharmacies) {
        for (const Node& home : Tree::childrenNamed(p, "CareHome")) {
            for (const Node& patient : Tree::childrenNamed(home, "Patient")) {
                OrderPatient row;
                row.Numcarga = orderNumber;
                row.Patient_ID = Tree::childText(patient, "Patientid");
                row.Patient_name = Tree::childText(patient, "FirstName") + QStringLiteral(", ")
                    + Tree::childText(patient, "SurName");
                row.PatientDB = Tree::childText(patient, "PatientDOB");
                t.patients.append(row);
                patientId = row.Patient_ID;
            }
            physicians += Tree::childrenNamed(home, "Physician");
        }
    }
    // Every pill is given to the file's one patient: with more than one, the
    // file cannot tell whose pills they are.
    if (t.patients.size() != 1)
        throw OrderError(QStringLiteral("el pedido nombra %1 pacientes; se espera uno").arg(t.patients.size()));
    const OrderPatient& patient = t.patients.first();
    const OrderPharmacy* pharmacy = nullptr;
    for (const OrderPharmacy& p : t.pharmacies)
        if (p.Pharmacy_ID == pharmacyId)
            pharmacy = &p;

    LoadGenerator generator(t, now);
    generator.skipTotals(); // a load file holds none
    // The take of each slot text, looked up once: a file names a handful.
    QHash<QString, int> takeOfSlot;
    // What every pill of the file shares is set once on the one order line,
    // what every pill of a drug shares once per drug.
    OrderLine line;
    line.PatientID = patientId;
    line.Order_ID = QStringLiteral("001");
    line.PatientName = patient.Patient_name;
    line.PatientLocation = patient.PatientLocation;
    line.PatientBD = patient.PatientDB;
    if (pharmacy) {
        line.Farmacia = pharmacy->Pharmacy_name;
        line.FarmaTelef = pharmacy->Pharmacy_Phone;
    }
    for (const Node& physician : physicians) {
        for (const Node& drug : Tree::childrenNamed(physician, "Drug")) {
            const QString drugId = Tree::childText(drug, "Drugid");
            const QString name = Tree::childText(drug, "Prescribeditem");
            const Node dmd = Tree::child(drug, "DMDNumber");
            const Node dose = Tree::child(drug, "DoseText");
            const Node group = Tree::child(drug, "MDSGroup");
            const bool blistered = group && Tree::textOf(group) == QLatin1String("Tablets and Capsules");
            line.DrugID = drugId + QLatin1Char('-') + (dmd ? Tree::textOf(dmd) : QString());
            line.Drug_Name = name;
            line.Drug_Form = dose ? Tree::textOf(dose) : QString();
            for (const Node& pill : Tree::childrenNamed(drug, "Pill")) {
                const QString dateText = Tree::childText(pill, "Date");
                QString slot = Tree::childText(pill, "Slot");
                if (slot == QLatin1String("24:00"))
                    slot = QStringLiteral("23:59");
                const QString quantity = Tree::childText(pill, "Quantity");
                auto where = [&drugId, &pill] {
                    return QStringLiteral("Pill del medicamento %1 (línea %2)").arg(drugId).arg(Tree::lineOf(pill));
                };
                if (!readsAsNumber(quantity))
                    throw OrderError(QStringLiteral("%1: la cantidad '%2' no es un número").arg(where(), quantity));
                const QDate date = dateText.size() == 8 ? fechaAaaammdd(dateText) : QDate();
                if (!date.isValid())
                    throw OrderError(QStringLiteral("%1: '%2' no es una fecha aaaammdd").arg(where(), dateText));
                if (!blistered)
                    continue; // liquids, creams and other groups never reach the blister
                try {
                    line.Quantity = codigoDeCantidadDecimal(quantity, u'.');
                } catch (const OrderError& e) {
                    throw OrderError(where() + QStringLiteral(": ") + e.text());
                }
                if (line.Quantity == 0)
                    continue;
                line.Date = date;
                auto take = takeOfSlot.constFind(slot);
                if (take == takeOfSlot.constEnd())
                    take = takeOfSlot.insert(slot, FranjaPorLiteral(slot, bands, setName));
                line.FRANJA = *take;
                line.AdMinisterTime = std::move(slot);
                generator.add(line);
            }
        }
    }
    generator.finish();
}

} // namespace

void LeerPedidoXmlCareHome(const QByteArray& xml, OrderTables& t, const QList<TimeBand>& bands,
                           const QString& setName, const QDateTime& now)
{
    {
        PlainDocument plain;
        QuickOrderTokens<PlainDocument> quick(plain);
        if (quick.read(xml)) {
            try {
                readCareHome(PugiTree{quick.document().document_element()}, t, bands, setName, now);
                return;
            } catch (const OrderError&) {
                // Named below with the lines Qt's reader gives.
            }
        }
    }
    QXmlStreamReader r(xml);
    Document doc;
    parseDocument(doc, r);
    readCareHome(OwnTree{doc}, t, bands, setName, now);
}

void LeerPedidoXmlCareHome(const QString& xml, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                           const QDateTime& now)
{
    QXmlStreamReader r(xml);
    Document doc;
    parseDocument(doc, r);
    readCareHome(OwnTree{doc}, t, bands, setName, now);
}

} // namespace qorv
