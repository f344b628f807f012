#pragma once
// The stock held for the pharmacy's patients (Inventario), filtered by
// category, patient and medicine, shown by the medicine of the treatment or
// by the medicine really dispensed, and printed as "INVENTARIO DE
// MEDICAMENTOS" grouped by patient.
#include "care/FollowUp.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"

namespace qorv {

class TDM;

struct FiltroInventario {
    int codCategoria = -1; // -1: every category
    QString refPaciente; // exact
    QString nombre; // part of the name, any letter case
    QString codigo; // medicine code, a whole number
    QString descripcion; // part of the medicine text, any letter case
    bool verMedicamentos = false; // the real medicine instead of the treatment's
};

// A medicine code that is not a whole number ("ERR_CODIGO_NUMERICO").
CareCheck ComprobarCodigoInventario(const QString& codigo);
// The text of a medicine: its user description, else name, a blank and
// description.
QString TextoMedicamentoInventario(const QVariant& descUsuario, const QVariant& medicamento,
                                   const QVariant& descripcion);
// Categoria, RefPaciente, Nombre, IdMedicamento, Medicamento, Lote,
// Caducidad, NSerie, Cantidad, IdInventario, IdPaciente; ordered by patient
// reference, medicine and stock row. Call ComprobarCodigoInventario first:
// a code that is not a number filters nothing here.
MemTable ConsultarInventario(TDM& dm, const FiltroInventario& f);
// The category names (CodCategoria, Categoria) of the master table.
MemTable CargarCategoriasInventario(TDM& dm);

// Clicks on column titles: the first sorts a column ascending, each further
// click on the same column reverses it.
class OrdenInventario {
public:
    // False, and nothing changes, when the table has no such field.
    bool ordenar(MemTable& t, const QString& campo);
    QString campo() const { return m_campo; }
    bool descendente() const { return m_descendente; }

private:
    QString m_campo;
    bool m_descendente = false;
};

// The texts of the report's title band.
struct TextosInventario {
    QString categoria, paciente, opcion, medicamento;
};
// The report: one group per patient (its name, reference and category),
// lines with code, text, quantity, batch, expiry and serial number.
labels::Document PrintQRCategoriaStock(const MemTable& t, const TextosInventario& textos,
                                       const labels::LabelSettings& settings,
                                       const QDate& printDate = QDate::currentDate());

} // namespace qorv
