// The care-home pharmacy export read into a load file's tables.
#include "interfaces/orders/XmlOrders.h"

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/TimeBands.h"
#include "interfaces/orders/XmlOrderTree.h"

#include <QHash>
#include <QXmlStreamReader>

#include <array>
#include <optional>
#include <vector>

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

// The care-home export read as it streams by, in one walk that checks the
// file as it reads it: only the texts its load lines need are kept, as views
// of the file's bytes, and each distinct one made a QString once; what a
// pill's date, slot and quantity read as is worked out once for each text.
// What it reads is what readCareHome reads from the element tree. It takes
// on itself only exports it reads whole and right, with no pharmacy inside
// another (whose care homes the tree would list in another order): on any
// other it gives way (throws GiveWay), and the element tree names the first
// fault with its line, as always.
class CareHomeStream {
public:
    struct GiveWay {};

    // False when the streamed reading left the document to Qt's reader.
    bool read(const QByteArray& xml, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
              const QDateTime& now)
    {
        StreamedOrderTokens<CareHomeStream> streamed(*this); // holds what texts are read from
        if (!streamed.read(xml))
            return false;
        try {
            fill(t, bands, setName, now);
        } catch (const OrderError&) {
            throw GiveWay();
        }
        return true;
    }

    void startElement(QLatin1StringView name, qint64, int depth)
    {
        if (m_open.size() < size_t(depth))
            m_open.resize(size_t(depth));
        Open& e = m_open[size_t(depth - 1)];
        e.kind = Kind::Other;
        e.slot = -1;
        e.record = -1;
        e.text.clear();
        if (name == QLatin1StringView("Pharmacy")) {
            if (m_pharmaciesOpen > 0)
                throw GiveWay();
            ++m_pharmaciesOpen;
            e.kind = Kind::Pharmacy;
            e.record = int(m_pharmacies.size());
            m_pharmacies.emplace_back();
            return;
        }
        if (depth == 1)
            return;
        switch (m_open[size_t(depth - 2)].kind) {
        case Kind::Pharmacy:
            if (name == QLatin1StringView("CareHome"))
                e.kind = Kind::CareHome;
            else
                fieldOf(e, name, {"Pharmacyid", "PharmacyName", "PharmacyAddress"});
            break;
        case Kind::CareHome:
            if (name == QLatin1StringView("Patient")) {
                e.kind = Kind::Patient;
                e.record = int(m_patients.size());
                m_patients.emplace_back();
            } else if (name == QLatin1StringView("Physician")) {
                e.kind = Kind::Physician;
            }
            break;
        case Kind::Patient:
            fieldOf(e, name, {"Patientid", "FirstName", "SurName", "PatientDOB"});
            break;
        case Kind::Physician:
            if (name == QLatin1StringView("Drug")) {
                e.kind = Kind::Drug;
                e.record = int(m_drugs.size());
                m_drugs.push_back({{}, m_pills.size(), m_pills.size()});
            }
            break;
        case Kind::Drug:
            if (name == QLatin1StringView("Pill")) {
                e.kind = Kind::Pill;
                e.record = int(m_pills.size());
                m_pills.emplace_back();
            } else {
                fieldOf(e, name, {"Drugid", "Prescribeditem", "DMDNumber", "DoseText", "MDSGroup"});
            }
            break;
        case Kind::Pill:
            fieldOf(e, name, {"Date", "Slot", "Quantity"});
            break;
        case Kind::Other:
        case Kind::Field:
            break;
        }
    }

    bool keepsText(int depth) const { return m_open[size_t(depth - 1)].kind == Kind::Field; }

    void text(int depth, QByteArrayView utf8, bool)
    {
        Open& e = m_open[size_t(depth - 1)];
        if (e.kind == Kind::Field)
            e.text.append(utf8);
    }

    void endElement(int depth)
    {
        const Open& e = m_open[size_t(depth - 1)];
        switch (e.kind) {
        case Kind::Pharmacy:
            --m_pharmaciesOpen;
            return;
        case Kind::Drug:
            m_drugs[size_t(e.record)].endPill = m_pills.size();
            return;
        case Kind::Field:
            break;
        default:
            return;
        }
        const Open& parent = m_open[size_t(depth - 2)];
        auto set = [&](auto& texts) {
            // The first element of a name is the one read.
            const quint8 bit = quint8(1u << e.slot);
            if (!(texts.seen & bit)) {
                texts.seen |= bit;
                texts.field[size_t(e.slot)] = m_pool.get(m_pool.trimmed(e.text.view));
            }
        };
        switch (parent.kind) {
        case Kind::Pharmacy:
            set(m_pharmacies[size_t(parent.record)]);
            break;
        case Kind::Patient:
            set(m_patients[size_t(parent.record)]);
            break;
        case Kind::Drug:
            set(m_drugs[size_t(parent.record)].texts);
            break;
        case Kind::Pill:
            set(m_pills[size_t(parent.record)]);
            break;
        default:
            break;
        }
    }

private:
    enum class Kind : quint8 { Other, Pharmacy, CareHome, Patient, Physician, Drug, Pill, Field };

    // The first text of each field an element needs, by slot (its number
    // in the text pool); `seen` has a bit for each slot met.
    template <int N>
    struct Texts {
        std::array<int, N> field{};
        quint8 seen = 0;
        bool has(int slot) const { return seen & (1u << slot); }
        // The first `count` slots all met.
        bool hasAll(int count) const { return (seen & ((1u << count) - 1)) == (1u << count) - 1; }
    };
    struct Drug {
        Texts<5> texts; // Drugid, Prescribeditem, DMDNumber, DoseText, MDSGroup
        size_t firstPill = 0, endPill = 0;
    };
    struct Open {
        Kind kind = Kind::Other;
        int slot = -1; // a field's slot in its parent's texts
        int record = -1; // its pharmacy, patient, drug or pill
        StreamedFieldText text;
    };

    static void fieldOf(Open& e, QLatin1StringView name, std::initializer_list<const char*> fields)
    {
        int slot = 0;
        for (const char* f : fields) {
            if (name == QLatin1StringView(f)) {
                e.kind = Kind::Field;
                e.slot = slot;
                return;
            }
            ++slot;
        }
    }

    static void need(bool complete)
    {
        if (!complete)
            throw GiveWay();
    }

    template <int N>
    const QString& field(const Texts<N>& texts, int slot) const
    {
        return m_pool.text(texts.field[size_t(slot)]);
    }

    // What readCareHome makes of a text, once for each text of the file.
    template <typename T, typename Read>
    const T& once(std::vector<std::optional<T>>& known, int text, Read read)
    {
        if (known.size() <= size_t(text))
            known.resize(size_t(text) + 1);
        std::optional<T>& k = known[size_t(text)];
        if (!k)
            k = read(m_pool.text(text));
        return *k;
    }

    void fill(OrderTables& t, const QList<TimeBand>& bands, const QString& setName, const QDateTime& now)
    {
        t = OrderTables();
        const QString orderNumber = QStringLiteral("1");
        for (const Texts<3>& p : m_pharmacies) {
            need(p.hasAll(3));
            OrderPharmacy row;
            row.Numcarga = orderNumber;
            row.Pharmacy_ID = field(p, 0);
            row.Pharmacy_name = field(p, 1);
            row.Pharmacy_Phone = field(p, 2);
            t.pharmacies.append(row);
        }
        for (const Texts<4>& p : m_patients) {
            need(p.hasAll(4));
            OrderPatient row;
            row.Numcarga = orderNumber;
            row.Patient_ID = field(p, 0);
            row.Patient_name = field(p, 1) + QStringLiteral(", ") + field(p, 2);
            row.PatientDB = field(p, 3);
            t.patients.append(row);
        }
        need(t.patients.size() == 1);
        const OrderPatient& patient = t.patients.first();

        LoadGenerator generator(t, now);
        generator.skipTotals(); // a load file holds none
        OrderLine line;
        line.PatientID = patient.Patient_ID;
        line.Order_ID = QStringLiteral("001");
        line.PatientName = patient.Patient_name;
        line.PatientLocation = patient.PatientLocation;
        line.PatientBD = patient.PatientDB;
        if (!t.pharmacies.isEmpty()) {
            line.Farmacia = t.pharmacies.last().Pharmacy_name;
            line.FarmaTelef = t.pharmacies.last().Pharmacy_Phone;
        }
        // Whether a quantity reads as a number, and its code once asked;
        // a slot's time and take.
        struct Quantity {
            bool number = false;
            std::optional<int> code;
        };
        struct Slot {
            QString time;
            int take = 0;
        };
        std::vector<std::optional<Quantity>> quantities;
        std::vector<std::optional<QDate>> dates;
        std::vector<std::optional<Slot>> slotTakes;
        for (const Drug& d : m_drugs) {
            const Texts<5>& f = d.texts;
            need(f.hasAll(2));
            const bool blistered = f.has(4) && field(f, 4) == QLatin1String("Tablets and Capsules");
            line.DrugID = field(f, 0) + QLatin1Char('-') + (f.has(2) ? field(f, 2) : QString());
            line.Drug_Name = field(f, 1);
            line.Drug_Form = f.has(3) ? field(f, 3) : QString();
            for (size_t i = d.firstPill; i < d.endPill; ++i) {
                const Texts<3>& pill = m_pills[i];
                need(pill.hasAll(3));
                const Quantity& quantity = once(quantities, pill.field[2], [](const QString& q) {
                    return Quantity{readsAsNumber(q), std::nullopt};
                });
                need(quantity.number);
                const QDate& date = once(dates, pill.field[0],
                                         [](const QString& x) { return x.size() == 8 ? fechaAaaammdd(x) : QDate(); });
                need(date.isValid());
                if (!blistered)
                    continue; // liquids, creams and other groups never reach the blister
                std::optional<int>& code = quantities[size_t(pill.field[2])]->code;
                if (!code)
                    code = codigoDeCantidadDecimal(field(pill, 2), u'.');
                if (*code == 0)
                    continue;
                const Slot& slot = once(slotTakes, pill.field[1], [&](const QString& x) {
                    const QString time = x == QLatin1String("24:00") ? QStringLiteral("23:59") : x;
                    return Slot{time, FranjaPorLiteral(time, bands, setName)};
                });
                line.Quantity = *code;
                line.Date = date;
                line.FRANJA = slot.take;
                line.AdMinisterTime = slot.time;
                generator.add(line);
            }
        }
        generator.finish();
    }

    std::vector<Open> m_open;
    int m_pharmaciesOpen = 0;
    std::vector<Texts<3>> m_pharmacies; // Pharmacyid, PharmacyName, PharmacyAddress
    std::vector<Texts<4>> m_patients; // Patientid, FirstName, SurName, PatientDOB
    std::vector<Drug> m_drugs;
    std::vector<Texts<3>> m_pills; // Date, Slot, Quantity
    StreamedTextPool m_pool;
};

} // namespace

void LeerPedidoXmlCareHome(const QByteArray& xml, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                           const QDateTime& now)
{
    try {
        if (CareHomeStream().read(xml, t, bands, setName, now))
            return;
    } catch (const CareHomeStream::GiveWay&) {
        // Read again below, any fault named with its line.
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
