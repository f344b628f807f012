#include "data/DoseSchedule.h"

#include "base/Language.h"
#include "rules/WeekPattern.h"

#include <QLocale>
#include <QStringBuilder>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace qorv {
namespace {

std::vector<int> celdas(const QString& lista)
{
    std::vector<int> out;
    const QStringList campos = CamposLista(lista);
    out.reserve(std::size_t(campos.size()));
    for (const QString& c : campos)
        out.push_back(c.trimmed().toInt());
    return out;
}

QString unirCeldas(const std::vector<int>& v, bool finalSeparator = true)
{
    QString out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            out += u';';
        out += QString::number(v[i]);
    }
    if (finalSeparator && !v.empty())
        out += u';';
    return out;
}

QString marcaPorcion(const Fraction& p)
{
    if (p == Fraction::third())
        return QStringLiteral("(1/3) ");
    if (p == Fraction::eighth())
        return QStringLiteral("(1/8) ");
    if (p == Fraction::quarter())
        return QStringLiteral("(1/4) ");
    if (p == Fraction::half())
        return QStringLiteral("(1/2) ");
    return QString();
}

// One piece of a dose the lot assignment cuts: its own cells and lot data.
struct PiezaLote {
    std::optional<int> realId;
    std::optional<PlanMedication> real; // the real medication's row, where it names another one
    QString lote;
    QString serie;
    QString caducidad;
    qint64 cantidad = 0;
    std::vector<int> celdas;
};

// `d` made into the piece `p` of the dose `origen`: `d` is a copy of that
// dose, or the dose itself (its last piece); nothing written here is read
// from `origen`.
void hacerPieza(TDosis& d, const TDosis& origen, const PiezaLote& p, const LoadSettings& s)
{
    const int idMedicamento = origen.idMedicamento;
    const bool enBlister = origen.SPD;
    const Fraction porcion = origen.Porcion;
    d.NBlisterCarga = 0;
    // Loading the cells rewrites strDosis too: the piece stands for its own
    // cells, never for the whole dose it was cut from.
    d.LoadDosisFromCells(p.celdas); // a negative count loads nothing, as its text would not
    d.Lote = p.lote;
    d.Nserie = p.serie;
    d.Caducidad = p.caducidad;
    if (p.realId && *p.realId != idMedicamento && p.real) {
        const ProductDescription desc = DescripcionMedicamento(*p.real, enBlister, s);
        d.IDMedicamento_R = *p.realId;
        d.ProductName_R = marcaPorcion(porcion) + desc.nombre;
        d.Descripcion_R = desc.larga.toUpper();
        d.Descripcion_c_R = desc.corta.toUpper();
        if (!desc.tamano.isEmpty())
            d.volumen_R = desc.tamano;
    }
    if (p.cantidad < 0) {
        d.AvailablePills = double(p.cantidad);
        d.InventoryPills = 0;
        d.TotalPills = qint32(-p.cantidad);
        d.CalculateMode();
    }
}

// A copy of the dose made into one of its pieces.
TDosisPtr copiaPieza(const TDosis& origen, const PiezaLote& p, const LoadSettings& s)
{
    auto d = std::make_shared<TDosis>(origen);
    hacerPieza(*d, origen, p, s);
    return d;
}

int sumaCeldas(const QString& lista)
{
    int n = 0;
    for (int v : celdas(lista))
        n += v;
    return n;
}

} // namespace

QString CaducidadSinFecha()
{
    return QStringLiteral("31/12/2500");
}

QString TextoFechaDosis(const QDate& d)
{
    if (!d.isValid())
        return QString();
    // Every dose of every plan is dated: the usual four-digit years are
    // written here, without a pass through the locale's formatter.
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    if (y < 1000 || y > 9999)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    const char16_t text[10] = {char16_t(u'0' + day / 10), char16_t(u'0' + day % 10),     u'/',
                               char16_t(u'0' + m / 10),   char16_t(u'0' + m % 10),       u'/',
                               char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10), char16_t(u'0' + y / 10 % 10),
                               char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

ProductDescription DescripcionMedicamento(const PlanMedication& m, bool enBlister, const LoadSettings& s)
{
    // Every dose of every plan is named here: each text is put together
    // in one piece (QStringBuilder), never through a temporary for each "+".
    const QChar espacio(u' ');
    ProductDescription r;
    const bool francia = s.Pais == QLatin1String("2");
    if (!m.DescUsuario.isEmpty())
        r.nombre = m.DescUsuario;
    else if (francia)
        r.nombre = m.Medicamento;
    else
        r.nombre = m.Medicamento % espacio % m.Descripcion;
    if (francia) {
        r.larga = m.Descripcion;
        r.corta = m.Descripcion;
        const QString marca = QStringLiteral("Absence d'information dans l'AMM.").toUpper();
        if (m.Descripcion.left(33).toUpper() == marca) {
            r.larga.clear();
            r.corta.clear();
        }
    }
    QString forma;
    const int shape = m.Shape.value_or(-1);
    if (shape == 0)
        forma = Lng(QStringLiteral("STR_FOVALADA"), QStringLiteral("OVALADA"));
    else if (shape == 1)
        forma = Lng(QStringLiteral("STR_FREDONDA"), QStringLiteral("REDONDA"));
    else if (shape == 2)
        forma = Lng(QStringLiteral("STR_FCUADRADA"), QStringLiteral("CUADRADA"));
    else if (shape == 3 && m.Comprimido)
        forma = Lng(QStringLiteral("STR_FOCTOGONAL"), QStringLiteral("OCTOGONAL"));
    else if (shape == 3 && m.Capsula)
        forma = Lng(QStringLiteral("STR_FBLANDA"), QStringLiteral("BLANDA"));
    else if (shape == 4 && m.Comprimido)
        forma = Lng(QStringLiteral("STR_FCAPSULAR"), QStringLiteral("CAPSULAR"));
    else if (shape == 4 && m.Capsula)
        forma = Lng(QStringLiteral("STR_FDURA"), QStringLiteral("DURA"));
    else
        forma = m.Forma;
    if (!m.Color.isEmpty())
        forma = forma % espacio % m.Color;
    QString larga = forma;
    QString corta;
    if (m.Comprimido) {
        corta = Lng(QStringLiteral("STR_COMPRIMIDO_C"), QStringLiteral("COM")) % espacio % larga;
        larga = Lng(QStringLiteral("STR_COMPRIMIDO"), QStringLiteral("COMPRIMIDO")) % espacio % larga;
    }
    if (m.Capsula) {
        corta = Lng(QStringLiteral("STR_CAPSULA_C"), QStringLiteral("CAP")) % espacio % larga;
        larga = Lng(QStringLiteral("STR_CAPSULA"), QStringLiteral("CAPSULA")) % espacio % larga;
    }
    if (!enBlister) {
        larga = m.DescNoSPD;
        corta = m.DescNoSPD;
    }
    if (!QStringView(larga).trimmed().isEmpty()) {
        if (s.iPrintTestPastilla == 1) {
            r.larga = larga % espacio % m.TextPastilla;
            r.corta = corta % espacio % m.TextPastilla;
        } else {
            r.larga = larga;
            r.corta = corta;
        }
    }
    switch (m.Volumen.value_or(0)) {
    case 1:
        r.tamano = Lng(QStringLiteral("STR_PEQUENO"), QStringLiteral("PEQUEÑO"));
        break;
    case 2:
        r.tamano = Lng(QStringLiteral("STR_MEDIANO"), QStringLiteral("MEDIANO"));
        break;
    case 3:
        r.tamano = Lng(QStringLiteral("STR_GRANDE"), QStringLiteral("GRANDE"));
        break;
    default:
        break;
    }
    return r;
}

GroupedStock GroupedStock::build(const PatientPlanData& data)
{
    GroupedStock g;
    g.idPaciente = data.patient.idPaciente;
    g.rows.reserve(data.stock.size());
    // A patient's stock (with his relatives') is a few dozen rows: a row's
    // group is found among those made so far, its numbers compared before
    // its lot, without a search tree of copied keys.
    for (const PlanStockRow& r : data.stock) {
        if (!r.CantidadRestante || *r.CantidadRestante < 0)
            continue;
        GroupedStockRow* grupo = nullptr;
        for (GroupedStockRow& row : g.rows)
            if (row.Idmedicamento == r.idMedicamento && row.idPaciente == r.idPaciente
                && row.IDMedicamentoReal == r.idMedicamentoReal && row.Caducidad == r.Caducidad && row.lote == r.Lote) {
                grupo = &row;
                break;
            }
        if (!grupo) {
            GroupedStockRow& row = g.rows.emplace_back();
            row.IdInventario = r.idInventario;
            row.idPaciente = r.idPaciente;
            row.Idmedicamento = r.idMedicamento;
            row.lote = r.Lote;
            row.Caducidad = r.Caducidad;
            row.CantidadRestante = unidadesExactas(*r.CantidadRestante);
            row.IDMedicamentoReal = r.idMedicamentoReal;
            row.real = r.real;
        } else {
            grupo->IdInventario = qMin(grupo->IdInventario, r.idInventario);
            grupo->CantidadRestante += unidadesExactas(*r.CantidadRestante);
        }
    }
    // Read in stock order, the groups stand in it already.
    const auto porId = [](const GroupedStockRow& a, const GroupedStockRow& b) {
        return a.IdInventario < b.IdInventario;
    };
    if (!std::is_sorted(g.rows.begin(), g.rows.end(), porId))
        std::stable_sort(g.rows.begin(), g.rows.end(), porId);
    return g;
}

namespace {

// RepartirAlveolosCantidad on cells already read: the lot assignment keeps
// a dose's cells as numbers while it draws on lot after lot. `celdas` keeps
// the pills left uncovered, `cubiertas` gets those covered.
struct PastillasCubiertas {
    int cubiertas = 0;
    int sinCubrir = 0;
};

PastillasCubiertas cubrirCeldas(std::vector<int>& celdas, std::vector<int>& cubiertas, const Fraction& cantidad,
                                const Fraction& porcion)
{
    PastillasCubiertas r;
    // A pill is covered while a whole portion of it is left: eight eighths
    // are one tablet, never 0.96.
    qint64 quedan = PorcionesEnteras(cantidad, porcion);
    const std::size_t n = celdas.size();
    cubiertas.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int pedidas = qMax(0, celdas[i]);
        const int c = int(qMin<qint64>(pedidas, quedan));
        quedan -= c;
        cubiertas[i] = c;
        celdas[i] = pedidas - c;
        r.cubiertas += c;
        r.sinCubrir += pedidas - c;
    }
    return r;
}

// The cells GetStrDosisArray writes, as numbers.
std::vector<int> celdasPendientes(const TDosis& d)
{
    const bool iguales = d.EqualDosis();
    std::vector<int> out(d.FDosis.size());
    for (std::size_t i = 0; i < d.FDosis.size(); ++i) {
        const qint32 planificada = i < d.FDosisOriginal.size() ? d.FDosisOriginal[i] : 0;
        out[i] = iguales ? d.FDosis[i] : planificada - d.FDosis[i];
    }
    return out;
}

} // namespace

CellCoverage RepartirAlveolosCantidad(const QString& dosis, const Fraction& cantidad, const Fraction& porcion)
{
    CellCoverage r;
    if (dosis.trimmed().isEmpty())
        return r;
    std::vector<int> resto = celdas(dosis), cubiertas;
    const PastillasCubiertas c = cubrirCeldas(resto, cubiertas, cantidad, porcion);
    r.cubiertas = unirCeldas(cubiertas);
    r.sinCubrir = unirCeldas(resto);
    r.pastillasCubiertas = c.cubiertas;
    r.pastillasSinCubrir = c.sinCubrir;
    return r;
}

void AsignarInventarioDosis(TRecarga& load, LotAssignment& ctx)
{
    const PatientPlanData& data = *ctx.data;
    const bool conStock = data.patient.keepsStock();
    const Fraction octavo = Fraction::eighth();
    std::vector<TDosisPtr> nuevas;
    // A lot's expiry as doses write it, once per date.
    std::map<qint64, QString> caducidades;
    const auto textoCaducidad = [&](const QDate& d) {
        if (!d.isValid())
            return CaducidadSinFecha();
        auto it = caducidades.find(d.toJulianDay());
        if (it == caducidades.end())
            it = caducidades.emplace(d.toJulianDay(), TextoFechaDosis(d)).first;
        return it->second;
    };

    for (const TDosisPtr& dp : load.Doses()) {
        const TDosis& dosis = *dp;
        // A dose with nothing to load needs no lot.
        if (dosis.TotalPills <= 0) {
            nuevas.push_back(dp);
            continue;
        }
        // Each piece of the dose is made once the next one is known, so
        // that the last can be the dose itself where only this load holds
        // it: a copy would be the same dose, and its copy costs as much as
        // the rest of the piece.
        std::optional<PiezaLote> pendiente;
        const auto anadir = [&](PiezaLote pieza) {
            if (pendiente)
                nuevas.push_back(copiaPieza(dosis, *pendiente, ctx.settings));
            pendiente = std::move(pieza);
        };
        const PlanLine* linea = nullptr;
        for (const PlanLine& l : data.lines)
            if (l.id == dosis.idSPD) {
                linea = &l;
                break;
            }
        // The cells no lot has covered yet (an empty list covers nothing).
        std::vector<int> restantes = celdasPendientes(dosis);
        if (!linea) {
            if (dosis.SPD)
                anadir({std::nullopt, std::nullopt, QString::fromUtf16(kLoteSinLote), dosis.Nserie, CaducidadSinFecha(),
                        0, std::move(restantes)});
        } else {
            Fraction necesidad = conStock ? Fraction(dosis.TotalPills) * dosis.Porcion : Fraction(0);
            const bool sinBlisterConTexto = !linea->DosisS2.isEmpty();
            bool algunLote = false;
            if (ctx.stock) {
                auto& filas = ctx.stock->rows;
                for (std::size_t i = 0; i < filas.size() && necesidad > Fraction(0);) {
                    GroupedStockRow& fila = filas[i];
                    if (fila.Idmedicamento != dosis.idMedicamento || fila.CantidadRestante <= Fraction(0)) {
                        ++i;
                        continue;
                    }
                    // A lot must still be valid on the last day of the load.
                    if (fila.Caducidad.isValid() && ctx.hasta.isValid() && fila.Caducidad < ctx.hasta) {
                        ++i;
                        continue;
                    }
                    const Fraction usable = Fraction(PorcionesEnteras(fila.CantidadRestante, dosis.Porcion))
                        * dosis.Porcion;
                    if (usable <= Fraction(0)) {
                        ++i; // less than one portion: it covers nothing
                        continue;
                    }
                    PiezaLote pieza;
                    pieza.realId = fila.IDMedicamentoReal ? fila.IDMedicamentoReal
                                                          : std::optional<int>(dosis.idMedicamento);
                    // The real medication's row names the piece only where it is another medication.
                    if (*pieza.realId != dosis.idMedicamento)
                        pieza.real = fila.real;
                    pieza.lote = fila.lote;
                    pieza.serie = fila.NSerie;
                    pieza.caducidad = textoCaducidad(fila.Caducidad);
                    cubrirCeldas(restantes, pieza.celdas, usable, dosis.Porcion);
                    bool quitar = false;
                    if (necesidad >= usable) {
                        pieza.cantidad = qint64(std::llround(usable.toDouble()));
                        necesidad -= usable;
                        if (dosis.SPD || (sinBlisterConTexto && ctx.settings.iDesInvenNoSPD == 1)) {
                            fila.CantidadRestante -= usable;
                            quitar = fila.CantidadRestante < octavo;
                        }
                    } else {
                        pieza.cantidad = qint64(std::llround(necesidad.toDouble()));
                        fila.CantidadRestante -= necesidad;
                        necesidad = Fraction(0);
                        quitar = fila.CantidadRestante < octavo;
                    }
                    anadir(std::move(pieza));
                    algunLote = true;
                    if (quitar)
                        filas.erase(filas.begin() + std::ptrdiff_t(i));
                    else
                        ++i;
                }
            }
            if (!algunLote) {
                anadir({std::nullopt, std::nullopt, QString::fromUtf16(kLoteSinStock), dosis.Nserie, dosis.Caducidad,
                        -qint64(dosis.TotalPills), std::move(restantes)});
            } else {
                int faltan = 0;
                for (int v : restantes)
                    faltan += v;
                if (faltan > 0)
                    anadir({std::nullopt, std::nullopt, QString::fromUtf16(kLoteSinStock), dosis.Nserie,
                            CaducidadSinFecha(), -qint64(faltan), std::move(restantes)});
            }
        }
        if (!pendiente)
            continue;
        if (dp.use_count() == 1) {
            hacerPieza(*dp, dosis, *pendiente, ctx.settings);
            nuevas.push_back(dp);
        } else {
            nuevas.push_back(copiaPieza(dosis, *pendiente, ctx.settings));
        }
    }
    load.ClearDosis();
    for (TDosisPtr& d : nuevas)
        load.Add(std::move(d));
}

void ListaDosisRecarga(TRecarga& load)
{
    std::vector<TDosisPtr> nuevas;
    for (const TDosisPtr& dp : load.Doses()) {
        auto copia = std::make_shared<TDosis>(*dp);
        const QString lista = dp->GetStrDosisArray() + u';';
        const QString noche = DosisSemanaSoloNoche(lista);
        // Only a dose of all four takes has a night row: in a single-take
        // load every cell is a day of that one take.
        if (dp->SPD && !dp->toma5 && dp->FormaBlister == 1 && dp->Toma == 0 && sumaCeldas(noche) > 0) {
            // Each part's strDosis becomes its own cells as they load.
            copia->LoadDosisFromString(DosisSemanaSinNoche(lista));
            auto nocturna = std::make_shared<TDosis>(*dp);
            // The night part draws on what the grid part leaves of the
            // stock, as the portions of one line do; with both seeing the
            // whole stock a short load would show as enough twice over.
            nocturna->AvailablePills = dp->AvailablePills - copia->TotalTablets().toDouble();
            nocturna->LoadDosisFromString(noche);
            nocturna->toma5 = true;
            nuevas.push_back(copia);
            nuevas.push_back(nocturna);
        } else {
            nuevas.push_back(copia);
        }
    }
    load.ClearDosis();
    for (TDosisPtr& d : nuevas)
        load.Add(std::move(d));
}

void PosicionesAlveolos(TRecarga& load)
{
    std::vector<TDosisPtr> nuevas;
    // Doses placed differently stay apart: a fifth-take dose or one placed by
    // hand merged into a machine dose would have the machine put its pills
    // into the grid cells.
    // A load has a few dozen doses: the merged ones are looked through.
    using Key = std::tuple<int, qint64, qint64, bool, bool, qint32>;
    std::vector<Key> vistas;
    for (const TDosisPtr& dp : load.Doses()) {
        const Key k{dp->idMedicamento, dp->Porcion.numerator(), dp->Porcion.denominator(), dp->SPD, dp->toma5,
                    dp->TipoCarga};
        const auto it = std::find(vistas.begin(), vistas.end(), k);
        if (it == vistas.end()) {
            vistas.push_back(k);
            // A dose only this load holds is taken as it is (its copy would
            // be the same dose); one held elsewhere too is copied, so that
            // what is merged into it here is seen only in this load.
            nuevas.push_back(dp.use_count() == 1 ? dp : std::make_shared<TDosis>(*dp));
            continue;
        }
        TDosis& destino = *nuevas[std::size_t(it - vistas.begin())];
        std::vector<int> suma(std::size_t(destino.Capacity), 0);
        for (std::size_t i = 0; i < suma.size(); ++i) {
            const int a = i < destino.FDosisOriginal.size() ? destino.FDosisOriginal[i] : 0;
            const int b = i < dp->FDosisOriginal.size() ? dp->FDosisOriginal[i] : 0;
            suma[i] = a + b;
        }
        const QString texto = unirCeldas(suma, false);
        destino.Posologia = texto;
        destino.LoadDosisFromString(texto); // strDosis follows the summed cells
        destino.clear();
        destino.PosologiaEtiqueta += u'\n' + dp->PosologiaEtiqueta;
    }
    load.ClearDosis();
    for (TDosisPtr& d : nuevas)
        load.Add(std::move(d));
}

QString RotarDosisSemana(const QString& lista, const QDate& fecha)
{
    const QStringList campos = lista.split(u';');
    const int d = fecha.isValid() ? fecha.dayOfWeek() - 1 : 0;
    QString out;
    for (int i = 0; i < 28; ++i) {
        const int j = (i + 4 * d) % 28;
        out += campos.value(j) + u';';
    }
    return out;
}

QString SumarDosisSemana(const QString& base, const QString& sumada, const Fraction& factor)
{
    const QStringList b = base.split(u';');
    const QStringList a = sumada.split(u';');
    const QLocale es(QLocale::Spanish, QLocale::Spain);
    QString out;
    for (int i = 0; i < 28; ++i) {
        bool ok = false;
        double v = es.toDouble(b.value(i), &ok);
        if (!ok)
            v = b.value(i).toDouble(&ok);
        if (!ok)
            v = 0;
        const double add = a.value(i).trimmed().toDouble();
        const double r = v + factor.toDouble() * add;
        out += es.toString(std::round(r * 100.0) / 100.0, 'g', 12) + u';';
    }
    return out;
}

} // namespace qorv
