/*
 * Reads one load's row and its 28 cells through the data module, adds up the portions of each cell
 * and formats the result for display. CargarBorradoBlister fills the structure first, and
 * TextoPorcionesCelda then reads it cell by cell. ResultadoBorradoBlister needs no load: it only
 * turns an array of marks into text.
 */
#include "validation/BorradoBlister.h"

#include "base/SharedChecks.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/MemTable.h"

#include <cmath>
#include <vector>

namespace qorv {

BorradoBlisterCarga CargarBorradoBlister(TDM& dm, int idRecarga)
{
    BorradoBlisterCarga c;
    const std::vector<QVariantMap> rows = dm.rows(QStringLiteral("SELECT ")
                                                      + tableColumns(dm.mainDb(), QStringLiteral("Recarga"))
                                                      + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
                                                  {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return c;
    const QVariantMap& r = rows.front();
    c.encontrada = true;
    c.blister = rowValue(r, QStringLiteral("IDPaciente")).toString() + u'-'
        + rowValue(r, QStringLiteral("refRecarga")).toString();
    c.fechaInicio = dbToDate(rowValue(r, QStringLiteral("FechaInicio")));
    c.fechaFin = dbToDate(rowValue(r, QStringLiteral("FechaFin")));
    c.usoAlveolo = rowValue(r, QStringLiteral("Usoalveolo")).toString();

    MemTable rec, otros, inv;
    CreateRECARGACDS(rec);
    CreateRECARGACDS(otros);
    CreateinventarioCDS(inv);
    LoadRecargasETI(dm, idRecarga, rec, otros, inv);
    // The 28 tables need their fields before LoadRecargasETIDet fills them; index 0 stands for
    // cell 1.
    std::vector<MemTable> det(28);
    for (MemTable& t : det)
        CreateRecargacDSDet(t);
    LoadRecargasETIDet(dm, idRecarga, det, inv, false, true);
    for (int i = 0; i < 28; ++i) {
        double sum = 0;
        for (int k = 0; k < det[size_t(i)].rowCount(); ++k)
            sum += det[size_t(i)].value(k, QStringLiteral("Porciones")).toDouble();
        c.porciones[size_t(i)] = sum;
        // Kept apart from the sum, so that a cell whose lines add up to 0 shows " 0" while a cell
        // without lines shows nothing.
        c.celdaConLineas[i] = det[size_t(i)].rowCount() > 0;
    }
    return c;
}

QString TextoPorcionesCelda(const BorradoBlisterCarga& carga, int celda)
{
    if (celda < 1 || celda > 28 || !carga.celdaConLineas[celda - 1])
        return {};
    // The count is of whole pills, as the cell's label shows it.
    const auto whole = qint64(std::trunc(carga.porciones[size_t(celda - 1)]));
    // The fraction is cut off, not rounded: 2.75 gives " 2" and 0.5 gives " 0".
    return RellenarIzquierda(QString::number(whole), u' ', 2);
}

QString ResultadoBorradoBlister(const std::array<bool, 28>& marcadas)
{
    QString out;
    for (bool m : marcadas)
        out += m ? QStringLiteral("0;") : QStringLiteral("1;");
    return out;
}

} // namespace qorv
