#include "validation/LoadAsShown.h"

#include "base/Language.h"
#include "base/db/Database.h"

#include <QSqlQuery>

namespace qorv {

namespace {

// The load's own columns that say which blister it is, and those of the
// state each decision depends on. The columns a decision writes besides
// (comments, counts, signatures) stay out: the screen's own saves of them
// would otherwise refuse its next step.
QString loadColumns(LoadDecision decision)
{
    QString columns = QStringLiteral("idPaciente, FechaInicio, FechaFin, Toma, idTipoBlister, FormaBlister");
    switch (decision) {
    case LoadDecision::Validation:
        columns += QStringLiteral(", IdValidador, FechaValidado");
        break;
    case LoadDecision::Delivery:
        columns += QStringLiteral(", FechaEntrega, Estado");
        break;
    case LoadDecision::Return:
        // Whether it came back is the return's own record, which the
        // return desk compares itself (and writes at each save).
        break;
    }
    return columns;
}

// What the blister holds, as every screen of a load's life shows it; the
// stock bookkeeping of a line (StockTomado) moves without changing that.
const QString kLineColumns = QStringLiteral("idRecargaLinea, IDMEDICAMENTO, CANTIDAD, DOSIS, LOTE, NSERIE, CADUCIDAD, "
                                            "SPD, TOMA5, MEDICAMENTO");

QString rowText(const QSqlQuery& q, int columns)
{
    QStringList out;
    for (int i = 0; i < columns; ++i) {
        const QVariant v = q.value(i);
        out << (v.isNull() ? QStringLiteral("\x01") : v.toString());
    }
    return out.join(QChar(0x1f));
}

} // namespace

LoadAsShown ReadLoadAsShown(QSqlDatabase db, int idRecarga, LoadDecision decision)
{
    LoadAsShown s;
    s.idRecarga = idRecarga;
    s.decision = decision;
    const QString columns = loadColumns(decision);
    QSqlQuery load = runQuery(
        db, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (!load.next()) {
        s.rows << QString();
        return s;
    }
    s.rows << rowText(load, int(columns.count(u',')) + 1);
    load.finish();
    QSqlQuery lines = runQuery(db,
                               QStringLiteral("SELECT ") + kLineColumns
                                   + QStringLiteral(" FROM RecargaLinea WHERE IDRECARGA = :id ORDER BY idRecargaLinea"),
                               {{QStringLiteral("id"), idRecarga}});
    const int lineColumns = int(kLineColumns.count(u',')) + 1;
    while (lines.next())
        s.rows << rowText(lines, lineColumns);
    return s;
}

bool LoadStillAsShown(QSqlDatabase db, const LoadAsShown& shown)
{
    if (!shown.read())
        return true;
    return ReadLoadAsShown(db, shown.idRecarga, shown.decision).rows == shown.rows;
}

QString LoadChangedElsewhereText()
{
    return Lng(QStringLiteral("WRN_CARGA_CAMBIADA_EN_OTRO_PUESTO"),
               QStringLiteral("LA CARGA SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE MOSTRO Y NO SE HA GUARDADO NADA. "
                              "SE MUESTRA COMO ESTA AHORA: REVISELA Y REPITA LA OPERACION SI PROCEDE."));
}

} // namespace qorv
