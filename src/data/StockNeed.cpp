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

    for (int p = 0; p < pacientes.rowCount(); ++p) {
        if (!pacientes.value(p, QStringLiteral("Selected")).toBool())
            continue;
        const int id = pacientes.value(p, F_IdPaciente).toInt();
        const auto filas = dm.rows(QStringLiteral("SELECT Nombre AS Nombre, refPaciente AS RefPaciente, DNI AS DNI, "
                                                  "IConInven AS IConInven, FechaUltimaCargaRealizada AS FechaUltimaCargaRealizada "
                                                  "FROM Paciente WHERE idPaciente = :id"),
                                   {{QStringLiteral("id"), id}});
        if (filas.empty())
            continue;
        const QVariantMap& paciente = filas.front();
        const QDate desde = diaInicio(inicio, paciente.value(QStringLiteral("FechaUltimaCargaRealizada")), hoy);
        const PatientPlanData datos = LeerDatosPlanificacion(dm, id);
        const bool conStock = datos.patient.keepsStock();

        stockTrabajo.emptyDataSet();
        for (const PlanStockRow& r : datos.stock) {
            if (r.idPaciente != id || !r.CantidadRestante || *r.CantidadRestante < 0)
                continue;
            stockTrabajo.append({{F_IdPaciente, r.idPaciente},
                                 {F_IdMedicamento, r.idMedicamento},
                                 {QStringLiteral("IdMedicamentoR"), r.idMedicamentoReal ? QVariant(*r.idMedicamentoReal) : QVariant()},
                                 {QStringLiteral("Cantidad"), *r.CantidadRestante},
                                 {QStringLiteral("Lote"), r.Lote},
                                 {QStringLiteral("NSerie"), r.NSerie},
                                 {QStringLiteral("Caducidad"), r.Caducidad.isValid() ? QVariant(r.Caducidad.startOfDay()) : QVariant()}});
        }

        std::vector<int> nuevas;
        for (int w = 0; w < semanas; ++w) {
            const QDate a = desde.addDays(7 * w);
            const QDate b = a.addDays(6);
            // Once a week, not once a row: each is a local-time conversion.
            const QDateTime iniSemana = a.startOfDay();
            const QDateTime finSemana = b.startOfDay();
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
                const Fraction need = Fraction(d->TotalPills) * d->Porcion;
                nuevas.push_back(necesidades.append({{QStringLiteral("IdMedicamento"), d->idMedicamento},
                                                     {QStringLiteral("Fecini"), iniSemana},
                                                     {QStringLiteral("Fecfin"), finSemana},
                                                     {F_IdPaciente, id},
                                                     {QStringLiteral("Nombre"), paciente.value(QStringLiteral("Nombre"))},
                                                     {QStringLiteral("RefPaciente"), paciente.value(QStringLiteral("RefPaciente"))},
                                                     {QStringLiteral("Categoria"), pacientes.value(p, QStringLiteral("Categoria"))},
                                                     {QStringLiteral("DNI"), paciente.value(QStringLiteral("DNI"))},
                                                     {QStringLiteral("Medicamento"), d->ProductName},
                                                     {QStringLiteral("Porcion"), d->Porcion.toDouble()},
                                                     {QStringLiteral("CantNeed"), need.toDouble()},
                                                     {QStringLiteral("CantInv"), 0.0},
                                                     {QStringLiteral("Porciones"), d->TotalPills},
                                                     {QStringLiteral("NCarga"), nCarga++}}));
            }
        }

        // Cover each need row, in creation order, from the working stock.
        for (int fila : nuevas) {
            const Fraction necesita = fr(necesidades.value(fila, QStringLiteral("CantNeed")));
            if (!conStock) {
                necesidades.setValue(fila, QStringLiteral("CantInv"), necesita.toDouble());
                continue;
            }
            const int med = necesidades.value(fila, F_IdMedicamento).toInt();
            const Fraction porcion = fr(necesidades.value(fila, QStringLiteral("Porcion")));
            const QDate fin = necesidades.value(fila, QStringLiteral("Fecfin")).toDate();
            Fraction h = necesita;
            Fraction cubierto;
            for (int s = 0; s < stockTrabajo.rowCount() && h > Fraction(0);) {
                if (stockTrabajo.value(s, F_IdMedicamento).toInt() != med) {
                    ++s;
                    continue;
                }
                const QVariant cad = stockTrabajo.value(s, QStringLiteral("Caducidad"));
                Fraction cantidad = fr(stockTrabajo.value(s, QStringLiteral("Cantidad")));
                Fraction u = Fraction(PorcionesEnteras(cantidad, porcion)) * porcion;
                if (!cad.isNull() && fin > cad.toDate())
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
                    stockTrabajo.remove(s);
                    continue;
                }
                stockTrabajo.setValue(s, QStringLiteral("Cantidad"), cantidad.toDouble());
                ++s;
            }
            necesidades.setValue(fila, QStringLiteral("CantInv"), cubierto.toDouble());
        }
    }
    // Faltan before the index: a value set on an indexed table re-sorts it.
    for (int i = 0; i < necesidades.rowCount(); ++i)
        necesidades.setValue(i, QStringLiteral("Faltan"),
                             (fr(necesidades.value(i, QStringLiteral("CantNeed")))
                              - fr(necesidades.value(i, QStringLiteral("CantInv"))))
                                 .toDouble());
    necesidades.setIndex({QStringLiteral("NCarga")});
}

void AgruparNecesidadesPorCarga(MemTable& necesidades, MemTable& porCarga)
{
    if (!porCarga.isActive())
        CrearTablaNecesidadPorCarga(porCarga);
    porCarga.clearFilter();
    porCarga.clearIndex();
    porCarga.emptyDataSet();
    necesidades.setIndex({QStringLiteral("NCarga")});
    int grupo = 0;
    Posiciones posiciones;
    for (int i = 0; i < necesidades.rowCount(); ++i) {
        const QVariantMap r = necesidades.row(i);
        const QString k = clave({r.value(F_IdPaciente).toInt(), r.value(F_IdMedicamento).toInt(),
                                 r.value(QStringLiteral("Porcion")).toDouble()});
        const int pos = posiciones.find(k);
        if (pos < 0) {
            QVariantMap n = r;
            n.remove(QStringLiteral("DNI"));
            n.insert(QStringLiteral("NCarga"), ++grupo);
            posiciones.add(k, porCarga.append(n));
            continue;
        }
        for (const char* f : {"CantInv", "CantNeed", "Faltan"})
            porCarga.setValue(pos, QLatin1String(f),
                              (fr(porCarga.value(pos, QLatin1String(f))) + fr(r.value(QLatin1String(f)))).toDouble());
        porCarga.setValue(pos, QStringLiteral("Porciones"),
                          porCarga.value(pos, QStringLiteral("Porciones")).toInt() + r.value(QStringLiteral("Porciones")).toInt());
        if (r.value(QStringLiteral("Fecini")).toDateTime() < porCarga.value(pos, QStringLiteral("Fecini")).toDateTime())
            porCarga.setValue(pos, QStringLiteral("Fecini"), r.value(QStringLiteral("Fecini")));
        if (r.value(QStringLiteral("Fecfin")).toDateTime() > porCarga.value(pos, QStringLiteral("Fecfin")).toDateTime())
            porCarga.setValue(pos, QStringLiteral("Fecfin"), r.value(QStringLiteral("Fecfin")));
    }
    porCarga.setIndex({QStringLiteral("NCarga")});
}

void CalcularNecesidadesPaciente(TDM& dm, const MemTable& necesidades, MemTable& faltas)
{
    if (!faltas.isActive())
        CrearTablaFaltasPaciente(faltas);
    faltas.clearFilter();
    faltas.clearIndex();
    faltas.emptyDataSet();
    int grupo = 0;
    Posiciones posiciones;
    for (int i = 0; i < necesidades.rowCount(); ++i) {
        const QVariantMap r = necesidades.row(i);
        const QString k = clave({r.value(F_IdPaciente).toInt(), r.value(F_IdMedicamento).toInt()});
        const int pos = posiciones.find(k);
        if (pos < 0) {
            QVariantMap n = r;
            n.remove(QStringLiteral("Porcion"));
            n.remove(QStringLiteral("Porciones"));
            n.insert(QStringLiteral("NCarga"), ++grupo);
            n.insert(QStringLiteral("Cajas"), 0.0);
            posiciones.add(k, faltas.append(n));
            continue;
        }
        for (const char* f : {"CantInv", "CantNeed", "Faltan"})
            faltas.setValue(pos, QLatin1String(f), (fr(faltas.value(pos, QLatin1String(f))) + fr(r.value(QLatin1String(f)))).toDouble());
        if (r.value(QStringLiteral("Fecini")).toDateTime() < faltas.value(pos, QStringLiteral("Fecini")).toDateTime())
            faltas.setValue(pos, QStringLiteral("Fecini"), r.value(QStringLiteral("Fecini")));
        if (r.value(QStringLiteral("Fecfin")).toDateTime() > faltas.value(pos, QStringLiteral("Fecfin")).toDateTime())
            faltas.setValue(pos, QStringLiteral("Fecfin"), r.value(QStringLiteral("Fecfin")));
    }
    std::map<int, CatalogueRow> cache;
    for (int i = 0; i < faltas.rowCount(); ++i) {
        const int med = faltas.value(i, F_IdMedicamento).toInt();
        auto it = cache.find(med);
        if (it == cache.end())
            it = cache.emplace(med, leerCatalogo(dm, med)).first;
        const CatalogueRow& c = it->second;
        if (!c.encontrado)
            continue;
        faltas.setValue(i, QStringLiteral("Medicamento"), c.nombre);
        const double faltan = faltas.value(i, QStringLiteral("Faltan")).toDouble();
        double cajas = 0;
        if (c.unidades != 0) {
            const qint64 q = qint64(std::trunc(faltan / double(c.unidades) * 10000.0));
            cajas = double(q / 10000 + (q % 10000 > 0 ? 1 : 0));
        }
        if (faltan > 0 && cajas == 0)
            cajas = 1;
        faltas.setValue(i, QStringLiteral("Cajas"), cajas);
    }
    for (int i = faltas.rowCount() - 1; i >= 0; --i)
        if (fr(faltas.value(i, QStringLiteral("Faltan"))).isZero())
            faltas.remove(i);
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
void sumarAResumen(MemTable& t, int pos, const QVariant& faltan, double cajas)
{
    t.setValue(pos, QStringLiteral("Faltan"), (fr(t.value(pos, QStringLiteral("Faltan"))) + fr(faltan)).toDouble());
    t.setValue(pos, QStringLiteral("Cajas"), t.value(pos, QStringLiteral("Cajas")).toDouble() + cajas);
}

// One row per medication of `filas`: its name without portion marks, the
// sum of `campo` and, with `conCajas`, of the boxes (else none). The first
// row of a medication takes the quantity as it stands, or as exact units
// when `exactaPrimera`.
void cajasPorMedicamento(const MemTable& filas, MemTable& cajas, const QString& campo, bool conCajas, bool exactaPrimera)
{
    vaciarResumen(cajas, CrearTablaCajasMedicamento);
    Posiciones posiciones;
    for (int i = 0; i < filas.rowCount(); ++i) {
        const QVariant med = filas.value(i, F_IdMedicamento);
        const QVariant cantidad = filas.value(i, campo);
        const double cajasFila = conCajas ? filas.value(i, QStringLiteral("Cajas")).toDouble() : 0.0;
        const int pos = posiciones.find(med.toString());
        if (pos >= 0) {
            sumarAResumen(cajas, pos, cantidad, cajasFila);
            continue;
        }
        posiciones.add(med.toString(), cajas.rowCount());
        cajas.append({{F_IdMedicamento, med},
                      {QStringLiteral("Medicamento"), SinMarcasPorcion(filas.value(i, QStringLiteral("Medicamento")).toString())},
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
    for (int i = 0; i < necesidades.rowCount(); ++i) {
        const QString med = necesidades.value(i, F_IdMedicamento).toString();
        const QString nombre = necesidades.value(i, QStringLiteral("Medicamento")).toString();
        int pos = posiciones.find(clave({med, nombre}));
        if (pos < 0)
            posiciones.add(clave({med, nombre}), pos = resumen.append({{F_IdMedicamento, med}, {QStringLiteral("Medicamento"), nombre},
                                  {QStringLiteral("Faltan"), 0.0}, {QStringLiteral("Cajas"), 0.0}}));
        sumarAResumen(resumen, pos, necesidades.value(i, QStringLiteral("CantNeed")),
                      necesidades.value(i, QStringLiteral("Porciones")).toDouble());
    }
}

void ResumenPorGrupoHomogeneo(TDM& dm, const MemTable& necesidades, MemTable& resumen)
{
    vaciarResumen(resumen, CrearTablaResumenMedicamento);
    Posiciones posiciones;
    std::map<int, std::vector<QVariantMap>> cache;
    for (int i = 0; i < necesidades.rowCount(); ++i) {
        const QString nombreNecesidad = necesidades.value(i, QStringLiteral("Medicamento")).toString();
        const QString cabeza = nombreNecesidad.left(5);
        const QString marca = (cabeza == QLatin1String("(1/2)") || cabeza == QLatin1String("(1/4)")
                               || cabeza == QLatin1String("(1/8)") || cabeza == QLatin1String("(1/3)"))
            ? cabeza
            : QString();
        const int med = necesidades.value(i, F_IdMedicamento).toInt();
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
        int pos = posiciones.find(qorv::clave({clave, nombre}));
        if (pos < 0)
            posiciones.add(qorv::clave({clave, nombre}),
                           pos = resumen.append({{F_IdMedicamento, clave}, {QStringLiteral("Medicamento"), nombre},
                                                 {QStringLiteral("Faltan"), 0.0}, {QStringLiteral("Cajas"), 0.0}}));
        sumarAResumen(resumen, pos, necesidades.value(i, QStringLiteral("CantNeed")),
                      necesidades.value(i, QStringLiteral("Porciones")).toDouble());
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
