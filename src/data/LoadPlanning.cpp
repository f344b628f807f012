#include "data/LoadPlanning.h"

#include "app/Language.h"
#include "app/Log.h"
#include "app/Preferences.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "machine/Posologia.h"
#include "rules/WeekPattern.h"

#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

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

QString nombreLinea(const PlanLine& l, const AjustesCarga& s)
{
    if (!l.medicamento)
        return QString::number(l.idMedicamento);
    return DescripcionMedicamento(*l.medicamento, true, s).nombre;
}

// Jet sorted yes/no values with true = -1; the orders it gave are spelled
// out here as "which comes first".
struct OrdenLineas {
    const AjustesCarga& s;

    static int tamano(const PlanLine* l)
    {
        return l->medicamento && l->medicamento->Volumen ? *l->medicamento->Volumen : -1; // unknown: smallest
    }

    // Returns <0 when a goes first, >0 when b goes first, 0 when equal.
    int comparar(const PlanLine* a, const PlanLine* b) const
    {
        auto primeroFalso = [](bool x, bool y) { return int(x) - int(y); };   // false before true
        auto primeroVerdad = [](bool x, bool y) { return int(y) - int(x); };  // true before false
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

struct PorcionLinea {
    Fraction porcion;
    QString patron;
    bool mayor = false; // a larger portion of the same line is present
    DoseCalculation calculo;
};

bool patronCero(const QString& p)
{
    for (const QString& v : p.split(u'-'))
        if (v.trimmed().toInt() != 0)
            return false;
    return true;
}

std::optional<int> optInt(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    return v.toInt();
}

bool flag(const QVariant& v)
{
    return !v.isNull() && v.toInt() != 0;
}

QString columnasMedicamento(const QString& alias, const QString& p)
{
    QStringList cols;
    for (const char* c : {"idMedicamento", "Medicamento", "Descripcion", "DescUsuario", "Forma", "Color", "DescNoSPD",
                          "TextPastilla", "SPD", "Comprimido", "Capsula", "Volumen", "Shape"})
        cols << alias + u'.' + QLatin1String(c) + QStringLiteral(" AS ") + p + QLatin1String(c);
    return cols.join(QStringLiteral(", "));
}

} // namespace

std::optional<PlanMedication> leerMedicamento(const QSqlQuery& q, const QString& p)
{
    const QVariant id = q.value(p + QStringLiteral("idMedicamento"));
    if (id.isNull())
        return std::nullopt;
    PlanMedication m;
    m.idMedicamento = id.toInt();
    m.Medicamento = q.value(p + QStringLiteral("Medicamento")).toString();
    m.Descripcion = q.value(p + QStringLiteral("Descripcion")).toString();
    m.DescUsuario = q.value(p + QStringLiteral("DescUsuario")).toString();
    m.Forma = q.value(p + QStringLiteral("Forma")).toString();
    m.Color = q.value(p + QStringLiteral("Color")).toString();
    m.DescNoSPD = q.value(p + QStringLiteral("DescNoSPD")).toString();
    m.TextPastilla = q.value(p + QStringLiteral("TextPastilla")).toString();
    m.SPD = flag(q.value(p + QStringLiteral("SPD")));
    m.Comprimido = flag(q.value(p + QStringLiteral("Comprimido")));
    m.Capsula = flag(q.value(p + QStringLiteral("Capsula")));
    m.Volumen = optInt(q.value(p + QStringLiteral("Volumen")));
    m.Shape = optInt(q.value(p + QStringLiteral("Shape")));
    return m;
}

Fraction unidadesExactas(double v)
{
    if (v < 0)
        return Fraction(0) - unidadesExactas(-v);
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
                                                    const QDate& aDateF, const AjustesCarga& s)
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
    const OrdenLineas orden{s};
    std::stable_sort(out.begin(), out.end(),
                     [&](const PlanLine* a, const PlanLine* b) { return orden.comparar(a, b) < 0; });
    return out;
}

PlanOutcome PlanificarRecarga(TRecarga& aRecarga, const PatientPlanData& data, const QDate& aDate,
                              const QDate& aDateF, int Toma, const AjustesCarga& s, GroupedStock* stock)
{
    PlanOutcome out;
    aRecarga.BlisterTypeExpected = blisterTypeExpected();
    aRecarga.ClearDosis();
    const PlanPatient& paciente = data.patient;

    auto informar = [&](const PlanLine& l, const QString& razon) {
        out.problems.push_back(PlanProblem{l.id, l.idMedicamento, nombreLinea(l, s), razon});
        LogWrite(QStringLiteral(": PLAN: linea ") + QString::number(l.id) + QStringLiteral(" no planificada: ") + razon);
    };

    // A single-take load keeps one day per cell: a longer period would lose
    // its last days without a word, so it is refused whole.
    if (Toma != 0 && aDate.isValid() && aDateF.isValid() && aDate.daysTo(aDateF) + 1 > 28) {
        const QString razon = Lng(QStringLiteral("ERR_CARGA_UNA_TOMA_28_DIAS"),
                                  QStringLiteral("UNA CARGA DE UNA SOLA TOMA NO PUEDE PASAR DE 28 DIAS"));
        out.problems.push_back(PlanProblem{0, 0, QString(), razon});
        LogWrite(QStringLiteral(": PLAN: ") + razon);
        return out;
    }

    for (const PlanLine* lp : LineasActivasOrdenadas(data, aDate, aDateF, s)) {
        const PlanLine& l = *lp;
        if (!l.medicamento) {
            informar(l, razonMedicamentoNoEncontrado());
            continue;
        }
        auto cantidadValida = [](const std::optional<double>& c) { return c && std::isfinite(*c) && *c >= 0; };
        // Quantities are input only where the patient's stock is kept: for a
        // patient without stock control the line's counter is never filled
        // in (the record screen forces IConInven to 0 when the pharmacy keeps
        // no stock), and leaving his lines out of the blister would be wrong.
        const bool cuentaStock = paciente.keepsStock();
        const bool cantidadLeida = l.Cantidad && std::isfinite(*l.Cantidad);
        if (cuentaStock && !cantidadLeida) {
            informar(l, razonCantidadLinea());
            continue;
        }
        // Saving a load lowers the line's counter and may take it below 0.
        // That is short stock, not bad input: the line is planned on the
        // counter as it is, so its doses show the short stock (dm_error)
        // instead of the medication going missing from the blister.
        const bool cantidadNegativa = cuentaStock && *l.Cantidad < 0;

        // The stock of related patients counts for the line; a stock row of
        // the medication without a usable quantity stops the line.
        Fraction relacionado;
        int filaMala = 0;
        for (const PlanStockRow& r : data.stock) {
            if (r.idMedicamento != l.idMedicamento)
                continue;
            if (!cantidadValida(r.CantidadRestante)) {
                if (!cuentaStock)
                    continue;
                filaMala = r.idInventario;
                break;
            }
            if (r.idPaciente != paciente.idPaciente && !paciente.CodRelPaci.isEmpty())
                relacionado += unidadesExactas(*r.CantidadRestante);
        }
        if (filaMala) {
            informar(l, razonCantidadStock(filaMala));
            continue;
        }
        Fraction existencias =
            (cantidadValida(l.Cantidad) || cantidadNegativa ? unidadesExactas(*l.Cantidad) : Fraction(0)) + relacionado;

        const bool lineaBlister = l.blistered();
        QString patron = l.Dosis;
        if (!lineaBlister && !l.DosisS2.isEmpty())
            patron = l.DosisS2;
        const bool semanal = patron.section(u':', 1) == QLatin1String("T");
        // A blisterable medication whose line is stored as outside the blister.
        const bool emblistable =
            lineaBlister && l.Dosis != l.DosisS1 && l.DosisS1 == QLatin1String("0-0-0-0:0");
        const bool blister = lineaBlister && !emblistable;
        const bool calcula = blister || !l.DosisS2.isEmpty();

        const PortionPatterns partes = semanal ? SplitDosisDia(patron) : SplitSemana(patron);
        std::vector<PorcionLinea> porciones;
        if (!partes.valido) {
            if (calcula) {
                informar(l, partes.error.isEmpty() ? PosologiaNoValidaTexto(patron) : partes.error);
                continue;
            }
            porciones.push_back({Fraction::whole(), QString(), false, {}});
        } else {
            const bool hayEntera = !patronCero(partes.whole);
            const bool hayMedia = !patronCero(partes.half);
            const QString resto = patron.section(u':', 1);
            auto anadir = [&](const Fraction& p, const QString& texto, bool mayor) {
                if (patronCero(texto))
                    return;
                porciones.push_back({p, semanal ? texto : texto + u':' + resto, mayor, {}});
            };
            anadir(Fraction::eighth(), partes.eighth, hayMedia || hayEntera);
            anadir(Fraction::third(), partes.third, hayEntera);
            anadir(Fraction::quarter(), partes.quarter, hayMedia || hayEntera);
            anadir(Fraction::half(), partes.half, hayEntera);
            anadir(Fraction::whole(), partes.whole, false);
            if (porciones.empty() && !calcula)
                porciones.push_back({Fraction::whole(), QString(), false, {}});
        }

        // Every portion is computed before any dose is added, so a line
        // that fails takes nothing from the stock.
        const QDate inicio = l.Inicio.isValid() ? l.Inicio : kInicioSinFecha;
        const QDate fin = l.Fin.isValid() ? l.Fin : kFinSinFecha;
        TDosis molde;
        molde.PrimeraToma = paciente.DeviceToma == 1 ? paciente.PrimeraToma : 0;
        bool valida = true;
        if (calcula) {
            for (PorcionLinea& p : porciones) {
                p.calculo = semanal ? molde.GenDosisSemanTSemana(aDate, aDateF, inicio, fin, p.patron, Toma)
                                    : molde.Calcular(aDate, aDateF, inicio, fin, p.patron, Toma);
                if (!p.calculo.valido) {
                    informar(l, p.calculo.error.isEmpty() ? PosologiaNoValidaTexto(patron) : p.calculo.error);
                    valida = false;
                    break;
                }
                if (Toma != 0)
                    p.calculo.str = Registro28Campos(p.calculo.str);
            }
        }
        if (!valida)
            continue;

        const DescripcionProducto desc = DescripcionMedicamento(*l.medicamento, lineaBlister, s);
        // The line's own lot is shown only while it is valid for the whole load.
        const bool loteCaducado = !l.Lote.isEmpty() && l.Caducidad.isValid() && l.Caducidad < aDateF;
        if (loteCaducado) {
            const QString aviso = Lng(QStringLiteral("WRN_PLAN_LOTE_CADUCADO"), QStringLiteral("LOTE CADUCADO NO ASIGNADO"))
                + QStringLiteral(": ") + l.Lote + u' ' + TextoFechaDosis(l.Caducidad);
            out.warnings.push_back(PlanProblem{l.id, l.idMedicamento, nombreLinea(l, s), aviso});
            LogWrite(QStringLiteral(": PLAN: linea ") + QString::number(l.id) + u' ' + aviso);
        }
        std::vector<TDosisPtr> dosisLinea;
        for (const PorcionLinea& p : porciones) {
            auto d = std::make_shared<TDosis>();
            d->idSPD = l.id;
            d->SPD = lineaBlister;
            d->InventoryPills = existencias.toDouble();
            d->idMedicamento = l.idMedicamento;
            d->Ttrata_fin = TextoFechaDosis(l.Fin);
            d->Lote = (l.Lote.isEmpty() || loteCaducado) ? QString::fromUtf16(kLoteLineaSinLote) : l.Lote;
            d->Nserie.clear();
            d->Caducidad = (l.Caducidad.isValid() && !loteCaducado) ? TextoFechaDosis(l.Caducidad) : CaducidadSinFecha();
            d->Medico = l.Medico;
            d->iaviso = l.IAviso;
            d->laviso = l.Laviso;
            d->iavisoMP = l.IAvisoMP;
            d->iavisoBli = l.IAvisoBli;
            d->toma5 = l.Toma5;
            d->TipoCarga = (s.TipoCarga == 0 && l.ICargaManual) ? 1 : s.TipoCarga;
            d->FormaBlister = aRecarga.FormaBlister;
            d->ProductName = desc.nombre;
            d->Descripcion_c = desc.corta.toUpper();
            d->Descripcion = desc.larga.toUpper();
            if (!desc.tamano.isEmpty())
                d->volumen = desc.tamano;
            d->Mode = dm_init;
            d->PreChargedPills = 0;
            d->Posologia = emblistable ? QStringLiteral("EMBLISTABLE") : l.Dosis;
            d->PosologiaEtiqueta = l.DosisEtiqueta.isEmpty() ? l.Dosis : l.DosisEtiqueta;
            if (s.Pais == QLatin1String("9"))
                d->PosologiaEtiqueta += QStringLiteral("ç") + QStringLiteral("Rx ") + l.Notas + QStringLiteral("ç") + l.Medico;
            d->HorasToma = l.DosisS4;
            d->Descripcion_R = d->Descripcion;
            d->Descripcion_c_R = d->Descripcion_c;
            d->ProductName_R = d->ProductName;
            d->volumen_R = d->volumen;
            d->IDMedicamento_R = d->idMedicamento;
            d->PrimeraToma = molde.PrimeraToma;
            d->Toma = Toma;
            d->Porcion = p.porcion;

            qint32 porcionesUsadas = 0;
            if (calcula) {
                d->strDosis = p.calculo.str;
                d->AvailablePills = (!blister && p.mayor) ? (existencias * p.porcion).toDouble() : existencias.toDouble();
                if (!d->LoadDosisFromString(p.calculo.str)) {
                    informar(l, PosologiaNoValidaTexto(patron));
                    valida = false;
                    break;
                }
                porcionesUsadas = p.calculo.cantidad;
            } else {
                d->TotalPills = emblistable ? -1 : 0;
                d->ChargedPills = d->TotalPills;
                d->CalculateMode();
            }
            d->clear();
            const bool anadir = calcula ? d->TotalPills > 0 : true;
            if (!anadir)
                continue;
            if (p.porcion != Fraction::whole()) {
                d->ProductName = p.porcion.prefix() + u' ' + d->ProductName;
                d->ProductName_R = p.porcion.prefix() + u' ' + d->ProductName_R;
            }
            dosisLinea.push_back(d);
            existencias -= Fraction(porcionesUsadas) * p.porcion;
        }
        // A line goes into the load whole or not at all.
        if (!valida)
            continue;
        for (TDosisPtr& d : dosisLinea)
            aRecarga.Add(std::move(d));
        // The screen shows why the line's doses are short.
        if (cantidadNegativa) {
            const QString aviso = avisoCantidadNegativa(*l.Cantidad);
            out.warnings.push_back(PlanProblem{l.id, l.idMedicamento, nombreLinea(l, s), aviso});
            LogWrite(QStringLiteral(": PLAN: linea ") + QString::number(l.id) + u' ' + aviso);
        }
    }

    if (aRecarga.AgruparCargas)
        PosicionesAlveolos(aRecarga);
    if (paciente.keepsStock() && s.iCarporLote == 1) {
        GroupedStock propio;
        if (!stock || stock->idPaciente != paciente.idPaciente) {
            propio = GroupedStock::build(data);
            stock = &propio;
        }
        LotAssignment ctx{&data, stock, s, aDate, aDateF};
        AsignarInventarioDosis(aRecarga, ctx);
    }
    if (aRecarga.FormaBlister == 1)
        ListaDosisRecarga(aRecarga);
    LogWrite(QStringLiteral(" TRAZA CALCULO : FIN CALCULO"));
    out.blisters = aRecarga.NumerarBlisters(paciente.blisterLimit());
    return out;
}

PatientPlanData LeerDatosPlanificacion(TDM& dm, int idPaciente)
{
    PatientPlanData data;
    QSqlDatabase db = dm.mainDb();
    data.patient.idPaciente = idPaciente;
    {
        QSqlQuery q = runQuery(db,
                               QStringLiteral("SELECT CodRelPaci, IConInven, DeviceToma, PrimeraToma, NumMediporBlister "
                                              "FROM Paciente WHERE idPaciente = :id"),
                               {{QStringLiteral("id"), idPaciente}});
        if (q.next()) {
            data.patient.CodRelPaci = q.value(0).toString();
            data.patient.IConInven = optInt(q.value(1));
            data.patient.DeviceToma = q.value(2).toInt();
            data.patient.PrimeraToma = q.value(3).toInt();
            data.patient.NumMediporBlister = q.value(4).toInt();
        }
    }
    if (!data.patient.CodRelPaci.isEmpty()) {
        QSqlQuery q = runQuery(db,
                               QStringLiteral("SELECT idPaciente FROM Paciente WHERE CodRelPaci = :c "
                                              "AND idPaciente <> :id ORDER BY idPaciente"),
                               {{QStringLiteral("c"), data.patient.CodRelPaci}, {QStringLiteral("id"), idPaciente}});
        while (q.next())
            data.related.push_back(q.value(0).toInt());
    }
    {
        QSqlQuery q = runQuery(db,
                               QStringLiteral("SELECT S.*, ") + columnasMedicamento(QStringLiteral("M"), QStringLiteral("M_"))
                                   + QStringLiteral(" FROM SPD S LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
                                                    "WHERE S.idPaciente = :id ORDER BY S.id"),
                               {{QStringLiteral("id"), idPaciente}});
        while (q.next()) {
            PlanLine l;
            l.id = q.value(QStringLiteral("id")).toInt();
            l.idPaciente = q.value(QStringLiteral("idPaciente")).toInt();
            l.idMedicamento = q.value(QStringLiteral("idMedicamento")).toInt();
            const QVariant cantidad = q.value(QStringLiteral("Cantidad"));
            if (!cantidad.isNull())
                l.Cantidad = cantidad.toDouble();
            l.Lote = q.value(QStringLiteral("Lote")).toString();
            l.Caducidad = dbToDate(q.value(QStringLiteral("Caducidad")));
            l.Inicio = dbToDate(q.value(QStringLiteral("Inicio")));
            l.Fin = dbToDate(q.value(QStringLiteral("Fin")));
            l.Dosis = q.value(QStringLiteral("Dosis")).toString();
            l.DosisS1 = q.value(QStringLiteral("DosisS1")).toString();
            l.DosisS2 = q.value(QStringLiteral("DosisS2")).toString();
            l.DosisS4 = q.value(QStringLiteral("DosisS4")).toString();
            l.DosisEtiqueta = q.value(QStringLiteral("DosisEtiqueta")).toString();
            l.Medico = q.value(QStringLiteral("Medico")).toString();
            l.Notas = q.value(QStringLiteral("Notas")).toString();
            l.SPDP = optInt(q.value(QStringLiteral("SPDP")));
            l.IactTrat = optInt(q.value(QStringLiteral("IactTrat")));
            l.IAviso = q.value(QStringLiteral("IAviso")).toInt();
            l.Laviso = q.value(QStringLiteral("Laviso")).toString();
            l.IAvisoMP = flag(q.value(QStringLiteral("IAvisoMP")));
            l.IAvisoBli = flag(q.value(QStringLiteral("IAvisoBli")));
            l.Toma5 = flag(q.value(QStringLiteral("Toma5")));
            l.ICargaManual = flag(q.value(QStringLiteral("ICargaManual")));
            l.medicamento = leerMedicamento(q, QStringLiteral("M_"));
            data.lines.push_back(std::move(l));
        }
    }
    {
        QStringList marcas{QStringLiteral(":p0")};
        QVariantMap params{{QStringLiteral("p0"), idPaciente}};
        for (std::size_t i = 0; i < data.related.size(); ++i) {
            const QString k = QStringLiteral("p") + QString::number(i + 1);
            marcas << u':' + k;
            params.insert(k, data.related[i]);
        }
        QSqlQuery q = runQuery(db,
                               QStringLiteral("SELECT I.*, ") + columnasMedicamento(QStringLiteral("X"), QStringLiteral("X_"))
                                   + QStringLiteral(" FROM Inventario I LEFT JOIN Medicamento X "
                                                    "ON X.idMedicamento = I.IdMedicamentoReal WHERE I.idPaciente IN (")
                                   + marcas.join(QStringLiteral(", ")) + QStringLiteral(") ORDER BY I.idInventario"),
                               params);
        while (q.next()) {
            PlanStockRow r;
            r.idInventario = q.value(QStringLiteral("idInventario")).toInt();
            r.idPaciente = q.value(QStringLiteral("idPaciente")).toInt();
            r.idMedicamento = q.value(QStringLiteral("idMedicamento")).toInt();
            r.idMedicamentoReal = optInt(q.value(QStringLiteral("IdMedicamentoReal")));
            r.Lote = q.value(QStringLiteral("Lote")).toString();
            r.NSerie = q.value(QStringLiteral("NSerie")).toString();
            r.Caducidad = dbToDate(q.value(QStringLiteral("Caducidad")));
            const QVariant cantidad = q.value(QStringLiteral("CantidadRestante"));
            if (!cantidad.isNull())
                r.CantidadRestante = cantidad.toDouble();
            r.real = leerMedicamento(q, QStringLiteral("X_"));
            data.stock.push_back(std::move(r));
        }
    }
    return data;
}

PlanOutcome RecargaGetFromInventario(TDM& dm, TRecarga& aRecarga, const QDate& aDate, const QDate& aDateF, int Toma,
                                     GroupedStock* stock)
{
    const PatientPlanData data = LeerDatosPlanificacion(dm, dm.idPacienteActivo());
    return PlanificarRecarga(aRecarga, data, aDate, aDateF, Toma, AjustesCarga::fromPreferences(), stock);
}

std::vector<PlanLine> InventarioSelectByPatientActive(TDM& dm, const QDate& Dia, const QDate& Diaf)
{
    const PatientPlanData data = LeerDatosPlanificacion(dm, dm.idPacienteActivo());
    std::vector<PlanLine> out;
    for (const PlanLine* l : LineasActivasOrdenadas(data, Dia, Diaf, AjustesCarga::fromPreferences()))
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
    return dm.fgleerdato(QStringLiteral("SELECT idTipoBlister FROM Recarga WHERE idPaciente = :id "
                                        "ORDER BY idRecarga LIMIT 1"),
                         {{QStringLiteral("id"), dm.idPacienteActivo()}})
        .toInt();
}

} // namespace qorv
