#include "data/LotsUsed.h"

#include "app/Log.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/LabelInput.h"
#include "data/DoseSchedule.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/PatientStock.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"

#include <QSqlQuery>

#include <cmath>
#include <map>

namespace qorv {
namespace {

QDate fechaUsada(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate();
    const QString t = v.toString().trimmed();
    for (const char* f : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd", "MM/yyyy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    const QDate iso = dbToDate(t);
    return iso.isValid() ? iso : FechaSinCaducidad();
}

// The real medication's short description, as a new line shows it.
QString descripcionCorta(QSqlDatabase db, int idMedicamento)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT * FROM Medicamento WHERE idMedicamento = :m"),
                           {{QStringLiteral("m"), idMedicamento}});
    if (!q.next())
        return {};
    const std::optional<PlanMedication> m = leerMedicamento(q);
    return m ? DescripcionMedicamento(*m, true, AjustesCarga::fromPreferences()).corta : QString();
}

QString nombreMedicamento(QSqlDatabase db, int idMedicamento)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT Medicamento, Descripcion FROM Medicamento WHERE idMedicamento = :m"),
                           {{QStringLiteral("m"), idMedicamento}});
    return q.next() ? q.value(0).toString() + u' ' + q.value(1).toString() : QString();
}

} // namespace

void CreatePastillasUsadasCDS(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IdMedicamento"), FieldType::WideText, 50);
    t.addField(QStringLiteral("IDMedicamentoR"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Lote"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Caducidad"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Nserie"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Porcion"), FieldType::Float);
    t.addField(QStringLiteral("Cantidad"), FieldType::Integer);
    t.createDataSet();
}

bool ActRecargaLoteReal(TDM& dm, int IDRecarga, const MemTable& usadas, bool IGestionInven, QString* error,
                        const std::function<void(const QString&)>& antesDePaso)
{
    QSqlDatabase db = dm.mainDb();
    try {
        const QVariant pac = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :r"),
                                           {{QStringLiteral("r"), IDRecarga}});
        if (pac.isNull()) {
            if (error)
                *error = QStringLiteral("No existe la Recarga: ") + QString::number(IDRecarga);
            return false;
        }
        Transaction t(db);
        // The distinct medication and portion pairs, in first-seen order.
        std::vector<std::pair<int, Fraction>> claves;
        for (int i = 0; i < usadas.rowCount(); ++i) {
            const std::pair<int, Fraction> k{usadas.value(i, QStringLiteral("IdMedicamento")).toInt(),
                                             unidadesExactas(usadas.value(i, QStringLiteral("Porcion")).toDouble())};
            if (std::find(claves.begin(), claves.end(), k) == claves.end())
                claves.push_back(k);
        }
        for (const auto& [M, P] : claves) {
            if (antesDePaso)
                antesDePaso(QStringLiteral("clave"));
            // The planned lines of this medication and portion: their cells
            // added up (each planned line holds the cells its lot filled) and
            // the portions they stand for. Their stock goes back before the
            // lots really used are taken.
            std::optional<QVariantMap> total;
            qint64 planificadas = 0;
            QString celdasPlan;
            QSqlQuery q = runQuery(db,
                                   QStringLiteral("SELECT * FROM RecargaLinea WHERE IDRECARGA = :r AND IDMEDICAMENTO = :m "
                                                  "ORDER BY idRecargaLinea"),
                                   {{QStringLiteral("r"), IDRecarga}, {QStringLiteral("m"), M}});
            const std::vector<QVariantMap> lineasPlan = filasConsulta(q, CasoColumnas::Mayusculas);
            q.finish();
            for (const QVariantMap& l : lineasPlan) {
                if (CalcPorcion_toma(l.value(QStringLiteral("MEDICAMENTO")).toString()) != P)
                    continue;
                // The machine fills only the blister's grid: a fifth-take
                // line or one outside the blister is never in its report and
                // stays as planned (merged, its pills would move into grid
                // cells, or out of the list of medication outside the blister).
                if (l.value(QStringLiteral("SPD")).toInt() == 0 || l.value(QStringLiteral("TOMA5")).toInt() != 0)
                    continue;
                if (!total)
                    total = l;
                const bool blister = l.value(QStringLiteral("SPD")).toInt() != 0;
                if (blister)
                    celdasPlan = SumarCeldas(celdasPlan, l.value(QStringLiteral("DOSIS")).toString());
                planificadas += PorcionesEnteras(PastillasLinea(l), P);
                if (IGestionInven && blister)
                    DevolverMediInventario(dm, l.value(QStringLiteral("IDRECARGALINEA")).toInt());
                runQuery(db, QStringLiteral("DELETE FROM RecargaLinea WHERE idRecargaLinea = :id"),
                         {{QStringLiteral("id"), l.value(QStringLiteral("IDRECARGALINEA"))}});
            }
            if (!total) {
                // No planned line: the used rows alone describe the lines.
                const QString nombre = nombreMedicamento(db, M);
                total = QVariantMap{{QStringLiteral("IDMEDICAMENTO"), M},
                                    {QStringLiteral("SPD"), 1},
                                    {QStringLiteral("TOMA5"), 0},
                                    {QStringLiteral("MEDICAMENTO"),
                                     P == Fraction::whole() ? nombre : P.prefix() + u' ' + nombre}};
            }
            const bool blister = total->value(QStringLiteral("SPD")).toInt() != 0;

            // What was used, then what was planned but not reported; each
            // part is a number of portions.
            struct Parte {
                int real;
                QString lote, serie;
                QDate cad;
                qint64 porciones;
                int idInventario;
            };
            std::vector<Parte> partes;
            qint64 usadasTotal = 0;
            for (int i = 0; i < usadas.rowCount(); ++i) {
                if (usadas.value(i, QStringLiteral("IdMedicamento")).toInt() != M
                    || unidadesExactas(usadas.value(i, QStringLiteral("Porcion")).toDouble()) != P)
                    continue;
                const qint64 n = usadas.value(i, QStringLiteral("Cantidad")).toInt();
                const Parte usada{usadas.value(i, QStringLiteral("IDMedicamentoR")).toInt(),
                                  usadas.value(i, QStringLiteral("Lote")).toString(),
                                  usadas.value(i, QStringLiteral("Nserie")).toString(),
                                  fechaUsada(usadas.value(i, QStringLiteral("Caducidad"))), n, -1};
                // The reported lot is recorded as used whatever the stock
                // says; the part that its stock rows held names them, a part
                // they did not hold names none, so that a deletion gives
                // back what was taken and no more.
                qint64 falta = n;
                while (IGestionInven && falta > 0) {
                    Descuento d;
                    const int idInv = DescontarInventario(dm, IDRecarga, M, usada.real, (Fraction(falta) * P).toDouble(),
                                                          usada.lote, usada.serie, usada.cad, d, P);
                    const qint64 tomadas = idInv > 0 ? PorcionesEnteras(unidadesExactas(d.Descontado), P) : 0;
                    if (tomadas <= 0)
                        break;
                    Parte parte = usada;
                    parte.porciones = tomadas;
                    parte.idInventario = idInv;
                    partes.push_back(parte);
                    falta -= tomadas;
                }
                if (falta > 0 || n == 0) {
                    Parte parte = usada;
                    parte.porciones = falta;
                    partes.push_back(parte);
                }
                usadasTotal += n;
            }
            qint64 resto = planificadas - usadasTotal;
            while (resto > 0) {
                if (IGestionInven) {
                    // Whole portions only, so that what is taken fills whole cells.
                    Descuento d;
                    const int idInv = DescontarInventario(dm, IDRecarga, M, M, (Fraction(resto) * P).toDouble(),
                                                          QStringLiteral("*****"), QString(), FechaSinCaducidad(), d, P);
                    const qint64 tomadas = idInv > 0 ? PorcionesEnteras(unidadesExactas(d.Descontado), P) : 0;
                    if (tomadas > 0) {
                        partes.push_back({d.DIDMedicamentR > 0 ? d.DIDMedicamentR : M, d.DLote, d.DNserie,
                                          d.Dcaducidad.isValid() ? d.Dcaducidad : FechaSinCaducidad(), tomadas, idInv});
                        resto -= tomadas;
                        continue;
                    }
                }
                partes.push_back({M, QStringLiteral("*****"), QString(), FechaSinCaducidad(), resto, 0});
                resto = 0;
            }

            // Each line gets the planned cells its part filled, in cell order:
            // the first lot fills the first cells and the next one takes over
            // where it runs out. CANTIDAD is the sum of the line's cells.
            std::vector<qint64> porciones;
            for (const Parte& p : partes)
                porciones.push_back(p.porciones);
            const std::vector<QString> celdas = blister ? RepartirCeldas(celdasPlan, porciones)
                                                        : std::vector<QString>(partes.size(), celdasPlan);
            for (size_t i = 0; i < partes.size(); ++i) {
                const Parte& p = partes[i];
                QVariantMap n;
                for (const char* c : {"IDMEDICAMENTO", "SPD", "MEDICAMENTO", "POSOLOGIA", "IAVISO", "IAVISOMP",
                                      "IAVISOBLI", "LAVISO", "TOMA5", "HORASTOMA", "TTRATA_FIN"})
                    n.insert(QString::fromLatin1(c), total->value(QString::fromLatin1(c)));
                n.insert(QStringLiteral("IDRECARGA"), IDRecarga);
                n.insert(QStringLiteral("DOSIS"), blister ? celdas[i] : total->value(QStringLiteral("DOSIS")));
                n.insert(QStringLiteral("IDMEDICAMENTOR"), p.real);
                n.insert(QStringLiteral("LOTE"), p.lote);
                n.insert(QStringLiteral("NSERIE"), p.serie);
                n.insert(QStringLiteral("CADUCIDAD"), p.cad);
                n.insert(QStringLiteral("FCADUCIDAD"), TextoCaducidadEtiqueta(p.cad, false));
                n.insert(QStringLiteral("ImChange"), false);
                n.insert(QStringLiteral("CANTIDAD"), blister ? double(qMax(0, SumaLista(celdas[i], nullptr)))
                                                             : (Fraction(p.porciones) * P).toDouble());
                if (p.idInventario > 0)
                    n.insert(QStringLiteral("IDINVENTARIO"), p.idInventario);
                n.insert(QStringLiteral("DESCRIPCION"), descripcionCorta(db, p.real));
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"), n);
            }
        }
        if (antesDePaso)
            antesDePaso(QStringLiteral("commit"));
        t.commit();
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: LOTES: ") + QString::fromUtf8(e.what()));
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

void ActualizarInventario(TDM& dm, int IdPaciente, const QDate& fCarga)
{
    QSqlDatabase db = dm.mainDb();
    struct Stock {
        Fraction cantidad;
        QDate ultima, ultimaHasta;
    };
    std::map<int, Stock> porMed;
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT idMedicamento, CantidadRestante, Caducidad FROM Inventario WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), IdPaciente}});
    while (q.next()) {
        Stock& s = porMed[q.value(0).toInt()];
        s.cantidad += unidadesExactas(q.value(1).toDouble());
        const QDate c = dbToDate(q.value(2));
        if (c.isValid() && (!s.ultima.isValid() || c > s.ultima))
            s.ultima = c;
        if (c.isValid() && c <= fCarga && (!s.ultimaHasta.isValid() || c > s.ultimaHasta))
            s.ultimaHasta = c;
    }
    q.finish();
    Transaction t(db);
    QSqlQuery l = runQuery(db, QStringLiteral("SELECT id, idMedicamento FROM SPD WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), IdPaciente}});
    std::vector<std::pair<int, int>> lineas;
    while (l.next())
        lineas.emplace_back(l.value(0).toInt(), l.value(1).toInt());
    l.finish();
    for (const auto& [id, med] : lineas) {
        auto it = porMed.find(med);
        const Fraction cantidad = it == porMed.end() ? Fraction(0) : it->second.cantidad;
        QDate cad = FechaSinCaducidad();
        if (it != porMed.end())
            cad = it->second.ultimaHasta.isValid() ? it->second.ultimaHasta
                                                   : (it->second.ultima.isValid() ? it->second.ultima : FechaSinCaducidad());
        runQuery(db, QStringLiteral("UPDATE SPD SET Cantidad = :c, Caducidad = :d WHERE id = :id"),
                 {{QStringLiteral("c"), std::round(cantidad.toDouble() * 100.0) / 100.0},
                  {QStringLiteral("d"), cad},
                  {QStringLiteral("id"), id}});
    }
    t.commit();
}

namespace {
double sumaStock(TDM& dm, int p, int m, const QDate& f, bool caducado)
{
    const QString cond = caducado ? QStringLiteral("Caducidad < :f") : QStringLiteral("(Caducidad IS NULL OR Caducidad >= :f)");
    return dm
        .fgleerdato(QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idPaciente = :p "
                                   "AND idMedicamento = :m AND ")
                        + cond,
                    {{QStringLiteral("p"), p}, {QStringLiteral("m"), m}, {QStringLiteral("f"), f.addDays(7)}})
        .toDouble();
}
} // namespace

double GetStockInventario(TDM& dm, int IdPaciente, int IdMedicamento, const QDate& FechaCarga)
{
    return sumaStock(dm, IdPaciente, IdMedicamento, FechaCarga, false);
}

double GetStockInventarioCadu(TDM& dm, int IdPaciente, int IdMedicamento, const QDate& FechaCarga)
{
    return sumaStock(dm, IdPaciente, IdMedicamento, FechaCarga, true);
}

} // namespace qorv
