#include "data/LoadDelete.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadRead.h"
#include "data/Lopd.h"
#include "data/PatientStock.h"
#include "rules/WeekPattern.h"

#include <QSqlQuery>

namespace qorv {
namespace {

struct Carga {
    int idPaciente = 0;
    QDate inicio;
    bool gestionaStock = true; // Paciente.IConInven is not 0
    QDateTime entrega, retorno;
};

// A line leaves the load, whole or `q` of its tablets: the stock it took
// goes back (never more than it took), and the treatment line's counter,
// which the save lowered by what the line stands for only for a patient
// whose stock is kept, goes up by the same tablets.
void devolver(TDM& dm, QSqlDatabase db, const Carga& c, const QVariantMap& l,
              const std::optional<Fraction>& q = std::nullopt)
{
    const Fraction pastillas = q ? *q : PastillasLinea(l);
    if (pastillas.isZero())
        return;
    const int idPaciente = c.idPaciente;
    DevolverMediInventario(dm, l.value(QStringLiteral("IDRECARGALINEA")).toInt(), q);
    if (!c.gestionaStock)
        return;
    QSqlQuery s = runQuery(
        db,
        QStringLiteral("SELECT id, Cantidad FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                       "ORDER BY id LIMIT 1"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), l.value(QStringLiteral("IDMEDICAMENTO"))}});
    if (!s.next())
        return;
    const int id = s.value(0).toInt();
    const Fraction nueva = unidadesExactas(s.value(1).toDouble()) + pastillas;
    s.finish();
    runQuery(db, QStringLiteral("UPDATE SPD SET Cantidad = :c WHERE id = :id"),
             {{QStringLiteral("c"), nueva.toDouble()}, {QStringLiteral("id"), id}});
}

// When the load was of the patient's latest period, the marks go back to
// the latest load that stays. A period is often filled in several blisters
// (one load each, same start): another load of the same start that stays
// keeps its number, so the next load never gets the number of one that exists.
void retrasarUltimaCarga(QSqlDatabase db, int idPaciente, int idRecarga, const QDate& inicio, bool mover)
{
    QSqlQuery p = runQuery(db, QStringLiteral("SELECT FechaUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), idPaciente}});
    if (!p.next() || dbToDate(p.value(0)) != inicio || !mover)
        return;
    p.finish();
    QSqlQuery u = runQuery(
        db,
        QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p AND FechaInicio <= :f "
                       "AND idRecarga <> :r"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("f"), inicio}, {QStringLiteral("r"), idRecarga}});
    int ultima = 0;
    QDate fecha(1899, 12, 30);
    if (u.next() && !u.value(0).isNull()) {
        ultima = u.value(0).toInt();
        u.finish();
        QSqlQuery f = runQuery(
            db,
            QStringLiteral("SELECT FechaInicio FROM Recarga WHERE idPaciente = :p AND refRecarga = :u "
                           "AND idRecarga <> :r ORDER BY idRecarga LIMIT 1"),
            {{QStringLiteral("p"), idPaciente}, {QStringLiteral("u"), ultima}, {QStringLiteral("r"), idRecarga}});
        if (f.next())
            fecha = dbToDate(f.value(0));
    }
    updateRows(
        db, DatabaseKind::Main, QStringLiteral("Paciente"),
        {{QStringLiteral("NumeroUltimaCargaRealizada"), ultima}, {QStringLiteral("FechaUltimaCargaRealizada"), fecha}},
        QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), idPaciente}});
}

// The load row and its lines. What was signed for the load and the takes
// that came back stay as records of what happened (load ids are never
// reused, so they cannot attach to another load); an outbox row not yet
// sent goes, so that a deleted load is never posted.
void borrarFilaCarga(QSqlDatabase db, int id)
{
    const QVariantMap p{{QStringLiteral("r"), id}};
    runQuery(db, QStringLiteral("DELETE FROM RecargaLinea WHERE IDRECARGA = :r"), p);
    BorrarSyncPendientes(db, id);
    runQuery(db, QStringLiteral("DELETE FROM Recarga WHERE idRecarga = :r"), p);
}

void auditar(TDM& dm, int idPaciente)
{
    TLOPD(0).Registrar_lopd(dm.Usuario() ? dm.Usuario()->Usuario : QString(),
                            Lng(QStringLiteral("CAPTION_LOPD_BORR_CARGAS"), QStringLiteral(" BORR. CARGAS")), eAceptado,
                            eBaja, QString::number(idPaciente));
}

std::optional<Carga> leerCarga(QSqlDatabase db, int id)
{
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT R.idPaciente, R.FechaInicio, P.IConInven, R.FechaEntrega, R.FechaRetornado "
                       "FROM Recarga R LEFT JOIN Paciente P ON P.idPaciente = R.idPaciente "
                       "WHERE R.idRecarga = :r"),
        {{QStringLiteral("r"), id}});
    if (!q.next())
        return std::nullopt;
    const QVariant icon = q.value(2);
    return Carga{q.value(0).toInt(), dbToDate(q.value(1)),
                 icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0, dbToDateTime(q.value(3)),
                 dbToDateTime(q.value(4))};
}

// Why the load is no longer what the caller saw; empty when it is.
QString cambioDesdeVista(const std::optional<Carga>& c, const CargaVista& vista)
{
    const auto fecha = [](const QDateTime& d) { return d.toString(QStringLiteral("dd/MM/yyyy hh:mm")); };
    if (!c)
        return Lng(QStringLiteral("ERR_CARGA_BORRADA_ENTRETANTO"),
                   QStringLiteral("LA CARGA YA NO EXISTE: SE HA BORRADO DESPUES DE LEER LA LISTA"));
    const QDateTime entrega = dbToDateTime(vista.fechaEntrega), retorno = dbToDateTime(vista.fechaRetornado);
    if (c->retorno.isValid() && c->retorno != retorno)
        return Lng(QStringLiteral("ERR_CARGA_RETORNADA_ENTRETANTO"),
                   QStringLiteral("LA CARGA SE HA RETORNADO (%1) DESPUES DE LEER LA LISTA. NO SE HA BORRADO NADA"))
            .arg(fecha(c->retorno));
    if (c->entrega.isValid() && c->entrega != entrega)
        return Lng(QStringLiteral("ERR_CARGA_ENTREGADA_ENTRETANTO"),
                   QStringLiteral("LA CARGA SE HA ENTREGADO (%1) DESPUES DE LEER LA LISTA. NO SE HA BORRADO NADA"))
            .arg(fecha(c->entrega));
    if (c->entrega != entrega || c->retorno != retorno)
        return Lng(QStringLiteral("ERR_CARGA_ENTREGA_DESHECHA_ENTRETANTO"),
                   QStringLiteral("LA ENTREGA O EL RETORNO DE LA CARGA SE HA DESHECHO DESPUES DE LEER LA LISTA. "
                                  "NO SE HA BORRADO NADA"));
    return {};
}

bool quitar(const QString& poso, int celda)
{
    const QStringList f = CamposLista(poso);
    return celda >= f.size() || f.at(celda).trimmed() != QLatin1String("0");
}

bool fallo(QString* error, const std::exception& e)
{
    LogWrite(QStringLiteral(": ERROR: BORRAR_CARGA: ") + QString::fromUtf8(e.what()));
    if (error)
        *error = QString::fromUtf8(e.what());
    return false;
}

// One deletion: the load and its lines read, the work, the access-log row,
// all in one transaction. False when the load does not exist or a step fails.
template <class Cuerpo>
bool borrarEnTransaccion(TDM& dm, int IdCarga, QString* error, const DeleteStepReport& paso, const CargaVista* vista,
                         Cuerpo cuerpo)
{
    QSqlDatabase db = dm.mainDb();
    try {
        Transaction t(db);
        const std::optional<Carga> c = leerCarga(db, IdCarga);
        if (vista) {
            if (const QString cambio = cambioDesdeVista(c, *vista); !cambio.isEmpty()) {
                LogWrite(QStringLiteral(": BORRAR_CARGA: ") + QString::number(IdCarga) + QStringLiteral(": ") + cambio);
                if (error)
                    *error = cambio;
                return false;
            }
        }
        if (!c)
            return false;
        cuerpo(db, *c, LineasRecarga(db, IdCarga, ColumnCase::Mayusculas));
        auditar(dm, c->idPaciente);
        if (paso)
            paso(QStringLiteral("commit"));
        t.commit();
        return true;
    } catch (const std::exception& e) {
        return fallo(error, e);
    }
}

} // namespace

bool BorrarCarga(TDM& dm, int IdCarga, QString* error, const DeleteStepReport& paso, const CargaVista* vista)
{
    return borrarEnTransaccion(dm, IdCarga, error, paso, vista,
                               [&](QSqlDatabase db, const Carga& c, const std::vector<QVariantMap>& lineas) {
                                   for (const QVariantMap& l : lineas) {
                                       if (paso)
                                           paso(QStringLiteral("linea"));
                                       devolver(dm, db, c, l);
                                   }
                                   retrasarUltimaCarga(db, c.idPaciente, IdCarga, c.inicio, true);
                                   if (paso)
                                       paso(QStringLiteral("carga"));
                                   borrarFilaCarga(db, IdCarga);
                               });
}

bool BorrarCargaParcial(TDM& dm, int IdCarga, const QString& PosoElimi, bool Forzar, QString* error,
                        const DeleteStepReport& paso, const CargaVista* vista)
{
    return borrarEnTransaccion(
        dm, IdCarga, error, paso, vista, [&](QSqlDatabase db, const Carga& c, const std::vector<QVariantMap>& lineas) {
            // Each blistered line holds the cells its own lot filled, so the
            // tablets of a removed cell go back to that lot, once.
            int B = 0;
            for (const QVariantMap& l : lineas)
                if (l.value(QStringLiteral("SPD")).toInt() != 0)
                    ++B;
            int D = 0;
            for (const QVariantMap& l : lineas) {
                if (l.value(QStringLiteral("SPD")).toInt() == 0)
                    continue;
                if (paso)
                    paso(QStringLiteral("linea"));
                const Fraction P = CalcPorcion_toma(l.value(QStringLiteral("MEDICAMENTO")).toString());
                const QString dosis = l.value(QStringLiteral("DOSIS")).toString();
                QString kept;
                bool quedan = false;
                qint64 quitadas = 0, guardadas = 0;
                for (int celda = 0; celda < 28; ++celda) {
                    const int v = qMax(0, CampoPuntoYComa(dosis, celda).trimmed().toInt());
                    const bool fuera = quitar(PosoElimi, celda);
                    (fuera ? quitadas : guardadas) += v;
                    quedan = quedan || (!fuera && v != 0);
                    kept += QString::number(fuera ? 0 : v) + u';';
                }
                devolver(dm, db, c, l, Fraction(quitadas) * P);
                if (!quedan || Forzar) {
                    runQuery(db, QStringLiteral("DELETE FROM RecargaLinea WHERE idRecargaLinea = :id"),
                             {{QStringLiteral("id"), l.value(QStringLiteral("IDRECARGALINEA"))}});
                    ++D;
                } else {
                    runQuery(
                        db,
                        QStringLiteral("UPDATE RecargaLinea SET DOSIS = :d, CANTIDAD = :c WHERE idRecargaLinea = :id"),
                        {{QStringLiteral("d"), kept},
                         {QStringLiteral("c"), double(guardadas)},
                         {QStringLiteral("id"), l.value(QStringLiteral("IDRECARGALINEA"))}});
                }
            }
            retrasarUltimaCarga(db, c.idPaciente, IdCarga, c.inicio, D == B);
            if (paso)
                paso(QStringLiteral("carga"));
            if (D == B) {
                // The lines outside the blister go with the load.
                for (const QVariantMap& l : lineas)
                    if (l.value(QStringLiteral("SPD")).toInt() == 0)
                        devolver(dm, db, c, l);
                borrarFilaCarga(db, IdCarga);
            } else {
                const QString uso = Get_TomasBlister(db, IdCarga);
                updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                           {{QStringLiteral("UsoAlveolo"), uso},
                            {QStringLiteral("FechaFin"), UltimoDiaConTomas(uso, c.inicio)},
                            {QStringLiteral("FechaInicio"), PrimerDiaConTomas(uso, c.inicio)}},
                           QStringLiteral("idRecarga = :rid"), {{QStringLiteral("rid"), IdCarga}});
            }
        });
}

} // namespace qorv
