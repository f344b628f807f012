/*
 * Keeps the shared ground of the care pages: protected texts, survey results, blister cells,
 * analytic limits, the loaders of results and treatment history, the starting master lists and the
 * checked save of a row. A protected text goes through LeerProtegido when read and ProtegerCampo
 * when written, so one that can't be read survives an edit that doesn't touch it. The loaders
 * first ask PeriodoDiagnostico for the time window, then add rows to a memory table, creating it
 * if it isn't active. Checks give back the first CareProblem or nullopt, while a refused save
 * throws. GuardarEdicionSeguimiento ties the parts together by handing the row's protected columns
 * to ProtegerCampo.
 */
#include "care/FollowUp.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/TextCipher.h"
#include "base/TypedNumber.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>

namespace qorv {

// --- Protected texts ----------------------------------------------------------

QString CodificarBase64(const QString& text)
{
    // UTF-8 comes first so that accents and any other character survive; the base64 text itself is
    // plain ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The lenient inverse of CodificarBase64: characters outside the base64 alphabet are skipped and
// no error is told. LeerProtegido decodes strictly instead, because there a damaged text must be
// noticed.
QString DecodificarBase64(const QString& base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
}

QString Cifrar(const QString& text)
{
    // An empty text is stored empty, not enciphered, and LeerProtegido takes an empty stored value
    // as an empty text. The two tests have to stay in step.
    if (text.isEmpty())
        return QString();
    return CifrarTextoBase64(text);
}

QString TextoIlegible()
{
    return Lng(QStringLiteral("MSG_OSA_TEXTO_ILEGIBLE"), QStringLiteral("<TEXTO ILEGIBLE>"));
}

// Undoes Cifrar in stages, and each must succeed for the text to count as readable: decipher, only
// ASCII characters, strict base64, valid UTF-8. After the first failure `ok` is false and the
// later stages are skipped. The result then carries the marker text in `plain` and the untouched
// original in `stored`, which is what ProtegerCampo needs to write it back unchanged.
ProtectedText LeerProtegido(const QString& stored, const QString& where)
{
    ProtectedText out;
    out.stored = stored;
    if (stored.isEmpty())
        return out;
    const QString b64 = DescifrarTextoConClave(stored, programCipherKey());
    // Failure comes back as a special value, not an exception, so it has to be compared before the
    // text is used as base64.
    bool ok = b64 != cipherFailureValue();
    QByteArray bytes;
    if (ok) {
        for (QChar c : b64)
            if (c.unicode() > 0x7f) {
                ok = false;
                break;
            }
    }
    if (ok) {
        // AbortOnBase64DecodingErrors makes a wrong character an error where the default would
        // skip it and yield other bytes. `bytes` is used further down only if this succeeded.
        const auto decoded = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ok = bool(decoded);
        bytes = *decoded;
    }
    if (ok) {
        // Stateless makes a character cut off at the end count as an error; otherwise the decoder
        // would hold its bytes back for a next call. hasError() is asked after the assignment
        // because the conversion runs there.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out.plain = utf8(bytes);
        ok = !utf8.hasError();
    }
    if (!ok) {
        out.unreadable = true;
        out.plain = TextoIlegible();
        // The log gets the place, if given, and never the content.
        LogWrite(QStringLiteral(": ERROR: SEGUIMIENTO: texto protegido ilegible")
                 + (where.isEmpty() ? QString() : QStringLiteral(" en ") + where)
                 + QStringLiteral("; se conserva sin cambios"));
    }
    return out;
}

// Gives only the text to show, so the caller can't tell an unreadable value from a text that reads
// like the marker. A value that will be saved again needs LeerProtegido, whose result
// ProtegerCampo takes.
QString Descifrar(const QString& stored)
{
    return LeerProtegido(stored).plain;
}

QString ProtegerCampo(const ProtectedText& before, const QString& shown, bool upper)
{
    // The marker left as it was shown means the user didn't touch the field, so the original
    // stored text goes back. The comparison uses `before.plain` and not a fresh TextoIlegible(),
    // so a change of language in between doesn't matter, and it comes before the capitals, which
    // could alter the marker.
    if (before.unreadable && shown == before.plain)
        return before.stored;
    return Cifrar(upper ? shown.toUpper() : shown);
}

// --- Survey -------------------------------------------------------------------

int CalcularResultadoEncuesta(int rp1, int rp2, int rp3, int rp4)
{
    // The single combination that gives 1 is 0,1,0,0. Otherwise rp3 or rp4 at 1 sets one side, and
    // rp1 at 1 or rp2 at 0 the other: 0,1,1,0 gives 2, 1,1,0,0 gives 3 and 1,1,1,0 gives 4.
    if (rp1 == 0 && rp2 == 1 && rp3 == 0 && rp4 == 0)
        return 1;
    const bool voluntaria = rp3 == 1 || rp4 == 1;
    const bool involuntaria = rp1 == 1 || rp2 == 0;
    if (voluntaria && involuntaria)
        return 4;
    // `involuntaria` needn't be tested again: with answers of 0 or 1, once 0,1,0,0 is out and
    // `voluntaria` is false, it must be true. Any other answer values that reach here without
    // `voluntaria` also give 3.
    return voluntaria ? 2 : 3;
}

// A result outside 1 to 4 leaves `texto` as the caller had it. The overload that returns the text
// starts from an empty one, so there such a result gives an empty text.
void TextoResultadoEncuesta(int resultado, QString& texto)
{
    switch (resultado) {
    case 1:
        texto = Lng(QStringLiteral("CAPTION_ENCUESTA_RESULT_1"), QStringLiteral("Adherente"));
        break;
    case 2:
        texto = Lng(QStringLiteral("CAPTION_ENCUESTA_RESULT_2"), QStringLiteral("No adherente intencionado"));
        break;
    case 3:
        texto = Lng(QStringLiteral("CAPTION_ENCUESTA_RESULT_3"), QStringLiteral("No adherente no intencionado"));
        break;
    case 4:
        texto = Lng(QStringLiteral("CAPTION_ENCUESTA_RESULT_4"), QStringLiteral("No adherente combinado"));
        break;
    default:
        break;
    }
}

QString TextoResultadoEncuesta(int resultado)
{
    QString t;
    TextoResultadoEncuesta(resultado, t);
    return t;
}

// --- Blister cells --------------------------------------------------------------

bool FormatoDiaSemana(int celda, int primeraToma, const QDate& inicio, QString& texto)
{
    // The blister has 28 cells, four intakes for each of seven days, numbered from Monday's first.
    // When false is returned `texto` is left alone.
    if (celda < 1 || celda > 28 || !inicio.isValid())
        return false;
    const int c = inicio.dayOfWeek(); // Monday 1 .. Sunday 7
    // First cell of the start's weekday: Monday 1 gives 1, Wednesday 3 gives 9, Sunday 7 gives 25.
    const int primera = 4 * c - 3;
    int toma = 0;
    QDate fecha;
    if (celda >= primera) {
        // Counts intakes from the start day's intake 0, so the quotient by 4 is the days to add
        // and the remainder the intake. Starting on a Wednesday with `primeraToma` 2, cell 9 gives
        // 2 steps, intake 2 of that day; cell 11 gives 4 steps, intake 0 of Thursday.
        const int pasos = primeraToma + (celda - primera);
        toma = pasos % 4;
        fecha = inicio.addDays(pasos / 4);
    } else {
        toma = (celda - 1) % 4;
        // Cells before the start's weekday belong to the following week: 8 - c days lead to the
        // next Monday, and each four cells add a day. For a Wednesday start, cell 1 is 5 days on,
        // intake 0, and cell 8 is 6 days on, the Tuesday, intake 3. `primeraToma` plays no part
        // here.
        fecha = inicio.addDays((8 - c) + (celda - 1) / 4);
    }
    // The date and the intake, 0 to 3 when `primeraToma` isn't negative, are joined by a dollar
    // sign, as in dd/MM/yyyy$2; whoever splits the text relies on that order.
    texto = fecha.toString(QStringLiteral("dd/MM/yyyy")) + u'$' + QString::number(toma);
    return true;
}

// --- Analytic limits -------------------------------------------------------------

QLocale FormatoNumerosCuidado()
{
    return localeOfLanguage(Idioma());
}

std::optional<double> LeerLimiteTecleado(const QString& text, const QLocale& locale)
{
    // The user's own number format has the first word; the plain-point reading below is tried only
    // when this one fails.
    if (const auto v = NumeroEnFormato(text, locale))
        return v;
    // "7.5" typed where the comma is the decimal sign is still 7,5; but
    // "150.000" might mean 150000 there, and is refused rather than guessed.
    if (locale.groupSeparator() == QLatin1String(".")
        && text.trimmed().contains(QRegularExpression(QStringLiteral("\\.\\d{3}$"))))
        return std::nullopt;
    return NumeroEnFormato(text, QLocale::c());
}

// Reads what TextoLimiteGuardado wrote. Neither takes a locale, unlike the pair for typed limits,
// so the two must be changed together or limits already stored may no longer read back.
std::optional<double> LeerLimiteGuardado(const QString& plain)
{
    return NumeroTecleado(plain);
}

QString TextoLimiteGuardado(double value)
{
    return TextoNumero(value);
}

QString TextoLimiteTecleado(double value, const QLocale& locale)
{
    return TextoEnFormato(value, locale);
}

// --- Periods and loaders -----------------------------------------------------------

Periodo PeriodoDiagnostico(TDM& dm, int idDiag, int idPaciente, const QDate& hoy)
{
    // 6000 months are 500 years, so the default period reaches 500 years to each side of `hoy` and
    // works as no limit at all.
    const QDateTime base(hoy, QTime(0, 0));
    Periodo p{base.addMonths(-6000), base.addMonths(6000)};
    // -1 asks for no diagnosis in particular: the whole period, without a query.
    if (idDiag == -1)
        return p;
    QString sql = QStringLiteral("SELECT FecIni, FecFin FROM OSA_Diagnosticos WHERE IDDiag = :d");
    QVariantMap params{{QStringLiteral("d"), idDiag}};
    // With a patient given, a diagnosis that belongs to someone else finds no row.
    // CargarHistoricoTratamiento passes 0 and so skips this test.
    if (idPaciente > 0) {
        sql += QStringLiteral(" AND IDPaciente = :p");
        params.insert(QStringLiteral("p"), idPaciente);
    }
    const auto rows = dm.rows(sql, params);
    // A diagnosis that isn't found leaves the period wide open rather than empty, so the callers
    // then show everything.
    if (rows.empty())
        return p;
    p.desde = dbToDateTime(rowValue(rows.front(), QStringLiteral("FecIni")));
    // A Null end is a diagnosis still open: `hasta` keeps its far default.
    const QVariant fin = rowValue(rows.front(), QStringLiteral("FecFin"));
    if (!fin.isNull())
        p.hasta = dbToDateTime(fin);
    return p;
}

void CrearCDSResultados(MemTable& t)
{
    // Old fields go first, so the table can be laid out again. The names must match the keys that
    // CargarResultadosParametros appends.
    t.clearFields();
    t.addField(QStringLiteral("IDParam"), FieldType::Integer);
    t.addField(QStringLiteral("DescParam"), FieldType::WideText, 100);
    t.addField(QStringLiteral("Vmax"), FieldType::Float);
    t.addField(QStringLiteral("Vmin"), FieldType::Float);
    t.addField(QStringLiteral("Fecha"), FieldType::Date);
    t.addField(QStringLiteral("valor"), FieldType::Float);
    t.addField(QStringLiteral("Fecini"), FieldType::Date);
    t.createDataSet();
}

namespace {

// An unreadable limit and one that isn't a number both become Null, so neither passes for a real
// limit of 0. Unreadable is tested first, so the marker text is never parsed as a number.
QVariant limiteComoValor(const QString& stored, const char* where)
{
    const ProtectedText p = LeerProtegido(stored, QLatin1String(where));
    if (p.unreadable)
        return QVariant();
    const auto v = LeerLimiteGuardado(p.plain);
    return v ? QVariant(*v) : QVariant();
}

} // namespace

// Appends one parameter's results, newest first, and keeps the rows already in an active table, so
// calls for several parameters add up in one table. Texts and limits are deciphered for each
// result row, so an unreadable one is logged once per row.
void CargarResultadosParametros(TDM& dm, int idPaciente, int idParam, int idDiag, MemTable& t, const QDate& hoy)
{
    if (!t.isActive())
        CrearCDSResultados(t);
    const Periodo p = PeriodoDiagnostico(dm, idDiag, idPaciente, hoy);
    const auto rows = dm.rows(
        QStringLiteral("SELECT R.Fecha AS Fecha, R.IDParam AS IDParam, R.Valor AS Valor, P.DescParam AS DescParam, "
                       "P.VMax AS VMax, P.VMin AS VMin FROM OSA_Param_Paci_Result R "
                       "INNER JOIN OSA_ParamAnalisis P ON P.IDParam = R.IDParam "
                       "WHERE R.IDPaciente = :p AND R.IDParam = :m ORDER BY R.Fecha DESC"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idParam}});
    for (const QVariantMap& r : rows) {
        const QDateTime fecha = dbToDateTime(r.value(QStringLiteral("Fecha")));
        // Both ends of the period count as inside. A result without a valid date can't be placed
        // and is left out.
        if (!fecha.isValid() || fecha < p.desde || fecha > p.hasta)
            continue;
        const QVariant valor = r.value(QStringLiteral("Valor"));
        if (valor.isNull())
            continue;
        t.append({{QStringLiteral("IDParam"), r.value(QStringLiteral("IDParam"))},
                  {QStringLiteral("valor"), valor.toDouble()},
                  {QStringLiteral("Fecha"), fecha},
                  {QStringLiteral("Fecini"), fecha},
                  {QStringLiteral("DescParam"),
                   LeerProtegido(r.value(QStringLiteral("DescParam")).toString(), "OSA_ParamAnalisis.DescParam").plain},
                  {QStringLiteral("Vmax"),
                   limiteComoValor(r.value(QStringLiteral("VMax")).toString(), "OSA_ParamAnalisis.VMax")},
                  {QStringLiteral("Vmin"),
                   limiteComoValor(r.value(QStringLiteral("VMin")).toString(), "OSA_ParamAnalisis.VMin")}});
    }
}

void CrearCDSHistoricoTratamiento(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Inicio"), FieldType::Date);
    t.addField(QStringLiteral("Fin"), FieldType::Date);
    t.addField(QStringLiteral("Posologia"), FieldType::WideText, 100);
    t.addField(QStringLiteral("SPDP"), FieldType::Integer);
    t.addField(QStringLiteral("DescMedi"), FieldType::WideText, 150);
    // Up to five causes are joined here. With the built-in Spanish texts the longest case is 79
    // characters plus four two-character separators, 87 in all; longer translations have to be
    // weighed against the 100.
    t.addField(QStringLiteral("Causa"), FieldType::WideText, 100);
    t.addField(QStringLiteral("FechaCambio"), FieldType::DateTime);
    t.addField(QStringLiteral("IDVersion"), FieldType::Integer);
    t.addField(QStringLiteral("ID"), FieldType::Integer);
    t.createDataSet();
}

namespace {

// Two stored dates are the same date; Null equals Null only.
bool mismaFechaGuardada(const QVariant& a, const QVariant& b)
{
    // Null is settled before converting, so an open end is never compared as if it were a date.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return dbToDateTime(a) == dbToDateTime(b);
}

// What the history compares between one version of a line and the next. The -1 values stand for
// nothing seen yet, and in `spdp` also for a stored Null, so that Null and 0 remain different.
struct VersionLinea {
    int medicamento = -1;
    QVariant inicio, fin;
    QString posologia;
    QVariant activo; // unset at the start
    int spdp = -1;
};

} // namespace

// Walks the line's versions in ascending order and compares each with the last one shown. A
// version that changed something gets a row with its causes, and a line missing from the patient's
// next version gets a closing BORRADO row. For example, with the line alike in versions 3, 4 and 5
// and gone from 6, there are two rows: version 3 with a blank cause, and version 5 as BORRADO with
// the date of version 6.
void CargarHistoricoTratamiento(TDM& dm, int idSPD, int idDiag, MemTable& t, const QDate& hoy)
{
    if (!t.isActive())
        CrearCDSHistoricoTratamiento(t);
    const Periodo p = PeriodoDiagnostico(dm, idDiag, 0, hoy);
    const auto rows = dm.rows(
        QStringLiteral(
            "SELECT H.Id AS Id, H.IdVersion AS IdVersion, H.IDPaciente AS IDPaciente, "
            "H.FechaActualizacion AS FechaActualizacion, H.IdMedicamento AS IdMedicamento, H.Inicio AS Inicio, "
            "H.Fin AS Fin, H.Dosis AS Dosis, H.DosisEtiqueta AS DosisEtiqueta, H.DosisS2 AS DosisS2, "
            "H.SPDP AS SPDP, H.Iacttrat AS Iacttrat, M.Medicamento AS Medicamento, "
            "M.Descripcion AS Descripcion, M.SPD AS SPD FROM SPDHIST H "
            "INNER JOIN Medicamento M ON M.idMedicamento = H.IdMedicamento "
            "WHERE H.Id = :id ORDER BY H.IdVersion"),
        {{QStringLiteral("id"), idSPD}});
    // Dates 500 years back are unlike those of a real line, so the first version in the period
    // differs and gets its row.
    const QDate lejos = hoy.addMonths(-6000);
    VersionLinea prev;
    prev.inicio = dbDate(lejos);
    prev.fin = dbDate(lejos);
    bool primera = true;
    for (const QVariantMap& r : rows) {
        const QDateTime cambio = dbToDateTime(r.value(QStringLiteral("FechaActualizacion")));
        // Versions outside the period don't touch `prev` either, so the first one inside is shown
        // as a starting point and not as a change from an earlier one.
        if (cambio < p.desde || cambio > p.hasta)
            continue;
        VersionLinea v;
        v.medicamento = r.value(QStringLiteral("IdMedicamento")).toInt();
        v.inicio = r.value(QStringLiteral("Inicio"));
        v.fin = r.value(QStringLiteral("Fin"));
        // The dose shown is picked by rank: Dosis, then DosisS2 if it isn't empty, then
        // DosisEtiqueta if it isn't Null. Comparing the picked text means a change in a column
        // that is outranked makes no row.
        const QString s2 = r.value(QStringLiteral("DosisS2")).toString();
        v.posologia = s2.isEmpty() ? r.value(QStringLiteral("Dosis")).toString() : s2;
        const QVariant etiqueta = r.value(QStringLiteral("DosisEtiqueta"));
        if (!etiqueta.isNull() && etiqueta.toString() != v.posologia)
            v.posologia = etiqueta.toString();
        v.activo = r.value(QStringLiteral("Iacttrat"));
        v.spdp = r.value(QStringLiteral("SPDP")).isNull() ? -1 : r.value(QStringLiteral("SPDP")).toInt();

        const bool cambiaPosologia = v.posologia != prev.posologia;
        const bool cambiaMedicamento = v.medicamento != prev.medicamento;
        const bool cambiaFechas = !mismaFechaGuardada(v.inicio, prev.inicio) || !mismaFechaGuardada(v.fin, prev.fin);
        const bool cambiaSpd = v.spdp != prev.spdp;
        // Going from Null to a value or back is a change in itself; numbers are compared only when
        // both sides have one.
        const bool cambiaActivo = prev.activo.isNull() != v.activo.isNull()
            || (!v.activo.isNull() && v.activo.toInt() != prev.activo.toInt());
        // A version that repeats the line as it was shows no row of its
        // own, but the line may still be gone from the next one: each
        // version stores the whole treatment, so a stopped medicine is
        // usually an unchanged line followed by a version without it.
        const bool cambia = cambiaPosologia || cambiaMedicamento || cambiaFechas || cambiaSpd || cambiaActivo;
        QStringList causas;
        if (cambiaPosologia)
            causas << Lng(QStringLiteral("STR_ACCION_CAMBIO_POSOLOGIA"), QStringLiteral("CAMBIO POSOLOGIA"));
        if (cambiaMedicamento)
            causas << Lng(QStringLiteral("STR_ACCION_CAMBIO_MEDICAMENTO"), QStringLiteral("CAMBIO MEDICAMENTO"));
        if (cambiaFechas)
            causas << Lng(QStringLiteral("STR_ACCION_CAMBIO_FECHAS"), QStringLiteral("CAMBIO FECHAS"));
        if (cambiaSpd)
            causas << Lng(QStringLiteral("STR_ACCION_CAMBIO_SPD"), QStringLiteral("CAMBIO SPD"));
        // A Null Iacttrat reads as 0 here and so is named as a deactivation.
        if (cambiaActivo)
            causas << (v.activo.toInt() != 0
                           ? Lng(QStringLiteral("STR_ACCION_ACTIV_TRAT"), QStringLiteral("ACTIVAR TRATAMIENTO"))
                           : Lng(QStringLiteral("STR_ACCION_DESACTIV_TRAT"), QStringLiteral("DESACTIVAR TRATAMIENTO")));
        if (causas.isEmpty())
            causas << Lng(QStringLiteral("STR_ACCION_CAMBIO_OTROS"), QStringLiteral("OTROS CAMBIOS"));
        // Built even for an unchanged version, since the BORRADO row below reuses it with another
        // date and cause. The first row shown has a blank cause: it differs only from the made-up
        // start.
        QVariantMap fila{{QStringLiteral("IDMedicamento"), v.medicamento},
                         {QStringLiteral("ID"), r.value(QStringLiteral("Id"))},
                         {QStringLiteral("IDVersion"), r.value(QStringLiteral("IdVersion"))},
                         {QStringLiteral("Inicio"), dbToDate(v.inicio)},
                         {QStringLiteral("Fin"), v.fin.isNull() ? QVariant() : QVariant(dbToDate(v.fin))},
                         {QStringLiteral("Posologia"), v.posologia},
                         {QStringLiteral("SPDP"), r.value(QStringLiteral("SPDP"))},
                         // The name and the description apart, by one blank.
                         {QStringLiteral("DescMedi"),
                          (r.value(QStringLiteral("Medicamento")).toString().trimmed() + u' '
                           + r.value(QStringLiteral("Descripcion")).toString().trimmed())
                              .trimmed()},
                         {QStringLiteral("FechaCambio"), cambio},
                         {QStringLiteral("Causa"), primera ? QString() : causas.join(QStringLiteral("\n\r"))}};
        // `primera` and `prev` move only with a row shown. A version that changed nothing equals
        // `prev` in all that is compared, so leaving it costs nothing.
        if (cambia) {
            t.append(fila);
            primera = false;
            prev = v;
        }

        // Versions are numbered for the patient's whole treatment, so the next one is looked up by
        // patient and not by line.
        const int version = r.value(QStringLiteral("IdVersion")).toInt();
        const auto siguiente = dm.rows(
            QStringLiteral("SELECT Id AS Id, FechaActualizacion AS FechaActualizacion FROM SPDHIST "
                           "WHERE IdVersion = :v AND IDPaciente = :p"),
            {{QStringLiteral("v"), version + 1}, {QStringLiteral("p"), r.value(QStringLiteral("IDPaciente"))}});
        // No next version means this is the latest, and there is nothing to compare the line with.
        if (siguiente.empty())
            continue;
        const bool sigue = std::any_of(siguiente.begin(), siguiente.end(), [&](const QVariantMap& s) {
            return s.value(QStringLiteral("Id")).toInt() == idSPD;
        });
        if (!sigue) {
            // The change is dated by the version that lacks the line, not by the last one that
            // still held it.
            fila.insert(QStringLiteral("FechaCambio"),
                        dbToDateTime(siguiente.back().value(QStringLiteral("FechaActualizacion"))));
            fila.insert(QStringLiteral("Causa"), Lng(QStringLiteral("STR_ACCION_BORRADO"), QStringLiteral("BORRADO")));
            t.append(fila);
        }
    }
}

// --- Master lists ----------------------------------------------------------------------

namespace {

// The health resources a new pharmacy starts with, in our own wording.
const char* const kRecursosIniciales[] = {
    "Consulta de medicina de familia",
    "Consulta de enfermería",
    "Consulta del especialista",
    "Urgencias del centro de salud",
    "Urgencias del hospital",
    "Ingreso en el hospital",
    "Hospital de día",
    "Visita a domicilio",
    "Otros",
};

// Problem texts (type 1) and intervention texts (type 2), in our own wording.
const char* const kProblemasIniciales[] = {
    "Medicamento tomado de forma equivocada",
    "Rasgos del paciente que dificultan el tratamiento",
    "Medicamento mal conservado",
    "Medicamento contraindicado",
    "Dosis, pauta o duración inadecuadas",
    "Dos medicamentos con el mismo efecto",
    "Error al dispensar",
    "Error en la receta",
    "El paciente no sigue el tratamiento",
    "Interacción entre medicamentos",
    "Otro problema de salud que afecta al tratamiento",
    "Riesgo de efecto adverso",
    "Problema de salud sin tratar bien",
    "Otros",
};
const char* const kIntervencionesIniciales[] = {
    "Ajustar la dosis",      "Ajustar la pauta o el horario",   "Cambiar de medicamento", "Retirar un medicamento",
    "Añadir un medicamento", "Explicar el uso del medicamento", "Enviar al médico",       "Otra intervención",
};

int contarFilas(QSqlDatabase db, const QString& table)
{
    // A table name can't be a bound parameter, so it is quoted into the SQL.
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT count(*) FROM ") + quotedSqlName(table));
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

// Fills each master list only while its table is empty, so calling it again is harmless and a list
// with even one row is left as the pharmacy has it. A list emptied completely is filled again at
// the next call.
void AsegurarMaestrosSeguimiento(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    const bool sinRecursos = contarFilas(db, QStringLiteral("OSA_RECURSOMEDICO")) == 0;
    const bool sinTextos = contarFilas(db, QStringLiteral("OSA_PRM_TMAESTRA")) == 0;
    if (!sinRecursos && !sinTextos)
        return;
    Transaction tx(db);
    if (sinRecursos) {
        // An older file declared the description as a 255-character text,
        // too narrow for a protected text: rebuilt while it holds nothing.
        QSqlQuery info = runQuery(db, QStringLiteral("PRAGMA table_info(\"OSA_RECURSOMEDICO\")"));
        bool memo = true;
        while (info.next())
            if (info.value(1).toString().compare(QLatin1String("DescRecurso"), Qt::CaseInsensitive) == 0)
                memo = info.value(2).toString().startsWith(QLatin1String("MEMO"), Qt::CaseInsensitive);
        // Ends the read before the table is dropped: SQLite refuses a DROP while a statement is
        // still open on the database.
        info.finish();
        if (!memo) {
            // Reached only when the count above was 0, so no row is lost. SQLite keeps DROP and
            // CREATE inside the transaction like any other write.
            runQuery(db, QStringLiteral("DROP TABLE \"OSA_RECURSOMEDICO\""));
            for (const QString& sql :
                 Schema::builtIn(DatabaseKind::Main).createTableStatements(QStringLiteral("OSA_RECURSOMEDICO")))
                runQuery(db, sql);
            LogWrite(QStringLiteral(": BOOT: OSA_RECURSOMEDICO rehecha con DescRecurso memo"));
        }
        // Resource descriptions are stored protected, and CargarRecursosSanitarios deciphers them.
        // The problem and intervention texts below are stored plain, as TextosMaestros reads them.
        for (const char* r : kRecursosIniciales)
            insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_RECURSOMEDICO"),
                      {{QStringLiteral("DescRecurso"), Cifrar(QString::fromUtf8(r))}});
    }
    if (sinTextos) {
        for (const char* p : kProblemasIniciales)
            insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_PRM_TMAESTRA"),
                      {{QStringLiteral("Tipo"), 1}, {QStringLiteral("Texto"), QString::fromUtf8(p)}});
        for (const char* i : kIntervencionesIniciales)
            insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_PRM_TMAESTRA"),
                      {{QStringLiteral("Tipo"), 2}, {QStringLiteral("Texto"), QString::fromUtf8(i)}});
    }
    tx.commit();
}

// The order is whatever the database gives: sorting by DescRecurso in SQL would order the
// enciphered texts. An unreadable resource stays in the list under the marker text, with its id.
QList<TCodigos> CargarRecursosSanitarios(TDM& dm)
{
    QList<TCodigos> out;
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT IDRecurso AS IDRecurso, DescRecurso AS DescRecurso FROM Osa_RecursoMedico")))
        out.append(TCodigos(r.value(QStringLiteral("IDRecurso")).toInt(),
                            LeerProtegido(r.value(QStringLiteral("DescRecurso")).toString(),
                                          QStringLiteral("Osa_RecursoMedico.DescRecurso"))
                                .plain));
    return out;
}

// `tipo` is 1 for problems and 2 for interventions, as AsegurarMaestrosSeguimiento stores them.
QStringList TextosMaestros(TDM& dm, int tipo)
{
    QStringList out;
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT Texto AS Texto FROM Osa_PRM_TMaestra WHERE Tipo = :t ORDER BY Texto"),
                 {{QStringLiteral("t"), tipo}}))
        out << r.value(QStringLiteral("Texto")).toString();
    return out;
}

bool EsTextoOtros(const QString& texto)
{
    // The whole text must match, whatever its case: "otros" does, but "Otros motivos" or a text
    // with a leading blank does not.
    return texto.toUpper() == QLatin1String("OTROS");
}

bool IdiomaPideExplicacionOtros(int idioma)
{
    return idioma == 0 || idioma == 7 || idioma == 8;
}

QString CareProblem::message() const
{
    // A message already made is returned whole, without adding `campo`. Otherwise the text is
    // looked up now, in the language current when it is shown.
    if (!made.isEmpty())
        return made;
    const QString texto = Lng(key, spanish);
    return campo.isEmpty() ? texto : texto + QStringLiteral(": ") + campo;
}

CareCheck ComprobarTextoProtegido(const QString& texto, const QString& focus, const char* campoKey, const char* campo)
{
    if (!TieneCaracterDeControl(texto))
        return std::nullopt;
    const QString caption = Lng(QLatin1String(campoKey), QString::fromUtf8(campo));
    // The Spanish text can be empty because the finished message goes in the last field, which
    // message() prefers.
    return CareProblem{QStringLiteral("ERR_CARACTER_DE_CONTROL"), QString(), focus, caption,
                       TextoCaracterDeControl(caption)};
}

// An invalid end means open and passes, and so does an end on the start day. Both problems send
// the focus to the start field.
CareCheck ComprobarPeriodo(const QDate& inicio, const QDate& fin, const QString& focusInicio)
{
    if (!inicio.isValid())
        return CareProblem{QStringLiteral("ERR_OSA_FECINI_OBLIGATORIO"), QStringLiteral("Fecha de inicio obligatorio"),
                           focusInicio};
    if (fin.isValid() && fin < inicio)
        return CareProblem{QStringLiteral("ERR_OSA_FECINI_MAYOR_FECFIN"),
                           QStringLiteral("Fecha inicio es mayor que la fecha fin"), focusInicio};
    return std::nullopt;
}

QString PreguntaBorrarRegistro()
{
    return Lng(QStringLiteral("QST_OSA_ELIMINAR_REGISTRO"),
               QStringLiteral("¿Estas seguro de querer borrar el registro seleccionado?"));
}

// Saves an edited row through saveRowEdit and turns its two refusals, row deleted and row changed
// elsewhere, into RowEditRefused. Callers that get a result back therefore needn't test for those
// two.
RowEditResult GuardarEdicionSeguimiento(TDM& dm, const EdicionSeguimiento& e)
{
    RowEdit edit;
    edit.table = e.tabla;
    // The key column goes into the SQL as text, so it must be a column name fixed in code; only
    // the id is bound.
    edit.where = e.clave + QStringLiteral(" = :idEdicion");
    edit.keys = {{QStringLiteral("idEdicion"), e.id}};
    edit.read = e.leida;
    edit.edited = e.editada;
    edit.shown = e.mostrada;
    edit.wholeRow = e.filaEntera;
    // Runs for a value about to be stored. A protected column goes to ProtegerCampo with the text
    // it held before and its capitals flag; the rest go through `guardado` if the caller set one,
    // or as they are.
    edit.toStore = [&e](const QString& column, const QVariant& value) -> QVariant {
        const auto p = e.protegidos.constFind(column);
        if (p == e.protegidos.cend())
            return e.guardado ? e.guardado(column, value) : value;
        return ProtegerCampo(p->first, value.toString(), p->second);
    };
    const RowEditResult r = saveRowEdit(dm.mainDb(), edit);
    if (r.outcome == RowEditOutcome::Deleted)
        throw RowEditRefused(
            r.outcome,
            Lng(QStringLiteral("WRN_REGISTRO_BORRADO_EN_OTRO_PUESTO"),
                QStringLiteral("ESTE REGISTRO SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA.")));
    if (r.outcome == RowEditOutcome::ChangedElsewhere) {
        LogWrite(
            QStringLiteral(": SEGUIMIENTO: %1 %2: %3 cambiado en otro puesto").arg(e.tabla).arg(e.id).arg(r.conflict));
        throw RowEditRefused(
            r.outcome,
            Lng(QStringLiteral("WRN_REGISTRO_CAMBIADO_EN_OTRO_PUESTO"),
                QStringLiteral("ESTE REGISTRO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA "
                               "GUARDADO NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA.")));
    }
    return r;
}

int GuardarDelPaciente(TDM& dm, int idPaciente, const std::function<int()>& escribir)
{
    // The transaction opens before the patient is checked, so check and write belong together. The
    // check returns nothing that is tested here, so it can stop the write only by throwing, and an
    // exception there or in `escribir` skips the commit.
    Transaction tx(dm.mainDb());
    RechazarSiPacienteEliminado(dm.mainDb(), idPaciente);
    const int id = escribir();
    tx.commit();
    return id;
}

} // namespace qorv
