#include "data/LotsUsed.h"

#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LabelInput.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/PatientStock.h"
#include "data/SqliteStatement.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"

#include <QSqlQuery>

#include <algorithm>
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
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("Medicamento"))
                               + QStringLiteral(" FROM Medicamento WHERE idMedicamento = :m"),
                           {{QStringLiteral("m"), idMedicamento}});
    if (!q.next())
        return {};
    const std::optional<PlanMedication> m = leerMedicamento(q);
    return m ? DescripcionMedicamento(*m, true, LoadSettings::fromPreferences()).corta : QString();
}

QString nombreMedicamento(QSqlDatabase db, int idMedicamento)
{
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT Medicamento, Descripcion FROM Medicamento WHERE idMedicamento = :m"),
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

namespace {

// One rewrite of one load's lines: what its steps share.
struct Reescritura {
    TDM& dm;
    QSqlDatabase db;
    int idRecarga = 0;
    const MemTable& usadas;
    bool gestionInven = false;
};

// The planned lines of one medication and portion, taken out of the load.
struct Planificado {
    std::optional<QVariantMap> modelo; // the first line: the new lines copy its texts and marks
    qint64 porciones = 0; // what they stood for, in portions
    QString celdas; // their cells added up
};

// A part of the new lines: what one lot (or no lot) gave, in portions.
struct LotPart {
    int real;
    QString lote, serie;
    QDate cad;
    qint64 porciones;
    int idInventario;
};

// The used-pills list as the rewrite reads it. Each medicine under the code
// the catalogue holds it by, whichever form the screen had (a console's load
// file and a scanned pack carry the seven-digit national code of a
// six-digit catalogue medicine), so that the load's lines and the patient's
// stock of that medicine are found. A pack read without a lot is a pack of
// no lot ("*****"): it takes its pills from the patient's stock of the
// medicine, as pills that went into a blister must.
MemTable usadasComoCatalogo(QSqlDatabase db, const MemTable& usadas)
{
    MemTable t = usadas.clone();
    const int pais = PaisPreferencias();
    std::map<QString, QString> codigos;
    const auto delCatalogo = [&](const QString& codigo) {
        auto it = codigos.find(codigo);
        if (it == codigos.end()) {
            const std::optional<qint64> id = CodigoEnCatalogo(db, codigo, pais);
            it = codigos.emplace(codigo, id ? QString::number(*id) : codigo).first;
        }
        return it->second;
    };
    for (int i = 0; i < t.rowCount(); ++i) {
        for (const QString& campo : {QStringLiteral("IdMedicamento"), QStringLiteral("IDMedicamentoR")})
            t.setValue(i, campo, delCatalogo(t.value(i, campo).toString().trimmed()));
        if (t.value(i, QStringLiteral("Lote")).toString().trimmed().isEmpty())
            t.setValue(i, QStringLiteral("Lote"), QStringLiteral("*****"));
    }
    return t;
}

// The distinct medication and portion pairs of the used-pills list, in
// first-seen order.
std::vector<std::pair<int, Fraction>> clavesUsadas(const MemTable& usadas)
{
    std::vector<std::pair<int, Fraction>> claves;
    for (int i = 0; i < usadas.rowCount(); ++i) {
        const std::pair<int, Fraction> k{usadas.value(i, QStringLiteral("IdMedicamento")).toInt(),
                                         unidadesExactas(usadas.value(i, QStringLiteral("Porcion")).toDouble())};
        if (std::find(claves.begin(), claves.end(), k) == claves.end())
            claves.push_back(k);
    }
    return claves;
}

// The planned lines of this medication and portion: their cells added up
// (each planned line holds the cells its lot filled) and the portions they
// stand for. Their stock goes back before the lots really used are taken,
// and they are deleted.
Planificado retirarPlanificadas(Reescritura& r, int M, const Fraction& P)
{
    Planificado plan;
    QSqlQuery q = runQuery(r.db,
                           QStringLiteral("SELECT ") + tableColumns(r.db, QStringLiteral("RecargaLinea"))
                               + QStringLiteral(" FROM RecargaLinea WHERE IDRECARGA = :r AND IDMEDICAMENTO = :m "
                                                "ORDER BY idRecargaLinea"),
                           {{QStringLiteral("r"), r.idRecarga}, {QStringLiteral("m"), M}});
    const std::vector<QVariantMap> lineasPlan = filasConsulta(q, ColumnCase::Mayusculas);
    q.finish();
    for (const QVariantMap& l : lineasPlan) {
        if (CalcPorcion_toma(l.value(QStringLiteral("MEDICAMENTO")).toString()) != P)
            continue;
        // The machine fills only the blister's grid: a fifth-take line or one
        // outside the blister is never in its report and stays as planned
        // (merged, its pills would move into grid cells, or out of the list
        // of medication outside the blister).
        if (l.value(QStringLiteral("SPD")).toInt() == 0 || l.value(QStringLiteral("TOMA5")).toInt() != 0)
            continue;
        if (!plan.modelo)
            plan.modelo = l;
        plan.celdas = SumarCeldas(plan.celdas, l.value(QStringLiteral("DOSIS")).toString());
        plan.porciones += PorcionesEnteras(PastillasLinea(l), P);
        if (r.gestionInven)
            DevolverMediInventario(r.dm, l.value(QStringLiteral("IDRECARGALINEA")).toInt());
        runQuery(r.db, QStringLiteral("DELETE FROM RecargaLinea WHERE idRecargaLinea = :id"),
                 {{QStringLiteral("id"), l.value(QStringLiteral("IDRECARGALINEA"))}});
    }
    if (!plan.modelo) {
        // No planned line: the used rows alone describe the lines.
        const QString nombre = nombreMedicamento(r.db, M);
        plan.modelo = QVariantMap{
            {QStringLiteral("IDMEDICAMENTO"), M},
            {QStringLiteral("SPD"), 1},
            {QStringLiteral("TOMA5"), 0},
            {QStringLiteral("MEDICAMENTO"), P == Fraction::whole() ? nombre : P.prefix() + u' ' + nombre}};
    }
    return plan;
}

// Takes up to `resto` portions from the medicine's stock rows in the order
// they came in (the order planning draws on them), whole portions only, so
// that what is taken fills whole cells; each take is a part under the lot
// of the row it came from. Returns what no row held.
qint64 tomarDeSusFilas(Reescritura& r, int M, const Fraction& P, qint64 resto, std::vector<LotPart>& partes)
{
    while (r.gestionInven && resto > 0) {
        StockTaken d;
        const int idInv = DescontarInventario(r.dm, r.idRecarga, M, M, (Fraction(resto) * P).toDouble(),
                                              QStringLiteral("*****"), QString(), FechaSinCaducidad(), d, P);
        const qint64 tomadas = idInv > 0 ? PorcionesEnteras(unidadesExactas(d.Descontado), P) : 0;
        if (tomadas <= 0)
            break;
        partes.push_back({d.DIDMedicamentR > 0 ? d.DIDMedicamentR : M, d.DLote, d.DNserie,
                          d.Dcaducidad.isValid() ? d.Dcaducidad : FechaSinCaducidad(), tomadas, idInv});
        resto -= tomadas;
    }
    return resto;
}

// The lots the machine reports as used for this medication and portion.
// Every pill leaves the stock once: first from the reported lot's own rows;
// what they do not hold (the machine reports the pack it scanned for every
// pill it fills, though the canister may hold the patient's next pack
// too) from the medicine's other rows, under their lots, once every
// reported lot has had its own rows. A lot the patient's stock does not
// hold at all is a pack that is not the patient's (one forced at the
// machine): its pills are recorded and nothing is taken for them. What no
// row holds is recorded under the reported lot, naming no stock row, so
// that a deletion gives back what was taken and no more. `usadasTotal`
// gets the portions reported.
std::vector<LotPart> partesUsadas(Reescritura& r, int M, const Fraction& P, qint64& usadasTotal)
{
    std::vector<LotPart> partes;
    std::vector<LotPart> sobrantes; // of lots whose own rows ran out
    const MemTable& u = r.usadas;
    for (int i = 0; i < u.rowCount(); ++i) {
        if (u.value(i, QStringLiteral("IdMedicamento")).toInt() != M
            || unidadesExactas(u.value(i, QStringLiteral("Porcion")).toDouble()) != P)
            continue;
        const qint64 n = u.value(i, QStringLiteral("Cantidad")).toInt();
        const LotPart usada{u.value(i, QStringLiteral("IDMedicamentoR")).toInt(),
                            u.value(i, QStringLiteral("Lote")).toString(),
                            u.value(i, QStringLiteral("Nserie")).toString(),
                            fechaUsada(u.value(i, QStringLiteral("Caducidad"))),
                            n,
                            -1};
        qint64 falta = n;
        bool suStock = false;
        while (r.gestionInven && falta > 0) {
            StockTaken d;
            const int idInv = DescontarInventario(r.dm, r.idRecarga, M, usada.real, (Fraction(falta) * P).toDouble(),
                                                  usada.lote, usada.serie, usada.cad, d, P);
            const qint64 tomadas = idInv > 0 ? PorcionesEnteras(unidadesExactas(d.Descontado), P) : 0;
            if (tomadas <= 0)
                break;
            LotPart parte = usada;
            parte.porciones = tomadas;
            parte.idInventario = idInv;
            partes.push_back(parte);
            falta -= tomadas;
            suStock = true;
        }
        LotPart parte = usada;
        parte.porciones = falta;
        if (falta > 0 && suStock)
            sobrantes.push_back(parte);
        else if (falta > 0 || n == 0)
            partes.push_back(parte);
        usadasTotal += n;
    }
    for (LotPart& parte : sobrantes) {
        parte.porciones = tomarDeSusFilas(r, M, P, parte.porciones, partes);
        if (parte.porciones > 0)
            partes.push_back(parte);
    }
    return partes;
}

// What was planned but not reported: taken from the stock rows while stock
// is managed, the rest without a lot.
void partesNoReportadas(Reescritura& r, int M, const Fraction& P, qint64 resto, std::vector<LotPart>& partes)
{
    if (resto <= 0)
        return;
    resto = tomarDeSusFilas(r, M, P, resto, partes);
    if (resto > 0)
        partes.push_back({M, QStringLiteral("*****"), QString(), FechaSinCaducidad(), resto, 0});
}

// The new lines: each gets the planned cells its part filled, in cell
// order (the first lot fills the first cells and the next one takes over
// where it runs out). CANTIDAD is the sum of the line's cells.
void insertarLineasNuevas(Reescritura& r, const Planificado& plan, const Fraction& P,
                          const std::vector<LotPart>& partes)
{
    const QVariantMap& modelo = *plan.modelo;
    const bool blister = modelo.value(QStringLiteral("SPD")).toInt() != 0;
    std::vector<qint64> porciones;
    porciones.reserve(partes.size());
    for (const LotPart& p : partes)
        porciones.push_back(p.porciones);
    const std::vector<QString> celdas = blister ? RepartirCeldas(plan.celdas, porciones)
                                                : std::vector<QString>(partes.size(), plan.celdas);
    for (size_t i = 0; i < partes.size(); ++i) {
        const LotPart& p = partes[i];
        QVariantMap n;
        for (const char* c : {"IDMEDICAMENTO", "SPD", "MEDICAMENTO", "POSOLOGIA", "IAVISO", "IAVISOMP", "IAVISOBLI",
                              "LAVISO", "TOMA5", "HORASTOMA", "TTRATA_FIN"})
            n.insert(QString::fromLatin1(c), modelo.value(QString::fromLatin1(c)));
        n.insert(QStringLiteral("IDRECARGA"), r.idRecarga);
        n.insert(QStringLiteral("DOSIS"), blister ? celdas[i] : modelo.value(QStringLiteral("DOSIS")));
        n.insert(QStringLiteral("IDMEDICAMENTOR"), p.real);
        n.insert(QStringLiteral("LOTE"), p.lote);
        n.insert(QStringLiteral("NSERIE"), p.serie);
        n.insert(QStringLiteral("CADUCIDAD"), p.cad);
        n.insert(QStringLiteral("FCADUCIDAD"), TextoCaducidadEtiqueta(p.cad, false));
        n.insert(QStringLiteral("ImChange"), false);
        n.insert(QStringLiteral("CANTIDAD"),
                 blister ? double(qMax(0, SumaLista(celdas[i], nullptr))) : (Fraction(p.porciones) * P).toDouble());
        if (p.idInventario > 0)
            n.insert(QStringLiteral("IDINVENTARIO"), p.idInventario);
        // A part that names a stock row was taken from it.
        n.insert(QStringLiteral("StockTomado"), p.idInventario > 0 ? (Fraction(p.porciones) * P).toDouble() : 0.0);
        n.insert(QStringLiteral("DESCRIPCION"), descripcionCorta(r.db, p.real));
        insertRow(r.db, DatabaseKind::Main, QStringLiteral("RecargaLinea"), n);
    }
}

} // namespace

bool ActRecargaLoteReal(TDM& dm, int IDRecarga, const MemTable& usadas, bool IGestionInven, QString* error,
                        const std::function<void(const QString&)>& antesDePaso)
{
    try {
        const MemTable usadasCatalogo = usadasComoCatalogo(dm.mainDb(), usadas);
        Reescritura r{dm, dm.mainDb(), IDRecarga, usadasCatalogo, IGestionInven};
        const QVariant pac = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :r"),
                                           {{QStringLiteral("r"), IDRecarga}});
        if (pac.isNull()) {
            if (error)
                *error = QStringLiteral("No existe la Recarga: ") + QString::number(IDRecarga);
            return false;
        }
        Transaction t(r.db);
        for (const auto& [M, P] : clavesUsadas(usadasCatalogo)) {
            if (antesDePaso)
                antesDePaso(QStringLiteral("clave"));
            const Planificado plan = retirarPlanificadas(r, M, P);
            // What was used, then what was planned but not reported; each
            // part is a number of portions.
            qint64 usadasTotal = 0;
            std::vector<LotPart> partes = partesUsadas(r, M, P, usadasTotal);
            partesNoReportadas(r, M, P, plan.porciones - usadasTotal, partes);
            insertarLineasNuevas(r, plan, P, partes);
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

namespace {
// What one treatment line should hold after the stock: its tablets and the
// expiry it shows; and what it holds now, as read.
struct CifrasLinea {
    int id = 0;
    double cantidad = 0;
    QDate caducidad;
    QVariant cantidadLeida, caducidadLeida;
};

std::vector<CifrasLinea> cifrasLineas(QSqlDatabase db, int IdPaciente, const QDate& fCarga)
{
    struct Stock {
        Fraction cantidad;
        QDate ultima, ultimaHasta;
    };
    std::map<int, Stock> porMed;
    // Read for every patient of a category and at every blister start: on
    // the statements the connection keeps, as of one moment.
    const SqliteReadTransaction momento(db);
    static const QString stockSql = QStringLiteral(
        "SELECT idMedicamento, CantidadRestante, Caducidad FROM Inventario WHERE idPaciente = ?");
    SqliteStatement q = SqliteStatement::kept(db, stockSql);
    q.bind(0, IdPaciente);
    while (q.next()) {
        Stock& s = porMed[q.toInt(0)];
        s.cantidad += unidadesExactas(q.toDouble(1));
        const QDate c = q.toDate(2);
        if (c.isValid() && (!s.ultima.isValid() || c > s.ultima))
            s.ultima = c;
        if (c.isValid() && c <= fCarga && (!s.ultimaHasta.isValid() || c > s.ultimaHasta))
            s.ultimaHasta = c;
    }
    static const QString lineasSql = QStringLiteral(
        "SELECT id, idMedicamento, Cantidad, Caducidad FROM SPD WHERE idPaciente = ?");
    SqliteStatement l = SqliteStatement::kept(db, lineasSql);
    l.bind(0, IdPaciente);
    std::vector<CifrasLinea> out;
    while (l.next()) {
        CifrasLinea c;
        c.id = l.toInt(0);
        const auto it = porMed.find(l.toInt(1));
        const Fraction cantidad = it == porMed.end() ? Fraction(0) : it->second.cantidad;
        c.caducidad = FechaSinCaducidad();
        if (it != porMed.end())
            c.caducidad = it->second.ultimaHasta.isValid()
                ? it->second.ultimaHasta
                : (it->second.ultima.isValid() ? it->second.ultima : FechaSinCaducidad());
        c.cantidad = std::round(cantidad.toDouble() * 100.0) / 100.0;
        c.cantidadLeida = l.value(2);
        c.caducidadLeida = l.value(3);
        out.push_back(std::move(c));
    }
    return out;
}

// Whether the line holds these figures already, as the update's own test
// ("IS NOT") would find it: a stored number equal to the tablets, the
// expiry stored as the text a date is written as.
bool tieneCifras(const CifrasLinea& c)
{
    const QVariant& n = c.cantidadLeida;
    const bool numero = n.typeId() == QMetaType::Double || n.typeId() == QMetaType::LongLong
        || n.typeId() == QMetaType::Int;
    const QVariant& d = c.caducidadLeida;
    return !n.isNull() && numero && n.toDouble() == c.cantidad && !d.isNull() && d.typeId() == QMetaType::QString
        && d.toString() == dbDate(c.caducidad);
}
} // namespace

void ActualizarInventario(TDM& dm, int IdPaciente, const QDate& fCarga)
{
    QSqlDatabase db = dm.mainDb();
    // Planning again with nothing changed (every blister of a run, every
    // patient of a category) writes nothing: the figures are worked out
    // from a read first, and the write is begun only when a line's differ.
    {
        const std::vector<CifrasLinea> leidas = cifrasLineas(db, IdPaciente, fCarga);
        if (std::all_of(leidas.begin(), leidas.end(), tieneCifras))
            return;
    }
    // The stock is read again where the lines' figures are written: a load
    // saved on another workstation in between would otherwise leave each
    // line showing the tablets it took.
    Transaction t(db);
    for (const CifrasLinea& c : cifrasLineas(db, IdPaciente, fCarga)) {
        // A line that already holds these values is not written.
        runCachedStatement(db,
                           QStringLiteral("UPDATE SPD SET Cantidad = :c, Caducidad = :d WHERE id = :id "
                                          "AND (Cantidad IS NOT :c2 OR Caducidad IS NOT :d2)"),
                           {{QStringLiteral("c"), c.cantidad},
                            {QStringLiteral("d"), c.caducidad},
                            {QStringLiteral("c2"), c.cantidad},
                            {QStringLiteral("d2"), c.caducidad},
                            {QStringLiteral("id"), c.id}});
    }
    t.commit();
}

namespace {
double sumaStock(TDM& dm, int p, int m, const QDate& f, bool caducado)
{
    const QString cond = caducado ? QStringLiteral("Caducidad < :f")
                                  : QStringLiteral("(Caducidad IS NULL OR Caducidad >= :f)");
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
