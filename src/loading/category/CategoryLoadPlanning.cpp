// The category load's planning: its patients read, the blisters of each
// worked out with the needs of earlier weeks, and the load calculated.
#include "loading/category/CategoryLoad.h"
#include "loading/screens/PlanProblems.h"
#include "loading/shared/LoadPeriodStore.h"

#include "loading/category/CategoryLoadDetail.h"
#include "loading/patient/PatientLoadDetail.h"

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

// Puts the screen back to an unplanned list and picks the default period; nothing is calculated
// here, so CalcularCargas has to follow, as in Nueva1Click. One-patient mode sets four weeks,
// while category mode leaves m_weeks as it was and also gathers the earlier start dates, newest
// first.
void CategoryLoadController::FormShow()
{
    m_planned = false;
    m_pacientes.emptyDataSet();
    m_anteriores.clear();
    // The start screen's category panel depends on the version read here:
    // a run from the category must leave it known, as a patient's run does.
    LeerVersionMaquina(m_machine);
    if (!m_dm)
        return;
    // In one-patient mode the patient's own next date wins over the
    // category's.
    if (m_onePatient) {
        // This branch returns before the fallback to today at the end, so an invalid date stays in
        // m_start until CalcularCargas replaces it.
        m_start = nextDateOfPatient(m_onePatient);
        m_weeks = QStringLiteral("4");
        return;
    }
    try {
        m_start = UICalcFechaCarga(*m_dm, m_categoria, today());
        QSqlQuery q = runQuery(m_dm->mainDb(),
                               QStringLiteral("SELECT DISTINCT r.FechaInicio FROM Recarga r JOIN Paciente p "
                                              "ON p.idPaciente = r.idPaciente WHERE p.CodCategoria = :c "
                                              "AND p.FechaUltimaCargaRealizada IS NOT NULL ORDER BY 1 DESC"),
                               {{QStringLiteral("c"), m_categoria}});
        while (q.next())
            if (const QDate d = dbToDate(q.value(0)); d.isValid())
                m_anteriores << d;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        // The try covers both reads: a failure while listing the earlier starts also replaces a
        // start date already worked out.
        m_start = today();
    }
    if (!m_start.isValid())
        m_start = today();
}

void CategoryLoadController::NSemChange(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    bool ok = false;
    weeks.trimmed().toInt(&ok);
    // The text is kept even when it is not a number, and only a number starts the calculation, so
    // a half-typed entry raises no message. A zero does parse and is turned down by
    // CalcularCargas.
    m_weeks = weeks;
    if (ok)
        CalcularCargas();
}

bool CategoryLoadController::choosePreviousStart(const QDate& d)
{
    if (!d.isValid() || refuse(RunCommand::ChangePeriod))
        return false;
    m_start = d;
    bool ok = false;
    // Empty, non-numeric, zero and negative counts all become 1, since CalcularCargas would refuse
    // them; "3" stays as it is.
    if (m_weeks.trimmed().toInt(&ok) < 1 || !ok)
        m_weeks = QStringLiteral("1");
    return CalcularCargas();
}

void CategoryLoadController::Nueva1Click()
{
    // FormShow empties the list without asking, so the refusal must come before it.
    if (refuse(RunCommand::ChangePeriod))
        return;
    FormShow();
    CalcularCargas();
}

// Sums what the same patient needs of the same medicine in the weeks before this one. With 7
// planned in week 0 and 7 in week 1, week 2 gets 14 and week 0 gets 0. The patient is part of the
// key, so one patient's needs never count against another's stock.
double CategoryLoadController::earlierNeeds(int idPaciente, int idMedicamento, int semana) const
{
    const auto it = m_gastoPorSemana.find({idPaciente, idMedicamento});
    if (it == m_gastoPorSemana.end())
        return 0;
    double sum = 0;
    for (const auto& [s, cantidad] : it->second)
        if (s < semana)
            sum += cantidad;
    return sum;
}

// Keeps the same needs in two forms: m_gastoPorSemana, which earlierNeeds sums, and the m_gasto
// table with one row per patient, medicine and week. Two doses of one medicine with 7 pills at a
// portion of 0.5 append a row of 3.5 and then raise it to 7.
void CategoryLoadController::addNeeds(int idPaciente, int semana, const TRecarga& plan)
{
    for (const TDosisPtr& d : plan.Doses()) {
        const double n = std::max(0, d->TotalPills) * d->Porcion.toDouble();
        m_gastoPorSemana[{idPaciente, d->idMedicamento}][semana] += n;
        // The row is found by its key, not by reading the table through:
        // the table grows with every patient-week planned.
        const auto [fila, nueva] = m_gastoFila.try_emplace({idPaciente, d->idMedicamento, semana}, -1);
        // A new key holds -1 only until append gives the real row number; a known key already
        // points at its row.
        if (!nueva)
            m_gasto.setValue(fila->second, QStringLiteral("Cantidad"),
                             m_gasto.value(fila->second, QStringLiteral("Cantidad")).toDouble() + n);
        else
            fila->second = m_gasto.append({{QStringLiteral("IDPaciente"), idPaciente},
                                           {QStringLiteral("IdMedicamento"), d->idMedicamento},
                                           {QStringLiteral("Semana"), semana},
                                           {QStringLiteral("Cantidad"), n}});
    }
}

// Rebuilds the key-to-row index from the table. The index stores row positions, so once rows of
// m_gasto move or go, addNeeds would add to the wrong row until this has run. The sums in
// m_gastoPorSemana are not touched.
void CategoryLoadController::indexNeeds()
{
    m_gastoFila.clear();
    for (int r = 0; r < m_gasto.rowCount(); ++r)
        m_gastoFila[{m_gasto.value(r, QStringLiteral("IDPaciente")).toInt(),
                     m_gasto.value(r, QStringLiteral("IdMedicamento")).toInt(),
                     m_gasto.value(r, QStringLiteral("Semana")).toInt()}] = r;
}

// Plans one patient-week into an existing row: state, text and Icorrect flag go to the row, the
// needs to the later weeks' sums and the plan to m_plans. False means there is nothing to fill and
// nothing to report, and the caller then removes the row.
bool CategoryLoadController::PrepararRecargaPaciente(int row, int idPaciente, const QDate& fecha, int semana)
{
    // The date is half of the key rowOf searches by, and the caller appends the row without it.
    m_pacientes.setValue(row, QStringLiteral("FechaCarga"), fecha);
    m_dm->Paciente_SelByID(QString::number(idPaciente));
    m_dm->setIdPacienteActivo(idPaciente);
    // Remembers which loads covered these seven days at planning time. The run compares against
    // them later to tell a load stored meanwhile at another workstation. It is noted before the
    // early return, so completed weeks have it too.
    m_cargasVistas[{idPaciente, fecha.toJulianDay()}] = IdsCargasQueCubren(m_dm->mainDb(), idPaciente, fecha,
                                                                           fecha.addDays(6), 0);
    const SavedWeek saved = SemanaGuardada(*m_dm, idPaciente, fecha);
    // A completed week leaves here with no plan stored and no needs added, so plan() gives null
    // for it and later weeks do not count its pills.
    if (saved.complete()) {
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
        m_pacientes.setValue(row, QStringLiteral("Icorrect"), true);
        return true;
    }
    const StockControl control = stockControlOf(*m_dm, idPaciente);
    const bool conInventario = control.managed;
    const bool stockTest = control.tested;
    auto plan = std::make_unique<TRecarga>();
    ActualizarInventario(*m_dm, idPaciente, fecha);
    const PlanOutcome outcome = RecargaGetFromInventario(*m_dm, *plan, fecha, fecha.addDays(6), 0);
    // A line left out keeps the patient-week listed, marked and not filled:
    // never a week without treatment nor a blister short of a medicine.
    if (!outcome.problems.empty())
        m_lineasNoPlanificadas += lineasNoPlanificadas(
            outcome.problems,
            m_pacientes.value(row, QStringLiteral("RefPaciente")).toString() + u' '
                + m_pacientes.value(row, QStringLiteral("Nombre")).toString() + QStringLiteral(" (")
                + fecha.toString(QStringLiteral("dd/MM/yyyy")) + u')');
    plan->idPaciente = idPaciente;
    plan->FechaInicio = fecha;
    plan->FechaFin = fecha.addDays(6);
    plan->NumerarBlisters(LimiteMedicamentosBlister(
        m_dm->fgleerdato(QStringLiteral("SELECT NumMediporBlister FROM Paciente WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), idPaciente}})));
    if (plan->DosisCount() == 0 && outcome.problems.empty())
        return false;
    // p is the mode the row will show, q its Icorrect flag and m its text. Doses are walked in
    // order and a later finding overwrites an earlier one.
    int p = 0;
    bool q = true;
    QString m;
    // The first day after the week. For a week starting on 1 March it is 8 March: an expiry of 7
    // March is caught, one of 8 March is not.
    const QDate limite = fecha.addDays(7);
    // Compares this dose plus the earlier weeks' needs with the stock. With 14 pills at 0.5 and 7
    // needed earlier the sum is 14: a stock of 14 is enough, 13.5 is short. The small margin keeps
    // rounding of fractional portions from reading as a shortage.
    const auto stockShort = [&](const TDosis& d) {
        return stockTest
            && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlierNeeds(idPaciente, d.idMedicamento, semana)
            > d.InventoryPills + 1e-9;
    };
    for (const TDosisPtr& dp : plan->Doses()) {
        const TDosis& d = *dp;
        const QDate cad = patientDoseDate(d.Caducidad);
        if (d.SPD && !d.toma5) {
            // These tests are not exclusive and the last that applies wins: a dose both expired
            // and short reads "Insuficiente".
            if (cad.isValid() && cad < limite) {
                p = 5, q = false, m = catText("MSG_MedicamentoCaducado", "Caducado");
            }
            if (d.Mode == dm_error) {
                p = 5, q = false, m = TextoEstadoDosis(dm_error, conInventario);
            }
            if (d.Mode == dm_error_spd) {
                p = 8, q = false, m = catText("MSG_MedicamentoSPDNodefinido", "SPD mal");
            }
            if (stockShort(d)) {
                p = 5, q = false, m = catText("MSG_MedicamentoInsuficiente", "Insuficiente");
            }
        } else if (m_patient->prefs.iDesInvenNoSPD == 1 || d.toma5) {
            // Outside the blister a problem only warns.
            if ((cad.isValid() && cad < limite) || d.Mode == dm_error || stockShort(d)) {
                // A warning never replaces state 5 and leaves q alone, so by itself it does not
                // mark the row incorrect.
                if (p != 5) {
                    m = catText("CAPTION_AVISO", "AVISO") + QStringLiteral(" !!!");
                    p = 0;
                }
            }
            if (p == 5)
                m += QStringLiteral("  (**)");
        }
    }
    // Without managed stock, state 5 does not hold the row back. The text in m stays, so the row
    // can still read "Caducado".
    if (p == 5 && !control.managed) {
        q = true;
        p = 0;
    }
    // Placed after the dose loop, whose findings would otherwise overwrite it.
    if (!outcome.problems.empty()) {
        p = 8, q = false, m = catText("MSG_MedicamentoSPDNodefinido", "SPD mal");
    }
    const int code = CodigoEstadoDosis(enum_DispenserMode(p), conInventario || p != 5);
    m_pacientes.setValue(row, QStringLiteral("Icorrect"), q);
    m_pacientes.setValue(row, QStringLiteral("Estado"),
                         m.isEmpty() ? TextoEstadoDosis(enum_DispenserMode(p), conInventario) : m);
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), code);
    if (saved.saved > 0 && !m_patient->remembersWeek(idPaciente, fecha)) {
        // Part of the week is saved and nothing here knows which doses:
        // filling it again could put them in twice.
        m_pacientes.setValue(row, QStringLiteral("Estado"),
                             catText("MSG_SEMANA_INCOMPLETA", "Incompleta")
                                 + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
        // The run takes only rows with code 0, so 255 makes it pass this week over, whatever state
        // was worked out above.
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 255);
        m_pacientes.setValue(row, QStringLiteral("Icorrect"), false);
    }
    // Must come before the plan is moved into m_plans. Needs are added even for a week found
    // short, so the weeks after it still count them.
    addNeeds(idPaciente, semana, *plan);
    m_plans[{idPaciente, fecha.toJulianDay()}] = std::move(plan);
    return true;
}

// Combines SQLite's count of this connection's own changes with data_version, which moves on
// commits by other connections, and the schema version; neither of the first two would notice the
// other's changes.
CategoryLoadController::DatabaseStamp CategoryLoadController::databaseStamp() const
{
    // Asked several times for every blister: read by position, on the
    // statement the connection keeps.
    DatabaseStamp s;
    static const QString sql = QStringLiteral("SELECT total_changes(), (SELECT data_version FROM pragma_data_version), "
                                              "(SELECT schema_version FROM pragma_schema_version)");
    SqliteStatement q = SqliteStatement::kept(m_dm->mainDb(), sql);
    if (q.next()) {
        s.changes = q.int64Value(0);
        s.dataVersion = q.int64Value(1);
        s.schemaVersion = q.int64Value(2);
        // Ends the read at once, since a kept statement left on its row would hold the read
        // transaction open.
        q.reset();
    }
    return s;
}

// Gathers the inputs that decide whether a planned list still holds. A new input to the planning
// has to be added here too, or CalcularCargas would keep an outdated list. Today's date is
// included, so yesterday's list is planned again.
CategoryLoadController::PlanBasis CategoryLoadController::planBasis() const
{
    PlanBasis b;
    b.database = databaseStamp();
    b.start = m_start;
    b.today = today();
    b.weeks = m_weeks;
    b.categoria = m_categoria;
    b.onePatient = m_onePatient;
    b.settings = LoadSettings::fromPreferences();
    b.desInvenNoSPD = m_patient->prefs.iDesInvenNoSPD;
    b.savedBlisters = m_patient->run().savedBlisters();
    b.period = m_patient->run().period();
    return b;
}

// Plans every active patient for each week of the period, or keeps the present list if its basis
// is unchanged. True means the calculation ran, not that all was read: after a database error the
// message is shown, the rows made so far stay and no basis is kept, so the next call plans anew.
bool CategoryLoadController::CalcularCargas()
{
    if (refuse(RunCommand::ChangePeriod) || m_planning || !m_dm)
        return false;
    bool ok = false;
    const int n = m_weeks.trimmed().toInt(&ok);
    if (!ok || n < 1) {
        fail(catText("ERR_SEMANAS_CARGA", "EL NUMERO DE SEMANAS DEBE SER UN NUMERO MAYOR QUE 0"));
        return false;
    }
    if (!m_start.isValid()) {
        try {
            m_start = UICalcFechaCarga(*m_dm, m_categoria, today());
        } catch (const DatabaseError&) {
            m_start = today();
        }
        if (!m_start.isValid())
            m_start = today();
    }
    // The list as last planned, when nothing it was planned from changed.
    std::optional<PlanBasis> basis;
    try {
        basis = planBasis();
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
    // FormShow clears m_planned after emptying the list, which forces a new plan even when the
    // basis would still match.
    const bool keep = m_planned && basis && m_planBasis && *basis == *m_planBasis;
    m_planBasis.reset();
    if (keep) {
        m_recargaGrid.emptyDataSet();
        m_work.valid = false;
        m_selected = -1;
        sortRows();
        m_planBasis = basis;
        step(CategoryRunEvent::Planned);
        emit rowsChanged();
        if (m_pacientes.rowCount() > 0)
            selectRow(0);
        return true;
    }
    bool planned = false;
    m_planning = true;
    m_lineasNoPlanificadas.clear();
    m_pacientes.emptyDataSet();
    m_pacientes.clearIndex();
    // The table, its row index and the weekly sums describe the same needs and must be emptied
    // together; old row numbers would point into a new table.
    m_gasto.emptyDataSet();
    m_gastoFila.clear();
    m_gastoPorSemana.clear();
    m_recargaGrid.emptyDataSet();
    m_work.valid = false;
    m_plans.clear();
    m_cargasVistas.clear();
    m_selected = -1;
    try {
        QString sql = QStringLiteral("SELECT idPaciente, refPaciente, Nombre, FechaAlta FROM Paciente ");
        QVariantMap params;
        if (m_onePatient) {
            sql += QStringLiteral("WHERE idPaciente = :id");
            params[QStringLiteral("id")] = m_onePatient;
        } else {
            sql += QStringLiteral("WHERE CodCategoria = :c");
            params[QStringLiteral("c")] = m_categoria;
        }
        sql += QStringLiteral(" AND iactivo = 1");
        QSqlQuery q = runQuery(m_dm->mainDb(), sql, params, false);
        struct Pac {
            int id;
            QString ref, nombre;
            QDate alta;
        };
        // Read in full before planning, which gives the total for the progress and leaves no query
        // half read while the planning uses the same database.
        std::vector<Pac> pacs;
        while (q.next())
            pacs.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), dbToDate(q.value(3))});
        const int steps = int(pacs.size()) * n;
        // Hides the member function step() inside this block; the calls to it stand outside the
        // try.
        int step = 0;
        if (progress)
            progress(0, steps);
        for (const Pac& pac : pacs) {
            for (int i = 0; i < n; ++i, ++step) {
                if (progress && step > 0)
                    progress(step, steps);
                const QDate semana = m_start.addDays(7 * i);
                // A patient registered after the week's first day is left out of that week only:
                // with weeks starting on the 1st and 8th and registration on the 5th, just the
                // second is planned.
                if (pac.alta.isValid() && pac.alta > semana)
                    continue;
                const int row = m_pacientes.append({{QStringLiteral("RefPaciente"), pac.ref},
                                                    {QStringLiteral("Nombre"), pac.nombre},
                                                    {QStringLiteral("IdPaciente"), pac.id},
                                                    {QStringLiteral("Semana"), i}});
                // The row has to exist beforehand because the planning writes its results into it.
                if (!PrepararRecargaPaciente(row, pac.id, semana, i))
                    m_pacientes.remove(row);
            }
        }
        planned = true;
    } catch (const DatabaseError& e) {
        fail(e.text());
    }
    if (progress)
        progress(0, 0);
    // Sorting changes row numbers, which is why the plans and the loads seen are keyed by patient
    // and date.
    sortRows();
    m_planning = false;
    m_planned = true;
    // Taken after the plan: its own writes (the lines' stock brought up to
    // date) are part of what it was made from.
    if (planned) {
        try {
            m_planBasis = planBasis();
        } catch (const DatabaseError& e) {
            LogWrite(QStringLiteral(": ERROR: ") + e.text());
        }
    }
    step(CategoryRunEvent::Planned);
    emit rowsChanged();
    if (m_pacientes.rowCount() > 0)
        selectRow(0);
    if (!m_lineasNoPlanificadas.isEmpty())
        fail(textoLineasNoPlanificadas(m_lineasNoPlanificadas));
    return true;
}

// The plan stays owned by m_plans, so the pointer is good only until the next full calculation
// clears it. Null for a completed week or one not planned.
const TRecarga* CategoryLoadController::plan(int idPaciente, const QDate& fecha) const
{
    const auto it = m_plans.find({idPaciente, fecha.toJulianDay()});
    return it == m_plans.end() ? nullptr : it->second.get();
}

// Gives the row's present position, to be looked up again after a sort; callers take a negative
// result as not found.
int CategoryLoadController::rowOf(int idPaciente, const QDate& fecha) const
{
    return m_pacientes.locate(QStringLiteral("IdPaciente;FechaCarga"), {idPaciente, fecha});
}

} // namespace qorv
