/*
 * Moves a patient's treatment from one medication to another. The rows read for the old medication
 * feed both the dates proposed for the new treatment and the filter by day; one line is then
 * copied onto the new medication while the old one is switched off, shortened or left alone. Only
 * the copy writes, in one transaction that checks again what may have changed since the rows were
 * read.
 */
#include "patients/TreatmentReplacement.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "data/StockNeed.h"
#include "rules/WeekPattern.h"

namespace qorv {

std::vector<ModTrataRow> LineasTratamientoActuales(TDM& dm, int idPaciente, int idMedicamentoTra,
                                                   const QString& descMedicamentoTra, const QDate& nextLoad)
{
    std::vector<ModTrataRow> out;
    const auto lines = dm.rows(
        QStringLiteral("SELECT id, Inicio, Fin FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                       "ORDER BY id"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamentoTra}});
    for (const QVariantMap& l : lines) {
        const QDate fin = dbToDate(rowValue(l, QStringLiteral("Fin")));
        // An end on the day of the next load still counts: with nextLoad 10 June, a line ending on
        // the 10th stays and one ending on the 9th is dropped.
        if (fin.isValid() && fin < nextLoad)
            continue;
        ModTrataRow r;
        r.id = rowValue(l, QStringLiteral("id")).toInt();
        r.idMedicamento = idMedicamentoTra;
        r.descMedi = descMedicamentoTra;
        r.fecini = dbToDate(rowValue(l, QStringLiteral("Inicio")));
        // The far-off date stands in for a missing end, so LineasEnFecha can compare fecfin
        // without a null test; fecfinver still tells the two cases apart.
        r.fecfin = fin.isValid() ? fin : FechaSinCaducidad();
        r.fecfinver = fin.isValid() ? QVariant(fin) : QVariant();
        out.push_back(r);
    }
    return out;
}

NewTreatmentFigures FigurasNuevoTratamiento(TDM& dm, int idPaciente, const std::vector<ModTrataRow>& rows,
                                            int currentRow, const QDate& hoy)
{
    NewTreatmentFigures f;
    const QVariantMap p{{QStringLiteral("p"), idPaciente}};
    const QVariant ref = dm.fgleerdato(QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p"), p);
    f.nextLoad = hoy;
    // MAX over no loads gives null, which leaves today as the next load. Otherwise it is the day
    // after the last load ends, FechaFin 14 June giving 15 June, even when that day is already
    // past.
    if (!ref.isNull()) {
        const QDate fin = dbToDate(
            dm.fgleerdato(QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND "
                                         "refRecarga = :r ORDER BY idRecarga DESC LIMIT 1"),
                          {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), ref}}));
        if (fin.isValid())
            f.nextLoad = fin.addDays(1);
    }
    // The bounds check also covers an empty list. A row's start can only move the date later; an
    // invalid start compares as earlier and changes nothing.
    if (currentRow >= 0 && currentRow < int(rows.size()) && rows[size_t(currentRow)].fecini > f.nextLoad)
        f.nextLoad = rows[size_t(currentRow)].fecini;
    const int med = rows.empty() ? 0 : rows.front().idMedicamento;
    f.pills = dm.fgleerdato(QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario "
                                           "WHERE idPaciente = :p AND idMedicamento = :m"),
                            {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), med}})
                  .toDouble();
    f.coveredUntil = CalcularFechasRecarga(dm, idPaciente, med, f.pills, f.nextLoad);
    // With pills left the new treatment begins the day after they run out: covered until 20 June
    // gives 21 June. With none there is no covered day to step over.
    f.proposedStart = f.pills != 0 ? f.coveredUntil.addDays(1) : f.coveredUntil;
    f.shownUntil = f.coveredUntil.isValid() && f.coveredUntil < f.nextLoad ? f.nextLoad : f.coveredUntil;
    return f;
}

// An absent row reads as 0, which CopiarLineaTratamiento takes as no line to reuse. A null
// IactTrat does not satisfy the SQL condition, so such a line is not found.
int LineaInactivaMedicamento(TDM& dm, int idPaciente, int idMedicamentoNuevo)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                                   "AND IactTrat <> 1 ORDER BY id LIMIT 1"),
                    {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamentoNuevo}})
        .toInt();
}

int CopiarLineaTratamiento(TDM& dm, int oldId, int idPaciente, const QDate& fecha, int idMedicamentoNuevo,
                           OldLineOperation operation, int reuseId)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const auto old = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("SPD"))
                                 + QStringLiteral(" FROM SPD WHERE id = :id"),
                             {{QStringLiteral("id"), oldId}});
    // Gone, or its patient deleted or pseudonymised elsewhere meanwhile.
    if (old.empty() || PacienteEliminado(db, rowValue(old.front(), QStringLiteral("idPaciente")).toInt()))
        return -1;
    const QVariantMap& o = old.front();
    // Null text stays null instead of becoming an empty string, whereas flag below turns null into
    // 0.
    const auto text = [&o](const char* c) {
        const QVariant v = rowValue(o, QLatin1String(c));
        return v.isNull() ? QVariant() : QVariant(v.toString());
    };
    const auto flag = [&o](const char* c) { return rowValue(o, QLatin1String(c)).toInt() != 0 ? 1 : 0; };
    // Fin comes from the old line as read here, before the switch below may shorten it, so after
    // CloseDayBefore the copy still carries the original end.
    QVariantMap v{{QStringLiteral("idPaciente"), rowValue(o, QStringLiteral("idPaciente"))},
                  {QStringLiteral("idMedicamento"), idMedicamentoNuevo},
                  {QStringLiteral("Inicio"), fecha},
                  {QStringLiteral("Fin"), rowValue(o, QStringLiteral("Fin"))},
                  {QStringLiteral("IactTrat"), 1},
                  {QStringLiteral("IAviso"), rowValue(o, QStringLiteral("IAviso"))},
                  {QStringLiteral("Laviso"), rowValue(o, QStringLiteral("Laviso"))},
                  {QStringLiteral("IAvisoMP"), flag("IAvisoMP")},
                  {QStringLiteral("IAvisoBli"), flag("IAvisoBli")},
                  {QStringLiteral("Toma5"), flag("Toma5")}};
    for (const char* c : {"Dosis", "DosisS1", "DosisS2", "DosisS3", "DosisS4", "Medico", "Notas", "DosisEtiqueta"})
        v.insert(QLatin1String(c), text(c));
    v.insert(QStringLiteral("SPDP"), rowValue(o, QStringLiteral("SPDP")));
    int written = reuseId;
    if (reuseId > 0) {
        // Only while it is still inactive: the line was found (and the user
        // asked) before this transaction, and another workstation may have
        // taken it up again meanwhile; that treatment is not overwritten, a
        // new line is written instead.
        if (updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), v,
                       QStringLiteral("id = :lineId AND IactTrat <> 1"), {{QStringLiteral("lineId"), reuseId}})
            == 0)
            written = 0;
    }
    // Zero means that no line was given or that the update matched none; both lead to a new line.
    if (written <= 0)
        written = int(insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"), v));

    switch (operation) {
    case OldLineOperation::Deactivate:
        updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), {{QStringLiteral("IactTrat"), 0}},
                   QStringLiteral("id = :lineId"), {{QStringLiteral("lineId"), oldId}});
        break;
    case OldLineOperation::CloseDayBefore:
        // With fecha 10 March the old line ends on 9 March, so it does not overlap the copy.
        updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), {{QStringLiteral("Fin"), fecha.addDays(-1)}},
                   QStringLiteral("id = :lineId"), {{QStringLiteral("lineId"), oldId}});
        break;
    case OldLineOperation::Keep:
        break;
    }
    tx.commit();
    return written;
}

// Both ends count: a line from 1 to 10 March runs on the 1st and the 10th but not on the 11th. A
// missing start is taken as already begun, while an invalid fecfin sorts before fecha and drops
// the row.
std::vector<ModTrataRow> LineasEnFecha(const std::vector<ModTrataRow>& rows, const QDate& fecha)
{
    std::vector<ModTrataRow> out;
    for (const ModTrataRow& r : rows)
        if ((!r.fecini.isValid() || r.fecini <= fecha) && r.fecfin >= fecha)
            out.push_back(r);
    return out;
}

} // namespace qorv
