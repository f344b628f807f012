/*
 * Builds the fixed-width texts a reminder device is programmed with and takes apart the ones it
 * gives back. Both builders get their cell flags from FlagsCeldasDispositivo and return a reason
 * in `motivo` instead of a text when a field is refused, because readers find each field by
 * position alone. LeerProgramacion01 reverses type "01"; the UI_parseo functions split an
 * adherence reading, and UI_Adherencia_d lays its codes over the load's use list. The functions
 * keep no state between calls.
 */
#include "machine/DeviceProgramme.h"

#include "base/Language.h"
#include "machine/TomasPaciente.h"
#include "rules/BlisterCode.h"
#include "rules/WeekPattern.h"

#include <QTime>

namespace qorv {

namespace {

// Pads but does not cut: 12345 at width 4 stays five characters and would shift what follows, so
// the range must hold before the call.
QString devPad(qint64 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

DeviceText devRefuse(const QString& motivo)
{
    DeviceText r;
    r.motivo = motivo;
    return r;
}

QString serialRefusal()
{
    return Lng(QStringLiteral("ERR_DEVICE_SERIAL"), QStringLiteral("INTRODUCIR EL NUMERO DE SERIE DEL DISPOSITIVO"));
}

// The four take times "HHNN"; "0000" for a take the patient does not have.
QStringList devHoras(const DeviceProgrammeLoad& c)
{
    QStringList out;
    if (c.horasDosis.trimmed().isEmpty())
        return {QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000")};
    const TTomasPaciente tomas(c.idPaciente, c.horasDosis);
    for (const QString& h : {tomas.HoraDesayuno(), tomas.HoraComida(), tomas.HoraCena(), tomas.HoraNoche()})
        out << (h.isEmpty() ? QStringLiteral("0000") : QString(h).remove(u':'));
    return out;
}

int devAlarma(const DeviceProgrammeLoad& c)
{
    // An unset or zero value becomes 20; a negative one passes through for the caller's range
    // check to refuse.
    return (!c.talarma || *c.talarma == 0) ? 20 : *c.talarma;
}

} // namespace

QString FlagsCeldasDispositivo(const DeviceProgrammeLoad& c)
{
    QString lista;
    if (c.idTipoBlister == 0)
        lista = PatronDesdeDia(c.usoAlveolo, c.fechaInicio);
    else if (c.idTipoBlister == 1)
        lista = c.usoAlveolo;
    const QStringList campos = CamposLista(lista);
    if (campos.size() != 28)
        return QString();
    QString flags;
    // One odd field voids the whole list, since leaving it out would move later flags to the wrong
    // cell.
    for (const QString& f : campos) {
        if (f != u"0" && f != u"1")
            return QString();
        flags += f;
    }
    return flags;
}

DeviceText ProgramacionDispositivo(const DeviceProgrammeLoad& c)
{
    if (c.deviceSerial.size() != 10)
        return devRefuse(serialRefusal());
    BlisterCodeData d;
    d.idPaciente = c.idPaciente;
    d.refRecarga = c.refRecarga;
    d.idTipoBlister = c.idTipoBlister;
    d.fechaInicio = c.fechaInicio;
    d.primeraToma = c.primeraToma;
    d.deviceSerial = c.deviceSerial;
    d.horasTomas = devHoras(c);
    d.talarma = c.talarma;
    const CodeResult campos = CamposProgramaDispositivo(d, FlagsCeldasDispositivo(c));
    if (!campos.ok)
        return devRefuse(campos.motivo);
    DeviceText r;
    r.ok = true;
    r.texto = QStringLiteral("01") + campos.codigo;
    return r;
}

DeviceText ProgramaNFCRecarga(const DeviceProgrammeLoad& c)
{
    if (c.deviceSerial.size() != 10)
        return devRefuse(serialRefusal());
    if (c.idPaciente < 0 || c.idPaciente > 99999)
        return devRefuse(QStringLiteral("IDPACIENTE %1").arg(c.idPaciente));
    if (c.refRecarga < 0 || c.refRecarga > 99999)
        return devRefuse(QStringLiteral("REFRECARGA %1").arg(c.refRecarga));
    if (!c.fechaInicio.isValid())
        return devRefuse(QStringLiteral("FECHAINICIO"));
    const QString flags = FlagsCeldasDispositivo(c);
    if (flags.size() != 28)
        return devRefuse(QStringLiteral("IDTIPOBLISTER %1").arg(c.idTipoBlister));
    const int alarma = devAlarma(c);
    if (alarma < 0 || alarma > 999)
        return devRefuse(QStringLiteral("TALARMA"));
    const QStringList horas = devHoras(c);
    const int primeraToma = c.idTipoBlister == 1 ? c.primeraToma.value_or(0) : 0;
    if (primeraToma < 0 || primeraToma > 3)
        return devRefuse(QStringLiteral("PRIMERATOMA"));
    // Cells count from 1, four to a day from Monday: a Wednesday start with take 2 gives (3 - 1) *
    // 4 + 2 + 1 = 11.
    const int primera = (c.fechaInicio.dayOfWeek() - 1) * 4 + primeraToma + 1;

    // Each cell's alarm, walking from the first cell round the blister: the
    // take advances cell by cell and the day every fourth take.
    QString entradas[28];
    int t = primeraToma;
    int dias = 0;
    for (int i = 0; i < 28; ++i) {
        // From first cell 11 the walk reaches 28 at i = 17 and wraps to 1 at i = 18; by then
        // `dias` is 5 and `t` is 0, which is the Monday after that Wednesday.
        const int p = (primera - 1 + i) % 28 + 1;
        entradas[p - 1] = devPad(dias, 3) + (flags.at(p - 1) == u'1' ? horas.at(t) : QStringLiteral("----"));
        if (++t > 3) {
            t = 0;
            ++dias;
        }
    }
    DeviceText r;
    r.ok = true;
    r.texto = QStringLiteral("02") + c.deviceSerial + devPad(c.idPaciente, 5) + devPad(c.refRecarga, 5)
        + c.fechaInicio.toString(QStringLiteral("ddMMyyyy")) + devPad(alarma, 3);
    // Written in cell order, not in the order of the walk: 33 characters of header plus 28 entries
    // of 7 make 229.
    for (const QString& e : entradas)
        r.texto += e;
    return r;
}

namespace {

DeviceAdherence devAdherenceRefused(const QString& texto)
{
    DeviceAdherence a;
    a.motivo = Lng(QStringLiteral("ERR_DEVICE_ADHERENCIA"),
                   QStringLiteral("LECTURA DE ADHERENCIA INCOMPLETA O NO VALIDA"))
        + QStringLiteral(": \"") + texto + u'"';
    return a;
}

// Plain digits only, so a sign or blank that toInt would accept is refused; with the four or five
// digits passed here the value cannot overflow.
bool devNumber(const QString& s, int* out)
{
    if (s.isEmpty())
        return false;
    for (QChar ch : s)
        if (ch < u'0' || ch > u'9')
            return false;
    *out = s.toInt();
    return true;
}

} // namespace

DeviceAdherence UI_parseo_code(const QString& texto)
{
    int ancho = 0;
    if (texto.size() == 36)
        ancho = 4;
    else if (texto.size() == 38)
        ancho = 5;
    else
        return devAdherenceRefused(texto);
    DeviceAdherence a;
    if (!devNumber(texto.left(ancho), &a.idPaciente) || !devNumber(texto.mid(ancho, ancho), &a.refRecarga))
        return devAdherenceRefused(texto);
    // Each of the 28 cells one code of the device's alphabet: anything else
    // would be stored as cells of its own and shift every day after it.
    a.codigos = texto.mid(2 * ancho);
    for (const QChar c : a.codigos)
        if (!QStringLiteral("01234-").contains(c))
            return devAdherenceRefused(texto);
    a.ok = true;
    return a;
}

DeviceAdherence UI_parseo_code_USB(const QString& texto)
{
    if (texto.size() != 36)
        return devAdherenceRefused(texto);
    DeviceAdherence a;
    if (!devNumber(texto.left(4), &a.idPaciente) || !devNumber(texto.mid(4, 4), &a.refRecarga))
        return devAdherenceRefused(texto);
    for (QChar ch : texto.mid(8, 28))
        a.codigos += (ch == u'-' || ch == u'0') ? u'0' : u'1';
    a.ok = true;
    return a;
}

// Gives 28 codes, each followed by ";". With `adhe` "14" and `uso` "1;1;0" the list starts
// "1;-;-;": a plain code, a 4 turned into "-", an unused cell. Cells past the end of either text
// also become "-".
QString UI_Adherencia_d(const QString& adhe, const QString& uso)
{
    const QStringList campos = uso.split(u';');
    QString out;
    for (int i = 0; i < 28; ++i) {
        const QString f = i < campos.size() ? campos.at(i) : QString();
        if (!f.isEmpty() && f != u"0" && f != u"-") {
            const QChar c = i < adhe.size() ? adhe.at(i) : QChar(u'-');
            out += (c == u'4' ? QChar(u'-') : c);
            out += u';';
        } else {
            out += QStringLiteral("-;");
        }
    }
    return out;
}

// leftJustified pads and does not truncate, so a longer text comes back longer than the card's
// length.
QString TextoTarjeta(const QString& programa, const QString& adherencia)
{
    return (programa + u'@' + adherencia + u'@').leftJustified(kLongitudTextoTarjeta, u' ');
}

// A text without "@" is taken as programme in full, trailing blanks included.
QString ProgramaDeTarjeta(const QString& tarjeta)
{
    return tarjeta.section(u'@', 0, 0);
}

QString AdherenciaDeTarjeta(const QString& tarjeta)
{
    if (!tarjeta.contains(u'@'))
        return QString();
    // Trimming makes a card whose second part is only blanks count as having no adherence.
    return tarjeta.section(u'@', 1, 1).trimmed();
}

// Offsets follow the type "01" layout: 2 + 10 + 4 + 4 + 8 + 16 + 3 + 28 + 2 = 77. Only length,
// prefix and date decide `ok`; a number that does not parse is left as 0.
DeviceProgrammeFields LeerProgramacion01(const QString& t)
{
    DeviceProgrammeFields f;
    if (t.size() != 77 || !t.startsWith(QStringLiteral("01")))
        return f;
    f.deviceSerial = t.mid(2, 10);
    f.idPaciente = t.mid(12, 4).toInt();
    f.refRecarga = t.mid(16, 4).toInt();
    f.fechaInicio = QDate::fromString(t.mid(20, 8), QStringLiteral("ddMMyyyy"));
    for (int i = 0; i < 4; ++i)
        f.horas[i] = t.mid(28 + 4 * i, 4);
    f.talarma = t.mid(44, 3).toInt();
    f.flags = t.mid(47, 28);
    f.primeraCelda = t.mid(75, 2).toInt();
    f.ok = f.fechaInicio.isValid();
    return f;
}

} // namespace qorv
