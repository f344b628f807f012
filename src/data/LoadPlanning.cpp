#include "data/LoadPlanning.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/SqliteStatement.h"
#include "machine/Posologia.h"
#include "rules/WeekPattern.h"
#include "settings/Preferences.h"

#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

namespace qorv {
namespace {

const QDate kInicioSinFecha(1900, 1, 1);
const QDate kFinSinFecha(2500, 12, 31);

QString razonMedicamentoNoEncontrado()
{
    return Lng(QStringLiteral("ERR_PLAN_MEDICAMENTO_NO_CATALOGO"),
               QStringLiteral("EL MEDICAMENTO NO ESTA EN EL CATALOGO"));
}

QString razonCantidadLinea()
{
    return Lng(QStringLiteral("ERR_PLAN_CANTIDAD_LINEA"), QStringLiteral("LA CANTIDAD DISPONIBLE DE LA LINEA FALTA"));
}

QString avisoCantidadNegativa(double cantidad)
{
    return Lng(QStringLiteral("WRN_PLAN_CANTIDAD_NEGATIVA"),
               QStringLiteral("LA CANTIDAD DISPONIBLE DE LA LINEA ES NEGATIVA: FALTA MEDICACION"))
        + QStringLiteral(" (") + QLocale(QLocale::Spanish).toString(cantidad, 'g', 10) + u')';
}

QString razonCantidadStock(int idInventario)
{
    return Lng(QStringLiteral("ERR_PLAN_CANTIDAD_STOCK"),
               QStringLiteral("UNA FILA DE STOCK NO TIENE CANTIDAD O ES NEGATIVA"))
        + QStringLiteral(" (") + QString::number(idInventario) + u')';
}

QString nombreLinea(const PlanLine& l, const LoadSettings& s)
{
    if (!l.medicamento)
        return QString::number(l.idMedicamento);
    return DescripcionMedicamento(*l.medicamento, true, s).nombre;
}

// Jet sorted yes/no values with true = -1; the orders it gave are spelled
// out here as "which comes first".
struct LineOrder {
    const LoadSettings& s;

    static int tamano(const PlanLine* l)
    {
        return l->medicamento && l->medicamento->Volumen ? *l->medicamento->Volumen : -1; // unknown: smallest
    }

    // Returns <0 when a goes first, >0 when b goes first, 0 when equal.
    int comparar(const PlanLine* a, const PlanLine* b) const
    {
        auto primeroFalso = [](bool x, bool y) { return int(x) - int(y); }; // false before true
        auto primeroVerdad = [](bool x, bool y) { return int(y) - int(x); }; // true before false
        const bool porTamano = s.IordenCarga == 0 || s.IordenCarga == 1;
        auto porVolumen = [&]() {
            const int d = tamano(a) - tamano(b);
            return s.IordenCarga == 1 ? -d : d;
        };
        if (s.TipoCarga == 0) {
            if (int c = primeroFalso(a->Toma5, b->Toma5))
                return c;
            if (int c = primeroFalso(a->ICargaManual, b->ICargaManual))
                return c;
            if (!porTamano)
                return 0;
            if (int c = primeroVerdad(a->blistered(), b->blistered()))
                return c;
            return porVolumen();
        }
        if (s.TipoCarga == 1 && porTamano) {
            if (int c = primeroVerdad(a->blistered(), b->blistered()))
                return c;
            return porVolumen();
        }
        return 0; // not sorted: table order
    }
};

struct LinePortion {
    Fraction porcion;
    QString patron;
    bool mayor = false; // a larger portion of the same line is present
    DoseCalculation calculo;
    // A rule posology's cells, worked out as whole counts: no dose string
    // to write and read back.
    std::optional<DoseCells> celdas = std::nullopt;
};

bool patronCero(const QString& p)
{
    for (const QString& v : p.split(u'-'))
        if (v.trimmed().toInt() != 0)
            return false;
    return true;
}

// A row's column read as a query's variant would give it: a whole number
// (none when Null) and a yes/no flag (Null is no). `Row` is a SqliteStatement
// or a QueryRow.
template <class Row>
std::optional<int> optInt(const Row& r, int column)
{
    if (r.isNull(column))
        return std::nullopt;
    return r.toInt(column);
}

template <class Row>
bool flag(const Row& r, int column)
{
    return !r.isNull(column) && r.toInt(column) != 0;
}

// The catalogue columns the planner reads, in the order MedicationColumns
// finds them when they are selected after a query's own columns.
constexpr const char* kMedicationColumns[] = {
    "idMedicamento", "Medicamento", "Descripcion", "DescUsuario", "Forma",   "Color", "DescNoSPD",
    "TextPastilla",  "SPD",         "Comprimido",  "Capsula",     "Volumen", "Shape"};

QString columnasMedicamento(const QString& alias, const QString& p)
{
    QStringList cols;
    for (const char* c : kMedicationColumns)
        cols << alias + u'.' + QLatin1String(c) + QStringLiteral(" AS ") + p + QLatin1String(c);
    return cols.join(QStringLiteral(", "));
}

// `columns` of `alias` named one by one: the planner's statements are
// prepared once and kept, and a kept statement read by position must not
// select "*" (SQLite prepares it again with more columns once another
// workstation added one to the table).
QString columnasTabla(const QString& alias, std::initializer_list<const char*> columns)
{
    QStringList cols;
    for (const char* c : columns)
        cols << alias + u'.' + QLatin1String(c);
    return cols.join(QStringLiteral(", "));
}

} // namespace

namespace {

// The catalogue columns of a query, found by name once for all its rows:
// QSqlQuery::value(name) looks the name up in a fresh record at every call.
struct MedicationColumns {
    int idMedicamento, Medicamento, Descripcion, DescUsuario, Forma, Color, DescNoSPD, TextPastilla, SPD, Comprimido,
        Capsula, Volumen, Shape;
    MedicationColumns(const QSqlRecord& r, const QString& p)
        : idMedicamento(r.indexOf(p + QStringLiteral("idMedicamento")))
        , Medicamento(r.indexOf(p + QStringLiteral("Medicamento")))
        , Descripcion(r.indexOf(p + QStringLiteral("Descripcion")))
        , DescUsuario(r.indexOf(p + QStringLiteral("DescUsuario")))
        , Forma(r.indexOf(p + QStringLiteral("Forma")))
        , Color(r.indexOf(p + QStringLiteral("Color")))
        , DescNoSPD(r.indexOf(p + QStringLiteral("DescNoSPD")))
        , TextPastilla(r.indexOf(p + QStringLiteral("TextPastilla")))
        , SPD(r.indexOf(p + QStringLiteral("SPD")))
        , Comprimido(r.indexOf(p + QStringLiteral("Comprimido")))
        , Capsula(r.indexOf(p + QStringLiteral("Capsula")))
        , Volumen(r.indexOf(p + QStringLiteral("Volumen")))
        , Shape(r.indexOf(p + QStringLiteral("Shape")))
    {
    }
    // The columns of columnasMedicamento selected from position `first` on.
    explicit MedicationColumns(int first)
        : idMedicamento(first)
        , Medicamento(first + 1)
        , Descripcion(first + 2)
        , DescUsuario(first + 3)
        , Forma(first + 4)
        , Color(first + 5)
        , DescNoSPD(first + 6)
        , TextPastilla(first + 7)
        , SPD(first + 8)
        , Comprimido(first + 9)
        , Capsula(first + 10)
        , Volumen(first + 11)
        , Shape(first + 12)
    {
        static_assert(std::size(kMedicationColumns) == 13, "one position for every catalogue column");
    }
    // The position right after the catalogue's columns (where a read puts
    // the catalogue row's rowid).
    int end() const { return idMedicamento + int(std::size(kMedicationColumns)); }
};

// A query's row read as a SqliteStatement's: a column the query lacks
// reads as Null, as QSqlQuery::value(name) gives it.
struct QueryRow {
    const QSqlQuery& q;
    QVariant value(int column) const { return column < 0 ? QVariant() : q.value(column); }
    bool isNull(int column) const { return value(column).isNull(); }
    int toInt(int column) const { return value(column).toInt(); }
    QString toText(int column) const { return value(column).toString(); }
};

template <class Row>
std::optional<PlanMedication> leerMedicamento(const Row& r, const MedicationColumns& c)
{
    if (r.isNull(c.idMedicamento))
        return std::nullopt;
    PlanMedication m;
    m.idMedicamento = r.toInt(c.idMedicamento);
    m.Medicamento = r.toText(c.Medicamento);
    m.Descripcion = r.toText(c.Descripcion);
    m.DescUsuario = r.toText(c.DescUsuario);
    m.Forma = r.toText(c.Forma);
    m.Color = r.toText(c.Color);
    m.DescNoSPD = r.toText(c.DescNoSPD);
    m.TextPastilla = r.toText(c.TextPastilla);
    m.SPD = flag(r, c.SPD);
    m.Comprimido = flag(r, c.Comprimido);
    m.Capsula = flag(r, c.Capsula);
    m.Volumen = optInt(r, c.Volumen);
    m.Shape = optInt(r, c.Shape);
    return m;
}

// The column read as text (as toText gives it) is `text`: Null only for a
// null text, compared where SQLite holds it.
bool mismoTexto(const SqliteStatement& q, int column, const QString& text)
{
    return q.isNull(column) == text.isNull() && q.textEquals(column, text);
}

// The text of a column that often repeats one already read (the posology
// of a line is mostly its machine posology too): the same text shared, not
// made again.
QString textoComo(const SqliteStatement& q, int column, const QString& likely)
{
    return mismoTexto(q, column, likely) ? likely : q.toText(column);
}

// The catalogue rows one read of a patient has met, by their rowid. A
// patient's lots repeat their medication's row and the lines' medications
// come again in the lots: all read as of one moment (one transaction), a
// rowid met again is the same row, and shares the texts made the first time
// instead of making them again. Nothing outlives the read.
class CatalogoLeido {
public:
    // The row of `c` whose rowid is at `rowid`; none where the join found none.
    std::optional<PlanMedication> leer(const SqliteStatement& q, const MedicationColumns& c, int rowid)
    {
        if (q.isNull(c.idMedicamento))
            return std::nullopt;
        const qint64 fila = q.int64Value(rowid);
        for (const auto& [f, m] : m_filas)
            if (f == fila)
                return m;
        std::optional<PlanMedication> m = leerMedicamento(q, c);
        m_filas.emplace_back(fila, *m);
        return m;
    }

private:
    std::vector<std::pair<qint64, PlanMedication>> m_filas;
};

// Rows put in the order of their ids, each row moved once: a row holds a
// dozen texts and its medication's, and a sort that moves rows about moves
// all of them at every step. Rows of one id keep their order.
template <class Row, class Id>
void enOrdenDeId(std::vector<Row>& filas, Id id)
{
    std::vector<std::pair<int, std::size_t>> orden;
    orden.reserve(filas.size());
    for (std::size_t i = 0; i < filas.size(); ++i)
        orden.emplace_back(id(filas[i]), i);
    if (std::is_sorted(orden.begin(), orden.end()))
        return;
    std::sort(orden.begin(), orden.end());
    std::vector<Row> ordenadas;
    ordenadas.reserve(filas.size());
    for (const auto& [clave, i] : orden)
        ordenadas.push_back(std::move(filas[i]));
    filas = std::move(ordenadas);
}

} // namespace

std::optional<PlanMedication> leerMedicamento(const QSqlQuery& q, const QString& p)
{
    return leerMedicamento(QueryRow{q}, MedicationColumns(q.record(), p));
}

Fraction unidadesExactas(double v)
{
    if (v < 0)
        return Fraction(0) - unidadesExactas(-v);
    // Eighths (whole numbers among them) are exact in a double: the search
    // below finds them first, as they stand.
    const double octavos = v * 8.0;
    if (octavos <= 1e15 && octavos == std::floor(octavos))
        return Fraction(qint64(octavos), 8);
    const double centesimas = v * 100.0;
    const qint64 h = std::llround(centesimas);
    const bool dosDecimales = std::fabs(centesimas - double(h)) < 1e-6;
    for (const qint64 den : {qint64(8), qint64(3)}) {
        const qint64 k = std::llround(v * double(den));
        for (qint64 kk = k - 1; kk <= k + 1; ++kk) {
            if (kk < 0)
                continue;
            const double exacto = double(kk) / double(den);
            if (std::fabs(exacto - v) < 1e-9)
                return Fraction(kk, den);
            if (!dosDecimales)
                continue;
            // The fixed decimals cut (0.12, 0.33, 0.66) or round (0.13, 0.67).
            const qint64 cortado = qint64(std::floor(exacto * 100.0 + 1e-9));
            const qint64 redondeado = std::llround(exacto * 100.0);
            if (h == cortado || h == redondeado)
                return Fraction(kk, den);
        }
    }
    if (dosDecimales)
        return Fraction(h, 100);
    return Fraction(std::llround(v * 10000.0), 10000);
}

qint64 PorcionesEnteras(const Fraction& cantidad, const Fraction& porcion)
{
    if (cantidad <= Fraction(0) || porcion <= Fraction(0))
        return 0;
    // (an/ad) / (pn/pd) = an*pd / (ad*pn), rounded down.
    return (cantidad.numerator() * porcion.denominator()) / (cantidad.denominator() * porcion.numerator());
}

std::vector<const PlanLine*> LineasActivasOrdenadas(const PatientPlanData& data, const QDate& aDate,
                                                    const QDate& aDateF, const LoadSettings& s)
{
    std::vector<const PlanLine*> out;
    for (const PlanLine& l : data.lines) {
        if (l.idPaciente != data.patient.idPaciente)
            continue;
        if (!l.Inicio.isValid() || l.Inicio > aDateF)
            continue;
        if (l.Fin.isValid() && l.Fin < aDate)
            continue;
        if (l.IactTrat.value_or(1) != 1)
            continue;
        out.push_back(&l);
    }
    std::stable_sort(out.begin(), out.end(), [](const PlanLine* a, const PlanLine* b) { return a->id < b->id; });
    const LineOrder orden{s};
    std::stable_sort(out.begin(), out.end(),
                     [&](const PlanLine* a, const PlanLine* b) { return orden.comparar(a, b) < 0; });
    return out;
}

namespace {

// One plan of one load: what the steps share.
struct Planificacion {
    TRecarga& carga;
    const PatientPlanData& data;
    QDate desde, hasta;
    int toma = 0;
    const LoadSettings& s;
    PlanOutcome out;

    const PlanPatient& paciente() const { return data.patient; }

    void informar(const PlanLine& l, const QString& razon)
    {
        out.problems.push_back(PlanProblem{l.id, l.idMedicamento, nombreLinea(l, s), razon});
        LogWrite(QStringLiteral(": PLAN: linea ") + QString::number(l.id) + QStringLiteral(" no planificada: ")
                 + razon);
    }
    void avisar(const PlanLine& l, const QString& aviso)
    {
        out.warnings.push_back(PlanProblem{l.id, l.idMedicamento, nombreLinea(l, s), aviso});
        LogWrite(QStringLiteral(": PLAN: linea ") + QString::number(l.id) + u' ' + aviso);
    }
};

// The stock one line is planned on.
struct ExistenciasLinea {
    Fraction existencias; // the line's counter and related patients' stock
    bool cantidadNegativa = false; // the counter is below 0: short stock
};

// The line's stock, or why the line cannot be planned (reported).
std::optional<ExistenciasLinea> existenciasLinea(Planificacion& p, const PlanLine& l)
{
    if (!l.medicamento) {
        p.informar(l, razonMedicamentoNoEncontrado());
        return std::nullopt;
    }
    auto cantidadValida = [](const std::optional<double>& c) { return c && std::isfinite(*c) && *c >= 0; };
    // Quantities are input only where the patient's stock is kept: for a
    // patient without stock control the line's counter is never filled in
    // (the record screen forces IConInven to 0 when the pharmacy keeps no
    // stock), and leaving his lines out of the blister would be wrong.
    const bool cuentaStock = p.paciente().keepsStock();
    const bool cantidadLeida = l.Cantidad && std::isfinite(*l.Cantidad);
    if (cuentaStock && !cantidadLeida) {
        p.informar(l, razonCantidadLinea());
        return std::nullopt;
    }
    ExistenciasLinea e;
    // Saving a load lowers the line's counter and may take it below 0.
    // That is short stock, not bad input: the line is planned on the counter
    // as it is, so its doses show the short stock (dm_error) instead of the
    // medication going missing from the blister.
    e.cantidadNegativa = cuentaStock && *l.Cantidad < 0;

    // The stock of related patients counts for the line; a stock row of the
    // medication without a usable quantity stops the line.
    Fraction relacionado;
    for (const PlanStockRow& r : p.data.stock) {
        if (r.idMedicamento != l.idMedicamento)
            continue;
        if (!cantidadValida(r.CantidadRestante)) {
            if (!cuentaStock)
                continue;
            p.informar(l, razonCantidadStock(r.idInventario));
            return std::nullopt;
        }
        if (r.idPaciente != p.paciente().idPaciente && !p.paciente().CodRelPaci.isEmpty())
            relacionado += unidadesExactas(*r.CantidadRestante);
    }
    e.existencias = (cantidadValida(l.Cantidad) || e.cantidadNegativa ? unidadesExactas(*l.Cantidad) : Fraction(0))
        + relacionado;
    return e;
}

// How a line is loaded: its posology, whether it is blistered, whether its
// cells are computed at all.
struct FormaLinea {
    QString patron;
    bool semanal = false; // a weekly table
    bool lineaBlister = false;
    bool emblistable = false; // blisterable, but stored as outside the blister
    bool calcula = false;
};

// The text after a posology's first ":" (QString::section(':', 1)), empty
// when it has none: read for every line planned, so looked at in place.
QStringView textoTrasRegla(const QString& posologia)
{
    const qsizetype colon = posologia.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(posologia).mid(colon + 1);
}

FormaLinea formaLinea(const PlanLine& l)
{
    FormaLinea f;
    f.lineaBlister = l.blistered();
    f.patron = (!f.lineaBlister && !l.DosisS2.isEmpty()) ? l.DosisS2 : l.Dosis;
    f.semanal = textoTrasRegla(f.patron) == u"T";
    f.emblistable = f.lineaBlister && l.Dosis != l.DosisS1 && l.DosisS1 == QLatin1String("0-0-0-0:0");
    f.calcula = (f.lineaBlister && !f.emblistable) || !l.DosisS2.isEmpty();
    return f;
}

// The portions of a line in loading order (eighth, third, quarter, half,
// whole), each with whether a larger portion of the line is present; for
// the patterns as text and as whole counts alike.
template <class Partes, class Anadir>
void enOrdenDeCarga(const Partes& partes, bool hayEntera, bool hayMedia, Anadir anadir)
{
    anadir(Fraction::eighth(), partes.eighth, hayMedia || hayEntera);
    anadir(Fraction::third(), partes.third, hayEntera);
    anadir(Fraction::quarter(), partes.quarter, hayMedia || hayEntera);
    anadir(Fraction::half(), partes.half, hayEntera);
    anadir(Fraction::whole(), partes.whole, false);
}

// The portions of a rule posology that reads, from its one parse: each
// portion's whole take counts on the days of the load window, the days
// worked out once for all of them. The same portions, order and cells as
// the patterns of porcionesLinea below.
std::optional<std::vector<LinePortion>> porcionesRegla(Planificacion& p, const PlanLine& l, const FormaLinea& f,
                                                       const TDosis& molde, const Posologia& posologia)
{
    const PortionTakes partes = SplitTomas(posologia);
    const bool hayEntera = !PortionTakes::isZero(partes.whole);
    const bool hayMedia = !PortionTakes::isZero(partes.half);
    std::vector<std::array<int, 4>> tomas;
    std::vector<LinePortion> porciones;
    auto anadir = [&](const Fraction& porcion, const std::array<int, 4>& t, bool mayor) {
        if (PortionTakes::isZero(t))
            return;
        porciones.push_back({porcion, QString(), mayor, {}, {}});
        tomas.push_back(t);
    };
    enOrdenDeCarga(partes, hayEntera, hayMedia, anadir);
    if (!f.calcula) {
        if (porciones.empty())
            porciones.push_back({Fraction::whole(), QString(), false, {}, {}});
        return porciones;
    }
    if (porciones.empty())
        return porciones;
    const DoseWindow ventana(posologia, p.desde, p.hasta, l.Inicio.isValid() ? l.Inicio : kInicioSinFecha,
                             l.Fin.isValid() ? l.Fin : kFinSinFecha, p.toma, molde.PrimeraToma);
    if (!ventana.valido()) {
        p.informar(l, ventana.error());
        return std::nullopt;
    }
    for (std::size_t i = 0; i < porciones.size(); ++i)
        porciones[i].celdas = ventana.cells(tomas[i]);
    return porciones;
}

// The line's posology cut into one pattern per tablet portion, in the order
// eighth, third, quarter, half, whole, each computed for the load window.
// Every portion is computed before any dose is made, so a line that fails
// takes nothing from the stock. Empty (the line reported) when the
// posology does not read.
std::optional<std::vector<LinePortion>> porcionesLinea(Planificacion& p, const PlanLine& l, const FormaLinea& f,
                                                       const TDosis& molde)
{
    if (!f.semanal) {
        const Posologia posologia = Posologia::parse(f.patron);
        if (posologia.isValid() && !posologia.isWeeklyTable())
            return porcionesRegla(p, l, f, molde, posologia);
    }
    const PortionPatterns partes = f.semanal ? SplitDosisDia(f.patron) : SplitSemana(f.patron);
    std::vector<LinePortion> porciones;
    if (!partes.valido) {
        if (f.calcula) {
            p.informar(l, partes.error.isEmpty() ? PosologiaNoValidaTexto(f.patron) : partes.error);
            return std::nullopt;
        }
        porciones.push_back({Fraction::whole(), QString(), false, {}});
    } else {
        const bool hayEntera = !patronCero(partes.whole);
        const bool hayMedia = !patronCero(partes.half);
        const QString resto = textoTrasRegla(f.patron).toString();
        auto anadir = [&](const Fraction& porcion, const QString& texto, bool mayor) {
            if (patronCero(texto))
                return;
            porciones.push_back({porcion, f.semanal ? texto : texto + u':' + resto, mayor, {}, {}});
        };
        enOrdenDeCarga(partes, hayEntera, hayMedia, anadir);
        if (porciones.empty() && !f.calcula)
            porciones.push_back({Fraction::whole(), QString(), false, {}});
    }
    if (!f.calcula)
        return porciones;
    const QDate inicio = l.Inicio.isValid() ? l.Inicio : kInicioSinFecha;
    const QDate fin = l.Fin.isValid() ? l.Fin : kFinSinFecha;
    for (LinePortion& pl : porciones) {
        pl.calculo = f.semanal ? molde.GenDosisSemanTSemana(p.desde, p.hasta, inicio, fin, pl.patron, p.toma)
                               : molde.Calcular(p.desde, p.hasta, inicio, fin, pl.patron, p.toma);
        if (!pl.calculo.valido) {
            p.informar(l, pl.calculo.error.isEmpty() ? PosologiaNoValidaTexto(f.patron) : pl.calculo.error);
            return std::nullopt;
        }
        if (p.toma != 0)
            pl.calculo.str = Registro28Campos(pl.calculo.str);
    }
    return porciones;
}

// The dose of one portion of a line, with its names, lot and the line's
// marks, before its cells.
TDosisPtr dosisLinea(const Planificacion& p, const PlanLine& l, const FormaLinea& f, const LinePortion& pl,
                     const ProductDescription& desc, bool loteCaducado, const Fraction& existencias, int primeraToma)
{
    const LoadSettings& s = p.s;
    auto d = std::make_shared<TDosis>();
    d->idSPD = l.id;
    d->SPD = f.lineaBlister;
    d->InventoryPills = existencias.toDouble();
    d->idMedicamento = l.idMedicamento;
    d->Ttrata_fin = TextoFechaDosis(l.Fin);
    // The mark of a line without a lot, one string shared by every dose.
    static const QString sinLote = QString::fromUtf16(kLoteLineaSinLote);
    d->Lote = (l.Lote.isEmpty() || loteCaducado) ? sinLote : l.Lote;
    d->Nserie.clear();
    d->Caducidad = (l.Caducidad.isValid() && !loteCaducado) ? TextoFechaDosis(l.Caducidad) : CaducidadSinFecha();
    d->Medico = l.Medico;
    d->iaviso = l.IAviso;
    d->laviso = l.Laviso;
    d->iavisoMP = l.IAvisoMP;
    d->iavisoBli = l.IAvisoBli;
    d->toma5 = l.Toma5;
    d->TipoCarga = (s.TipoCarga == 0 && l.ICargaManual) ? 1 : s.TipoCarga;
    d->FormaBlister = p.carga.FormaBlister;
    d->ProductName = desc.nombre;
    d->Descripcion_c = desc.corta.toUpper();
    d->Descripcion = desc.larga.toUpper();
    if (!desc.tamano.isEmpty())
        d->volumen = desc.tamano;
    d->Mode = dm_init;
    d->PreChargedPills = 0;
    d->Posologia = f.emblistable ? QStringLiteral("EMBLISTABLE") : l.Dosis;
    d->PosologiaEtiqueta = l.DosisEtiqueta.isEmpty() ? l.Dosis : l.DosisEtiqueta;
    if (s.Pais == QLatin1String("9"))
        d->PosologiaEtiqueta += QStringLiteral("ç") + QStringLiteral("Rx ") + l.Notas + QStringLiteral("ç") + l.Medico;
    d->HorasToma = l.DosisS4;
    d->Descripcion_R = d->Descripcion;
    d->Descripcion_c_R = d->Descripcion_c;
    d->ProductName_R = d->ProductName;
    d->volumen_R = d->volumen;
    d->IDMedicamento_R = d->idMedicamento;
    d->PrimeraToma = primeraToma;
    d->Toma = p.toma;
    d->Porcion = pl.porcion;
    return d;
}

// One treatment line into the load: one dose per tablet portion with its
// cells, each drawing on the stock the portions before it left. A line goes
// into the load whole or not at all.
void planificarLinea(Planificacion& p, const PlanLine& l)
{
    const std::optional<ExistenciasLinea> stock = existenciasLinea(p, l);
    if (!stock)
        return;
    Fraction existencias = stock->existencias;
    const FormaLinea f = formaLinea(l);
    const bool blister = f.lineaBlister && !f.emblistable;
    TDosis molde;
    molde.PrimeraToma = p.paciente().DeviceToma == 1 ? p.paciente().PrimeraToma : 0;
    const std::optional<std::vector<LinePortion>> porciones = porcionesLinea(p, l, f, molde);
    if (!porciones)
        return;

    const ProductDescription desc = DescripcionMedicamento(*l.medicamento, f.lineaBlister, p.s);
    // The line's own lot is shown only while it is valid for the whole load.
    const bool loteCaducado = !l.Lote.isEmpty() && l.Caducidad.isValid() && l.Caducidad < p.hasta;
    if (loteCaducado)
        p.avisar(l,
                 Lng(QStringLiteral("WRN_PLAN_LOTE_CADUCADO"), QStringLiteral("LOTE CADUCADO NO ASIGNADO"))
                     + QStringLiteral(": ") + l.Lote + u' ' + TextoFechaDosis(l.Caducidad));
    std::vector<TDosisPtr> dosis;
    for (const LinePortion& pl : *porciones) {
        TDosisPtr d = dosisLinea(p, l, f, pl, desc, loteCaducado, existencias, molde.PrimeraToma);
        qint32 porcionesUsadas = 0;
        if (f.calcula) {
            d->AvailablePills = (!blister && pl.mayor) ? (existencias * pl.porcion).toDouble() : existencias.toDouble();
            const bool cargada = pl.celdas ? d->LoadDosisFromCells(pl.celdas->celdas)
                                           : d->LoadDosisFromString(pl.calculo.str);
            if (!cargada) {
                p.informar(l, PosologiaNoValidaTexto(f.patron));
                return;
            }
            porcionesUsadas = pl.celdas ? pl.celdas->cantidad : pl.calculo.cantidad;
        } else {
            d->TotalPills = f.emblistable ? -1 : 0;
            d->ChargedPills = d->TotalPills;
            d->CalculateMode();
        }
        d->clear();
        if (f.calcula && d->TotalPills <= 0)
            continue;
        if (pl.porcion != Fraction::whole()) {
            const QString prefijo = pl.porcion.prefix();
            d->ProductName = prefijo % QChar(u' ') % d->ProductName;
            d->ProductName_R = prefijo % QChar(u' ') % d->ProductName_R;
        }
        dosis.push_back(d);
        existencias -= Fraction(porcionesUsadas) * pl.porcion;
    }
    for (TDosisPtr& d : dosis)
        p.carga.Add(std::move(d));
    // The screen shows why the line's doses are short.
    if (stock->cantidadNegativa)
        p.avisar(l, avisoCantidadNegativa(*l.Cantidad));
}

// The doses reshaped as the load asks: grouped lines merged, stock lots
// assigned, the night take moved to the fifth take of a seven-by-three
// blister; then the cut into blisters.
void reformarDosis(Planificacion& p, GroupedStock* stock)
{
    const PlanPatient& paciente = p.paciente();
    if (p.carga.AgruparCargas)
        PosicionesAlveolos(p.carga);
    if (paciente.keepsStock() && p.s.iCarporLote == 1) {
        GroupedStock propio;
        if (!stock || stock->idPaciente != paciente.idPaciente) {
            propio = GroupedStock::build(p.data);
            stock = &propio;
        }
        LotAssignment ctx{&p.data, stock, p.s, p.desde, p.hasta};
        AsignarInventarioDosis(p.carga, ctx);
    }
    if (p.carga.FormaBlister == 1)
        ListaDosisRecarga(p.carga);
    LogWrite(QStringLiteral(" TRAZA CALCULO : FIN CALCULO"));
    p.out.blisters = p.carga.NumerarBlisters(paciente.blisterLimit());
}

} // namespace

PlanOutcome PlanificarRecarga(TRecarga& aRecarga, const PatientPlanData& data, const QDate& aDate, const QDate& aDateF,
                              int Toma, const LoadSettings& s, GroupedStock* stock)
{
    Planificacion p{aRecarga, data, aDate, aDateF, Toma, s, {}};
    aRecarga.BlisterTypeExpected = blisterTypeExpected();
    aRecarga.ClearDosis();

    // A single-take load keeps one day per cell: a longer period would lose
    // its last days without a word, so it is refused whole.
    if (Toma != 0 && aDate.isValid() && aDateF.isValid() && aDate.daysTo(aDateF) + 1 > 28) {
        const QString razon = Lng(QStringLiteral("ERR_CARGA_UNA_TOMA_28_DIAS"),
                                  QStringLiteral("UNA CARGA DE UNA SOLA TOMA NO PUEDE PASAR DE 28 DIAS"));
        p.out.problems.push_back(PlanProblem{0, 0, QString(), razon});
        LogWrite(QStringLiteral(": PLAN: ") + razon);
        return p.out;
    }
    for (const PlanLine* l : LineasActivasOrdenadas(data, aDate, aDateF, s))
        planificarLinea(p, *l);
    reformarDosis(p, stock);
    return p.out;
}

PatientPlanData LeerDatosPlanificacion(TDM& dm, int idPaciente)
{
    // The category run plans every resident at least twice a week and the
    // needs list every resident for weeks: the statements are prepared once
    // per connection and kept there, and each value is read where SQLite
    // holds it, by position, as Qt's driver would read it, straight into
    // the rows the planner works on (not a variant for each of a patient's
    // thousand values and a record rebuilt at every run).
    PatientPlanData data;
    const QSqlDatabase db = dm.mainDb();
    // The patient, his lines and the stock as of one moment.
    const SqliteReadTransaction momento(db);
    CatalogoLeido catalogo;
    data.patient.idPaciente = idPaciente;
    {
        static const QString sql = QStringLiteral("SELECT CodRelPaci, IConInven, DeviceToma, PrimeraToma, "
                                                  "NumMediporBlister FROM Paciente WHERE idPaciente = ?");
        SqliteStatement q = SqliteStatement::kept(db, sql);
        q.bind(0, idPaciente);
        if (q.next()) {
            data.patient.CodRelPaci = q.toText(0);
            data.patient.IConInven = optInt(q, 1);
            data.patient.DeviceToma = q.toInt(2);
            data.patient.PrimeraToma = q.toInt(3);
            data.patient.NumMediporBlister = q.toInt(4);
        }
    }
    if (!data.patient.CodRelPaci.isEmpty()) {
        static const QString sql = QStringLiteral("SELECT idPaciente FROM Paciente WHERE CodRelPaci = ? "
                                                  "AND idPaciente <> ? ORDER BY idPaciente");
        SqliteStatement q = SqliteStatement::kept(db, sql);
        q.bind(0, data.patient.CodRelPaci);
        q.bind(1, idPaciente);
        while (q.next())
            data.related.push_back(q.toInt(0));
    }
    {
        static const QString sql = QStringLiteral("SELECT ")
            + columnasTabla(QStringLiteral("S"), {"id",        "idPaciente", "idMedicamento", "Cantidad", "Lote",
                                                  "Caducidad", "Inicio",     "Fin",           "Dosis",    "DosisS1",
                                                  "DosisS2",   "DosisS4",    "DosisEtiqueta", "Medico",   "Notas",
                                                  "SPDP",      "IactTrat",   "IAviso",        "Laviso",   "IAvisoMP",
                                                  "IAvisoBli", "Toma5",      "ICargaManual"})
            + QStringLiteral(", ") + columnasMedicamento(QStringLiteral("M"), QStringLiteral("M_"))
            + QStringLiteral(", M.rowid FROM SPD S LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
                             "WHERE S.idPaciente = ?");
        SqliteStatement q = SqliteStatement::kept(db, sql);
        q.bind(0, idPaciente);
        const MedicationColumns med(23);
        while (q.next()) {
            PlanLine l;
            l.id = q.toInt(0);
            l.idPaciente = q.toInt(1);
            l.idMedicamento = q.toInt(2);
            if (!q.isNull(3))
                l.Cantidad = q.toDouble(3);
            l.Lote = q.toText(4);
            l.Caducidad = q.toDate(5);
            l.Inicio = q.toDate(6);
            l.Fin = q.toDate(7);
            l.Dosis = q.toText(8);
            l.DosisS1 = textoComo(q, 9, l.Dosis);
            l.DosisS2 = q.toText(10);
            l.DosisS4 = q.toText(11);
            l.DosisEtiqueta = q.toText(12);
            l.Medico = q.toText(13);
            l.Notas = q.toText(14);
            l.SPDP = optInt(q, 15);
            l.IactTrat = optInt(q, 16);
            l.IAviso = q.toInt(17);
            l.Laviso = q.toText(18);
            l.IAvisoMP = flag(q, 19);
            l.IAvisoBli = flag(q, 20);
            l.Toma5 = flag(q, 21);
            l.ICargaManual = flag(q, 22);
            l.medicamento = catalogo.leer(q, med, med.end());
            data.lines.push_back(std::move(l));
        }
        // In id order, put in order here: sorted by the database, every
        // column of every row went through a temporary sorter first.
        enOrdenDeId(data.lines, [](const PlanLine& l) { return l.id; });
    }
    {
        // The patient's stock and each related patient's, one run each of
        // one statement (a list of patients in the text would make a
        // statement for every number of related patients).
        static const QString sql = QStringLiteral("SELECT ")
            + columnasTabla(QStringLiteral("I"),
                            {"idInventario", "idPaciente", "idMedicamento", "IdMedicamentoReal", "Lote", "NSerie",
                             "Caducidad", "CantidadRestante"})
            + QStringLiteral(", ") + columnasMedicamento(QStringLiteral("X"), QStringLiteral("X_"))
            + QStringLiteral(", X.rowid FROM Inventario I LEFT JOIN Medicamento X "
                             "ON X.idMedicamento = I.IdMedicamentoReal WHERE I.idPaciente = ?");
        SqliteStatement q = SqliteStatement::kept(db, sql);
        const MedicationColumns med(8);
        std::vector<int> owners{idPaciente};
        owners.insert(owners.end(), data.related.begin(), data.related.end());
        for (const int owner : owners) {
            q.bind(0, owner);
            while (q.next()) {
                PlanStockRow r;
                r.idInventario = q.toInt(0);
                r.idPaciente = q.toInt(1);
                r.idMedicamento = q.toInt(2);
                r.idMedicamentoReal = optInt(q, 3);
                r.Lote = q.toText(4);
                r.NSerie = q.toText(5);
                r.Caducidad = q.toDate(6);
                if (!q.isNull(7))
                    r.CantidadRestante = q.toDouble(7);
                r.real = catalogo.leer(q, med, med.end());
                data.stock.push_back(std::move(r));
            }
        }
        enOrdenDeId(data.stock, [](const PlanStockRow& r) { return r.idInventario; });
    }
    return data;
}

PlanOutcome RecargaGetFromInventario(TDM& dm, TRecarga& aRecarga, const QDate& aDate, const QDate& aDateF, int Toma,
                                     GroupedStock* stock)
{
    const PatientPlanData data = LeerDatosPlanificacion(dm, dm.idPacienteActivo());
    return PlanificarRecarga(aRecarga, data, aDate, aDateF, Toma, LoadSettings::fromPreferences(), stock);
}

std::vector<PlanLine> InventarioSelectByPatientActive(TDM& dm, const QDate& Dia, const QDate& Diaf)
{
    const PatientPlanData data = LeerDatosPlanificacion(dm, dm.idPacienteActivo());
    std::vector<PlanLine> out;
    for (const PlanLine* l : LineasActivasOrdenadas(data, Dia, Diaf, LoadSettings::fromPreferences()))
        out.push_back(*l);
    return out;
}

GroupedStock InventarioPacienteAgrupado(TDM& dm, int idPaciente)
{
    return GroupedStock::build(LeerDatosPlanificacion(dm, idPaciente));
}

Fraction CalcPorcion_toma(const QString& Productname)
{
    const QString s = Productname.left(20);
    if (s.contains(QLatin1String("1/2")))
        return Fraction::half();
    if (s.contains(QLatin1String("1/4")))
        return Fraction::quarter();
    if (s.contains(QLatin1String("1/8")))
        return Fraction::eighth();
    if (s.contains(QLatin1String("1/3")))
        return Fraction::third();
    if (s.contains(QLatin1String("2/3")))
        return Fraction::twoThirds();
    return Fraction::whole();
}

QString blisterTypeExpected()
{
    return QStringLiteral("0");
}

int idTipoBlister(TDM& dm)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT idTipoBlister FROM Recarga WHERE idPaciente = :id "
                                   "ORDER BY idRecarga LIMIT 1"),
                    {{QStringLiteral("id"), dm.idPacienteActivo()}})
        .toInt();
}

} // namespace qorv
