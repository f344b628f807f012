// The Document/Ordering layout read into a load file's tables: as it
// streams by where it can, from its element tree otherwise.
#include "interfaces/orders/XmlOrders.h"

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/TimeBands.h"
#include "interfaces/orders/XmlOrderReaders.h"
#include "interfaces/orders/XmlOrderTree.h"

#include <QHash>
#include <QXmlStreamReader>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace qorv {

namespace {

// The pharmacy's name comes in two pieces, each read trimmed: "Apotheke "
// and "am Markt" are one name, "Apotheke am Markt", never "Apothekeam
// Markt". The pieces join with one blank where both have text.
QString nombreEnDosPartes(const QString& primera, const QString& segunda)
{
    if (primera.isEmpty() || segunda.isEmpty())
        return primera + segunda;
    return primera + u' ' + segunda;
}

// Declared patients, drugs and pharmacies of the Document/Ordering layout,
// by order number and identifier: the last declaration of one counts.
struct OrderingDeclarations {
    QHash<std::pair<QString, QString>, int> patients, drugs, pharmacies;

    void addPatient(OrderTables& t, OrderPatient row)
    {
        patients.insert({row.Numcarga, row.Patient_ID}, int(t.patients.size()));
        t.patients.append(std::move(row));
    }
    void addDrug(OrderTables& t, OrderDrug row)
    {
        drugs.insert({row.Numcarga, row.Drug_ID}, int(t.drugs.size()));
        t.drugs.append(std::move(row));
    }
    void addPharmacy(OrderTables& t, OrderPharmacy row)
    {
        pharmacies.insert({row.Numcarga, row.Pharmacy_ID}, int(t.pharmacies.size()));
        t.pharmacies.append(std::move(row));
    }
};

// The order lines of one packing: its date and take are read once, and
// each of its drugs is one line for the load generator.
class PackingLines {
public:
    // "yyyy-MM-dd" in plain digits (anything after it is not read), as the
    // general reading below reads it; false for any other text.
    static bool plainIsoDate(const QString& t, int& y, int& m, int& d)
    {
        if (t.size() < 10 || t[4] != u'-' || t[7] != u'-')
            return false;
        auto digits = [&t](qsizetype from, qsizetype n, int& out) {
            out = 0;
            for (qsizetype i = from; i < from + n; ++i) {
                if (t[i] < u'0' || t[i] > u'9')
                    return false;
                out = out * 10 + (t[i].unicode() - u'0');
            }
            return true;
        };
        return digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d);
    }

    // The packing's patient and pharmacy, as declared in its order.
    PackingLines(const OrderTables& t, const OrderingDeclarations& declared, const QString& orderId,
                 const QString& pharmacyId, const QString& patientId)
        : m_t(t)
        , m_declared(declared)
        , m_orderId(orderId)
    {
        m_line.PatientID = patientId;
        m_line.Order_ID = orderId;
        if (const auto p = declared.patients.constFind({orderId, patientId}); p != declared.patients.constEnd()) {
            const OrderPatient& patient = t.patients.at(*p);
            m_line.PatientName = patient.Patient_name;
            m_line.PatientLocation = patient.PatientLocation;
            m_line.PatientBD = patient.PatientDB;
        }
        if (const auto p = declared.pharmacies.constFind({orderId, pharmacyId}); p != declared.pharmacies.constEnd()) {
            m_line.Farmacia = t.pharmacies.at(*p).Pharmacy_name;
            m_line.FarmaTelef = t.pharmacies.at(*p).Pharmacy_Phone;
        }
    }

    // The date of a DC_Date; throws OrderError, naming the packing's line,
    // for one that does not read.
    static QDate dateOf(const QString& dateText, qint64 line)
    {
        bool dOk = false, mOk = false, yOk = false;
        QDate date;
        if (int y = 0, m = 0, d = 0; plainIsoDate(dateText, y, m, d)) {
            date = QDate(y, m, d);
            dOk = mOk = yOk = true;
        } else {
            date = QDate(dateText.left(4).toInt(&yOk), dateText.mid(5, 2).toInt(&mOk), dateText.mid(8, 2).toInt(&dOk));
        }
        if (!date.isValid() || !dOk || !mOk || !yOk)
            throw OrderError(QStringLiteral("%1: DC_Date '%2' no es una fecha").arg(where(line), dateText));
        return date;
    }

    // A DC_Time as the load file gives it, and its take; throws OrderError,
    // naming the packing's line, for one that does not read.
    struct Take {
        QString time;
        int take = 0;
    };
    static Take takeOf(const QString& timeText, qint64 line)
    {
        Take out;
        out.time = timeText.left(5);
        if (out.time == QLatin1String("24:00"))
            out.time = QStringLiteral("23:59");
        try {
            out.take = FranjaFija(out.time);
        } catch (const OrderError& e) {
            throw OrderError(where(line) + QStringLiteral(": DC_Time ") + e.text());
        }
        return out;
    }

    // When the packing's drugs are given.
    void setWhen(const QDate& date, const Take& take)
    {
        m_line.AdMinisterTime = take.time;
        m_line.Date = date;
        m_line.FRANJA = take.take;
    }

    // `quantity()` gives the code of the drug's size. Throws OrderError,
    // naming the drugs' line, where the size cannot be had or is no
    // quantity, and as the generator does.
    template <typename Quantity>
    void add(LoadGenerator& generator, const QString& drugId, const Quantity& quantity, qint64 line)
    {
        add(generator, drugId, drugOf(drugId), quantity, line);
    }

    // The drug declared under this order with that id; null when none is.
    const OrderDrug* drugOf(const QString& drugId) const
    {
        const auto it = m_declared.drugs.isEmpty() ? m_declared.drugs.constEnd()
                                                   : m_declared.drugs.constFind({m_orderId, drugId});
        return it == m_declared.drugs.constEnd() ? nullptr : &m_t.drugs.at(*it);
    }

    // As add() above, the drug declared under `drugId` found already.
    template <typename Quantity>
    void add(LoadGenerator& generator, const QString& drugId, const OrderDrug* declared, const Quantity& quantity,
             qint64 line)
    {
        // One line serves every drug of the packing: only its drug's fields
        // change, each set only when it is not the same text already.
        const auto set = [](QString& field, const QString& value) {
            if (!field.isSharedWith(value))
                field = value;
        };
        set(m_line.DrugID, drugId);
        try {
            m_line.Quantity = quantity();
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("Drugs (línea %1): ").arg(line) + e.text());
        }
        if (declared) {
            set(m_line.Drug_Name, declared->Drug_Name);
            set(m_line.Drug_color, declared->Drug_Color);
            set(m_line.Drug_Form, declared->Drug_Form);
        } else if (!m_line.Drug_Name.isNull() || !m_line.Drug_color.isNull() || !m_line.Drug_Form.isNull()) {
            m_line.Drug_Name = m_line.Drug_color = m_line.Drug_Form = QString();
        }
        generator.add(m_line);
    }

    const QString& orderId() const { return m_orderId; }

private:
    static QString where(qint64 line) { return QStringLiteral("Packing (línea %1)").arg(line); }

    const OrderTables& m_t;
    const OrderingDeclarations& m_declared;
    QString m_orderId;
    OrderLine m_line;
};

// The Document/Ordering layout read from its element tree: every fault is
// named with the element and line it is found at.
void readOrderingTree(const QByteArray& xml, OrderTables& t, const QDateTime& now)
{
    t = OrderTables();
    QXmlStreamReader r(xml);
    Document doc;
    parseDocument(doc, r);

    OrderingDeclarations declared;
    for (const Element* e : doc.all(QStringLiteral("Patient"))) {
        OrderPatient row;
        row.Numcarga = wholeNumber(orderIdOfGrandparent(e), e);
        row.Patient_ID = text(e, QStringLiteral("Patient_ID"));
        row.Patient_name = text(e, QStringLiteral("Patient_Name_1")) + QStringLiteral(", ")
            + text(e, QStringLiteral("Patient_Name_2"));
        const Element* home = optionalChild(e, QStringLiteral("Home"));
        if (!home)
            throw OrderError(QStringLiteral("al elemento %1 (línea %2) le falta Home").arg(e->path()).arg(e->line));
        row.PatientLocation = text(home, QStringLiteral("Home_Name"));
        row.PatientDB = text(e, QStringLiteral("Birth_Date"));
        declared.addPatient(t, std::move(row));
    }
    for (const Element* e : doc.all(QStringLiteral("Drug"))) {
        OrderDrug row;
        row.Numcarga = wholeNumber(orderIdOfGrandparent(e), e);
        row.Drug_ID = text(e, QStringLiteral("Drug_ID"));
        row.Drug_Name = text(e, QStringLiteral("Drug_Name"));
        row.Drug_Color = text(e, QStringLiteral("Drug_Color"));
        row.Drug_Form = text(e, QStringLiteral("Drug_Form"));
        declared.addDrug(t, std::move(row));
    }
    for (const Element* e : doc.all(QStringLiteral("Pharmacy"))) {
        OrderPharmacy row;
        row.Numcarga = wholeNumber(orderIdOfGrandparent(e), e);
        row.Pharmacy_ID = text(e, QStringLiteral("Pharmacy_ID"));
        row.Pharmacy_name = nombreEnDosPartes(text(e, QStringLiteral("Pharmacy_Name_1")),
                                              text(e, QStringLiteral("Pharmacy_Name_2")));
        row.Pharmacy_Phone = text(e, QStringLiteral("Phone"));
        declared.addPharmacy(t, std::move(row));
    }

    if (doc.root()->name != QLatin1String("Document"))
        throw OrderError(QStringLiteral("el elemento raíz es %1, no Document").arg(doc.root()->name));
    LoadGenerator generator(t, now);
    generator.skipTotals(); // a load file holds none
    generator.expectLines(doc.count(QStringLiteral("Drugs")));
    for (const Element* ordering : children(doc.root(), QStringLiteral("Ordering"))) {
        const QString orderId = wholeNumber(text(ordering, QStringLiteral("Order_ID")), ordering);
        for (const Element* order : children(ordering, QStringLiteral("Order"))) {
            for (const Element* packing : children(order, QStringLiteral("Packing"))) {
                const QString pharmacyId = text(packing, QStringLiteral("Pharmacy_ID"));
                const QString patientId = text(packing, QStringLiteral("Patient_ID"));
                const QString dateText = text(packing, QStringLiteral("DC_Date"));
                const QString timeText = text(packing, QStringLiteral("DC_Time"));
                const QDate date = PackingLines::dateOf(dateText, packing->line);
                const PackingLines::Take take = PackingLines::takeOf(timeText, packing->line);
                PackingLines lines(t, declared, orderId, pharmacyId, patientId);
                lines.setWhen(date, take);
                for (const Element* d : children(packing, QStringLiteral("Drugs"))) {
                    const QString drugId = text(d, QStringLiteral("Drug_ID"));
                    lines.add(
                        generator, drugId,
                        [d] { return codigoDeCantidadDecimal(text(d, QStringLiteral("Size")), u'.'); }, d->line);
                }
            }
        }
    }
    generator.finish();
}

// The Document/Ordering layout read as it streams by, keeping only the
// texts its order lines need instead of a tree of every element (an order
// holds tens of thousands). What it reads is what the tree reader reads;
// it takes on itself only files that read whole and right: on any fault
// but a malformed or refused document it gives way (throws GiveWay), and
// the tree reader names the first fault with its element, as always.
class OrderingStream {
public:
    struct GiveWay {};

    explicit OrderingStream(const QByteArray& xml)
        : m_xml(xml)
    {
        m_lastText.fill(-1);
    }

    // Throws OrderError for a document that does not parse, GiveWay for
    // any other fault. False when the streamed reading left the document to
    // Qt's reader: read it again with a new stream.
    bool read(OrderTables& t, const QDateTime& now, bool byQt)
    {
        t = OrderTables();
        StreamedOrderTokens<OrderingStream> streamed(*this); // holds what texts are read from
        if (byQt) {
            QXmlStreamReader r(m_xml);
            readOrderXmlTokens(r, *this);
        } else if (!streamed.read(m_xml)) {
            return false;
        }
        try {
            fill(t, now);
        } catch (const OrderError&) {
            throw GiveWay();
        }
        return true;
    }

    // True for a name of this layout's (plain ASCII, no prefix). Called
    // for every element of an order, as endElement is: kept inline.
    template <typename Name>
    Q_ALWAYS_INLINE bool startElement(Name name, qint64, int depth)
    {
        if (m_open.size() < size_t(depth))
            m_open.resize(size_t(depth));
        Open& e = m_open[size_t(depth - 1)];
        e.kind = Kind::Other;
        e.slot = -1;
        e.record = -1;
        e.scope = -1;
        e.hasOrderId = false;
        if (!e.orderId.isNull())
            e.orderId = QString();
        e.text.clear();
        if (depth == 1) {
            if (tagOf(name) != Tag::Document)
                throw GiveWay();
            return true;
        }
        Open& parent = m_open[size_t(depth - 2)];
        const Tag id = tagOf(name);
        switch (id) {
        case Tag::OrderId:
            e.kind = Kind::OrderId;
            break;
        case Tag::Patient:
            openDeclaration(e, Kind::Patient, m_patients, depth);
            break;
        case Tag::Drug:
            openDeclaration(e, Kind::Drug, m_drugDeclarations, depth);
            break;
        case Tag::Pharmacy:
            openDeclaration(e, Kind::Pharmacy, m_pharmacies, depth);
            break;
        default:
            switch (parent.kind) {
            case Kind::Other:
                if (depth == 2 && id == Tag::Ordering) {
                    e.kind = Kind::Ordering;
                    m_orderingScope = scopeOf(e);
                    m_orderings.push_back(m_orderingScope);
                }
                break;
            case Kind::Ordering:
                if (id == Tag::Order)
                    e.kind = Kind::Order;
                break;
            case Kind::Order:
                if (id == Tag::Packing) {
                    e.kind = Kind::Packing;
                    e.record = int(m_packings.size());
                    m_packings.push_back({{}, m_orderingScope, m_drugs.size(), m_drugs.size()});
                }
                break;
            case Kind::Packing:
                if (id == Tag::Drugs) {
                    e.kind = Kind::Drugs;
                    e.record = int(m_drugs.size());
                    m_drugs.push_back({});
                } else {
                    fieldOf(e, id, {Tag::PharmacyId, Tag::PatientId, Tag::DcDate, Tag::DcTime});
                }
                break;
            case Kind::Drugs:
                fieldOf(e, id, {Tag::DrugId, Tag::Size});
                break;
            case Kind::Patient:
                if (id == Tag::Home) {
                    // The patient's first Home only.
                    Texts<kFieldsMost>& patient = m_patients[size_t(parent.record)].texts;
                    if (!(patient.seen & kHomeSeen)) {
                        patient.seen |= kHomeSeen;
                        e.kind = Kind::Home;
                        e.record = parent.record;
                    }
                } else {
                    fieldOf(e, id, {Tag::PatientId, Tag::PatientName1, Tag::PatientName2, Tag::BirthDate});
                }
                break;
            case Kind::Home:
                if (id == Tag::HomeName)
                    e.kind = Kind::Field, e.slot = kHomeNameSlot;
                break;
            case Kind::Drug:
                fieldOf(e, id, {Tag::DrugId, Tag::DrugName, Tag::DrugColor, Tag::DrugForm});
                break;
            case Kind::Pharmacy:
                fieldOf(e, id, {Tag::PharmacyId, Tag::PharmacyName1, Tag::PharmacyName2, Tag::Phone});
                break;
            case Kind::OrderId:
            case Kind::Field:
                break;
            }
        }
        return id != Tag::Unknown;
    }

    // Only a field's and an Order_ID's own texts are kept.
    bool keepsText(int depth) const
    {
        const Kind kind = m_open[size_t(depth - 1)].kind;
        return kind == Kind::Field || kind == Kind::OrderId;
    }

    // Qt's reader gives UTF-16, kept as UTF-8 like the file's own bytes.
    void characters(QStringView text, int depth)
    {
        Open& e = m_open[size_t(depth - 1)];
        if (e.kind != Kind::Field && e.kind != Kind::OrderId)
            return;
        e.text.appendOwn(text.toUtf8());
    }

    // The streamed reading's text, checked UTF-8 that stays where it stands
    // until the reading ends.
    void text(int depth, QByteArrayView utf8, bool)
    {
        Open& e = m_open[size_t(depth - 1)];
        if (e.kind == Kind::Field || e.kind == Kind::OrderId)
            e.text.append(utf8);
    }

    Q_ALWAYS_INLINE void endElement(int depth)
    {
        const Open& e = m_open[size_t(depth - 1)];
        if (e.kind == Kind::Packing)
            m_packings[size_t(e.record)].endDrugs = m_drugs.size();
        if (e.kind != Kind::Field && e.kind != Kind::OrderId)
            return;
        Open& parent = m_open[size_t(depth - 2)];
        if (e.kind == Kind::OrderId) {
            if (!parent.hasOrderId) {
                parent.hasOrderId = true;
                parent.orderId = m_pool.text(m_pool.get(m_pool.trimmed(e.text.view)));
                if (parent.scope >= 0)
                    m_scopes[size_t(parent.scope)] = parent.orderId;
            }
            return;
        }
        const quint8 bit = quint8(1u << e.slot);
        auto set = [&](auto& texts) {
            if (!(texts.seen & bit)) {
                texts.seen |= bit;
                const QByteArrayView value = m_pool.trimmed(e.text.view);
                int& last = m_lastText[recentSlot(parent.kind, e.slot, value)];
                if (last < 0 || !m_pool.holds(last, value))
                    last = m_pool.get(value);
                texts.field[size_t(e.slot)] = last;
            }
        };
        switch (parent.kind) {
        case Kind::Packing:
            set(m_packings[size_t(parent.record)].texts);
            break;
        case Kind::Drugs:
            set(m_drugs[size_t(parent.record)].texts);
            break;
        case Kind::Patient:
        case Kind::Home:
            set(m_patients[size_t(parent.record)].texts);
            break;
        case Kind::Drug:
            set(m_drugDeclarations[size_t(parent.record)].texts);
            break;
        case Kind::Pharmacy:
            set(m_pharmacies[size_t(parent.record)].texts);
            break;
        default:
            break;
        }
    }

private:
    enum class Kind : quint8 { Other, Ordering, Order, Packing, Drugs, Patient, Home, Drug, Pharmacy, Field, OrderId };
    static constexpr int kKinds = int(Kind::OrderId) + 1;
    static constexpr int kFieldsMost = 5;

    // The first text of each field an element needs, by slot (the slots of
    // its kind's names below; its number in the text pool); `seen` has a bit
    // for each slot met (an empty element is met).
    template <int N>
    struct Texts {
        std::array<int, N> field{};
        quint8 seen = 0;
        // The first `count` slots all met.
        bool has(int count) const { return (seen & ((1u << count) - 1)) == (1u << count) - 1; }
    };
    static constexpr int kHomeNameSlot = 4; // the patient's, from its first Home
    static constexpr quint8 kHomeSeen = 1u << 5;

    struct Declaration {
        Texts<kFieldsMost> texts;
        int scope = -1; // its grandparent's order number
    };
    struct Packing {
        Texts<4> texts;
        int scope = -1; // its ordering's order number
        size_t firstDrugs = 0, endDrugs = 0;
    };
    struct Drugs {
        Texts<2> texts;
    };
    // An element open around the one being read. Kept from element to
    // element at its depth, its text with its room.
    struct Open {
        Kind kind = Kind::Other;
        int slot = -1; // a field's slot in its parent's texts
        int record = -1; // its declaration, packing or drugs
        int scope = -1; // where its order number is kept once a grandchild asks for it
        bool hasOrderId = false;
        QString orderId; // the text of its first Order_ID
        StreamedFieldText text; // a field's or an Order_ID's own text
    };

    // The names this reading looks for; any other is Unknown.
    enum class Tag : quint8 {
        Unknown,
        Document,
        Ordering,
        Order,
        OrderId,
        Packing,
        Drugs,
        Patient,
        Home,
        Drug,
        Pharmacy,
        PatientId,
        PatientName1,
        PatientName2,
        BirthDate,
        HomeName,
        DrugId,
        DrugName,
        DrugColor,
        DrugForm,
        PharmacyId,
        PharmacyName1,
        PharmacyName2,
        Phone,
        DcDate,
        DcTime,
        Size
    };
    // Told apart by length first: one comparison of a fixed length each.
    static Tag tagOf(QLatin1StringView n)
    {
        const char* d = n.data();
        auto is = [d](const auto& literal) { return std::memcmp(d, literal, sizeof literal - 1) == 0; };
        switch (n.size()) {
        case 4:
            return is("Drug") ? Tag::Drug : is("Size") ? Tag::Size : is("Home") ? Tag::Home : Tag::Unknown;
        case 5:
            return is("Drugs") ? Tag::Drugs : is("Order") ? Tag::Order : is("Phone") ? Tag::Phone : Tag::Unknown;
        case 7:
            return is("Drug_ID") ? Tag::DrugId
                : is("Packing")  ? Tag::Packing
                : is("DC_Date")  ? Tag::DcDate
                : is("DC_Time")  ? Tag::DcTime
                : is("Patient")  ? Tag::Patient
                                 : Tag::Unknown;
        case 8:
            return is("Order_ID") ? Tag::OrderId
                : is("Pharmacy")  ? Tag::Pharmacy
                : is("Document")  ? Tag::Document
                : is("Ordering")  ? Tag::Ordering
                                  : Tag::Unknown;
        case 9:
            return is("Drug_Name") ? Tag::DrugName
                : is("Drug_Form")  ? Tag::DrugForm
                : is("Home_Name")  ? Tag::HomeName
                                   : Tag::Unknown;
        case 10:
            return is("Patient_ID") ? Tag::PatientId
                : is("Drug_Color")  ? Tag::DrugColor
                : is("Birth_Date")  ? Tag::BirthDate
                                    : Tag::Unknown;
        case 11:
            return is("Pharmacy_ID") ? Tag::PharmacyId : Tag::Unknown;
        case 14:
            return is("Patient_Name_1") ? Tag::PatientName1 : is("Patient_Name_2") ? Tag::PatientName2 : Tag::Unknown;
        case 15:
            return is("Pharmacy_Name_1") ? Tag::PharmacyName1
                : is("Pharmacy_Name_2")  ? Tag::PharmacyName2
                                         : Tag::Unknown;
        default:
            return Tag::Unknown;
        }
    }
    // Qt's reader's names: none of ours is longer than 15 characters or
    // holds any but ASCII.
    static Tag tagOf(QStringView n)
    {
        std::array<char, 16> latin1{};
        if (n.size() > qsizetype(latin1.size()))
            return Tag::Unknown;
        for (qsizetype i = 0; i < n.size(); ++i) {
            if (n[i].unicode() >= 0x80)
                return Tag::Unknown;
            latin1[size_t(i)] = char(n[i].unicode());
        }
        return tagOf(QLatin1StringView(latin1.data(), n.size()));
    }

    // A field of its parent's kind, its slot where it stands among them.
    static void fieldOf(Open& e, Tag id, std::initializer_list<Tag> fields)
    {
        int slot = 0;
        for (Tag f : fields) {
            if (f == id) {
                e.kind = Kind::Field;
                e.slot = slot;
                return;
            }
            ++slot;
        }
    }

    void openDeclaration(Open& e, Kind kind, std::vector<Declaration>& into, int depth)
    {
        if (depth < 3)
            throw GiveWay(); // no order around it
        e.kind = kind;
        e.record = int(into.size());
        into.push_back({{}, scopeOf(m_open[size_t(depth - 3)])});
    }

    int scopeOf(Open& e)
    {
        if (e.scope < 0) {
            e.scope = int(m_scopes.size());
            m_scopes.push_back(e.hasOrderId ? std::optional<QString>(e.orderId) : std::nullopt);
        }
        return e.scope;
    }

    // Read once for each scope: every packing of an ordering asks for it.
    QString orderNumber(int scope)
    {
        if (m_scopeNumbers.size() < m_scopes.size())
            m_scopeNumbers.resize(m_scopes.size());
        std::optional<QString>& known = m_scopeNumbers[size_t(scope)];
        if (!known) {
            QString number;
            const std::optional<QString>& text = m_scopes[size_t(scope)];
            if (!text || !readWholeNumber(*text, number))
                throw GiveWay();
            known = number;
        }
        return *known;
    }

    template <int N>
    const QString& field(const Texts<N>& texts, int slot) const
    {
        return m_pool.text(texts.field[size_t(slot)]);
    }

    // A size's quantity code, read once for each text: an order's sizes
    // come from a handful. Throws OrderError as the reading does.
    int quantityOf(int text)
    {
        if (m_quantities.size() <= size_t(text))
            m_quantities.resize(size_t(text) + 1, -1);
        int& known = m_quantities[size_t(text)];
        if (known < 0)
            known = codigoDeCantidadDecimal(m_pool.text(text), u'.');
        return known;
    }

    static void needAll(bool complete)
    {
        if (!complete)
            throw GiveWay();
    }

    void fill(OrderTables& t, const QDateTime& now)
    {
        OrderingDeclarations declared;
        for (const Declaration& d : m_patients) {
            needAll(d.texts.has(kHomeNameSlot + 1));
            const Texts<kFieldsMost>& f = d.texts;
            declared.addPatient(t,
                                {orderNumber(d.scope), field(f, 0), field(f, 1) + QStringLiteral(", ") + field(f, 2),
                                 field(f, kHomeNameSlot), field(f, 3)});
        }
        for (const Declaration& d : m_drugDeclarations) {
            needAll(d.texts.has(4));
            const Texts<kFieldsMost>& f = d.texts;
            declared.addDrug(t, {orderNumber(d.scope), field(f, 0), field(f, 1), field(f, 2), field(f, 3)});
        }
        for (const Declaration& d : m_pharmacies) {
            needAll(d.texts.has(4));
            const Texts<kFieldsMost>& f = d.texts;
            declared.addPharmacy(
                t, {orderNumber(d.scope), field(f, 0), nombreEnDosPartes(field(f, 1), field(f, 2)), field(f, 3)});
        }
        for (int scope : m_orderings)
            orderNumber(scope);

        LoadGenerator generator(t, now);
        generator.skipTotals(); // a load file holds none
        generator.expectLines(qsizetype(m_drugs.size()));
        // Packings mostly follow one patient of one pharmacy, and come
        // round a handful of dates and times: each is read once. No line
        // number: any fault gives way to the tree reader.
        std::optional<PackingLines> lines;
        std::array<int, 3> who{-1, -1, -1}; // the scope, pharmacy and patient of `lines`
        std::vector<std::optional<QDate>> dates;
        std::vector<std::optional<PackingLines::Take>> takes;
        // The drug declared under each drug id text, for the order the
        // lines are of (found again when the order changes).
        std::vector<std::optional<const OrderDrug*>> declaredDrugs;
        QString declaredFor;
        auto once = [this](auto& known, int text, auto read) -> const auto&
        {
            if (known.size() <= size_t(text))
                known.resize(size_t(text) + 1);
            auto& k = known[size_t(text)];
            if (!k)
                k = read(m_pool.text(text));
            return *k;
        };
        for (const Packing& p : m_packings) {
            needAll(p.texts.has(4));
            const Texts<4>& f = p.texts;
            const QDate& date = once(dates, f.field[2], [](const QString& x) { return PackingLines::dateOf(x, 0); });
            const PackingLines::Take& take = once(takes, f.field[3],
                                                  [](const QString& x) { return PackingLines::takeOf(x, 0); });
            if (const std::array<int, 3> packingOf{p.scope, f.field[0], f.field[1]}; !lines || who != packingOf) {
                lines.emplace(t, declared, orderNumber(p.scope), field(f, 0), field(f, 1));
                who = packingOf;
            }
            lines->setWhen(date, take);
            if (lines->orderId() != declaredFor) {
                declaredDrugs.clear();
                declaredFor = lines->orderId();
            }
            for (size_t i = p.firstDrugs; i < p.endDrugs; ++i) {
                const Drugs& d = m_drugs[i];
                needAll(d.texts.has(2));
                const QString& drugId = field(d.texts, 0);
                const OrderDrug* drug = once(declaredDrugs, d.texts.field[0],
                                             [&](const QString&) { return lines->drugOf(drugId); });
                lines->add(
                    generator, drugId, drug, [&] { return quantityOf(d.texts.field[1]); }, 0);
            }
        }
        generator.finish();
    }

    const QByteArray& m_xml;
    std::vector<Open> m_open;
    std::vector<std::optional<QString>> m_scopes;
    std::vector<std::optional<QString>> m_scopeNumbers; // read from m_scopes
    std::vector<int> m_orderings; // the scope of each
    int m_orderingScope = -1;
    std::vector<Declaration> m_patients, m_drugDeclarations, m_pharmacies;
    std::vector<Packing> m_packings;
    std::vector<Drugs> m_drugs;
    StreamedTextPool m_pool;
    std::vector<int> m_quantities; // by text number, -1 not read yet
    // Texts met lately of each field, by the kind of its parent, its slot
    // and a few of its characters (-1 none yet): a packing's patient, date
    // and time mostly repeat the packing's before, and its drugs and sizes
    // come from a handful, so most texts are found without hashing them.
    static constexpr int kRecent = 16;
    static size_t recentSlot(Kind kind, int slot, QByteArrayView text)
    {
        const unsigned mix = text.isEmpty() ? 0u
                                            : unsigned(text.size()) * 7u + uchar(text.back()) * 3u
                + uchar(text[text.size() / 2]) + uchar(text.front()) * 5u;
        return size_t((int(kind) * kFieldsMost + slot) * kRecent) + (mix % kRecent);
    }
    std::array<int, kFieldsMost * kKinds * kRecent> m_lastText;
};

} // namespace

void LeerPedidoXmlOrdering(const QByteArray& xml, OrderTables& t, const QDateTime& now)
{
    try {
        if (!OrderingStream(xml).read(t, now, false))
            OrderingStream(xml).read(t, now, true);
    } catch (const OrderingStream::GiveWay&) {
        readOrderingTree(xml, t, now);
    }
}

} // namespace qorv
