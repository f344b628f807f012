/*
 * Reads, checks, signs, saves and deletes the adherence surveys of OSA_Encuesta. A row becomes an
 * Encuesta in encuestaDeFila, and mostrada turns an Encuesta back into columns; the picture taken
 * at reading travels in `leida`, so that a later save can tell what was edited. The signature
 * covers the text registroCon builds, which includes the survey's number. That is why a new survey
 * has to be inserted before its signature can be sealed for good, both inside one transaction.
 */
#include "care/SurveyStore.h"

#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Signature.h"

#include <stdexcept>

namespace qorv {

QStringList PreguntasEncuesta()
{
    return {QStringLiteral("¿Olvida alguna vez tomar los medicamentos?"),
            QStringLiteral("¿Toma la medicación a la hora adecuada?"),
            QStringLiteral("Cuando se encuentra bien, ¿Deja de tomar la medicación?"),
            QStringLiteral("Si alguna vez le sienta mal, Deja de tomar la medicación?")};
}

// LResultado is worded from the stored Result column, while the survey opened by LeerEncuesta has
// its result worked out again from the answers.
MemTable EncuestasPaciente(TDM& dm, int idPaciente)
{
    MemTable t(QStringLiteral("CDSEncuestas"));
    t.addField(QStringLiteral("IDEncuesta"), FieldType::Integer);
    t.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("Fecha"), FieldType::Date);
    for (int i = 1; i <= 4; ++i)
        t.addField(QStringLiteral("RP%1").arg(i), FieldType::Integer);
    t.addField(QStringLiteral("Result"), FieldType::Integer);
    t.addField(QStringLiteral("Firma"), FieldType::Memo);
    t.addField(QStringLiteral("Notas"), FieldType::Memo);
    t.addField(QStringLiteral("LResultado"), FieldType::WideText, 150);
    t.createDataSet();
    // Two surveys of the same day are ordered by number, the higher first, so the list's order
    // does not vary between readings.
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT IDEncuesta AS IDEncuesta, IDPaciente AS IDPaciente, Fecha AS Fecha, "
                                "RP1 AS RP1, RP2 AS RP2, RP3 AS RP3, RP4 AS RP4, Result AS Result, "
                                "Firma AS Firma, Notas AS Notas FROM OSA_Encuesta "
                                "WHERE IDPaciente = :p ORDER BY Fecha DESC, IDEncuesta DESC"),
                 {{QStringLiteral("p"), idPaciente}})) {
        QVariantMap f = r;
        f.insert(QStringLiteral("Fecha"), dbToDate(r.value(QStringLiteral("Fecha"))));
        // Only the plain text is kept here. Saving notes also needs their protected form, so an
        // edit has to start from LeerEncuesta and not from a row of this list.
        f.insert(
            QStringLiteral("Notas"),
            LeerProtegido(r.value(QStringLiteral("Notas")).toString(), QStringLiteral("OSA_Encuesta.Notas")).plain);
        f.insert(QStringLiteral("LResultado"), TextoResultadoEncuesta(r.value(QStringLiteral("Result")).toInt()));
        t.append(f);
    }
    return t;
}

namespace {

// Used for the survey being opened and, at saving, for the row handed to the edit's callback: both
// go through the same conversions, so a difference between them is one of data and not of format.
Encuesta encuestaDeFila(int idEncuesta, const QVariantMap& r)
{
    Encuesta e;
    e.idEncuesta = idEncuesta;
    e.idPaciente = rowValue(r, QStringLiteral("IDPaciente")).toInt();
    e.fecha = dbToDate(rowValue(r, QStringLiteral("Fecha")));
    for (int i = 0; i < 4; ++i) {
        const QVariant v = rowValue(r, QStringLiteral("RP%1").arg(i + 1));
        // A null answer must not reach toInt, which would give 0 and turn an unanswered question
        // into a "NO".
        e.respuestas[i] = v.isNull() ? -1 : v.toInt();
    }
    // The protected form stays beside the plain notes because the save hands both to
    // ProtegerCampo.
    e.antesNotas = LeerProtegido(rowValue(r, QStringLiteral("Notas")).toString(), QStringLiteral("OSA_Encuesta.Notas"));
    e.notas = e.antesNotas.plain;
    e.firma = rowValue(r, QStringLiteral("Firma")).toString();
    return e;
}

// Worked out from the answers each time, so the result written, compared and signed cannot depend
// on a stale copy.
int resultadoDe(const Encuesta& e)
{
    return CalcularResultadoEncuesta(e.respuestas[0], e.respuestas[1], e.respuestas[2], e.respuestas[3]);
}

// The columns as the dialog shows them.
QVariantMap mostrada(const Encuesta& e)
{
    QVariantMap v{{QStringLiteral("Fecha"), e.fecha},
                  {QStringLiteral("Result"), resultadoDe(e)},
                  {QStringLiteral("Notas"), e.notas},
                  {QStringLiteral("Firma"), e.firma}};
    for (int i = 0; i < 4; ++i)
        v.insert(QStringLiteral("RP%1").arg(i + 1), e.respuestas[i]);
    return v;
}

} // namespace

std::optional<Encuesta> LeerEncuesta(TDM& dm, int idEncuesta)
{
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("OSA_Encuesta"))
                                  + QStringLiteral(" FROM OSA_Encuesta WHERE IDEncuesta = :e"),
                              {{QStringLiteral("e"), idEncuesta}});
    if (rows.empty())
        return std::nullopt;
    Encuesta e = encuestaDeFila(idEncuesta, rows.front());
    // Taken before the caller can touch the survey; edits must leave `leida` alone, as it is what
    // the save compares with.
    e.leida = mostrada(e);
    return e;
}

// Stops at the first answer that is neither 0 nor 1: with answers 1, 0, -1, -1 the loop ends at i
// = 2 and the focus is "RP3". The notes are looked at once all four are answered.
CareCheck ComprobarEncuesta(const Encuesta& e)
{
    for (int i = 0; i < 4; ++i)
        if (e.respuestas[i] != 0 && e.respuestas[i] != 1)
            return CareProblem{QStringLiteral("ERR_OSA_FECINI_SELECT_RESPUESTA"),
                               QStringLiteral("Selecciona una respuesta"), QStringLiteral("RP%1").arg(i + 1)};
    return ComprobarTextoProtegido(e.notas, QStringLiteral("Notas"), "CAPTION_NOTAS", "NOTAS");
}

namespace {

// The number is a parameter so that one survey can give both its text as number 0 and its text as
// stored. The lines and their order are part of what is sealed: changing them makes the signatures
// already stored fail.
QString registroCon(const Encuesta& e, int idEncuesta)
{
    SignedRecord r;
    r.idPaciente = e.idPaciente;
    // A survey has a date and no time; a fixed midnight keeps the text the same whenever it is
    // built.
    r.fecha = QDateTime(e.fecha, QTime(0, 0));
    r.lineas << QStringLiteral("OSA_Encuesta") << QString::number(idEncuesta);
    for (int a : e.respuestas)
        r.lineas << QString::number(a);
    r.lineas << QString::number(resultadoDe(e)) << e.notas;
    return signedRecordText(r);
}

} // namespace

QString RegistroFirmaEncuesta(const Encuesta& e)
{
    return registroCon(e, e.idEncuesta);
}

static int escribirEncuesta(TDM& dm, const Encuesta& e);

int GuardarEncuesta(TDM& dm, const Encuesta& e)
{
    return GuardarDelPaciente(dm, e.idPaciente, [&] { return escribirEncuesta(dm, e); });
}

static int escribirEncuesta(TDM& dm, const Encuesta& e)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    QVariantMap v{{QStringLiteral("IDPaciente"), e.idPaciente},
                  {QStringLiteral("Fecha"), e.fecha},
                  {QStringLiteral("Result"), resultadoDe(e)},
                  {QStringLiteral("Notas"), ProtegerCampo(e.antesNotas, e.notas, false)}};
    for (int i = 0; i < 4; ++i)
        v.insert(QStringLiteral("RP%1").arg(i + 1), e.respuestas[i]);
    int id = e.idEncuesta;
    if (id > 0) {
        // The answers, their result, the notes and the signature over them
        // are one record: a survey changed elsewhere since it was read is
        // not changed here.
        EdicionSeguimiento edicion;
        edicion.tabla = QStringLiteral("OSA_Encuesta");
        edicion.clave = QStringLiteral("IDEncuesta");
        edicion.id = id;
        edicion.leida = e.leida;
        // The signature goes in as it stands, without sealing it again: on a survey that already
        // has its number it must have been made over RegistroFirmaEncuesta with that number.
        edicion.editada = mostrada(e);
        edicion.protegidos = {{QStringLiteral("Notas"), {e.antesNotas, false}}};
        // Puts the row in the same form as `leida`, for instance a null answer as -1, so that like
        // is compared with like.
        edicion.mostrada = [id](const QVariantMap& fila) { return mostrada(encuestaDeFila(id, fila)); };
        edicion.filaEntera = true;
        GuardarEdicionSeguimiento(dm, edicion);
    } else {
        // Empty at first, since the number the signature must bind exists only after the insert.
        v.insert(QStringLiteral("Firma"), QString());
        id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_Encuesta"), v));
        if (e.firmada()) {
            // If the insert gives 57, the signature is checked against the text with number 0 and
            // sealed again over the same text with 57.
            const QString sellada = rebindSignature(registroCon(e, 0), registroCon(e, id), e.firma);
            if (sellada.isEmpty()) {
                // Signed over other answers: nothing is stored, the survey stays to be signed again.
                LogWrite(QStringLiteral(": ERROR: SEGUIMIENTO: la firma no corresponde a la encuesta; no se guarda"));
                throw std::runtime_error("La firma no corresponde a la encuesta");
            }
            updateRows(db, DatabaseKind::Main, QStringLiteral("OSA_Encuesta"), {{QStringLiteral("Firma"), sellada}},
                       QStringLiteral("IDEncuesta = :id"), {{QStringLiteral("id"), id}});
        }
    }
    tx.commit();
    return id;
}

SignatureCheck VerificarFirmaEncuesta(const Encuesta& e)
{
    // The text is rebuilt from the survey as it is in memory, so answers or notes edited since
    // signing make the check fail even before they are saved.
    return checkSignature(RegistroFirmaEncuesta(e), e.firma);
}

bool BorrarEncuesta(TDM& dm, int idEncuesta)
{
    const QVariant firma = dm.fgleerdato(QStringLiteral("SELECT Firma FROM OSA_Encuesta WHERE IDEncuesta = :e"),
                                         {{QStringLiteral("e"), idEncuesta}});
    if (!firma.toString().isEmpty())
        return false;
    // The condition is repeated in the DELETE so that a signature stored after the reading above
    // still keeps its row.
    runQuery(dm.mainDb(),
             QStringLiteral("DELETE FROM OSA_Encuesta WHERE IDEncuesta = :e AND (Firma IS NULL OR Firma = '')"),
             {{QStringLiteral("e"), idEncuesta}});
    return true;
}

} // namespace qorv
