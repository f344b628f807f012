// The category load's grids: the row chosen, the blister in the machine,
// the dose rows shown with their stock, and the clicks on the lists.
#include "loading/category/CategoryLoad.h"

#include "loading/category/CategoryLoadDetail.h"
#include "loading/patient/PatientLoadDetail.h"
#include "loading/screens/DoseRowState.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DataRoutines.h"
#include "data/DoseScheduleChart.h"
#include "data/Layouts.h"
#include "data/LoadPlanning.h"
#include "data/LotsUsed.h"
#include "data/SqliteStatement.h"
#include "machine/DispenserTcp.h"
#include "rules/PosologyText.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <iterator>

namespace qorv {

namespace {

// Whether the dose grid's row of `b` differs from that of `a` in no more
// than the cells a machine report changes (doseGridState's): every other
// field the row is built from is the same.
bool sameCategoryRowBesidesState(const TDosis& a, const TDosis& b)
{
    return sameDoseRowBesidesState(a, b) && a.InventoryPills == b.InventoryPills;
}

} // namespace

void CategoryLoadController::selectRow(int row)
{
    m_selected = row;
    m_recargaGrid.emptyDataSet();
    m_work.valid = false;
    m_otros.emptyDataSet();
    if (row < 0 || row >= m_pacientes.rowCount())
        return emit dosesChanged();
    const int code = m_pacientes.value(row, QStringLiteral("EstadoCode")).toInt();
    const int id = m_pacientes.value(row, QStringLiteral("IdPaciente")).toInt();
    const QDate fecha = m_pacientes.value(row, QStringLiteral("FechaCarga")).toDate();
    const int semana = m_pacientes.value(row, QStringLiteral("Semana")).toInt();
    const TRecarga* r = plan(id, fecha);
    if (!r || (code != 0 && code != 3 && code != 4))
        return emit dosesChanged();
    MostrarDosis(*r, id, fecha, semana);
}

void CategoryLoadController::showBlisterInWork()
{
    // The grid built whole for the blister in work holds until the next
    // signal: a report of one of its doses changes that dose's row alone.
    const bool built = m_work.valid;
    m_work.valid = false;
    if (!running() || !m_current)
        return;
    const auto [id, fecha] = *m_current;
    // The row shown is the week in work's, found once: a row is one
    // patient-week.
    const bool shown = m_selected >= 0 && m_selected < m_pacientes.rowCount()
        && m_pacientes.value(m_selected, m_pacienteIdField).toInt() == id
        && m_pacientes.value(m_selected, m_pacienteFechaField).toDate() == fecha;
    const int row = shown ? m_selected : rowOf(id, fecha);
    if (row < 0)
        return;
    const TRecarga& r = m_patient->recarga();
    const int dose = m_patient->reportedDose();
    if (built && dose >= 0 && m_selected == row && m_work.idPaciente == id && m_work.fecha == fecha
        && dose < int(m_work.rows.size()) && dose < r.DosisCount()) {
        const int gridRow = m_work.rows[dose];
        const TDosis& d = *r.GetDosis(dose);
        // The grid written by anything else since: no row of it is known
        // to stand as built, each is built whole at its next report.
        if (m_work.doses != m_recargaGrid.revision())
            m_work.built.clear();
        if (gridRow >= 0 && dose < int(m_work.built.size()) && m_work.carporLote == m_patient->prefs.iCarporLote
            && sameCategoryRowBesidesState(m_work.built[dose], d)) {
            const std::array<QVariant, 4> state = doseGridState(d);
            const int stateSlots[] = {gridslot::Falta, gridslot::Estado, gridslot::icorrect, gridslot::Finalizado};
            for (size_t i = 0; i < state.size(); ++i)
                m_recargaGrid.setValue(gridRow, m_gridSlots[stateSlots[i]], state[i]);
        } else if (gridRow >= 0) {
            m_recargaGrid.setRowValues(gridRow, doseGridRow(d, m_work.inventario[dose]));
            if (dose < int(m_work.built.size()))
                m_work.built[dose] = d;
        }
        m_work.doses = m_recargaGrid.revision();
        m_work.valid = true;
        return emit dosesChanged();
    }
    // The doses as the grid shows them (the blister captured): while the
    // database reads as it did for the grid and nothing else wrote the
    // grids, the grid stands as a whole build would show it.
    if (built && m_patient->sameDoses() && m_selected == row && m_work.idPaciente == id && m_work.fecha == fecha
        && m_work.database && m_work.doses == m_recargaGrid.revision() && m_work.others == m_otros.revision()
        && int(m_work.rows.size()) == r.DosisCount()) {
        std::optional<DatabaseStamp> now;
        try {
            now = m_dm ? databaseStamp() : DatabaseStamp{};
        } catch (const DatabaseError&) {
            // built whole below, which says why
        }
        if (now && *now == *m_work.database) {
            m_work.valid = true;
            return emit dosesChanged();
        }
    }
    m_selected = row;
    MostrarDosis(r, id, fecha, m_pacientes.value(row, QStringLiteral("Semana")).toInt());
    m_work.valid = true;
}

std::vector<QVariant> CategoryLoadController::doseGridRow(const TDosis& d, double inventario) const
{
    const QDate& fecha = m_work.fecha;
    const StockControl control{m_work.managed, m_work.tested};
    const QDate fin = patientDoseDate(d.Ttrata_fin);
    const bool finCercano = fin.isValid() && fin.year() < 2500 && fecha.daysTo(fin) < 15;
    QString med = QString::number(d.IDMedicamento_R) + u' ' + d.ProductName_R;
    // Loading by lot: the pack the dose is taken from, after its id.
    if (control.managed && m_patient->prefs.iCarporLote == 1) {
        const QDate lotExpiry = patientDoseDate(d.Caducidad);
        med = QString::number(d.IDMedicamento_R) + u' ' + catText("CAPTION_LOTE", "LOTE") + QStringLiteral(" ( ")
            + d.Lote + QStringLiteral(", ")
            + (lotExpiry.isValid() ? lotExpiry.toString(QStringLiteral("MM/yyyy")) : QString()) + QStringLiteral(", ")
            + d.Nserie + QStringLiteral(")  ") + d.ProductName_R;
    }
    QString laviso;
    if (finCercano)
        med += QStringLiteral("  (") + d.Ttrata_fin + u')';
    if (d.iaviso == 1) {
        laviso = d.laviso;
        med += QStringLiteral("  (") + d.laviso + u')';
    }
    const auto addAviso = [&](const QString& text) {
        laviso = laviso.isEmpty() ? text : laviso + u'\n' + text;
        med += QStringLiteral("  (") + text + u')';
    };
    if (d.iavisoMP)
        addAviso(catText("CAPTION_MANIPULAR_PRECAUCION", "¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    if (d.iavisoBli)
        addAviso(catText("CAPTION_INFO_BLISTER", "¡¡¡ MEDICACION EMBLISTADA!!!"));
    // The row in the grid's field order: built again when a report of the
    // blister in work changed more of the dose than its count and state.
    std::vector<QVariant> r(m_recargaGrid.fieldCount());
    const auto put = [&](int slot, QVariant v) { r[m_gridSlots[slot]] = std::move(v); };
    put(gridslot::SPD, QStringLiteral("SI"));
    put(gridslot::Medicamento, med);
    put(gridslot::Inventario, inventario);
    put(gridslot::Carga, d.TotalPills);
    put(gridslot::NBlisterCarga, d.NBlisterCarga);
    put(gridslot::IdMedicamento, d.IDMedicamento_R);
    put(gridslot::IDMedicamentoT, d.idMedicamento);
    put(gridslot::Porcion, d.Porcion.toDouble());
    put(gridslot::TipoCarga, d.TipoCarga);
    put(gridslot::iaviso, d.iaviso);
    put(gridslot::IavisoMP, d.iavisoMP);
    put(gridslot::IavisoBli, d.iavisoBli);
    put(gridslot::TfinTrata, fin.isValid() && fin.year() < 2500 ? d.Ttrata_fin : QString());
    put(gridslot::FinCercano, finCercano);
    put(gridslot::laviso, laviso);
    put(gridslot::Descripcion, d.Descripcion);
    put(gridslot::Posologia, d.Posologia.isEmpty() ? QString() : d.PosologiaEtiqueta);
    std::array<QVariant, 4> state = doseGridState(d);
    put(gridslot::Falta, std::move(state[0]));
    put(gridslot::Estado, std::move(state[1]));
    put(gridslot::icorrect, std::move(state[2]));
    put(gridslot::Finalizado, std::move(state[3]));
    return r;
}

std::array<QVariant, 4> CategoryLoadController::doseGridState(const TDosis& d) const
{
    const StockControl control{m_work.managed, m_work.tested};
    const double earlier = earlierNeeds(m_work.idPaciente, d.idMedicamento, m_work.semana);
    const bool corto = control.tested
        && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlier > d.InventoryPills + 1e-9;
    const QDate cad = patientDoseDate(d.Caducidad);
    const bool caducado = cad.isValid() && cad < m_work.fecha.addDays(7);
    // The state: expiry first, else the dose's own mode; without stock
    // control neither expiry nor a shortage is the pharmacy's to judge,
    // so such a dose reads pending; an undefined posology and a
    // shortage always show.
    QString estado = caducado ? catText("MSG_MedicamentoCaducado", "Caducado")
                              : TextoEstadoDosis(d.Mode, control.managed);
    if (!control.managed && (caducado || d.Mode == dm_error))
        estado = catText("MSG_MedicamentoPendiente", "Pendiente");
    if (d.Mode == dm_error_spd)
        estado = catText("MSG_MedicamentoSPDNodefinido", "SPD mal");
    if (corto)
        estado = catText("MSG_MedicamentoInsuficiente", "Insuficiente");
    bool correcto = !(control.managed && (caducado || d.Mode == dm_error));
    if (d.Mode == dm_error_spd || corto)
        correcto = false;
    return {std::max(0, d.ChargedPills > 0 ? d.TotalPills - d.ChargedPills : d.TotalPills), estado, correcto,
            d.Mode == dm_Charged};
}

void CategoryLoadController::MostrarDosis(const TRecarga& r, int id, const QDate& fecha, int semana)
{
    m_recargaGrid.emptyDataSet();
    m_otros.emptyDataSet();
    m_blisterNumberShown = false;
    StockControl control;
    GridReads& reads = m_gridReads;
    std::optional<DatabaseStamp> readsFrom;
    try {
        if (m_dm) {
            const DatabaseStamp stamp = databaseStamp();
            readsFrom = stamp;
            if (reads.database != stamp || reads.idPaciente != id) {
                reads.database.reset();
                reads.tratamiento.clear();
                // The patient's row and what each of his treatment lines
                // holds, a statement each, as of one moment: the grid is
                // built whole at every blister start.
                const SqliteReadTransaction momento(m_dm->mainDb());
                static const QString pacienteSql = QStringLiteral(
                    "SELECT IConInven, NumMediporBlister FROM Paciente WHERE idPaciente = ?");
                SqliteStatement p = SqliteStatement::kept(m_dm->mainDb(), pacienteSql);
                p.bind(0, id);
                const bool found = p.next();
                const StockControl read = stockControlFrom(found ? p.value(0) : QVariant());
                const QVariant limit = found ? p.value(1) : QVariant();
                if (found)
                    p.reset();
                reads.managed = read.managed;
                reads.tested = read.tested;
                reads.blisterNumber = !limit.isNull() && !limit.toString().trimmed().isEmpty() && limit.toInt() != 0;
                // A medication on several lines: the first line's figure.
                static const QString lineasSql = QStringLiteral(
                    "SELECT idMedicamento, Cantidad FROM SPD WHERE idPaciente = ? ORDER BY id");
                SqliteStatement l = SqliteStatement::kept(m_dm->mainDb(), lineasSql);
                l.bind(0, id);
                while (l.next())
                    reads.tratamiento.try_emplace(l.toInt(0), l.toDouble(1));
                reads.idPaciente = id;
                reads.database = stamp;
            }
            control = StockControl{reads.managed, reads.tested};
            m_blisterNumberShown = reads.blisterNumber;
        }
    } catch (const DatabaseError& e) {
        reads.database.reset();
        readsFrom.reset();
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
    m_work = WorkGrid{
        false, id, fecha, semana, control.managed, control.tested, {}, {}, {}, m_patient->prefs.iCarporLote, {}, 0, 0};
    const QDate limite = fecha.addDays(7);
    const QString caducadoText = catText("MSG_MedicamentoCaducado", "Caducado");
    const QString cortoText = catText("MSG_MedicamentoInsuficiente", "Insuficiente");
    // What the patient's treatment line holds of a medication (Cantidad),
    // in counts of the dose's portion.
    const auto tratamiento = [&](int idMedicamento) -> double {
        if (!m_dm)
            return 0;
        if (reads.database) {
            // Every line was read with the patient: a medication on none
            // holds nothing.
            const auto known = reads.tratamiento.find(idMedicamento);
            return known != reads.tratamiento.end() ? known->second : 0.0;
        }
        try {
            const double cantidad =
                m_dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE idMedicamento = :m AND idPaciente = :p "
                                                "ORDER BY id LIMIT 1"),
                                 {{QStringLiteral("m"), idMedicamento}, {QStringLiteral("p"), id}})
                    .toDouble();
            return cantidad;
        } catch (const DatabaseError& e) {
            LogWrite(QStringLiteral(": ERROR: ") + e.text());
            readsFrom.reset(); // read again the next time
            return 0;
        }
    };
    for (const TDosisPtr& dp : r.Doses()) {
        const TDosis& d = *dp;
        m_work.rows.push_back(-1);
        m_work.inventario.push_back(0);
        m_work.built.push_back(d);
        const double earlier = earlierNeeds(id, d.idMedicamento, semana);
        const bool corto = control.tested
            && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlier > d.InventoryPills + 1e-9;
        const QDate cad = patientDoseDate(d.Caducidad);
        const bool caducado = cad.isValid() && cad < limite;
        const QDate fin = patientDoseDate(d.Ttrata_fin);
        if (!d.SPD || d.toma5) {
            // Outside the blister: listed on a double click of the row.
            QVariantMap o{{QStringLiteral("SPD"), QStringLiteral("NO")},
                          {QStringLiteral("Medicamento"), QString::number(d.idMedicamento) + u' ' + d.ProductName},
                          {QStringLiteral("Descripcion"), d.Descripcion},
                          // DOSIS reads as the labels print it.
                          {QStringLiteral("Posologia"), PosologiaLegible(d.PosologiaEtiqueta)},
                          {QStringLiteral("Toma5"), d.toma5},
                          {QStringLiteral("ICorrect"), true}};
            if (!d.Ttrata_fin.isEmpty() && fin.isValid() && fin.year() < 2500)
                o[QStringLiteral("TfinTrata")] = d.Ttrata_fin;
            if (d.toma5) {
                o[QStringLiteral("Posologia")] = QString::number(d.TotalPills) + QStringLiteral("  ")
                    + catText("STR_TOMAEXTRA", "TOMA EXTRA") + QStringLiteral(" (")
                    + PosologiaLegible(d.PosologiaEtiqueta) + u')';
                o[QStringLiteral("Carga")] = d.TotalPills;
            }
            if (m_patient->prefs.iDesInvenNoSPD == 1 || d.toma5) {
                if (caducado)
                    o[QStringLiteral("Estado")] = caducadoText;
                if (corto) {
                    o[QStringLiteral("ICorrect")] = false;
                    o[QStringLiteral("Estado")] = cortoText;
                }
            }
            m_otros.append(o);
            continue;
        }
        if (d.TotalPills < 1)
            continue;
        // What the treatment line still holds, less what earlier weeks of
        // the run take; nothing for a dose without a known lot.
        double inventario = 0;
        if (d.Lote != QLatin1String("???????")) {
            const double porcion = d.Porcion.toDouble();
            inventario = std::max(0.0, (porcion > 0 ? tratamiento(d.idMedicamento) / porcion : 0.0) - earlier);
        }
        m_work.inventario.back() = inventario;
        m_work.rows.back() = m_recargaGrid.rowCount();
        m_recargaGrid.appendValues(doseGridRow(d, inventario));
    }
    // Without a database nothing was read: nothing to read again either.
    m_work.database = m_dm ? readsFrom : std::optional<DatabaseStamp>(DatabaseStamp{});
    m_work.doses = m_recargaGrid.revision();
    m_work.others = m_otros.revision();
    emit dosesChanged();
}

void CategoryLoadController::DBGridPacientesDblClick(int row)
{
    if (refuse(RunCommand::ListDoubleClick))
        return;
    selectRow(row);
    if (m_otros.rowCount() > 0 && m_patient->hooks.nonBlisterable)
        m_patient->hooks.nonBlisterable(m_otros, QString());
}

void CategoryLoadController::DBGrid1DblClick(int row)
{
    if (m_patient->prefs.iGestionarInventario == 0 || !m_patient->hooks.editStock || row < 0
        || row >= m_recargaGrid.rowCount() || m_selected < 0 || refuse(RunCommand::ListDoubleClick))
        return;
    if (profile == 2) {
        warn(catText("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
        return;
    }
    const int id = m_pacientes.value(m_selected, QStringLiteral("IdPaciente")).toInt();
    const QDate fecha = m_pacientes.value(m_selected, QStringLiteral("FechaCarga")).toDate();
    const int idMedicamento = m_recargaGrid.value(row, QStringLiteral("IDMedicamentoT")).toInt();
    m_patient->unhookMachine();
    m_patient->hooks.editStock(id, idMedicamento);
    m_patient->hookMachine();
    // Every week of that patient again, with the stock as it is now; the
    // needs of the other patients stay as planned.
    m_planBasis.reset();
    try {
        m_planning = true;
        for (auto it = m_gastoPorSemana.begin(); it != m_gastoPorSemana.end();)
            it = it->first.first == id ? m_gastoPorSemana.erase(it) : std::next(it);
        for (int r = m_gasto.rowCount() - 1; r >= 0; --r)
            if (m_gasto.value(r, QStringLiteral("IDPaciente")).toInt() == id)
                m_gasto.remove(r);
        indexNeeds();
        std::vector<std::pair<QDate, int>> semanas;
        for (int r = 0; r < m_pacientes.rowCount(); ++r)
            if (m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt() == id)
                semanas.emplace_back(m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate(),
                                     m_pacientes.value(r, QStringLiteral("Semana")).toInt());
        std::sort(semanas.begin(), semanas.end());
        for (const auto& [f, semana] : semanas) {
            const int r = rowOf(id, f);
            if (r >= 0 && !PrepararRecargaPaciente(r, id, f, semana))
                m_plans.erase({id, f.toJulianDay()});
        }
    } catch (const DatabaseError& e) {
        fail(e.text());
    }
    m_planning = false;
    emit rowsChanged();
    selectRow(rowOf(id, fecha));
    const int back = m_recargaGrid.locate(QStringLiteral("IDMedicamentoT"), {idMedicamento});
    m_doseRow = back >= 0 ? back : 0;
    emit dosesChanged();
}

} // namespace qorv
