#include "interfaces/orders/XmlOrders.h"

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/TimeBands.h"

#include <QHash>
#include <QXmlStreamReader>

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
    void parse(QXmlStreamReader& r)
    {
        Element* current = nullptr;
        int depth = 0;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::DTD:
                throw OrderError(QStringLiteral("XML Load error: a document type declaration is not accepted (line %1)")
                                     .arg(r.lineNumber()));
            case QXmlStreamReader::EntityReference:
                throw OrderError(QStringLiteral("XML Load error: entity '%1' is not accepted (line %2)")
                                     .arg(r.name().toString())
                                     .arg(r.lineNumber()));
            case QXmlStreamReader::StartElement: {
                if (++depth > kMaxOrderXmlDepth)
                    throw OrderError(QStringLiteral("XML Load error: elements nested deeper than %1 levels (line %2)")
                                         .arg(kMaxOrderXmlDepth)
                                         .arg(r.lineNumber()));
                Element* e = newElement();
                e->name = internedName(r.name());
                e->line = r.lineNumber();
                e->parent = current;
                if (current) {
                    if (current->lastChild)
                        current->lastChild->nextSibling = e;
                    else
                        current->firstChild = e;
                    current->lastChild = e;
                } else {
                    m_root = e;
                }
                current = e;
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth;
                current->text = current->text.trimmed();
                current = current->parent;
                break;
            case QXmlStreamReader::Characters:
                if (current)
                    current->text += r.text();
                break;
            default:
                break;
            }
        }
        if (r.hasError())
            throw OrderError(QStringLiteral("XML Load error: %1 (line %2)").arg(r.errorString()).arg(r.lineNumber()));
        if (!m_root)
            throw OrderError(QStringLiteral("XML Load error: no root element"));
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
    QString internedName(QStringView name)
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
    QList<QString> m_names;
    qsizetype m_lastName = 0;
};

QList<const Element*> children(const Element* e, const QString& name)
{
    QList<const Element*> out;
    for (const Element* c = e->firstChild; c; c = c->nextSibling)
        if (c->name == name)
            out.append(c);
    return out;
}

const Element* optionalChild(const Element* e, const QString& name)
{
    for (const Element* c = e->firstChild; c; c = c->nextSibling)
        if (c->name == name)
            return c;
    return nullptr;
}

QString text(const Element* e, const QString& name)
{
    const Element* c = optionalChild(e, name);
    if (!c)
        throw OrderError(QStringLiteral("element %1 (line %2) has no %3").arg(e->path()).arg(e->line).arg(name));
    return c->text;
}

// ../../Order_ID of a declared patient, drug or pharmacy.
QString orderIdOfGrandparent(const Element* e)
{
    const Element* gp = e->parent ? e->parent->parent : nullptr;
    if (!gp)
        throw OrderError(QStringLiteral("element %1 (line %2) has no order around it").arg(e->path()).arg(e->line));
    return text(gp, QStringLiteral("Order_ID"));
}

QString wholeNumber(const QString& value, const Element* where)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok)
        throw OrderError(QStringLiteral("Order_ID '%1' of %2 (line %3) is not a whole number")
                             .arg(value, where->path())
                             .arg(where->line));
    return QString::number(n);
}

void parseDocument(Document& doc, QXmlStreamReader& r)
{
    doc.parse(r);
}

void readCareHome(const Document& doc, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                  const QDateTime& now)
{
    t = OrderTables();
    const QString orderNumber = QStringLiteral("1");
    QString pharmacyId, patientId;
    const QList<const Element*> pharmacies = doc.all(QStringLiteral("Pharmacy"));
    for (const Element* p : pharmacies) {
        OrderPharmacy row;
        row.Numcarga = orderNumber;
        row.Pharmacy_ID = text(p, QStringLiteral("Pharmacyid"));
        row.Pharmacy_name = text(p, QStringLiteral("PharmacyName"));
        row.Pharmacy_Phone = text(p, QStringLiteral("PharmacyAddress"));
        t.pharmacies.append(row);
        pharmacyId = row.Pharmacy_ID;
    }
    QList<const Element*> physicians;
    for (const Element* p : pharmacies) {
        for (const Element* home : children(p, QStringLiteral("CareHome"))) {
            for (const Element* patient : children(home, QStringLiteral("Patient"))) {
                OrderPatient row;
                row.Numcarga = orderNumber;
                row.Patient_ID = text(patient, QStringLiteral("Patientid"));
                row.Patient_name =
                    text(patient, QStringLiteral("FirstName")) + QStringLiteral(", ") + text(patient, QStringLiteral("SurName"));
                row.PatientDB = text(patient, QStringLiteral("PatientDOB"));
                t.patients.append(row);
                patientId = row.Patient_ID;
            }
            physicians += children(home, QStringLiteral("Physician"));
        }
    }
    // Every pill is given to the file's one patient: with more than one, the
    // file cannot tell whose pills they are.
    if (t.patients.size() != 1)
        throw OrderError(QStringLiteral("the order names %1 patients; one is expected").arg(t.patients.size()));
    const OrderPatient& patient = t.patients.first();
    const OrderPharmacy* pharmacy = nullptr;
    for (const OrderPharmacy& p : t.pharmacies)
        if (p.Pharmacy_ID == pharmacyId)
            pharmacy = &p;

    LoadGenerator generator(t, now);
    generator.expectLines(doc.count(QStringLiteral("Pill")));
    for (const Element* physician : physicians) {
        for (const Element* drug : children(physician, QStringLiteral("Drug"))) {
            const QString drugId = text(drug, QStringLiteral("Drugid"));
            const QString name = text(drug, QStringLiteral("Prescribeditem"));
            const Element* dmd = optionalChild(drug, QStringLiteral("DMDNumber"));
            const Element* dose = optionalChild(drug, QStringLiteral("DoseText"));
            const Element* group = optionalChild(drug, QStringLiteral("MDSGroup"));
            const bool blistered = group && group->text == QLatin1String("Tablets and Capsules");
            for (const Element* pill : children(drug, QStringLiteral("Pill"))) {
                const QString dateText = text(pill, QStringLiteral("Date"));
                QString slot = text(pill, QStringLiteral("Slot"));
                if (slot == QLatin1String("24:00"))
                    slot = QStringLiteral("23:59");
                const QString quantity = text(pill, QStringLiteral("Quantity"));
                auto where = [&drugId, pill] { return QStringLiteral("Pill of drug %1 (line %2)").arg(drugId).arg(pill->line); };
                bool number = false;
                quantity.trimmed().toDouble(&number);
                if (!number)
                    throw OrderError(QStringLiteral("%1: quantity '%2' is not a number").arg(where(), quantity));
                const QDate date = dateText.size() == 8 ? fechaAaaammdd(dateText) : QDate();
                if (!date.isValid())
                    throw OrderError(QStringLiteral("%1: date '%2' is not a date yyyymmdd").arg(where(), dateText));
                if (!blistered)
                    continue; // liquids, creams and other groups never reach the blister
                OrderLine line;
                try {
                    line.Quantity = codigoDeCantidadDecimal(quantity, u'.');
                } catch (const OrderError& e) {
                    throw OrderError(where() + QStringLiteral(": ") + e.text());
                }
                if (line.Quantity == 0)
                    continue;
                line.PatientID = patientId;
                line.DrugID = drugId + QLatin1Char('-') + (dmd ? dmd->text : QString());
                line.AdMinisterTime = slot;
                line.Date = date;
                line.Order_ID = QStringLiteral("001");
                line.FRANJA = FranjaPorLiteral(slot, bands, setName);
                line.PatientName = patient.Patient_name;
                line.PatientLocation = patient.PatientLocation;
                line.PatientBD = patient.PatientDB;
                line.Drug_Name = name;
                line.Drug_Form = dose ? dose->text : QString();
                if (pharmacy) {
                    line.Farmacia = pharmacy->Pharmacy_name;
                    line.FarmaTelef = pharmacy->Pharmacy_Phone;
                }
                generator.add(line);
            }
        }
    }
    generator.finish();
}

} // namespace

void LeerPedidoXmlOrdering(const QByteArray& xml, OrderTables& t, const QDateTime& now)
{
    t = OrderTables();
    QXmlStreamReader r(xml);
    Document doc;
    parseDocument(doc, r);

    // Keyed by order number and identifier.
    QHash<std::pair<QString, QString>, int> patients, drugs, pharmacies;
    for (const Element* e : doc.all(QStringLiteral("Patient"))) {
        OrderPatient row;
        row.Numcarga = wholeNumber(orderIdOfGrandparent(e), e);
        row.Patient_ID = text(e, QStringLiteral("Patient_ID"));
        row.Patient_name =
            text(e, QStringLiteral("Patient_Name_1")) + QStringLiteral(", ") + text(e, QStringLiteral("Patient_Name_2"));
        const Element* home = optionalChild(e, QStringLiteral("Home"));
        if (!home)
            throw OrderError(QStringLiteral("element %1 (line %2) has no Home").arg(e->path()).arg(e->line));
        row.PatientLocation = text(home, QStringLiteral("Home_Name"));
        row.PatientDB = text(e, QStringLiteral("Birth_Date"));
        patients.insert({row.Numcarga, row.Patient_ID}, int(t.patients.size()));
        t.patients.append(row);
    }
    for (const Element* e : doc.all(QStringLiteral("Drug"))) {
        OrderDrug row;
        row.Numcarga = wholeNumber(orderIdOfGrandparent(e), e);
        row.Drug_ID = text(e, QStringLiteral("Drug_ID"));
        row.Drug_Name = text(e, QStringLiteral("Drug_Name"));
        row.Drug_Color = text(e, QStringLiteral("Drug_Color"));
        row.Drug_Form = text(e, QStringLiteral("Drug_Form"));
        drugs.insert({row.Numcarga, row.Drug_ID}, int(t.drugs.size()));
        t.drugs.append(row);
    }
    for (const Element* e : doc.all(QStringLiteral("Pharmacy"))) {
        OrderPharmacy row;
        row.Numcarga = wholeNumber(orderIdOfGrandparent(e), e);
        row.Pharmacy_ID = text(e, QStringLiteral("Pharmacy_ID"));
        row.Pharmacy_name = text(e, QStringLiteral("Pharmacy_Name_1")) + text(e, QStringLiteral("Pharmacy_Name_2"));
        row.Pharmacy_Phone = text(e, QStringLiteral("Phone"));
        pharmacies.insert({row.Numcarga, row.Pharmacy_ID}, int(t.pharmacies.size()));
        t.pharmacies.append(row);
    }

    if (doc.root()->name != QLatin1String("Document"))
        throw OrderError(QStringLiteral("the root element is %1, not Document").arg(doc.root()->name));
    LoadGenerator generator(t, now);
    generator.expectLines(doc.count(QStringLiteral("Drugs")));
    for (const Element* ordering : children(doc.root(), QStringLiteral("Ordering"))) {
        const QString orderId = wholeNumber(text(ordering, QStringLiteral("Order_ID")), ordering);
        for (const Element* order : children(ordering, QStringLiteral("Order"))) {
            for (const Element* packing : children(order, QStringLiteral("Packing"))) {
                const QString pharmacyId = text(packing, QStringLiteral("Pharmacy_ID"));
                const QString patientId = text(packing, QStringLiteral("Patient_ID"));
                const QString dateText = text(packing, QStringLiteral("DC_Date"));
                QString time = text(packing, QStringLiteral("DC_Time")).left(5);
                if (time == QLatin1String("24:00"))
                    time = QStringLiteral("23:59");
                auto where = [packing] { return QStringLiteral("Packing (line %1)").arg(packing->line); };
                bool dOk = false, mOk = false, yOk = false;
                const QDate date(dateText.left(4).toInt(&yOk), dateText.mid(5, 2).toInt(&mOk),
                                 dateText.mid(8, 2).toInt(&dOk));
                if (!date.isValid() || !dOk || !mOk || !yOk)
                    throw OrderError(QStringLiteral("%1: DC_Date '%2' is not a date").arg(where(), dateText));
                int take = 0;
                try {
                    take = FranjaFija(time);
                } catch (const OrderError& e) {
                    throw OrderError(where() + QStringLiteral(": DC_Time ") + e.text());
                }
                const auto patient = patients.constFind({orderId, patientId});
                const auto pharmacy = pharmacies.constFind({orderId, pharmacyId});
                for (const Element* d : children(packing, QStringLiteral("Drugs"))) {
                    OrderLine line;
                    line.PatientID = patientId;
                    line.DrugID = text(d, QStringLiteral("Drug_ID"));
                    try {
                        line.Quantity = codigoDeCantidadDecimal(text(d, QStringLiteral("Size")), u'.');
                    } catch (const OrderError& e) {
                        throw OrderError(QStringLiteral("Drugs (line %1): ").arg(d->line) + e.text());
                    }
                    line.AdMinisterTime = time;
                    line.Date = date;
                    line.Order_ID = orderId;
                    line.FRANJA = take;
                    if (patient != patients.constEnd()) {
                        const OrderPatient& p = t.patients.at(*patient);
                        line.PatientName = p.Patient_name;
                        line.PatientLocation = p.PatientLocation;
                        line.PatientBD = p.PatientDB;
                    }
                    if (auto it = drugs.constFind({orderId, line.DrugID}); it != drugs.constEnd()) {
                        const OrderDrug& dr = t.drugs.at(*it);
                        line.Drug_Name = dr.Drug_Name;
                        line.Drug_color = dr.Drug_Color;
                        line.Drug_Form = dr.Drug_Form;
                    }
                    if (pharmacy != pharmacies.constEnd()) {
                        line.Farmacia = t.pharmacies.at(*pharmacy).Pharmacy_name;
                        line.FarmaTelef = t.pharmacies.at(*pharmacy).Pharmacy_Phone;
                    }
                    generator.add(line);
                }
            }
        }
    }
    generator.finish();
}

void LeerPedidoXmlCareHome(const QByteArray& xml, OrderTables& t, const QList<TimeBand>& bands,
                           const QString& setName, const QDateTime& now)
{
    QXmlStreamReader r(xml);
    Document doc;
    parseDocument(doc, r);
    readCareHome(doc, t, bands, setName, now);
}

void LeerPedidoXmlCareHome(const QString& xml, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                           const QDateTime& now)
{
    QXmlStreamReader r(xml);
    Document doc;
    parseDocument(doc, r);
    readCareHome(doc, t, bands, setName, now);
}

} // namespace qorv
