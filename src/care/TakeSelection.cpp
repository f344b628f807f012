/*
 * Adds up the pills a load holds in each of 28 cells, and writes the cells marked as a text list.
 */
#include "care/TakeSelection.h"

#include "base/db/Database.h"

#include <QSqlQuery>
#include <QStringList>

namespace qorv {

TakeSelectorLoad takeSelectorLoad(QSqlDatabase db, int idRecarga)
{
    TakeSelectorLoad out;
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT idPaciente, refRecarga, FechaInicio, FechaFin FROM Recarga"
                                              " WHERE idRecarga = :id"),
                           {{QStringLiteral("id"), idRecarga}});
    // For an unknown load `found` stays false and the cells zero.
    if (!q.next())
        return out;
    out.found = true;
    out.blister = q.value(0).toString() + u'-' + q.value(1).toString();
    out.inicio = dbToDate(q.value(2));
    out.fin = dbToDate(q.value(3));
    QSqlQuery lines = runQuery(db, QStringLiteral("SELECT DOSIS FROM RecargaLinea WHERE IDRECARGA = :id AND SPD <> 0"),
                               {{QStringLiteral("id"), idRecarga}});
    while (lines.next()) {
        // "1;;2" adds 1 to cell 0, nothing to cell 1 and 2 to cell 2; a short list leaves the rest
        // as they were, and entries past the 28th are ignored.
        const QStringList cells = lines.value(0).toString().split(u';');
        for (int i = 0; i < 28 && i < cells.size(); ++i)
            out.pills[std::size_t(i)] += cells[i].trimmed().toInt();
    }
    return out;
}

QString takeSelectionResult(const std::array<bool, 28>& marked)
{
    QString out;
    // With only the first cell marked the text starts "0;1;1;" and also ends in a semicolon.
    for (bool m : marked)
        out += m ? QStringLiteral("0;") : QStringLiteral("1;");
    return out;
}

} // namespace qorv
