/*
 * Reads, checks, saves and deletes patients' diagnoses, and links them to medication lines and
 * analysis parameters. The code, description and notes are stored as protected text, so they pass
 * through LeerProtegido on the way in, and comparing or sorting them happens here on the readable
 * text instead of in SQL. An edit starts with LeerDiagnostico, which keeps what was read beside
 * the editable values; ComprobarDiagnostico checks the result, and GuardarDiagnostico hands both
 * versions to the shared edit routine. Links live in tables of their own, and a medication link
 * also records the history version of the line at the time of linking.
 */
#include "care/DiagnosisStore.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/TreatmentHistory.h"

#include <QSqlQuery>

namespace qorv {
namespace {

// Builds the "table.column" name that LeerProtegido is given, for example
// "OSA_Diagnosticos.CodDiag"; it has to match the spelling used for the same column elsewhere. The
// unreadable flag is dropped, so this suits lists for display and not values that will be written
// back.
QString protegidoDe(const QVariantMap& r, const char* column, const char* table)
{
    return LeerProtegido(rowValue(r, QLatin1String(column)).toString(),
                         QLatin1String(table) + u'.' + QLatin1String(column))
        .plain;
}

// A NULL stays a null value. Converting it through dbToDate would wrap the result in a variant
// that holds a date, and an open diagnosis would no longer have a null end.
QVariant fechaODiaNulo(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(dbToDate(v));
}

// max() over no rows still returns one row holding NULL, which toInt turns into 0, so 0 stands for
// a line without history.
int maxVersionLinea(QSqlDatabase db, int idSPD)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT max(IDVersion) AS MaxVersion FROM SPDHIST WHERE Id = :id"),
                           {{QStringLiteral("id"), idSPD}});
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

// The same form serves the duplicate check and the stored value: " i10 " becomes "I10" in both, so
// spacing and case cannot hide a repeated code.
QString CodigoDiagnosticoNormalizado(const QString& codigo)
{
    return codigo.trimmed().toUpper();
}

// Copies the patient's diagnoses, latest start first, into a table in memory with the protected
// columns made readable. With `soloAbiertos` it keeps those whose FecFin is NULL, which is how an
// open diagnosis is stored.
MemTable DiagnosticosPaciente(TDM& dm, int idPaciente, bool soloAbiertos)
{
    MemTable t(QStringLiteral("CDSDiagnosticos"));
    t.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    t.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("Fecini"), FieldType::Date);
    t.addField(QStringLiteral("Fecfin"), FieldType::Date);
    t.addField(QStringLiteral("CodDiag"), FieldType::WideText, 25);
    t.addField(QStringLiteral("Notas"), FieldType::Memo);
    t.addField(QStringLiteral("DescDiag"), FieldType::WideText, 200);
    t.createDataSet();
    QString sql = QStringLiteral(
        "SELECT IDDiag AS IDDiag, IDPaciente AS IDPaciente, FecIni AS FecIni, FecFin AS FecFin, "
        "CodDiag AS CodDiag, DescDiag AS DescDiag, Notas AS Notas FROM OSA_Diagnosticos "
        "WHERE IDPaciente = :p");
    if (soloAbiertos)
        sql += QStringLiteral(" AND FecFin IS NULL");
    sql += QStringLiteral(" ORDER BY FecIni DESC");
    // The row maps are keyed by the SQL aliases (FecIni), while the memory table spells its fields
    // Fecini and Fecfin. The map lookup is case-sensitive, so an alias and its r.value() key must
    // change together.
    for (const QVariantMap& r : dm.rows(sql, {{QStringLiteral("p"), idPaciente}}))
        t.append({{QStringLiteral("IDDiag"), r.value(QStringLiteral("IDDiag"))},
                  {QStringLiteral("IDPaciente"), r.value(QStringLiteral("IDPaciente"))},
                  {QStringLiteral("Fecini"), fechaODiaNulo(r.value(QStringLiteral("FecIni")))},
                  {QStringLiteral("Fecfin"), fechaODiaNulo(r.value(QStringLiteral("FecFin")))},
                  {QStringLiteral("CodDiag"), protegidoDe(r, "CodDiag", "OSA_Diagnosticos")},
                  {QStringLiteral("DescDiag"), protegidoDe(r, "DescDiag", "OSA_Diagnosticos")},
                  {QStringLiteral("Notas"), protegidoDe(r, "Notas", "OSA_Diagnosticos")}});
    return t;
}

namespace {

// Shared by the first read and by the edit routine's conversion of a stored row, so both interpret
// a row alike. The id comes as a parameter because the SELECT of LeerDiagnostico does not return
// it, and `leido` is left for the caller to fill.
Diagnostico diagnosticoDeFila(int idDiag, const QVariantMap& r)
{
    Diagnostico d;
    d.idDiag = idDiag;
    d.idPaciente = rowValue(r, QStringLiteral("IDPaciente")).toInt();
    d.inicio = dbToDate(rowValue(r, QStringLiteral("FecIni")));
    d.fin = dbToDate(rowValue(r, QStringLiteral("FecFin")));
    // The `antes` members keep the protected text as it was read, with its unreadable flag; the
    // plain members below start as copies of it and are what gets edited. Saving needs both.
    d.antesCodigo = LeerProtegido(rowValue(r, QStringLiteral("CodDiag")).toString(),
                                  QStringLiteral("OSA_Diagnosticos.CodDiag"));
    d.antesDescripcion = LeerProtegido(rowValue(r, QStringLiteral("DescDiag")).toString(),
                                       QStringLiteral("OSA_Diagnosticos.DescDiag"));
    d.antesNotas = LeerProtegido(rowValue(r, QStringLiteral("Notas")).toString(),
                                 QStringLiteral("OSA_Diagnosticos.Notas"));
    d.codigo = d.antesCodigo.plain;
    d.descripcion = d.antesDescripcion.plain;
    d.notas = d.antesNotas.plain;
    return d;
}

// The columns as the dialog shows them.
QVariantMap mostrado(const Diagnostico& d)
{
    // What was read, what was edited and a stored row converted again all go through this map, so
    // equal contents give equal maps. The keys are the column names of OSA_Diagnosticos.
    return {{QStringLiteral("FecIni"), d.inicio},
            {QStringLiteral("FecFin"), d.fin},
            {QStringLiteral("CodDiag"), d.codigo},
            {QStringLiteral("DescDiag"), d.descripcion},
            {QStringLiteral("Notas"), d.notas}};
}

} // namespace

// Returns nothing when the id has no row.
std::optional<Diagnostico> LeerDiagnostico(TDM& dm, int idDiag)
{
    const auto rows = dm.rows(QStringLiteral("SELECT IDPaciente AS IDPaciente, FecIni AS FecIni, FecFin AS FecFin, "
                                             "CodDiag AS CodDiag, DescDiag AS DescDiag, Notas AS Notas "
                                             "FROM OSA_Diagnosticos WHERE IDDiag = :d"),
                              {{QStringLiteral("d"), idDiag}});
    if (rows.empty())
        return std::nullopt;
    Diagnostico d = diagnosticoDeFila(idDiag, rows.front());
    // Taken before anyone can edit the record; this snapshot is what the save later compares
    // against.
    d.leido = mostrado(d);
    return d;
}

// Returns at the first check that fails, in this order: period, code, repeated diagnosis,
// description, and the protected texts' own checks. `preguntar` is called for the one case the
// user may accept; without a callback the answer counts as no.
CareCheck ComprobarDiagnostico(TDM& dm, const Diagnostico& d, const std::function<bool(const QString&)>& preguntar)
{
    if (CareCheck p = ComprobarPeriodo(d.inicio, d.fin, QStringLiteral("FECINI")))
        return p;
    // Prepared once because a missing code and a missing description share the message and differ
    // in the field to focus.
    const CareProblem sinDiagnostico{QStringLiteral("ERR_OSA_DIAGNOSTICO_OBLIGATORIO"),
                                     QStringLiteral("Introducir Diagnóstico"), QStringLiteral("CodDiag")};
    const QString codigo = CodigoDiagnosticoNormalizado(d.codigo);
    if (codigo.isEmpty())
        return sinDiagnostico;
    // The code is stored protected, so SQL cannot filter by it: the patient's diagnoses are loaded
    // and compared one by one below.
    QString sql = QStringLiteral("SELECT IDDiag AS IDDiag, CodDiag AS CodDiag, FecIni AS FecIni, FecFin AS FecFin "
                                 "FROM OSA_Diagnosticos WHERE IDPaciente = :p");
    QVariantMap params{{QStringLiteral("p"), d.idPaciente}};
    // An edited diagnosis leaves itself out, or it would be reported as its own duplicate with the
    // same start date.
    if (d.idDiag > 0) {
        sql += QStringLiteral(" AND IDDiag <> :d");
        params.insert(QStringLiteral("d"), d.idDiag);
    }
    for (const QVariantMap& r : dm.rows(sql, params)) {
        const ProtectedText c = LeerProtegido(r.value(QStringLiteral("CodDiag")).toString(),
                                              QStringLiteral("OSA_Diagnosticos.CodDiag"));
        // An unreadable code cannot be compared, so it neither blocks nor raises the question.
        if (c.unreadable || CodigoDiagnosticoNormalizado(c.plain) != codigo)
            continue;
        // Same code and same start day is refused outright, for a new diagnosis and for an edited
        // one.
        if (dbToDate(r.value(QStringLiteral("FecIni"))) == d.inicio)
            return CareProblem{
                QStringLiteral("ERR_OSA_DIAGNOSTICO_UNICO"),
                QStringLiteral("El paciente ya tiene el mismo diagnostico para la misma fecha introducido "
                               "previamente"),
                QStringLiteral("CodDiag")};
        // Asked for a new diagnosis when an earlier one with the same code is still open, that is,
        // has no end date. Editing an existing diagnosis does not raise the question.
        if (r.value(QStringLiteral("FecFin")).isNull() && d.idDiag == 0) {
            const QString q = Lng(QStringLiteral("ERR_OSA_DIAGNOSTICO_SIN_CERRAR"),
                                  QStringLiteral("El paciente ya tiene el mismo diagnostico sin fecha finalización. "
                                                 "¿Quieres crear un nuevo diagnostico?"));
            if (preguntar && preguntar(q))
                break;
            // Declined: the answer was the message, nothing further is shown.
            return CareProblem{QString(), QString(), QStringLiteral("CodDiag")};
        }
    }
    if (d.descripcion.trimmed().isEmpty())
        return CareProblem{sinDiagnostico.key, sinDiagnostico.spanish, QStringLiteral("DescDiag")};
    if (CareCheck c = ComprobarTextoProtegido(d.descripcion, QStringLiteral("DescDiag"), "CAPTION_DIAGNOSTICO",
                                              "DIAGNOSTICO CIE_10"))
        return c;
    return ComprobarTextoProtegido(d.notas, QStringLiteral("Notas"), "CAPTION_NOTAS", "NOTAS");
}

static int escribirDiagnostico(TDM& dm, const Diagnostico& d);

// The write runs as a callback of GuardarDelPaciente for the diagnosis' patient. The result is the
// id of the row: the given one after an edit, the one from insertRow for a new diagnosis.
int GuardarDiagnostico(TDM& dm, const Diagnostico& d)
{
    return GuardarDelPaciente(dm, d.idPaciente, [&] { return escribirDiagnostico(dm, d); });
}

static int escribirDiagnostico(TDM& dm, const Diagnostico& d)
{
    QSqlDatabase db = dm.mainDb();
    // An unreadable code nobody retyped stays as it is stored.
    const QString codigo = d.antesCodigo.unreadable && d.codigo == d.antesCodigo.plain
        ? d.codigo
        : CodigoDiagnosticoNormalizado(d.codigo);
    // A positive id means an edit of a stored row; anything else falls through to the insert
    // below.
    if (d.idDiag > 0) {
        EdicionSeguimiento e;
        e.tabla = QStringLiteral("OSA_Diagnosticos");
        e.clave = QStringLiteral("IDDiag");
        e.id = d.idDiag;
        e.leida = d.leido;
        // Starts from the values as shown. A code stored as "i10" and left alone therefore stays
        // "i10", while one retyped as "i11" goes in as "I11".
        e.editada = mostrado(d);
        // A code left as it was shown is not rewritten in its normal form.
        if (d.codigo != rowValue(d.leido, QStringLiteral("CodDiag")).toString())
            e.editada.insert(QStringLiteral("CodDiag"), codigo);
        // The three protected columns travel with the text they were read from, so the edit
        // routine has the original at hand beside the new value.
        e.protegidos = {{QStringLiteral("CodDiag"), {d.antesCodigo, true}},
                        {QStringLiteral("DescDiag"), {d.antesDescripcion, true}},
                        {QStringLiteral("Notas"), {d.antesNotas, true}}};
        // Turns a stored row into the same shown form as `leida`, so the two can be compared like
        // with like. It captures the id by value and does not depend on `d`.
        e.mostrada = [id = d.idDiag](const QVariantMap& fila) { return mostrado(diagnosticoDeFila(id, fila)); };
        GuardarEdicionSeguimiento(dm, e);
        return d.idDiag;
    }
    // An invalid end date is written as NULL, which the open-only list and the question about an
    // unclosed diagnosis both test for. IDPaciente and Fecgra are given here and are not among the
    // columns of an edit.
    const QVariantMap v{{QStringLiteral("CodDiag"), ProtegerCampo(d.antesCodigo, codigo, true)},
                        {QStringLiteral("DescDiag"), ProtegerCampo(d.antesDescripcion, d.descripcion, true)},
                        {QStringLiteral("Notas"), ProtegerCampo(d.antesNotas, d.notas, true)},
                        {QStringLiteral("FecIni"), d.inicio},
                        {QStringLiteral("FecFin"), d.fin.isValid() ? QVariant(d.fin) : QVariant()},
                        {QStringLiteral("IDPaciente"), d.idPaciente},
                        {QStringLiteral("Fecgra"), QDateTime::currentDateTime()}};
    return int(insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_Diagnosticos"), v));
}

// Deletes the medication links before the diagnosis itself, in one transaction, so that no
// OSA_Diag_SPD row is left naming a diagnosis that is gone.
void BorrarDiagnostico(TDM& dm, int idDiag)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const QVariantMap p{{QStringLiteral("d"), idDiag}};
    runQuery(db, QStringLiteral("DELETE FROM OSA_Diag_SPD WHERE IDDiag = :d"), p);
    runQuery(db, QStringLiteral("DELETE FROM OSA_Diagnosticos WHERE IDDiag = :d"), p);
    tx.commit();
}

// Returns false when the pair is already linked, whatever version that link holds, and writes
// nothing then. The check and the insert share one transaction.
bool VincularLineaDiagnostico(TDM& dm, int idDiag, int idSPD, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    QSqlQuery ya = runQuery(db, QStringLiteral("SELECT count(*) FROM OSA_Diag_SPD WHERE IDDiag = :d AND IDSPD = :s"),
                            {{QStringLiteral("d"), idDiag}, {QStringLiteral("s"), idSPD}});
    const bool existe = ya.next() && ya.value(0).toInt() > 0;
    // The query is closed before the function either leaves the transaction or goes on to write.
    ya.finish();
    if (existe)
        return false;
    // Must come before maxVersionLinea: the link stores the highest version found in SPDHIST,
    // which is read after this call has run for the patient.
    CargaCDSHistorico(dm, idPaciente);
    insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_Diag_SPD"),
              {{QStringLiteral("IDDiag"), idDiag},
               {QStringLiteral("IDSPD"), idSPD},
               {QStringLiteral("IDVersion"), maxVersionLinea(db, idSPD)}});
    tx.commit();
    return true;
}

// The version is not part of the condition, so the link goes whichever version it was made with.
void DesvincularLineaDiagnostico(TDM& dm, int idDiag, int idSPD)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_Diag_SPD WHERE IDDiag = :d AND IDSPD = :s"),
             {{QStringLiteral("d"), idDiag}, {QStringLiteral("s"), idSPD}});
}

// Lists the medicines as they stood when they were linked: a link made at version 3 keeps showing
// the medicine of version 3 after the line reaches version 4. The inner joins leave out a link
// whose history version or medicine does not exist, which includes a link stored with version 0
// for a line without history.
MemTable MedicamentosDiagnostico(TDM& dm, int idDiag)
{
    MemTable t(QStringLiteral("QDiagSPD"));
    t.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    t.addField(QStringLiteral("IDSPD"), FieldType::Integer);
    t.addField(QStringLiteral("IDVersion"), FieldType::Integer);
    t.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("DescMedi"), FieldType::WideText, 100);
    t.createDataSet();
    // The aliases equal the field names and no column is protected, so the rows can be appended as
    // they come.
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT L.IDDiag AS IDDiag, L.IDSPD AS IDSPD, L.IDVersion AS IDVersion, "
                                "H.IdMedicamento AS IDMedicamento, M.Medicamento || ' ' || M.Descripcion AS DescMedi "
                                "FROM OSA_Diag_SPD L "
                                "INNER JOIN SPDHIST H ON H.IdVersion = L.IDVersion AND H.Id = L.IDSPD "
                                "INNER JOIN Medicamento M ON M.idMedicamento = H.IdMedicamento "
                                "WHERE L.IDDiag = :d ORDER BY L.rowid"),
                 {{QStringLiteral("d"), idDiag}}))
        t.append(r);
    return t;
}

// False covers two cases, an id that is not positive and a pair already linked; nothing is written
// in either. Unlike a medication link, this one carries no version.
bool VincularParametroDiagnostico(TDM& dm, int idDiag, int idParam)
{
    if (idParam <= 0)
        return false;
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    QSqlQuery ya = runQuery(db,
                            QStringLiteral("SELECT count(*) FROM OSA_Diag_Param WHERE IDDiag = :d AND IDParam = :p"),
                            {{QStringLiteral("d"), idDiag}, {QStringLiteral("p"), idParam}});
    const bool existe = ya.next() && ya.value(0).toInt() > 0;
    ya.finish();
    if (existe)
        return false;
    insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_Diag_Param"),
              {{QStringLiteral("IDDiag"), idDiag}, {QStringLiteral("IDParam"), idParam}});
    tx.commit();
    return true;
}

void DesvincularParametroDiagnostico(TDM& dm, int idDiag, int idParam)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_Diag_Param WHERE IDDiag = :d AND IDParam = :p"),
             {{QStringLiteral("d"), idDiag}, {QStringLiteral("p"), idParam}});
}

MemTable ParametrosDiagnostico(TDM& dm, int idDiag)
{
    MemTable t(QStringLiteral("CDSParam"));
    t.addField(QStringLiteral("IDparam"), FieldType::Integer);
    t.addField(QStringLiteral("DescParam"), FieldType::WideText, 100);
    t.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    t.createDataSet();
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT L.IDDiag AS IDDiag, L.IDParam AS IDParam, P.DescParam AS DescParam "
                                "FROM OSA_Diag_Param L INNER JOIN OSA_ParamAnalisis P ON L.IDParam = P.IDParam "
                                "WHERE L.IDDiag = :d"),
                 {{QStringLiteral("d"), idDiag}}))
        t.append({{QStringLiteral("IDparam"), r.value(QStringLiteral("IDParam"))},
                  {QStringLiteral("IDDiag"), r.value(QStringLiteral("IDDiag"))},
                  {QStringLiteral("DescParam"), protegidoDe(r, "DescParam", "OSA_ParamAnalisis")}});
    // Sorted here and not with ORDER BY because DescParam is stored protected; the database would
    // order the stored form instead of the readable names.
    t.setIndex({QStringLiteral("DescParam")});
    return t;
}

// The opposite direction of MedicamentosDiagnostico: from a medication line to its diagnoses. The
// stored version is not looked at, so links made at earlier versions of the line are listed too.
MemTable DiagnosticosDeLinea(TDM& dm, int idSPD)
{
    MemTable t(QStringLiteral("CDSDiag"));
    t.addField(QStringLiteral("IDSPD"), FieldType::Integer);
    t.addField(QStringLiteral("CodDiag"), FieldType::WideText, 100);
    t.addField(QStringLiteral("DescDiag"), FieldType::WideText, 100);
    t.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    t.addField(QStringLiteral("fecini"), FieldType::Date);
    t.addField(QStringLiteral("fecfin"), FieldType::Date);
    t.createDataSet();
    for (const QVariantMap& r :
         dm.rows(QStringLiteral(
                     "SELECT L.IDDiag AS IDDiag, L.IDSPD AS IDSPD, D.CodDiag AS CodDiag, D.DescDiag AS DescDiag, "
                     "D.FecIni AS FecIni, D.FecFin AS FecFin FROM OSA_Diag_SPD L "
                     "INNER JOIN OSA_Diagnosticos D ON L.IDDiag = D.IDDiag WHERE L.IDSPD = :s ORDER BY L.rowid"),
                 {{QStringLiteral("s"), idSPD}}))
        t.append({{QStringLiteral("IDSPD"), r.value(QStringLiteral("IDSPD"))},
                  {QStringLiteral("IDDiag"), r.value(QStringLiteral("IDDiag"))},
                  {QStringLiteral("CodDiag"), protegidoDe(r, "CodDiag", "OSA_Diagnosticos")},
                  {QStringLiteral("DescDiag"), protegidoDe(r, "DescDiag", "OSA_Diagnosticos")},
                  {QStringLiteral("fecini"), fechaODiaNulo(r.value(QStringLiteral("FecIni")))},
                  {QStringLiteral("fecfin"), fechaODiaNulo(r.value(QStringLiteral("FecFin")))}});
    return t;
}

// Returns one history version of a line as a map, empty when that version does not exist. The left
// join keeps the history row even if its medicine is gone, with MedSPD and Medicamento then NULL.
// The medicine's SPD column is renamed MedSPD so that it cannot clash with a history column in the
// same map.
QVariantMap LineaHistorico(TDM& dm, int idSPD, int idVersion)
{
    const auto rows = dm.rows(
        QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("SPDHIST"), QStringLiteral("H"))
            + QStringLiteral(", M.SPD AS MedSPD, M.Medicamento AS Medicamento "
                             "FROM SPDHIST H LEFT JOIN Medicamento M ON M.idMedicamento = H.IdMedicamento "
                             "WHERE H.Id = :id AND H.IdVersion = :v"),
        {{QStringLiteral("id"), idSPD}, {QStringLiteral("v"), idVersion}});
    return rows.empty() ? QVariantMap() : rows.front();
}

} // namespace qorv
