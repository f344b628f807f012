#include "data/PatientStock.h"

#include "app/Log.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/LoadPlanningTypes.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace qorv {
namespace {

// A serial number that names a box: "******" marks lots not kept apart.
bool serieDada(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (c != u'*')
            return true;
    return false;
}

QString mes(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM")) : QString();
}

} // namespace

int DescontarInventario(TDM& dm, int IDRecarga, int IDMedicamento, int IDMedicamentoR, double Cantidad,
                        const QString& Lote, const QString& Nserie, const QDate& Cadicidad, Descuento& out)
{
    out = Descuento();
    if (!(Cantidad > 0) || !std::isfinite(Cantidad)) {
        LogWrite(QStringLiteral(": STOCK: cantidad a descontar no valida"));
        return -1;
    }
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT I.idInventario, I.idMedicamento, I.IdMedicamentoReal, I.Lote, I.NSerie, "
                                          "I.Caducidad, I.CantidadRestante FROM Recarga R INNER JOIN Inventario I "
                                          "ON R.idPaciente = I.idPaciente WHERE R.idRecarga = :r "
                                          "AND I.CantidadRestante > 0 ORDER BY I.idInventario"),
                           {{QStringLiteral("r"), IDRecarga}});
    const bool porSerie = serieDada(Nserie);
    const bool porLote = !porSerie && Lote != QLatin1String("*****");
    int elegido = -1;
    double restante = 0;
    while (q.next()) {
        const int idMed = q.value(1).toInt();
        // An empty real medication means the prescribed one.
        const int real = q.value(2).isNull() ? idMed : q.value(2).toInt();
        bool vale = false;
        if (porSerie)
            vale = q.value(4).toString() == Nserie;
        else if (porLote)
            vale = real == IDMedicamentoR && q.value(3).toString() == Lote && mes(dbToDate(q.value(5))) == mes(Cadicidad);
        else
            vale = idMed == IDMedicamento;
        if (!vale)
            continue;
        elegido = q.value(0).toInt();
        restante = q.value(6).toDouble();
        out.DIDMedicamentR = q.value(2).toInt();
        out.DLote = q.value(3).toString();
        out.DNserie = q.value(4).toString();
        out.Dcaducidad = dbToDate(q.value(5));
        break;
    }
    q.finish();
    if (elegido < 0)
        return -1;
    // Exact portions: three thirds or eight eighths taken from one tablet
    // empty the row, leaving no crumb of 0.0001 behind to be taken later.
    const Fraction pedido = unidadesExactas(Cantidad);
    const Fraction queda = unidadesExactas(restante);
    if (pedido < queda) {
        runQuery(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                 {{QStringLiteral("c"), (queda - pedido).toDouble()}, {QStringLiteral("id"), elegido}});
        out.Descontado = Cantidad;
    } else {
        runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idInventario = :id"), {{QStringLiteral("id"), elegido}});
        out.Descontado = restante;
    }
    t.commit();
    return elegido;
}

bool DevolverMediInventario(TDM& dm, int IDRecargaLinea)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT L.*, R.idPaciente AS R_idPaciente FROM RecargaLinea L "
                                          "LEFT JOIN Recarga R ON R.idRecarga = L.IDRECARGA "
                                          "WHERE L.idRecargaLinea = :id"),
                           {{QStringLiteral("id"), IDRecargaLinea}});
    if (!q.next())
        return false;
    if (q.value(QStringLiteral("SPD")).isNull() || q.value(QStringLiteral("SPD")).toInt() == 0)
        return false;
    const QVariant idInv = q.value(QStringLiteral("IDINVENTARIO"));
    const double cantidad = q.value(QStringLiteral("CANTIDAD")).toDouble();
    const QVariantMap linea{
        {QStringLiteral("idMedicamento"), q.value(QStringLiteral("IDMEDICAMENTO"))},
        {QStringLiteral("IdMedicamentoReal"), q.value(QStringLiteral("IDMEDICAMENTOR"))},
        {QStringLiteral("Lote"), q.value(QStringLiteral("LOTE"))},
        {QStringLiteral("NSerie"), q.value(QStringLiteral("NSERIE"))},
        {QStringLiteral("Caducidad"), q.value(QStringLiteral("CADUCIDAD"))},
    };
    const QVariant paciente = q.value(QStringLiteral("R_idPaciente"));
    q.finish();

    const bool existe = !idInv.isNull() && idInv.toInt() != 0
        && dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idInventario = :id"),
                         {{QStringLiteral("id"), idInv}})
                   .toInt() > 0;
    if (existe) {
        runQuery(db,
                 QStringLiteral("UPDATE Inventario SET CantidadRestante = CantidadRestante + :c WHERE idInventario = :id"),
                 {{QStringLiteral("c"), cantidad}, {QStringLiteral("id"), idInv}});
    } else {
        if (paciente.isNull()) {
            LogWrite(QStringLiteral(": STOCK: la linea ") + QString::number(IDRecargaLinea) + QStringLiteral(" no tiene carga"));
            return false;
        }
        QVariantMap fila = linea;
        if (!idInv.isNull() && idInv.toInt() != 0)
            fila.insert(QStringLiteral("idInventario"), idInv);
        fila.insert(QStringLiteral("idPaciente"), paciente);
        fila.insert(QStringLiteral("CantidadRestante"), cantidad);
        fila.insert(QStringLiteral("FechaAsignacion"), QDateTime::currentDateTime());
        fila.insert(QStringLiteral("TipoAsignacion"), 0);
        insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"), fila);
    }
    t.commit();
    return true;
}

double getInventRelPaci(TDM& dm, int IDPaciente, int idmedicamento)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT COALESCE(SUM(I.CantidadRestante), 0) FROM Paciente P "
                                   "INNER JOIN Paciente Q ON Q.CodRelPaci = P.CodRelPaci "
                                   "INNER JOIN Inventario I ON I.idPaciente = Q.idPaciente "
                                   "WHERE P.idPaciente = :p AND Q.idPaciente <> :p AND P.CodRelPaci <> '' "
                                   "AND I.idMedicamento = :m"),
                    {{QStringLiteral("p"), IDPaciente}, {QStringLiteral("m"), idmedicamento}})
        .toDouble();
}

int ResultPillsDisponibles(TDM& dm, int ReferenciaMedicamento)
{
    const QVariant v = dm.fgleerdato(QStringLiteral("SELECT Cantidad FROM (SELECT Cantidad FROM SPD WHERE idPaciente = :p "
                                                    "AND idMedicamento = :m ORDER BY id LIMIT 1)"),
                                     {{QStringLiteral("p"), dm.idPacienteActivo()}, {QStringLiteral("m"), ReferenciaMedicamento}});
    return v.isNull() ? 0 : int(std::nearbyint(v.toDouble()));
}

void BorrarInventarioPaciente(TDM& dm, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :p"), {{QStringLiteral("p"), idPaciente}});
    t.commit();
}

} // namespace qorv
