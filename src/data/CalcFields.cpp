/*
 * Derives the display texts and states of loads, medications and stock lines from stored values,
 * and decides which rows pass the list filters. The functions keep no state and run no queries;
 * whoever calls them supplies the field values, often as variants that may be null or blank. Much
 * of the code is therefore about telling a missing value from a zero. Texts with a language key go
 * through Lng(), with the Spanish wording as the default.
 */
#include "data/CalcFields.h"

#include "base/Language.h"
#include "base/db/Database.h"

namespace qorv {

namespace {
bool isSet(const QVariant& v)
{
    // A stored text that starts with a whole date is a set date whatever
    // follows it (dbToDateTime falls back to its first ten characters):
    // no date and time parsed, nor the time zone read, for each row of a
    // list. Anything else goes the whole way.
    if (v.typeId() == QMetaType::QString && !v.isNull()
        && readStoredDateTime(*static_cast<const QString*>(v.constData())).date.isValid())
        return true;
    return dbToDateTime(v).isValid();
}
} // namespace

// The return date is tested first because a returned load normally has a delivery date too;
// testing delivery first would hide the return.
int CodEntrega(const QVariant& fechaEntrega, const QVariant& fechaRetornado)
{
    if (isSet(fechaRetornado))
        return SitRetornado;
    if (isSet(fechaEntrega))
        return SitEntregado;
    return SitPreparado;
}

QString SitEntregaText(int codEntrega)
{
    switch (codEntrega) {
    case SitPreparado:
        return Lng(QStringLiteral("STR_CAENTREGAR"), QStringLiteral("PREPARADO"));
    case SitEntregado:
        return Lng(QStringLiteral("STR_CENTREGADO"), QStringLiteral("ENTREGADO"));
    case SitRetornado:
        return Lng(QStringLiteral("STR_CRETORNADO"), QStringLiteral("RETORNADO"));
    }
    return QString();
}

// Blank, non-numeric and unknown values all give an empty text. The blank test comes before the
// conversion so that a missing place is not shown as 0, the pharmacy.
QString DescLEntrega(const QVariant& lEntrega)
{
    if (!lEntrega.isValid() || lEntrega.isNull() || lEntrega.toString().trimmed().isEmpty())
        return QString();
    bool ok = false;
    const int v = lEntrega.toInt(&ok);
    if (!ok)
        return QString();
    if (v == 0)
        return Lng(QStringLiteral("STR_ENVIO_FARMACIA"), QStringLiteral("RECOGER EN FARMACIA"));
    if (v == 1)
        return Lng(QStringLiteral("STR_ENVIO_RESIDENCIA"), QStringLiteral("ENVIO A LA RESIDENCIA"));
    return QString();
}

QString MediDescri(const QString& medicamento, const QString& descripcion, const QString& descUsuario)
{
    // The user's own description replaces the whole text, not just the second half.
    if (!descUsuario.isEmpty())
        return descUsuario;
    return medicamento + ' ' + descripcion;
}

bool QorvLinea(const QVariant& spdp, bool medicamentoSpd)
{
    // A value on the line itself wins, even against the medication: 0 gives false although
    // medicamentoSpd is true. Only a null or blank value falls back to the medication's setting.
    if (spdp.isValid() && !spdp.isNull() && !spdp.toString().trimmed().isEmpty())
        return spdp.toInt() == 1;
    return medicamentoSpd;
}

QString DosisVer(const QString& dosisEtiqueta, const QString& dosis)
{
    return dosisEtiqueta.isEmpty() ? dosis : dosisEtiqueta;
}

QString ActivoText(const QVariant& iactivo, bool conEliminado)
{
    const int v = iactivo.toInt();
    // A null converts to 0 as well, so the null test keeps a row without a value from showing as
    // NO; it shows as SI.
    if (!iactivo.isNull() && v == 0)
        return Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"));
    // The deleted state is named only on request. Without conEliminado a 2 falls through to SI.
    if (conEliminado && v == 2)
        return Lng(QStringLiteral("STR_ELIMINADO"), QStringLiteral("ELIMINADO"));
    return Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"));
}

QString DesOrig(const QVariant& codOrig)
{
    // A null converts to 0, which matches no case and gives an empty text.
    switch (codOrig.toInt()) {
    case 1:
        return Lng(QStringLiteral("STR_CINVENTARIO"), QStringLiteral("INVENTARIO"));
    case 2:
        return Lng(QStringLiteral("STR_CAENTREGAR"), QStringLiteral("PREPARADO"));
    case 3:
        return Lng(QStringLiteral("STR_CENTREGADO"), QStringLiteral("ENTREGADO"));
    case 4:
        return Lng(QStringLiteral("STR_CRETORNADO"), QStringLiteral("RETORNADO"));
    }
    return QString();
}

// Without the prescribed medication all columns keep their defaults, even if the real one was
// found. With it, the columns first describe the prescribed product and are then adjusted when
// another one was really used.
StockProduct StockProductColumns(const MedicationNames& med, const MedicationNames& real)
{
    StockProduct p;
    if (!med.found)
        return p;
    p.medicamento = MediDescri(med.medicamento, med.descripcion, med.descUsuario);
    p.medicamentoP = p.medicamento;
    p.idMedicamentoP = med.id;
    if (real.found) {
        p.medicamentoReal = real.medicamento + ' ' + real.descripcion;
        // Say "A" with id 10 is prescribed and "B" with id 25 is used. With a user description
        // "Bu" the name becomes "A-Bu" and the P column "Bu"; without one the name gets "-25 B "
        // appended and the P column holds the name and description of B. The P id becomes 25 in
        // both cases.
        if (real.id != med.id) {
            if (!real.descUsuario.isEmpty()) {
                p.medicamento = p.medicamento + '-' + real.descUsuario;
                p.medicamentoP = real.descUsuario;
            } else {
                p.medicamento = p.medicamento + '-' + QString::number(real.id) + ' ' + real.medicamento + ' ';
                p.medicamentoP = real.medicamento + ' ' + real.descripcion;
            }
            p.idMedicamentoP = real.id;
        }
    }
    return p;
}

bool RecargaAceptada(const RecargasFilter& f, const QVariant& fechaInicio, const QVariant& lEntrega,
                     const QVariant& fechaRecogida, const QVariant& fechaEntrega)
{
    bool accept = true;
    if (f.porFechaInicio)
        accept = dbToDateTime(fechaInicio) == f.fecha;
    if (f.porRecogida) {
        // A load without a place counts as place 0, the same number DescLEntrega() shows as
        // pick-up at the pharmacy.
        const bool emptyPlace = lEntrega.isNull() || lEntrega.toString().trimmed().isEmpty();
        accept = emptyPlace ? f.tipoRecoger == 0 : lEntrega.toInt() == f.tipoRecoger;
        accept = accept && dbToDateTime(fechaRecogida) == f.fecha;
    }
    if (f.porEntrega) {
        const QDateTime e = dbToDateTime(fechaEntrega);
        // Only the day counts here, as a delivery may carry a time; a load not yet delivered has
        // no valid date and is refused.
        accept = e.isValid() && e.date() == f.fecha.date();
    }
    return accept;
}

bool TrazabilidadAceptada(int filtroIdMedicamento, const QString& filtroLote, const QVariant& idMedicamento,
                          const QString& lote)
{
    // A filter without a medication accepts nothing, so the list stays empty until one is chosen.
    // A lot narrows the result further but is not enough alone.
    if (filtroIdMedicamento == 0 || idMedicamento.isNull() || idMedicamento.toInt() != filtroIdMedicamento)
        return false;
    if (filtroLote.isEmpty())
        return true;
    // A line filled from two packs keeps both lots joined by "-"; a lot
    // that itself holds a "-" must still match as a whole. Scanned and typed
    // lots differ in letter case.
    if (lote.compare(filtroLote, Qt::CaseInsensitive) == 0)
        return true;
    // With "L1-L2" stored, a search for "l2" matches the second part, while "L" matches nothing
    // because parts are compared whole.
    for (const QString& part : lote.split('-'))
        if (part.compare(filtroLote, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool MedicamentoAceptado(const QString& filtro, bool soloManuales, const QString& displayText, const QVariant& iManual)
{
    // The filter must match the beginning of the displayed text, in any letter case; an empty
    // filter lets every text through.
    if (!filtro.isEmpty() && !displayText.startsWith(filtro, Qt::CaseInsensitive))
        return false;
    // A null flag converts to 0, so a medication without the mark is left out when only manual
    // ones are wanted.
    if (soloManuales && iManual.toInt() != 1)
        return false;
    return true;
}

} // namespace qorv
