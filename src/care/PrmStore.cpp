/*
 * Keeps a patient's PRM records (OSA_PRM) with their interventions, linked medicines and linked
 * diagnoses. Records and interventions follow one path: a row becomes a struct holding both the
 * protected text as read and an editable copy, a snapshot of the shown columns is taken, the
 * Comprobar functions validate, and the Guardar functions insert or edit against that snapshot.
 * The Guardar functions do not validate, so the check has to come first. Medicine links also
 * record the treatment line and its highest history version at the time of linking.
 */
#include "care/PrmStore.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/TreatmentHistory.h"

#include <QSet>
#include <QSqlQuery>

namespace qorv {
namespace {

// Passes LeerProtegido the column's full name along with its text: "Notas" and "OSA_PRM" give
// "OSA_PRM.Notas".
ProtectedText prmTexto(const QVariantMap& r, const char* column, const char* table)
{
    return LeerProtegido(rowValue(r, QLatin1String(column)).toString(),
                         QLatin1String(table) + u'.' + QLatin1String(column));
}

// max() over no rows still returns one row holding NULL, which toInt turns into 0, so a line
// without history has version 0.
int maxVersionDeLinea(QSqlDatabase db, int idSPD)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT max(IDVersion) FROM SPDHIST WHERE Id = :id"),
                           {{QStringLiteral("id"), idSPD}});
    return q.next() ? q.value(0).toInt() : 0;
}

// Looks at the problem and the medicine only. A medicine already linked through another treatment
// line therefore counts as present.
bool tieneMedicamento(QSqlDatabase db, int idPrm, int idMedicamento)
{
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT count(*) FROM OSA_PRM_Medi WHERE IDPrm = :p AND IDMedicamento = :m"),
                           {{QStringLiteral("p"), idPrm}, {QStringLiteral("m"), idMedicamento}});
    return q.next() && q.value(0).toInt() > 0;
}

// Does not look for an existing link and opens no transaction. Both callers open one and rule out
// duplicates themselves, one with tieneMedicamento and the other with its set of ids already seen.
void insertarMedicamento(TDM& dm, int idPrm, int idMedicamento, int idSPD, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    // Has to stay ahead of the insert, whose values query SPDHIST: any version this call adds for
    // the line is then the one recorded in the link.
    CargaCDSHistorico(dm, idPaciente);
    // An idSPD of 0 means the medicine has no treatment line; the link then stores version 0
    // without querying the history.
    insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_PRM_Medi"),
              {{QStringLiteral("IDPrm"), idPrm},
               {QStringLiteral("IDMedicamento"), idMedicamento},
               {QStringLiteral("IDSPD"), idSPD},
               {QStringLiteral("IDVersion"), idSPD > 0 ? maxVersionDeLinea(db, idSPD) : 0}});
}

} // namespace

namespace {

// Also used on the row handed to the edit's mostrada function, so the values read first and those
// compared later are built alike.
Prm prmDeFila(int idPrm, const QVariantMap& r)
{
    Prm p;
    p.idPrm = idPrm;
    p.idPaciente = rowValue(r, QStringLiteral("IDPaciente")).toInt();
    p.inicio = dbToDate(rowValue(r, QStringLiteral("FechaIni")));
    p.fin = dbToDate(rowValue(r, QStringLiteral("FechaFin")));
    const QVariant estado = rowValue(r, QStringLiteral("Estado"));
    // -1 marks a state not yet set, because 0 is a value the column can hold. mostrado turns -1
    // back into Null.
    p.estado = estado.isNull() ? -1 : estado.toInt();
    // Each protected text is kept as read next to its editable copy; a save needs the two to
    // protect the column again.
    p.antesTexto = prmTexto(r, "TextoInci", "OSA_PRM");
    p.antesExplicacion = prmTexto(r, "TextoInci2", "OSA_PRM");
    p.antesNotas = prmTexto(r, "Notas", "OSA_PRM");
    p.texto = p.antesTexto.plain;
    p.explicacion = p.antesExplicacion.plain;
    p.notas = p.antesNotas.plain;
    return p;
}

// The columns as the dialog shows them.
QVariantMap mostrado(const Prm& p)
{
    // The keys are column names, as this map serves the comparison in an edit and is also the base
    // of the row to insert. IDPaciente is left out, and the insert adds it.
    return {{QStringLiteral("TextoInci"), p.texto},
            {QStringLiteral("TextoInci2"), p.explicacion},
            {QStringLiteral("Notas"), p.notas},
            {QStringLiteral("Estado"), p.estado >= 0 ? QVariant(p.estado) : QVariant()},
            {QStringLiteral("FechaIni"), p.inicio},
            {QStringLiteral("FechaFin"), p.fin}};
}

// The intervention's counterpart of prmDeFila, likewise used for the first read and for the
// comparison when saving.
Intervencion intervencionDeFila(int idInter, const QVariantMap& r)
{
    Intervencion i;
    i.idInter = idInter;
    i.idPrm = rowValue(r, QStringLiteral("IDPrm")).toInt();
    i.fecha = dbToDate(rowValue(r, QStringLiteral("Fecha")));
    i.antesTexto = prmTexto(r, "TextoResu", "OSA_PRM_Inter");
    i.antesNota = prmTexto(r, "Nota", "OSA_PRM_Inter");
    i.texto = i.antesTexto.plain;
    i.nota = i.antesNota.plain;
    return i;
}

// IDPrm is not among the columns compared, so an edit does not move an intervention to another
// problem.
QVariantMap mostrada(const Intervencion& i)
{
    return {
        {QStringLiteral("TextoResu"), i.texto}, {QStringLiteral("Nota"), i.nota}, {QStringLiteral("Fecha"), i.fecha}};
}

} // namespace

std::optional<Prm> LeerPrm(TDM& dm, int idPrm)
{
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("OSA_PRM"))
                                  + QStringLiteral(" FROM OSA_PRM WHERE IDPRM = :p"),
                              {{QStringLiteral("p"), idPrm}});
    if (rows.empty())
        return std::nullopt;
    Prm p = prmDeFila(idPrm, rows.front());
    // The snapshot must be taken before the dialog changes p, or the edit would find no difference
    // to write.
    p.leido = mostrado(p);
    return p;
}

// Stops at the first problem, so the order here decides which message the user sees. Nullopt means
// the record can be saved.
CareCheck ComprobarPrm(const Prm& p, int idioma)
{
    if (CareCheck c = ComprobarPeriodo(p.inicio, p.fin, QStringLiteral("FECINI")))
        return c;
    // A record with an end date needs a final state. State 0 passes, since only negative values
    // mean unset; an open record may go without.
    if (p.fin.isValid() && p.estado < 0)
        return CareProblem{QStringLiteral("ERR_OSA_ESTADO_OBLIGATORIO"),
                           QStringLiteral("Introducir estado de finalización del PRM"), QStringLiteral("FECINI")};
    if (p.texto.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_PRM_OBLIGATORIO"),
                           QStringLiteral("Introducir una descripcion del PRM"), QStringLiteral("TextoInci")};
    // The explanation is required only when the language asks for it and the chosen text is the
    // "others" one; in the remaining cases it may be empty.
    if (IdiomaPideExplicacionOtros(idioma) && EsTextoOtros(p.texto) && p.explicacion.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_COMENT_OBLIGATORIO"),
                           QStringLiteral("Introducir una explicación del PRM"), QStringLiteral("Textoinci2")};
    // The three texts are stored protected, so each also has to pass the check for protected
    // columns.
    if (CareCheck c = ComprobarTextoProtegido(p.texto, QStringLiteral("TextoInci"), "CAPTION_PRM", "PRM"))
        return c;
    if (CareCheck c = ComprobarTextoProtegido(p.explicacion, QStringLiteral("Textoinci2"), "CAPTION_EXPLICACION",
                                              "EXPLICACION"))
        return c;
    return ComprobarTextoProtegido(p.notas, QStringLiteral("Notas"), "CAPTION_NOTAS", "NOTAS");
}

// Declared ahead so that GuardarPrm, the entry point, can wrap it.
static int escribirPrm(TDM& dm, const Prm& p);

// The write runs inside GuardarDelPaciente, under the record's patient, and its id is handed back.
// escribirPrm should not be called directly for a save.
int GuardarPrm(TDM& dm, const Prm& p)
{
    return GuardarDelPaciente(dm, p.idPaciente, [&] { return escribirPrm(dm, p); });
}

static int escribirPrm(TDM& dm, const Prm& p)
{
    // A positive id edits the row; 0 goes on to the insert.
    if (p.idPrm > 0) {
        EdicionSeguimiento e;
        e.tabla = QStringLiteral("OSA_PRM");
        e.clave = QStringLiteral("IDPRM");
        e.id = p.idPrm;
        e.leida = p.leido;
        e.editada = mostrado(p);
        // Pairs each protected column with the text as read, because editada carries these three
        // in plain form.
        e.protegidos = {{QStringLiteral("TextoInci"), {p.antesTexto, false}},
                        {QStringLiteral("TextoInci2"), {p.antesExplicacion, false}},
                        {QStringLiteral("Notas"), {p.antesNotas, false}}};
        // Rebuilds the shown columns from a database row, so they can be compared with leida like
        // for like.
        e.mostrada = [id = p.idPrm](const QVariantMap& fila) { return mostrado(prmDeFila(id, fila)); };
        GuardarEdicionSeguimiento(dm, e);
        return p.idPrm;
    }
    // Starts from the plain shown values, then the inserts below replace the three texts under the
    // same keys with their protected form. A protected column added to mostrado needs its own
    // replacement here, or it would be stored as plain text.
    QVariantMap v = mostrado(p);
    v.insert(QStringLiteral("TextoInci"), ProtegerCampo(p.antesTexto, p.texto, false));
    v.insert(QStringLiteral("TextoInci2"), ProtegerCampo(p.antesExplicacion, p.explicacion, false));
    v.insert(QStringLiteral("Notas"), ProtegerCampo(p.antesNotas, p.notas, false));
    v.insert(QStringLiteral("IDPaciente"), p.idPaciente);
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_PRM"), v));
}

int MedicamentosDePrm(TDM& dm, int idPrm)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT count(*) AS cuenta FROM OSA_PRM_Medi WHERE IDPRM = :p"),
                    {{QStringLiteral("p"), idPrm}})
        .toInt();
}

// True when the link was added, false when the problem already had the medicine. Pass idSPD 0 for
// a medicine without a treatment line.
bool VincularMedicamentoPrm(TDM& dm, int idPrm, int idMedicamento, int idSPD, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    // The check and the insert share one transaction, so they act as a unit; the early return
    // below leaves with nothing written.
    Transaction tx(db);
    if (tieneMedicamento(db, idPrm, idMedicamento))
        return false;
    insertarMedicamento(dm, idPrm, idMedicamento, idSPD, idPaciente);
    tx.commit();
    return true;
}

// Deletes by the same pair that tieneMedicamento tests, whichever treatment line the link came
// from. A pair that is not linked deletes nothing.
void DesvincularMedicamentoPrm(TDM& dm, int idPrm, int idMedicamento)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_PRM_Medi WHERE IDPrm = :p AND IDMedicamento = :m"),
             {{QStringLiteral("p"), idPrm}, {QStringLiteral("m"), idMedicamento}});
}

// Unlike the medicine link, this one does not look for an existing row first; a caller that wants
// no repeats has to check.
void VincularDiagnosticoPrm(TDM& dm, int idPrm, int idDiag)
{
    insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_PRM_Diag"),
              {{QStringLiteral("IDPRM"), idPrm}, {QStringLiteral("IDDiag"), idDiag}});
}

// Takes the key of the link row, which MedicamentosDiagnosticosPrm returns as IDPRMDIAG, and not
// the id of the diagnosis.
void DesvincularDiagnosticoPrm(TDM& dm, int idPrmDiag)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_PRM_Diag WHERE IDPRMDiag = :d"),
             {{QStringLiteral("d"), idPrmDiag}});
}

// Puts both kinds of link in one table, told apart by Orig: 2 for a diagnosis, 1 for a medicine.
// Diagnoses come first, each kind in the order of its link rows. Fields that belong to the other
// kind are left unset, so read Orig before using IDPRMDIAG or IDSPD.
MemTable MedicamentosDiagnosticosPrm(TDM& dm, int idPrm)
{
    MemTable t(QStringLiteral("CDSDPrm"));
    t.addField(QStringLiteral("Orig"), FieldType::Integer);
    t.addField(QStringLiteral("Cod"), FieldType::WideText, 25);
    t.addField(QStringLiteral("desc"), FieldType::WideText, 200);
    t.addField(QStringLiteral("IDPRMDIAG"), FieldType::Integer);
    t.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    t.addField(QStringLiteral("IDVersion"), FieldType::Integer);
    t.addField(QStringLiteral("IDSPD"), FieldType::Integer);
    t.createDataSet();
    const QVariantMap p{{QStringLiteral("p"), idPrm}};
    // The inner join leaves out links whose diagnosis row no longer exists. Code and description
    // are protected columns and are unprotected for display.
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT L.IDPRMDiag AS IDPRMDiag, L.IDDiag AS IDDiag, D.CodDiag AS CodDiag, "
                                "D.DescDiag AS DescDiag FROM OSA_PRM_Diag L "
                                "INNER JOIN OSA_Diagnosticos D ON L.IDDiag = D.IDDiag "
                                "WHERE L.IDPRM = :p ORDER BY L.IDPRMDiag"),
                 p))
        t.append({{QStringLiteral("Orig"), 2},
                  {QStringLiteral("IDPRMDIAG"), r.value(QStringLiteral("IDPRMDiag"))},
                  {QStringLiteral("IDDiag"), r.value(QStringLiteral("IDDiag"))},
                  {QStringLiteral("Cod"), prmTexto(r, "CodDiag", "OSA_Diagnosticos").plain},
                  {QStringLiteral("desc"), prmTexto(r, "DescDiag", "OSA_Diagnosticos").plain}});
    // Name and description are joined in SQL because Medicamento holds them as plain text. With
    // ||, a NULL in either one makes the whole description NULL. Cod is the medicine's id as text.
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT L.IDMedicamento AS IDMedicamento, L.IDSPD AS IDSPD, "
                                "L.IDVersion AS IDVersion, M.Medicamento || ' ' || M.Descripcion AS DescMedi "
                                "FROM OSA_PRM_Medi L INNER JOIN Medicamento M "
                                "ON M.idMedicamento = L.IDMedicamento WHERE L.IDPrm = :p ORDER BY L.rowid"),
                 p))
        t.append({{QStringLiteral("Orig"), 1},
                  {QStringLiteral("IDSPD"), r.value(QStringLiteral("IDSPD"))},
                  {QStringLiteral("IDVersion"), r.value(QStringLiteral("IDVersion"))},
                  {QStringLiteral("Cod"), r.value(QStringLiteral("IDMedicamento")).toString()},
                  {QStringLiteral("desc"), r.value(QStringLiteral("DescMedi"))}});
    return t;
}

// Creates an open problem starting on hoy and links the medicines listed in ids, separated by
// semicolons. Returns the new problem's id.
int NuevoPrmDesde(TDM& dm, int idPaciente, const QString& ids, const QDate& hoy)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    // Estado is written as NULL, which prmDeFila reads back as -1, so ComprobarPrm will ask for a
    // state once an end date is given.
    const int idPrm = int(insertRow(db, DatabaseKind::Main, QStringLiteral("OSA_PRM"),
                                    {{QStringLiteral("IDPaciente"), idPaciente},
                                     {QStringLiteral("FechaIni"), hoy},
                                     {QStringLiteral("Estado"), QVariant()}}));
    // The patient and those related to him share their medicines.
    QList<int> pacientes{idPaciente};
    // An empty code means no related patients. Searching for it would bring in patients whose code
    // is empty too, and their treatment lines with them.
    const QString codigo = dm.getCodRelPaci(idPaciente);
    if (!codigo.isEmpty())
        for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT idPaciente AS idPaciente FROM Paciente "
                                                           "WHERE CodRelPaci = :c AND idPaciente <> :p"),
                                            {{QStringLiteral("c"), codigo}, {QStringLiteral("p"), idPaciente}}))
            pacientes << r.value(QStringLiteral("idPaciente")).toInt();
    QStringList marcas;
    QVariantMap params;
    // Builds one named placeholder per patient for the IN list: patients 14 and 20 give ":p0,:p1"
    // with p0 = 14 and p1 = 20. The values stay bound and only the names enter the SQL text.
    for (int i = 0; i < pacientes.size(); ++i) {
        marcas << QStringLiteral(":p%1").arg(i);
        params.insert(QStringLiteral("p%1").arg(i), pacientes[i]);
    }
    QSet<int> vistos;
    // Empty parts, parts that are not whole numbers and repeats are passed over without an error:
    // "12; 7;x;12" links 12 and 7 once each.
    for (const QString& parte : ids.split(u';', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int idMedicamento = parte.trimmed().toInt(&ok);
        if (!ok || vistos.contains(idMedicamento))
            continue;
        vistos.insert(idMedicamento);
        QVariantMap q = params;
        q.insert(QStringLiteral("m"), idMedicamento);
        // Picks the active line with the lowest ID among the patient and those related to him, so
        // the choice is the same each time when several match.
        QSqlQuery linea = runQuery(db,
                                   QStringLiteral("SELECT ID FROM SPD WHERE idPaciente IN (%1) AND IDMedicamento = :m "
                                                  "AND IACTTRAT = 1 ORDER BY ID LIMIT 1")
                                       .arg(marcas.join(u',')),
                                   q);
        const int idSPD = linea.next() ? linea.value(0).toInt() : 0;
        // Ends the SELECT before more statements run on the same connection, so that no read is
        // left open across the insert.
        linea.finish();
        insertarMedicamento(dm, idPrm, idMedicamento, idSPD, idPaciente);
    }
    // The problem and its links are committed together; a failure on any medicine comes before
    // this point, so no half-filled problem is committed.
    tx.commit();
    return idPrm;
}

std::optional<Intervencion> LeerIntervencion(TDM& dm, int idInter)
{
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("OSA_PRM_Inter"))
                                  + QStringLiteral(" FROM OSA_PRM_Inter WHERE IDPRMInter = :i"),
                              {{QStringLiteral("i"), idInter}});
    if (rows.empty())
        return std::nullopt;
    Intervencion i = intervencionDeFila(idInter, rows.front());
    // Baseline for a later edit, taken before the dialog can change the fields.
    i.leida = mostrada(i);
    return i;
}

// The date and the text are required and the note may be empty. Returns the first problem found.
CareCheck ComprobarIntervencion(const Intervencion& i)
{
    if (!i.fecha.isValid())
        return CareProblem{QStringLiteral("ERR_OSA_FECHA_INTER_OBLIGATORIO"),
                           QStringLiteral("Introducir la fecha de Intervención"), QStringLiteral("Fecha")};
    if (i.texto.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_INTER_OBLIGATORIO"),
                           QStringLiteral("Introducir una descripcion de la Intervención"),
                           QStringLiteral("TextoResu")};
    if (CareCheck c = ComprobarTextoProtegido(i.texto, QStringLiteral("TextoResu"), "CAPTION_INTERVENCION",
                                              "INTERVENCION"))
        return c;
    return ComprobarTextoProtegido(i.nota, QStringLiteral("Notas"), "CAPTION_NOTAS", "NOTAS");
}

static int escribirIntervencion(TDM& dm, const Intervencion& i);

// An intervention does not carry its patient, so the id is looked up through the problem before
// the write is wrapped as in GuardarPrm.
int GuardarIntervencion(TDM& dm, const Intervencion& i)
{
    // The patient is the problem's.
    const QVariant idPaciente = dm.fgleerdato(QStringLiteral("SELECT IDPaciente FROM OSA_PRM WHERE IDPRM = :p"),
                                              {{QStringLiteral("p"), i.idPrm}});
    // A Null means the problem has no row or no patient; the write then runs directly, as there is
    // no patient to save under.
    if (idPaciente.isNull())
        return escribirIntervencion(dm, i);
    return GuardarDelPaciente(dm, idPaciente.toInt(), [&] { return escribirIntervencion(dm, i); });
}

static int escribirIntervencion(TDM& dm, const Intervencion& i)
{
    // Same scheme as escribirPrm: a positive id compares with leida and edits, 0 inserts.
    if (i.idInter > 0) {
        EdicionSeguimiento e;
        e.tabla = QStringLiteral("OSA_PRM_Inter");
        e.clave = QStringLiteral("IDPRMInter");
        e.id = i.idInter;
        e.leida = i.leida;
        e.editada = mostrada(i);
        e.protegidos = {{QStringLiteral("TextoResu"), {i.antesTexto, false}},
                        {QStringLiteral("Nota"), {i.antesNota, false}}};
        e.mostrada = [id = i.idInter](const QVariantMap& fila) { return mostrada(intervencionDeFila(id, fila)); };
        GuardarEdicionSeguimiento(dm, e);
        return i.idInter;
    }
    // Only the insert writes IDPrm, so idPrm must be set before a new intervention is saved.
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_PRM_Inter"),
                         {{QStringLiteral("TextoResu"), ProtegerCampo(i.antesTexto, i.texto, false)},
                          {QStringLiteral("Nota"), ProtegerCampo(i.antesNota, i.nota, false)},
                          {QStringLiteral("Fecha"), i.fecha},
                          {QStringLiteral("IDPrm"), i.idPrm}}));
}

void BorrarIntervencion(TDM& dm, int idInter)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_PRM_Inter WHERE IDPRMInter = :i"),
             {{QStringLiteral("i"), idInter}});
}

// Lists the newest interventions first; those of the same date follow their id, the latest added
// on top. The texts are unprotected for display, so this table is for showing and LeerIntervencion
// is the way to edit.
MemTable IntervencionesPrm(TDM& dm, int idPrm)
{
    MemTable t(QStringLiteral("CDSINTER"));
    t.addField(QStringLiteral("IDPRMINTER"), FieldType::Integer);
    t.addField(QStringLiteral("TextoResu"), FieldType::WideText, 255);
    t.addField(QStringLiteral("Fecha"), FieldType::Date);
    t.addField(QStringLiteral("Nota"), FieldType::Memo);
    t.createDataSet();
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT IDPRMInter AS IDPRMInter, Fecha AS Fecha, TextoResu AS TextoResu, "
                                "Nota AS Nota FROM OSA_PRM_Inter WHERE IDPrm = :p "
                                "ORDER BY Fecha DESC, IDPRMInter DESC"),
                 {{QStringLiteral("p"), idPrm}}))
        t.append({{QStringLiteral("IDPRMINTER"), r.value(QStringLiteral("IDPRMInter"))},
                  {QStringLiteral("Fecha"), dbToDate(r.value(QStringLiteral("Fecha")))},
                  {QStringLiteral("TextoResu"), prmTexto(r, "TextoResu", "OSA_PRM_Inter").plain},
                  {QStringLiteral("Nota"), prmTexto(r, "Nota", "OSA_PRM_Inter").plain}});
    return t;
}

} // namespace qorv
