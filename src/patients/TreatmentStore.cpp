/*
 * Reads a patient's treatment lines and turns each into a display row, joined with its medication
 * and group and extended with computed columns. The week filter and the row colour work on such
 * rows, not on the database: the filter runs inside the query function when the view asks for it,
 * and the colour relies on the computed Qorv value. Deleting a line is the one write here, and it
 * is logged.
 */
#include "patients/TreatmentStore.h"
#include "rules/PosologyText.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "data/Lopd.h"

namespace qorv {

std::vector<QVariantMap> TreatmentRows(TDM& dm, const TreatmentQuery& q)
{
    const bool hist = q.version > 0;
    const QString table = hist ? QStringLiteral("SPDHIST") : QStringLiteral("SPD");
    // The left joins keep a line whose medication or group no longer exists. The M_ and G_ aliases
    // stop the joined columns from clashing with those of the line, such as idMedicamento, and are
    // removed again before the row is handed out.
    QString sql = QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), table, QStringLiteral("S"))
        + QStringLiteral(", M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                         "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, M.SPD AS M_SPD, "
                         "G.IDMedAgru AS G_IDMedAgru, G.DescGAgru AS G_DescGAgru, G.IDAgruAgru AS G_IDAgruAgru, "
                         "G.DescAgruAgru AS G_DescAgruAgru "
                         "FROM %1 S LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
                         "LEFT JOIN MediAgru G ON G.IDMedAgru = M.IDMedAgru "
                         "WHERE S.idPaciente = :p")
              .arg(table);
    QVariantMap params{{QStringLiteral("p"), q.idPaciente}};
    if (hist) {
        sql += QStringLiteral(" AND S.Idversion = :v");
        params.insert(QStringLiteral("v"), q.version);
    }
    sql += QStringLiteral(" ORDER BY S.idMedicamento, S.id");
    std::vector<QVariantMap> out;
    for (QVariantMap& row : dm.rows(sql, params)) {
        const bool found = !row.value(QStringLiteral("M_id")).isNull();
        const QString medicamento = found ? MediDescri(row.value(QStringLiteral("M_Medicamento")).toString(),
                                                       row.value(QStringLiteral("M_Descripcion")).toString(),
                                                       row.value(QStringLiteral("M_DescUsuario")).toString())
                                          : QString();
        const bool medSpd = row.value(QStringLiteral("M_SPD")).toInt() != 0;
        row.insert(QStringLiteral("Medicamento"), medicamento);
        row.insert(QStringLiteral("MedSPD"), medSpd);
        row.insert(QStringLiteral("Qorv"), QorvLinea(rowValue(row, "SPDP"), medSpd));
        row.insert(
            QStringLiteral("DosisVer"),
            PosologiaLegible(DosisVer(rowValue(row, "DosisEtiqueta").toString(), rowValue(row, "Dosis").toString())));
        row.insert(QStringLiteral("DosisS1Real"), rowValue(row, "DosisS1"));
        QString code, desc;
        if (q.iGrupoHomogeneo == 1) {
            code = row.value(QStringLiteral("G_IDAgruAgru")).toString();
            desc = row.value(QStringLiteral("G_DescAgruAgru")).toString().toUpper();
        } else {
            code = row.value(QStringLiteral("G_IDMedAgru")).toString();
            desc = row.value(QStringLiteral("G_DescGAgru")).toString().toUpper();
        }
        // A line without a group forms its own: medication 42 gets the code "42" and its own name,
        // so grouping by these two columns still works. The name falls back separately from the
        // code.
        row.insert(QStringLiteral("IDAgruAgru"), code.isEmpty() ? rowValue(row, "idMedicamento").toString() : code);
        row.insert(QStringLiteral("DescAgruAgru"), desc.isEmpty() ? medicamento : desc);
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "M_SPD", "G_IDMedAgru",
                              "G_DescGAgru", "G_IDAgruAgru", "G_DescAgruAgru"})
            row.remove(QLatin1String(k));
        if (q.view == TreatmentView::ProximaCarga && !InNextLoadWeek(row, q.nextLoad))
            continue;
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<QVariantMap> TreatmentRows(TDM& dm, int idPaciente)
{
    TreatmentQuery q;
    q.idPaciente = idPaciente;
    return TreatmentRows(dm, q);
}

// With nextLoad 10 June the week runs to the 16th: an open-ended line starting on the 16th is in,
// one starting on the 17th is out. A line without a start counts only if it ends within the week,
// so one with neither date is left out. A null IactTrat counts as active.
bool InNextLoadWeek(const QVariantMap& row, const QDate& nextLoad)
{
    const QVariant act = rowValue(row, "IactTrat");
    if (!act.isNull() && act.toInt() == 0)
        return false;
    const QDate start = dbToDate(rowValue(row, "Inicio"));
    QDate end = dbToDate(rowValue(row, "Fin"));
    if (!end.isValid())
        end = nextLoad.addDays(15000);
    const QDate last = nextLoad.addDays(6);
    return nextLoad <= end && ((start.isValid() && start <= last) || end <= last);
}

// The order of the tests is the priority, as each one overwrites the colour before it: an inactive
// line that ended yesterday shows the ended colour, not the grey. A line ending today has not
// ended yet.
quint32 TreatmentRowColour(const QVariantMap& row, const QDate& today)
{
    quint32 colour = rowValue(row, "Qorv").toBool() ? 0x0000FFu : 0x008000u;
    if (rowValue(row, "Toma5").toInt() != 0)
        colour = 0x800080u;
    if (rowValue(row, "ICargaManual").toInt() != 0)
        colour = 0x8B68BBu;
    const QVariant act = rowValue(row, "IactTrat");
    if (!act.isNull() && act.toInt() == 0)
        colour = 0x909090u;
    const QDate fin = dbToDate(rowValue(row, "Fin"));
    if (fin.isValid() && fin < today)
        colour = 0xC10937u;
    return colour;
}

std::vector<QVariantMap> RelatedPatients(TDM& dm, int idPaciente)
{
    const QString code = dm.getCodRelPaci(idPaciente);
    // A blank code means no relation; without this test, patients whose code is equally empty
    // would be listed as related. The trimming serves the test only, and the query compares the
    // code as stored.
    if (code.trimmed().isEmpty())
        return {};
    return dm.rows(
        QStringLiteral("SELECT idPaciente AS idPaciente, refPaciente AS RefPaciente, Nombre AS Nombre FROM Paciente "
                       "WHERE CodRelPaci = :c AND idPaciente <> :p ORDER BY idPaciente"),
        {{QStringLiteral("c"), code}, {QStringLiteral("p"), idPaciente}});
}

bool DeleteTreatmentLine(TDM& dm, int id)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    // The patient has to be read before the delete, because the log row needs the id and it is
    // gone with the line afterwards. Null ends the call before anything is written.
    const QVariant patient = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM SPD WHERE id = :id"),
                                           {{QStringLiteral("id"), id}});
    if (patient.isNull())
        return false;
    runQuery(db, QStringLiteral("DELETE FROM SPD WHERE id = :id"), {{QStringLiteral("id"), id}});
    const QString user = dm.Usuario() ? dm.Usuario()->Usuario : QString();
    TLOPD(0).Registrar_lopd(user,
                            Lng(QStringLiteral("CAPTION_LOPD_BORR_TRATAMIENTO"), QStringLiteral(" BORR. TRATAMIENTO")),
                            eAceptado, eBaja, patient.toString());
    // The commit comes after the log call, so an error thrown while logging leaves the delete
    // uncommitted.
    tx.commit();
    return true;
}

} // namespace qorv
