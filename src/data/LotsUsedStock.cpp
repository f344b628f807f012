/*
 * Moves quantities between a load and its patient's Inventario rows, one row per call, on the
 * connection it is handed. Taking scans the patient's stock in id order for the first row that
 * fits, lowers or deletes it, and reports through a Descuento what it gave. Giving back raises the
 * row the load line names, or inserts that row again. Quantities are added and subtracted as
 * Fraction and become double only to be stored or reported. Neither function begins or commits
 * anything, so the caller's transaction is what ties their reads and writes together.
 */
#include "data/LotsUsedStock.h"

#include "data/Database.h"
#include "data/LoadPlanningTypes.h"

#include <QDateTime>
#include <QSqlQuery>

namespace qorv {
namespace {
// A serial made up only of asterisks counts as not given, like a blank one: "***" equals three
// repeated asterisks, so the result is false.
bool serieDada(const QString& s)
{
    const QString t = s.trimmed();
    return !t.isEmpty() && t != QString(t.size(), u'*');
}

// An invalid date gives an empty text, so two missing expiries compare as the same month.
QString mes(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM")) : QString();
}

// QVariantMap keys are case-sensitive, hence the scan. An absent column comes back as an invalid
// value, which reads as null.
QVariant col(const QVariantMap& m, const char* name)
{
    const QString n = QString::fromLatin1(name);
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (it.key().compare(n, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}
} // namespace

// One call may give less than asked: for 3 from a row holding 2, the row is deleted and
// out.Descontado is 2. The caller must compare it with its request and call again for the rest.
int TomarStockEnTransaccion(QSqlDatabase db, int idRecarga, int idMedicamento, int idMedicamentoR,
                            const Fraction& cantidad, const QString& lote, const QString& nserie, const QDate& caducidad,
                            Descuento& out)
{
    out = Descuento();
    if (cantidad <= Fraction(0))
        return -1;
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT I.idInventario, I.idMedicamento, I.IdMedicamentoReal, I.Lote, I.NSerie, "
                                          "I.Caducidad, I.CantidadRestante FROM Recarga R INNER JOIN Inventario I "
                                          "ON R.idPaciente = I.idPaciente WHERE R.idRecarga = :r "
                                          "AND I.CantidadRestante > 0 ORDER BY I.idInventario"),
                           {{QStringLiteral("r"), idRecarga}});
    const bool porSerie = serieDada(nserie);
    const bool porLote = !porSerie && lote != QLatin1String("*****");
    int elegido = -1;
    Fraction restante;
    while (q.next()) {
        const int med = q.value(1).toInt();
        // A stock row without a real medication is matched as if the prescribed one were the real
        // one.
        const int real = q.value(2).isNull() ? med : q.value(2).toInt();
        bool vale = false;
        if (porSerie)
            vale = q.value(4).toString() == nserie;
        else if (porLote)
            vale = real == idMedicamentoR && q.value(3).toString() == lote && mes(dbToDate(q.value(5))) == mes(caducidad);
        else
            vale = med == idMedicamento;
        if (!vale)
            continue;
        elegido = q.value(0).toInt();
        restante = unidadesExactas(q.value(6).toDouble());
        out.DIDMedicamentR = q.value(2).toInt();
        out.DLote = q.value(3).toString();
        out.DNserie = q.value(4).toString();
        out.Dcaducidad = dbToDate(q.value(5));
        break;
    }
    // The reading query is closed before the same table is written.
    q.finish();
    if (elegido < 0)
        return -1;
    // The comparison is strict, so taking exactly what is left goes to the deletion and no row
    // stays at zero.
    if (cantidad < restante) {
        runQuery(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                 {{QStringLiteral("c"), (restante - cantidad).toDouble()}, {QStringLiteral("id"), elegido}});
        out.Descontado = cantidad.toDouble();
    } else {
        runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idInventario = :id"), {{QStringLiteral("id"), elegido}});
        out.Descontado = restante.toDouble();
    }
    return elegido;
}

void DevolverStockEnTransaccion(QSqlDatabase db, int idPaciente, const QVariantMap& linea, const Fraction& cantidad)
{
    const QVariant idInv = col(linea, "IDINVENTARIO");
    if (cantidad.isZero() || idInv.isNull() || idInv.toInt() <= 0)
        return;
    bool existe = false;
    {
        QSqlQuery q = runQuery(db, QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :id"),
                               {{QStringLiteral("id"), idInv}});
        if (q.next()) {
            existe = true;
            const Fraction nuevo = unidadesExactas(q.value(0).toDouble()) + cantidad;
            q.finish();
            runQuery(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                     {{QStringLiteral("c"), nuevo.toDouble()}, {QStringLiteral("id"), idInv}});
        }
    }
    if (existe)
        return;
    QVariantMap fila{{QStringLiteral("idPaciente"), idPaciente},
                     {QStringLiteral("idMedicamento"), col(linea, "IDMEDICAMENTO")},
                     {QStringLiteral("IdMedicamentoReal"), col(linea, "IDMEDICAMENTOR")},
                     {QStringLiteral("Lote"), col(linea, "LOTE")},
                     {QStringLiteral("NSerie"), col(linea, "NSERIE")},
                     {QStringLiteral("Caducidad"), col(linea, "CADUCIDAD")},
                     {QStringLiteral("CantidadRestante"), cantidad.toDouble()},
                     {QStringLiteral("FechaAsignacion"), QDateTime::currentDateTime()},
                     {QStringLiteral("TipoAsignacion"), 0}};
    // The old id is written explicitly, so load lines that still name it find their row again.
    fila.insert(QStringLiteral("idInventario"), idInv);
    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"), fila);
}

} // namespace qorv
