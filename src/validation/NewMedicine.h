#pragma once
// Adding a medicine to a filled load by hand: which page the dialog opens
// on, what a typed or scanned pack code fills in, the checks made on
// ACEPTAR (in order, the first failure wins) and the line the editor adds.
#include "rules/PackCheck.h"
#include "validation/ManualModification.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qorv {

class TDM;

enum class PaginaNuevoMedicamento { Inventario = 0, Codigo = 1, CodigoManual = 2 };

// One of the patient's stock rows offered on the stock page.
struct StockNuevoMedicamento {
    int IdInventario = 0;
    int IdPaciente = 0;
    int IdMedicamento = 0;
    QString Medicamento; // shown name
    QString Lote;
    QDate Caducidad;
    double CantidadRestante = 0;
    int IdMedicamentoReal = 0;
    QString NSerie;
};

// Every stock row of the patient, used-up ones too, by id.
std::vector<StockNuevoMedicamento> LeerStockNuevoMedicamento(TDM& dm, int idPaciente);

// The stock page, or the code page when the patient has no stock rows; the
// manual code page always in a United Kingdom pharmacy (Pais "3").
PaginaNuevoMedicamento PaginaInicialNuevoMedicamento(bool sinStock, const QString& pais);

// The code page's fields a scan fills.
struct CamposEnvase {
    QString codigo, lote, caducidad, serie;
};
CamposEnvase CamposDeEnvase(const QString& escaneado, const PackRules& reglas);

// Leaving the code field: up to 13 characters are read as a scan (except a
// national code of 7 typed by hand in Spain, kept as typed); a longer text
// is read from the raw keystrokes `vcadena` (a GS1 code typed by the
// scanner), which is emptied. Nothing when the field stays as it is.
std::optional<CamposEnvase> CamposAlSalirDelCodigo(const QString& campo, QString& vcadena, const PackRules& reglas);

// What the pharmacist entered.
struct EntradaNuevoMedicamento {
    PaginaNuevoMedicamento pagina = PaginaNuevoMedicamento::Inventario;
    std::optional<StockNuevoMedicamento> filaStock; // the stock page's chosen row
    QString codigo, lote, caducidad, serie; // code page
    QString nombreLista; // the catalogue name the list box shows
    QString ukCodigo, ukLote, ukCaducidad, ukDescripcion, ukSerie; // manual code page
    QString posologia;
    int porcion = 0; // 0 whole, 1 "1/4", 2 "1/2", 3 "1/3"
};

struct ReglasNuevoMedicamento {
    bool pacienteConStock = true; // IConInven not 0 (null counts as stock control)
    int iDatMedOb = 1;
    std::function<bool(int)> enCatalogo; // the code is a catalogue entry
    // The country: in Spain and Portugal a pack's seven-digit national code
    // is the medicine the catalogue holds under its six digits.
    int pais = 0;
};

struct ComprobacionNuevoMedicamento {
    bool ok = true;
    QString mensaje;
    QString campo; // objectName of the field to focus
};

// The checks of ACEPTAR; fills the lot and expiry defaults ("*****",
// "31/12/2500") and normalises a month-and-year expiry ("06/2027" becomes
// "01/06/2027") in `e`. The code page's code becomes the form the catalogue
// holds it under.
ComprobacionNuevoMedicamento ComprobarNuevoMedicamento(EntradaNuevoMedicamento& e, const ReglasNuevoMedicamento& r);

// The working line an accepted entry adds. `descripcion` gives the
// catalogue description of a code.
LineaEdicion LineaNuevoMedicamento(const EntradaNuevoMedicamento& e, bool hayInventario,
                                   const std::function<QString(int)>& descripcion);

// The form under which the catalogue holds the medicine `codigo` names (in
// Spain and Portugal its six digits or its seven-digit national code); 0
// when it holds neither.
int CodigoNuevoEnCatalogo(const QString& codigo, int pais, const std::function<bool(int)>& enCatalogo);

// The catalogue's name and description of a code, empty when it has none.
QString DescripcionCatalogo(TDM& dm, int idMedicamento);
QString NombreCatalogo(TDM& dm, int idMedicamento);

} // namespace qorv
