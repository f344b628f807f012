/*
 * Writes a patient, a load reference, a date and the cells in use as the text code of a blister,
 * and reads such codes back into fields. The first character tells the kinds apart, except for
 * eight-digit codes, which are read as EAN-8. CodigoBlisterRecarga chooses the layout from the
 * blister type, and the writers check their values before padding them. LeerCodigoBlister finds
 * the variable-length part by subtracting the fixed widths from the total, so a width changed in a
 * writer has to change in the reader too. Kind 3 is only read here, not written.
 */
#include "rules/BlisterCode.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "rules/Ean.h"
#include "rules/WeekPattern.h"

namespace qorv {

namespace {

// The width is a minimum: 42 at width 5 gives 00042, but 123456 keeps its six digits. Fields of
// fixed width therefore need a range check first.
QString pad(qint64 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// Empty text does not count as digits, so a field that is absent fails the check.
bool digits(QStringView s)
{
    return !s.isEmpty() && SoloDigitos(s.toString());
}

// The length has to match exactly, as the fields that follow are found by position.
bool flags(QStringView s, int n)
{
    if (s.size() != n)
        return false;
    for (QChar c : s)
        if (c != u'0' && c != u'1')
            return false;
    return true;
}

CodeResult refuse(const QString& why)
{
    CodeResult r;
    r.motivo = Lng(QStringLiteral("ERR_CODIGO_BLISTER_IMPOSIBLE"),
                   QStringLiteral("NO SE PUEDE GENERAR EL CODIGO DEL BLISTER"))
        + QStringLiteral(": ") + why;
    return r;
}

// Patient, load and date of kinds 0 and 1: the patient part is five digits
// wide, the load reference may grow, the date is written as yymmdd.
std::optional<CodeResult> refuseWideFields(const BlisterCodeData& d)
{
    if (d.idPaciente < 0 || d.idPaciente > 99999)
        return refuse(QStringLiteral("IDPACIENTE %1").arg(d.idPaciente));
    if (d.refRecarga < 0)
        return refuse(QStringLiteral("REFRECARGA %1").arg(d.refRecarga));
    // The code keeps two digits of the year and yymmdd() adds 2000 on reading, so other centuries
    // would come back wrong.
    if (!d.fecha.isValid() || d.fecha.year() < 2000 || d.fecha.year() > 2099)
        return refuse(QStringLiteral("FECHA"));
    return std::nullopt;
}

CodeResult made(const QString& code)
{
    CodeResult r;
    r.ok = true;
    r.codigo = code;
    return r;
}

// Gives an invalid date for bad text and for impossible days alike: 240229 is 29 February 2024,
// while 230229 fails isValid() in the caller.
QDate yymmdd(QStringView s)
{
    if (!digits(s) || s.size() != 6)
        return {};
    return QDate(2000 + s.mid(0, 2).toInt(), s.mid(2, 2).toInt(), s.mid(4, 2).toInt());
}

// With no reason given the general message stands alone, as for an empty code or an unknown kind.
BlisterCodeReading notValid(const QString& why)
{
    BlisterCodeReading r;
    r.motivo = Lng(QStringLiteral("ERR_CODIGO_BLISTER_NO_VALIDO"), QStringLiteral("CODIGO DE BLISTER NO VALIDO"));
    if (!why.isEmpty())
        r.motivo += QStringLiteral(": ") + why;
    return r;
}

// The digits are checked before the conversions: 2359 passes, 2400 and 1260 do not.
bool validHHNN(const QString& t)
{
    return t.size() == 4 && digits(t) && t.left(2).toInt() < 24 && t.mid(2).toInt() < 60;
}

} // namespace

// Merges the doses of the lines into 28 marks, each followed by ";". A cell is used when at least
// one counted line has a dose other than zero there: "1;0;" and "0;2;" together give "1;1;0;..."
// up to 28. Lines outside the blister, with no quantity or with no doses are passed over. `ok`
// turns true only at the end.
QString CeldasUsadasRecarga(const QList<CellLine>& lineas, bool* ok)
{
    if (ok)
        *ok = false;
    bool used[28] = {};
    for (const CellLine& l : lineas) {
        if (!l.spd || l.cantidad == 0)
            continue;
        if (l.dosis.isEmpty())
            continue;
        // The fields CamposLista gives, read where they stand (every save
        // reads its lines back here).
        QStringView rest(l.dosis);
        // Drops the closing separator, which would otherwise leave an empty last field to be
        // parsed.
        if (rest.endsWith(u';'))
            rest.chop(1);
        // Fields beyond the 28th are ignored, and a shorter list leaves the remaining cells as
        // they are.
        for (int i = 0; i < 28; ++i) {
            const qsizetype sep = rest.indexOf(QChar(u';'));
            int n = 0;
            // One unreadable field rejects the whole load, with `ok` still false, rather than
            // giving a pattern that lacks a cell.
            if (!parseIniInteger(sep < 0 ? rest : rest.first(sep), &n))
                return {};
            if (n != 0)
                used[i] = true;
            if (sep < 0)
                break;
            rest = rest.sliced(sep + 1);
        }
    }
    QString out;
    for (bool u : used)
        out += u ? QStringLiteral("1;") : QStringLiteral("0;");
    if (ok)
        *ok = true;
    return out;
}

// The quantity is not looked at here, unlike in CeldasUsadasRecarga; an empty list gives false.
bool RecargaConMedicacionFuera(const QList<CellLine>& lineas)
{
    return std::any_of(lineas.begin(), lineas.end(), [](const CellLine& l) { return !l.spd; });
}

// Writes kind 1. Patient 42 with load 7 on 5 March 2024 starts 1 00042 00007 240305, then come 28
// cell flags, the outside-medication flag and two three-digit thresholds, 52 characters in all.
CodeResult CodigoBlisterUmbrales(const BlisterCodeData& d)
{
    if (const auto no = refuseWideFields(d))
        return *no;
    // A value set for this load wins, even when it is 0; the general setting serves only when
    // there is none.
    const int tomas = d.ttomasVal.value_or(d.minTomaPermitida);
    const int cumpli = d.jcumpliblister.value_or(d.porCumpliBlister);
    if (tomas < 0 || tomas > 999 || cumpli < 0 || cumpli > 999)
        return refuse(QStringLiteral("UMBRALES"));
    bool ok = false;
    const QString uso = CeldasUsadasRecarga(d.lineas, &ok);
    if (!ok)
        return refuse(QStringLiteral("DOSIS"));
    // The pattern is turned to start at the day of the load; the separators go only afterwards,
    // leaving 28 flags.
    QString rotated = PatronDesdeDia(uso, d.fecha);
    rotated.remove(u';');
    // The load reference keeps all its digits: the fixed-width tail lets a
    // reader find where it ends.
    return made(u'1' + pad(d.idPaciente, 5) + pad(d.refRecarga, 5) + d.fecha.toString(QStringLiteral("yyMMdd"))
                + rotated + (RecargaConMedicacionFuera(d.lineas) ? u'1' : u'0') + pad(tomas, 3) + pad(cumpli, 3));
}

// Type 0 gives kind 1, type 1 gives kind 2, and every other type gives kind 0, which carries no
// cells.
CodeResult CodigoBlisterRecarga(const BlisterCodeData& d)
{
    if (d.idTipoBlister == 0)
        return CodigoBlisterUmbrales(d);
    if (d.idTipoBlister == 1) {
        bool ok = false;
        QString uso = CeldasUsadasRecarga(d.lineas, &ok);
        if (!ok)
            return refuse(QStringLiteral("DOSIS"));
        CodeResult campos = CamposProgramaDispositivo(d, uso.remove(u';'));
        // The device fields come without a kind mark, so it is put in front here, and only on
        // success.
        if (campos.ok)
            campos.codigo.prepend(u'2');
        return campos;
    }
    if (const auto no = refuseWideFields(d))
        return *no;
    return made(u'0' + pad(d.idPaciente, 5) + pad(d.refRecarga, 5) + d.fecha.toString(QStringLiteral("yyMMdd"))
                + (RecargaConMedicacionFuera(d.lineas) ? u'1' : u'0'));
}

// Builds the part of kind 2 after its mark: the serial, then 65 fixed characters. The load
// reference cannot grow here as it does in kinds 0 and 1, because the serial already takes the
// variable length; hence the limit of 9999.
CodeResult CamposProgramaDispositivo(const BlisterCodeData& d, const QString& celdas)
{
    if (d.idPaciente < 0 || d.idPaciente > 9999)
        return refuse(QStringLiteral("IDPACIENTE %1").arg(d.idPaciente));
    if (d.refRecarga < 0 || d.refRecarga > 9999)
        return refuse(QStringLiteral("REFRECARGA %1").arg(d.refRecarga));
    if (!d.fechaInicio.isValid())
        return refuse(QStringLiteral("FECHA"));
    for (QChar c : d.deviceSerial)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return refuse(QStringLiteral("DEVICESERIAL"));
    QString horas;
    // With no take times the field is filled with sixteen zeros to keep its width; otherwise
    // exactly four valid times are needed.
    if (d.horasTomas.isEmpty()) {
        horas = QStringLiteral("0000000000000000");
    } else {
        if (d.horasTomas.size() != 4)
            return refuse(QStringLiteral("HORASDOSIS"));
        for (const QString& h : d.horasTomas) {
            if (!validHHNN(h))
                return refuse(QStringLiteral("HORASDOSIS"));
            horas += h;
        }
    }
    // An alarm that is unset or 0 becomes 20.
    const int alarma = (!d.talarma || *d.talarma == 0) ? 20 : *d.talarma;
    if (alarma < 0 || alarma > 999)
        return refuse(QStringLiteral("TALARMA"));
    if (!flags(celdas, 28))
        return refuse(QStringLiteral("IDTIPOBLISTER %1").arg(d.idTipoBlister));
    // Cells are numbered from 1 with four a day, Monday first: a Wednesday with first take 2 gives
    // (3 - 1) * 4 + 2 + 1 = 11. The check below keeps the number within two digits.
    const int first = (d.fechaInicio.dayOfWeek() - 1) * 4 + d.primeraToma.value_or(0) + 1;
    if (first < 0 || first > 99)
        return refuse(QStringLiteral("PRIMERATOMA"));
    return made(d.deviceSerial + pad(d.idPaciente, 4) + pad(d.refRecarga, 4)
                + d.fechaInicio.toString(QStringLiteral("ddMMyyyy")) + horas + pad(alarma, 3) + celdas + pad(first, 2));
}

CodeResult CodigoEAN8Recarga(int idPaciente, qint64 refRecarga)
{
    if (idPaciente < 0 || idPaciente > 9999)
        return refuse(QStringLiteral("IDPACIENTE %1 > 9999").arg(idPaciente));
    if (refRecarga < 0 || refRecarga > 999)
        return refuse(QStringLiteral("REFRECARGA %1 > 999").arg(refRecarga));
    // Patient 42 and load 7 give 0042 and 007; the final 0 holds the place of the check digit.
    QString code = pad(idPaciente, 4) + pad(refRecarga, 3) + u'0';
    ComprobarDigitoEAN(code);
    return made(code);
}

// Each branch checks the whole layout before it fills the fields, and a refusal returns a fresh
// reading, so no half-read values reach the caller.
BlisterCodeReading LeerCodigoBlister(const QString& codigo)
{
    const QString& c = codigo;
    if (c.isEmpty())
        return notValid(QString());
    BlisterCodeReading r;
    // Tested before the kind mark, since an EAN-8 may also start with 0 to 3. The other layouts
    // need at least 11 characters, so none of them is caught here.
    if (c.size() == 8 && digits(c)) {
        if (!EsEanValido(c))
            return notValid(
                Lng(QStringLiteral("ERR_GS1_DIGITO_CONTROL"), QStringLiteral("DIGITO DE CONTROL INCORRECTO")));
        r.tipo = BlisterCodeReading::Tipo::Ean8;
        r.idPaciente = c.left(4);
        r.refRecarga = c.mid(4, 3);
        return r;
    }
    const QChar kind = c.at(0);
    if (kind == u'1') {
        // "1", patient 5, load reference 5 or more, then a 41-character tail.
        constexpr int tail = 6 + 28 + 1 + 3 + 3;
        if (c.size() < 1 + 5 + 5 + tail)
            return notValid(QStringLiteral("LONGITUD"));
        const QStringView v(c);
        // The reference takes what the fixed parts leave: 52 characters give 5 digits, 54 give 7.
        const qsizetype refLen = c.size() - 1 - 5 - tail;
        const QStringView t = v.mid(1 + 5 + refLen);
        r.fecha = yymmdd(t.mid(0, 6));
        if (!digits(v.mid(1, 5)) || !digits(v.mid(6, refLen)) || !r.fecha.isValid() || !flags(t.mid(6, 28), 28)
            || !flags(t.mid(34, 1), 1) || !digits(t.mid(35, 6)))
            return notValid(QStringLiteral("FORMATO"));
        r.tipo = BlisterCodeReading::Tipo::Kind1;
        r.idPaciente = c.mid(1, 5);
        r.refRecarga = c.mid(6, refLen);
        r.celdas = t.mid(6, 28).toString();
        r.fuera = t.at(34) == u'1';
        r.ttomasVal = t.mid(35, 3).toInt();
        r.jcumpliblister = t.mid(38, 3).toInt();
        return r;
    }
    if (kind == u'2') {
        // "2", the device serial (any length), then a 65-character tail.
        constexpr int tail = 4 + 4 + 8 + 16 + 3 + 28 + 2;
        if (c.size() < 1 + tail)
            return notValid(QStringLiteral("LONGITUD"));
        const QStringView v(c);
        // Exactly 66 characters mean an empty serial, which is accepted.
        const qsizetype serialLen = c.size() - 1 - tail;
        const QStringView t = v.mid(1 + serialLen);
        r.fecha = QDate::fromString(t.mid(8, 8).toString(), QStringLiteral("ddMMyyyy"));
        bool good = digits(t.mid(0, 4)) && digits(t.mid(4, 4)) && r.fecha.isValid() && digits(t.mid(32, 3))
            && flags(t.mid(35, 28), 28) && digits(t.mid(63, 2));
        QStringList horas;
        // Cuts the sixteen digits into four times and stops at the first bad one; only digits are
        // required here, not a valid hour.
        for (int i = 0; good && i < 4; ++i) {
            horas.append(t.mid(16 + i * 4, 4).toString());
            good = digits(horas.last());
        }
        for (QChar ch : v.mid(1, serialLen))
            if (ch.unicode() < 0x20)
                good = false;
        if (!good)
            return notValid(QStringLiteral("FORMATO"));
        r.tipo = BlisterCodeReading::Tipo::Kind2;
        r.deviceSerial = v.mid(1, serialLen).toString();
        r.idPaciente = t.mid(0, 4).toString();
        r.refRecarga = t.mid(4, 4).toString();
        r.horasTomas = horas;
        r.talarma = t.mid(32, 3).toInt();
        r.celdas = t.mid(35, 28).toString();
        r.primeraCelda = t.mid(63, 2).toInt();
        return r;
    }
    if (kind == u'0') {
        // "0", patient 5, load reference 5 or more, yymmdd, flag.
        if (c.size() < 18)
            return notValid(QStringLiteral("LONGITUD"));
        const QStringView v(c);
        // The 7 is the date and the flag, so the shortest code, 18 characters, leaves 5 for the
        // reference.
        const qsizetype refLen = c.size() - 1 - 5 - 7;
        r.fecha = yymmdd(v.mid(6 + refLen, 6));
        if (!digits(v.mid(1, 5)) || !digits(v.mid(6, refLen)) || !r.fecha.isValid() || !flags(v.right(1), 1))
            return notValid(QStringLiteral("FORMATO"));
        r.tipo = BlisterCodeReading::Tipo::Kind0;
        r.idPaciente = c.mid(1, 5);
        r.refRecarga = c.mid(6, refLen);
        r.fuera = c.back() == u'1';
        return r;
    }
    // Five characters of web identifier, which may be padded with spaces, then five digits of load
    // reference. Text after the eleventh character is only checked for control characters.
    if (kind == u'3') {
        if (c.size() < 11)
            return notValid(QStringLiteral("LONGITUD"));
        const QString web = c.mid(1, 5).trimmed();
        if (web.isEmpty() || !digits(QStringView(c).mid(6, 5)))
            return notValid(QStringLiteral("FORMATO"));
        for (QChar ch : c)
            if (ch.unicode() < 0x20)
                return notValid(QStringLiteral("FORMATO"));
        r.tipo = BlisterCodeReading::Tipo::Kind3;
        r.idWeb = web;
        r.refRecarga = c.mid(6, 5);
        return r;
    }
    return notValid(QString());
}

// Identifiers read from the code keep their leading zeros, 0042 or 00042 by kind, while the one
// looked up for kind 3 is a plain number. Kind 0, unreadable codes, and kind 3 with no finder or
// no match give empty text.
QString IdPacienteDeCodigo(const QString& codigo, const WebPatientFinder* buscador)
{
    const BlisterCodeReading r = LeerCodigoBlister(codigo);
    switch (r.tipo) {
    case BlisterCodeReading::Tipo::Ean8:
    case BlisterCodeReading::Tipo::Kind1:
    case BlisterCodeReading::Tipo::Kind2:
        return r.idPaciente;
    case BlisterCodeReading::Tipo::Kind3:
        if (buscador)
            if (const auto id = buscador->pacienteDeIdWeb(r.idWeb))
                return QString::number(*id);
        return {};
    default:
        return {};
    }
}

// Gives the load reference with its leading zeros. Kind 3 needs no finder here, as the reference
// stands in the code itself; kind 0 and unreadable codes give empty text.
QString SegundaParteDeCodigo(const QString& codigo)
{
    const BlisterCodeReading r = LeerCodigoBlister(codigo);
    switch (r.tipo) {
    case BlisterCodeReading::Tipo::Ean8:
    case BlisterCodeReading::Tipo::Kind1:
    case BlisterCodeReading::Tipo::Kind2:
    case BlisterCodeReading::Tipo::Kind3:
        return r.refRecarga;
    default:
        return {};
    }
}

} // namespace qorv
