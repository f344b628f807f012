/*
 * Works out how many units of each medication the selected patients need over a number of weeks,
 * how much of that their own stock covers and how much is missing. CalcularNecesidadesInventario
 * plans the weeks, covers the need and writes the need rows, to a MemTable and, if asked, to a
 * FilasNecesidad. The grouping and summary functions then read those rows: one set sums them by
 * load, by patient or by homogeneous group, and ResumenCajasMedicamento and
 * ResumenPacientesMedicamento work on the shortage table that CalcularNecesidadesPaciente fills.
 * RepartirInventarioPacientes starts from a list of patients with boxes, stores the received boxes
 * as stock and updates the treatment lines. CalcularFechasRecarga stands apart and walks the
 * dosing pattern to find the day a quantity lasts to. Sums of units go through unidadesExactas
 * fractions, so that repeated additions do not drift as doubles would.
 */
#include "data/StockNeed.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "data/LoadPlanning.h"
#include "data/SqliteStatement.h"
#include "rules/WeekPattern.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace qorv {
namespace {

const QString F_IdPaciente = QStringLiteral("IdPaciente");
const QString F_IdMedicamento = QStringLiteral("IdMedicamento");

Fraction fr(const QVariant& v)
{
    return unidadesExactas(v.toDouble());
}

// encontrado tells a medication that is not in the catalogue from one whose Unidades is 0 or Null,
// as both leave unidades at 0.
struct CatalogueRow {
    bool encontrado = false;
    QString nombre;
    int unidades = 0;
};

// A missing id gives the default row instead of an error. Callers must look at encontrado or
// unidades before they divide by the units.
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
    c.nombre = MediDescri(m.value(QStringLiteral("Medicamento")).toString(),
                          m.value(QStringLiteral("Descripcion")).toString(),
                          m.value(QStringLiteral("DescUsuario")).toString());
    c.unidades = m.value(QStringLiteral("Unidades")).toInt();
    return c;
}

// The patient's day after the last load's week, today when none or later.
QDate diaInicio(const QVariant& inicio, const QVariant& ultimaCarga, const QDate& hoy)
{
    QDate d;
    // A given start wins over the last load. It may be a date or a text as dd/MM/yyyy; a text that
    // is neither leaves d invalid and ends as today below, without falling back to the last load.
    if (!inicio.isNull() && inicio.isValid())
        d = inicio.toDate().isValid() ? inicio.toDate()
                                      : QDate::fromString(inicio.toString(), QStringLiteral("dd/MM/yyyy"));
    else if (!ultimaCarga.isNull())
        d = dbToDate(ultimaCarga).addDays(7);
    // The start is never in the past, even when it was given. With a last load on 4 March the next
    // week starts on 11 March: asked on 8 March the answer is the 11th, asked on 15 March it is
    // the 15th.
    if (!d.isValid() || hoy > d)
        d = hoy;
    return d;
}

// The position of a summary row by its key: the summaries append to an
// unindexed table, so a position once given stays; a linear locate per need
// row made the summaries quadratic in the rows of a care home.
class Posiciones {
public:
    // -1 marks an unknown key, as 0 is the position of the first row.
    int find(const QString& clave) const { return m_pos.value(clave, -1); }
    void add(const QString& clave, int pos) { m_pos.insert(clave, pos); }

private:
    QHash<QString, int> m_pos;
};

// Defines the whole layout anew: the old fields go first, and createDataSet comes last, once the
// fields are there. Text fields get a width of 255, the other types 0.
void campos(MemTable& t, std::initializer_list<std::pair<const char*, FieldType>> fs)
{
    t.clearFields();
    for (const auto& f : fs)
        t.addField(QLatin1String(f.first), f.second, f.second == FieldType::Text ? 255 : 0);
    t.createDataSet();
}

} // namespace

// Takes the marks out wherever they stand, each with the one space after it: "(1/2) ASPIRINA"
// becomes "ASPIRINA", while "(1/2)ASPIRINA" stays as it is. The box summaries use it so that a
// medication is listed without its portion.
QString SinMarcasPorcion(const QString& nombre)
{
    static const QRegularExpression marcas(QStringLiteral("\\((1/2|1/3|1/4|1/8)\\) "),
                                           QRegularExpression::CaseInsensitiveOption);
    // remove edits the string in place, so it works on a copy of the caller's name.
    QString s = nombre;
    return s.remove(marcas);
}

// CalcularNecesidadesInventario reads Selected, IdPaciente and Categoria from this layout; the
// name, reference and DNI it writes come from the database instead.
void CrearTablaPacientesSeleccion(MemTable& t)
{
    campos(t,
           {{"IdPaciente", FieldType::Integer},
            {"RefPaciente", FieldType::Text},
            {"DNI", FieldType::Text},
            {"Nombre", FieldType::Text},
            {"Categoria", FieldType::Text},
            {"Selected", FieldType::Boolean}});
}

void CrearTablaStockTrabajo(MemTable& t)
{
    campos(t,
           {{"IdPaciente", FieldType::Integer},
            {"IdMedicamento", FieldType::Integer},
            {"IdMedicamentoR", FieldType::Integer},
            {"Lote", FieldType::Text},
            {"Cantidad", FieldType::Float},
            {"Caducidad", FieldType::DateTime},
            {"NSerie", FieldType::Text}});
}

// One row per dose and week. CantNeed, CantInv and Faltan are units, Porciones is the number of
// portions and Porcion the size of one, so CantNeed is Porciones times Porcion.
void CrearTablaNecesidades(MemTable& t)
{
    campos(t,
           {{"Fecini", FieldType::DateTime},
            {"Fecfin", FieldType::DateTime},
            {"IdPaciente", FieldType::Integer},
            {"IdMedicamento", FieldType::Integer},
            {"Nombre", FieldType::Text},
            {"Medicamento", FieldType::Text},
            {"CantInv", FieldType::Float},
            {"CantNeed", FieldType::Float},
            {"Porcion", FieldType::Float},
            {"RefPaciente", FieldType::Text},
            {"NCarga", FieldType::Integer},
            {"Porciones", FieldType::Integer},
            {"Faltan", FieldType::Float},
            {"Categoria", FieldType::Text},
            {"DNI", FieldType::Text}});
}

// The need layout without DNI. CamposNecesidad finds the fields by name, so the same code fills
// both tables; a name changed here must be changed there too.
void CrearTablaNecesidadPorCarga(MemTable& t)
{
    campos(t,
           {{"Fecini", FieldType::DateTime},
            {"Fecfin", FieldType::DateTime},
            {"IdPaciente", FieldType::Integer},
            {"IdMedicamento", FieldType::Integer},
            {"Nombre", FieldType::Text},
            {"Medicamento", FieldType::Text},
            {"CantInv", FieldType::Float},
            {"CantNeed", FieldType::Float},
            {"Porcion", FieldType::Float},
            {"RefPaciente", FieldType::Text},
            {"NCarga", FieldType::Integer},
            {"Porciones", FieldType::Integer},
            {"Faltan", FieldType::Float},
            {"Categoria", FieldType::Text}});
}

// Has no Porcion or Porciones, since its rows join different portions of a medication, and adds
// Cajas, the boxes that make up for Faltan.
void CrearTablaFaltasPaciente(MemTable& t)
{
    campos(t,
           {{"Fecini", FieldType::DateTime},
            {"Fecfin", FieldType::DateTime},
            {"IdPaciente", FieldType::Integer},
            {"IdMedicamento", FieldType::Integer},
            {"Nombre", FieldType::Text},
            {"Medicamento", FieldType::Text},
            {"CantInv", FieldType::Float},
            {"CantNeed", FieldType::Float},
            {"RefPaciente", FieldType::Text},
            {"NCarga", FieldType::Integer},
            {"Faltan", FieldType::Float},
            {"Categoria", FieldType::Text},
            {"DNI", FieldType::Text},
            {"Cajas", FieldType::Float}});
}

void CrearTablaCajasMedicamento(MemTable& t)
{
    campos(t,
           {{"IdMedicamento", FieldType::Integer},
            {"Medicamento", FieldType::Text},
            {"Faltan", FieldType::Float},
            {"Cajas", FieldType::Float}});
}

// IdMedicamento is a text here, unlike in the other tables, because ResumenPorGrupoHomogeneo puts
// the key of a group in it and not only medication numbers.
void CrearTablaResumenMedicamento(MemTable& t)
{
    campos(t,
           {{"IdMedicamento", FieldType::Text},
            {"Medicamento", FieldType::Text},
            {"Faltan", FieldType::Float},
            {"Cajas", FieldType::Float}});
}

void CrearTablaFaltasPacientesMedicamento(MemTable& t)
{
    campos(t,
           {{"IdPaciente", FieldType::Integer},
            {"RefPaciente", FieldType::Text},
            {"Nombre", FieldType::Text},
            {"Categoria", FieldType::Text},
            {"Faltan", FieldType::Float},
            {"Cajas", FieldType::Float}});
}

// IdMedicamento is the medication the patient needed and IdMedicamentoR the one received for it;
// they differ when another presentation is handed out. Unidades and Cajas grow as boxes with the
// same lot and expiry are added.
void CrearTablaReparto(MemTable& t)
{
    campos(t,
           {{"IdPaciente", FieldType::Integer},
            {"IdMedicamento", FieldType::Integer},
            {"IdMedicamentoR", FieldType::Integer},
            {"Unidades", FieldType::Float},
            {"Cajas", FieldType::Integer},
            {"Caducidad", FieldType::DateTime},
            {"FechaAsignacion", FieldType::DateTime},
            {"RefPaciente", FieldType::Text},
            {"Nombre", FieldType::Text},
            {"Medicamento", FieldType::Text},
            {"MedicamentoR", FieldType::Text},
            {"Lote", FieldType::Text},
            {"Categoria", FieldType::Text},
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

// Where a need row's values go in a table of the need tables' layouts; -1
// where the table has no such field (the summaries drop some).
struct CamposNecesidad {
    int fecini, fecfin, idPaciente, idMedicamento, nombre, medicamento, cantInv, cantNeed, porcion, refPaciente, nCarga,
        porciones, faltan, categoria, dni;

    // campo throws for a field that must be there, while fieldIndex leaves a negative position for
    // Porcion, Porciones and DNI, which not all the layouts have. The positions hold only as long
    // as the table keeps its fields.
    explicit CamposNecesidad(const MemTable& t)
        : fecini(campo(t, QStringLiteral("Fecini")))
        , fecfin(campo(t, QStringLiteral("Fecfin")))
        , idPaciente(campo(t, F_IdPaciente))
        , idMedicamento(campo(t, F_IdMedicamento))
        , nombre(campo(t, QStringLiteral("Nombre")))
        , medicamento(campo(t, QStringLiteral("Medicamento")))
        , cantInv(campo(t, QStringLiteral("CantInv")))
        , cantNeed(campo(t, QStringLiteral("CantNeed")))
        , porcion(t.fieldIndex(QStringLiteral("Porcion")))
        , refPaciente(campo(t, QStringLiteral("RefPaciente")))
        , nCarga(campo(t, QStringLiteral("NCarga")))
        , porciones(t.fieldIndex(QStringLiteral("Porciones")))
        , faltan(campo(t, QStringLiteral("Faltan")))
        , categoria(campo(t, QStringLiteral("Categoria")))
        , dni(t.fieldIndex(QStringLiteral("DNI")))
    {
    }

    // Appends the row to `t`: the values in the table's field order, Null
    // where the table has a field the row does not name, and `extra` into
    // the field `extraCampo`. Numbers go in as numbers: a care home appends
    // thousands of rows, and a value made for each field cost more than the
    // planning of their loads.
    void anadir(MemTable& t, const FilaNecesidad& n, int extraCampo = -1, double extra = 0) const
    {
        // Nulo has to stay first: its value is 0, which is what orden is filled with, so a field
        // that no poner call names is written as Null.
        enum Valor : unsigned char {
            Nulo,
            Fecini,
            Fecfin,
            IdPaciente,
            IdMedicamento,
            Nombre,
            Medicamento,
            CantInv,
            CantNeed,
            Porcion,
            RefPaciente,
            NCarga,
            Porciones,
            Faltan,
            Categoria,
            Dni,
            Extra
        };
        std::array<unsigned char, 32> orden{};
        const std::size_t cuantos = std::size_t(t.fieldCount());
        // Checked before any position is written, as orden has a fixed size and poner does not
        // test the upper bound.
        if (cuantos > orden.size())
            throw std::out_of_range(QStringLiteral("%1: too many fields for a need row").arg(t.name()).toStdString());
        // A negative position means the table lacks the field, or the caller switched it off by
        // setting it to -1; the value is then left out.
        const auto poner = [&](int f, Valor v) {
            if (f >= 0)
                orden[std::size_t(f)] = v;
        };
        poner(fecini, Fecini);
        poner(fecfin, Fecfin);
        poner(idPaciente, IdPaciente);
        poner(idMedicamento, IdMedicamento);
        poner(nombre, Nombre);
        poner(medicamento, Medicamento);
        poner(cantInv, CantInv);
        poner(cantNeed, CantNeed);
        poner(porcion, Porcion);
        poner(refPaciente, RefPaciente);
        poner(nCarga, NCarga);
        poner(porciones, Porciones);
        poner(faltan, Faltan);
        poner(categoria, Categoria);
        poner(dni, Dni);
        poner(extraCampo, Extra);
        MemTable::RowAppend fila(t);
        // Turns the mapping round: poner went from value to field, and this goes from field to
        // value, because a RowAppend takes the values in field order and needs one for each field.
        for (std::size_t f = 0; f < cuantos; ++f) {
            switch (Valor(orden[f])) {
            case Nulo:
                fila.value(QVariant());
                break;
            case Fecini:
                fila.value(n.fecini);
                break;
            case Fecfin:
                fila.value(n.fecfin);
                break;
            case IdPaciente:
                fila.integer(n.idPaciente);
                break;
            case IdMedicamento:
                fila.integer(n.idMedicamento);
                break;
            case Nombre:
                fila.value(n.paciente->nombre);
                break;
            case Medicamento:
                fila.value(n.medicamento);
                break;
            case CantInv:
                fila.real(n.cantInv);
                break;
            case CantNeed:
                fila.real(n.cantNeed);
                break;
            case Porcion:
                fila.real(n.porcion);
                break;
            case RefPaciente:
                fila.value(n.paciente->refPaciente);
                break;
            case NCarga:
                fila.integer(n.nCarga);
                break;
            case Porciones:
                fila.integer(n.porciones);
                break;
            case Faltan:
                fila.real(n.faltan);
                break;
            case Categoria:
                fila.value(n.paciente->categoria);
                break;
            case Dni:
                fila.value(n.paciente->dni);
                break;
            case Extra:
                fila.real(extra);
                break;
            }
        }
        fila.finish();
    }
};

// The rows of a need table, in its order, as the summaries read them.
FilasNecesidad leerNecesidades(const MemTable& t)
{
    // Finds the positions once for the table, and throws if it lacks a field that a need row must
    // have.
    const CamposNecesidad c(t);
    FilasNecesidad filas;
    filas.reserve(std::size_t(t.rowCount()));
    for (int i = 0; i < t.rowCount(); ++i) {
        FilaNecesidad n;
        n.fecini = t.value(i, c.fecini);
        n.fecfin = t.value(i, c.fecfin);
        n.idPaciente = t.value(i, c.idPaciente).toInt();
        n.idMedicamento = t.value(i, c.idMedicamento).toInt();
        // Each row gets a patient object of its own here, whereas CalcularNecesidadesInventario
        // shares one among all the rows of a patient. Rows must therefore be matched by idPaciente
        // and never by this pointer.
        auto paciente = std::make_shared<PacienteNecesidad>();
        paciente->nombre = t.value(i, c.nombre);
        n.medicamento = t.value(i, c.medicamento);
        n.cantInv = t.value(i, c.cantInv).toDouble();
        n.cantNeed = t.value(i, c.cantNeed).toDouble();
        // A table without the column reads as portion 0. Grouping such rows by portion puts all
        // the portions of a medication together.
        n.porcion = c.porcion >= 0 ? t.value(i, c.porcion).toDouble() : 0.0;
        paciente->refPaciente = t.value(i, c.refPaciente);
        n.nCarga = t.value(i, c.nCarga).toInt();
        n.porciones = c.porciones >= 0 ? t.value(i, c.porciones).toInt() : 0;
        n.faltan = t.value(i, c.faltan).toDouble();
        paciente->categoria = t.value(i, c.categoria);
        if (c.dni >= 0)
            paciente->dni = t.value(i, c.dni);
        n.paciente = std::move(paciente);
        filas.push_back(std::move(n));
    }
    return filas;
}

// A lot of the patient's own stock while its need is covered.
struct LoteTrabajo {
    int idPaciente = 0;
    int idMedicamento = 0;
    // An invalid variant when the stock row names no real medication, so that the table shows Null
    // and not 0.
    QVariant idMedicamentoReal;
    QString lote, nserie;
    QDate caducidad; // null: no expiry
    double cantidad = 0;
};

// A need row of one patient before it is covered.
struct NecesidadFila {
    // fin is the same day as finSemana, kept as a plain date so that it can be compared with the
    // expiry of a lot without converting the table's value back.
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

// For each selected patient it reads the planning data once, plans `semanas` weeks of seven days,
// makes a need row for each dose with pills, covers the rows from a copy of the patient's stock
// and only then writes them. The stock in the database is not changed. `problemas` is added to and
// not cleared, so a caller can gather over several calls; `filas`, when given, is replaced by the
// rows just written.
void CalcularNecesidadesInventario(TDM& dm, int semanas, const QVariant& inicio, const MemTable& pacientes,
                                   MemTable& necesidades, MemTable& stockTrabajo, const QDate& hoy,
                                   std::vector<PlanProblem>* problemas, FilasNecesidad* filas)
{
    if (!necesidades.isActive())
        CrearTablaNecesidades(necesidades);
    // An earlier run left the table indexed by NCarga. The index is dropped before the rows go in
    // and set again at the end.
    necesidades.clearFilter();
    necesidades.clearIndex();
    necesidades.emptyDataSet();
    if (!stockTrabajo.isActive())
        CrearTablaStockTrabajo(stockTrabajo);
    // Counts on across weeks and patients and is not reset, so NCarga is unique in the table and
    // sorting by it gives the order in which the rows were made.
    int nCarga = 1;
    LoadSettings ajustes = LoadSettings::fromPreferences();
    ajustes.iCarporLote = 0; // the need is covered below from the working copy

    // A care home computes thousands of need rows: every field is found once.
    const int pSel = campo(pacientes, QStringLiteral("Selected")), pId = campo(pacientes, F_IdPaciente),
              pCat = campo(pacientes, QStringLiteral("Categoria"));
    const CamposNecesidad campos(necesidades);
    FilasNecesidad escritas;

    // Weeks mostly start on the same days for every patient: each start of
    // day is a local-time conversion, made once per date.
    std::map<qint64, QVariant> inicios;
    // Keyed by the Julian day and converted for Fecini. The same value serves for Fecfin, which
    // has the same DateTime type in the need table.
    const auto inicioDia = [&](const QDate& d) {
        auto it = inicios.find(d.toJulianDay());
        if (it == inicios.end())
            it = inicios.emplace(d.toJulianDay(), necesidades.convert(campos.fecini, QVariant(d.startOfDay()))).first;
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
            // Read for every patient of the home at every computation: by
            // position, on the statement the connection keeps.
            static const QString sql = QStringLiteral(
                "SELECT Nombre, refPaciente, DNI, FechaUltimaCargaRealizada FROM Paciente WHERE idPaciente = ?");
            // The borrow lasts to the end of this block, so the kept statement is given back
            // before the planning below runs its own reads.
            SqliteStatement q = SqliteStatement::kept(dm.mainDb(), sql);
            q.bind(0, id);
            const bool hay = q.next();
            if (hay) {
                nombre = q.value(0);
                ref = q.value(1);
                dni = q.value(2);
                ultimaCarga = q.value(3);
            }
            // Only one row is read, so the query is left before its end and would otherwise hold
            // the read lock. The four values are already in variants of their own.
            q.reset();
            // A selected patient who is no longer in the database is passed over: no rows, and the
            // working stock stays that of the patient before.
            if (!hay)
                continue;
        }
        algunPaciente = true;
        const QVariant categoria = pacientes.value(p, pCat);
        const QDate desde = diaInicio(inicio, ultimaCarga, hoy);
        // Read once and used for all the weeks, so every week is planned from the same state of
        // the treatment.
        const PatientPlanData datos = LeerDatosPlanificacion(dm, id);
        const bool conStock = datos.patient.keepsStock();

        stock.clear();
        for (const PlanStockRow& r : datos.stock) {
            // Rows without a quantity or with a negative one cannot cover anything. A quantity of
            // 0 passes and is taken out below, the first time a need for its medication meets it.
            if (r.idPaciente != id || !r.CantidadRestante || *r.CantidadRestante < 0)
                continue;
            stock.push_back({r.idPaciente, r.idMedicamento,
                             r.idMedicamentoReal ? QVariant(*r.idMedicamentoReal) : QVariant(), r.Lote, r.NSerie,
                             r.Caducidad, *r.CantidadRestante});
        }

        // The rows of all the weeks are gathered before any is covered, so that the stock is used
        // up from the first week on.
        std::vector<NecesidadFila> nuevas;
        for (int w = 0; w < semanas; ++w) {
            // Weeks follow each other without gap or overlap, both ends included: from 1 June,
            // week 0 is 1 to 7 June and week 1 is 8 to 14 June.
            const QDate a = desde.addDays(7 * w);
            const QDate b = a.addDays(6);
            const QVariant iniSemana = inicioDia(a);
            const QVariant finSemana = inicioDia(b);
            TRecarga carga;
            const PlanOutcome plan = PlanificarRecarga(carga, datos, a, b, 0, ajustes);
            // The same treatment line is planned again in each week and for that reason would
            // report the same problem each time; it is listed once per line and reason.
            if (problemas)
                for (const PlanProblem& pr : plan.problems)
                    if (std::none_of(problemas->cbegin(), problemas->cend(), [&](const PlanProblem& x) {
                            return x.idSPD == pr.idSPD && x.reason == pr.reason;
                        }))
                        problemas->push_back(pr);
            for (const TDosisPtr& d : carga.Doses()) {
                // Doses without a treatment line or without pills in this week make no need row.
                if (!d->SPD || d->TotalPills <= 0)
                    continue;
                if (d->Porcion <= Fraction(0)) {
                    // Stock cannot be counted in portions of nothing: the
                    // dose is named instead of counted as no need.
                    if (problemas && std::none_of(problemas->cbegin(), problemas->cend(), [&](const PlanProblem& x) {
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
                // TotalPills counts portions, not units: 14 portions of 1/2 are a need of 7 units,
                // with porciones 14. The product is made as a fraction and turned into a double
                // only at the end, so thirds do not lose anything on the way.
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
            // For a patient whose stock is not kept the need counts as wholly covered. Faltan
            // comes out as 0, and CalcularNecesidadesPaciente leaves the row out of the shortages.
            if (!conStock) {
                n.cantInv = necesita.toDouble();
                continue;
            }
            const Fraction porcion = unidadesExactas(n.porcion);
            Fraction h = necesita;
            Fraction cubierto;
            // The header has no increment: s moves on only when the lot at s stays in the list.
            // The loop ends as soon as nothing is left to cover.
            for (std::size_t s = 0; s < stock.size() && h > Fraction(0);) {
                LoteTrabajo& l = stock[s];
                if (l.idMedicamento != n.idMedicamento) {
                    ++s;
                    continue;
                }
                Fraction cantidad = unidadesExactas(l.cantidad);
                // What the lot can give is counted in portions and turned back into units, so a
                // remainder smaller than a portion stays in the lot. The portion is above 0 here,
                // as doses with none were left out when the rows were made.
                Fraction u = Fraction(PorcionesEnteras(cantidad, porcion)) * porcion;
                // The lot has to last to the end of the week. For a week ending on 14 June, a lot
                // that expires on the 13th gives nothing and one that expires on the 14th still
                // counts. It stays in the list with its quantity; a lot without expiry has no
                // limit.
                if (l.caducidad.isValid() && n.fin > l.caducidad)
                    u = Fraction(0);
                // A need of 7 units met by lots of 3 and 10, in portions of 1/2: the first gives 3
                // and is used up, h falls to 4; the second could give 10, so it takes the other
                // branch, gives 4 and keeps 6. cubierto ends at 7 and h at 0.
                if (h >= u) {
                    cantidad -= u;
                    h -= u;
                    cubierto += u;
                } else {
                    cantidad -= h;
                    cubierto += h;
                    h = Fraction(0);
                }
                // Erasing moves the next lot to position s, so s must not advance or that lot
                // would be skipped.
                if (cantidad.isZero()) {
                    stock.erase(stock.begin() + std::ptrdiff_t(s));
                    continue;
                }
                // Written back for the next need rows, which take what this one left.
                l.cantidad = cantidad.toDouble();
                ++s;
            }
            n.cantInv = cubierto.toDouble();
        }

        // The patient's texts as the table holds them, converted once.
        auto textos = std::make_shared<PacienteNecesidad>();
        textos->nombre = necesidades.convert(campos.nombre, nombre);
        textos->refPaciente = necesidades.convert(campos.refPaciente, ref);
        textos->categoria = necesidades.convert(campos.categoria, categoria);
        textos->dni = necesidades.convert(campos.dni, dni);
        for (const NecesidadFila& n : nuevas) {
            // The rows are gathered even when the caller did not ask for them; the same object is
            // what anadir writes to the table, so both hold the same values.
            FilaNecesidad& fila = escritas.emplace_back();
            fila.idPaciente = id;
            fila.paciente = textos;
            fila.fecini = n.iniSemana;
            fila.fecfin = n.finSemana;
            fila.idMedicamento = n.idMedicamento;
            fila.medicamento = necesidades.convert(campos.medicamento, n.medicamento);
            fila.porcion = n.porcion;
            fila.cantNeed = n.cantNeed;
            fila.cantInv = n.cantInv;
            fila.porciones = n.porciones;
            fila.nCarga = n.nCarga;
            // Subtracted as exact units, so a need covered in full gives exactly 0, which
            // CalcularNecesidadesPaciente tests for.
            fila.faltan = (unidadesExactas(n.cantNeed) - unidadesExactas(n.cantInv)).toDouble();
            campos.anadir(necesidades, fila);
        }
    }
    // When no selected patient was found, the working stock table keeps what it held before.
    // Otherwise it is replaced by what is left of the last patient's lots after covering, without
    // the lots that were used up.
    if (algunPaciente) {
        stockTrabajo.emptyDataSet();
        for (const LoteTrabajo& l : stock)
            stockTrabajo.append({{F_IdPaciente, l.idPaciente},
                                 {F_IdMedicamento, l.idMedicamento},
                                 {QStringLiteral("IdMedicamentoR"), l.idMedicamentoReal},
                                 {QStringLiteral("Cantidad"), l.cantidad},
                                 {QStringLiteral("Lote"), l.lote},
                                 {QStringLiteral("NSerie"), l.nserie},
                                 {QStringLiteral("Caducidad"),
                                  l.caducidad.isValid() ? QVariant(l.caducidad.startOfDay()) : QVariant()}});
    }
    // Set once after all the rows are in.
    necesidades.setIndex({QStringLiteral("NCarga")});
    if (filas)
        *filas = std::move(escritas);
}

namespace {

// Need rows summed by a key: the first row of a key is kept (NCarga numbered
// anew), later ones add their CantInv, CantNeed and Faltan as exact units,
// widen Fecini..Fecfin and, with `conPorciones`, add Porciones. Each sum is
// the exact units of the decimals the table would hold at that step. The
// rows come in the order their keys first came.
template <class Clave, class ClaveDe>
FilasNecesidad sumarPorClave(const FilasNecesidad& origen, ClaveDe claveDe, bool conPorciones)
{
    // Both terms and the result pass through unidadesExactas at each step, so the order of the
    // rows gives the same sums as adding them in the table.
    const auto sumar = [](double a, double b) { return (unidadesExactas(a) + unidadesExactas(b)).toDouble(); };
    int grupo = 0;
    std::map<Clave, std::size_t> posiciones;
    FilasNecesidad filas;
    for (const FilaNecesidad& n : origen) {
        // filas.size() is taken before the row is pushed, so for a new key it is the position the
        // row is about to get. An existing key keeps its old position and nueva is false.
        const auto [it, nueva] = posiciones.try_emplace(claveDe(n), filas.size());
        if (nueva) {
            filas.push_back(n);
            // Numbers start at 1 and follow the order of the keys. The copied row otherwise keeps
            // the patient, medication name and portion of the first row of its key.
            filas.back().nCarga = ++grupo;
            continue;
        }
        FilaNecesidad& v = filas[it->second];
        v.cantInv = sumar(v.cantInv, n.cantInv);
        v.cantNeed = sumar(v.cantNeed, n.cantNeed);
        v.faltan = sumar(v.faltan, n.faltan);
        if (conPorciones)
            v.porciones += n.porciones;
        // Compared as date and time but copied as the variant the table holds. Two weeks of 7
        // units, 1 to 7 and 8 to 14 June, become one row of 14 units from 1 to 14 June.
        if (n.fecini.toDateTime() < v.fecini.toDateTime())
            v.fecini = n.fecini;
        if (n.fecfin.toDateTime() > v.fecfin.toDateTime())
            v.fecfin = n.fecfin;
    }
    return filas;
}

// Empties a table, made by `create` first when it has not been.
void vaciarResumen(MemTable& t, void (*create)(MemTable&))
{
    // A table that already exists keeps its layout and is only emptied, so a caller may bring one
    // with further fields, as long as those the summary looks up are there.
    if (!t.isActive())
        create(t);
    t.clearFilter();
    t.clearIndex();
    t.emptyDataSet();
}

} // namespace

void AgruparNecesidadesPorCarga(MemTable& necesidades, MemTable& porCarga)
{
    // The rows are read in load order, so the groups are numbered by their first load. The
    // caller's table keeps this index afterwards.
    necesidades.setIndex({QStringLiteral("NCarga")});
    AgruparNecesidadesPorCarga(leerNecesidades(necesidades), porCarga);
}

void AgruparNecesidadesPorCarga(const FilasNecesidad& necesidades, MemTable& porCarga)
{
    vaciarResumen(porCarga, CrearTablaNecesidadPorCarga);
    CamposNecesidad campos(porCarga);
    campos.dni = -1; // a load's summary is not a patient's
    // The portion is part of the key: a medication taken both whole and in halves gives two rows
    // for the patient, and only so can the portions of a row be added up. It is compared as a
    // double without tolerance, which works because equal portions come from the same conversion.
    for (const FilaNecesidad& n : sumarPorClave<std::tuple<int, int, double>>(
             necesidades,
             [](const FilaNecesidad& n) {
                 return std::tuple<int, int, double>(n.idPaciente, n.idMedicamento, n.porcion);
             },
             true)) {
        campos.anadir(porCarga, n);
    }
    porCarga.setIndex({QStringLiteral("NCarga")});
}

void CalcularNecesidadesPaciente(TDM& dm, const MemTable& necesidades, MemTable& faltas)
{
    CalcularNecesidadesPaciente(dm, leerNecesidades(necesidades), faltas);
}

// Sums the need per patient and medication over all weeks and portions, drops what is fully
// covered and works out the boxes to order from the catalogue's units per box. The boxes are
// rounded up once, on the sum, and not week by week.
void CalcularNecesidadesPaciente(TDM& dm, const FilasNecesidad& necesidades, MemTable& faltas)
{
    vaciarResumen(faltas, CrearTablaFaltasPaciente);
    CamposNecesidad campos(faltas);
    // A portion and its count are not summed per patient and medication.
    campos.porcion = campos.porciones = -1;
    const int fCajas = campo(faltas, QStringLiteral("Cajas"));
    // One catalogue read per medication however many patients miss it; one that is not in the
    // catalogue is remembered too.
    std::map<int, CatalogueRow> cache;
    // sumarPorClave returns rows of its own, so the name changed below does not reach the caller's
    // rows.
    for (FilaNecesidad& n : sumarPorClave<std::pair<int, int>>(
             necesidades, [](const FilaNecesidad& n) { return std::pair<int, int>(n.idPaciente, n.idMedicamento); },
             false)) {
        // Only what is missing is listed.
        if (unidadesExactas(n.faltan).isZero())
            continue;
        auto it = cache.find(n.idMedicamento);
        if (it == cache.end())
            it = cache.emplace(n.idMedicamento, leerCatalogo(dm, n.idMedicamento)).first;
        const CatalogueRow& c = it->second;
        double cajas = 0;
        // A medication that is not in the catalogue keeps the name of its need row and gets 0
        // boxes.
        if (c.encontrado) {
            n.medicamento = c.nombre;
            if (c.unidades != 0) {
                // Rounds up to whole boxes after cutting to four decimals, so that noise in the
                // division does not add a box. With 30 units a box, 31 missing units give 10333,
                // that is 1 box and a rest, so 2; 60 give 20000 and no rest, so 2.
                const qint64 q = qint64(std::trunc(n.faltan / double(c.unidades) * 10000.0));
                cajas = double(q / 10000 + (q % 10000 > 0 ? 1 : 0));
            }
            // Covers what the cut to four decimals brings down to 0, and a catalogue entry with 0
            // units per box: something is missing, so at least one box is asked for.
            if (n.faltan > 0 && cajas == 0)
                cajas = 1;
        }
        campos.anadir(faltas, n, fCajas, cajas);
    }
}

namespace {

// Adds to a summary row the missing units (summed as exact units) and the
// boxes.
class SumaResumen {
public:
    explicit SumaResumen(MemTable& t)
        : m_t(t)
        , m_faltan(campo(t, QStringLiteral("Faltan")))
        , m_cajas(campo(t, QStringLiteral("Cajas")))
    {
    }
    void operator()(int pos, const QVariant& faltan, double cajas)
    {
        // Units are added as exact fractions; boxes are whole numbers, for which adding doubles is
        // enough.
        m_t.setValue(pos, m_faltan, (fr(m_t.value(pos, m_faltan)) + fr(faltan)).toDouble());
        m_t.setValue(pos, m_cajas, m_t.value(pos, m_cajas).toDouble() + cajas);
    }

private:
    // Held by reference: the table must outlive this object and keep its fields.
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
void cajasPorMedicamento(const MemTable& filas, MemTable& cajas, const QString& campo, bool conCajas,
                         bool exactaPrimera)
{
    vaciarResumen(cajas, CrearTablaCajasMedicamento);
    Posiciones posiciones;
    // The parameter `campo` hides the function of that name, so the calls here need the qorv:: in
    // front.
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
        // The row count before the append is the position the new row gets. This holds because
        // vaciarResumen left the table without index or filter.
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
    // The boxes were rounded up per patient and are added as they are, since a box is not shared:
    // two patients who each miss 10 units of a box of 30 make 2 boxes, not 1.
    cajasPorMedicamento(faltas, cajas, QStringLiteral("Faltan"), true, false);
}

void ResumenCajasNecesidad(const MemTable& necesidades, MemTable& cajas)
{
    // Faltan carries the whole need here, not what is missing after the stock, and Cajas stays 0,
    // as the need table has no boxes to add.
    cajasPorMedicamento(necesidades, cajas, QStringLiteral("CantNeed"), false, true);
}

namespace {

// Summary rows by a key, in the order their keys first came: each adds the
// need in exact units (as the table's decimals would at each step) and the
// portions as boxes.
class ResumenNecesidad {
public:
    // The position of a new row.
    std::size_t anadir(const QString& id, const QString& nombre)
    {
        // A new row starts at zero, so the caller must call sumar for the first need row as well
        // as for the later ones.
        m_filas.push_back({id, nombre, 0.0, 0.0});
        return m_filas.size() - 1;
    }
    void sumar(std::size_t pos, const FilaNecesidad& n)
    {
        Fila& f = m_filas[pos];
        // In these summaries Faltan holds the need and Cajas the number of portions: 14 halves add
        // 7 to the one and 14 to the other.
        f.faltan = (unidadesExactas(f.faltan) + unidadesExactas(n.cantNeed)).toDouble();
        f.cajas += double(n.porciones);
    }
    void escribir(MemTable& resumen) const
    {
        const int rId = campo(resumen, F_IdMedicamento), rNombre = campo(resumen, QStringLiteral("Medicamento")),
                  rFaltan = campo(resumen, QStringLiteral("Faltan")), rCajas = campo(resumen, QStringLiteral("Cajas"));
        for (const Fila& f : m_filas) {
            // Values are placed by field position, so the table's field order may change; fields
            // not named here stay Null.
            std::vector<QVariant> v(std::size_t(resumen.fieldCount()));
            v[std::size_t(rId)] = f.id;
            v[std::size_t(rNombre)] = f.nombre;
            v[std::size_t(rFaltan)] = f.faltan;
            v[std::size_t(rCajas)] = f.cajas;
            resumen.appendValues(std::move(v));
        }
    }

private:
    struct Fila {
        QString id, nombre;
        double faltan, cajas;
    };
    std::vector<Fila> m_filas;
};

} // namespace

void ResumenPorMedicamento(const MemTable& necesidades, MemTable& resumen)
{
    ResumenPorMedicamento(leerNecesidades(necesidades), resumen);
}

void ResumenPorMedicamento(const FilasNecesidad& necesidades, MemTable& resumen)
{
    vaciarResumen(resumen, CrearTablaResumenMedicamento);
    ResumenNecesidad suma;
    // The name is part of the key, so a medication whose portions carry different names gets a row
    // for each of them.
    std::map<std::pair<int, QString>, std::size_t> posiciones;
    for (const FilaNecesidad& n : necesidades) {
        const QString nombre = n.medicamento.toString();
        // The 0 only holds the place until anadir gives the real position in the next step.
        const auto [it, nueva] = posiciones.try_emplace({n.idMedicamento, nombre}, 0);
        if (nueva)
            it->second = suma.anadir(QString::number(n.idMedicamento), nombre);
        suma.sumar(it->second, n);
    }
    suma.escribir(resumen);
}

void ResumenPorGrupoHomogeneo(TDM& dm, const MemTable& necesidades, MemTable& resumen)
{
    ResumenPorGrupoHomogeneo(dm, leerNecesidades(necesidades), resumen);
}

// Sums the need by homogeneous group, so that different medications of one group share a row, kept
// apart by the portion mark of their name. A medication without a group is listed under its own
// number and name. The choice is made once per medication and name and then reused for the later
// rows.
void ResumenPorGrupoHomogeneo(TDM& dm, const FilasNecesidad& necesidades, MemTable& resumen)
{
    vaciarResumen(resumen, CrearTablaResumenMedicamento);
    ResumenNecesidad suma;
    // A medication's group, read once.
    std::map<int, std::vector<QVariantMap>> grupos;
    // Where the rows of a medication under a name go (none: not summed).
    std::map<std::pair<int, QString>, std::optional<std::size_t>> destinos;
    std::map<std::pair<QString, QString>, std::size_t> posiciones;
    for (const FilaNecesidad& n : necesidades) {
        const QString nombreNecesidad = n.medicamento.toString();
        // The new entry is an empty optional. It stays empty when no key is found, and the rows of
        // that medication and name are then left out of the summary.
        auto [d, nuevo] = destinos.try_emplace({n.idMedicamento, nombreNecesidad});
        if (nuevo) {
            // The four marks are all five characters long, so comparing the first five is enough.
            // Only a mark at the very start of the name counts.
            const QString cabeza = nombreNecesidad.left(5);
            const QString marca = (cabeza == QLatin1String("(1/2)") || cabeza == QLatin1String("(1/4)")
                                   || cabeza == QLatin1String("(1/8)") || cabeza == QLatin1String("(1/3)"))
                ? cabeza
                : QString();
            auto it = grupos.find(n.idMedicamento);
            if (it == grupos.end())
                it = grupos
                         .emplace(n.idMedicamento,
                                  dm.rows(QStringLiteral("SELECT A.IDAgruAgru, A.DescAgruAgru FROM MediAgru A "
                                                         "INNER JOIN Medicamento M ON A.IDMedAgru = M.IDMedAgru "
                                                         "WHERE M.idMedicamento = :id"),
                                          {{QStringLiteral("id"), n.idMedicamento}}))
                         .first;
            QString clave;
            QString nombre;
            if (!it->second.empty()) {
                // When the query gives several rows for a medication, the last one names the
                // group.
                clave = it->second.back().value(QStringLiteral("IDAgruAgru")).toString();
                nombre = marca + u' ' + it->second.back().value(QStringLiteral("DescAgruAgru")).toString();
            } else {
                clave = QString::number(n.idMedicamento);
                nombre = nombreNecesidad;
            }
            if (!clave.isEmpty()) {
                // A second medication of the same group and mark finds the row made by the first,
                // and its need is added there.
                const auto [p, nueva] = posiciones.try_emplace({clave, nombre}, 0);
                if (nueva)
                    p->second = suma.anadir(clave, nombre);
                d->second = p->second;
            }
        }
        if (d->second)
            suma.sumar(*d->second, n);
    }
    suma.escribir(resumen);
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
        // One row per patient. The search goes through the table for each row, which is bearable
        // as only one medication's patients are in it.
        int pos = pacientes.locate({F_IdPaciente}, {pac});
        // A new row starts with 0 units and 0 boxes, and the same call below adds the first
        // amounts and the later ones.
        if (pos < 0)
            pos = pacientes.append({{F_IdPaciente, pac},
                                    {QStringLiteral("RefPaciente"), faltas.value(i, QStringLiteral("RefPaciente"))},
                                    {QStringLiteral("Nombre"), faltas.value(i, QStringLiteral("Nombre"))},
                                    {QStringLiteral("Categoria"), faltas.value(i, QStringLiteral("Categoria"))},
                                    {QStringLiteral("Faltan"), 0.0},
                                    {QStringLiteral("Cajas"), 0.0}});
        sumarAResumen(pacientes, pos, faltas.value(i, QStringLiteral("Faltan")),
                      faltas.value(i, QStringLiteral("Cajas")).toDouble());
    }
}

// Hands out up to maxCajas boxes of the received medication, going down the patient list in its
// order, so the first patients are served first when there are not enough. Each box becomes a
// stock row under the medication needed, with the one received beside it. `reparto` is added to
// and not emptied, so several calls can build one list. Returns false with a message in `error`,
// before anything is written, when either medication has no units per box.
bool RepartirInventarioPacientes(TDM& dm, MemTable& pacientes, int necesitado, int recibido, int maxCajas,
                                 const QString& lote, const QDate& caducidad, bool mantenerNoServidos,
                                 MemTable& reparto, QString* error)
{
    const CatalogueRow n = leerCatalogo(dm, necesitado);
    const CatalogueRow r = leerCatalogo(dm, recibido);
    // The units of the received box are a divisor below. A medication that is not in the catalogue
    // also ends here, as its units read as 0.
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
    // The stock rows and treatment lines of all the patients are committed together at the end.
    Transaction t(db);
    // Counts the boxes over all patients, not per patient, so it must be set outside the loop.
    // Starting at 1, with maxCajas 3 the boxes numbered 1, 2 and 3 are given.
    int contador = 1;
    // No increment here: the end of the body either removes row i or moves past it.
    for (int i = 0; i < pacientes.rowCount();) {
        const int pac = pacientes.value(i, F_IdPaciente).toInt();
        // The list counts boxes of the medication needed, so they are turned into units first and
        // then into boxes of the one received, rounded up. Two boxes of 30 are 60 units; with
        // received boxes of 28 that is 2 and a rest of 4, so 3 boxes.
        const qint64 faltanUnidades = qint64(std::llround(pacientes.value(i, QStringLiteral("Cajas")).toDouble()))
            * n.unidades;
        const qint64 cajas = faltanUnidades / r.unidades + (faltanUnidades % r.unidades > 0 ? 1 : 0);
        int servidas = 0;
        for (qint64 c = 0; c < cajas; ++c, ++contador) {
            if (contador > maxCajas)
                continue;
            const QDateTime ahora = QDateTime::currentDateTime();
            // One stock row per box, each with its full content as the remaining quantity, so
            // every box can be used up on its own.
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
            // The table holds Caducidad as date and time, so the search and the new row both use
            // the start of the day.
            const QDateTime cad = caducidad.startOfDay();
            const int pos = reparto.locate(
                {F_IdPaciente, QStringLiteral("IdMedicamentoR"), QStringLiteral("Lote"), QStringLiteral("Caducidad")},
                {pac, recibido, lote, cad});
            if (pos >= 0) {
                // A further box of the same lot and expiry for the patient adds to the row: two
                // boxes of 28 show as 56 units and 2 boxes.
                reparto.setValue(pos, QStringLiteral("Unidades"),
                                 reparto.value(pos, QStringLiteral("Unidades")).toDouble() + r.unidades);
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
            // The line shows the lot that expires first; for equal dates the stock row with the
            // lower id decides. Rows without expiry or with one from the year 3000 on are passed
            // over.
            const auto primera = dm.rows(
                QStringLiteral("SELECT Lote, Caducidad FROM Inventario WHERE idPaciente = :p "
                               "AND idMedicamento = :m AND Caducidad IS NOT NULL AND Caducidad < :tope "
                               "ORDER BY Caducidad, idInventario LIMIT 1"),
                {{QStringLiteral("p"), pac},
                 {QStringLiteral("m"), necesitado},
                 {QStringLiteral("tope"), QDate(3000, 1, 1)}});
            // If the patient has several lines for the medication, only the one with the lowest id
            // is updated.
            const QVariant linea = dm.fgleerdato(
                QStringLiteral("SELECT id FROM (SELECT id FROM SPD WHERE idPaciente = :p "
                               "AND idMedicamento = :m ORDER BY id LIMIT 1)"),
                {{QStringLiteral("p"), pac}, {QStringLiteral("m"), necesitado}});
            // Without a treatment line for the medication the box is still stored as stock, and
            // there is just nothing to update.
            if (!linea.isNull()) {
                QVariantMap valores{{QStringLiteral("Cantidad"),
                                     resumen.empty() ? QVariant(0.0) : resumen.front().value(QStringLiteral("Total"))}};
                // When no stock row has a usable expiry, the line keeps the lot and expiry it had
                // and only its quantity changes.
                if (!primera.empty()) {
                    valores.insert(QStringLiteral("Lote"), primera.front().value(QStringLiteral("Lote")));
                    valores.insert(QStringLiteral("Caducidad"), primera.front().value(QStringLiteral("Caducidad")));
                }
                updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), valores, QStringLiteral("id = :lid"),
                           {{QStringLiteral("lid"), linea}});
            }
        }
        // Removing row i brings the next patient to the same position. With mantenerNoServidos
        // only patients who got no box stay in the list; one who got part of the boxes leaves it
        // too.
        if (!mantenerNoServidos || servidas > 0)
            pacientes.remove(i);
        else
            ++i;
    }
    t.commit();
    return true;
}

// Finds the last day a quantity of one medication lasts to, by taking the doses off it intake by
// intake from `inicio` on. A day that the quantity runs out in the middle of does not count. A
// negative quantity or an invalid start gives a null date.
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
        // Each week is planned anew, so changes of the treatment along the way are followed.
        const QDate a = inicio.addDays(7 * semana);
        TRecarga carga;
        PlanificarRecarga(carga, datos, a, a.addDays(6), 0, ajustes);
        // The patient may have several doses of the medication in a week, such as a whole and a
        // half; each keeps its own cells and portion.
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
            // The pattern is turned to begin on the weekday of inicio. Every week of the walk
            // starts a multiple of seven days later, on that same weekday, so the one rotation
            // fits them all.
            const QString rotada = PatronDesdeDia(campos.join(u';') + u';', inicio);
            Dosis x;
            for (const QString& c : CamposLista(rotada))
                x.celdas.push_back(c.toInt());
            // Seven days of four intakes make 28 cells; the index dia * 4 + toma goes up to 27, so
            // a shorter list is filled with zeros before it is read.
            x.celdas.resize(28, 0);
            x.porcion = p->Porcion;
            dosis.push_back(std::move(x));
        }
        // The treatment has no more doses from this week on, so the day before it is the answer.
        // If that happens in the first week, the result is the day before inicio.
        if (dosis.empty())
            return d.addDays(-1);
        for (int dia = 0; dia < 7; ++dia) {
            for (const Dosis& x : dosis) {
                for (int toma = 0; toma < 4; ++toma) {
                    queda -= Fraction(x.celdas[std::size_t(dia * 4 + toma)]) * x.porcion;
                    // With one unit at the first and third intake from 1 June, 6 units run out at
                    // the third intake of 3 June, nothing more is due that day and the answer is 3
                    // June. With 5 units they run out at the first intake of 3 June, one more is
                    // due, and the answer is 2 June.
                    if (queda <= Fraction(0)) {
                        if (toma == 3)
                            return d;
                        // Adds up what this dose still asks for in the later intakes of the day;
                        // only if that is nothing does the day count as covered.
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
    // Reached when the quantity outlasts the 520 weeks; d is then 3640 days after inicio.
    return d;
}

} // namespace qorv
