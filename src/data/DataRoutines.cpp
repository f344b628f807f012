/*
 * Works on loads, medications and prescriptions through the data module passed to each function,
 * with no state of its own. Reads go mostly through dm.rows and dm.fgleerdato, while writes use
 * dm.mainDb(), with the larger ones inside a transaction. The monthly summary gathers its figures
 * per patient with the help of the two DescargoCalcular functions. Errors are handled differently
 * from one function to the next: the date proposal for a patient falls back to today, the file
 * import logs a bad row and goes on, and the monthly summary throws.
 */
#include "data/DataRoutines.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadRead.h"
#include "rules/MedicationGroups.h"
#include "rules/WeekPattern.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>

namespace qorv {

// The latest load is the one with the highest refRecarga, then the highest idRecarga, not the one
// with the latest end date. A patient id that is not a number is looked up as 0.
QDate UiCalcFechaCargaPaciente(TDM& dm, const QString& IdPaciente, const QDate& hoy)
{
    // The date is only a proposal, so any database error turns into today's date instead of
    // reaching the caller.
    try {
        const QVariant fin = dm.fgleerdato(
            QStringLiteral("SELECT FechaFin FROM (SELECT FechaFin FROM Recarga WHERE "
                           "idPaciente = :p ORDER BY refRecarga DESC, idRecarga DESC LIMIT 1)"),
            {{QStringLiteral("p"), IdPaciente.toInt()}});
        // Not valid when the patient has no load or the load has no end date.
        const QDate f = dbToDate(fin);
        if (!f.isValid())
            return hoy;
        const QDate siguiente = f.addDays(1);
        // With an end on the 14th the next start is the 15th. If today is the 10th, the 15th is
        // returned; if today is the 20th, the 20th is returned.
        return siguiente < hoy ? hoy : siguiente;
    } catch (const std::exception&) {
        return hoy;
    }
}

// Takes the category's latest start as the current period and looks for an active patient still to
// be loaded in it. If the latest load runs from the 1st to the 7th, the result is the 1st while
// such a patient remains and the 8th after that.
QDate UICalcFechaCarga(TDM& dm, const QString& Codcategoria, const QDate& hoy)
{
    const auto r = dm.rows(
        QStringLiteral("SELECT MAX(R.FechaInicio) AS ini, MAX(R.FechaFin) AS fin FROM Recarga R "
                       "INNER JOIN Paciente P ON P.idPaciente = R.idPaciente WHERE P.CodCategoria = :c"),
        {{QStringLiteral("c"), Codcategoria.toInt()}});
    if (r.empty())
        return hoy;
    // An aggregate query returns a row even when no load matches, so a category without loads
    // shows up here as a NULL start and not as an empty result.
    const QDate S = dbToDate(r.front().value(QStringLiteral("ini")));
    if (!S.isValid())
        return hoy;
    // The latest start and the latest end are taken separately and may belong to different loads,
    // also to those of inactive patients. Unlike the proposal for one patient, this date is not
    // raised to today when it lies in the past.
    const QDate E = dbToDate(r.front().value(QStringLiteral("fin"))).addDays(1);
    const auto pacientes = dm.rows(
        QStringLiteral("SELECT idPaciente FROM Paciente WHERE CodCategoria = :c AND Iactivo = 1 "
                       "ORDER BY refPaciente"),
        {{QStringLiteral("c"), Codcategoria.toInt()}});
    for (const QVariantMap& p : pacientes) {
        const int id = p.value(QStringLiteral("idPaciente")).toInt();
        // Both conditions count: the patient has no load on that start date and does have
        // treatment for it. A patient without treatment therefore does not hold the category back.
        // The first match settles the answer.
        if (!ExistRecargaIdpacienteFecha(dm, id, S) && ExistSPDIdpacienteFecha(dm, id, S, hoy))
            return S;
    }
    return E;
}

void GenListaMedEmblis(TDM& dm, int IdMedicamento, MemTable& t, DrugInfoService* servicio, int IGrupoHomogeneo)
{
    // An active table keeps its columns and rows, so several calls can add to one list. The layout
    // is made before the early returns below, so the caller finds the columns even when there is
    // no substitute.
    if (!t.isActive()) {
        t.clearFields();
        t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
        t.addField(QStringLiteral("NombreMed"), FieldType::WideText, 200);
        t.createDataSet();
    }
    QString grupo = dm.fgleerdato(QStringLiteral("SELECT IdMedAgru FROM Medicamento WHERE idMedicamento = :m"),
                                  {{QStringLiteral("m"), IdMedicamento}})
                        .toString()
                        .trimmed();
    // A medication without a group has nothing to be substituted by.
    if (grupo.isEmpty())
        return;
    std::vector<QVariantMap> meds;
    // Mode 1 goes up one level and down again: from the medication's group to the group that holds
    // it, then to the medications of every group inside that one. The variable grupo changes its
    // meaning here, from the lower group to the upper one.
    if (IGrupoHomogeneo == 1) {
        grupo = dm.fgleerdato(QStringLiteral("SELECT IDAgruAgru FROM MediAgru WHERE IDMedAgru = :g"),
                              {{QStringLiteral("g"), grupo}})
                    .toString()
                    .trimmed();
        if (grupo.isEmpty())
            return;
        meds = dm.rows(QStringLiteral("SELECT M.idMedicamento, M.Medicamento, M.Descripcion FROM Medicamento M "
                                      "INNER JOIN MediAgru A ON A.IDMedAgru = M.IdMedAgru WHERE A.IDAgruAgru = :g "
                                      "ORDER BY M.idMedicamento"),
                       {{QStringLiteral("g"), grupo}});
    } else {
        meds = dm.rows(
            QStringLiteral("SELECT idMedicamento, Medicamento, Descripcion FROM Medicamento WHERE IdMedAgru = :g "
                           "ORDER BY idMedicamento"),
            {{QStringLiteral("g"), grupo}});
    }
    for (const QVariantMap& m : meds) {
        const int id = m.value(QStringLiteral("idMedicamento")).toInt();
        // The medication itself is ruled out first, so the service is not asked about it. Any
        // answer other than 1 leaves the candidate out.
        if (id == IdMedicamento || ConsultarEmblistable(QString::number(id), servicio) != 1)
            continue;
        t.append({{QStringLiteral("IdMedicamento"), id},
                  {QStringLiteral("NombreMed"),
                   m.value(QStringLiteral("Medicamento")).toString() + u' '
                       + m.value(QStringLiteral("Descripcion")).toString()}});
    }
}

int NumPrinciActiv(TDM& dm)
{
    return dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE IPrinActiv = 1")).toInt();
}

// Each line is cut by position, counting from 0: code in 1 to 7, name in 8 to 55, description in
// 56 to 103 and price in 104 to 116. Rows are inserted or updated by code, and medications absent
// from the file stay as they are.
int MedicamentosUpdateFromFileBotPlus(TDM& dm, const QString& aFile)
{
    QFile f(aFile);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return 0;
    // Decoded before it is cut. The encoding has one byte per character, so the file's byte
    // columns match the character positions used below.
    const QStringList lineas = fromCp1252(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    int cuenta = 0;
    for (const QString& l : lineas) {
        if (l.trimmed().isEmpty())
            continue;
        bool ok = false;
        const int id = l.mid(1, 7).trimmed().toInt(&ok);
        // Lines whose code field holds no whole number are passed over without a log entry.
        if (!ok)
            continue;
        const QString nombre = l.mid(8, 48).trimmed();
        const QString desc = l.mid(56, 48).trimmed();
        const QString precioTexto = l.mid(104, 13).trimmed();
        // An empty price means 0. The conversion expects a decimal point, so 12.50 is read while
        // 12,50 fails and the whole line is skipped.
        const double pvp = precioTexto.isEmpty() ? 0.0 : precioTexto.toDouble(&ok);
        if (!precioTexto.isEmpty() && !ok)
            continue;
        // Caught line by line, so a row the database refuses is logged and the remaining lines are
        // still handled within the same transaction.
        try {
            QSqlQuery q = runQuery(
                db, QStringLiteral("SELECT Medicamento, Descripcion, PVP FROM Medicamento WHERE idMedicamento = :m"),
                {{QStringLiteral("m"), id}});
            const QVariantMap v{{QStringLiteral("Medicamento"), nombre},
                                {QStringLiteral("Descripcion"), desc},
                                {QStringLiteral("PVP"), pvp}};
            if (q.next()) {
                // Prices less than half a cent apart count as equal, which absorbs floating-point
                // noise: 3.50 against 3.504 is no change, 3.50 against 3.51 is. An unchanged row
                // is neither written nor counted.
                if (q.value(0).toString() == nombre && q.value(1).toString() == desc
                    && std::fabs(q.value(2).toDouble() - pvp) < 0.005)
                    continue;
                // Ends the SELECT before the same connection writes to the table it was reading.
                q.finish();
                updateRows(db, DatabaseKind::Main, QStringLiteral("Medicamento"), v,
                           QStringLiteral("idMedicamento = :mid"), {{QStringLiteral("mid"), id}});
            } else {
                q.finish();
                QVariantMap n = v;
                // Only a new row needs the code among its values; the update finds its row by it.
                n.insert(QStringLiteral("idMedicamento"), id);
                insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"), n);
            }
            // Reached only after a successful write, so failed lines are not in the result.
            ++cuenta;
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": ERROR: BOTPLUS: ") + QString::fromUtf8(e.what()));
        }
    }
    t.commit();
    return cuenta;
}

// Total counts all lines, and SPD the part of them whose flag is not 0.
void DescargoCalcularMedicamentos(TDM& dm, int idRecarga, int& Total, int& SPD)
{
    Total = SPD = 0;
    const auto lineas = dm.rows(QStringLiteral("SELECT CANTIDAD, SPD FROM RecargaLinea WHERE IDRECARGA = :r"),
                                {{QStringLiteral("r"), idRecarga}});
    for (const QVariantMap& l : lineas) {
        // Fractions are dropped line by line, whereas MTot and MSpd add first and cut the sum. Two
        // lines of 1.5 give 2 here and 3 there.
        const int c = int(l.value(QStringLiteral("CANTIDAD")).toDouble());
        Total += c;
        if (l.value(QStringLiteral("SPD")).toInt() != 0)
            SPD += c;
    }
}

// Counts all prescriptions stored for the patient, as the query has no date limit. COALESCE turns
// the NULL sum of a patient without prescriptions into 0.
void DescargoCalcularRecetas(TDM& dm, int idPaciente, int& Cantidad, double& Importe)
{
    const auto r = dm.rows(QStringLiteral("SELECT COUNT(*) AS Cantidad, COALESCE(SUM(PVP), 0) AS Importe FROM Receta "
                                          "WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), idPaciente}});
    Cantidad = r.empty() ? 0 : r.front().value(QStringLiteral("Cantidad")).toInt();
    Importe = r.empty() ? 0 : r.front().value(QStringLiteral("Importe")).toDouble();
}

int MTot(TDM& dm, int iRecarga)
{
    return int(dm.fgleerdato(QStringLiteral("SELECT COALESCE(SUM(CANTIDAD), 0) FROM RecargaLinea WHERE IDRECARGA = :r"),
                             {{QStringLiteral("r"), iRecarga}})
                   .toDouble());
}

// A line with a NULL flag is left out, because NULL <> 0 is not true in SQL.
int MSpd(TDM& dm, int iRecarga)
{
    return int(
        dm.fgleerdato(
              QStringLiteral("SELECT COALESCE(SUM(CANTIDAD), 0) FROM RecargaLinea WHERE IDRECARGA = :r AND SPD <> 0"),
              {{QStringLiteral("r"), iRecarga}})
            .toDouble());
}

// Builds one row per patient from the month's loads. The table is laid out before the checks, so a
// false result still leaves it with its columns. All columns are text, numbers included.
bool DescargoLoadData(TDM& dm, int Month, int Year, MemTable& t)
{
    t.clearFields();
    for (const auto& [n, w] : std::initializer_list<std::pair<const char*, int>>{{"Num", 10},
                                                                                 {"Sexo", 1},
                                                                                 {"FNac", 10},
                                                                                 {"Paciente", 20},
                                                                                 {"Medico", 20},
                                                                                 {"MTot", 4},
                                                                                 {"MSpd", 4},
                                                                                 {"BPre", 4},
                                                                                 {"BRet", 4},
                                                                                 {"TRet", 4},
                                                                                 {"CRet", 4},
                                                                                 {"RecNum", 4},
                                                                                 {"RecImp", 4}})
        t.addField(QString::fromLatin1(n), FieldType::Text, w);
    t.createDataSet();
    // A month outside 1 to 12 gives an invalid date and so a false result.
    const QDate ini(Year, Month, 1);
    if (!ini.isValid())
        return false;
    std::vector<QVariantMap> cargas;
    try {
        // The upper bound is the first day of the next month and is itself excluded, so months of
        // any length work and December runs into January. The sort by patient is what the grouping
        // below relies on: unsorted loads would give a patient several rows.
        cargas = dm.rows(
            QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Recarga"), QStringLiteral("R"))
                + QStringLiteral(" FROM Recarga R INNER JOIN Paciente P ON P.idPaciente = R.idPaciente "
                                 "WHERE P.AsistenciaDomiciliaria <> 0 AND R.FechaInicio >= :a AND R.FechaInicio < :b "
                                 "ORDER BY R.idPaciente, R.idRecarga"),
            {{QStringLiteral("a"), ini}, {QStringLiteral("b"), ini.addMonths(1)}});
    } catch (const std::exception& e) {
        // The database's own text goes to the log, while the caller gets a general message.
        LogWrite(QStringLiteral(": ERROR: DESCARGO: ") + QString::fromUtf8(e.what()));
        throw DatabaseError(QStringLiteral("Error calculando Recargas"));
    }
    if (cargas.empty())
        return false;
    size_t i = 0;
    // The index moves only in the inner loop. That loop runs at least once, since the load at i
    // belongs to the patient just read, so the outer one always moves on.
    while (i < cargas.size()) {
        const int pac = cargas[i].value(QStringLiteral("idPaciente")).toInt();
        const auto p = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Paciente"))
                                   + QStringLiteral(" FROM Paciente WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), pac}});
        if (p.empty())
            throw DatabaseError(QStringLiteral("DESCARGO - No existe paciente buscado"));
        int recNum = 0, mtot = 0, mspd = 0, bpre = 0, bret = 0, tret = 0, cret = 0;
        double recImp = 0;
        DescargoCalcularRecetas(dm, pac, recNum, recImp);
        DescargoCalcularMedicamentos(dm, cargas[i].value(QStringLiteral("idRecarga")).toInt(), mtot, mspd);
        // Takes in the patient's consecutive loads and stops at the next patient's first one.
        // Loads with 0, 2 and 5 returned takes give BPre 3, BRet 2 and TRet 7.
        for (; i < cargas.size() && cargas[i].value(QStringLiteral("idPaciente")).toInt() == pac; ++i) {
            ++bpre;
            const int tomas = cargas[i].value(QStringLiteral("TomasRetornadas")).toInt();
            tret += tomas;
            cret += cargas[i].value(QStringLiteral("ComprimidosRetornados")).toInt();
            if (tomas > 0)
                ++bret; // a blister counts as returned when takes came back from it
        }
        const QVariantMap& r = p.front();
        // A missing birth date becomes empty text, and the prescription amount is rounded to a
        // whole number, so 12.50 is written as 13.
        t.append({{QStringLiteral("Num"), r.value(QStringLiteral("refPaciente"))},
                  {QStringLiteral("Sexo"),
                   r.value(QStringLiteral("Varon")).toInt() != 0 ? QStringLiteral("1") : QStringLiteral("0")},
                  {QStringLiteral("FNac"),
                   dbToDate(r.value(QStringLiteral("FechaNacimiento"))).toString(QStringLiteral("dd/MM/yyyy"))},
                  {QStringLiteral("Paciente"), r.value(QStringLiteral("Nombre"))},
                  {QStringLiteral("Medico"), r.value(QStringLiteral("MedicoNombre"))},
                  {QStringLiteral("MTot"), QString::number(mtot)},
                  {QStringLiteral("MSpd"), QString::number(mspd)},
                  {QStringLiteral("BPre"), QString::number(bpre)},
                  {QStringLiteral("BRet"), QString::number(bret)},
                  {QStringLiteral("TRet"), QString::number(tret)},
                  {QStringLiteral("CRet"), QString::number(cret)},
                  {QStringLiteral("RecNum"), QString::number(recNum)},
                  {QStringLiteral("RecImp"), QString::number(qRound(recImp))}});
    }
    return true;
}

// Goes by the highest idRecarga, while the date proposal for a patient goes by refRecarga first.
// MAX gives NULL when the patient has no load, hence the 0.
int RecargaIdFromPacienteActivo(TDM& dm)
{
    const QVariant v = dm.fgleerdato(QStringLiteral("SELECT MAX(idRecarga) FROM Recarga WHERE idPaciente = :p"),
                                     {{QStringLiteral("p"), dm.idPacienteActivo()}});
    return v.isNull() ? 0 : v.toInt();
}

// Replaces the two counts rather than adding to them. dm.idRecarga has to point at the intended
// load before the call.
void RecargaUpd(TDM& dm, int Tomas, int Comprimidos)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
               {{QStringLiteral("TomasRetornadas"), Tomas}, {QStringLiteral("ComprimidosRetornados"), Comprimidos}},
               QStringLiteral("idRecarga = :rid"), {{QStringLiteral("rid"), dm.idRecarga}});
    t.commit();
}

// Each dependent table is cleared through the ids in Recarga, so that table must be emptied last:
// with it gone, the subqueries would find nothing to delete.
void Recarga_deleteAll(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    // Lines and the other rows of a load go with it: left behind they would
    // be read as part of no load, or of the wrong one.
    runQuery(db, QStringLiteral("DELETE FROM RecargaLinea WHERE IDRECARGA IN (SELECT idRecarga FROM Recarga)"));
    runQuery(db, QStringLiteral("DELETE FROM RecargaFirmas WHERE IDRecarga IN (SELECT idRecarga FROM Recarga)"));
    runQuery(db,
             QStringLiteral("DELETE FROM RecargaTomasRetornadas WHERE idRecarga IN (SELECT idRecarga FROM Recarga)"));
    // A NULL in Sincronizado counts as not yet synchronised, so those rows go too. Rows marked as
    // synchronised stay, even though their load is deleted.
    runQuery(db,
             QStringLiteral("DELETE FROM RecargaSync WHERE idRecargaRel IN (SELECT idRecarga FROM Recarga) "
                            "AND COALESCE(Sincronizado, 0) = 0"));
    runQuery(db, QStringLiteral("DELETE FROM Recarga"));
    t.commit();
}

// The list runs day by day with four takes each, so i / 4 picks the day and i % 4 the take. Cell 5
// holding "1.5" becomes "15", is padded to "150" and gets M and C: "150MC".
QString DosisCeldasCOFM(const QString& lista)
{
    static const char dias[] = "LMXJVSD";
    static const char tomas[] = "DCXN";
    QString out;
    for (int i = 0; i < 28; ++i) {
        QString v = CampoPuntoYComa(lista, i).trimmed();
        v.remove(u'.');
        v.remove(u',');
        out += RellenarDerecha(v, u'0', 3) + QLatin1Char(dias[i / 4]) + QLatin1Char(tomas[i % 4]);
    }
    return out;
}

// Only the patient, number and start come from the caller; the other values are fixed or follow
// from a date. A start on the 1st gives an end on the 8th, and the expiry is 365 days after the
// start.
bool Recarga_add(TDM& dm, int IdPaciente, int RefRecarga, const QDate& FechaInicio)
{
    try {
        insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
                  {{QStringLiteral("idPaciente"), IdPaciente},
                   {QStringLiteral("refRecarga"), RefRecarga},
                   {QStringLiteral("FechaRealizado"), QDate::currentDate()},
                   {QStringLiteral("FechaInicio"), FechaInicio},
                   {QStringLiteral("FechaFin"), FechaInicio.addDays(7)},
                   {QStringLiteral("FechaCaducidad"), FechaInicio.addDays(365)},
                   {QStringLiteral("Estado"), 0},
                   {QStringLiteral("idUsuario"), 1},
                   {QStringLiteral("Humedad"), 60},
                   {QStringLiteral("Temperatura"), 20}});
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

} // namespace qorv
