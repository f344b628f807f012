#pragma once
// Around a saved load: its cell-use list, its adherence lists, the yearly
// blister numbers of a patient and of the pharmacy, and the copy of a saved
// load into the export tables of the load screens.
#include "data/LoadSaveSettings.h"
#include "data/MemTable.h"

#include <QSqlDatabase>
#include <QString>

namespace qorv {

class TDM;
class TRecarga;

// "1;" for each of the 28 cells that a blistered line outside the fifth
// take with a quantity other than 0 fills, "0;" for the others. A dose
// text whose values are not whole numbers throws DatabaseError.
QString Get_TomasBlister(TDM& dm, int IdRecarga);
QString Get_TomasBlister(QSqlDatabase db, int IdRecarga);

// Every cell "1;" except the cells 1..28 that have a returned-take row ("0;").
QString Get_AdHerenciaBlister(TDM& dm, int IdRecarga);
// One medication: "0;" for the cells from which exactly one of its pills
// came back (read from the returned takes' comment lines
// "|code|name|pills"), "1;" for the others.
QString Get_AdHerenciaBlisterMedi(TDM& dm, int IdRecarga, const QString& Idmedicamento);

// Next yearly blister number of a patient / of the pharmacy: 1 for the
// first of the year, else the largest of that year + 1.
int Get_Recarga_Vcorre_ano(TDM& dm, int idPaciente, int vAno);
int Get_Recarga_Vcorre_ano_Farma(TDM& dm, int Ano);
int Get_Recarga_Vcorre_ano(QSqlDatabase db, int idPaciente, int vAno);
int Get_Recarga_Vcorre_ano_Farma(QSqlDatabase db, int Ano);

// The export tables the load screens declare.
void CreateExpCargaCDS(
    MemTable& t); // Nblister, Refpaciente, nombre, Fpreparacion, Finicio, FFin, Farmacia, FarmaTelef, Medico, MediTelef
void CreateExpCargaLinCDS(
    MemTable& t); // Nblister, Numlin, idMedicamento, Medicamento, descripcion, Dosis, SPD, posologia

// The body of the EAN-8 load code ("%.4d%.3d0": patient, load number, a
// 0 the barcode routine replaces by the check digit). Empty, with *error
// set, when the patient id or the load number does not fit: never the code
// of another load.
QString CodigoBlisterExportacion(int idPaciente, int refRecarga, QString* error = nullptr);

// Copies the saved load into the export tables: one header row, one line
// row per dose. False (nothing appended, *error set) when the load does not
// exist or its code cannot be made.
bool RecargaSaveExp(TDM& dm, int IdRecarga, const TRecarga& aRecarga, MemTable& CDSExpCarga, MemTable& CDSExpCargaLin,
                    const LoadSettings& ajustes = LoadSettings::fromPreferences(), QString* error = nullptr);

} // namespace qorv
