#pragma once
// The input every label, summary sheet and cell view of a filled load is
// printed from: the load's lines read back and arranged in the in-memory
// tables of Layouts.h. Also the collecting of a load's lines before they are
// written (SaveRECARGALINEACDS).
#include "data/LoadSaveSettings.h"
#include "data/MemTable.h"
#include "machine/Fraction.h"

#include <QDate>
#include <QString>

#include <utility>
#include <vector>

namespace qorv {

class TDM;
class TDosis;

// Adds `cantidad` (tablets) to the line of `cdsRecargaLinea` (layout
// CreateRECARGALINEACDS) with the same medication, dose text, blister flag,
// product name, lot, serial number, expiry and real medication, or appends
// a new line with the dose's data.
void SaveRECARGALINEACDS(MemTable& cdsRecargaLinea, const TDosis& Dosis, const QString& Lote, const QString& Nserie,
                         const QDate& Caducidad, int IdMedicamentoR, double cantidad, int IdInventario);
// Appends the new line without looking for an equal one (the caller did).
void AppendRECARGALINEACDS(MemTable& cdsRecargaLinea, const TDosis& Dosis, const QString& Lote, const QString& Nserie,
                           const QDate& Caducidad, int IdMedicamentoR, double cantidad, int IdInventario);

// CDSRecarga: one row per blistered or fifth-take line; CDSOtros: one row
// per medication outside the blister; cdsInventario: the distinct blistered
// lots, numbered 1, 2, 3... (tables of CreateRECARGACDS / CreateinventarioCDS,
// expected empty). A load without lines leaves them empty.
void LoadRecargasETI(TDM& dm, int vidrecarga, MemTable& CDSRecarga, MemTable& CDSOtros, MemTable& cdsInventario,
                     bool iFormaToma0 = false, const LoadSettings& ajustes = LoadSettings::fromPreferences());

// Spreads the blistered lines (not of the fifth take) over the 28 cell
// tables EtiDet[0..27] (layout CreateRecargacDSDet); lots that run out hand
// the rest of a cell to the next lot. IagruLote false shows every lot as
// "*****" and serial as "******". EtiDet must hold at least 28 tables.
void LoadRecargasETIDet(TDM& dm, int vidrecarga, std::vector<MemTable>& EtiDet, const MemTable& cdsInventario,
                        bool iFormaToma0, bool IagruLote,
                        const LoadSettings& ajustes = LoadSettings::fromPreferences());

// The part tablets among a cell row's pieces (its PiezasParte field): one
// entry per size of piece, "1/2*1;1/4*2", whole tablets left out. A row
// gathers every line of one medication and lot in the cell, and its pills
// and pieces alone cannot tell a whole and a half from three halves; the
// rings say which pieces are parts from this.
QString AnadirPiezasParte(const QString& partes, const Fraction& pieza, qint64 cuantas);
std::vector<std::pair<Fraction, qint64>> LeerPiezasParte(const QString& partes);

// The fifth take's table: every fifth-take line, blistered or not.
void LoadRecargasETIDetToma5(TDM& dm, int vidrecarga, MemTable& EtiDet, const MemTable& cdsInventario, bool IagruLote,
                             const LoadSettings& ajustes = LoadSettings::fromPreferences());

// The expiry as the label tables show it: "mm/yyyy"; `enmascarar` shows
// the no-expiry date 31/12/2500 as "*******".
QString TextoCaducidadEtiqueta(const QVariant& caducidad, bool enmascarar);

// The doctor a load's printouts name when its patient's record names none:
// the doctors of the treatment lines of the load's medicines, each once,
// in order, joined by ", "; empty when no line names one.
QString MedicosLineasRecarga(TDM& dm, int idPaciente, int idRecarga);

} // namespace qorv
