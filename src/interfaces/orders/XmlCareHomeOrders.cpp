// The care-home pharmacy export read into a load file's tables.
#include "interfaces/orders/XmlOrders.h"

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/TimeBands.h"
#include "interfaces/orders/XmlOrderTree.h"

#include <QXmlStreamReader>

namespace qorv {

namespace {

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
        throw OrderError(QStringLiteral("el pedido nombra %1 pacientes; se espera uno").arg(t.patients.size()));
    const OrderPatient& patient = t.patients.first();
    const OrderPharmacy* pharmacy = nullptr;
    for (const OrderPharmacy& p : t.pharmacies)
        if (p.Pharmacy_ID == pharmacyId)
            pharmacy = &p;

    LoadGenerator generator(t, now);
    generator.skipTotals(); // a load file holds none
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
                auto where = [&drugId, pill] { return QStringLiteral("Pill del medicamento %1 (línea %2)").arg(drugId).arg(pill->line); };
                bool number = false;
                quantity.trimmed().toDouble(&number);
                if (!number)
                    throw OrderError(QStringLiteral("%1: la cantidad '%2' no es un número").arg(where(), quantity));
                const QDate date = dateText.size() == 8 ? fechaAaaammdd(dateText) : QDate();
                if (!date.isValid())
                    throw OrderError(QStringLiteral("%1: '%2' no es una fecha aaaammdd").arg(where(), dateText));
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

void LeerPedidoXmlCareHome(const QByteArray& xml, OrderTables& t, const QList<TimeBand>& bands,
                           const QString& setName, const QDateTime& now)
{
    {
        Document doc;
        if (QuickOrderTokens<Document>(doc).read(xml)) {
            try {
                readCareHome(doc, t, bands, setName, now);
                return;
            } catch (const OrderError&) {
                // Named below with the lines Qt's reader gives.
            }
        }
    }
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
