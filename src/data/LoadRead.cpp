/*
 * Reads stored loads from the main database back into memory and writes new loads, their lines and
 * new patients, with the queries on Recarga, RecargaLinea, SPD and Paciente kept here. Rebuilding
 * a load takes the header row first and then its lines in id order, each line becoming one dose.
 * The data module carries the shared state: the active patient, his treatment, and two separate
 * load ids, idRecarga and idRecargaActiva. The resume path depends on order, since the check for
 * an open load sets the id that the later line read uses. Most writers catch their errors and
 * report them by log or posted message, while the plain readers let exceptions through.
 */
#include "data/LoadRead.h"

#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadReadRows.h"
#include "data/PatientStock.h"
#include "machine/Recarga.h"

#include <QDateTime>
#include <QSqlQuery>

namespace qorv {
// Compares only the first ten characters of FechaInicio, the yyyy-MM-dd part, so a stored time of
// day does not prevent a match. A database error is logged and gives the same false as "no load
// that day"; a caller cannot tell the two apart.
bool ExistRecargaIdpacienteFecha(TDM& dm, int idpaciente, const QDate& fecha)
{
    try {
        return dm.fgleerdato(
                     QStringLiteral(
                         "SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p AND substr(FechaInicio, 1, 10) = :f"),
                     {{QStringLiteral("p"), idpaciente}, {QStringLiteral("f"), fecha.toString(Qt::ISODate)}})
                   .toInt()
            > 0;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Tells whether a treatment line overlaps the week that begins at fecha. The upper bound is
// exclusive: with fecha 1 March the limit is 8 March, so a line starting on 7 March counts and one
// starting on the 8th does not. The end is tested against hoy, not fecha, and a null Fin means no
// end. IactTrat is not looked at, so lines marked inactive count too.
bool ExistSPDIdpacienteFecha(TDM& dm, int idpaciente, const QDate& fecha, const QDate& hoy)
{
    try {
        return dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p AND Inicio < :i "
                                            "AND (Fin IS NULL OR Fin >= :h)"),
                             {{QStringLiteral("p"), idpaciente},
                              {QStringLiteral("i"), fecha.addDays(7)},
                              {QStringLiteral("h"), hoy}})
                   .toInt()
            > 0;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Looks only at the lowest idRecarga of the active patient and treatment: if that one is not in
// Estado 1 the answer is false, even when a later load is. On true it also sets
// dm.idRecargaActiva, which LoadRecarga depends on; on false the previous value stays.
bool ExistRecargaIdPacienteActivo(TDM& dm)
{
    const QVariant trat = dm.pacienteValue(QStringLiteral("idTratamiento"));
    // IS rather than = so that a null treatment matches loads whose idTratamiento is null; with =
    // that comparison would never be true.
    const auto r = dm.rows(
        QStringLiteral("SELECT idRecarga, Estado FROM Recarga WHERE idPaciente = :p AND idTratamiento IS :t "
                       "ORDER BY idRecarga LIMIT 1"),
        {{QStringLiteral("p"), dm.idPacienteActivo()}, {QStringLiteral("t"), trat}});
    if (r.empty() || rowValue(r.front(), QStringLiteral("Estado")).toInt() != 1)
        return false;
    dm.idRecargaActiva = rowValue(r.front(), QStringLiteral("idRecarga")).toInt();
    return true;
}

// Fills the load from its stored header and lines. A missing header throws before anything in the
// load is changed. The doses are cleared only once lines have been found, so for a header without
// lines the header fields are replaced and the doses already held remain.
void RecargaLoad(TDM& dm, int idRecarga, TRecarga& a)
{
    const QVariantMap c = CabeceraRecarga(dm.mainDb(), idRecarga);
    if (c.isEmpty())
        throw DatabaseError(QStringLiteral("No existe la Recarga: ") + QString::number(idRecarga));
    a.idPaciente = rowValue(c, QStringLiteral("idPaciente")).toInt();
    a.FechaInicio = dbToDate(rowValue(c, QStringLiteral("FechaInicio")));
    a.FechaFin = dbToDate(rowValue(c, QStringLiteral("FechaFin")));
    a.Estado = rowValue(c, QStringLiteral("Estado")).toInt();
    a.idTipoBlister = rowValue(c, QStringLiteral("idTipoBlister")).toInt();
    a.Notas = rowValue(c, QStringLiteral("Notas")).toString();
    a.idUsuario = rowValue(c, QStringLiteral("idUsuario")).toInt();
    a.Humedad = rowValue(c, QStringLiteral("Humedad")).toInt();
    a.Temperatura = rowValue(c, QStringLiteral("Temperatura")).toInt();
    a.TomasRetornadas = rowValue(c, QStringLiteral("TomasRetornadas")).toInt();
    a.ComprimidosRetornados = rowValue(c, QStringLiteral("ComprimidosRetornados")).toInt();
    const auto lineas = LineasRecarga(dm.mainDb(), idRecarga);
    if (lineas.empty())
        return;
    a.ClearDosis();
    for (const QVariantMap& l : lineas) {
        TDosis d;
        d.SPD = rowValue(l, QStringLiteral("SPD")).toInt() != 0;
        d.idMedicamento = rowValue(l, QStringLiteral("IDMEDICAMENTO")).toInt();
        d.ProductName = dm.GetMedicamentoByRef(d.idMedicamento);
        d.Lote = rowValue(l, QStringLiteral("LOTE")).toString();
        // The dose carries its expiry as dd/MM/yyyy text, the format RecargaLineaAdd parses back;
        // an invalid date becomes an empty string.
        d.Caducidad = dbToDate(rowValue(l, QStringLiteral("CADUCIDAD"))).toString(QStringLiteral("dd/MM/yyyy"));
        d.LoadDosisFromString(rowValue(l, QStringLiteral("DOSIS")).toString());
        d.strDosis = rowValue(l, QStringLiteral("DOSIS")).toString();
        // The conversion to int drops the fraction: a stored CANTIDAD of 10.5 gives 10 pills.
        d.TotalPills = int(rowValue(l, QStringLiteral("CANTIDAD")).toDouble());
        a.Add(std::move(d));
    }
}

// Uses dm.idRecarga, not the idRecargaActiva that LoadRecarga reads, so the two can refer to
// different loads.
void RecargaLoad(TDM& dm, TRecarga& a)
{
    RecargaLoad(dm, dm.idRecarga, a);
}

// Appends the lines of dm.idRecargaActiva to the load; unlike RecargaLoad it reads no header and
// clears nothing, so a second call on the same object adds the doses again. Call it after
// ExistRecargaIdPacienteActivo has returned true, which is what sets the id.
void LoadRecarga(TDM& dm, TRecarga& a)
{
    const auto lineas = LineasRecarga(dm.mainDb(), dm.idRecargaActiva);
    for (const QVariantMap& l : lineas) {
        TDosis d;
        d.idMedicamento = rowValue(l, QStringLiteral("IDMEDICAMENTO")).toInt();
        d.ProductName = dm.GetMedicamentoByRef(d.idMedicamento);
        d.Mode = dm_init;
        // Available pills come from the patient's stock as it is now, not from the CANTIDAD stored
        // with the line.
        d.AvailablePills = ResultPillsDisponibles(dm, d.idMedicamento);
        d.LoadDosisFromString(rowValue(l, QStringLiteral("DOSIS")).toString());
        a.Add(std::move(d));
    }
}

// Builds the text of what has been taken from each cell, original minus current, and writes
// nothing to the database itself. Each value ends in a semicolon, the last one included: original
// 2, 1, 1 against current 0, 1 gives "2;0;1;", because a cell missing from FDosis counts as 0. An
// unknown dose number gives an empty string.
QString SaveToBDRecarga(const TRecarga& a, int numDosis)
{
    const TDosisPtr d = a.GetDosis(numDosis);
    QString out;
    if (!d)
        return out;
    for (size_t i = 0; i < d->FDosisOriginal.size(); ++i)
        out += QString::number(d->FDosisOriginal[i] - (i < d->FDosis.size() ? d->FDosis[i] : 0)) + u';';
    return out;
}

// Marks the load that ExistRecargaIdPacienteActivo would look at, chosen by the same patient,
// treatment and lowest id; keep both selections in step. With fin false it gets Estado 1 and can
// be resumed; with fin true it is closed today and moved to treatment 0. Errors are only logged,
// so the caller does not learn that the state was not saved.
void SaveEstadoRecargaWhenExit(TDM& dm, bool fin)
{
    try {
        const QVariant trat = dm.pacienteValue(QStringLiteral("idTratamiento"));
        QSqlDatabase db = dm.mainDb();
        Transaction t(db);
        const QVariant id = dm.fgleerdato(
            QStringLiteral("SELECT idRecarga FROM (SELECT idRecarga FROM Recarga WHERE "
                           "idPaciente = :p AND idTratamiento IS :t ORDER BY idRecarga LIMIT 1)"),
            {{QStringLiteral("p"), dm.idPacienteActivo()}, {QStringLiteral("t"), trat}});
        // No load to mark: leaving here skips the commit, and nothing has been written yet.
        if (id.isNull())
            return;
        const QVariantMap v = fin ? QVariantMap{{QStringLiteral("FechaFin"), QDate::currentDate()},
                                                {QStringLiteral("idTratamiento"), 0},
                                                {QStringLiteral("Estado"), 0}}
                                  : QVariantMap{{QStringLiteral("Estado"), 1}};
        updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), v, QStringLiteral("idRecarga = :rid"),
                   {{QStringLiteral("rid"), id}});
        t.commit();
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: ") + QString::fromUtf8(e.what()));
    }
}

// Creates a load starting today and returns its id, or 0 after posting the error. Created on 1
// March 2025, it ends on 8 March 2025 and expires 365 days after that, on 8 March 2026. It starts
// in Estado 0, so ExistRecargaIdPacienteActivo does not report it until SaveEstadoRecargaWhenExit
// sets 1.
int RecargaAdd(TDM& dm, const QString& idpaciente, const QString& RefRecarga, const QString& idUsuario)
{
    try {
        const QDate hoy = QDate::currentDate();
        // The reference is stored twice because toInt turns a non-numeric one into 0; BFRefRecarga
        // keeps the text as given.
        return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
                             {{QStringLiteral("idPaciente"), idpaciente.toInt()},
                              {QStringLiteral("refRecarga"), RefRecarga.toInt()},
                              {QStringLiteral("BFRefRecarga"), RefRecarga},
                              {QStringLiteral("FechaRealizado"), hoy},
                              {QStringLiteral("FechaInicio"), hoy},
                              {QStringLiteral("FechaFin"), hoy.addDays(7)},
                              {QStringLiteral("FechaCaducidad"), hoy.addDays(7 + 365)},
                              {QStringLiteral("Estado"), 0},
                              {QStringLiteral("Humedad"), 60},
                              {QStringLiteral("Temperatura"), 20},
                              {QStringLiteral("idUsuario"), idUsuario.toInt()}}));
    } catch (const std::exception& e) {
        dm.PostError(QString::fromUtf8(e.what()));
        return 0;
    }
}

// Adds one line to a load and returns its id, or 0 after posting the error. The same medication
// goes into IDMEDICAMENTO and IDMEDICAMENTOR, and the line is always marked SPD. The inventory id
// is only recorded; no stock is lowered here.
int RecargaLineaAdd(TDM& dm, int IdRecarga, int idMedicamento, double Cantidad, const QString& dosis,
                    const QString& lote, const QString& caducidad, int idInventario)
{
    try {
        // Text in another form, such as 2026-03-05, does not parse and the expiry is stored as
        // null, without an error.
        const QDate cad = QDate::fromString(caducidad, QStringLiteral("dd/MM/yyyy"));
        return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("RecargaLinea"),
                             {{QStringLiteral("IDRECARGA"), IdRecarga},
                              {QStringLiteral("IDMEDICAMENTO"), idMedicamento},
                              {QStringLiteral("IDMEDICAMENTOR"), idMedicamento},
                              {QStringLiteral("CANTIDAD"), Cantidad},
                              {QStringLiteral("DOSIS"), dosis},
                              {QStringLiteral("LOTE"), lote},
                              {QStringLiteral("CADUCIDAD"), cad.isValid() ? QVariant(cad) : QVariant()},
                              {QStringLiteral("SPD"), true},
                              {QStringLiteral("IDINVENTARIO"), idInventario}}));
    } catch (const std::exception& e) {
        dm.PostError(QString::fromUtf8(e.what()));
        return 0;
    }
}

// Inserts the patient and then updates the new row, both in one transaction, so a failure in the
// second step does not leave a patient without reference or registration date. Returns the new id,
// or 0 after posting the error.
int PacientesAdd(TDM& dm, const LegacyNewPatient& p)
{
    try {
        QSqlDatabase db = dm.mainDb();
        Transaction t(db);
        const int id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                     {{QStringLiteral("DNI"), p.DNI},
                                      {QStringLiteral("refPaciente"), p.REF},
                                      {QStringLiteral("Nombre"), p.Nombre},
                                      {QStringLiteral("FechaBaja"), p.FechaBaja},
                                      {QStringLiteral("Direccion"), p.Direccion},
                                      {QStringLiteral("Telefono"), p.Telefono},
                                      {QStringLiteral("FechaNacimiento"), p.FechaNacimiento},
                                      {QStringLiteral("MedicoNombre"), p.ContactoMedico},
                                      {QStringLiteral("ContactoNombre"), p.ContactoProximo},
                                      {QStringLiteral("Enfermedades"), p.Enfermedades},
                                      {QStringLiteral("Alergias"), p.Alergias},
                                      {QStringLiteral("Problemas"), p.Problemas},
                                      {QStringLiteral("Notas"), p.Notas},
                                      {QStringLiteral("Iactivo"), p.Iactiv},
                                      {QStringLiteral("IConInven"), p.IGesInven}}));
        QVariantMap cambios{{QStringLiteral("FechaAlta"), QDate::currentDate()}};
        // An empty reference defaults to the patient's own id, which is known only after the
        // insert; hence the separate update.
        if (p.REF.isEmpty())
            cambios.insert(QStringLiteral("refPaciente"), QString::number(id));
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"), cambios, QStringLiteral("idPaciente = :pid"),
                   {{QStringLiteral("pid"), id}});
        t.commit();
        // Done after the commit, so a failed insert or update leaves the previous patient active.
        dm.setIdPacienteActivo(id);
        return id;
    } catch (const std::exception& e) {
        dm.PostError(QString::fromUtf8(e.what()));
        return 0;
    }
}

// An empty map means that the load does not exist; RecargaLoad and LeerCargaGuardada both test for
// that.
QVariantMap CabeceraRecarga(QSqlDatabase db, int idRecarga)
{
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("Recarga"))
                               + QStringLiteral(" FROM Recarga WHERE idRecarga = :r"),
                           {{QStringLiteral("r"), idRecarga}});
    return q.next() ? filaConsulta(q) : QVariantMap();
}

// Ordering by idRecargaLinea keeps the lines, and so the doses built from them, in the same
// sequence on each read. A load without lines gives an empty vector.
std::vector<QVariantMap> LineasRecarga(QSqlDatabase db, int idRecarga, ColumnCase caso)
{
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("RecargaLinea"))
                               + QStringLiteral(" FROM RecargaLinea WHERE IDRECARGA = :r ORDER BY idRecargaLinea"),
                           {{QStringLiteral("r"), idRecarga}});
    return filasConsulta(q, caso);
}

// Gathers header, lines and preparation signature. For an unknown load it returns early with
// everything unread, so callers should check cabecera first. A null signature reads as an empty
// string.
StoredLoad LeerCargaGuardada(TDM& dm, int idRecarga)
{
    StoredLoad c;
    QSqlDatabase db = dm.mainDb();
    c.cabecera = CabeceraRecarga(db, idRecarga);
    if (c.cabecera.isEmpty())
        return c;
    c.lineas = LineasRecarga(db, idRecarga);
    c.firmaPreparacion = dm.fgleerdato(
                               QStringLiteral("SELECT FirmaPreparacion FROM RecargaFirmas WHERE IDRecarga = :r"),
                               {{QStringLiteral("r"), idRecarga}})
                             .toString();
    return c;
}

} // namespace qorv
