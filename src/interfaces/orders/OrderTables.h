#pragma once
// The working tables of one order conversion: what an order reader takes
// from the file (order lines, and the patients, drugs and pharmacies an XML
// order declares) and what is built from it (loads, dose rows, posology
// rows and dose totals). Every conversion makes its own and drops them.
#include <QDate>
#include <QList>
#include <QString>
#include <QTypeInfo>

#include <array>
#include <stdexcept>

#include "machine/Fraction.h"

namespace qorv {

// An order file that cannot become a load file; the text names the line or
// element and the value, for the log.
class OrderError : public std::runtime_error {
public:
    explicit OrderError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

// Bounds of an order file: a file larger, or XML nested deeper, is refused
// as malformed (and kept) before it is read whole or walked.
inline constexpr qint64 kMaxOrderFileBytes = 16 * 1024 * 1024;
inline constexpr int kMaxOrderXmlDepth = 64;

// cdsLineasPedido: one patient, medication, date and take.
struct OrderLine {
    QString PatientName;
    QString PatientID;
    QString PatientLocation;
    QString PatientBD;
    QString DoctorName;
    int PatientUnidose = 0;
    QString PatientUnidosePacket;
    QString CommandStatus1;
    int CommandStatus2 = 0;
    int Quantity = 0; // quantity code: whole units x 10 + fraction digit
    QString DrugID;
    int TabletUnitDose = 0;
    QString TabletUnitDosePacket;
    QString AdMinisterTime;
    QString RelationNumber;
    QString PatientTakingAdvice;
    QString TabletTakingAdvice;
    int FRANJA = 0; // the take, 1 to 4
    QDate Date;
    QString Drug_Name;
    QString Drug_color;
    QString Drug_Form;
    QString Order_ID;
    QString FarmaTelef;
    QString Farmacia;
    QDate FstarBlister; // first day of the blister, when the order gives one
};

// cdsCargas: one patient and 7-day window.
struct OrderLoad {
    QString PatientId;
    QDate fecini;
    QDate fecFin;
    qint64 Numcarga = 0;
    QString PatientName;
    QString PatientLocation;
    QString Farmacia;
    QString FarmaTelef;
    QDate FecfinRB; // latest order date of the load
    int IDPaciente = 0; // filled by the care-home import
    QString RefPaciente;
};

// cdsTomas: the quantity of an order line in pieces of one portion.
struct DoseRow {
    qint64 Numcarga = 0;
    QString IDMedicamento;
    QDate date;
    int Franja = 0;
    QString porcion; // "1", "1/2", "1/4", "1/3" or "1/8"
    int cantidad = 0;
    QString Medicamento;
    QString Descripcion;
    QString Medico;
};

// cdsPosologia: per load, medication and portion, the 28 counts of the week
// (Monday take 1 ... Sunday take 4).
struct PosologyRow {
    qint64 Numcarga = 0;
    QString IDMedicamento;
    QString porcion;
    std::array<int, 28> counts{};
    QString Medicamento;
    QString Descripcion;
    QString Medico;
    // The count text: 28 numbers each followed by ";".
    QString posologia() const;
};

// cdsDosis: per load and medication, the 28 amounts in tablets.
struct DoseTotal {
    qint64 Numcarga = 0;
    QString IDMedicamento;
    std::array<Fraction, 28> amounts{};
    QString Medicamento;
    QString Descripcion;
    QString Medico;
    // The amount text: 28 amounts with a decimal comma, each followed by ";".
    QString Dosis() const;
};

// What an XML order declares besides its lines.
struct OrderPatient {
    QString Numcarga;
    QString Patient_ID;
    QString Patient_name;
    QString PatientLocation;
    QString PatientDB;
};

struct OrderDrug {
    QString Numcarga;
    QString Drug_ID;
    QString Drug_Name;
    QString Drug_Color;
    QString Drug_Form;
};

struct OrderPharmacy {
    QString Numcarga;
    QString Pharmacy_ID;
    QString Pharmacy_name;
    QString Pharmacy_Phone;
};

// One band of a band set (cdsFranjasPedido).
struct TimeBand {
    QString Nomfranja;
    QString Fini;
    QString FFin;
    int Franja = 0; // 0 when the take part is empty
    bool hasFranja = false;
    QString literal;
};

struct OrderTables {
    QList<OrderLine> lines; // for GenerarCargas; the file readers hand each line over instead
    QList<OrderLoad> loads;
    QList<DoseRow> doses;
    QList<PosologyRow> posology;
    QList<DoseTotal> totals;
    QList<OrderPatient> patients;
    QList<OrderDrug> drugs;
    QList<OrderPharmacy> pharmacies;
};

// Widths of the identifier fields; a longer identifier fails the order,
// never cut (two cut patient ids would merge).
inline constexpr int kPatientIdWidth = 15;
inline constexpr int kDrugIdWidth = 50;

} // namespace qorv

// Rows of Qt values only: a list that grows moves them as bytes instead of
// copying tens of thousands of strings one by one.
Q_DECLARE_TYPEINFO(qorv::OrderLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qorv::OrderLoad, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qorv::DoseRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qorv::PosologyRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qorv::DoseTotal, Q_RELOCATABLE_TYPE);
