#pragma once
// Unit-dose loads of a whole category (a hospital ward or a care home): the
// selected patients planned over a free period, broken down into one row per
// patient, day, take, medication and portion, measured against each
// patient's stock, and composed into blisters in one of five layouts. Lives
// in memory only: nothing here writes a load, a lot or a stock movement.
// The hospital load screen fills the composed blisters on the dispenser; the
// care-home screen exports them.
//
// Every composed blister's header is correct (ICorrect 1) exactly when each
// of its medication lines is: a line of a dose without a defined posology
// carries -1 counts, and its blister must never reach the machine.
#include "data/MemTable.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qorv {

class TDM;

enum class UnitDoseLayout {
    PatientWeek = 1, // "Paciente semana"
    PatientsByDay = 2, // "Pacientes por dia"
    PatientsByTake = 3, // "Pacientes por Toma"
    LotRefill = 4, // "Recarga Medicamento"
    PatientTake = 5, // "Unidosis Paciente Toma"
};

// The take codes 10, 20, 30, 40 and their names.
int unitDoseTakeCode(int row); // row 1..4
QString unitDoseTakeName(int code);
// "LUNES" .. "DOMINGO" for the date's weekday.
QString unitDoseDayName(const QDate& day);
// A date as the files and cells show it: dd/MM/yyyy.
QString unitDoseDayText(const QDate& day);
// A medication's first three words without the portion marks.
QString unitDoseShortName(const QString& name);

// The tables, created empty with their fields.
void defineUnitDoseRows(MemTable& t); // CDSRecargas
void defineUnitDoseNeeds(MemTable& t); // CDSCarga
void defineUnitDoseStock(MemTable& t); // CDSInventario
void defineUnitDosePatients(MemTable& t); // CDSPacientes / CDSPacientesCat
void defineUnitDoseLabel(MemTable& t); // CDSETI

// The composed blisters: headers, medication lines and cell texts.
struct UnitDoseBlisters {
    MemTable cab; // CDSBlisterCab
    MemTable det; // CDSBlisterDet
    MemTable lit; // CDSBlisterDetLIT
    UnitDoseBlisters();
    void clear();
    int count() const { return cab.rowCount(); }
};

// The 28 counts `list` (separated by ";", a trailing one allowed) with
// `amount` added to `cell` (1..28), joined by ";" without a trailing one. A
// cell outside 1..28 changes nothing.
QString SumarEnCelda(const QString& list, int cell, int amount);

// Stock rule: the largest quantity whole portions can take of `cantidad`,
// at two-decimal precision.
double unitDoseUsable(double cantidad, double porcion);

// Assigns stock to the needs rows of one patient (the rows of `needs` whose
// IdPaciente is the patient, in the table's order), walking and lowering
// the stock copy. Without stock control the need counts as covered.
void unitDoseAssignStock(MemTable& needs, int idPaciente, MemTable& stock, bool stockControl);

// One slice of one patient's plan into the unit-dose rows.
void CargaHospitalDosisPorCelda(int idPaciente, const QString& nombre, const QString& refPaciente, MemTable& rows,
                                const TRecarga& plan, const QDate& inicio, const QDate& fin);

// Plans every selected patient of `patients` over [inicio, fin] (slices of at
// most seven days), fills the needs (emptied first) and the unit-dose rows,
// and assigns stock. Reads each patient's stock once. A patient a line of
// whose cannot be planned is left out whole; the lines go to `noPlanificadas`.
void CargaHospitalAsignarInventario(TDM& dm, const MemTable& patients, MemTable& stock, MemTable& needs, MemTable& rows,
                                    const QDate& inicio, const QDate& fin, QStringList* noPlanificadas = nullptr);

// The layout builders: blisters appended from number 1 (or after the last
// one already there). `now` stamps FCreacion.
void CargaHospitalPorPaciente(const MemTable& rows, UnitDoseBlisters& out, const QDateTime& now);
void CargaHospitalPorFecha(const MemTable& rows, UnitDoseBlisters& out, const QDateTime& now);
void CargaHospitalPorToma(const MemTable& rows, UnitDoseBlisters& out, const QDateTime& now);
void CargaHospitalPorTomaDia(const MemTable& rows, UnitDoseBlisters& out, const QDateTime& now);
struct LotRefill {
    QString cn, medicamento, descripcion, lote, caducidad;
    int unidades = 0;
};
void CargaHospitalCabecera(const LotRefill& lot, UnitDoseBlisters& out, const QDateTime& now);
// The builder of a layout (not the lot refill).
void CargaHospitalComponer(UnitDoseLayout layout, const MemTable& rows, UnitDoseBlisters& out, const QDateTime& now);

// The label record of blister `idBlister` into `label` (emptied first, one
// row); returns the blister's layout, 0 when there is no such blister.
int CargaHospitalCeldasBlister(int idBlister, const QString& categoria, const UnitDoseBlisters& blisters,
                               MemTable& label);

// The export file's lines (R1 to R4, without line ends). Blisters are
// numbered from the seconds between 1 January 2014 and `now` plus one.
QStringList unitDoseExportLines(const UnitDoseBlisters& blisters, const QString& categoria, int idCategoria,
                                const QDateTime& now);
// Writes them in Windows-1252 with CR LF, replacing the file; false with
// the reason when it cannot.
bool ExportarCargaFichero(const QString& path, const UnitDoseBlisters& blisters, const QString& categoria,
                          int idCategoria, const QDateTime& now, QString* error);

// A title click of the unit-dose screens' grids: orders `table` by `field`,
// ascending unless `current` (the index in use: empty at first, then the
// field's name with "__IdxA" or "__IdxD", kept by the caller) is that
// field ascending already, then descending. False (nothing changed) when
// the table has no such field.
bool SortCustomClientDataSet(MemTable& table, const QString& field, QString& current);

// The care-home screen's history copy: every load of Recarga not yet in
// the history table RecargaHist is appended to it, the columns both tables
// have, in one transaction; a load copied already is left as it is. The
// number of loads copied; throws DatabaseError (nothing copied) on failure.
int CopiarRecargasHistorico(TDM& dm);

} // namespace qorv
