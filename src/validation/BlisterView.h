#pragma once
// What the blister view of the validation dialogs shows, without widgets:
// the count of each cell, the list of the blister's medication, the list of
// one cell's medication with its warnings, the cells that hold a chosen
// medication, the captions of cells, the fraction a count draws, and the
// day list of a single-take load. The dialogs draw these with the shared
// blister drawing.
#include "data/MemTable.h"
#include "validation/ValidationData.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace qorv {

class TDM;

// The count shown on a cell: the sum of its rows' portions as a whole
// number, padded on the left to two characters; empty for a cell without
// rows.
QString TextoCuentaAlveolo(const MemTable& celda);
// The count shown in the centre: the extra take's portions as a decimal
// number; empty when they add up to 0.
QString TextoCuentaCentro(const MemTable& tomaExtra);
// The part tablets among the pieces a cell's count adds up, largest first:
// each size once ("½", "¼", "⅛", "⅓", "⅔", "¾"), with how many pieces of it
// when more than one ("3×½"), joined by "+"; empty when every piece is a
// whole tablet. A count of pieces alone shows half a tablet as "1", like a
// whole one: the rings mark the cell with these, and the count less these
// pieces is the cell's whole tablets (1,5 is "2" pieces with "½").
QString PartesAlveolo(const MemTable& celda);

// The blister list (CDSSPD): one row per medication of the load list, in
// its order, with the pills of the whole load and the name without its
// fraction prefix. Fields IDMedicamento, Medicamento, Cantidad, MedDibu.
// The pills are those of the cells (`celdas`, the extra take included): a
// split line's stored quantity counts its pieces, not its pills.
MemTable ListaEmblistable(const MemTable& recarga, const std::array<MemTable, 29>& celdas);

// The cell list (CDSAlveolo): fields IDMedicamento, Medicamento, Cantidad,
// Descripcion, iaviso, Laviso, MedDibu. `descripcion` gives a medication's
// catalogue description (empty when unknown).
using DescriptionLookup = std::function<QString(int idMedicamento)>;
// The catalogue's description of a medication (its own description when the
// pharmacy wrote one), read from the data module's database.
DescriptionLookup DescripcionDesdeCatalogo(TDM& dm);
MemTable ListaAlveolo(const MemTable& celda, const MemTable& recarga, const DescriptionLookup& descripcion);
// The same for the extra take, from the load list's extra-take rows.
MemTable ListaTomaExtra(const MemTable& recarga, const DescriptionLookup& descripcion);
// The warning lines of one row (IAviso / IAvisoMP / IAvisoBli and LAviso),
// joined by line breaks; `iaviso` gets 1 when the medication is marked as
// already blistered.
QString TextoAvisos(const QVariantMap& fila, int* iaviso);

// The cells 0 to 28 that hold medication `idMedicamento`, compared on
// `campo` (Idmedicamento for a cell-list row, IdmedicamentoOri for a
// blister-list row).
std::array<bool, 29> AlveolosConMedicamento(const ValidationData& datos, int idMedicamento, const QString& campo);

// The fraction kind a count draws: "0,5" 2, "0,25" 4, "0,75" 5, "0,33" and
// "0,66" 3, "0,12" 8, anything else 1 (whole).
int TipoFraccion(double cantidad);

// Translated take name of 1 to 4 (DESAYUNO, COMIDA, CENA, NOCHE); empty for
// any other number.
QString NombreToma(int toma);
// Translated day name of day 0 (Monday) to 6.
QString NombreDia(int dia);

// The single-take day list (CDSTomas: ID, StrDia, StrToma): one row per day
// from `inicio` to `fin` with its date and the take's name, then rows with
// empty texts up to ID 28.
MemTable CargarDiasTomas(const QDate& inicio, const QDate& fin, int toma);

// The caption of a cell: the day and take name; for a single-take load
// (`diasTomas` not null) the date and take of that day; "TOMA EXTRA" for
// cell 0.
QString CaptionAlveolo(int alveolo, const MemTable* diasTomas = nullptr);

// Which pictures the ring pages show: a language's own front and back
// picture names, or the reminder-device picture for single-take and device
// loads.
struct BlisterPictures {
    QString delante;
    QString detras;
};
BlisterPictures ImagenesBlister(int idioma, bool cargaDeUnaToma, bool dispositivo);

// Which pages the view shows (choice of pages): ring pages when the machine
// answered or the installation's blister type is 0, calendar pages
// otherwise; the 21-cell rings for a 21-cell load.
enum class BlisterPages { Ring28, Ring21, Calendar };
BlisterPages ElegirPaginas(bool hayMaquina, int tipoBlister, bool forma21);

// The cells the pharmacist has looked at during one validation, for the
// preference that accepts VALIDAR only once every cell holding medication
// (and the extra take when it holds any) was looked at.
class CellReview {
public:
    explicit CellReview(const ValidationData& datos);
    void visto(int alveolo);
    // The cells holding medication not looked at yet, in cell order.
    QList<int> pendientes() const;

private:
    std::array<bool, 29> m_conMedicamento{};
    std::array<bool, 29> m_visto{};
};

} // namespace qorv
