/*
 * Holds the stock rows of a patient and the related patients in m_rows and presents them as cell
 * texts, colours and a sort order. CargarInventario has to run first: the other methods take
 * positions in m_rows and give a neutral answer for one out of range. Edits go to the database,
 * after which writeSummaries reads the stock again, not m_rows, and rewrites the summary of the
 * patient's treatment line. The flag that verdict gives a row drives its colours, the warning
 * count and the edit dialog's notice.
 */
#include "patients/StockPanel.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "patients/TreatmentStore.h"
#include "rules/MedicationGroups.h"
#include "rules/WeekPattern.h"

#include <QLocale>

#include <algorithm>

namespace qorv {

namespace {

QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Three-way comparison by grid column: negative, zero or positive. Texts ignore case, and a column
// outside 0 to 3 compares the remaining quantity.
int compareRows(const StockPanelRow& a, const StockPanelRow& b, int column)
{
    const auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case 0:
        return cmp(a.idMedicamentoP, b.idMedicamentoP);
    case 1:
        return QString::compare(a.medicamentoP, b.medicamentoP, Qt::CaseInsensitive);
    case 2:
        return QString::compare(a.lote, b.lote, Qt::CaseInsensitive);
    case 3:
        return cmp(a.caducidad, b.caducidad);
    default:
        return cmp(a.cantidadRestante, b.cantidadRestante);
    }
}

} // namespace

StockPanel::StockPanel(TDM& dm, int idPaciente)
    : m_dm(dm)
    , m_idPaciente(idPaciente)
{
}

QString StockPanel::warningText()
{
    return Lng(
        QStringLiteral("WRN_MED_NOEMB"),
        QStringLiteral(
            "AVISO !!!  HAY TRATAMIENTOS EMBLISTABLES CON MEDICAMENTOS QUE EL FABRICANTE RECOMIENDA NO EMBLISTAR"));
}

// Tells whether a stock row may stand without the no-blister mark. A verdict already held for the
// same pair of codes is returned even when `check` is false, so a known refusal stays visible on
// an unchecked load.
bool StockPanel::verdict(const StockPanelRow& r, bool check)
{
    const std::pair<int, int> key{r.idMedicamento, r.idMedicamentoReal};
    if (const auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    // This assumed true is not put in the cache; otherwise a later load with `check` set would
    // take it for a real verdict and skip the query.
    if (!check)
        return true;
    bool ok = true;
    // With the setting off, or with no treatment line found, the row passes, and that result is
    // cached too.
    if (ishowBorplusSPD) {
        // The row owner's line of the medication: an active blistered one
        // when there is one, as only such a line can be refused.
        const auto lines = m_dm.rows(QStringLiteral("SELECT S.SPDP AS SPDP, S.IactTrat AS IactTrat, S.Fin AS Fin, "
                                                    "M.SPD AS MedSPD FROM SPD S LEFT JOIN Medicamento M "
                                                    "ON M.idMedicamento = S.idMedicamento "
                                                    "WHERE S.idPaciente = :p AND S.idMedicamento = :m ORDER BY S.id"),
                                     {{QStringLiteral("p"), r.idPaciente}, {QStringLiteral("m"), r.idMedicamento}});
        for (const QVariantMap& l : lines) {
            BlisteredTreatmentLine line;
            line.medicamentoSpd = l.value(QStringLiteral("MedSPD")).toInt() != 0;
            if (!l.value(QStringLiteral("SPDP")).isNull())
                line.spdp = l.value(QStringLiteral("SPDP")).toInt();
            const QVariant act = l.value(QStringLiteral("IactTrat"));
            // A null activity flag counts as 1, whereas a stored 0 is passed on as 0.
            line.iActTrat = act.isNull() ? 1 : act.toInt();
            const QDate fin = dbToDate(l.value(QStringLiteral("Fin")));
            if (fin.isValid())
                line.fin = fin;
            // One refused line is enough to mark the row, so the remaining lines need no test.
            if (!TratamientoActivoMedicamento(true, line, r.idMedicamentoReal, service, today)) {
                ok = false;
                break;
            }
        }
    }
    m_cache[key] = ok;
    return ok;
}

// Rebuilds m_rows from the database, the patient's own rows first and then each related patient's.
// Returns true when the caller should show the no-blister warning. Positions held from before the
// call may point at other rows afterwards.
bool StockPanel::CargarInventario(bool warn, bool check)
{
    std::vector<int> patients{m_idPaciente};
    for (const QVariantMap& p : RelatedPatients(m_dm, m_idPaciente))
        patients.push_back(p.value(QStringLiteral("idPaciente")).toInt());
    m_rows.clear();
    int marked = 0;
    for (int p : patients) {
        for (const QVariantMap& s : m_dm.InventarioPaciente(p)) {
            StockPanelRow r;
            r.idInventario = rowValue(s, QStringLiteral("idInventario")).toInt();
            r.idPaciente = p;
            r.idMedicamento = rowValue(s, QStringLiteral("idMedicamento")).toInt();
            r.lote = rowValue(s, QStringLiteral("Lote")).toString();
            r.serie = rowValue(s, QStringLiteral("NSerie")).toString();
            r.caducidad = dbToDate(rowValue(s, QStringLiteral("Caducidad")));
            r.fechaAsignacion = dbToDateTime(rowValue(s, QStringLiteral("FechaAsignacion")));
            r.cantidadRestante = rowValue(s, QStringLiteral("CantidadRestante")).toDouble();
            r.idMedicamentoReal = rowValue(s, QStringLiteral("IdMedicamentoReal")).toInt();
            r.medicamento = rowValue(s, QStringLiteral("Medicamento")).toString();
            r.medicamentoP = rowValue(s, QStringLiteral("MedicamentoP")).toString();
            const QVariant shown = rowValue(s, QStringLiteral("IDMedicamentoP"));
            // The code shown falls back to the row's own medication when the query gives none.
            r.idMedicamentoP = shown.isNull() ? r.idMedicamento : shown.toInt();
            r.spdCorrect = verdict(r, check);
            if (!r.spdCorrect)
                ++marked;
            m_rows.push_back(r);
        }
    }
    // A sort chosen earlier survives the reload; a negative column leaves the rows in load order.
    if (m_sortColumn >= 0) {
        std::stable_sort(m_rows.begin(), m_rows.end(), [this](const StockPanelRow& a, const StockPanelRow& b) {
            const int c = compareRows(a, b, m_sortColumn);
            return m_sortDescending ? c > 0 : c < 0;
        });
    }
    // Warns when the number of marked rows differs from the number last warned about. After a
    // warning for 2, a reload that again finds 2 stays quiet and one that finds 3 warns. Loads
    // with `warn` false leave the remembered number alone.
    if (marked > 0 && warn && ishowBorplusSPD && marked != NumIncorrectShow) {
        NumIncorrectShow = marked;
        return true;
    }
    return false;
}

// Finds a row again after a sort or reload has moved it, as idInventario stays the same while
// positions change. Gives -1 when it isn't loaded.
int StockPanel::rowOfInventario(int idInventario) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].idInventario == idInventario)
            return int(i);
    return -1;
}

QStringList StockPanel::columnTitles()
{
    return {Lng(QStringLiteral("CODIGO"), QStringLiteral("CODIGO")),
            Lng(QStringLiteral("MEDICAMENTO"), QStringLiteral("MEDICAMENTO")),
            Lng(QStringLiteral("LOTE"), QStringLiteral("LOTE")),
            Lng(QStringLiteral("CADUCIDAD"), QStringLiteral("CADUCIDAD")),
            Lng(QStringLiteral("CANTIDAD"), QStringLiteral("CANTIDAD"))};
}

QString StockPanel::cellText(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const StockPanelRow& r = m_rows[size_t(row)];
    switch (column) {
    case 0:
        return QString::number(r.idMedicamentoP);
    case 1:
        return r.medicamentoP;
    case 2:
        return r.lote;
    case 3:
        return dateText(r.caducidad);
    case 4:
        // Spanish format with two decimals: 12.5 shows as 12,50.
        return QLocale(QLocale::Spanish).toString(r.cantidadRestante, 'f', 2);
    default:
        return {};
    }
}

// Refusal is tested before expiry, so a row that is both refused and expired takes the refused
// colour, the one that goes with rowBackground's. A row expiring today does not count as expired
// yet.
quint32 StockPanel::rowForeground(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return 0;
    const StockPanelRow& r = m_rows[size_t(row)];
    if (!r.spdCorrect)
        return 0xFFFFFF;
    if (r.caducidad.isValid() && r.caducidad < today)
        return 0xFF0000;
    return 0;
}

// The signed 64-bit result leaves room for -1, meaning no colour of its own, beside the colour
// values.
qint64 StockPanel::rowBackground(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return -1;
    return m_rows[size_t(row)].spdCorrect ? -1 : 0xFF0000;
}

// Choosing the same column again flips the direction; a new column starts ascending.
void StockPanel::sortBy(int column)
{
    if (m_sortColumn == column)
        m_sortDescending = !m_sortDescending;
    else {
        m_sortColumn = column;
        m_sortDescending = false;
    }
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const StockPanelRow& a, const StockPanelRow& b) {
        const int c = compareRows(a, b, m_sortColumn);
        // Descending swaps the test to c > 0 instead of negating c < 0. Negation would call equal
        // rows smaller than each other, which std::stable_sort does not allow; this way ties keep
        // their previous order.
        return m_sortDescending ? c > 0 : c < 0;
    });
}

// Summarises the loaded rows of one medication, over all the patients in the list. It runs no
// query, so changes stored since the last load don't show here.
StockSummary StockPanel::resumen(int idMedicamento) const
{
    std::vector<QVariantMap> rows;
    for (const StockPanelRow& r : m_rows)
        if (r.idMedicamento == idMedicamento)
            rows.push_back({{QStringLiteral("CantidadRestante"), r.cantidadRestante},
                            {QStringLiteral("Caducidad"), r.caducidad},
                            {QStringLiteral("Lote"), r.lote}});
    return ResumenStock(rows);
}

// The stock of the related patients counts in the summary, but the line written is that of the
// panel's own patient. Opens no transaction itself: callers run it inside theirs or from the
// callback of an inventory change.
void StockPanel::writeSummaries(int idMedicamento)
{
    // The stock as stored now, in the list's own order: the patient's rows,
    // then each related patient's.
    std::vector<QVariantMap> rows;
    std::vector<int> patients{m_idPaciente};
    for (const QVariantMap& p : RelatedPatients(m_dm, m_idPaciente))
        patients.push_back(p.value(QStringLiteral("idPaciente")).toInt());
    for (int p : patients)
        for (QVariantMap& r :
             m_dm.rows(QStringLiteral("SELECT CantidadRestante, Caducidad, Lote FROM Inventario "
                                      "WHERE idPaciente = :p AND idMedicamento = :m ORDER BY idInventario"),
                       {{QStringLiteral("p"), p}, {QStringLiteral("m"), idMedicamento}}))
            rows.push_back(std::move(r));
    EscribirResumenLinea(m_dm, m_idPaciente, idMedicamento, ResumenStock(rows));
}

void StockPanel::ActualizarStockTratamiento(int idMedicamento)
{
    QSqlDatabase db = m_dm.mainDb();
    Transaction tx(db);
    writeSummaries(idMedicamento);
    tx.commit();
}

// Turns a row into the edit dialog's starting values; an invalid position gives a
// default-constructed input. A real medication code of 0 becomes an empty text.
StockRowInput StockPanel::dialogInput(int row) const
{
    StockRowInput in;
    if (row < 0 || row >= int(m_rows.size()))
        return in;
    const StockPanelRow& r = m_rows[size_t(row)];
    in.idMedicamento = QString::number(r.idMedicamento);
    in.idMedicamentoReal = r.idMedicamentoReal ? QString::number(r.idMedicamentoReal) : QString();
    in.lote = r.lote;
    in.serie = r.serie;
    // The dialog shows month and year, so 31/03/2027 reads 03/2027. The full date travels beside
    // it in caducidadGuardada, since the day can't be recovered from the text.
    in.caducidad = r.caducidad.isValid() ? r.caducidad.toString(QStringLiteral("MM/yyyy")) : QString();
    in.caducidadGuardada = r.caducidad;
    in.infoText = r.fechaAsignacion.isValid() ? r.fechaAsignacion.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                              : QString();
    in.showNoBlisterWarning = !r.spdCorrect;
    in.cantidad = r.cantidadRestante;
    return in;
}

// Changes a stored row and then reloads the list, whatever the outcome. A position outside the
// list is reported as Deleted. Use rowOfInventario to find the row afterwards, because the reload
// sorts again.
StockEditOutcome StockPanel::modificar(int row, const StockRowValues& values)
{
    if (row < 0 || row >= int(m_rows.size()))
        return StockEditOutcome::Deleted;
    const StockPanelRow r = m_rows[size_t(row)];
    // Without a current user the access-log entry carries an empty name.
    const QString user = m_dm.Usuario() ? m_dm.Usuario()->Usuario : QString();
    const StockEditOutcome done = ModificarFilaInventario(
        m_dm, r.idInventario, values,
        [&](const StockRow&) {
            TLOPD(0).Registrar_lopd(
                user, Lng(QStringLiteral("CAPTION_LOPD_MOD_INVENTARIO"), QStringLiteral(" MOD. INVENTARIO")), eAceptado,
                eEdit, QString::number(m_idPaciente));
            ActualizarInventario(m_dm, m_idPaciente, today);
            // Comes last because it reads Inventario back and has to see what the steps before it
            // wrote.
            writeSummaries(r.idMedicamento);
        },
        StockRowValues{r.cantidadRestante, r.lote, r.serie, r.caducidad});
    CargarInventario(false, IValTrataAuto);
    return done;
}

// Brings the inventory and one medication's summary up to date in a single transaction, then
// reloads after the commit. The reload passes `warn` as false, so no warning is due from here.
void StockPanel::refrescarResumen(int idMedicamento)
{
    QSqlDatabase db = m_dm.mainDb();
    Transaction tx(db);
    ActualizarInventario(m_dm, m_idPaciente, today);
    writeSummaries(idMedicamento);
    tx.commit();
    CargarInventario(false, IValTrataAuto);
}

// Deletes a stored row, with the log entry, inventory update and new summary done in the callback.
// False for a position outside the list, or when BorrarFilaInventario reports false.
bool StockPanel::borrar(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return false;
    const StockPanelRow r = m_rows[size_t(row)];
    const QString user = m_dm.Usuario() ? m_dm.Usuario()->Usuario : QString();
    const bool done = BorrarFilaInventario(m_dm, r.idInventario, [&](const StockRow&) {
        TLOPD(0).Registrar_lopd(
            user, Lng(QStringLiteral("CAPTION_LOPD_BORR_INVENTARIO"), QStringLiteral(" BORR. INVENTARIO")), eAceptado,
            eBaja, QString::number(m_idPaciente));
        ActualizarInventario(m_dm, m_idPaciente, today);
        // The line's lot and expiry follow the stock that is left.
        writeSummaries(r.idMedicamento);
    });
    return done;
}

} // namespace qorv
