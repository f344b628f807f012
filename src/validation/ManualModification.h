#pragma once
// Changing a filled load by hand: a working copy of its lines that the dose
// editor changes, the checks the editor makes on each line (cell values,
// stock), and the save that writes the changes back. The save is one
// transaction: the lines, a new catalogue row, the stock rows and the
// treatment lines' counters, the load's manipulated flag and cell-use list,
// the clearing of an earlier validation (the changed load must be validated
// again) and the access-log rows. A line nobody changed is neither written,
// marked nor logged.
//
// Counting: a blistered line's CANTIDAD is the sum of its cells (portions).
// Each line records what it took from its stock row (StockTomado); stock
// moves by the change in that, exactly: a blistered line naming a stock row
// holds its cells times its portion, a line outside the blister keeps what
// it took (unticking SPD leaves the pills with the patient), a deleted line
// gives back all it took. Fewer pills go back to the row (recreated under
// its old id when it was used up), more come from it.
#include "machine/Fraction.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qorv {

class TDM;

// 28 zeros: the dose list of a line without cells.
QString DosisVacia();

// One line of the working copy.
struct LineaEdicion {
    enum Accion { Mantener = 0, Borrar = 1, Anadir = 2 };
    int clave = 0; // unique in the copy: the stored id, or a negative number for an added line
    int IdRecargaLinea = 0; // 0 for an added line
    int IDRecarga = 0;
    int idMedicamento = 0;
    double Cantidad = 0;
    QString Dosis;
    QString lote;
    QString NSerie;
    QVariant Caducidad;
    bool spd = false;
    bool Toma5 = false;
    QString Medicamento; // with its portion prefix ("(1/2)")
    QString Descripcion;
    QString Posologia;
    QString FCaducidad;
    int IdMedicamentoR = 0;
    int idInventario = 0; // stock row the pills came from; 0 none
    QString HorasToma;
    int accion = Mantener;
    int IDMedicamentoP = 0; // shown in the list
    QString MedicamentoP;
    QVariantMap guardada; // the stored row when the copy was made; empty for an added line

    // Portions per cell value: the portion its name carries.
    Fraction porcion() const;
    // Tablets in the blister's cells (0 for a line outside the blister or a
    // deleted one).
    Fraction pastillasBlister() const;
    // The tablets the line stands for: its cells' in the blister; outside
    // it what it stood for when stored (unticking SPD keeps the tablets with
    // the patient), or for an added line its quantity. 0 when deleted.
    Fraction pastillas() const;
    // The tablets this line holds of its stock row (0 without one): a
    // blistered line its cells'; a line outside the blister what it took
    // when stored, which it keeps.
    Fraction pastillasDeStock() const;
};

struct CopiaCarga {
    int idRecarga = 0;
    int idPaciente = 0;
    bool gestionaStock = true; // the patient's IConInven is not 0
    bool retornada = false;
    bool dispositivo = false; // a reminder-device blister (idTipoBlister 1) or a single-take load
    std::vector<LineaEdicion> lineas;
    // The patient's stock rows as they were when the copy was made:
    // idInventario to CantidadRestante. A row that is not here is used up.
    std::map<int, double> stock;

    LineaEdicion* linea(int clave);
    const LineaEdicion* linea(int clave) const;
    // Appends an added line under a new key, which it returns.
    int anadir(LineaEdicion l);
};

// The working copy of load `idRecarga`: every line in stored order. A line
// outside the blister with an empty dose list shows 28 zeros (which counts
// as no change). Nothing when there is no such load.
std::optional<CopiaCarga> LeerCopiaCarga(TDM& dm, int idRecarga);

// A cell box's text: empty (0) or a whole number from 0 to 99.
bool CeldaValida(const QString& texto, int* valor = nullptr);

// The 28 values of a list, normalised: "n;" each, empty and malformed
// values 0.
QString DosisNormalizada(const QString& dosis);

// Whether the line differs from what was stored: cells (an empty list
// equals 28 zeros), description, posology, SPD or extra take. Deleted and
// added lines always count.
bool LineaCambiada(const LineaEdicion& l);

// The stock check of a line about to be kept with `dosis`: the lines on the
// same stock row share it, so the tablets they all hold beyond what they
// held when stored must fit in what the row had left (0 for a row that was
// used up). A line without a stock row, or outside the blister, has no limit.
struct StockCheck {
    bool cabe = true;
    bool conLimite = false;
    Fraction disponible; // what the row had left when the copy was made
    Fraction necesario; // what the lines on the row take beyond their stored tablets
};
StockCheck ComprobarStockLinea(const CopiaCarga& copia, int clave, const QString& dosis, bool spd);

// The message of a refused stock check.
QString TextoStockInsuficiente();

enum class ManualSaveOutcome { Saved, NothingChanged, Refused, Failed };

struct ManualSaveOptions {
    // Tests: runs before each step ("comprobar", "linea", "stock",
    // "catalogo", "carga", "validacion", "lopd", "commit") and may throw.
    std::function<void(const QString& paso)> antesDePaso;
};

// Writes the copy's changes (see the file comment). Refused, with nothing
// written and `mensaje` set, when the load is gone or has come back, when a
// kept or deleted line is missing or was changed since the copy was made,
// or when the stock a line needs is no longer there; Failed on a database
// error (nothing written either).
ManualSaveOutcome GuardarModificacionManual(TDM& dm, const CopiaCarga& copia, QString* mensaje = nullptr,
                                            const ManualSaveOptions& opciones = {});

} // namespace qorv
