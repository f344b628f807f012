/*
 * Builds the in-memory tables behind a patient's care listings and carries out the deletions and
 * saves that belong to them. The listings share one path: a query through the data module,
 * protected texts decoded column by column, dates converted, and the rows appended to a MemTable
 * whose fields are declared first. Incidents of a medicine also draw on returned blister cells,
 * read from the main and the history database and matched by the medicine lines in their comments.
 * Writes of analysis results run in a transaction that first refuses a removed patient and ends in
 * commit() only when every step went through.
 */
#include "care/CareListings.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "rules/MedicationGroups.h"
#include "rules/ReturnSlotLines.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qorv {
namespace {

// Gives only the decoded text; whether the stored value was unreadable is not passed on. Callers
// that must know, such as limiteAnalisis, call LeerProtegido themselves.
QString listadoProtegido(const QVariant& v, const char* where)
{
    return LeerProtegido(v.toString(), QLatin1String(where)).plain;
}

// A null stays null, so an open end date shows as an empty cell and is not turned into a date
// value.
QVariant listadoFecha(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(dbToDate(v));
}

// The two-character ending comes first in the pattern. Otherwise "a\r\nb" would split into three
// parts with an empty line in the middle, instead of two.
QStringList lineasComentario(const QString& comentario)
{
    return comentario.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

// The keys are the column names of the query, and map keys are case-sensitive; that is why the
// queries give every column an explicit alias.
QVariantMap filaDeConsulta(const QSqlQuery& q)
{
    QVariantMap r;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        r.insert(rec.fieldName(i), q.value(i));
    return r;
}

void crearCDSPrm(MemTable& t)
{
    t.clearFields();
    t.setName(QStringLiteral("CDSPRM"));
    t.addField(QStringLiteral("IDPRM"), FieldType::Integer);
    t.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("FechaIni"), FieldType::Date);
    t.addField(QStringLiteral("FechaFin"), FieldType::Date);
    t.addField(QStringLiteral("Estado"), FieldType::Integer);
    t.addField(QStringLiteral("LEstado"), FieldType::WideText, 50);
    t.addField(QStringLiteral("TextoInci"), FieldType::WideText, 150);
    t.createDataSet();
}

// `where` is put into the statement as it stands, so it must be fixed text and may start with a
// join; it can refer to the problem table as P. Values belong in `params`.
MemTable prmDe(TDM& dm, const QString& where, const QVariantMap& params)
{
    MemTable t;
    crearCDSPrm(t);
    const auto rows = dm.rows(
        QStringLiteral("SELECT P.IDPRM AS IDPRM, P.IDPaciente AS IDPaciente, P.FechaIni AS FechaIni, "
                       "P.FechaFin AS FechaFin, P.Estado AS Estado, P.TextoInci AS TextoInci "
                       "FROM Osa_PRM P ")
            + where + QStringLiteral(" ORDER BY P.FechaIni DESC"),
        params);
    for (const QVariantMap& r : rows) {
        const QVariant estado = r.value(QStringLiteral("Estado"));
        t.append({{QStringLiteral("IDPRM"), r.value(QStringLiteral("IDPRM"))},
                  {QStringLiteral("IDPaciente"), r.value(QStringLiteral("IDPaciente"))},
                  {QStringLiteral("FechaIni"), listadoFecha(r.value(QStringLiteral("FechaIni")))},
                  {QStringLiteral("FechaFin"), listadoFecha(r.value(QStringLiteral("FechaFin")))},
                  {QStringLiteral("Estado"), estado},
                  {QStringLiteral("LEstado"), TextoEstadoPrm(estado)},
                  {QStringLiteral("TextoInci"),
                   listadoProtegido(r.value(QStringLiteral("TextoInci")), "Osa_PRM.TextoInci")}});
    }
    return t;
}

// A limit that is unreadable, or whose text holds no usable number, becomes null, and
// FueraDeLimites treats a null limit as no limit on that side.
QVariant limiteAnalisis(const QVariant& stored, const char* where)
{
    const ProtectedText p = LeerProtegido(stored.toString(), QLatin1String(where));
    if (p.unreadable)
        return QVariant();
    const auto v = LeerLimiteGuardado(p.plain);
    return v ? QVariant(*v) : QVariant();
}

} // namespace

// --- Returned cells ------------------------------------------------------------------

QString TextoCeldaToma(int celda)
{
    // Cell 29 lies outside the weekly grid of 28. Its text ends in a space, unlike that of the
    // grid cells.
    if (celda == 29)
        return Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA")) + u' ';
    if (celda < 1 || celda > 28)
        return QString();
    static const char* const kDias[][2] = {{"STR_CLUNES", "LUNES"},         {"STR_CMARTES", "MARTES"},
                                           {"STR_CMIERCOLES", "MIERCOLES"}, {"STR_CJUEVES", "JUEVES"},
                                           {"STR_CVIERNES", "VIERNES"},     {"STR_CSABADO", "SABADO"},
                                           {"STR_CDOMINGO", "DOMINGO"}};
    // The last two keys say "MERIENDA" and "CENA" but have always shown
    // dinner and night.
    static const char* const kTomas[][2] = {
        {"STR_CDESAYUNO", "DESAYUNO"}, {"STR_CCOMIDA", "COMIDA"}, {"STR_CMERIENDA", "CENA"}, {"STR_CCENA", "NOCHE"}};
    // Cells run day by day with four intakes each, counted from 1. Cell 6 gives (6 - 1) / 4 = 1,
    // MARTES, and (6 - 1) % 4 = 1, COMIDA; cell 28 gives 6 and 3, the last intake of DOMINGO.
    const auto& dia = kDias[(celda - 1) / 4];
    const auto& toma = kTomas[(celda - 1) % 4];
    return Lng(QLatin1String(dia[0]), QLatin1String(dia[1])) + u' '
        + Lng(QLatin1String(toma[0]), QLatin1String(toma[1]));
}

QString ComentariosLibres(const QString& comentario)
{
    if (comentario.isEmpty())
        return QString();
    const QString libres = CommentOf(lineasComentario(comentario));
    if (libres.isEmpty())
        return QString();
    // Rejoins the free lines with a plain newline after each, the last one included, whatever line
    // endings were stored.
    QString out;
    for (const QString& l : lineasComentario(libres))
        out += l + u'\n';
    return out;
}

MismoMedicamento MismoMedicamentoCatalogo(TDM& dm)
{
    // The rules hold only a plain pointer to the codes, so the returned function captures the
    // shared pointer as well; without it the codes would be gone when this function returns. The
    // preference is read now, so a later change needs a new matcher.
    auto codigos = std::make_shared<CatalogueCodes>(dm.mainDb());
    GroupRules reglas;
    reglas.catalogo = codigos.get();
    reglas.edicionCompleta = EsEjecutablePrincipal();
    reglas.grupoDeGrupos = Preferences && Preferences->IGrupoHomogeneo == 1;
    return [codigos, reglas](const QString& a, const QString& b) { return MismoSuperGrupoMedicamento(a, b, reglas); };
}

std::optional<QString> CantidadMedicamentoComentario(const QString& comentario, int idMedicamento,
                                                     const MismoMedicamento& mismo)
{
    const QString propio = QString::number(idMedicamento);
    // The first line that names the medicine decides. For medicine 123, "A|123|B|1|2" gives "1|2",
    // and "A|123|B" gives an empty quantity. No matching line gives nullopt, which callers must
    // keep apart from the empty text.
    for (const QString& linea : MedicationLinesOf(lineasComentario(comentario))) {
        const QStringList partes = linea.split(u'|');
        if (partes.size() < 2)
            continue;
        const QString codigo = partes.at(1).trimmed();
        // Equal codes match without asking the group rules; an empty `mismo` limits the search to
        // equal codes.
        if (codigo != propio && !(mismo && mismo(codigo, propio)))
            continue;
        // The quantity is the rest of the line after the third bar.
        return partes.size() > 3 ? partes.mid(3).join(u'|') : QString();
    }
    return std::nullopt;
}

QDate FechaCeldaRetornada(int celda, int primeraToma, const QDate& inicio)
{
    QString texto;
    // The formatted text carries the date before its first dollar sign, and only that part is
    // parsed. When the cell cannot be formatted, the start date stands in for it.
    if (!FormatoDiaSemana(celda, primeraToma, inicio, texto))
        return inicio;
    return QDate::fromString(texto.section(u'$', 0, 0), QStringLiteral("dd/MM/yyyy"));
}

// --- Summary by diagnosis -------------------------------------------------------------

void CrearCDSIncidencias(MemTable& t)
{
    t.clearFields();
    t.setName(QStringLiteral("CDSINCI"));
    t.addField(QStringLiteral("IDINCI"), FieldType::Integer);
    t.addField(QStringLiteral("Fecha"), FieldType::Date);
    t.addField(QStringLiteral("Texto"), FieldType::WideText, 800);
    t.createDataSet();
}

MemTable IncidenciasMedicamento(TDM& dm, int idPaciente, int idDiag, int idMedicamento, const MismoMedicamento& mismo,
                                const QDate& hoy)
{
    MemTable t;
    CrearCDSIncidencias(t);
    // Without a medicine there is nothing to look up; the caller still gets a table with its
    // fields in place.
    if (idMedicamento <= 0)
        return t;
    const Periodo p = PeriodoDiagnostico(dm, idDiag, idPaciente, hoy);
    const QDate desde = p.desde.date(), hasta = p.hasta.date();
    const auto rows = dm.rows(
        QStringLiteral("SELECT IDInci AS IDInci, Fecha AS Fecha, texto AS texto FROM Osa_MediInci "
                       "WHERE IDPaciente = :p AND IDMedicamento = :m ORDER BY Fecha DESC"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamento}});
    for (const QVariantMap& r : rows) {
        const QDate f = dbToDate(r.value(QStringLiteral("Fecha")));
        // The period is cut to whole days and both ends count. Rows without a readable date are
        // left out, since they cannot be placed in it.
        if (!f.isValid() || f < desde || f > hasta)
            continue;
        t.append({{QStringLiteral("IDINCI"), r.value(QStringLiteral("IDInci"))},
                  {QStringLiteral("Fecha"), f},
                  {QStringLiteral("Texto"), listadoProtegido(r.value(QStringLiteral("texto")), "Osa_MediInci.texto")}});
    }
    AnadirIncidenciasRetornos(dm, idPaciente, idMedicamento, p, mismo, t);
    // Set after both sources have been added, so that incidents on file and those made from
    // returned cells are ordered together by date.
    t.setIndex({QStringLiteral("Fecha")}, {QStringLiteral("Fecha")});
    return t;
}

void AnadirIncidenciasRetornos(TDM& dm, int idPaciente, int idMedicamento, const Periodo& periodo,
                               const MismoMedicamento& mismo, MemTable& t)
{
    const QDate desde = periodo.desde.date(), hasta = periodo.hasta.date();
    const QString sql = QStringLiteral(
        "SELECT R.idRecarga AS idRecarga, R.BFRefRecarga AS BFRefRecarga, R.FechaInicio AS FechaInicio, "
        "R.PrimeraToma AS PrimeraToma, T.idToma AS idToma, T.Comentario AS Comentario "
        "FROM %1 R INNER JOIN %2 T ON R.idRecarga = T.idRecarga WHERE R.idPaciente = :p ORDER BY R.idRecarga, "
        "T.idToma");
    // The same statement serves both databases; only the two table names differ, and these come
    // from the fixed texts here, while the patient is bound as a value.
    const struct {
        QSqlDatabase db;
        const char* cargas;
        const char* tomas;
    } pasadas[] = {{dm.mainDb(), "Recarga", "RecargaTomasRetornadas"},
                   {dm.historyDb(), "RecargaHist", "RecargaTomasRetornadasHist"}};
    for (const auto& pasada : pasadas) {
        // The history database may not be open, and then its returns are left out without an
        // error.
        if (!pasada.db.isValid() || !pasada.db.isOpen())
            continue;
        // These rows have no incident on file, so they get made-up negative ids, counted down from
        // -1 afresh in each pass. Such an id must not be used to delete an incident.
        int siguienteId = -1;
        QSqlQuery q = runQuery(pasada.db, sql.arg(QLatin1String(pasada.cargas), QLatin1String(pasada.tomas)),
                               {{QStringLiteral("p"), idPaciente}});
        while (q.next()) {
            const QVariantMap r = filaDeConsulta(q);
            const QDate inicio = dbToDate(r.value(QStringLiteral("FechaInicio")));
            // The refill's start date decides, not the date of the cell. With a period ending on
            // 10 March, a refill begun on the 9th is listed in full, even for a cell dated the
            // 12th.
            if (!inicio.isValid() || inicio < desde || inicio > hasta)
                continue;
            const QString comentario = r.value(QStringLiteral("Comentario")).toString();
            const auto cantidad = CantidadMedicamentoComentario(comentario, idMedicamento, mismo);
            // An empty quantity is still a match and gives a row; only nullopt means the medicine
            // is not in this cell.
            if (!cantidad)
                continue;
            const int celda = r.value(QStringLiteral("idToma")).toInt();
            const QDate fecha = FechaCeldaRetornada(celda, r.value(QStringLiteral("PrimeraToma")).toInt(), inicio);
            QString textoCelda = TextoCeldaToma(celda);
            // A cell number outside 1 to 29 has no name and is shown as the bare number.
            if (textoCelda.isEmpty())
                textoCelda = QString::number(celda);
            QString texto = QStringLiteral("Ref. Blister : ") + r.value(QStringLiteral("BFRefRecarga")).toString()
                + QStringLiteral(" ,   No se tomó la medicación de la toma ") + textoCelda
                + QStringLiteral(" Cantidad : ") + *cantidad;
            const QString libres = ComentariosLibres(comentario);
            // Trimmed only for the test, because ComentariosLibres ends its text with a newline; a
            // comment of blanks and line breaks adds no heading.
            if (!libres.trimmed().isEmpty())
                texto += QStringLiteral(" Comentarios : ") + libres;
            t.append({{QStringLiteral("IDINCI"), siguienteId--},
                      {QStringLiteral("Fecha"), fecha},
                      {QStringLiteral("Texto"), texto}});
        }
    }
}

// --- Problems (PRM) ------------------------------------------------------------------------

QString TextoEstadoPrm(const QVariant& estado)
{
    // A null must be caught before the switch: toInt() would make it 0, and a problem with no
    // state would read as not resolved.
    if (estado.isNull())
        return QString();
    switch (estado.toInt()) {
    case 0:
        return QStringLiteral("NO RESUELTO");
    case 1:
        return QStringLiteral("RESUELTO");
    default:
        return QString();
    }
}

QColor ColorEstadoPrm(const QVariant& estado)
{
    // As in TextoEstadoPrm, null is handled apart from 0, here with the palette's disabled text
    // colour. An unknown state gives an invalid QColor, which callers can test with isValid().
    if (estado.isNull())
        return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    switch (estado.toInt()) {
    case 0:
        return QColor(Qt::red);
    case 1:
        return QColor(0, 128, 0);
    default:
        return QColor();
    }
}

MemTable PrmPaciente(TDM& dm, int idPaciente)
{
    return prmDe(dm, QStringLiteral("WHERE P.IDPaciente = :p"), {{QStringLiteral("p"), idPaciente}});
}

MemTable PrmDiagnostico(TDM& dm, int idDiag)
{
    // The link table decides what is listed, so a problem tied to several diagnoses appears under
    // each of them.
    return prmDe(dm, QStringLiteral("INNER JOIN OSA_PRM_Diag D ON P.IDPRM = D.IDPRM WHERE D.IDDiag = :d"),
                 {{QStringLiteral("d"), idDiag}});
}

bool EliminarPRM(TDM& dm, int idPrm)
{
    // Deletes a problem and its links as one unit. The links go first, so at no step does a link
    // row point to a problem that is already deleted. When the problem does not exist the function
    // returns false before writing anything.
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const QVariantMap p{{QStringLiteral("id"), idPrm}};
    QSqlQuery existe = runQuery(db, QStringLiteral("SELECT count(*) FROM Osa_PRM WHERE IDPRM = :id"), p);
    const bool hay = existe.next() && existe.value(0).toInt() > 0;
    // Ends the count query, so that no open read remains on the connection while the deletes run.
    existe.finish();
    if (!hay)
        return false;
    runQuery(db, QStringLiteral("DELETE FROM Osa_PRM_Inter WHERE IDPRM = :id"), p);
    runQuery(db, QStringLiteral("DELETE FROM Osa_PRM_Medi WHERE IDPRM = :id"), p);
    runQuery(db, QStringLiteral("DELETE FROM Osa_PRM_Diag WHERE IDPRM = :id"), p);
    runQuery(db, QStringLiteral("DELETE FROM Osa_PRM WHERE IDPRM = :id"), p);
    tx.commit();
    return true;
}

// --- Incidents ---------------------------------------------------------------------------------

MemTable IncidenciasPaciente(TDM& dm, int idPaciente)
{
    MemTable t(QStringLiteral("CDSINCIDENCIA"));
    t.addField(QStringLiteral("IDInci"), FieldType::Integer);
    t.addField(QStringLiteral("Fecha"), FieldType::Date);
    t.addField(QStringLiteral("Texto"), FieldType::WideText, 1000);
    t.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("DescMedi"), FieldType::WideText, 75);
    t.createDataSet();
    // The left join keeps incidents whose medicine is not in the catalogue or that name none;
    // their medicine description is then empty. An inner join would hide them.
    const auto rows = dm.rows(
        QStringLiteral(
            "SELECT I.IDInci AS IDInci, I.IDMedicamento AS IDMedicamento, I.Fecha AS Fecha, I.texto AS texto, "
            "M.Medicamento AS Medicamento, M.Descripcion AS Descripcion "
            "FROM OSA_MediInci I LEFT JOIN Medicamento M ON M.idMedicamento = I.IDMedicamento "
            "WHERE I.IDPaciente = :p ORDER BY I.Fecha DESC"),
        {{QStringLiteral("p"), idPaciente}});
    for (const QVariantMap& r : rows) {
        const QVariant nombre = r.value(QStringLiteral("Medicamento"));
        t.append({{QStringLiteral("IDInci"), r.value(QStringLiteral("IDInci"))},
                  {QStringLiteral("Fecha"), listadoFecha(r.value(QStringLiteral("Fecha")))},
                  {QStringLiteral("Texto"), listadoProtegido(r.value(QStringLiteral("texto")), "OSA_MediInci.texto")},
                  {QStringLiteral("IDMedicamento"), r.value(QStringLiteral("IDMedicamento"))},
                  {QStringLiteral("DescMedi"),
                   nombre.isNull() ? QString()
                                   : nombre.toString() + u' ' + r.value(QStringLiteral("Descripcion")).toString()}});
    }
    return t;
}

bool EliminarIncidencia(TDM& dm, int idInci)
{
    QSqlQuery q = runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_MediInci WHERE IDInci = :id"),
                           {{QStringLiteral("id"), idInci}});
    // False means that no row had this id, for example because it was deleted elsewhere in the
    // meantime.
    return q.numRowsAffected() > 0;
}

// --- Resource use ------------------------------------------------------------------------------

MemTable UsoRecursosPaciente(TDM& dm, int idPaciente, int idDiag)
{
    MemTable t(QStringLiteral("CDSUsoRecurso"));
    t.addField(QStringLiteral("IDUsoRecurso"), FieldType::Integer);
    t.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("Fecini"), FieldType::Date);
    t.addField(QStringLiteral("Fecfin"), FieldType::Date);
    t.addField(QStringLiteral("IDRecurso"), FieldType::Integer);
    t.addField(QStringLiteral("CodDiag"), FieldType::WideText, 25);
    t.addField(QStringLiteral("Notas"), FieldType::Memo);
    t.addField(QStringLiteral("DescRecurso"), FieldType::WideText, 100);
    t.addField(QStringLiteral("DescDiag"), FieldType::WideText, 200);
    t.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    t.createDataSet();
    // Both joins are left joins, so a use of a resource stays listed when its resource or its
    // diagnosis no longer exists. The diagnosis texts are fetched twice, from the diagnosis itself
    // and from the copy kept in the row.
    QString sql = QStringLiteral(
        "SELECT U.IDUsoRecurso AS IDUsoRecurso, U.IDPaciente AS IDPaciente, U.FecIni AS FecIni, U.FecFin AS FecFin, "
        "U.IDRecurso AS IDRecurso, R.DescRecurso AS DescRecurso, D.IDDiag AS DiagVivo, D.CodDiag AS CodDiag, "
        "D.DescDiag AS DescDiag, U.CodDiag AS CopiaCodDiag, U.DescDiag AS CopiaDescDiag, U.Notas AS Notas, U.IDDiag AS "
        "IDDiag "
        "FROM (Osa_UsoRecursos U LEFT JOIN Osa_RecursoMedico R ON U.IDRecurso = R.IdRecurso) "
        "LEFT JOIN OSA_Diagnosticos D ON U.IDDiag = D.IDDiag WHERE U.IDPaciente = :p");
    QVariantMap params{{QStringLiteral("p"), idPaciente}};
    // An `idDiag` of 0 or less means no filter and lists the patient's whole use of resources.
    if (idDiag > 0) {
        sql += QStringLiteral(" AND U.IDDiag = :d");
        params.insert(QStringLiteral("d"), idDiag);
    }
    sql += QStringLiteral(" ORDER BY U.FecIni DESC");
    for (const QVariantMap& r : dm.rows(sql, params)) {
        // DiagVivo is the id on the diagnosis side of the join and is null when the diagnosis is
        // gone. Then the copied code and description are shown; while it exists its current texts
        // win, so later corrections to the diagnosis appear here.
        const bool vivo = !r.value(QStringLiteral("DiagVivo")).isNull();
        t.append(
            {{QStringLiteral("IDUsoRecurso"), r.value(QStringLiteral("IDUsoRecurso"))},
             {QStringLiteral("IDPaciente"), r.value(QStringLiteral("IDPaciente"))},
             {QStringLiteral("Fecini"), listadoFecha(r.value(QStringLiteral("FecIni")))},
             {QStringLiteral("Fecfin"), listadoFecha(r.value(QStringLiteral("FecFin")))},
             {QStringLiteral("IDRecurso"), r.value(QStringLiteral("IDRecurso"))},
             {QStringLiteral("DescRecurso"),
              listadoProtegido(r.value(QStringLiteral("DescRecurso")), "Osa_RecursoMedico.DescRecurso")},
             {QStringLiteral("CodDiag"),
              listadoProtegido(r.value(vivo ? QStringLiteral("CodDiag") : QStringLiteral("CopiaCodDiag")),
                               "Osa_UsoRecursos.CodDiag")},
             {QStringLiteral("DescDiag"),
              listadoProtegido(r.value(vivo ? QStringLiteral("DescDiag") : QStringLiteral("CopiaDescDiag")),
                               "Osa_UsoRecursos.DescDiag")},
             {QStringLiteral("Notas"), listadoProtegido(r.value(QStringLiteral("Notas")), "Osa_UsoRecursos.Notas")},
             {QStringLiteral("IDDiag"), r.value(QStringLiteral("IDDiag"))}});
    }
    return t;
}

bool EliminarUsoRecurso(TDM& dm, int idUsoRecurso)
{
    QSqlQuery q = runQuery(dm.mainDb(), QStringLiteral("DELETE FROM Osa_UsoRecursos WHERE IDUsoRecurso = :id"),
                           {{QStringLiteral("id"), idUsoRecurso}});
    return q.numRowsAffected() > 0;
}

// --- Analysis results --------------------------------------------------------------------------

bool FueraDeLimites(const QVariant& valor, const QVariant& vmax, const QVariant& vmin)
{
    // No value is never out of range. The limits themselves are within it: with a maximum of 5, a
    // value of 5 passes and 5.1 does not. A null limit leaves its side open.
    if (valor.isNull())
        return false;
    const double v = valor.toDouble();
    return (!vmax.isNull() && v > vmax.toDouble()) || (!vmin.isNull() && v < vmin.toDouble());
}

QList<QDate> FechasAnalisis(TDM& dm, int idPaciente)
{
    QList<QDate> out;
    for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT DISTINCT Fecha AS Fecha FROM OSA_Param_Paci_Result "
                                                       "WHERE IDPaciente = :p ORDER BY Fecha DESC"),
                                        {{QStringLiteral("p"), idPaciente}})) {
        const QDate d = dbToDate(r.value(QStringLiteral("Fecha")));
        // DISTINCT compares the stored text, so one day saved with two different times of day
        // comes back twice. The check keeps each day once, and the query's newest-first order is
        // preserved.
        if (d.isValid() && !out.contains(d))
            out << d;
    }
    return out;
}

void CrearCDSAnalisis(MemTable& t)
{
    t.clearFields();
    t.setName(QStringLiteral("CDSAnalisis"));
    t.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("IDParam"), FieldType::Integer);
    t.addField(QStringLiteral("DescParam"), FieldType::WideText, 200);
    t.addField(QStringLiteral("Valor"), FieldType::Float);
    t.addField(QStringLiteral("IDAnalResult"), FieldType::Integer);
    t.addField(QStringLiteral("Vmax"), FieldType::Float);
    t.addField(QStringLiteral("VMin"), FieldType::Float);
    t.createDataSet();
    t.setIndex({QStringLiteral("DescParam")});
}

MemTable ResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha)
{
    MemTable t;
    CrearCDSAnalisis(t);
    // The day as stored; a time of day a foreign writer may have left is cut.
    const auto rows = dm.rows(
        QStringLiteral(
            "SELECT R.IDAnalResult AS IDAnalResult, R.IDParam AS IDParam, R.Valor AS Valor, R.Fecha AS Fecha, "
            "P.DescParam AS DescParam, P.VMax AS VMax, P.VMin AS VMin "
            "FROM OSA_Param_Paci_Result R LEFT JOIN OSA_ParamAnalisis P ON P.IDParam = R.IDParam "
            "WHERE R.IDPaciente = :p AND substr(R.Fecha, 1, 10) = :f"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("f"), fecha.toString(Qt::ISODate)}});
    // The left join keeps results whose parameter is gone; such rows have no limits and so never
    // count as out of range. Limits are the parameter's present ones, not those in force on the
    // day of the result.
    for (const QVariantMap& r : rows)
        t.append({{QStringLiteral("IDPaciente"), idPaciente},
                  {QStringLiteral("IDParam"), r.value(QStringLiteral("IDParam"))},
                  {QStringLiteral("DescParam"),
                   listadoProtegido(r.value(QStringLiteral("DescParam")), "OSA_ParamAnalisis.DescParam")},
                  {QStringLiteral("Valor"), r.value(QStringLiteral("Valor"))},
                  {QStringLiteral("IDAnalResult"), r.value(QStringLiteral("IDAnalResult"))},
                  {QStringLiteral("Vmax"), limiteAnalisis(r.value(QStringLiteral("VMax")), "OSA_ParamAnalisis.VMax")},
                  {QStringLiteral("VMin"), limiteAnalisis(r.value(QStringLiteral("VMin")), "OSA_ParamAnalisis.VMin")}});
    return t;
}

MemTable ParametrosDebidos(TDM& dm, int idPaciente, const QDate& fecha)
{
    MemTable t;
    CrearCDSAnalisis(t);
    const auto rows = dm.rows(
        QStringLiteral("SELECT D.FecIni AS FecIni, D.FecFin AS FecFin, P.IDParam AS IDParam, P.DescParam AS DescParam, "
                       "P.VMax AS VMax, P.VMin AS VMin FROM (OSA_Diagnosticos D INNER JOIN OSA_Diag_Param L ON "
                       "D.IDDiag = L.IDDiag) "
                       "INNER JOIN OSA_ParamAnalisis P ON L.IDParam = P.IDParam WHERE D.IDPaciente = :p"),
        {{QStringLiteral("p"), idPaciente}});
    // A diagnosis without an end date is treated as running until this far-off day, so a single
    // range test covers both cases.
    const QDate abierto(2500, 12, 31);
    for (const QVariantMap& r : rows) {
        const QDate ini = dbToDate(r.value(QStringLiteral("FecIni")));
        const QVariant finV = r.value(QStringLiteral("FecFin"));
        const QDate fin = finV.isNull() ? abierto : dbToDate(finV);
        // Both ends of the diagnosis count. One from 1 to 31 March asks for its parameters on the
        // 31st but not on 1 April.
        if (!ini.isValid() || fecha < ini || fecha > fin)
            continue;
        const QVariant idParam = r.value(QStringLiteral("IDParam"));
        // Two diagnoses active on the same day can ask for the same parameter, which must give one
        // row. The rows carry no value and no result id, because nothing is stored yet.
        if (t.locate({QStringLiteral("IDParam")}, {idParam}) >= 0)
            continue;
        t.append({{QStringLiteral("IDPaciente"), idPaciente},
                  {QStringLiteral("IDParam"), idParam},
                  {QStringLiteral("DescParam"),
                   listadoProtegido(r.value(QStringLiteral("DescParam")), "OSA_ParamAnalisis.DescParam")},
                  {QStringLiteral("Vmax"), limiteAnalisis(r.value(QStringLiteral("VMax")), "OSA_ParamAnalisis.VMax")},
                  {QStringLiteral("VMin"), limiteAnalisis(r.value(QStringLiteral("VMin")), "OSA_ParamAnalisis.VMin")}});
    }
    return t;
}

QString AvisoValorAnalisis(RowEditOutcome outcome)
{
    // Only a deletion has its own text; every other outcome gets the message about a changed
    // result, so call this for refused edits only.
    if (outcome == RowEditOutcome::Deleted)
        return Lng(
            QStringLiteral("WRN_RESULTADOS_BORRADOS_EN_OTRO_PUESTO"),
            QStringLiteral("LOS RESULTADOS DE ESTA FECHA SE HAN BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."));
    return Lng(
        QStringLiteral("WRN_RESULTADO_CAMBIADO_EN_OTRO_PUESTO"),
        QStringLiteral("ESTE RESULTADO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE MOSTRO Y NO SE HA GUARDADO NADA. "
                       "SE MUESTRA COMO ESTA AHORA."));
}

// Saves one edited value, comparing against `mostrado`, the value the user was looking at. A
// refusal is thrown as RowEditRefused with its message; otherwise the outcome is returned after
// the commit.
RowEditOutcome EscribirValorAnalisis(TDM& dm, const QVariantMap& fila, const QVariant& mostrado)
{
    const QVariant id = rowValue(fila, QStringLiteral("IDAnalResult"));
    // A row without an id has no stored result to update, so nothing is written.
    if (id.isNull())
        return RowEditOutcome::Unchanged;
    const QString valor = QStringLiteral("Valor");
    RowEdit edit;
    edit.table = QStringLiteral("OSA_Param_Paci_Result");
    edit.where = QStringLiteral("IDAnalResult = :idResultado");
    edit.keys = {{QStringLiteral("idResultado"), id}};
    edit.read = {{valor, mostrado}};
    edit.edited = {{valor, rowValue(fila, valor)}};
    edit.toStore = [](const QString&, const QVariant& v) { return v.isNull() ? QVariant() : QVariant(v.toDouble()); };
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    // Nor is a result written for a patient deleted or pseudonymised
    // elsewhere meanwhile.
    const QVariant paciente = readValue(
        db, QStringLiteral("SELECT IDPaciente FROM OSA_Param_Paci_Result WHERE IDAnalResult = :id"),
        {{QStringLiteral("id"), id}});
    if (!paciente.isNull())
        RechazarSiPacienteEliminado(db, paciente.toInt());
    const RowEditResult r = saveRowEdit(db, edit);
    // Thrown before commit(), so a refused edit never reaches it.
    if (r.refused())
        throw RowEditRefused(r.outcome, AvisoValorAnalisis(r.outcome));
    tx.commit();
    return r.outcome;
}

namespace {

// The rows of a new date, each a new result: inside the caller's transaction.
void insertarResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha, const MemTable& t)
{
    for (int i = 0; i < t.rowCount(); ++i) {
        // A null value is stored as null, not as 0: that is how a due parameter waits for its
        // result. The patient and the date come from the arguments, not from the table.
        const QVariant valor = t.value(i, QStringLiteral("Valor"));
        insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_Param_Paci_Result"),
                  {{QStringLiteral("IDPaciente"), idPaciente},
                   {QStringLiteral("Fecha"), fecha},
                   {QStringLiteral("IDParam"), t.value(i, QStringLiteral("IDParam"))},
                   {QStringLiteral("Valor"), valor.isNull() ? QVariant() : QVariant(valor.toDouble())}});
    }
}

} // namespace

// Adds the rows of `t` as new results and does not replace any the date already has. The patient
// check shares the transaction with the inserts, so a removal cannot slip in between them.
void GuardarResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha, const MemTable& t)
{
    Transaction tx(dm.mainDb());
    RechazarSiPacienteEliminado(dm.mainDb(), idPaciente);
    insertarResultadosFecha(dm, idPaciente, fecha, t);
    tx.commit();
}

CareCheck NuevaFechaAnalisis(TDM& dm, int idPaciente, const QDate& fecha, bool* creada)
{
    // Set to false first, so every early return, and any exception, leaves the caller with a clear
    // no.
    if (creada)
        *creada = false;
    if (!fecha.isValid())
        return CareProblem{QStringLiteral("ERR_OSA_FECHA_ANA_OBLIGATORIO"),
                           QStringLiteral("Introducir fecha de los resultados del análisis"), QStringLiteral("FECHA")};
    // Read in the write transaction: two desks making the same date at once
    // make it once.
    Transaction tx(dm.mainDb());
    RechazarSiPacienteEliminado(dm.mainDb(), idPaciente);
    // FechasAnalisis compares whole days, so a result stored with a time of day also blocks its
    // date. This return, like the one above, comes before any write.
    if (FechasAnalisis(dm, idPaciente).contains(fecha))
        return CareProblem{QStringLiteral("ERR_OSA_FECHA_ANA_EXISTE"),
                           QStringLiteral("Ya existen resultados de analisis para la fecha solicitada"),
                           QStringLiteral("FECHA")};
    const MemTable debidos = ParametrosDebidos(dm, idPaciente, fecha);
    insertarResultadosFecha(dm, idPaciente, fecha, debidos);
    tx.commit();
    // A date exists only through its result rows. If no parameter is due that day nothing is
    // inserted, and although the function reports no problem, `creada` stays false.
    if (creada)
        *creada = debidos.rowCount() > 0;
    return std::nullopt;
}

void EliminarResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha)
{
    // Compares the first ten characters with the ISO date, as ResultadosFecha does, so exactly the
    // results shown for that day are deleted, those with a time of day included. No rows for the
    // day is not an error.
    runQuery(dm.mainDb(),
             QStringLiteral("DELETE FROM OSA_Param_Paci_Result WHERE IDPaciente = :p AND substr(Fecha, 1, 10) = :f"),
             {{QStringLiteral("p"), idPaciente}, {QStringLiteral("f"), fecha.toString(Qt::ISODate)}});
}

} // namespace qorv
