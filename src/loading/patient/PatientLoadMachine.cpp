// The machine conversation of the patient load screen: "INICIO", the start
// of each blister with its checks, the capture of the blister in flight and
// its orders, the machine's reports, barcode checks and close, the cancel
// and leaving the screen.
#include "loading/patient/PatientLoad.h"

#include "data/CatalogueCodes.h"
#include "loading/patient/PatientLoadDetail.h"
#include "loading/patient/PatientLoadDoseSlots.h"

#include "loading/core/CancelAnswer.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "loading/console/ConsoleStore.h"
#include "machine/DispenserTcp.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Settings.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

namespace qorv {

// --- starting a blister -------------------------------------------------------------------------------------------

void PatientLoadController::InicioClick()
{
    if (refuse(RunCommand::Start))
        return;
    hookMachine();
    if (!startRun())
        return;
    m_cargadoFuera = false;
    m_enCursoFuera = false;
    m_pacienteEliminado = false;
    m_maqProductName.clear();
    m_usadas.emptyDataSet();
    if (!runExchangeFile.isEmpty()) {
        m_hdmiFile = runExchangeFile;
    } else {
        const QString name = paciente(QStringLiteral("refPaciente")).toString() + u'-'
            + m_fCarga.toString(QStringLiteral("ddMMyy")) + u'-' + m_fCargaF.toString(QStringLiteral("ddMMyy"))
            + QStringLiteral(".Qorv");
        const QString folder = prefs.HDMIDir.trimmed().isEmpty() ? programFolder() : prefs.HDMIDir.trimmed();
        m_hdmiFile = QDir(folder).filePath(name);
        // A file of blisters saved already in this period is kept: the rest
        // of the period goes into it.
        if (m_run.savedBlisters() == 0 && QFile::exists(m_hdmiFile))
            QFile::remove(m_hdmiFile);
    }
    emit usedPillsChanged();
    QCoreApplication::processEvents();
    if (m_run.state() != RunState::Preparing)
        return; // left meanwhile
    PrepararRecarga();
    m_inicioMs = QDateTime::currentMSecsSinceEpoch();
    m_vueltas = 0;
    IniciarBlister();
    if (m_run.inFlight())
        broadcast(false);
}

bool PatientLoadController::takePatientWeek(int idPaciente, const QDate& start, const QString& nombre)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_idPaciCode = QString::number(idPaciente);
    if (m_dm) {
        m_dm->Paciente_SelByID(m_idPaciCode);
        m_dm->setIdPacienteActivo(idPaciente);
    }
    m_idPaciente = idPaciente;
    m_cargadoFuera = false;
    m_enCursoFuera = false;
    m_pacienteEliminado = false;
    m_nombreEnLista = nombre;
    m_toma = 0;
    m_formaBlister = 0;
    m_cambioManual = true;
    m_startPicked = start;
    m_endPicked = start.addDays(6);
    return true;
}

bool PatientLoadController::remembersWeek(int idPaciente, const QDate& start) const
{
    return m_run.savedBlisters() > 0 && m_run.period() == periodKey(idPaciente, start, start.addDays(6), 0, 0);
}

bool PatientLoadController::waitForMachineIdle()
{
    // The machine goes back to mode 0 once it has had our close order; a
    // machine below version 2 is not asked and says so in its own status
    // messages only. The run stays on (and the navigation locked) while the
    // screen waits, so nothing closes the screen under the wait but its own
    // exit.
    const quint64 epoch = m_run.epoch();
    m_run.on(RunEvent::Waiting);
    m_waiting = true;
    emit waitingChanged(true);
    bool ok = pause(timing.betweenBlistersMs);
    bool timedOut = false;
    QDeadlineTimer deadline(timing.machineWaitMs);
    while (ok && m_machine && m_machine->Mode() != dm_init) {
        if (deadline.hasExpired()) {
            ok = false;
            timedOut = true;
            break;
        }
        if (!pause(50)) {
            ok = false;
            break;
        }
        if (m_machine && m_machine->vuPC >= 2) {
            enum_DispenserMode s = dm_init;
            m_machine->Getstatus(s);
        }
    }
    if (!m_machine)
        ok = false;
    m_waiting = false;
    emit waitingChanged(false);
    if (epoch != m_run.epoch())
        return false; // the screen was left or the run cancelled meanwhile
    m_run.on(RunEvent::NextBlister);
    if (!ok && (timedOut || !m_machine))
        fail(patientLoadText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    return ok;
}

void PatientLoadController::takeBlister(int n)
{
    // A week of one blister takes every dose the lists show already.
    const std::vector<TDosisPtr> shown = m_recarga->Doses();
    const bool shownAlready = listsShowDoses();
    m_recargaSave->CopyBlisterCarga(*m_recarga, n);
    // The doses outside the blister belong to one blister of the period:
    // the first one filled. A later blister neither takes them from stock
    // again nor lowers their treatment line's count a second time.
    if (n > 1)
        for (int i = m_recarga->DosisCount() - 1; i >= 0; --i)
            if (m_recarga->GetDosis(i)->NBlisterCarga == 0)
                m_recarga->Delete(i);
    m_recarga->Notas = QString::number(m_blisOffset + n) + u'/' + QString::number(m_blisOffset + m_numBlis);
    m_curBlis = n + 1;
    m_iRow = 0;
    if (shownAlready && m_recarga->Doses() == shown)
        return showSameDoses();
    MostrarDosis();
}

void PatientLoadController::showSameDoses()
{
    markListsShown();
    m_sameDoses = true;
    dosesShown();
    m_sameDoses = false;
}

void PatientLoadController::captureBlister()
{
    const QVariantList p = paciente(QStringList{QStringLiteral("refPaciente"), QStringLiteral("Nombre")});
    captureBlister(p[0].toString(), p[1].toString());
}

void PatientLoadController::captureBlister(const QString& refPaciente, const QString& nombre)
{
    const CapturedPatientBlister& b = m_run.capture(*m_recarga, m_idPaciente, refPaciente, nombre, m_fCarga, m_fCargaF,
                                                    m_blisOffset + m_curBlis - 1, m_blisOffset + m_numBlis, m_usadas);
    (void)b;
    // The lists show the captured doses from here on: the machine's reports
    // change them, and nothing the lists do reaches the copy.
    const bool shownAlready = listsShowDoses();
    m_usadas.emptyDataSet();
    emit usedPillsChanged();
    emit runChanged();
    // The copy holds the doses the lists were built from, field for field,
    // in the same order: what they show stands.
    showCaptured(shownAlready);
}

void PatientLoadController::showCaptured(bool shownAlready)
{
    const CapturedPatientBlister* b = m_run.blister();
    if (!b)
        return;
    auto shown = std::make_unique<TRecarga>();
    b->carga.CopyTo(*shown);
    shown->FormaBlister = b->carga.FormaBlister;
    shown->NBlisterCarga = b->carga.NBlisterCarga;
    m_recarga = std::move(shown);
    if (shownAlready)
        return showSameDoses();
    MostrarDosis();
}

void PatientLoadController::IniciarBlister()
{
    const auto stop = [this] {
        if (m_run.state() == RunState::Preparing)
            stopRun();
    };
    const QDate hoy = today();
    if (!m_fCarga.isValid() || !m_fCargaF.isValid()) {
        fail(patientLoadText("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"));
        return stop();
    }
    if (m_fCarga < hoy) {
        fail(patientLoadText("ERR_FECHA_INFERIORHOY", "LA FECHA NO PUEDE SER MENOR QUE HOY"));
        return stop();
    }
    const QVariant categoria = paciente(QStringLiteral("CodCategoria"));
    if (!categoria.isNull() && categoria.toString().trimmed() != QString() && m_fCarga.addDays(6) > m_fCargaF) {
        fail(patientLoadText("ERR_PACIENTE_ES_CATEGIRA",
                             "CARGA IMPOSIBLE. EL PERIODO DE CARGA ES INFERIOR A UNA SEMANA, NO "
                             "PERMITIDO CUANDO EL PACIENTE PERTENECE A UNA CATEGORIA"));
        return stop();
    }
    if (m_curBlis > m_numBlis)
        return stop();
    if (m_holds > 0 && m_run.state() == RunState::Preparing) {
        // A question about stopping the run is open: the next blister waits.
        m_heldStart = m_run.epoch();
        return;
    }
    if (!m_run.active() && !startRun()) // the next blister of a run, or the workshop's repetition
        return;
    const int n = m_curBlis;
    const bool byHand = tipoCarga() == 1 || forzarCargaManual;
    const auto refused = [this, &stop] {
        // The blister stays unstarted: "INICIO" shows again and plans the
        // period anew.
        stop();
        m_inicioForced = true;
        emit panelsChanged();
        emit stateChanged(int(m_state));
    };
    if (n >= 2 && !byHand) {
        // The pause between two blisters comes before the next one is taken,
        // so that "Cancelar" meanwhile finds nothing of it sent or asked.
        const quint64 epoch = m_run.epoch();
        if (!waitForMachineIdle()) {
            if (epoch == m_run.epoch())
                refused();
            return;
        }
        if (m_holds > 0) {
            m_heldStart = m_run.epoch();
            return;
        }
    }
    // Events run in the checks and dialogs below: "Cancelar" or leaving
    // meanwhile ends this preparation.
    const quint64 preparing = m_run.epoch();
    const auto stillPreparing = [this, preparing] {
        return m_run.state() == RunState::Preparing && m_run.epoch() == preparing;
    };
    takeBlister(n);
    setPackRefusal(QString());

    if (ComprobarTratamientoMalDefinido() || ComprobarCaducados() || ComprobarTratamientoIndefinido())
        return stop();
    m_recarga->BlisterLote.clear();
    m_recarga->toma = m_toma;
    if (prefs.iPrintBlisterlote == 1) {
        std::optional<QString> lote;
        if (hooks.blisterLot)
            lote = hooks.blisterLot(
                patientLoadText("CAPTION_OBLIG_LOTE_BLISTER", "OBLIGATORIEDAD DE INTRODUCIR LOTE DEL BLISTER"));
        if (!stillPreparing())
            return;
        if (lote)
            m_recarga->BlisterLote = *lote;
        if (m_recarga->BlisterLote.isEmpty()) {
            // Without its lot the blister cannot be traced: it is not filled.
            fail(patientLoadText("ERR_LOTE_BLISTER_VACIO",
                                 "NO SE HA INTRODUCIDO EL LOTE DEL BLISTER: EL BLISTER NO SE CARGA"));
            return stop();
        }
    }
    m_inventoryShown = prefs.iVerinvenCarga == 1;
    emit panelsChanged();

    // Hand filling.
    if (byHand) {
        if (ComprobarPastillasSuficientes())
            return stop();
        if (!stillPreparing() || !periodoLibre(paciente(QStringLiteral("Nombre")).toString()))
            return;
        CargaManual(true);
        return;
    }
    int humedad = 0, temperatura = 0;
    bool checksRefuse = false;
    if (runChecked) {
        // The run checked the machine at its start; the version is read
        // again so that every order of this blister takes one form.
        readMachineVersion();
        humedad = runChecked->humedad;
        temperatura = runChecked->temperatura;
        checksRefuse = ComprobarPastillasSuficientes();
    } else {
        checksRefuse = ComprobarMaquinaParaCargar(humedad, temperatura) || ComprobarPastillasSuficientes();
    }
    if (checksRefuse || !m_machine || !stillPreparing()) {
        if (stillPreparing())
            refused();
        return;
    }
    // The run fills on the machine: it holds it, and alone answers what the
    // machine asks (its scans), whatever the box read when "INICIO" was
    // pressed (a machine connected a moment before reads DESCONECTADO until
    // the box looks again).
    if (!claimMachine(m_machine.data(), runOwner())) {
        fail(patientLoadText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
        refused();
        return;
    }
    const QString manualFlag = AvisarFinCargaManual() ? QStringLiteral("1") : QStringLiteral("0");
    if (!stillPreparing() || !m_machine)
        return;
    indicator(false);
    m_recarga->Humedad = humedad;
    m_recarga->Temperatura = temperatura;
    m_recarga->toma = m_toma;
    // The patient's row read once for the START and the capture: nothing
    // runs events from here to the START, so nothing could come between.
    const QVariantList p = paciente(QStringList{QStringLiteral("refPaciente"), QStringLiteral("Nombre"),
                                                QStringLiteral("NumeroUltimaCargaRealizada"),
                                                QStringLiteral("DescTomas")});
    const QString refPaciente = p[0].toString();
    const QString nombre = p[1].toString();
    const QString reference = refPaciente.left(15) + u'-' + QString::number(p[2].toInt() + 1);
    if (!periodoLibre(nombre))
        return;
    m_gtinId.clear();
    QString labels = NombresTomasPaciente(p[3].toString(), HorarioSemanalTexto(m_toma, m_fCarga, m_fCargaF));
    if (m_recarga->FormaBlister == 1)
        labels = DosisSemanaForma1(labels);
    // From the first order on, the blister is the captured copy.
    captureBlister(refPaciente, nombre);
    if (CapturedPatientBlister* b = m_run.blister())
        b->weekAccounted = m_semanaCuenta;
    if (!m_run.startGoesOut()) {
        if (!m_run.noteError().isEmpty())
            fail(blisterNoteRefusal(m_run.noteError()));
        return CancelarRecarga();
    }
    m_machine->Set_Blister_Label(labels);
    if (LogEnabled())
        LogWrite(QStringLiteral(" TRAZA ENVIO START : ") + refPaciente + u' ' + nombre + u' '
                 + m_fCarga.toString(QStringLiteral("dd/MM/yyyy")));
    RegistrarLOPD(patientLoadText("CAPTION_LOPD_CREACION_CARGAS", "CREACION CARGAS"), eAlta, eAceptado);
    m_machine->Start(refPaciente, nombre, QString(), QString(), m_fCarga.toString(QStringLiteral("dd/MM/yyyy")),
                     reference, prefs.iCapLoteScan == 1 ? QStringLiteral("1") : QStringLiteral("0"), manualFlag);
    if (CapturedPatientBlister* b = m_run.blister())
        b->start = m_machine->startsSent();
    m_maqProductName.clear();
    EnviarDosis();
}

bool PatientLoadController::periodoLibre(const QString& nombre)
{
    // Read inside a write transaction: a save of another workstation has
    // either committed, and is seen, or waits for this read to end.
    if (!m_dm || !m_idPaciente)
        return true;
    WeekCheck semana;
    try {
        // Free, the week is recorded in course in the same transaction,
        // before anything is sent: a desk that reads it after this commit
        // finds it held.
        Transaction t(m_dm->mainDb());
        const WeekAsk ask = preguntaSemana(m_idPaciente, m_fCarga, m_fCargaF, m_toma);
        // A category run lets each week go here, as it takes the next one
        // (the blister that held the last has ended): one commit less a
        // patient-week.
        if (m_semanaEnCurso)
            LiberarSemanasEnCurso(m_dm->mainDb(), m_claveEnCurso);
        WeekTaker taker;
        taker.clave = m_claveEnCurso;
        taker.usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
        semana = TomarSemana(m_dm->mainDb(), ask, taker);
        t.commit();
        m_semanaCuenta = ask.accounted;
        m_semanaEnCurso = semana.free();
    } catch (const DatabaseError& e) {
        // Not knowing whether the week is loaded, nothing is filled.
        fail(e.text());
        if (m_run.state() == RunState::Preparing)
            stopRun();
        return false;
    }
    switch (semana.verdict) {
    case WeekVerdict::Free:
        return true;
    case WeekVerdict::InCourseElsewhere:
        periodoEnCursoFuera(nombre, semana.enCurso.front());
        return false;
    case WeekVerdict::Stored:
        periodoCargadoFuera(nombre, m_fCarga, m_fCargaF, semana.guardadas, false);
        return false;
    case WeekVerdict::PatientDeleted: {
        LogWrite(QStringLiteral(": CARGA: patient %1 deleted meanwhile: nothing sent").arg(m_idPaciente));
        m_pacienteEliminado = true;
        if (m_run.active())
            stopRun();
        m_inicioForced = true;
        emit panelsChanged();
        // Named as the screen showed it: the row now holds fillers, or is gone.
        const TPaciente* shown = m_dm->Paciente();
        QString mostrado = m_nombreEnLista;
        if (mostrado.trimmed().isEmpty() && shown && shown->id == m_idPaciente
            && !PacienteSeudonimizado(shown->Iactivo))
            mostrado = shown->nombre;
        weekRefused(TextoSemanaPacienteEliminado(mostrado.trimmed().isEmpty() ? QString::number(m_idPaciente)
                                                                              : mostrado.trimmed()));
        return false;
    }
    }
    return false;
}

void PatientLoadController::periodoEnCursoFuera(const QString& nombre, const WeekInCourse& w)
{
    LogWrite(QStringLiteral(": CARGA: patient %1, %2 - %3 in course at %4 (%5) since %6: nothing sent")
                 .arg(m_idPaciente)
                 .arg(w.inicio.toString(Qt::ISODate), w.fin.toString(Qt::ISODate), w.puesto, w.usuario,
                      w.desde.toString(Qt::ISODate)));
    m_enCursoFuera = true;
    if (m_run.state() == RunState::Preparing)
        stopRun();
    m_inicioForced = true;
    emit panelsChanged();
    weekRefused(TextoSemanaEnCurso(nombre, w));
    // A desk that died leaves its week held: a pharmacist at this screen
    // (never in the middle of a category run) may release it, having looked
    // at that desk's machine.
    // Only where the program that holds it is gone: a running desk or
    // console still has that blister on its machine.
    const TUsuario* u = m_dm ? m_dm->Usuario() : nullptr;
    if (machineRunOwner || !u || u->idPerfil != 1 || m_run.active() || !w.holderGone || w.holderIsThisProgram)
        return;
    if (!ask(PreguntaLiberarSemanaEnCurso(w)))
        return;
    bool released = false;
    try {
        Transaction t(m_dm->mainDb());
        released = LiberarSemanaEnCurso(m_dm->mainDb(), w);
        t.commit();
    } catch (const DatabaseError& e) {
        fail(e.text());
        return;
    }
    LogWrite(
        QStringLiteral(": CARGA: week in course at %1 released by %2: %3").arg(w.puesto, u->Usuario).arg(released));
    warn(released ? patientLoadText("MSG_SEMANA_LIBERADA", "SEMANA LIBERADA: PULSE INICIO PARA CARGARLA")
                  : patientLoadText("MSG_SEMANA_NO_LIBERADA",
                                    "NO SE HA LIBERADO: LA SEMANA YA NO ESTABA EN CURSO EN ESE PUESTO, O ESE PROGRAMA "
                                    "SIGUE ABIERTO. PULSE INICIO PARA VER COMO ESTA"));
}

void PatientLoadController::liberarSemanasEnCurso()
{
    if (!m_dm || !m_semanaEnCurso)
        return;
    try {
        Transaction t(m_dm->mainDb());
        LiberarSemanasEnCurso(m_dm->mainDb(), m_claveEnCurso);
        t.commit();
        m_semanaEnCurso = false;
    } catch (const DatabaseError& e) {
        // Left held: a pharmacist releases it from the refusal.
        LogWrite(QStringLiteral(": ERROR: the week in course was not released: ") + e.text());
    }
}

void PatientLoadController::EnviarDosis()
{
    CapturedPatientBlister* b = m_run.blister();
    if (!m_machine || !b || m_run.state() != RunState::Sending)
        return;
    const quint64 epoch = m_run.epoch();
    m_machine->NumMedicar = 0;
    // Loading by lot: each charge names the dose's lot and expiry.
    m_machine->LoadByLot = m_gestionInventario && prefs.iCarporLote == 1;
    // The charges are the captured doses; a question asked meanwhile (the
    // leave question answered "No") lets the sending go on.
    const std::vector<TDosisPtr> doses = b->carga.Doses();
    for (const TDosisPtr& d : doses) {
        if (!d->SPD || d->toma5 || d->TipoCarga != 0)
            continue;
        if (!pause(timing.chargeGapMs) || !m_machine || epoch != m_run.epoch())
            return; // the blister ended (machine lost, screen left) meanwhile
        m_machine->InitChargeFromDosis(*d);
    }
    if (!m_machine || epoch != m_run.epoch())
        return;
    m_machine->SendINIT(QString::number(m_machine->NumMedicar));
    m_run.ordersOut();
    m_safety->stop();
    m_relaunchCount = 0;
    m_startSignal = false;
    if (relaunchTicks > 0)
        m_relaunch->start(relaunchTickMs);
    m_labelsMenu = true;
    m_iRow = std::max(0, FilaDosisEnCarga());
    // The first dose charged changes its own row alone, when the lists show
    // every other dose as it stands.
    const bool shownAlready = listsShowDoses();
    const int charged = m_recarga->NextDosisToCharge();
    m_recarga->NextDosis();
    m_chargingPanel = prefs.iVerPastiCarga == 1;
    m_inventoryShown = prefs.iVerinvenCarga == 1;
    const int row = charged >= 0 && shownAlready ? rowOfDose(charged) : -1;
    // It is shown as a machine report is: the category's grid then
    // changes that dose's row alone too.
    if (row < 0)
        MostrarDosis();
    else
        showReportedDose(row);
    emit panelsChanged();
}

// --- machine events -------------------------------------------------------------------------------------------

void PatientLoadController::DispenserChangeState(const TArrayPastillas& counts, int, int current,
                                                 enum_DispenserMode mode, const QString& product)
{
    if (mode == dm_cancel) {
        // Handled from the event loop, not inside the machine's receive
        // handler: the machine is asked, and planning again asks whether it
        // is there; no answer can arrive while the handler runs (the screen
        // would take the machine for gone and turn to hand loading).
        if (!m_run.inFlight())
            return;
        QPointer<PatientLoadController> self(this);
        const quint64 epoch = m_run.epoch();
        QTimer::singleShot(0, this, [self, epoch] {
            if (self && self->m_run.epoch() == epoch)
                self->machineCancelled();
        });
        return;
    }
    if ((mode == dm_started || mode == dm_Charging) && !m_startSignal) {
        m_startSignal = true;
        if (m_relaunch->isActive())
            LogWrite(QStringLiteral(" TRAZA CALCULO : ha llegado señal de empieza carga "));
        m_relaunch->stop();
    }
    const RunState st = m_run.state();
    if (!m_run.inFlight()) {
        LogWrite(QStringLiteral(" TRAZA CALCULO :CARGA ACABADA (No hago nada)"));
        return;
    }
    if ((st != RunState::Sending && st != RunState::Filling) || FilaDosisEnCarga() < 0)
        return;
    for (int c : counts) {
        if (c < 0) {
            LogWrite(QStringLiteral(": CARGA: state report with a negative cell ignored: ") + product);
            return;
        }
    }
    const TDosisPtr cur = doseOfRow(m_iRow);
    if (cur && !cur->EqualDosis() && TDosis::isEmpty(counts))
        return;
    m_maqProductName = product;
    const int row = FilaDosisEnCarga();
    if (row < 0)
        return;
    m_iRow = row;
    const TDosisPtr d = doseOfRow(row);
    if (!d)
        return;
    d->Mode = mode;
    d->ChargedPills = current;
    d->SetDosis(counts);
    if (CapturedPatientBlister* b = m_run.blister())
        b->reported.insert(d.get());
    showReportedDose(row);
    if (mode == dm_Charging && current > 0)
        RegistrarPastillasCargadas();
    if (mode == dm_Charged)
        clearPack();
}

void PatientLoadController::clearPack()
{
    m_gtinId.clear();
    m_gtinLote.clear();
    m_gtinCad.clear();
    m_gtinSerie.clear();
}

void PatientLoadController::addTablet(MemTable& table, const QVariantList& key)
{
    const int r = table.locate(QStringLiteral("IDMedicamento;IDMedicamentoR;Lote;Caducidad;Nserie;Porcion"), key);
    if (r >= 0)
        table.setValue(r, QStringLiteral("Cantidad"), table.value(r, QStringLiteral("Cantidad")).toInt() + 1);
    else
        table.append({{QStringLiteral("IdMedicamento"), key[0]},
                      {QStringLiteral("IDMedicamentoR"), key[1]},
                      {QStringLiteral("Lote"), key[2]},
                      {QStringLiteral("Caducidad"), key[3]},
                      {QStringLiteral("Nserie"), key[4]},
                      {QStringLiteral("Porcion"), key[5]},
                      {QStringLiteral("Cantidad"), 1}});
}

// One charging report stands for one portion placed: the machine reports
// pill by pill. The count goes to the captured blister (what its save
// records) and to the panel.
void PatientLoadController::RegistrarPastillasCargadas()
{
    CapturedPatientBlister* b = m_run.blister();
    if (m_gtinId.isEmpty() || prefs.iCapLoteScan == 0 || !b)
        return;
    const QVariantList key{m_curIdMedicamento, m_gtinId, m_gtinLote, m_gtinCad, m_gtinSerie, m_curPorcion};
    addTablet(b->lots, key);
    addTablet(m_usadas, key);
    if (m_usadas.rowCount() > 0 && !m_pillsPanel) {
        m_pillsPanel = true;
        emit panelsChanged();
    }
    emit usedPillsChanged();
}

void PatientLoadController::DispenserValBarcode(const QString& idMedicamento, const QString& code)
{
    // Only the blister this screen runs: another screen's load answers its
    // own scans.
    if (!m_machine || (m_run.state() != RunState::Sending && m_run.state() != RunState::Filling))
        return;
    if (!answersMachine(m_machine.data(), runOwner()))
        return;
    m_barcodePending = true;
    if (prefs.iCapLoteScan == 1 && !m_pillsPanel) {
        m_pillsPanel = true;
        emit panelsChanged();
    }
    PackVerification v;
    const bool porLote = m_gestionInventario && prefs.iCarporLote == 1;
    const ScannedDose esperada = porLote ? doseOfScan(idMedicamento) : ScannedDose{};
    const auto answer = [this, &v, &code, &idMedicamento, &esperada, porLote](const PackVerdict& verdict) {
        // A refused pack keeps the machine waiting for a pack: "INICIAR" may
        // accept it by hand until the next scan.
        m_barcodePending = !verdict.valido;
        if (!verdict.keepPack)
            m_gtinId.clear();
        // The screen says which pack it refused and why: the machine's
        // traffic is not where the pharmacist looks.
        PackVerification said = v;
        said.mensaje = verdict.mensaje;
        setPackRefusal(verdict.valido
                           ? QString()
                           : TextoEnvaseRechazado(code, said, porLote ? esperada.idMedicamento : idMedicamento));
        if (m_machine)
            m_machine->ANS_ValBarcode(verdict.valido, verdict.mensaje, verdict.tipo);
    };
    if (const auto label = VeredictoEtiquetaPaciente(code, m_idPaciente)) {
        // A label is not a pack: the machine gets its answer, the screen
        // keeps what it said of the packs.
        if (m_machine)
            m_machine->ANS_ValBarcode(label->valido, label->mensaje, label->tipo);
        if (!label->keepPack)
            m_gtinId.clear();
        m_barcodePending = false;
        return;
    }
    std::unique_ptr<CatalogueCodes> catalogo;
    if (m_dm)
        catalogo = std::make_unique<CatalogueCodes>(m_dm->mainDb());
    PackRules reglas;
    reglas.pais = PaisDeTexto(prefs.Pais);
    reglas.catalogo = catalogo.get();
    reglas.edicionCompleta = EsEjecutablePrincipal();
    reglas.grupoDeGrupos = prefs.IGrupoHomogeneo == 1;
    reglas.hoy = today();
    try {
        if (porLote)
            v = VerificarCodigoLote(esperada.idMedicamento, esperada.lote, code, esperada.caducidad, reglas);
        else
            v = VerificarCodigoMedicamento(idMedicamento, code, reglas);
    } catch (const DatabaseError& e) {
        v.correcto = false;
        v.mensaje = e.text();
    }
    m_gtinId = v.codigoNacional;
    m_gtinLote = v.lote;
    m_gtinCad = v.caducidad;
    m_gtinSerie = v.serie;
    if (porLote) {
        PackVerdict pv;
        pv.valido = v.correcto;
        pv.mensaje = v.mensaje;
        pv.keepPack = v.correcto;
        answer(pv);
        return;
    }
    PackCheckFacts f;
    f.correcto = v.correcto;
    f.mensaje = v.mensaje;
    f.conInventario = m_gestionInventario;
    f.medicamentoLeido = !m_gtinId.isEmpty();
    f.forzar = IForzarMedi;
    if (f.correcto && f.conInventario && f.medicamentoLeido && !f.forzar && m_dm)
        f.serieEnInventario = m_gtinSerie.isEmpty()
            || ExisteNSerieInventario(m_dm->mainDb(), m_idPaciente, m_gtinId, m_gtinSerie, reglas.pais);
    const PackVerdict verdict = VeredictoEnvase(f);
    if (verdict.forceUsed)
        IForzarMedi = false;
    answer(verdict);
    emit panelsChanged();
}

PatientLoadController::ScannedDose PatientLoadController::doseOfScan(const QString& idMedicamento) const
{
    // The machine scans the pack of its next charge before it reports a
    // pill of it: the list may still stand on the dose before.
    const ScannedDose current{m_curIdMedicamento, m_curLote, m_curCaducidad};
    const QString id = idMedicamento.trimmed();
    const auto isOf = [this, &id](int row) {
        return m_cdsRecarga.value(row, m_doseSlots[doseslot::IdMedicamento]).toString().trimmed() == id
            && !m_cdsRecarga.value(row, m_doseSlots[doseslot::Finalizado]).toBool();
    };
    if (id.isEmpty() || (m_iRow >= 0 && m_iRow < m_cdsRecarga.rowCount() && isOf(m_iRow)))
        return current;
    for (int row = 0; row < m_cdsRecarga.rowCount(); ++row)
        if (isOf(row))
            return {id, m_cdsRecarga.value(row, m_doseSlots[doseslot::Lote]).toString(),
                    patientDoseDate(m_cdsRecarga.value(row, m_doseSlots[doseslot::Caducidad]).toString())};
    return current;
}

void PatientLoadController::setPackRefusal(const QString& text)
{
    if (text == m_envaseRechazado)
        return;
    m_envaseRechazado = text;
    if (!text.isEmpty())
        LogWrite(QStringLiteral(": CARGA: ") + text);
    emit packRefusalChanged();
}

void PatientLoadController::BTAceptMediClick()
{
    // Only a pack the machine is waiting on can be accepted by hand.
    if (!m_barcodePending || !m_machine || refuse(RunCommand::AcceptPack))
        return;
    m_barcodePending = false;
    setPackRefusal(QString());
    m_machine->ANS_ValBarcode(true, QString(), 0);
}

void PatientLoadController::DispenserClose(int idPaciente)
{
    const RunState st = m_run.state();
    if (st != RunState::Sending && st != RunState::Filling) {
        if (m_run.cancelledOnMachine()) {
            // Saved from the event loop, not inside the machine's receive handler.
            QPointer<PatientLoadController> self(this);
            QTimer::singleShot(0, this, [self, idPaciente] {
                if (self && !self->closedAfterCancel())
                    LogWrite(QStringLiteral(": CARGA: close of a blister this screen is not filling ignored: %1")
                                 .arg(idPaciente));
            });
            return;
        }
        LogWrite(QStringLiteral(": CARGA: close of a blister this screen is not filling ignored: %1").arg(idPaciente));
        return;
    }
    // The machine names the patient of our start order as a whole number
    // (closeNamesStart): a close naming another patient is not ours.
    const CapturedPatientBlister* b = m_run.blister();
    if (b && closeNamesStart(idPaciente, b->refPaciente) == CloseNames::Another) {
        LogWrite(QStringLiteral(": CARGA: close of another patient ignored: %1").arg(idPaciente));
        return;
    }
    if (!m_run.machineClosed())
        return;
    // Closed: every dose the machine fills is in it, pill reports lost with
    // a link included; the list says so.
    if (m_run.blister()->machineDosesPlaced())
        MostrarDosis();
    m_labelsMenu = false;
    m_safety->stop();
    emit panelsChanged();
    // Finished from the event loop, not inside the machine's receive handler.
    QPointer<PatientLoadController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->FinalizarBlister();
    });
}

bool PatientLoadController::closedAfterCancel()
{
    // Not while another blister of this screen is on the machine or being
    // saved; a preparation or a wait for the next one ends here, for the
    // period is planned again without the blister the machine made.
    const RunState st = m_run.state();
    if (st != RunState::Idle && st != RunState::Preparing && st != RunState::Between)
        return false;
    if (!m_machine || !m_run.takeBackClosedAfterCancel(m_machine->startsSent()))
        return false;
    CapturedPatientBlister* b = m_run.blister();
    LogWrite(QStringLiteral(": CARGA: the machine closed the blister cancelled before; it filled it and it is saved: ")
             + b->describe());
    b->machineDosesPlaced();
    // The lists show that blister again, not the period planned after its
    // cancel: it is what is finished and stored.
    showCaptured();
    lock(true);
    m_labelsMenu = false;
    m_safety->stop();
    m_relaunch->stop();
    emit runChanged();
    emit panelsChanged();
    FinalizarBlister();
    return true;
}

void PatientLoadController::GenerarEiquetas1Click()
{
    if (refuse(RunCommand::FinishNow))
        return;
    CapturedPatientBlister* b = m_run.blister();
    if (!b)
        return;
    // Doses the machine has not charged whole are named and asked about;
    // the blister is then saved with what the machine placed.
    const QStringList missing = b->notCharged();
    if (!missing.isEmpty()) {
        const QString q = patientLoadText("QST_GENERAR_ETIQUETAS_SIN_CARGAR",
                                          "LOS SIGUIENTES MEDICAMENTOS NO SE HAN CARGADO COMPLETAMENTE:")
            + QStringLiteral("\r\n") + missing.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")
            + patientLoadText("QST_GENERAR_ETIQUETAS_CON_LO_CARGADO",
                              "¿GENERAR LAS ETIQUETAS Y GUARDAR SOLO LO CARGADO?");
        if (!ask(q))
            return;
        // The machine may have closed the blister while the question showed.
        if (m_run.state() != RunState::Filling || m_run.blister() != b)
            return;
        b->keepOnlyCharged();
        LogWrite(QStringLiteral(": CARGA: finished by hand before every dose was charged: ") + b->describe());
        // Nothing placed in the blister: nothing to save. The lines that go
        // outside it stay for the blister that is filled, or the period
        // would hold them twice.
        const auto& doses = b->carga.Doses();
        if (std::none_of(doses.begin(), doses.end(), [](const TDosisPtr& d) { return d->SPD; })) {
            CancelarRecarga();
            return;
        }
    }
    // The close order that follows ends it on the machine with what it placed.
    if (!m_run.machineClosed())
        return;
    m_labelsMenu = false;
    m_safety->stop();
    emit panelsChanged();
    FinalizarBlister();
}

void PatientLoadController::holdRun()
{
    ++m_holds;
}

void PatientLoadController::releaseRun()
{
    if (m_holds <= 0 || --m_holds > 0 || !m_heldStart)
        return;
    const quint64 epoch = *std::exchange(m_heldStart, std::nullopt);
    QPointer<PatientLoadController> self(this);
    QTimer::singleShot(0, this, [self, epoch] {
        if (!self || self->m_holds > 0 || self->m_run.state() != RunState::Preparing || self->m_run.epoch() != epoch)
            return;
        if (self->m_stopAfterBlister)
            self->DetenerAntesDelBlister();
        else
            self->IniciarBlister();
    });
}

bool PatientLoadController::Cancelar1Click()
{
    if (refuse(RunCommand::Stop))
        return false;
    const quint64 epoch = m_run.epoch();
    const RunState asked = m_run.state();
    // The run goes on under the question (a blister the machine fills ends
    // as it would), but no other blister starts before the answer.
    holdRun();
    const auto released = qScopeGuard([this] { releaseRun(); });
    if (!ask(patientLoadText("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
        return false;
    const RunState now = m_run.state();
    if (now == RunState::Preparing || now == RunState::Between) {
        // Stopped before the next blister: the one asked about, or the
        // next one, held under the question once the blister asked about
        // ended.
        if (m_heldStart || (now == asked && m_run.epoch() == epoch))
            DetenerAntesDelBlister();
        return true;
    }
    if (now == RunState::Sending || now == RunState::Saving || now == RunState::SaveFailed) {
        // The blister ends as it would; nothing follows it.
        m_stopAfterBlister = true;
        return true;
    }
    if (now != RunState::Filling)
        return true;
    if (m_run.endUnknown()) {
        // Its link lost, no answer of the machine ends it: the pharmacist's
        // word does (the machine, should it be back and filling, is told to
        // cancel all the same).
        if (asked == RunState::Filling && m_run.epoch() == epoch)
            CancelarRecarga();
        return true;
    }
    if (m_machine) {
        m_machine->Cancel();
        m_run.cancelAsked();
    }
    m_pillsPanel = false;
    m_chargingPanel = false;
    m_inventoryShown = false;
    emit panelsChanged();
    return true;
}

bool PatientLoadController::relaunchWatching() const
{
    return m_relaunch->isActive();
}

void PatientLoadController::relaunchTick()
{
    if (m_run.state() != RunState::Filling || !m_machine) {
        m_relaunch->stop();
        return;
    }
    // The state request and the question wait with events running: a tick
    // meanwhile is not a second look.
    if (m_relaunchBusy)
        return;
    m_relaunchBusy = true;
    const auto done = qScopeGuard([this] { m_relaunchBusy = false; });
    ++m_relaunchCount;
    LogWrite(QStringLiteral(" TRAZA CALCULO : MIRAR SI SE HA INICIADO Contador %1").arg(m_relaunchCount));
    if (m_relaunchCount <= relaunchTicks)
        return;
    LogWrite(QStringLiteral(" TRAZA CALCULO : MIRAR SI SE HA INICIADO 2"));
    enum_DispenserMode s = m_machine->Mode();
    if (m_machine->vuPC >= 2) {
        enum_DispenserMode answered = dm_init;
        if (m_machine && m_machine->Getstatus(answered))
            s = answered;
    }
    if (s != dm_init) {
        LogWrite(QStringLiteral(" TRAZA CALCULO : NO ES ESTADO DM_INIT "));
        m_relaunchCount = 1;
        return;
    }
    m_relaunch->stop();
    LogWrite(QStringLiteral(" TRAZA CALCULO : EL TIMER mensage de despùes de 10 segundos "));
    const quint64 epoch = m_run.epoch();
    const bool again = ask(
        patientLoadText("MSG_CARGA_NO_INI_10S1", "Carga lanzada no se ha Iniciado depues de 10 segundos")
        + QStringLiteral("\n\r") + patientLoadText("MSG_CARGA_NO_INI_10S2", "¿Quiere relanzar la carga a la maquina?"));
    // The answer counts only for the blister it was asked about, and only
    // while the machine has still not begun it.
    if (again && epoch == m_run.epoch() && m_run.state() == RunState::Filling && !m_startSignal)
        relanzarBlister();
}

void PatientLoadController::relanzarBlister()
{
    CapturedPatientBlister* b = m_run.blister();
    if (!b)
        return;
    // The machine placed nothing: the same blister is sent again from the
    // cut, with nothing written for the one that never started.
    const int n = b->numero - m_blisOffset;
    LogWrite(QStringLiteral(": CARGA: blister sent again, the machine never started it: ") + b->describe());
    m_run.relaunched();
    m_safety->stop();
    m_labelsMenu = false;
    m_chargingPanel = false;
    m_pillsPanel = false;
    if (m_machine)
        m_machine->DosisClear();
    m_curBlis = n;
    emit panelsChanged();
    QPointer<PatientLoadController> self(this);
    const quint64 epoch = m_run.epoch();
    QTimer::singleShot(0, this, [self, epoch] {
        if (self && self->m_run.state() == RunState::Preparing && self->m_run.epoch() == epoch)
            self->IniciarBlister();
    });
}

void PatientLoadController::endRunOnScreen()
{
    m_relaunch->stop();
    m_run.endCancelled(); // nothing on the machine from here on
    m_safety->stop();
    m_labelsMenu = false;
    m_pillsPanel = false;
    m_chargingPanel = false;
    m_inventoryShown = false;
    m_barcodePending = false;
}

// The report may have left the machine before our orders reached it (a
// cancel pressed on the machine as the blister went out): the machine then
// fills this blister and closes it all the same. So the cancel is ordered
// and the machine's word waited for; its close report, should it come
// first, saves the blister as any close does.
void PatientLoadController::machineCancelled()
{
    if (!m_run.inFlight())
        return;
    // Before its INIT the machine cannot have filled the blister; a fill by
    // hand is the screen's own.
    if (m_run.state() != RunState::Filling || !m_machine) {
        CancelarRecarga();
        return;
    }
    if (m_cancelAsking == m_run.epoch())
        return; // asked already about this blister
    if (m_run.endUnknown()) {
        // Over a link that is back, a cancel does not say the machine did
        // not close the blister before: the pharmacist says it.
        LogWrite(QStringLiteral(": CARGA: a cancel reported after the link was lost does not end the blister"));
        return;
    }
    if (const CapturedPatientBlister* b = m_run.blister())
        LogWrite(QStringLiteral(": CARGA: the machine reports a cancel; asking it to cancel the blister: ")
                 + b->describe());
    const quint64 epoch = m_run.epoch();
    m_cancelAsking = epoch;
    m_machine->Cancel();
    m_run.cancelAsked();
    QPointer<PatientLoadController> self(this);
    CancelQuestion q;
    q.machine = [self]() -> TDispenser* { return self && self->m_machine ? self->m_machine.data() : nullptr; };
    q.asking = [self, epoch] {
        return self && self->m_run.epoch() == epoch && self->m_run.state() == RunState::Filling;
    };
    q.pause = [self](int ms) {
        if (self)
            self->pause(ms);
    };
    q.waitMs = timing.cancelAnswerMs;
    const bool confirmed = machineConfirmsCancel(q);
    if (!self)
        return;
    if (m_cancelAsking == epoch)
        m_cancelAsking.reset();
    if (m_run.epoch() != epoch || m_run.state() != RunState::Filling)
        return; // closed (and saved), lost or left meanwhile
    if (confirmed) {
        m_run.machineCancelled();
        CancelarRecarga();
        return;
    }
    // No word: the blister stays in course, never dropped on a guess.
    LogWrite(
        QStringLiteral(": CARGA: the machine did not confirm the cancel it reported; the blister stays in course"));
    warn(
        patientLoadText("MSG_CANCELACION_SIN_CONFIRMAR",
                        "LA MAQUINA HA AVISADO DE UNA CANCELACION PERO NO LA HA CONFIRMADO: EL BLISTER SIGUE EN CURSO. "
                        "SI LA MAQUINA LO CIERRA, SE GUARDA; SI NO, COMPRUEBE EL BLISTER Y USE \"Cancelar\" O "
                        "\"%1\"")
            .arg(finishNowCaption));
}

void PatientLoadController::CancelarRecarga()
{
    // The blister in flight only: a cancel report after the close, or with
    // no blister of ours on the machine, changes nothing.
    if (!m_run.inFlight())
        return;
    if (const CapturedPatientBlister* b = m_run.blister())
        LogWrite(QStringLiteral(": CARGA: blister cancelled, nothing saved: ") + b->describe());
    endRunOnScreen();
    if (m_machine) {
        m_machine->Cancel();
        m_machine->DosisClear();
    }
    replanAfterCancel();
}

void PatientLoadController::replanAfterCancel()
{
    // The period again, without the blisters saved already.
    PrepararRecarga();
    m_iRow = 0;
    stopRun(RunEvent::EndedCancelled);
    broadcast(true);
    indicator(true);
    emit panelsChanged();
}

void PatientLoadController::stopBeforeNextBlister()
{
    LogWrite(QStringLiteral(": CARGA: run cancelled before the next blister was sent, %1 of %2 saved")
                 .arg(m_run.savedBlisters())
                 .arg(m_blisOffset + m_numBlis));
    endRunOnScreen(); // the preparation or the wait in course ends here
    m_stopAfterBlister = false;
    if (m_machine)
        m_machine->DosisClear();
    replanAfterCancel();
}

void PatientLoadController::DetenerAntesDelBlister()
{
    const int guardados = m_run.savedBlisters();
    const int total = m_blisOffset + m_numBlis;
    stopBeforeNextBlister();
    if (m_leaving)
        return; // the screen goes; what was stored was said as it was stored
    warn(patientLoadText("MSG_CARGA_CANCELADA_SIN_ENVIAR",
                         "CARGA CANCELADA: NO SE HA ENVIADO NINGUN BLISTER MAS A LA "
                         "MAQUINA")
         + QStringLiteral("\r\n")
         + patientLoadText("MSG_BLISTERS_GUARDADOS", "BLISTERS GUARDADOS DEL PERIODO: %1 DE %2")
               .arg(guardados)
               .arg(total));
}

void PatientLoadController::DetenerTrasBlister()
{
    if (!m_run.active())
        return;
    m_stopAfterBlister = true;
    LogWrite(QStringLiteral(": CARGA: the run stops once the blister in course is ended"));
}

void PatientLoadController::DispenserLost()
{
    if (!m_run.inFlight() || m_run.state() == RunState::HandFilling)
        return;
    LogWrite(QStringLiteral(": CARGA: machine lost while a blister was being filled"));
    const CapturedPatientBlister* b = m_run.blister();
    const BlisterState life = b ? b->life.state() : BlisterState::Captured;
    if (life == BlisterState::Captured || life == BlisterState::Sent) {
        // No INIT reached the machine: it cannot fill the blister.
        CancelarRecarga();
        fail(patientLoadText("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
        return;
    }
    if (m_run.endUnknown() || !m_run.linkLost())
        return;
    // The machine may fill and close it all the same: nothing is planned
    // again before its end is known.
    m_relaunch->stop();
    LogWrite(QStringLiteral(": CARGA: the blister stays in course, its end unknown: ") + b->describe());
    warn(patientLoadText("MSG_MAQUINA_PERDIDA_BLISTER_EN_CURSO",
                         "SE HA PERDIDO LA CONEXION CON LA MAQUINA MIENTRAS LLENABA EL BLISTER: SIGUE EN CURSO. SI LA "
                         "MAQUINA VUELVE Y LO CIERRA, SE GUARDA; SI NO, COMPRUEBE EL BLISTER EN LA MAQUINA Y USE "
                         "\"%1\" SI LO HA LLENADO O \"Cancelar\" SI NO")
             .arg(finishNowCaption));
}

bool PatientLoadController::Salir()
{
    m_leaveAnsweredYes = false;
    if (refuse(RunCommand::Leave))
        return false;
    if (m_leaving) {
        // Asked again while the machine's word on the cancel is awaited:
        // the blister is left to this workstation's note, not dropped.
        return handBlisterOver();
    }
    if (!m_run.inFlight()) {
        m_run.bumpEpoch(); // a wait of the screen ends here
        indicator(false);
        broadcast(false);
        if (prefs.IValStockExit == 1)
            ComprobarPastillasSuficientes();
        finishLeaving();
        return true;
    }
    // The question holds the next blister as "Cancelar" does: "No" leaves
    // the blister exactly as it was, its orders still going out.
    const quint64 epoch = m_run.epoch();
    const int saved = m_run.savedCount();
    holdRun();
    const auto released = qScopeGuard([this] { releaseRun(); });
    if (!m_unattended
        && !ask(patientLoadText("QST_CANCELAR_RECARGA", "¿ESTA SEGURO DE SALIR Y CANCELAR LA RECARGA ACTUAL?")))
        return false;
    m_leaveAnsweredYes = true;
    const RunState now = m_run.state();
    if (m_run.epoch() != epoch || !m_run.inFlight()) {
        // The blister asked about ended under the question (the machine
        // closed it and it was stored, or it cancelled it): the answer is
        // not taken for leaving as if nothing had happened. Nothing more
        // goes to the machine.
        QString said = m_run.savedCount() > saved
            ? patientLoadText("MSG_BLISTER_GUARDADO_MIENTRAS_SALIR",
                              "MIENTRAS SE PREGUNTABA, LA MAQUINA HA CERRADO EL BLISTER Y SE HA GUARDADO: NO SE HA "
                              "CANCELADO. NO SE HA SALIDO DE LA PANTALLA")
            : patientLoadText("MSG_BLISTER_TERMINADO_MIENTRAS_SALIR",
                              "MIENTRAS SE PREGUNTABA, EL BLISTER HA TERMINADO. NO SE HA SALIDO DE LA PANTALLA");
        if (now == RunState::Preparing || now == RunState::Between) {
            stopBeforeNextBlister();
            said += QStringLiteral("\r\n")
                + patientLoadText("MSG_CARGA_CANCELADA_SIN_ENVIAR",
                                  "CARGA CANCELADA: NO SE HA ENVIADO NINGUN BLISTER MAS A LA MAQUINA");
        } else if (m_run.active()) {
            m_stopAfterBlister = true;
        }
        LogWrite(QStringLiteral(": CARGA: the blister asked about ended under the leave question; screen kept"));
        warn(said);
        return false;
    }
    if (now == RunState::Filling && m_run.endUnknown())
        return handBlisterOver();
    // The road of "Cancelar": the machine is told, and the blister kept
    // until its answer (a close crossing the cancel is stored, a confirmed
    // cancel ends it); the screen goes once its end is known.
    m_leaving = true;
    m_stopAfterBlister = true;
    if (now == RunState::Filling) {
        if (const CapturedPatientBlister* b = m_run.blister())
            LogWrite(QStringLiteral(": CARGA: leaving: the machine is asked to cancel the blister, kept until it "
                                    "answers: ")
                     + b->describe());
        if (m_machine) {
            m_machine->Cancel();
            m_run.cancelAsked();
        }
        m_pillsPanel = false;
        m_chargingPanel = false;
        m_inventoryShown = false;
    }
    emit panelsChanged();
    emit stateChanged(int(m_state));
    return false;
}

bool PatientLoadController::leaveUnasked()
{
    m_unattended = true;
    if (!m_leaving) {
        // Refused (a blister being saved or guided by hand): the program
        // ends all the same, and the screen's end leaves what is on the
        // machine to this workstation's note.
        if (Salir() || !m_leaving)
            return true;
    }
    LogWrite(QStringLiteral(": CARGA: the session ends: the screen waits for the machine's word on its blister"));
    // A machine that says nothing within the wait for a cancel's answer
    // leaves the blister's end unknown here: it goes to the note, as a
    // second SALIR hands it.
    QPointer<PatientLoadController> self(this);
    QTimer::singleShot(timing.cancelAnswerMs, this, [self] {
        if (!self || !self->m_leaving || !self->blisterOnMachine())
            return;
        LogWrite(QStringLiteral(": CARGA: the machine gave no word on the cancel before the session's end"));
        if (self->handBlisterOver())
            emit self->leaveReady();
    });
    return false;
}

bool PatientLoadController::handBlisterOver()
{
    const CapturedPatientBlister* b = m_run.blister();
    if (!b || !blisterOnMachine()) {
        m_leaving = false;
        return Salir();
    }
    // Its end is not known here: the machine is told to cancel all the same
    // (should it be back and filling), and the blister stays in this
    // workstation's note with its week held, for the next load screen to
    // settle with the pharmacist.
    LogWrite(QStringLiteral(": CARGA: screen left, blister left to this workstation's note, its week held (%1): ")
                 .arg(b->life.describe())
             + b->describe());
    if (m_machine && m_machine->IsConnected)
        m_machine->Cancel();
    m_leaving = false;
    m_handedOver = true;
    m_run.bumpEpoch();
    indicator(false);
    m_relaunch->stop();
    m_safety->stop();
    m_repeat->stop();
    releaseMachine(m_machine.data(), this);
    unhookMachine();
    lock(false);
    warn(patientLoadText("MSG_BLISTER_ANOTADO_AL_SALIR",
                         "NO SE SABE SI LA MAQUINA HA LLENADO EL BLISTER: QUEDA ANOTADO EN ESTE PUESTO Y SU SEMANA "
                         "SIGUE EN CURSO. AL VOLVER A ABRIR LA CARGA SE PREGUNTARA SI LA MAQUINA LO LLENO"));
    return true;
}

bool PatientLoadController::blisterOnMachine() const
{
    const CapturedPatientBlister* b = m_run.blister();
    if (!b || b->life.ended())
        return false;
    switch (b->life.state()) {
    case BlisterState::Sent:
    case BlisterState::Filling:
    case BlisterState::Cancelling:
    case BlisterState::LinkLost:
    case BlisterState::Closed:
    case BlisterState::ClosedAfterCancel:
        return true;
    default:
        return false;
    }
}

void PatientLoadController::finishLeaving()
{
    m_leaving = false;
    m_repeat->stop();
    stopRun();
    unhookMachine();
}

void PatientLoadController::leaveOnceEnded()
{
    if (!m_leaving || m_run.active())
        return;
    QPointer<PatientLoadController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_leaving || self->m_run.active())
            return;
        LogWrite(QStringLiteral(": CARGA: the blister's end is known: the screen is left"));
        self->m_run.bumpEpoch();
        self->indicator(false);
        self->broadcast(false);
        self->finishLeaving();
        emit self->leaveReady();
    });
}

} // namespace qorv
