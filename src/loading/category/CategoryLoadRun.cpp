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

void CategoryLoadController::setState(usState s)
{
    m_state = s;
    emit runChanged();
}

QString CategoryLoadController::statusCaption() const
{
    return VistaEstado(m_state, false).caption;
}

void CategoryLoadController::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    ++m_epoch;
    m_planBasis.reset(); // a run changes the list's states: planned anew after it
    if (!on) {
        m_patient->runChecked.reset();
        m_patient->liberarSemanasEnCurso();
        releaseMachine(m_machine.data(), this);
    }
    if (lock)
        lock(on);
    emit runChanged();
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
    m_stopRequested = false;
    m_patient->runChecked = PatientLoadController::RunStartChecks{m_humedad, m_temperatura};
    setRunning(true);
    m_current.reset();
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
    if (!m_running)
        return;
    if (m_asking > 0) {
        // A question about stopping the run is open: the next week waits.
        m_weekHeld = true;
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
            setRunning(false);
            setState(usCanceled);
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
                    setRunning(false);
                    setState(usCanceled);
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
        if (m_running) {
            fail(catText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
            setRunning(false);
            setState(usCanceled);
        }
        return;
    }
    if (!m_running)
        return;
    m_current = std::make_pair(id, fecha);
    m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCargando", "Cargando"));
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 1);
    m_selected = row;
    emit rowsChanged();
    if (LogEnabled())
        LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2").arg(id).arg(fecha.toString(Qt::ISODate)));
    if (!m_patient->takePatientWeek(id, fecha, m_pacientes.value(row, QStringLiteral("Nombre")).toString())) {
        setRunning(false);
        return;
    }
    if (const auto vistas = m_cargasVistas.find({id, fecha.toJulianDay()}); vistas != m_cargasVistas.end())
        m_patient->setLoadsSeen(vistas->second);
    // The run opens this patient's data: the access log says so, under the
    // patient now selected.
    RegistrarLOPD(catText("CAPTION_LOPD_CATEGORIA_CARGAS", "CATEGORIA CARGAS"), eConsulta, eAceptado);
    m_weekActive = true;
    setState(usStarted);
    m_patient->InicioClick();
    if (!m_patient->run().active())
        onPatientRunChanged();
}

void CategoryLoadController::onPatientRunChanged()
{
    if (!m_running || !m_weekActive || m_patient->run().active() || !m_current)
        return;
    m_weekActive = false;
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
        goOnAfterWeek();
        return;
    }
    const bool done = m_dm && SemanaGuardada(*m_dm, id, fecha).complete();
    if (done) {
        if (row >= 0) {
            m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
            m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
        }
        m_completados << id;
        setState(usCompleted);
        emit rowsChanged();
        goOnAfterWeek();
        return;
    }
    // Cancelled, refused or left: the week is pending again and the run stops.
    if (row >= 0) {
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoPendiente", "Pendiente"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 0);
    }
    setRunning(false);
    setState(usCanceled);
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
    setRunning(false);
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
        if (--m_asking > 0 || !std::exchange(m_weekHeld, false))
            return;
        const quint64 epoch = m_epoch;
        QTimer::singleShot(0, this, [this, epoch] {
            if (epoch != m_epoch || !m_running || m_patient->run().active())
                return;
            if (m_stopRequested)
                stopBetweenWeeks();
            else
                nextWeek();
        });
    });
    const RunState state = m_patient->run().state();
    switch (state) {
    case RunState::Idle: {
        // Between two patient-weeks: nothing is on the machine.
        if (!m_running)
            return;
        const quint64 epoch = m_epoch;
        if (m_patient->hooks.confirm
            && !m_patient->hooks.confirm(
                catText("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
            return;
        if (epoch == m_epoch && m_running && !m_patient->run().active())
            stopBetweenWeeks();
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
        m_stopRequested = true;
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
        if (!m_running)
            return;
        m_stopRequested = true;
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

void CategoryLoadController::goOnAfterWeek()
{
    if (m_stopRequested) {
        stopBetweenWeeks();
        return;
    }
    const quint64 epoch = m_epoch;
    QTimer::singleShot(betweenWeeksMs, this, [this, epoch] {
        if (epoch == m_epoch)
            nextWeek();
    });
}

void CategoryLoadController::stopBetweenWeeks()
{
    m_weekActive = false;
    const int pendientes = [this] {
        int n = 0;
        for (int r = 0; r < m_pacientes.rowCount(); ++r)
            n += m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() == 0 ? 1 : 0;
        return n;
    }();
    LogWrite(QStringLiteral(": CATEGORIA: run cancelled between patient-weeks, %1 left").arg(pendientes));
    setRunning(false);
    setState(usCanceled);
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

bool CategoryLoadController::Salir()
{
    if (m_patient->run().active()) {
        if (!m_patient->Salir())
            return false;
    }
    m_weekActive = false;
    setRunning(false);
    if (lock)
        lock(false);
    return true;
}

} // namespace qorv
