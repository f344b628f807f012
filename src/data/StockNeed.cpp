#include "data/StockNeed.h"

#include "base/Language.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "base/db/Database.h"
#include "data/LoadPlanning.h"
#include "rules/WeekPattern.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace qorv {
namespace {

const QString F_IdPaciente = QStringLiteral("IdPaciente");
const QString F_IdMedicamento = QStringLiteral("IdMedicamento");

Fraction fr(const QVariant& v)
{
    return unidadesExactas(v.toDouble());
}

struct CatalogueRow {
    bool encontrado = false;
    QString nombre;
    int unidades = 0;
};

CatalogueRow leerCatalogo(TDM& dm, int id)
{
    CatalogueRow c;
    const auto r = dm.rows(QStringLiteral("SELECT Medicamento, Descripcion, DescUsuario, Unidades FROM Medicamento "
                                          "WHERE idMedicamento = :id"),
                           {{QStringLiteral("id"), id}});
    if (r.empty())
        return c;
    const QVariantMap& m = r.front();
    c.encontrado = true;
    c.nombre = MediDescri(m.value(QStringLiteral("Medicamento")).toString(), m.value(QStringLiteral("Descripcion")).toString(),
                          m.value(QStringLiteral("DescUsuario")).toString());
    c.unidades = m.value(QStringLiteral("Unidades")).toInt();
    return c;
}

// The patient's day after the last load's week, today when none or later.
QDate diaInicio(const QVariant& inicio, const QVariant& ultimaCarga, const QDate& hoy)
{
    QDate d;
    if (!inicio.isNull() && inicio.isValid())
        d = inicio.toDate().isValid() ? inicio.toDate() : QDate::fromString(inicio.toString(), QStringLiteral("dd/MM/yyyy"));
    else if (!ultimaCarga.isNull())
        d = dbToDate(ultimaCarga).addDays(7);
    if (!d.isValid() || hoy > d)
        d = hoy;
    return d;
}

// The position of a summary row by its key: the summaries append to an
// unindexed table, so a position once given stays; a linear locate per need
// row made the summaries quadratic in the rows of a care home.
class Posiciones {
public:
    int find(const QString& clave) const { return m_pos.value(clave, -1); }
    void add(const QString& clave, int pos) { m_pos.insert(clave, pos); }

private:
    QHash<QString, int> m_pos;
};

QString clave(std::initializer_list<QVariant> valores)
{
    QString k;
    for (const QVariant& v : valores) {
        k += v.toString();
        k += QChar(0x1f);
    }
    return k;
}

void campos(MemTable& t, std::initializer_list<std::pair<const char*, FieldType>> fs)
{
    t.clearFields();
    for (const auto& f : fs)
        t.addField(QLatin1String(f.first), f.second, f.second == FieldType::Text ? 255 : 0);
    t.createDataSet();
}

} // namespace

QString SinMarcasPorcion(const QString& nombre)
{
    static const QRegularExpression marcas(QStringLiteral("\\((1/2|1/3|1/4|1/8)\\) "),
                                           QRegularExpression::CaseInsensitiveOption);
    QString s = nombre;
    return s.remove(marcas);
}

void CrearTablaPacientesSeleccion(MemTable& t)
{
    campos(t, {{"IdPaciente", FieldType::Integer}, {"RefPaciente", FieldType::Text}, {"DNI", FieldType::Text},
               {"Nombre", FieldType::Text}, {"Categoria", FieldType::Text}, {"Selected", FieldType::Boolean}});
}

void CrearTablaStockTrabajo(MemTable& t)
{
    campos(t, {{"IdPaciente", FieldType::Integer}, {"IdMedicamento", FieldType::Integer},
               {"IdMedicamentoR", FieldType::Integer}, {"Lote", FieldType::Text}, {"Cantidad", FieldType::Float},
               {"Caducidad", FieldType::DateTime}, {"NSerie", FieldType::Text}});
}

void CrearTablaNecesidades(MemTable& t)
{
    campos(t, {{"Fecini", FieldType::DateTime}, {"Fecfin", FieldType::DateTime}, {"IdPaciente", FieldType::Integer},
               {"IdMedicamento", FieldType::Integer}, {"Nombre", FieldType::Text}, {"Medicamento", FieldType::Text},
               {"CantInv", FieldType::Float}, {"CantNeed", FieldType::Float}, {"Porcion", FieldType::Float},
               {"RefPaciente", FieldType::Text}, {"NCarga", FieldType::Integer}, {"Porciones", FieldType::Integer},
               {"Faltan", FieldType::Float}, {"Categoria", FieldType::Text}, {"DNI", FieldType::Text}});
}

void CrearTablaNecesidadPorCarga(MemTable& t)
{
    campos(t, {{"Fecini", FieldType::DateTime}, {"Fecfin", FieldType::DateTime}, {"IdPaciente", FieldType::Integer},
               {"IdMedicamento", FieldType::Integer}, {"Nombre", FieldType::Text}, {"Medicamento", FieldType::Text},
               {"CantInv", FieldType::Float}, {"CantNeed", FieldType::Float}, {"Porcion", FieldType::Float},
               {"RefPaciente", FieldType::Text}, {"NCarga", FieldType::Integer}, {"Porciones", FieldType::Integer},
               {"Faltan", FieldType::Float}, {"Categoria", FieldType::Text}});
}

void CrearTablaFaltasPaciente(MemTable& t)
{
    campos(t, {{"Fecini", FieldType::DateTime}, {"Fecfin", FieldType::DateTime}, {"IdPaciente", FieldType::Integer},
               {"IdMedicamento", FieldType::Integer}, {"Nombre", FieldType::Text}, {"Medicamento", FieldType::Text},
               {"CantInv", FieldType::Float}, {"CantNeed", FieldType::Float}, {"RefPaciente", FieldType::Text},
               {"NCarga", FieldType::Integer}, {"Faltan", FieldType::Float}, {"Categoria", FieldType::Text},
               {"DNI", FieldType::Text}, {"Cajas", FieldType::Float}});
}

void CrearTablaCajasMedicamento(MemTable& t)
{
    campos(t, {{"IdMedicamento", FieldType::Integer}, {"Medicamento", FieldType::Text}, {"Faltan", FieldType::Float},
               {"Cajas", FieldType::Float}});
}

void CrearTablaResumenMedicamento(MemTable& t)
{
    campos(t, {{"IdMedicamento", FieldType::Text}, {"Medicamento", FieldType::Text}, {"Faltan", FieldType::Float},
               {"Cajas", FieldType::Float}});
}

void CrearTablaFaltasPacientesMedicamento(MemTable& t)
{
    campos(t, {{"IdPaciente", FieldType::Integer}, {"RefPaciente", FieldType::Text}, {"Nombre", FieldType::Text},
               {"Categoria", FieldType::Text}, {"Faltan", FieldType::Float}, {"Cajas", FieldType::Float}});
}

void CrearTablaReparto(MemTable& t)
{
    campos(t, {{"IdPaciente", FieldType::Integer}, {"IdMedicamento", FieldType::Integer},
               {"IdMedicamentoR", FieldType::Integer}, {"Unidades", FieldType::Float}, {"Cajas", FieldType::Integer},
               {"Caducidad", FieldType::DateTime}, {"FechaAsignacion", FieldType::DateTime},
               {"RefPaciente", FieldType::Text}, {"Nombre", FieldType::Text}, {"Medicamento", FieldType::Text},
               {"MedicamentoR", FieldType::Text}, {"Lote", FieldType::Text}, {"Categoria", FieldType::Text},
               {"NSerie", FieldType::Text}});
}

namespace {

// A field's position, found once for a whole table instead of by name for
// every row; a table without it is refused as a lookup by name refuses it.
int campo(const MemTable& t, const QString& nombre)
{
    const int i = t.fieldIndex(nombre);
    if (i < 0)
        throw std::out_of_range(QStringLiteral("%1: field '%2' not found").arg(t.name(), nombre).toStdString());
    return i;
}

// A lot of the patient's own stock while its need is covered.
struct LoteTrabajo {
    int idPaciente = 0;
    int idMedicamento = 0;
    QVariant idMedicamentoReal;
    QString lote, nserie;
    QDate caducidad; // null: no expiry
    double cantidad = 0;
};

// A need row of one patient before it is covered.
struct NecesidadFila {
    int idMedicamento = 0;
    QVariant iniSemana, finSemana;
    QDate fin;
    QString medicamento;
    double porcion = 0;
    double cantNeed = 0;
    double cantInv = 0;
    int porciones = 0;
    int nCarga = 0;
};

} // namespace

void CalcularNecesidadesInventario(TDM& dm, int semanas, const QVariant& inicio, const MemTable& pacientes,
                                   MemTable& necesidades, MemTable& stockTrabajo, const QDate& hoy,
                                   std::vector<PlanProblem>* problemas)
{
    if (!necesidades.isActive())
        CrearTablaNecesidades(necesidades);
    necesidades.clearFilter();
    necesidades.clearIndex();
    necesidades.emptyDataSet();
    if (!stockTrabajo.isActive())
        CrearTablaStockTrabajo(stockTrabajo);
    int nCarga = 1;
    LoadSettings ajustes = LoadSettings::fromPreferences();
    ajustes.iCarporLote = 0; // the need is covered below from the working copy

    // A care home computes thousands of need rows: every field is found once.
    const int pSel = campo(pacientes, QStringLiteral("Selected")), pId = campo(pacientes, F_IdPaciente),
              pCat = campo(pacientes, QStringLiteral("Categoria"));
    const int nMed = campo(necesidades, F_IdMedicamento), nIni = campo(necesidades, QStringLiteral("Fecini")),
              nFin = campo(necesidades, QStringLiteral("Fecfin")), nPac = campo(necesidades, F_IdPaciente),
              nNom = campo(necesidades, QStringLiteral("Nombre")), nRef = campo(necesidades, QStringLiteral("RefPaciente")),
              nCat = campo(necesidades, QStringLiteral("Categoria")), nDni = campo(necesidades, QStringLiteral("DNI")),
              nMedNom = campo(necesidades, QStringLiteral("Medicamento")),
              nPorcion = campo(necesidades, QStringLiteral("Porcion")),
              nNeed = campo(necesidades, QStringLiteral("CantNeed")), nInv = campo(necesidades, QStringLiteral("CantInv")),
              nPorciones = campo(necesidades, QStringLiteral("Porciones")),
              nNCarga = campo(necesidades, QStringLiteral("NCarga")), nFaltan = campo(necesidades, QStringLiteral("Faltan"));

    // Weeks mostly start on the same days for every patient: each start of
    // day is a local-time conversion, made once per date.
    std::map<qint64, QVariant> inicios;
    const auto inicioDia = [&](const QDate& d) {
        auto it = inicios.find(d.toJulianDay());
        if (it == inicios.end())
            it = inicios.emplace(d.toJulianDay(), QVariant(d.startOfDay())).first;
        return it->second;
    };
    // The working stock the table shows is the last computed patient's.
    std::vector<LoteTrabajo> stock;
    bool algunPaciente = false;
    for (int p = 0; p < pacientes.rowCount(); ++p) {
        if (!pacientes.value(p, pSel).toBool())
            continue;
        const int id = pacientes.value(p, pId).toInt();
        QVariant nombre, ref, dni, ultimaCarga;
        {
            QSqlQuery& q = runCachedStatement(dm.mainDb(),
                                              QStringLiteral("SELECT Nombre, refPaciente, DNI, FechaUltimaCargaRealizada "
                                                             "FROM Paciente WHERE idPaciente = :id"),
                                              {{QStringLiteral("id"), id}});
            const bool hay = q.next();
            if (hay) {
                nombre = q.value(0);
                ref = q.value(1);
                dni = q.value(2);
                ultimaCarga = q.value(3);
            }
            q.finish();
            if (!hay)
                continue;
        }
        algunPaciente = true;
        const QVariant categoria = pacientes.value(p, pCat);
        const QDate desde = diaInicio(inicio, ultimaCarga, hoy);
        const PatientPlanData datos = LeerDatosPlanificacion(dm, id);
        const bool conStock = datos.patient.keepsStock();

        stock.clear();
        for (const PlanStockRow& r : datos.stock) {
            if (r.idPaciente != id || !r.CantidadRestante || *r.CantidadRestante < 0)
                continue;
            stock.push_back({r.idPaciente, r.idMedicamento,
                             r.idMedicamentoReal ? QVariant(*r.idMedicamentoReal) : QVariant(), r.Lote, r.NSerie,
                             r.Caducidad, *r.CantidadRestante});
        }

        std::vector<NecesidadFila> nuevas;
        for (int w = 0; w < semanas; ++w) {
            const QDate a = desde.addDays(7 * w);
            const QDate b = a.addDays(6);
            const QVariant iniSemana = inicioDia(a);
            const QVariant finSemana = inicioDia(b);
            TRecarga carga;
            const PlanOutcome plan = PlanificarRecarga(carga, datos, a, b, 0, ajustes);
            if (problemas)
                for (const PlanProblem& pr : plan.problems)
                    if (std::none_of(problemas->cbegin(), problemas->cend(),
                                     [&](const PlanProblem& x) { return x.idSPD == pr.idSPD && x.reason == pr.reason; }))
                        problemas->push_back(pr);
            for (const TDosisPtr& d : carga.Doses()) {
                if (!d->SPD || d->TotalPills <= 0)
                    continue;
                if (d->Porcion <= Fraction(0)) {
                    // Stock cannot be counted in portions of nothing: the
                    // dose is named instead of counted as no need.
                    if (problemas
                        && std::none_of(problemas->cbegin(), problemas->cend(), [&](const PlanProblem& x) {
                               return x.idSPD == d->idSPD && x.idMedicamento == d->idMedicamento;
                           }))
                        problemas->push_back({d->idSPD, d->idMedicamento, d->ProductName,
                                              Lng(QStringLiteral("ERR_PORCION_INCORRECTA"),
                                                  QStringLiteral("LA PORCION DE LA DOSIS ES 0"))});
                    continue;
                }
                NecesidadFila n;
                n.idMedicamento = d->idMedicamento;
                n.iniSemana = iniSemana;
                n.finSemana = finSemana;
                n.fin = b;
                n.medicamento = d->ProductName;
                n.porcion = d->Porcion.toDouble();
                n.cantNeed = (Fraction(d->TotalPills) * d->Porcion).toDouble();
                n.porciones = d->TotalPills;
                n.nCarga = nCarga++;
                nuevas.push_back(std::move(n));
            }
        }

        // Cover each need row, in creation order, from the working stock.
        // Quantities go through the same decimals the table keeps.
        for (NecesidadFila& n : nuevas) {
            const Fraction necesita = unidadesExactas(n.cantNeed);
            if (!conStock) {
                n.cantInv = necesita.toDouble();
                continue;
            }
            const Fraction porcion = unidadesExactas(n.porcion);
            Fraction h = necesita;
            Fraction cubierto;
            for (std::size_t s = 0; s < stock.size() && h > Fraction(0);) {
                LoteTrabajo& l = stock[s];
                if (l.idMedicamento != n.idMedicamento) {
                    ++s;
                    continue;
                }
                Fraction cantidad = unidadesExactas(l.cantidad);
                Fraction u = Fraction(PorcionesEnteras(cantidad, porcion)) * porcion;
                if (l.caducidad.isValid() && n.fin > l.caducidad)
                    u = Fraction(0);
                if (h >= u) {
                    cantidad -= u;
                    h -= u;
                    cubierto += u;
                } else {
                    cantidad -= h;
                    cubierto += h;
                    h = Fraction(0);
                }
                if (cantidad.isZero()) {
                    stock.erase(stock.begin() + std::ptrdiff_t(s));
                    continue;
                }
                l.cantidad = cantidad.toDouble();
                ++s;
            }
            n.cantInv = cubierto.toDouble();
        }

        for (const NecesidadFila& n : nuevas) {
            std::vector<QVariant> v(std::size_t(necesidades.fieldCount()));
            v[std::size_t(nMed)] = n.idMedicamento;
            v[std::size_t(nIni)] = n.iniSemana;
            v[std::size_t(nFin)] = n.finSemana;
            v[std::size_t(nPac)] = id;
            v[std::size_t(nNom)] = nombre;
            v[std::size_t(nRef)] = ref;
            v[std::size_t(nCat)] = categoria;
            v[std::size_t(nDni)] = dni;
            v[std::size_t(nMedNom)] = n.medicamento;
            v[std::size_t(nPorcion)] = n.porcion;
            v[std::size_t(nNeed)] = n.cantNeed;
            v[std::size_t(nInv)] = n.cantInv;
            v[std::size_t(nPorciones)] = n.porciones;
            v[std::size_t(nNCarga)] = n.nCarga;
            v[std::size_t(nFaltan)] = (unidadesExactas(n.cantNeed) - unidadesExactas(n.cantInv)).toDouble();
            necesidades.appendValues(std::move(v));
        }
    }
    if (algunPaciente) {
        stockTrabajo.emptyDataSet();
        for (const LoteTrabajo& l : stock)
            stockTrabajo.append({{F_IdPaciente, l.idPaciente},
                                 {F_IdMedicamento, l.idMedicamento},
                                 {QStringLiteral("IdMedicamentoR"), l.idMedicamentoReal},
                                 {QStringLiteral("Cantidad"), l.cantidad},
                                 {QStringLiteral("Lote"), l.lote},
                                 {QStringLiteral("NSerie"), l.nserie},
                                 {QStringLiteral("Caducidad"), l.caducidad.isValid() ? QVariant(l.caducidad.startOfDay()) : QVariant()}});
    }
    necesidades.setIndex({QStringLiteral("NCarga")});
}

namespace {

// Rows of `origen` summed into `destino` by a key: the first row of a key
// is copied (every field of `origen` but `sin`, which `destino` must have,
// NCarga numbered anew, `extra` set), later ones add their CantInv,
// CantNeed and Faltan as exact units, widen Fecini..Fecfin and, when both
// tables have it, add Porciones. The sums are made on the rows' values
// before any is stored, as storing them in turn would give them; only the
// rows `conservar` keeps are stored, in the order their keys first came.
template <class Clave, class ClaveDe, class Conservar>
void sumarPorClave(const MemTable& origen, MemTable& destino, std::initializer_list<const char*> sin,
                   const std::vector<std::pair<QString, QVariant>>& extra, ClaveDe claveDe, Conservar conservar)
{
    // Where each kept field of a row goes.
    std::vector<std::pair<int, int>> copia;
    for (int f = 0; f < origen.fieldCount(); ++f) {
        const QString& nombre = origen.field(f).name;
        if (std::any_of(sin.begin(), sin.end(), [&](const char* x) { return nombre == QLatin1String(x); }))
            continue;
        copia.emplace_back(f, campo(destino, nombre));
    }
    const int dNCarga = campo(destino, QStringLiteral("NCarga"));
    std::vector<std::pair<int, QVariant>> extras;
    for (const auto& [nombre, valor] : extra)
        extras.emplace_back(campo(destino, nombre), valor);
    struct Suma {
        int o, d;
    };
    std::vector<Suma> sumas;
    for (const char* f : {"CantInv", "CantNeed", "Faltan"})
        sumas.push_back({campo(origen, QLatin1String(f)), campo(destino, QLatin1String(f))});
    const int oPorciones = origen.fieldIndex(QStringLiteral("Porciones"));
    const int dPorciones = destino.fieldIndex(QStringLiteral("Porciones"));
    const bool conPorciones = oPorciones >= 0 && dPorciones >= 0
        && std::none_of(sin.begin(), sin.end(), [](const char* x) { return QLatin1String(x) == QLatin1String("Porciones"); });
    const int oIni = campo(origen, QStringLiteral("Fecini")), dIni = campo(destino, QStringLiteral("Fecini"));
    const int oFin = campo(origen, QStringLiteral("Fecfin")), dFin = campo(destino, QStringLiteral("Fecfin"));

    int grupo = 0;
    std::map<Clave, std::size_t> posiciones;
    std::vector<std::vector<QVariant>> filas;
    for (int i = 0; i < origen.rowCount(); ++i) {
        const Clave k = claveDe(i);
        const auto it = posiciones.find(k);
        if (it == posiciones.end()) {
            std::vector<QVariant> v(std::size_t(destino.fieldCount()));
            for (const auto& [o, d] : copia)
                v[std::size_t(d)] = origen.value(i, o);
            v[std::size_t(dNCarga)] = ++grupo;
            for (const auto& [d, valor] : extras)
                v[std::size_t(d)] = valor;
            posiciones.emplace(k, filas.size());
            filas.push_back(std::move(v));
            continue;
        }
        std::vector<QVariant>& v = filas[it->second];
        for (const Suma& s : sumas)
            v[std::size_t(s.d)] = (fr(v[std::size_t(s.d)]) + fr(origen.value(i, s.o))).toDouble();
        if (conPorciones)
            v[std::size_t(dPorciones)] = v[std::size_t(dPorciones)].toInt() + origen.value(i, oPorciones).toInt();
        const QVariant ini = origen.value(i, oIni);
        if (ini.toDateTime() < v[std::size_t(dIni)].toDateTime())
            v[std::size_t(dIni)] = ini;
        const QVariant fin = origen.value(i, oFin);
        if (fin.toDateTime() > v[std::size_t(dFin)].toDateTime())
            v[std::size_t(dFin)] = fin;
    }
    for (std::vector<QVariant>& v : filas)
        if (conservar(v))
            destino.appendValues(std::move(v));
}

} // namespace

void AgruparNecesidadesPorCarga(MemTable& necesidades, MemTable& porCarga)
{
    if (!porCarga.isActive())
        CrearTablaNecesidadPorCarga(porCarga);
    porCarga.clearFilter();
    porCarga.clearIndex();
    porCarga.emptyDataSet();
    necesidades.setIndex({QStringLiteral("NCarga")});
    const int pac = campo(necesidades, F_IdPaciente), med = campo(necesidades, F_IdMedicamento),
              porcion = campo(necesidades, QStringLiteral("Porcion"));
    sumarPorClave<std::tuple<int, int, double>>(
        necesidades, porCarga, {"DNI", "NCarga"}, {},
        [&](int i) {
            return std::tuple<int, int, double>(necesidades.value(i, pac).toInt(), necesidades.value(i, med).toInt(),
                                                necesidades.value(i, porcion).toDouble());
        },
        [](const std::vector<QVariant>&) { return true; });
    porCarga.setIndex({QStringLiteral("NCarga")});
}

void CalcularNecesidadesPaciente(TDM& dm, const MemTable& necesidades, MemTable& faltas)
{
    if (!faltas.isActive())
        CrearTablaFaltasPaciente(faltas);
    faltas.clearFilter();
    faltas.clearIndex();
    faltas.emptyDataSet();
    const int pac = campo(necesidades, F_IdPaciente), med = campo(necesidades, F_IdMedicamento);
    const int fMed = campo(faltas, F_IdMedicamento), fNombre = campo(faltas, QStringLiteral("Medicamento")),
              fFaltan = campo(faltas, QStringLiteral("Faltan")), fCajas = campo(faltas, QStringLiteral("Cajas"));
    // Only what is missing is listed.
    sumarPorClave<std::pair<int, int>>(
        necesidades, faltas, {"Porcion", "Porciones", "NCarga"}, {{QStringLiteral("Cajas"), 0.0}},
        [&](int i) {
            return std::pair<int, int>(necesidades.value(i, pac).toInt(), necesidades.value(i, med).toInt());
        },
        [&](const std::vector<QVariant>& v) { return !fr(v[std::size_t(fFaltan)]).isZero(); });
    std::map<int, CatalogueRow> cache;
    for (int i = 0; i < faltas.rowCount(); ++i) {
        const int med = faltas.value(i, fMed).toInt();
        auto it = cache.find(med);
        if (it == cache.end())
            it = cache.emplace(med, leerCatalogo(dm, med)).first;
        const CatalogueRow& c = it->second;
        if (!c.encontrado)
            continue;
        faltas.setValue(i, fNombre, c.nombre);
        const double faltan = faltas.value(i, fFaltan).toDouble();
        double cajas = 0;
        if (c.unidades != 0) {
            const qint64 q = qint64(std::trunc(faltan / double(c.unidades) * 10000.0));
            cajas = double(q / 10000 + (q % 10000 > 0 ? 1 : 0));
        }
        if (faltan > 0 && cajas == 0)
            cajas = 1;
        faltas.setValue(i, fCajas, cajas);
    }
}

namespace {

// Empties a summary table, made by `create` first when it has not been.
void vaciarResumen(MemTable& t, void (*create)(MemTable&))
{
    if (!t.isActive())
        create(t);
    t.clearFilter();
    t.clearIndex();
    t.emptyDataSet();
}

// Adds to a summary row the missing units (summed as exact units) and the
// boxes.
class SumaResumen {
public:
    explicit SumaResumen(MemTable& t)
        : m_t(t), m_faltan(campo(t, QStringLiteral("Faltan"))), m_cajas(campo(t, QStringLiteral("Cajas")))
    {
    }
    void operator()(int pos, const QVariant& faltan, double cajas)
    {
        m_t.setValue(pos, m_faltan, (fr(m_t.value(pos, m_faltan)) + fr(faltan)).toDouble());
        m_t.setValue(pos, m_cajas, m_t.value(pos, m_cajas).toDouble() + cajas);
    }

private:
    MemTable& m_t;
    int m_faltan, m_cajas;
};

void sumarAResumen(MemTable& t, int pos, const QVariant& faltan, double cajas)
{
    SumaResumen sumar(t);
    sumar(pos, faltan, cajas);
}

// One row per medication of `filas`: its name without portion marks, the
// sum of `campo` and, with `conCajas`, of the boxes (else none). The first
// row of a medication takes the quantity as it stands, or as exact units
// when `exactaPrimera`.
void cajasPorMedicamento(const MemTable& filas, MemTable& cajas, const QString& campo, bool conCajas, bool exactaPrimera)
{
    vaciarResumen(cajas, CrearTablaCajasMedicamento);
    Posiciones posiciones;
    const int oMed = qorv::campo(filas, F_IdMedicamento), oCantidad = qorv::campo(filas, campo),
              oNombre = qorv::campo(filas, QStringLiteral("Medicamento"));
    const int oCajas = conCajas ? qorv::campo(filas, QStringLiteral("Cajas")) : -1;
    for (int i = 0; i < filas.rowCount(); ++i) {
        const QVariant med = filas.value(i, oMed);
        const QVariant cantidad = filas.value(i, oCantidad);
        const double cajasFila = conCajas ? filas.value(i, oCajas).toDouble() : 0.0;
        const int pos = posiciones.find(med.toString());
        if (pos >= 0) {
            sumarAResumen(cajas, pos, cantidad, cajasFila);
            continue;
        }
        posiciones.add(med.toString(), cajas.rowCount());
        cajas.append({{F_IdMedicamento, med},
                      {QStringLiteral("Medicamento"), SinMarcasPorcion(filas.value(i, oNombre).toString())},
                      {QStringLiteral("Faltan"), exactaPrimera ? fr(cantidad).toDouble() : cantidad.toDouble()},
                      {QStringLiteral("Cajas"), cajasFila}});
    }
}

} // namespace

void ResumenCajasMedicamento(const MemTable& faltas, MemTable& cajas)
{
    cajasPorMedicamento(faltas, cajas, QStringLiteral("Faltan"), true, false);
}

void ResumenCajasNecesidad(const MemTable& necesidades, MemTable& cajas)
{
    cajasPorMedicamento(necesidades, cajas, QStringLiteral("CantNeed"), false, true);
}

void ResumenPorMedicamento(const MemTable& necesidades, MemTable& resumen)
{
    vaciarResumen(resumen, CrearTablaResumenMedicamento);
    Posiciones posiciones;
    const int nMed = campo(necesidades, F_IdMedicamento), nNombre = campo(necesidades, QStringLiteral("Medicamento")),
              nNeed = campo(necesidades, QStringLiteral("CantNeed")), nPorciones = campo(necesidades, QStringLiteral("Porciones"));
    SumaResumen sumar(resumen);
    for (int i = 0; i < necesidades.rowCount(); ++i) {
        const QString med = necesidades.value(i, nMed).toString();
        const QString nombre = necesidades.value(i, nNombre).toString();
        const QString k = clave({med, nombre});
        int pos = posiciones.find(k);
        if (pos < 0)
            posiciones.add(k, pos = resumen.append({{F_IdMedicamento, med}, {QStringLiteral("Medicamento"), nombre},
                                                    {QStringLiteral("Faltan"), 0.0}, {QStringLiteral("Cajas"), 0.0}}));
        sumar(pos, necesidades.value(i, nNeed), necesidades.value(i, nPorciones).toDouble());
    }
}

void ResumenPorGrupoHomogeneo(TDM& dm, const MemTable& necesidades, MemTable& resumen)
{
    vaciarResumen(resumen, CrearTablaResumenMedicamento);
    Posiciones posiciones;
    std::map<int, std::vector<QVariantMap>> cache;
    const int nMed = campo(necesidades, F_IdMedicamento), nNombre = campo(necesidades, QStringLiteral("Medicamento")),
              nNeed = campo(necesidades, QStringLiteral("CantNeed")), nPorciones = campo(necesidades, QStringLiteral("Porciones"));
    SumaResumen sumar(resumen);
    for (int i = 0; i < necesidades.rowCount(); ++i) {
        const QString nombreNecesidad = necesidades.value(i, nNombre).toString();
        const QString cabeza = nombreNecesidad.left(5);
        const QString marca = (cabeza == QLatin1String("(1/2)") || cabeza == QLatin1String("(1/4)")
                               || cabeza == QLatin1String("(1/8)") || cabeza == QLatin1String("(1/3)"))
            ? cabeza
            : QString();
        const int med = necesidades.value(i, nMed).toInt();
        auto it = cache.find(med);
        if (it == cache.end())
            it = cache.emplace(med, dm.rows(QStringLiteral("SELECT A.IDAgruAgru, A.DescAgruAgru FROM MediAgru A "
                                                           "INNER JOIN Medicamento M ON A.IDMedAgru = M.IDMedAgru "
                                                           "WHERE M.idMedicamento = :id"),
                                            {{QStringLiteral("id"), med}}))
                     .first;
        QString clave;
        QString nombre;
        if (!it->second.empty()) {
            clave = it->second.back().value(QStringLiteral("IDAgruAgru")).toString();
            nombre = marca + u' ' + it->second.back().value(QStringLiteral("DescAgruAgru")).toString();
        } else {
            clave = QString::number(med);
            nombre = nombreNecesidad;
        }
        if (clave.isEmpty())
            continue;
        const QString k = qorv::clave({clave, nombre});
        int pos = posiciones.find(k);
        if (pos < 0)
            posiciones.add(k, pos = resumen.append({{F_IdMedicamento, clave}, {QStringLiteral("Medicamento"), nombre},
                                                    {QStringLiteral("Faltan"), 0.0}, {QStringLiteral("Cajas"), 0.0}}));
        sumar(pos, necesidades.value(i, nNeed), necesidades.value(i, nPorciones).toDouble());
    }
}

void ResumenPacientesMedicamento(int idMedicamento, const MemTable& faltas, MemTable& pacientes)
{
    if (!pacientes.isActive())
        CrearTablaFaltasPacientesMedicamento(pacientes);
    pacientes.emptyDataSet();
    for (int i = 0; i < faltas.rowCount(); ++i) {
        if (faltas.value(i, F_IdMedicamento).toInt() != idMedicamento)
            continue;
        const QVariant pac = faltas.value(i, F_IdPaciente);
        int pos = pacientes.locate({F_IdPaciente}, {pac});
        if (pos < 0)
            pos = pacientes.append({{F_IdPaciente, pac},
                                    {QStringLiteral("RefPaciente"), faltas.value(i, QStringLiteral("RefPaciente"))},
                                    {QStringLiteral("Nombre"), faltas.value(i, QStringLiteral("Nombre"))},
                                    {QStringLiteral("Categoria"), faltas.value(i, QStringLiteral("Categoria"))},
                                    {QStringLiteral("Faltan"), 0.0}, {QStringLiteral("Cajas"), 0.0}});
        sumarAResumen(pacientes, pos, faltas.value(i, QStringLiteral("Faltan")), faltas.value(i, QStringLiteral("Cajas")).toDouble());
    }
}

bool RepartirInventarioPacientes(TDM& dm, MemTable& pacientes, int necesitado, int recibido, int maxCajas,
                                 const QString& lote, const QDate& caducidad, bool mantenerNoServidos,
                                 MemTable& reparto, QString* error)
{
    const CatalogueRow n = leerCatalogo(dm, necesitado);
    const CatalogueRow r = leerCatalogo(dm, recibido);
    if (n.unidades <= 0 || r.unidades <= 0) {
        // The message names the medication to complete in the catalogue.
        const CatalogueRow& sin = n.unidades <= 0 ? n : r;
        const int id = n.unidades <= 0 ? necesitado : recibido;
        if (error)
            *error = Lng(QStringLiteral("ERR_MEDICAMENTO_SIN_UNIDADES"),
                         QStringLiteral("EL MEDICAMENTO NO TIENE UNIDADES POR CAJA"))
                + QStringLiteral(": ") + QString::number(id) + (sin.nombre.isEmpty() ? QString() : u' ' + sin.nombre);
        return false;
    }
    if (!reparto.isActive())
        CrearTablaReparto(reparto);
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    int contador = 1;
    for (int i = 0; i < pacientes.rowCount();) {
        const int pac = pacientes.value(i, F_IdPaciente).toInt();
        const qint64 faltanUnidades = qint64(std::llround(pacientes.value(i, QStringLiteral("Cajas")).toDouble())) * n.unidades;
        const qint64 cajas = faltanUnidades / r.unidades + (faltanUnidades % r.unidades > 0 ? 1 : 0);
        int servidas = 0;
        for (qint64 c = 0; c < cajas; ++c, ++contador) {
            if (contador > maxCajas)
                continue;
            const QDateTime ahora = QDateTime::currentDateTime();
            insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                      {{QStringLiteral("idPaciente"), pac},
                       {QStringLiteral("idMedicamento"), necesitado},
                       {QStringLiteral("IdMedicamentoReal"), recibido},
                       {QStringLiteral("Lote"), lote},
                       {QStringLiteral("Caducidad"), caducidad},
                       {QStringLiteral("CantidadRestante"), double(r.unidades)},
                       {QStringLiteral("FechaAsignacion"), ahora},
                       {QStringLiteral("TipoAsignacion"), 1}});
            ++servidas;
            const QDateTime cad = caducidad.startOfDay();
            const int pos = reparto.locate({F_IdPaciente, QStringLiteral("IdMedicamentoR"), QStringLiteral("Lote"), QStringLiteral("Caducidad")},
                                           {pac, recibido, lote, cad});
            if (pos >= 0) {
                reparto.setValue(pos, QStringLiteral("Unidades"), reparto.value(pos, QStringLiteral("Unidades")).toDouble() + r.unidades);
                reparto.setValue(pos, QStringLiteral("Cajas"), reparto.value(pos, QStringLiteral("Cajas")).toInt() + 1);
            } else {
                reparto.append({{F_IdPaciente, pac},
                                {QStringLiteral("RefPaciente"), pacientes.value(i, QStringLiteral("RefPaciente"))},
                                {QStringLiteral("Nombre"), pacientes.value(i, QStringLiteral("Nombre"))},
                                {QStringLiteral("Categoria"), pacientes.value(i, QStringLiteral("Categoria"))},
                                {QStringLiteral("Unidades"), double(r.unidades)},
                                {QStringLiteral("Cajas"), 1},
                                {QStringLiteral("Lote"), lote},
                                {QStringLiteral("Caducidad"), cad},
                                {QStringLiteral("FechaAsignacion"), ahora},
                                {F_IdMedicamento, necesitado},
                                {QStringLiteral("Medicamento"), n.nombre},
                                {QStringLiteral("IdMedicamentoR"), recibido},
                                {QStringLiteral("MedicamentoR"), r.nombre}});
            }
            // The treatment line shows the patient's stock of the medication.
            const auto resumen = dm.rows(QStringLiteral("SELECT SUM(CantidadRestante) AS Total FROM Inventario "
                                                        "WHERE idPaciente = :p AND idMedicamento = :m"),
                                         {{QStringLiteral("p"), pac}, {QStringLiteral("m"), necesitado}});
            const auto primera = dm.rows(QStringLiteral("SELECT Lote, Caducidad FROM Inventario WHERE idPaciente = :p "
                                                        "AND idMedicamento = :m AND Caducidad IS NOT NULL AND Caducidad < :tope "
                                                        "ORDER BY Caducidad, idInventario LIMIT 1"),
                                         {{QStringLiteral("p"), pac}, {QStringLiteral("m"), necesitado},
                                          {QStringLiteral("tope"), QDate(3000, 1, 1)}});
            const QVariant linea = dm.fgleerdato(QStringLiteral("SELECT id FROM (SELECT id FROM SPD WHERE idPaciente = :p "
                                                                "AND idMedicamento = :m ORDER BY id LIMIT 1)"),
                                                 {{QStringLiteral("p"), pac}, {QStringLiteral("m"), necesitado}});
            if (!linea.isNull()) {
                QVariantMap valores{{QStringLiteral("Cantidad"), resumen.empty() ? QVariant(0.0) : resumen.front().value(QStringLiteral("Total"))}};
                if (!primera.empty()) {
                    valores.insert(QStringLiteral("Lote"), primera.front().value(QStringLiteral("Lote")));
                    valores.insert(QStringLiteral("Caducidad"), primera.front().value(QStringLiteral("Caducidad")));
                }
                updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), valores, QStringLiteral("id = :lid"),
                           {{QStringLiteral("lid"), linea}});
            }
        }
        if (!mantenerNoServidos || servidas > 0)
            pacientes.remove(i);
        else
            ++i;
    }
    t.commit();
    return true;
}

QDate CalcularFechasRecarga(TDM& dm, int idPaciente, int idMedicamento, double cantidad, const QDate& inicio)
{
    if (cantidad < 0 || !inicio.isValid())
        return QDate();
    const PatientPlanData datos = LeerDatosPlanificacion(dm, idPaciente);
    LoadSettings ajustes = LoadSettings::fromPreferences();
    ajustes.iCarporLote = 0;
    Fraction queda = unidadesExactas(cantidad);
    QDate d = inicio;
    // Ten years of weeks bound the walk.
    for (int semana = 0; semana < 520; ++semana) {
        const QDate a = inicio.addDays(7 * semana);
        TRecarga carga;
        PlanificarRecarga(carga, datos, a, a.addDays(6), 0, ajustes);
        struct Dosis {
            std::vector<int> celdas;
            Fraction porcion;
        };
        std::vector<Dosis> dosis;
        for (const TDosisPtr& p : carga.Doses()) {
            if (p->idMedicamento != idMedicamento || p->TotalPills <= 0)
                continue;
            QStringList campos;
            for (qint32 v : p->FDosisOriginal)
                campos << QString::number(v);
            const QString rotada = PatronDesdeDia(campos.join(u';') + u';', inicio);
            Dosis x;
            for (const QString& c : CamposLista(rotada))
                x.celdas.push_back(c.toInt());
            x.celdas.resize(28, 0);
            x.porcion = p->Porcion;
            dosis.push_back(std::move(x));
        }
        if (dosis.empty())
            return d.addDays(-1);
        for (int dia = 0; dia < 7; ++dia) {
            for (const Dosis& x : dosis) {
                for (int toma = 0; toma < 4; ++toma) {
                    queda -= Fraction(x.celdas[std::size_t(dia * 4 + toma)]) * x.porcion;
                    if (queda <= Fraction(0)) {
                        if (toma == 3)
                            return d;
                        Fraction restoDia;
                        for (int t = toma + 1; t < 4; ++t)
                            restoDia += Fraction(x.celdas[std::size_t(dia * 4 + t)]) * x.porcion;
                        return restoDia.isZero() ? d : d.addDays(-1);
                    }
                }
            }
            d = d.addDays(1);
        }
    }
    return d;
}

} // namespace qorv
