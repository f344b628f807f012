// The category load's machine run: its state, the start, the weeks of
// each patient in turn, the patient run followed, its end and cancel, and
// leaving the screen.
#include "loading/category/CategoryLoad.h"

#include "loading/category/CategoryLoadDetail.h"
#include "loading/patient/PatientLoadDetail.h"
#include "loading/shared/LoadPeriodStore.h"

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
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "machine/DispenserTcp.h"
#include "settings/PharmacyChecks.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace qorv {

namespace {

using S = CategoryRunState;
using E = CategoryRunEvent;

struct CategoryRunRow {
    S from;
    E event;
    S to;
    std::optional<usState> shown;
    bool stopped = false;
};

// Every move of a category run. What is not here is refused: a week's end
// after the run stopped, a second stop, the next week while a question
// holds it.
constexpr std::optional<usState> same;
const CategoryRunRow categoryRunTable[] = {
    {S::Idle, E::Start, S::BetweenWeeks, same},
    {S::Idle, E::Planned, S::Idle, usLoaded},
    {S::Idle, E::StoredAfterRun, S::Idle, usCompleted},

    {S::BetweenWeeks, E::WeekBegun, S::WeekInCourse, usStarted},
    {S::BetweenWeeks, E::NextWeekHeld, S::NextWeekHeld, same},
    {S::BetweenWeeks, E::Stop, S::Idle, usCanceled, true},
    {S::BetweenWeeks, E::Left, S::Idle, same},
    {S::BetweenWeeks, E::Failed, S::Idle, usCanceled},
    {S::BetweenWeeks, E::WeekRefused, S::Idle, same},
    {S::BetweenWeeks, E::Finished, S::Idle, same},

    {S::NextWeekHeld, E::QuestionClosed, S::BetweenWeeks, same},
    {S::NextWeekHeld, E::Stop, S::StopHeld, same},
    {S::NextWeekHeld, E::Left, S::Idle, same},

    {S::StopHeld, E::QuestionClosed, S::Idle, usCanceled, true},
    {S::StopHeld, E::Left, S::Idle, same},

    {S::WeekInCourse, E::WeekDone, S::BetweenWeeks, usCompleted},
    {S::WeekInCourse, E::WeekLeftOut, S::BetweenWeeks, same},
    {S::WeekInCourse, E::WeekCancelled, S::Idle, usCanceled},
    {S::WeekInCourse, E::Stop, S::StopAfterWeek, same},
    {S::WeekInCourse, E::Leave, S::Leaving, same},
    {S::WeekInCourse, E::Left, S::Idle, same},

    {S::StopAfterWeek, E::WeekDone, S::Idle, usCanceled, true},
    {S::StopAfterWeek, E::WeekLeftOut, S::Idle, usCanceled, true},
    {S::StopAfterWeek, E::WeekCancelled, S::Idle, usCanceled},
    {S::StopAfterWeek, E::Leave, S::Leaving, same},
    {S::StopAfterWeek, E::Left, S::Idle, same},

    // Leaving: the week's end, whatever it is, ends the run; the screen
    // goes and says nothing more.
    {S::Leaving, E::WeekDone, S::Idle, usCompleted},
    {S::Leaving, E::WeekLeftOut, S::Idle, same},
    {S::Leaving, E::WeekCancelled, S::Idle, usCanceled},
    {S::Leaving, E::Left, S::Idle, same},
};

} // namespace

std::optional<CategoryRunStep> categoryRunStep(CategoryRunState state, CategoryRunEvent event)
{
    for (const CategoryRunRow& row : categoryRunTable)
        if (row.from == state && row.event == event)
            return CategoryRunStep{row.to, row.shown, row.stopped};
    return std::nullopt;
}

const char* categoryRunStateName(CategoryRunState state)
{
    switch (state) {
    case S::Idle:
        return "idle";
    case S::BetweenWeeks:
        return "between weeks";
    case S::NextWeekHeld:
        return "next week held";
    case S::WeekInCourse:
        return "week in course";
    case S::StopAfterWeek:
        return "stop after the week";
    case S::StopHeld:
        return "stop held";
    case S::Leaving:
        return "leaving";
    }
    return "?";
}

const char* categoryRunEventName(CategoryRunEvent event)
{
    switch (event) {
    case E::Start:
        return "start";
    case E::WeekBegun:
        return "week begun";
    case E::WeekDone:
        return "week done";
    case E::WeekLeftOut:
        return "week left out";
    case E::WeekCancelled:
        return "week cancelled";
    case E::NextWeekHeld:
        return "next week held";
    case E::QuestionClosed:
        return "question closed";
    case E::Stop:
        return "stop";
    case E::Leave:
        return "leave";
    case E::Left:
        return "left";
    case E::Failed:
        return "failed";
    case E::WeekRefused:
        return "week refused";
    case E::Finished:
        return "finished";
    case E::StoredAfterRun:
        return "stored after the run";
    case E::Planned:
        return "planned";
    }
    return "?";
}

bool CategoryLoadController::step(CategoryRunEvent event)
{
    const std::optional<CategoryRunStep> next = categoryRunStep(m_run, event);
    if (!next) {
        LogWrite(QStringLiteral(": CATEGORIA: %1 refused while %2")
                     .arg(QLatin1String(categoryRunEventName(event)), QLatin1String(categoryRunStateName(m_run))));
        return false;
    }
    const bool wasRunning = running();
    m_run = next->next;
    if (next->shown)
        m_state = *next->shown;
    if (wasRunning != running())
        runToggled(running());
    emit runChanged();
    if (next->stopped)
        tellStopped();
    return true;
}

bool CategoryLoadController::stopRequested() const
{
    return m_run == S::StopAfterWeek || m_run == S::StopHeld || m_run == S::Leaving;
}

bool CategoryLoadController::weekInCourse() const
{
    return m_run == S::WeekInCourse || m_run == S::StopAfterWeek || m_run == S::Leaving;
}

QString CategoryLoadController::statusCaption() const
{
    return VistaEstado(m_state, false).caption;
}

void CategoryLoadController::runToggled(bool on)
{
    ++m_epoch;
    m_planBasis.reset(); // a run changes the list's states: planned anew after it
    if (!on) {
        m_patient->runChecked.reset();
        // A blister left on the machine to this workstation's note (its
        // end unknown as the screen went) keeps its week held.
        if (!m_patient->run().active())
            m_patient->liberarSemanasEnCurso();
        releaseMachine(m_machine.data(), this);
    }
    if (lock)
        lock(on);
}

void CategoryLoadController::InicioClick()
{
    if (refuse(RunCommand::Start))
        return;
    m_completados.clear();
    m_told.clear();
    // What the pharmacist saw planned: a week stored at another workstation
    // since then reads "Cargada en otro puesto", and is said, not
    // "Completado".
    const auto vistasAntes = m_cargasVistas;
    if (!CalcularCargas())
        return;
    {
        QStringList dichas;
        for (int r = 0; r < m_pacientes.rowCount(); ++r) {
            if (m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() != 2)
                continue;
            const int id = m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt();
            const QDate fecha = m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate();
            const auto antes = vistasAntes.find({id, fecha.toJulianDay()});
            if (antes == vistasAntes.end())
                continue;
            std::vector<StoredLoad> nuevas;
            try {
                nuevas = CargasNuevas(CargasQueCubrenPeriodo(m_dm->mainDb(), id, fecha, fecha.addDays(6), 0),
                                      antes->second);
            } catch (const DatabaseError& e) {
                fail(e.text());
                return;
            }
            if (!nuevas.empty())
                dichas << weekLoadedElsewhere(r, nuevas);
        }
        // Said as the run starts, not in a box it would wait on: the
        // others are filled.
        if (!dichas.isEmpty()) {
            emit rowsChanged();
            for (const QString& d : std::as_const(dichas))
                say(d);
        }
    }
    if (m_start < today()) {
        fail(catText("ERR_FECHA_INFERIORHOY", "LA FECHA NO PUEDE SER MENOR QUE HOY"));
        return;
    }
    // Every patient-week of the period already loaded (a run that ended, or
    // all of them loaded before): nothing goes to the machine, and the
    // pharmacist is told rather than left before a screen that did nothing.
    {
        bool pending = false;
        for (int r = 0; r < m_pacientes.rowCount() && !pending; ++r)
            pending = m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() == 0;
        if (!pending) {
            warn(catText("MSG_SIN_SEMANAS_PENDIENTES",
                         "NO HAY NINGUNA SEMANA DE PACIENTE PENDIENTE DE CARGA EN ESTE PERIODO"));
            return;
        }
    }
    for (int r = 0; r < m_pacientes.rowCount(); ++r) {
        if (m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() != 0)
            continue;
        const TRecarga* p = plan(m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt(),
                                 m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate());
        if (p && std::any_of(p->Doses().begin(), p->Doses().end(), [](const TDosisPtr& d) {
                return d->SPD && !d->toma5 && d->Mode == dm_error_spd;
            })) {
            fail(catText("ERR_MEDICAMENTOS_MAL_DEFINIDO", "TRATAMIENTO DE MEDICAMENTO MAL DEFINIDO"));
            return;
        }
    }
    // One exchange file for the run. A run that takes up a category already
    // partly loaded never deletes an earlier file: it writes a new one.
    const int semanas = m_weeks.trimmed().toInt();
    const QString folder = m_patient->prefs.HDMIDir.trimmed().isEmpty() ? programFolder()
                                                                        : m_patient->prefs.HDMIDir.trimmed();
    QString file = QDir(folder).filePath(NombreFicheroCategoria(m_start, semanas));
    // Taken up again: some week of the run has saved blisters already (a
    // whole week, or a cancelled one's first blisters).
    bool resumed = false;
    try {
        for (int r = 0; r < m_pacientes.rowCount() && !resumed; ++r)
            resumed = m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() == 2
                || SemanaGuardada(*m_dm, m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt(),
                                  m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate())
                        .saved
                    > 0;
    } catch (const DatabaseError& e) {
        fail(e.text());
        return;
    }
    if (m_patient->exchangeMode() && QFile::exists(file)) {
        if (!resumed) {
            QFile::remove(file);
        } else {
            const QString base = file.chopped(5);
            for (int i = 2; QFile::exists(file); ++i)
                file = base + QStringLiteral("_%1.Qorv").arg(i);
        }
    }
    // The machine is checked once for the whole run; each blister then
    // takes these readings (the hand and exchange runs keep the last ones).
    // Whether the machine fills is what it answers now, not what the
    // indicator showed last.
    if (m_machine)
        m_patient->setUI_DispenserConectado(m_machine->IsAlive());
    if (m_patient->tipoCarga() != 1) {
        int humedad = 0, temperatura = 0;
        if (m_patient->ComprobarMaquinaParaCargar(humedad, temperatura))
            return;
        m_humedad = humedad;
        m_temperatura = temperatura;
    }
    m_exchangeFile = file;
    m_patient->runExchangeFile = file;
    if (m_patient->exchangeMode()) {
        const bool go = m_patient->hooks.confirm
            && m_patient->hooks.confirm(
                catText("MSG_INICIO_CARGA_MANUAL_HDMI", "Este proceso generará un fichero de exportacion tipo Qorv"));
        if (!go)
            return;
    }
    // From here to the run's end the machine is this run's, the pauses
    // between patient-weeks included: the console's service and the other
    // screens wait. The start checks ran the event loop: another run may
    // have taken it meanwhile.
    if (m_machine && m_patient->tipoCarga() == 0 && !m_patient->exchangeMode()
        && !claimMachine(m_machine.data(), this)) {
        fail(catText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
        return;
    }
    m_patient->runChecked = PatientLoadController::RunStartChecks{m_humedad, m_temperatura};
    m_current.reset();
    step(CategoryRunEvent::Start);
    nextWeek();
}

bool CategoryLoadController::waitForMachineIdle()
{
    // From the second patient-week on the machine must be back at mode 0;
    // the wait is bounded like every machine wait.
    if (!m_machine || m_patient->tipoCarga() == 1 || m_patient->exchangeMode())
        return true;
    const quint64 epoch = m_epoch;
    QDeadlineTimer deadline(m_patient->timing.machineWaitMs);
    while (m_machine && m_machine->Mode() != dm_init) {
        if (deadline.hasExpired() || epoch != m_epoch)
            break;
        if (m_machine->vuPC >= 2) {
            enum_DispenserMode s = dm_init;
            m_machine->Getstatus(s);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // A machine that answered idle is not kept waiting for the pause.
        if (!m_machine || m_machine->Mode() == dm_init)
            break;
        QThread::msleep(10);
    }
    return m_machine && m_machine->Mode() == dm_init && epoch == m_epoch;
}

void CategoryLoadController::nextWeek()
{
    if (m_run != CategoryRunState::BetweenWeeks)
        return;
    if (m_asking > 0) {
        // A question about stopping the run is open: the next week waits.
        step(CategoryRunEvent::NextWeekHeld);
        return;
    }
    int row = -1;
    for (int r = 0; r < m_pacientes.rowCount() && row < 0; ++r) {
        if (m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() != 0)
            continue;
        // A week with saved blisters is filled on only while the patient
        // load still knows which doses they hold; once it has taken another
        // week it would plan the whole week again: passed over, as after a
        // restart.
        const int id = m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt();
        const QDate fecha = m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate();
        SavedWeek saved;
        try {
            saved = m_dm ? SemanaGuardada(*m_dm, id, fecha) : SavedWeek{};
        } catch (const DatabaseError& e) {
            fail(e.text());
            step(CategoryRunEvent::Failed);
            return;
        }
        if (saved.saved > 0 && !m_patient->remembersWeek(id, fecha)) {
            // Stored at another workstation since the list was planned:
            // said so, never read as this run's own work.
            std::vector<StoredLoad> nuevas;
            if (const auto vistas = m_cargasVistas.find({id, fecha.toJulianDay()}); vistas != m_cargasVistas.end()) {
                try {
                    nuevas = CargasNuevas(CargasQueCubrenPeriodo(m_dm->mainDb(), id, fecha, fecha.addDays(6), 0),
                                          vistas->second);
                } catch (const DatabaseError& e) {
                    fail(e.text());
                    step(CategoryRunEvent::Failed);
                    return;
                }
            }
            if (!nuevas.empty()) {
                const QString dicho = weekLoadedElsewhere(r, nuevas);
                emit rowsChanged();
                say(dicho);
                continue;
            }
            m_pacientes.setValue(r, QStringLiteral("Estado"),
                                 catText("MSG_SEMANA_INCOMPLETA", "Incompleta")
                                     + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
            m_pacientes.setValue(r, QStringLiteral("EstadoCode"), 255);
            m_pacientes.setValue(r, QStringLiteral("Icorrect"), false);
            LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2 partly saved, passed over")
                         .arg(id)
                         .arg(fecha.toString(Qt::ISODate)));
            continue;
        }
        row = r;
    }
    if (row < 0)
        return endRun();
    const int id = m_pacientes.value(row, QStringLiteral("IdPaciente")).toInt();
    const QDate fecha = m_pacientes.value(row, QStringLiteral("FechaCarga")).toDate();
    if (m_current && !waitForMachineIdle()) {
        if (m_run == CategoryRunState::BetweenWeeks) {
            fail(catText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
            step(CategoryRunEvent::Failed);
        }
        return;
    }
    // The wait ran the event loop: the run may have been stopped, left or
    // held meanwhile.
    if (m_run != CategoryRunState::BetweenWeeks)
        return;
    m_current = std::make_pair(id, fecha);
    m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCargando", "Cargando"));
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 1);
    m_selected = row;
    emit rowsChanged();
    if (LogEnabled())
        LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2").arg(id).arg(fecha.toString(Qt::ISODate)));
    if (!m_patient->takePatientWeek(id, fecha, m_pacientes.value(row, QStringLiteral("Nombre")).toString())) {
        step(CategoryRunEvent::WeekRefused);
        return;
    }
    if (const auto vistas = m_cargasVistas.find({id, fecha.toJulianDay()}); vistas != m_cargasVistas.end())
        m_patient->setLoadsSeen(vistas->second);
    // The run opens this patient's data: the access log says so, under the
    // patient now selected.
    RegistrarLOPD(catText("CAPTION_LOPD_CATEGORIA_CARGAS", "CATEGORIA CARGAS"), eConsulta, eAceptado);
    step(CategoryRunEvent::WeekBegun);
    m_patient->InicioClick();
    if (!m_patient->run().active())
        onPatientRunChanged();
}

void CategoryLoadController::onPatientRunChanged()
{
    if (!weekInCourse() || m_patient->run().active() || !m_current)
        return;
    const auto [id, fecha] = *m_current;
    const int row = rowOf(id, fecha);
    // A week loaded at another workstation since the list was planned, or in
    // course at another desk, is left to it (the pharmacist was told where);
    // a patient deleted meanwhile gets nothing: nothing of it was filled
    // here and the run goes on with the next patient-week.
    const bool loadedElsewhere = m_patient->periodLoadedElsewhere();
    const bool deleted = m_patient->patientDeletedMeanwhile();
    if (loadedElsewhere || deleted || m_patient->periodInCourseElsewhere()) {
        if (row >= 0) {
            m_pacientes.setValue(row, QStringLiteral("Estado"),
                                 deleted ? catText("MSG_PACIENTE_ELIMINADO", "Paciente eliminado")
                                     : loadedElsewhere
                                     ? catText("MSG_SEMANA_CARGADA_OTRO_PUESTO", "Cargada en otro puesto")
                                     : catText("MSG_SEMANA_EN_CURSO_OTRO_PUESTO", "En curso en otro puesto"));
            m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 255);
            m_pacientes.setValue(row, QStringLiteral("Icorrect"), false);
        }
        emit rowsChanged();
        goOnAfterWeek(CategoryRunEvent::WeekLeftOut);
        return;
    }
    const bool done = m_dm && SemanaGuardada(*m_dm, id, fecha).complete();
    if (done) {
        if (row >= 0) {
            m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
            m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
        }
        m_completados << id;
        emit rowsChanged();
        goOnAfterWeek(CategoryRunEvent::WeekDone);
        return;
    }
    // Cancelled, refused or left: the week is pending again and the run stops.
    if (row >= 0) {
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoPendiente", "Pendiente"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 0);
    }
    step(CategoryRunEvent::WeekCancelled);
    emit rowsChanged();
}

QString CategoryLoadController::weekLoadedElsewhere(int row, const std::vector<StoredLoad>& cargas)
{
    const int id = m_pacientes.value(row, QStringLiteral("IdPaciente")).toInt();
    const QDate fecha = m_pacientes.value(row, QStringLiteral("FechaCarga")).toDate();
    LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2 stored at another workstation meanwhile")
                 .arg(id)
                 .arg(fecha.toString(Qt::ISODate)));
    m_pacientes.setValue(row, QStringLiteral("Estado"),
                         catText("MSG_SEMANA_CARGADA_OTRO_PUESTO", "Cargada en otro puesto"));
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 255);
    m_pacientes.setValue(row, QStringLiteral("Icorrect"), false);
    return TextoPeriodoCargadoEnOtroPuesto(m_pacientes.value(row, QStringLiteral("Nombre")).toString(), fecha,
                                           fecha.addDays(6), cargas, false, true);
}

void CategoryLoadController::showSavedWeek(int idPaciente, const QDate& fecha)
{
    const int row = rowOf(idPaciente, fecha);
    if (row < 0 || !m_dm)
        return;
    SavedWeek saved;
    try {
        saved = SemanaGuardada(*m_dm, idPaciente, fecha);
    } catch (const DatabaseError& e) {
        fail(e.text());
        return;
    }
    if (saved.complete()) {
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
    } else if (saved.saved > 0) {
        m_pacientes.setValue(row, QStringLiteral("Estado"),
                             catText("MSG_SEMANA_INCOMPLETA", "Incompleta")
                                 + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 255);
        m_pacientes.setValue(row, QStringLiteral("Icorrect"), false);
    }
    emit rowsChanged();
}

void CategoryLoadController::endRun()
{
    step(CategoryRunEvent::Finished);
    m_current.reset();
    // The last week filled stays shown: its medicines as the last blister
    // left them, DISPONIBLE what their treatment lines hold after the load.
    if (m_selected >= 0 && m_selected < m_pacientes.rowCount()
        && m_pacientes.value(m_selected, QStringLiteral("EstadoCode")).toInt() == 2
        && m_patient->recarga().DosisCount() > 0)
        MostrarDosis(m_patient->recarga(), m_pacientes.value(m_selected, QStringLiteral("IdPaciente")).toInt(),
                     m_pacientes.value(m_selected, QStringLiteral("FechaCarga")).toDate(),
                     m_pacientes.value(m_selected, QStringLiteral("Semana")).toInt());
    // The state is the last blister's: a run that filled nothing (an empty
    // category, or every week loaded already) must not read "completed".
    // The connection indicator follows the machine again.
    m_patient->setConnectionPoll(true);
    if (m_patient->prefs.Pais == QLatin1String("3") && !m_completados.isEmpty() && marChart && m_dm) {
        // One chart per patient, however many of his weeks the run filled.
        MemTable pacientes, chart;
        CreateListaPacientes(pacientes);
        CreateMarChart(chart);
        QList<int> seen;
        for (int id : std::as_const(m_completados)) {
            if (seen.contains(id))
                continue;
            seen << id;
            pacientes.append({{QStringLiteral("IDPaciente"), id}});
        }
        try {
            CalcularTomasPaciente(*m_dm, pacientes, m_start, chart, today());
        } catch (const DatabaseError& e) {
            fail(e.text());
        }
        if (chart.rowCount() > 0)
            marChart(chart);
    }
    if (m_patient->exchangeMode() && m_patient->hooks.warning)
        m_patient->hooks.warning(catText("MSG_FIN_CARGA_MANUAL", "Carga Realizada Completamente"));
    LogWrite(QStringLiteral(": CATEGORIA: run ended, %1 patient-weeks completed").arg(m_completados.size()));
}

void CategoryLoadController::questionClosed()
{
    if (--m_asking > 0 || (m_run != CategoryRunState::NextWeekHeld && m_run != CategoryRunState::StopHeld))
        return;
    // From the event loop: the question's handler returns first.
    const quint64 epoch = m_epoch;
    QTimer::singleShot(0, this, [this, epoch] {
        if (epoch != m_epoch || m_asking > 0 || m_patient->run().active())
            return;
        if (step(CategoryRunEvent::QuestionClosed))
            nextWeek();
    });
}

void CategoryLoadController::Cancelar1Click()
{
    if (refuse(RunCommand::Stop))
        return;
    // While the question is open the run holds: the blister on the machine
    // ends as it would, but no other blister nor patient-week goes out
    // before the answer.
    ++m_asking;
    m_patient->holdRun();
    const auto released = qScopeGuard([this] {
        m_patient->releaseRun();
        questionClosed();
    });
    const RunState state = m_patient->run().state();
    switch (state) {
    case RunState::Idle: {
        // Between two patient-weeks: nothing is on the machine.
        if (!running())
            return;
        const quint64 epoch = m_epoch;
        if (m_patient->hooks.confirm
            && !m_patient->hooks.confirm(
                catText("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
            return;
        if (epoch == m_epoch && running() && !m_patient->run().active())
            step(CategoryRunEvent::Stop);
        return;
    }
    case RunState::Preparing:
    case RunState::Between:
    case RunState::Filling: {
        // The patient load asks; it stops the run before the next blister
        // (or tells the machine to cancel the one it fills). Should the
        // blister be closed meanwhile, it is saved and nothing follows.
        if (!m_patient->Cancelar1Click())
            return;
        // Already stopping, a machine that goes on filling was told again.
        if (running() && !stopRequested())
            step(CategoryRunEvent::Stop);
        if (m_patient->run().active())
            m_patient->DetenerTrasBlister();
        return;
    }
    case RunState::Sending:
    case RunState::Saving:
    case RunState::SaveFailed: {
        // The blister is on the machine or filled: it ends as it would,
        // saved, and no other blister is sent.
        if (m_patient->hooks.confirm
            && !m_patient->hooks.confirm(
                catText("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
            return;
        if (!running())
            return;
        step(CategoryRunEvent::Stop);
        m_patient->DetenerTrasBlister();
        if (m_patient->run().active())
            warn(catText("MSG_CARGA_SE_DETENDRA",
                         "EL BLISTER QUE ESTA EN LA MAQUINA SE TERMINA Y SE GUARDA; DESPUES SE DETIENE LA CARGA"));
        return;
    }
    case RunState::HandFilling:
        return;
    }
}

void CategoryLoadController::goOnAfterWeek(CategoryRunEvent ended)
{
    // A stop or a leave taken during the week ends the run here.
    if (!step(ended) || m_run != CategoryRunState::BetweenWeeks)
        return;
    const quint64 epoch = m_epoch;
    QTimer::singleShot(betweenWeeksMs, this, [this, epoch] {
        if (epoch == m_epoch)
            nextWeek();
    });
}

void CategoryLoadController::tellStopped()
{
    const int pendientes = [this] {
        int n = 0;
        for (int r = 0; r < m_pacientes.rowCount(); ++r)
            n += m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() == 0 ? 1 : 0;
        return n;
    }();
    LogWrite(QStringLiteral(": CATEGORIA: run cancelled between patient-weeks, %1 left").arg(pendientes));
    warn(catText("MSG_CARGA_CANCELADA_SIN_ENVIAR", "CARGA CANCELADA: NO SE HA ENVIADO NINGUN BLISTER MAS A LA MAQUINA")
         + QStringLiteral("\r\n")
         + catText("MSG_SEMANAS_PENDIENTES", "SEMANAS DE PACIENTE PENDIENTES: %1").arg(pendientes));
}

bool CategoryLoadController::AvisarPastillasAlSalir()
{
    // Leaving with no blister in the machine: the patient-week shown is
    // short of pills for its next load, say so before the screen goes.
    if (m_patient->run().active() || !m_dm || m_selected < 0 || m_selected >= m_pacientes.rowCount())
        return false;
    const int id = m_pacientes.value(m_selected, QStringLiteral("IdPaciente")).toInt();
    const TRecarga* shown = plan(id, m_pacientes.value(m_selected, QStringLiteral("FechaCarga")).toDate());
    try {
        if (!shown || !PacienteConInventario(m_dm->mainDb(), id))
            return false;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return false;
    }
    for (const TDosisPtr& d : shown->Doses()) {
        if (d->SPD
            && (d->Mode == dm_error
                || (d->Mode == dm_Charged && double(d->TotalPills) * d->Porcion.toDouble() > d->AvailablePills))) {
            fail(catText("ERR_MEDICAMENTOS_INSUFICIENTES", "NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA "));
            return true;
        }
    }
    return false;
}

bool CategoryLoadController::leaveUnasked()
{
    if (!running()) {
        if (lock)
            lock(false);
        return true;
    }
    if (!m_patient->run().active()) {
        // Between two patient-weeks: nothing is on the machine.
        step(CategoryRunEvent::Left);
        return true;
    }
    if (m_patient->leaveUnasked()) {
        if (running())
            step(CategoryRunEvent::Left);
        return true;
    }
    if (m_patient->leaving() && m_run != CategoryRunState::Leaving)
        step(CategoryRunEvent::Leave);
    return false;
}

bool CategoryLoadController::Salir()
{
    if (!running()) {
        if (lock)
            lock(false);
        return true;
    }
    if (refuse(RunCommand::Leave))
        return false;
    // The question holds the next patient-week as "Cancelar"'s does; the
    // patient load holds its next blister.
    ++m_asking;
    const auto released = qScopeGuard([this] { questionClosed(); });
    if (!m_patient->run().active()) {
        // Between two patient-weeks: nothing is on the machine.
        const quint64 epoch = m_epoch;
        if (!m_patient->hooks.confirm
            || !m_patient->hooks.confirm(
                catText("QST_CANCELAR_RECARGA", "¿ESTA SEGURO DE SALIR Y CANCELAR LA RECARGA ACTUAL?")))
            return false;
        if (epoch != m_epoch || m_patient->run().active())
            return false; // the run ended or took a week under the question: asked again
        if (running())
            step(CategoryRunEvent::Left);
        return true;
    }
    // The patient load asks and takes the road of "Cancelar". Its answer
    // is seen here: a yes whose blister ended under the question keeps the
    // screen, and the run stops there rather than going on.
    const bool gone = m_patient->Salir();
    const bool yes = m_patient->leaveAnsweredYes();
    if (gone) {
        if (running())
            step(CategoryRunEvent::Left);
        return true;
    }
    if (m_patient->leaving()) {
        if (m_run != CategoryRunState::Leaving)
            step(CategoryRunEvent::Leave);
        return false;
    }
    if (yes && running() && !stopRequested())
        step(CategoryRunEvent::Stop);
    return false;
}

} // namespace qorv
