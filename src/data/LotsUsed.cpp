#include "data/LotsUsed.h"

#include "app/Log.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/DoseSchedule.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/LotsUsedStock.h"
#include "rules/WeekPattern.h"

#include <QSqlQuery>
#include <QSqlRecord>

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
    PlanMedication m;
    m.idMedicamento = idMedicamento;
    m.Medicamento = q.value(QStringLiteral("Medicamento")).toString();
    m.Descripcion = q.value(QStringLiteral("Descripcion")).toString();
    m.DescUsuario = q.value(QStringLiteral("DescUsuario")).toString();
    m.Forma = q.value(QStringLiteral("Forma")).toString();
    m.Color = q.value(QStringLiteral("Color")).toString();
    m.DescNoSPD = q.value(QStringLiteral("DescNoSPD")).toString();
    m.TextPastilla = q.value(QStringLiteral("TextPastilla")).toString();
    m.SPD = q.value(QStringLiteral("SPD")).toInt() != 0;
    m.Comprimido = q.value(QStringLiteral("Comprimido")).toInt() != 0;
    m.Capsula = q.value(QStringLiteral("Capsula")).toInt() != 0;
    if (!q.value(QStringLiteral("Volumen")).isNull())
        m.Volumen = q.value(QStringLiteral("Volumen")).toInt();
    if (!q.value(QStringLiteral("Shape")).isNull())
        m.Shape = q.value(QStringLiteral("Shape")).toInt();
    return DescripcionMedicamento(m, true, PlanningSettings::fromPreferences()).corta;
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
        const int idPaciente = pac.toInt();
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
            // The planned lines of this medication and portion, summed.
            std::optional<QVariantMap> total;
            Fraction planificado(0);
            QSqlQuery q = runQuery(db,
                                   QStringLiteral("SELECT * FROM RecargaLinea WHERE IDRECARGA = :r AND IDMEDICAMENTO = :m "
                                                  "ORDER BY idRecargaLinea"),
                                   {{QStringLiteral("r"), IDRecarga}, {QStringLiteral("m"), M}});
            const std::vector<QVariantMap> planificadas = filasConsulta(q, CasoColumnas::Mayusculas);
            q.finish();
            for (const QVariantMap& l : planificadas) {
                if (CalcPorcion_toma(l.value(QStringLiteral("MEDICAMENTO")).toString()) != P)
                    continue;
                if (!total)
                    total = l;
                planificado += unidadesExactas(l.value(QStringLiteral("CANTIDAD")).toDouble());
                if (IGestionInven && l.value(QStringLiteral("SPD")).toInt() != 0)
                    DevolverStockEnTransaccion(db, idPaciente, l,
                                               unidadesExactas(l.value(QStringLiteral("CANTIDAD")).toDouble()));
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
            auto nuevaLinea = [&](int real, const QString& lote, const QString& serie, const QDate& cad,
                                  const Fraction& cantidad, int idInventario) {
                QVariantMap n;
                for (const char* c : {"IDMEDICAMENTO", "DOSIS", "SPD", "MEDICAMENTO", "POSOLOGIA", "IAVISO", "IAVISOMP",
                                      "IAVISOBLI", "LAVISO", "TOMA5", "HORASTOMA", "TTRATA_FIN"})
                    n.insert(QString::fromLatin1(c), total->value(QString::fromLatin1(c)));
                n.insert(QStringLiteral("IDRECARGA"), IDRecarga);
                n.insert(QStringLiteral("IDMEDICAMENTOR"), real);
                n.insert(QStringLiteral("LOTE"), lote);
                n.insert(QStringLiteral("NSERIE"), serie);
                n.insert(QStringLiteral("CADUCIDAD"), cad);
                n.insert(QStringLiteral("CANTIDAD"), cantidad.toDouble());
                if (idInventario > 0)
                    n.insert(QStringLiteral("IDINVENTARIO"), idInventario);
                n.insert(QStringLiteral("DESCRIPCION"), descripcionCorta(db, real));
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"), n);
            };
            Fraction usado(0);
            for (int i = 0; i < usadas.rowCount(); ++i) {
                if (usadas.value(i, QStringLiteral("IdMedicamento")).toInt() != M
                    || unidadesExactas(usadas.value(i, QStringLiteral("Porcion")).toDouble()) != P)
                    continue;
                const Fraction Q = Fraction(usadas.value(i, QStringLiteral("Cantidad")).toInt()) * P;
                const int real = usadas.value(i, QStringLiteral("IDMedicamentoR")).toInt();
                const QString lote = usadas.value(i, QStringLiteral("Lote")).toString();
                const QString serie = usadas.value(i, QStringLiteral("Nserie")).toString();
                const QDate cad = fechaUsada(usadas.value(i, QStringLiteral("Caducidad")));
                int idInv = -1;
                if (IGestionInven) {
                    Descuento d;
                    idInv = TomarStockEnTransaccion(db, IDRecarga, M, real, Q, lote, serie, cad, d);
                }
                nuevaLinea(real, lote, serie, cad, Q, idInv);
                usado += Q;
            }
            // What was planned but not reported is recorded without a used lot.
            Fraction resto = planificado - usado;
            while (resto > Fraction(0)) {
                if (IGestionInven) {
                    Descuento d;
                    const int idInv = TomarStockEnTransaccion(db, IDRecarga, M, M, resto, QStringLiteral("*****"), QString(),
                                                              FechaSinCaducidad(), d);
                    if (idInv > 0 && d.Descontado > 0) {
                        const Fraction tomado = unidadesExactas(d.Descontado);
                        nuevaLinea(d.DIDMedicamentR > 0 ? d.DIDMedicamentR : M, d.DLote, d.DNserie,
                                   d.Dcaducidad.isValid() ? d.Dcaducidad : FechaSinCaducidad(), tomado, idInv);
                        resto -= tomado;
                        continue;
                    }
                }
                nuevaLinea(M, QStringLiteral("*****"), QString(), FechaSinCaducidad(), resto, 0);
                resto = Fraction(0);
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
