#pragma once
// Reading saved loads back and the existence checks the load-date
// calculations use; also the older load operations the data module still
// offers (the screens save through RecargaSave).
#include "data/LoadReadRows.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;
class TRecarga;

// A load of the patient starts on that day. False on any database error.
bool ExistRecargaIdpacienteFecha(TDM& dm, int idpaciente, const QDate& fecha);
// The patient has a treatment line starting before fecha + 7 that has not
// ended before today. False on any database error.
bool ExistSPDIdpacienteFecha(TDM& dm, int idpaciente, const QDate& fecha, const QDate& hoy = QDate::currentDate());
// The active patient's first load with the patient's current treatment id is
// an open load (Estado 1); its id goes to dm.idRecargaActiva.
bool ExistRecargaIdPacienteActivo(TDM& dm);

// Reads load `idRecarga` into aRecarga: header and one dose per line.
// Throws DatabaseError "No existe la Recarga: <id>" when there is none.
void RecargaLoad(TDM& dm, int idRecarga, TRecarga& aRecarga);
// The same for dm.idRecarga.
void RecargaLoad(TDM& dm, TRecarga& aRecarga);
// Adds one dose per line of dm.idRecargaActiva (mode dm_init, the stock the
// patient's treatment line shows).
void LoadRecarga(TDM& dm, TRecarga& aRecarga);
// The pills still to load per cell of dose numDosis, each followed by ";".
QString SaveToBDRecarga(const TRecarga& ARecarga, int numDosis);
// The active patient's open load is closed (finished) or left open (Estado 1).
void SaveEstadoRecargaWhenExit(TDM& dm, bool isRecargaFinalizada);

// Older single-row operations; 0 when the row cannot be stored.
int RecargaAdd(TDM& dm, const QString& idpaciente, const QString& RefRecarga, const QString& idUsuario);
int RecargaLineaAdd(TDM& dm, int IdRecarga, int idMedicamento, double Cantidad, const QString& dosis,
                    const QString& lote, const QString& caducidad, int idInventario);

// Appends a patient (older operation): the doctor's name goes to
// MedicoNombre, the next of kin to ContactoNombre, IGesInven to IConInven;
// an empty REF becomes the new id; FechaAlta is today. The new patient
// becomes the active patient id; returns it, 0 when it cannot be stored.
struct LegacyNewPatient {
    QString DNI, REF, Nombre;
    QDate FechaAlta, FechaBaja, FechaNacimiento;
    QString Direccion, Telefono, ContactoMedico, ContactoProximo, Enfermedades, Alergias, Problemas, Notas;
    int Iactiv = 1;
    int IGesInven = 1;
};
int PacientesAdd(TDM& dm, const LegacyNewPatient& p);

// The stored header of a load (column names as stored); empty when the load
// does not exist.
QVariantMap CabeceraRecarga(QSqlDatabase db, int idRecarga);
// The stored lines of a load in line order, column names in `caso`.
std::vector<QVariantMap> LineasRecarga(QSqlDatabase db, int idRecarga, ColumnCase caso = ColumnCase::Tal);

// The stored header and lines of a load (column names as stored); empty
// header when the load does not exist.
struct StoredLoad {
    QVariantMap cabecera;
    std::vector<QVariantMap> lineas; // by idRecargaLinea
    QString firmaPreparacion;
};
StoredLoad LeerCargaGuardada(TDM& dm, int idRecarga);

} // namespace qorv
