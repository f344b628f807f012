#pragma once
// A care home's prescription file for one category of patients: residents
// linked to the pharmacy's patients by their care-home identifier, every
// product and posology compared with the patient's treatment lines, and the
// result stored as the one interface the review screen works through.
#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/OrderTables.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace qorv {

class TDM;
class DrugInfoService;

// One detail row of an interface (DetalleInterfaceResi's fields).
struct ResiDetail {
    QString Accion; // PN NM CM MM CH MH TB
    QString PatientId;
    QVariant IDPaciente; // null: no patient linked
    QString RefPaciente;
    QDate fecini, fecFin;
    QString PatientName;
    QVariant IDMedicamento; // the file's product, seven digits; null for TB
    QVariant IDMedicamentoTra;
    QString NDosis, VDosis;
    QVariant Medicamento;
    QVariant MedicamentoTra;
    QString Medico;
    bool SPD = false, Definido = false, ExisteDB = false;
    QVariant IDTrata;
};

// The band text when the category has none.
QString BandasResidenciaPorDefecto();

enum class ResiplusResult { Read, NotRecognised };

// Recognises and reads the file, links the residents of category
// `codCategoria` and fills `detalle`. A file of fewer than three lines is
// not recognised. Throws OrderError naming the line for a file that does not
// read, DatabaseError for the database.
ResiplusResult ImportarResiplus(TDM& dm, const QString& fichero, const QString& bandas, int codCategoria,
                                QList<ResiDetail>& detalle, const OrderProgress& progress = {},
                                DrugInfoService* drugInfo = nullptr);

// Appends the action rows of `tablas` (loads with their linked patients and
// dose totals). The drug-information answer is asked once per product.
void CalcularAccionesResiplus(TDM& dm, const OrderTables& tablas, QList<ResiDetail>& detalle,
                              const OrderProgress& progress = {}, DrugInfoService* drugInfo = nullptr);

// Stores an interface: header, residents and detail rows ordered by resident
// and action; returns its IDInterface. One transaction (a savepoint inside
// an enclosing one).
int GuardarInterfaceResi(TDM& dm, const QString& fichero, const QString& categoria, QList<ResiDetail> detalle,
                         const QString& autor, const QDateTime& when = QDateTime::currentDateTime());
// Deletes one interface with its residents and detail rows.
void BorrarInterfaceResi(TDM& dm, int idInterface);
// Every stored interface deleted and the new one stored, in one transaction:
// a failure keeps the interface under review.
int ReemplazarInterfaceResi(TDM& dm, const QString& fichero, const QString& categoria, const QList<ResiDetail>& detalle,
                            const QString& autor, const QDateTime& when = QDateTime::currentDateTime());

// Rewrites the "05" lines of one resident from the old six-digit code to
// the new one (a copy written and renamed over the file). False with
// `error` when the file cannot be read or written.
bool PrepararFicheroResiplus(const QString& fichero, const QString& idResidente, const QString& viejo,
                             const QString& nuevo, QString* error = nullptr);

} // namespace qorv
