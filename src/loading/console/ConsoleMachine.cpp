// The load-file console's run on the machine: the service tick, the start
// of a run, each blister's orders, the machine's events and the cancel,
// over the link ConsoleRunDriver keeps. What the machine fills is the
// captured blister of the run.
#include "data/CatalogueCodes.h"
#include "loading/console/LoadFileConsole.h"

#include "base/Log.h"
#include "base/SharedFile.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleRoutines.h"
#include "loading/console/ConsoleStore.h"
#include "loading/core/MachineClaim.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserTcp.h"
#include "rules/PackCheck.h"
#include "settings/PharmacyChecks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <utility>

namespace qorv {

namespace {

// Which blister a close names, by the one rule (closeNamesStart): the START
// named it by the reference the console sends.
CloseNames closeOf(int closedPatient, const CapturedBlister& b)
{
    return closeNamesStart(closedPatient, dispenserPlainField(b.load.RefPaciente).trimmed());
}

} // namespace

bool LoadFileConsole::ComprobarConexion()
{
    return m_driver.connected();
}

void LoadFileConsole::TCargaAutoTimer()
{
    // The timer is off during a run; a tick that comes all the same is
    // not a command to act on.
    if (!m_run.allows(ConsoleCommand::ServiceTick) || m_settlingDoubt || m_leaving)
        return;
    // Another screen sent the machine a START since this console cancelled
    // a blister on it: that blister can no longer close.
    if (m_machine && m_machineGuard)
        m_run.anotherStartReached(m_driver.lastStartReached());
    broadcast(true);
    connectionTimer(true);
    if (!m_settings.serviceMode) {
        setServiceTimer(false);
        return;
    }
    // Another screen's run (a patient, a category, a ward) holds the
    // machine: the files wait, untouched, for a tick after it ends.
    if (!m_driver.claimMachineForRun())
        return;
    m_driver.releaseMachineOfRun();
    // A machine that has not connected yet is waited for at the next tick.
    if (!m_settings.simulate && !ComprobarConexion()) {
        LogWrite(QStringLiteral(": LOAD FILE: service waiting for the machine"));
        return;
    }
    // The question to the machine ran the event loop: a run may have begun,
    // or the console taken its way out.
    if (!m_run.allows(ConsoleCommand::ServiceTick) || m_leaving)
        return;
    EscribirLogTratamiento();
    const QString shownPathBefore = m_filePath;
    const QString shownBefore = m_filePath.isEmpty() ? QString() : QFileInfo(m_filePath).fileName();
    const std::optional<ChosenLoad> chosenBefore = chosenLoad();
    clearTables();
    BuscarFicherosCarga();
    for (const ConsoleFile& f : files()) {
        if (f.setAside || f.settling || (f.Icorrect && f.IInvenerror == 0))
            continue;
        QString text = f.Icorrect ? consoleText("ERR_FICHERO_INVENTARIO", "FICHERO CON PROBLEMAS DE INVENTARIO")
                                  : consoleText("ERR_FICHERO_INCORRECTO", "FICHERO DE CARGAS INCORRECTO");
        text += QStringLiteral(": ") + f.NomFic;
        if (!f.reason.isEmpty())
            text += QStringLiteral(" (") + f.reason + QLatin1Char(')');
        stopService(text);
        return;
    }
    int take = -1;
    for (qsizetype i = 0; i < files().size(); ++i) {
        const ConsoleFile& f = files().at(i);
        if (!f.allLoaded && !f.passedOver && !f.setAside && !f.settling && !f.nothingToFill) {
            take = int(i);
            break;
        }
    }
    if (take < 0) {
        // Nothing to fill: the file the operator was looking at stays shown
        // (its load list answers for its doubtful blisters), and a doubtful
        // blister left for later is shown again.
        if (!shownBefore.isEmpty() && QFileInfo(m_filePath).fileName() != shownBefore)
            for (qsizetype i = 0; i < files().size(); ++i)
                if (files().at(i).NomFic == shownBefore) {
                    readFileRow(int(i));
                    break;
                }
        // So does the load chosen in it: the operator may be answering for
        // it from its pop-up.
        if (!shownBefore.isEmpty() && QFileInfo(m_filePath).fileName() == shownBefore)
            chooseLoadAgain(chosenBefore);
        // Gone from the folder, it takes with it what the window showed
        // beside its lists (the pack refused, the packs used, its load's
        // state), as when the operator leaves it.
        if (!shownPathBefore.isEmpty() && m_filePath.isEmpty())
            shownFileChangedFrom(shownPathBefore);
        if (m_notices.laterDueAgain())
            tellSetAside(true);
        return;
    }
    m_notices.serviceBusy();
    // The scan and the question to the machine ran the event loop: the
    // machine is taken now, or the file waits.
    if (!m_driver.claimMachineForRun())
        return;
    if (m_leaving) {
        m_driver.releaseMachineOfRun();
        return;
    }
    // Another console (the other edition, another workstation) may serve
    // this folder too: the file is taken in one rename, or left to it.
    const QString name = files().at(take).NomFic;
    if (!claimForService(name)) {
        m_driver.releaseMachineOfRun();
        return;
    }
    // Written to since the scan read it, or still open for writing in
    // another program: it waits until it stands still.
    if (!(stampOf(pathOf(name)) == folder().listedStamp(name)) || openWriters(pathOf(name)) == OpenWriters::Some) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 changed since it was read; it waits").arg(name));
        folder().forgetSighting(name);
        m_claims->giveBack(name);
        m_driver.releaseMachineOfRun();
        return;
    }
    setServiceTimer(false);
    SetEstadoServicio(ServiceState::Loading);
    if (!readFileRow(take)) {
        m_driver.releaseMachineOfRun();
        stopService(consoleText("ERR_FICHERO_INCORRECTO", "FICHERO DE CARGAS INCORRECTO") + QStringLiteral(": ")
                    + files().value(take).NomFic);
        return;
    }
    // The run owns the file from here: nothing else may read another one
    // while the machine is waited for.
    m_run.begin();
    m_runFileSettings.reset();
    emit controlsChanged();
    if (m_machine && m_machineGuard && !m_settings.simulate) {
        const quint64 generation = m_run.generation();
        if (!m_driver.waitMachine([this] { return m_machine->Mode() <= dm_started; }, true)) {
            if (generation == m_run.generation())
                endRun(true);
            return;
        }
    }
    IniciarCargaFichero();
}

void LoadFileConsole::LeerInfoDispensador()
{
    m_driver.readMachineInfo();
}

void LoadFileConsole::IniciarCargaFichero()
{
    m_settings.country = ConsoleSettings::read().country;
    if (m_content.lines().isEmpty()) {
        endRun(false);
        return;
    }
    // Begun by the service tick, or here by hand.
    if (!m_run.active()) {
        // Its writer has begun a load and written no medicine of it yet:
        // written again with its results, the file would lose that load.
        if (const int unfinished = unfinishedLoadOf(m_content.get());
            unfinished > 0 && lineIndexesOf(unfinished).isEmpty()) {
            if (hooks.showWarning)
                hooks.showWarning(
                    consoleText("MSG_CARGA_SIN_TERMINAR_SIN_LINEAS",
                                "EL FICHERO DE CARGAS %1 SIGUE SIN TERMINAR DE ESCRIBIRSE: SU ULTIMA CARGA "
                                "(%2) NO TIENE AUN NINGUN MEDICAMENTO NI SU REGISTRO L1. NO SE CARGA NADA "
                                "DE EL HASTA QUE ESTE COMPLETO")
                        .arg(QFileInfo(m_filePath).fileName())
                        .arg(unfinished));
            return;
        }
        if (!m_driver.claimMachineForRun()) {
            if (hooks.showWarning)
                hooks.showWarning(
                    consoleText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
            return;
        }
        // Started by hand, the file is taken from the other consoles as the
        // service takes it, or refused when one of them holds it.
        if (!claimShownFile()) {
            m_driver.releaseMachineOfRun();
            return;
        }
        if (!m_run.begin()) {
            giveBackClaims();
            m_driver.releaseMachineOfRun();
            return;
        }
        m_runFileSettings.reset();
    }
    SetEstadoServicio(ServiceState::Loading);
    m_driver.runStarts();
    // Every request to the machine runs the event loop: a command may end
    // this run meanwhile.
    const ConsoleRun::Moment preparing = m_run.moment(ConsoleRunState::Preparing);
    if (!m_settings.simulate)
        LeerInfoDispensador();
    if (!m_run.still(preparing))
        return;
    if (ComprobarMaquinaLista())
        broadcast(false);
}

bool LoadFileConsole::ComprobarMaquinaLista()
{
    const ConsoleRun::Moment preparing = m_run.moment(ConsoleRunState::Preparing);
    const auto sameRun = [&] { return m_run.still(preparing); };
    if (!m_settings.simulate) {
        if (!ComprobarConexion()) {
            stopService(consoleMachineDisconnectedText());
            endRun(true);
            return false;
        }
        const bool waiting = ComprobarMaquinaEnEspera(true);
        if (!sameRun())
            return false;
        if (!waiting) {
            endRun(true);
            return false;
        }
        QString version;
        if (m_machine && m_machineGuard && m_machine->Getversion(version))
            m_machine->setSoftVersion(QLocale::c().toDouble(version.trimmed()));
        if (!sameRun())
            return false;
    }
    m_run.cursor = 0;
    emit controlsChanged();
    SiguienteCarga();
    return true;
}

bool LoadFileConsole::ComprobarMaquinaEnEspera(bool beforeFirstLoad)
{
    if (!m_machine || !m_machineGuard)
        return false;
    const auto status = [this] {
        enum_DispenserMode s = dm_init;
        if (!m_machine->Getstatus(s))
            s = m_machine->Mode();
        return s;
    };
    if (beforeFirstLoad) {
        if (status() != dm_init) {
            stopService(consoleMachineNotWaitingText());
            return false;
        }
        return true;
    }
    return m_driver.waitMachine([&] { return status() == dm_init; }, false);
}

CapturedBlister LoadFileConsole::captureLoad(int loadRow) const
{
    CapturedBlister b;
    b.filePath = m_filePath;
    b.load = m_loads.at(loadRow);
    b.numCarga = b.load.NumCarga;
    b.lineIndexes = lineIndexesOf(b.numCarga);
    for (int i : b.lineIndexes)
        b.lines << m_content.lines().at(i);
    for (const LabelLoadLine& l : m_content.labels())
        if (l.NumCarga == b.numCarga)
            b.labels << l;
    return b;
}

void LoadFileConsole::SiguienteCarga()
{
    for (;;) {
        if (m_run.state() != ConsoleRunState::Preparing)
            return;
        // A console leaving sends no other blister: its run ends here.
        if (m_leaving) {
            finishIfLoaded();
            endRun(true);
            return;
        }
        // A simulation fills nothing more once the run is to stop.
        if (m_settings.simulate && m_run.course() == RunCourse::StopsAfterBlister) {
            endRun(true);
            return;
        }
        if (m_run.cursor < 0 || m_run.cursor >= m_loads.size()) {
            FinalizarFichero();
            return;
        }
        EscribirLogTratamiento();
        if (loadFillable(m_loads.at(m_run.cursor))) {
            // Marked doubtful since the list was read (a console that
            // stopped with it on its machine, found only now): kept out.
            QString unreadable;
            const QList<LoadFileAside::Doubt> doubts = doubtsFor(m_filePath, &unreadable);
            ConsoleLoad& l = m_loads[m_run.cursor];
            const int d = doubtOf(doubts, l);
            if (d < 0 && unreadable.isEmpty())
                break;
            l.doubtful = true;
            l.doubtText = d >= 0 ? doubts.at(d).reason : unreadable;
            LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2 is doubtful: not sent (%3)")
                         .arg(l.NumCarga)
                         .arg(QFileInfo(m_filePath).fileName(), l.doubtText));
            emit loadsChanged();
        }
        ++m_run.cursor;
    }
    const ConsoleRun::Moment preparing = m_run.moment(ConsoleRunState::Preparing);
    const int row = m_run.cursor;
    CargarLineasCarga(row);
    connectionTimer(false);
    if (!m_settings.simulate) {
        if (!m_machine || !m_machineGuard) {
            stopService(consoleMachineDisconnectedText());
            endRun(true);
            return;
        }
        m_used.emptyDataSet();
        emit usedPillsChanged();
        LeerInfoDispensador();
        const bool idle = m_driver.waitMachine([this] { return m_machine->Mode() == dm_init; }, m_driver.vuPC() >= 2);
        if (idle) {
            QString version;
            if (m_machine->Getversion(version))
                m_machine->setSoftVersion(QLocale::c().toDouble(version.trimmed()));
        }
        if (!idle || !ComprobarMaquinaEnEspera(m_driver.started() == 0)) {
            if (preparing.generation == m_run.generation())
                endRun(true);
            return;
        }
        if (!m_run.still(preparing))
            return;
        if (m_leaving) {
            finishIfLoaded();
            endRun(true);
            return;
        }
        m_driver.hookMachine();
    }
    // From here the blister is the capture, whatever the lists show.
    if (!m_run.capture(captureLoad(row)))
        return;
    ++m_run.cursor;
    emit controlsChanged();
    sendBlister();
}

// EnviarCargaMaquina, with the header before it.
void LoadFileConsole::sendBlister()
{
    const ConsoleRun::Moment sending = m_run.moment(ConsoleRunState::Sending);
    const bool machine = !m_settings.simulate && m_machine && m_machineGuard;
    const int lineCount = int(m_run.blister()->lines.size());
    // Its week in course at a desk or another console: never sent, its load
    // left to fill later, and the file goes on.
    if (!holdWeekInCourse(*m_run.blister())) {
        if (m_run.cancelled())
            scheduleNextLoad();
        return;
    }
    // Noted before the machine hears of it: a stop from here on, even
    // between the machine's close and its note, is shown at the next start.
    QString why;
    if (!noteStartedBlister(*m_run.blister(), &why)) {
        const std::optional<CapturedBlister> b = m_run.cancelled();
        if (!b)
            return;
        // Taken from the load folder, its journal is what the other
        // consoles read: the file stays here, told, and the service goes on.
        if (holdBack(b->filePath, why)) {
            cancelledBlisterDone(*b, false, false);
            if (m_run.state() == ConsoleRunState::Preparing)
                endRun(false);
            return;
        }
        stopService(consoleText("ERR_ANOTAR_BLISTER",
                                "NO SE HA PODIDO ANOTAR EL INICIO DEL BLISTER DE %1 (CARGA %2 "
                                "DEL FICHERO %3): %4. NO SE ENVIA A LA MAQUINA")
                        .arg(b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre)
                        .arg(b->numCarga)
                        .arg(QFileInfo(b->filePath).fileName(), consoleReason(why)));
        cancelledBlisterDone(*b, false, true);
        return;
    }
    switch (m_driver.sendOrders(machine, sending, lineCount, chargeGapMs)) {
    case ConsoleRunDriver::OrdersOut::RunMoved:
        return;
    case ConsoleRunDriver::OrdersOut::LinkGone:
        DispenserLost();
        return;
    case ConsoleRunDriver::OrdersOut::Sent:
        break;
    }
    // What a stop from here on leaves noted says the blister went out whole.
    if (!m_run.sent())
        return;
    // Its START reached the machine with its INIT over a link that held:
    // the blister cancelled before on this machine can no longer close. A
    // close the machine sent before it read that START may still be on its
    // way, though: one answer of the machine's is awaited first, as it
    // comes after any such close, which is then read as the kept blister's.
    // Unanswered, the kept blister ends all the same: the link's loss is
    // the new blister's to tell.
    if (machine && m_run.cancelledOnMachine()) {
        enum_DispenserMode mode = dm_init;
        m_machine->Getstatus(mode);
    }
    m_run.nextStart();
    clearScannedPack();
    setPackRefusal(QString());
    m_driver.blisterSent();
    if (m_settings.simulate)
        SimularCarga();
}

void LoadFileConsole::clearScannedPack()
{
    m_gtinIdMedicamento.clear();
    m_gtinLote.clear();
    m_gtinCaducidad.clear();
    m_gtinNserie.clear();
}

void LoadFileConsole::setPackRefusal(const QString& text)
{
    if (text == m_envaseRechazado)
        return;
    m_envaseRechazado = text;
    if (!text.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE : ") + text);
    emit packRefusalChanged();
}

// --- machine events -------------------------------------------------------------------------

void LoadFileConsole::DispenserChangeState(const TArrayPastillas&, int, int current, enum_DispenserMode mode,
                                           const QString&)
{
    CapturedBlister* b = m_run.blister();
    if (mode == dm_cancel) {
        // A cancel after the close (the machine answering a late cancel)
        // does not undo a closed blister. While cancelling, the machine's
        // answer to a question asked after our cancel decides
        // (ConsoleRunDriver::cancelAnswered()), not a cancel report that may predate it.
        const ConsoleRunState s = m_run.state();
        if (s == ConsoleRunState::Sending)
            blisterCancelled(true);
        else if (s == ConsoleRunState::Filling)
            machineCancelled();
        else if (s == ConsoleRunState::LinkLost)
            // A status names no blister: the machine may have closed this
            // one, its close report lost with the link, and been cancelled
            // after. Only its close report or the pharmacist ends it.
            LogWrite(QStringLiteral(": LOAD FILE: the machine reports a cancel; the blister whose link was lost "
                                    "still waits for its close report or the pharmacist's word"));
    } else if (mode == dm_Charging && current > 0) {
        // UI_GuardarPastillasCargadas
        if (!b || !EsEjecutablePrincipal() || !consolePreferenceOn(QStringLiteral("iCapLoteScan"))
            || m_gtinIdMedicamento.isEmpty() || b->current >= b->lines.size())
            return;
        const PendingLoadLine& line = b->lines.at(b->current);
        const double porcion = ConvertirFraccionDosis(line.ProductName).toDouble();
        const QVariantList key{line.IdMedicamento, m_gtinIdMedicamento, m_gtinLote,
                               m_gtinCaducidad,    m_gtinNserie,        porcion};
        const int row = m_used.locate(QStringLiteral("IDMedicamento;IDMedicamentoR;Lote;Caducidad;Nserie;Porcion"),
                                      key);
        if (row >= 0) {
            m_used.setValue(row, QStringLiteral("Cantidad"), m_used.value(row, QStringLiteral("Cantidad")).toInt() + 1);
        } else {
            m_used.append({{QStringLiteral("IdMedicamento"), line.IdMedicamento},
                           {QStringLiteral("IDMedicamentoR"), m_gtinIdMedicamento},
                           {QStringLiteral("Lote"), m_gtinLote},
                           {QStringLiteral("Caducidad"), m_gtinCaducidad},
                           {QStringLiteral("Nserie"), m_gtinNserie},
                           {QStringLiteral("Porcion"), porcion},
                           {QStringLiteral("Cantidad"), 1}});
        }
        if (hooks.usedPillsPanel && m_used.rowCount() > 0)
            hooks.usedPillsPanel(true);
        emit usedPillsChanged();
    } else if (mode == dm_Charged) {
        clearScannedPack();
        const ConsoleRunState s = m_run.state();
        if (!b || (s != ConsoleRunState::Filling && s != ConsoleRunState::Cancelling && s != ConsoleRunState::LinkLost)
            || b->current >= b->lines.size())
            return;
        b->charged[b->current] = true;
        ++b->current;
        emit linesChanged();
    }
}

void LoadFileConsole::DispenserValBarcode(const QString& idMedicamento, const QString& code)
{
    if (!m_machine || !m_machineGuard)
        return;
    // A scan of a blister another run fills (a patient's, a category's, a
    // ward's) is that run's to answer: a second answer from here would be
    // the one the machine acts on.
    if (!answersMachine(m_machine, this, true))
        return;
    const bool full = EsEjecutablePrincipal();
    if (full && consolePreferenceOn(QStringLiteral("iCapLoteScan")) && hooks.usedPillsPanel)
        hooks.usedPillsPanel(true);
    const auto refuse = [this, &code, &idMedicamento](const QString& mensaje) {
        PackVerification said;
        said.mensaje = mensaje;
        setPackRefusal(TextoEnvaseRechazado(code, said, idMedicamento));
        m_machine->ANS_ValBarcode(false, mensaje, 0);
    };
    if (m_settings.dbExists == 0) {
        refuse(consoleText("ERR_GTIN_NO_DEFINIDO", "FUNCIONALIDAD NO IMPLEMENTADA"));
        return;
    }
    const CapturedBlister* b = m_run.blister();
    const bool filling = b && m_run.state() == ConsoleRunState::Filling && b->current < b->lines.size();
    if (!filling || idMedicamento.trimmed() != b->lines.at(b->current).IdMedicamento.trimmed()) {
        clearScannedPack();
        refuse(consoleText("ERR_GTIN_MEDICAMENTO_NO_ESPERADO", "EL MEDICAMENTO NO ES EL ESPERADO"));
        return;
    }
    const PendingLoadLine line = b->lines.at(b->current);
    const QString refPaciente = b->load.RefPaciente;
    std::unique_ptr<CatalogueCodes> catalogo;
    if (m_dm && m_dm->isOpen(DatabaseKind::Main))
        catalogo = std::make_unique<CatalogueCodes>(m_dm->mainDb());
    PackRules reglas;
    reglas.pais = PaisDeTexto(m_settings.country);
    reglas.catalogo = catalogo.get();
    reglas.edicionCompleta = full;
    reglas.grupoDeGrupos = consolePreferenceOn(QStringLiteral("IGrupoHomogeneo"));
    PackVerification v;
    try {
        // The line's second code is the pack it expects; the national code
        // the medicine any other pack must be.
        v = ComprobarGtinMedicamento(line.IDMedicamento_code, line.IdMedicamento, code, reglas);
    } catch (const DatabaseError& e) {
        v.correcto = false;
        v.mensaje = e.text();
    }
    m_gtinIdMedicamento = v.codigoNacional;
    m_gtinLote = v.lote;
    m_gtinCaducidad = v.caducidad;
    m_gtinNserie = v.serie;
    const auto answer = [this, &v, &code, &line](bool valido, const QString& mensaje) {
        // The console says which pack it refused and why: the machine's
        // traffic is not where the operator looks.
        PackVerification said = v;
        said.mensaje = mensaje;
        setPackRefusal(valido ? QString() : TextoEnvaseRechazado(code, said, line.IdMedicamento));
        m_machine->ANS_ValBarcode(valido, mensaje, 0);
    };
    const QString correct = consoleText("ERR_GTIN_MEDICAMENTO_CORRECTO", "MEDICAMENTO CORRECTO");
    if (v.correcto) {
        if (m_settings.lotCadu && full && !m_gtinIdMedicamento.isEmpty()) {
            if (forceScannedPack) {
                forceScannedPack = false;
                answer(true, correct);
                return;
            }
            const int idPaciente = patientOf(refPaciente);
            if (idPaciente > 0 && m_dm
                && !ExisteNSerieInventario(m_dm->mainDb(), idPaciente, m_gtinIdMedicamento, m_gtinNserie,
                                           PaisDeTexto(m_settings.country))) {
                clearScannedPack();
                answer(false,
                       consoleText("ERR_GTIN_MEDICAMENTO_NO_PACIENTE",
                                   "EL PACIENTE NO DISPONE DE ESTE MEDICAMENTO EN SU INVENTARIO"));
                return;
            }
        }
        answer(true, v.mensaje);
        return;
    }
    if (forceScannedPack) {
        forceScannedPack = false;
        answer(true, correct);
        return;
    }
    clearScannedPack();
    answer(false, v.mensaje);
}

void LoadFileConsole::AcceptScannedPack()
{
    if (!permitted(ConsoleCommand::AcceptScannedPack))
        return;
    setPackRefusal(QString());
    if (m_machine && m_machineGuard)
        m_machine->ANS_ValBarcode(true, QString(), 0);
}

void LoadFileConsole::DispenserClose(std::optional<int> closedPatient)
{
    if (EsModoTodo())
        LogWrite(QStringLiteral(": LOAD FILE : Fin de la Carga (0)"));
    const CapturedBlister* kept = m_run.cancelledOnMachine();
    const CapturedBlister* inFlight = m_run.blister();
    // Only the blister the close names is stored: the one in flight unless
    // the number names the kept one, or names neither. Where the number
    // cannot tell the two apart, neither is stored on a guess.
    if (closedPatient) {
        if (!inFlight && !kept) {
            // Nothing of this console's is on the machine: a close repeated
            // or come late for a blister that has ended.
            LogWrite(QStringLiteral(": LOAD FILE: close of patient %1 with no blister on the machine ignored")
                         .arg(*closedPatient));
            return;
        }
        const CloseNames in = inFlight ? closeOf(*closedPatient, *inFlight) : CloseNames::Another;
        const CloseNames k = kept ? closeOf(*closedPatient, *kept) : CloseNames::Another;
        // Both may be the one closed: the number tells them apart only when
        // it names one and not the other.
        if (inFlight && kept && in == k && in != CloseNames::Another)
            return closeNamesNeither(*closedPatient, true);
        const bool keptOne = kept && (k == CloseNames::This || (k == CloseNames::Unknown && in != CloseNames::This));
        if (keptOne && in != CloseNames::This)
            return closedAfterCancel(k == CloseNames::This);
        if (!inFlight || in == CloseNames::Another)
            return closeNamesNeither(*closedPatient, false);
    } else if (!inFlight) {
        if (kept)
            closedAfterCancel(false);
        return;
    }
    if (EsModoTodo())
        LogWrite(QStringLiteral(": LOAD FILE : Fin de la Carga (1)"));
    // Only a blister on the machine closes, and only once: a repeated or
    // late close finds the run in another state.
    if (!m_run.closed())
        return;
    if (EsModoTodo())
        LogWrite(QStringLiteral(": LOAD FILE : Fin de la Carga (2)"));
    m_run.blister()->used = m_used;
    // Told its end was unknown, the operator is told it is known now.
    m_driver.endKnown(consoleText("MSG_BLISTER_CERRADO_TRAS_AVISO",
                                  "LA MAQUINA HA AVISADO DE QUE CERRO EL BLISTER DE %1: SE GUARDA COMO LLENO")
                          .arg(m_run.blister()->load.RefPaciente + QLatin1Char(' ') + m_run.blister()->load.Nombre));
    // Noted at once: from here a stop must not lose the closed blister.
    noteClosedBlister(*m_run.blister());
    emit controlsChanged();
    // Finished from the event loop, not inside the machine's close event:
    // the save asks the machine for humidity and temperature.
    QTimer::singleShot(0, this, [this, finishing = m_run.moment(ConsoleRunState::Finishing)] {
        if (m_run.still(finishing))
            FinCarga();
    });
}

void LoadFileConsole::closedAfterCancel(bool named)
{
    const CapturedBlister* c = m_run.cancelledOnMachine();
    if (!c || !m_machine || !m_machineGuard)
        return;
    // A close read after another START reached the machine is not this
    // blister's (unless it names it): it can no longer close.
    if (!named && m_run.anotherStartReached(m_driver.lastStartReached()))
        return;
    // Named while another blister is this console's run: stored apart from
    // the run, as for a file no longer this console's.
    if (named && m_run.blisterInFlight()) {
        const bool marked = c->life.kept(BlisterRecord::CancelMark) == BlisterKept::Shared
            && c->marks->cancelHold.held();
        LogWrite(QStringLiteral(": LOAD FILE: the machine closed the blister cancelled before, which its close "
                                "names: ")
                 + c->describe());
        storeClosedApart(marked);
        return;
    }
    const CapturedBlister late = *c;
    const QString who = late.load.RefPaciente + QLatin1Char(' ') + late.load.Nombre;
    const QString fileName = QFileInfo(late.filePath).fileName();
    LogWrite(QStringLiteral(": LOAD FILE: the machine closed the blister cancelled before; it filled it: ")
             + late.describe());
    // Before anything else, what every other console reads of its load
    // says the machine filled it: a stop from here on leaves it doubtful
    // there, never fillable.
    const bool marked = late.life.kept(BlisterRecord::CancelMark) == BlisterKept::Shared
        && late.marks->cancelHold.held();
    const QString closedText =
        consoleText("ERR_BLISTER_CERRADO_TRAS_CANCELAR_DUDOSO",
                    "LA MAQUINA CERRO EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) DESPUES DE CANCELARLO: LO LLENO. "
                    "ESE BLISTER QUEDA DUDOSO: NO SE VUELVE A CARGAR HASTA QUE INDIQUE SI LA MAQUINA LO LLENO; EL "
                    "RESTO DEL FICHERO SE CARGA. COMPRUEBE LAS CARGAS GUARDADAS DEL PACIENTE")
            .arg(who)
            .arg(late.numCarga)
            .arg(fileName);
    if (marked)
        LoadFileAside::noteDoubt(late.marks->cancelMark, closedText);
    // The run that cancelled it has ended and given its file back: the file
    // is taken again, as shown, to store the blister in it.
    bool began = false;
    if (m_run.state() == ConsoleRunState::Idle && fileName == QFileInfo(m_filePath).fileName()
        && m_driver.claimMachineForRun()) {
        // Taken quietly: what the machine did is stored first, then said.
        began = claimShownFile(false) && m_run.begin();
        if (began)
            m_runFileSettings.reset();
        else
            m_driver.releaseMachineOfRun();
    }
    // The file is this console's again: the close is one record in its
    // journal, which whoever takes the file back reads.
    const BlisterKept journal = m_claims && m_claims->claimedPath(fileName) == m_filePath ? BlisterKept::Shared
                                                                                          : BlisterKept::No;
    if (m_filePath != late.filePath
        || !m_run.closedAfterCancel(named ? late.start : m_driver.lastStartReached(), journal)) {
        if (began)
            endRun(true);
        storeClosedApart(marked);
        return;
    }
    // However it ends, the run stops after it.
    m_run.stopAfterBlister();
    m_run.blister()->used = m_used;
    noteClosedBlister(*m_run.blister());
    emit controlsChanged();
    // Stored from the event loop, not inside the machine's close event: the
    // save asks the machine for humidity and temperature.
    QTimer::singleShot(0, this, [this, who, finishing = m_run.moment(ConsoleRunState::Finishing)] {
        if (!m_run.still(finishing))
            return;
        FinCarga();
        // Stored and its file says loaded, its mark gone with it
        // (finishBlister); a save that failed is said, and its mark stays
        // with it until it is stored or discarded; a store the week rule
        // refused is said as such.
        if (m_run.state() == ConsoleRunState::SaveFailed || m_storeRefused)
            return;
        if (hooks.showWarning)
            hooks.showWarning(
                consoleText("MSG_BLISTER_CERRADO_TRAS_CANCELAR",
                            "LA MAQUINA HA CERRADO EL BLISTER DE %1 DESPUES DE CANCELARLO: LO HA LLENADO. SE "
                            "HA GUARDADO COMO CARGADO, CON SU DESCUENTO DE INVENTARIO, Y NO SE VUELVE A CARGAR")
                    .arg(who));
    });
}

void LoadFileConsole::storeClosedApart(bool marked)
{
    // Out of the run at once, its close recorded: no START that goes out
    // before its store can end it as a blister the machine never made.
    if (!m_run.closeCancelledApart())
        return;
    // Stored from the event loop, not inside the machine's close event.
    QTimer::singleShot(0, this, [this, marked] {
        if (const std::optional<CapturedBlister> late = m_run.takeClosedApart())
            closedAfterCancelElsewhere(*late, marked);
    });
}

// Its file is no longer this console's (another console took it, or it
// changed since): the blister is stored from what was sent, its mark says
// so, and it is settled in its own file as an answered doubt, where it
// lies. Whatever step fails, the load stays doubtful at every console,
// never fillable, and the operator here is told the machine filled it.
void LoadFileConsole::closedAfterCancelElsewhere(const CapturedBlister& late, bool marked)
{
    const QString who = late.load.RefPaciente + QLatin1Char(' ') + late.load.Nombre;
    const QString fileName = QFileInfo(late.filePath).fileName();
    CapturedBlister b = late;
    b.used = m_used;
    int idRecarga = 0;
    QString error;
    if (storesLoad(b)) {
        bool already = false;
        idRecarga = saveBlister(b, &error, &already);
        if (idRecarga > 0) {
            if (!already)
                emit loadSaved(b.numCarga, idRecarga);
        } else {
            idRecarga = 0;
        }
    }
    // A rename the store made is said once its mark says it is stored.
    const QString renamed = std::exchange(m_renamedAtStore, QString());
    QString markPath;
    if (marked) {
        markPath = late.marks->cancelMark;
        if (idRecarga > 0)
            LoadFileAside::noteDoubt(markPath,
                                     consoleText("ERR_BLISTER_CERRADO_TRAS_CANCELAR_DUDOSO_GUARDADO",
                                                 "LA MAQUINA CERRO EL BLISTER DE %1 (CARGA %2 DEL FICHERO "
                                                 "%3) DESPUES DE CANCELARLO: LO LLENO, Y SE GUARDO COMO CARGA "
                                                 "%4. INDIQUE QUE LA MAQUINA LO LLENO PARA MARCARLO COMO "
                                                 "CARGADO; NO LO VUELVA A CARGAR")
                                         .arg(who)
                                         .arg(b.numCarga)
                                         .arg(fileName)
                                         .arg(idRecarga),
                                     idRecarga);
        // Answered as filled, under the mark's own hold.
        late.marks->cancelHold.release();
        late.marks->cancelMark.clear();
    }
    // A save that failed is not tried again by the answer: the load stays
    // doubtful, and whoever answers it stores it.
    const bool settled = !markPath.isEmpty() && error.isEmpty() && !m_settlingDoubt
        && m_run.state() == ConsoleRunState::Idle && settleDoubt(markPath, true);
    QString text;
    if (settled)
        text = consoleText(
                   "MSG_BLISTER_CERRADO_TRAS_CANCELAR_FICHERO",
                   "LA MAQUINA HA CERRADO EL BLISTER DE %1 DESPUES DE CANCELARLO: LO HA LLENADO. SE HA GUARDADO "
                   "COMO CARGADO EN EL FICHERO DE CARGAS %2, CON SU DESCUENTO DE INVENTARIO, Y NO SE VUELVE A "
                   "CARGAR")
                   .arg(who, fileName);
    else
        text =
            consoleText("ERR_BLISTER_CERRADO_TRAS_CANCELAR_SIN_MARCAR",
                        "LA MAQUINA HA CERRADO EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) DESPUES DE CANCELARLO: LO "
                        "HA LLENADO. %4 EL FICHERO YA NO ESTA EN ESTA CONSOLA: ESA CARGA QUEDA DUDOSA Y NO SE VUELVE "
                        "A CARGAR HASTA QUE SE INDIQUE QUE LA MAQUINA LA LLENO. NO LO ENTREGUE SIN COMPROBARLO")
                .arg(who)
                .arg(b.numCarga)
                .arg(fileName,
                     idRecarga > 0 ? consoleText("MSG_BLISTER_GUARDADO_COMO", "SE GUARDO COMO CARGA %1").arg(idRecarga)
                             + QLatin1Char('.')
                         : error.isEmpty() ? QString()
                                           : consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA")
                             + QStringLiteral(": ") + error + QLatin1Char('.'));
    // A note made apart goes only once a mark every console reads stands
    // for the blister; without one it stays, for the next start.
    if (marked)
        closedBlisterDone(late);
    m_renamedAtStore = renamed;
    tellRenamed(b.numCarga, late.filePath);
    stopService(text);
}

void LoadFileConsole::closeNamesNeither(int closedPatient, bool ambiguous)
{
    const CapturedBlister* b = m_run.blister();
    QStringList ours;
    if (b)
        ours << b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre;
    if (const CapturedBlister* c = m_run.cancelledOnMachine())
        ours << c->load.RefPaciente + QLatin1Char(' ') + c->load.Nombre;
    const QString named = QString::number(closedPatient);
    LogWrite(QStringLiteral(": LOAD FILE: the machine reports closing the blister of patient %1, %2 (%3): nothing "
                            "is stored on it")
                 .arg(named,
                      ambiguous ? QStringLiteral("which cannot tell this console's blisters apart")
                                : QStringLiteral("none of this console's"),
                      ours.join(QStringLiteral(", "))));
    // The blister the machine was filling: whether it filled it is for the
    // pharmacist to say, looking at the machine.
    if (b && (m_run.state() == ConsoleRunState::Filling || m_run.state() == ConsoleRunState::Cancelling)) {
        m_run.linkLost();
        m_run.stopAfterBlister();
        broadcast(true);
    }
    // The blister kept after its cancel: its load stays doubtful at every
    // console, its mark left for whoever answers it.
    if (const CapturedBlister* kept = m_run.cancelledOnMachine()) {
        const QString doubt =
            (ambiguous ? consoleText("ERR_CIERRE_INDISTINGUIBLE_DUDOSO",
                                     "LA MAQUINA CANCELO EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) Y DESPUES "
                                     "AVISO DE QUE CERRABA UN BLISTER (PACIENTE %4) SIN QUE SE PUEDA SABER SI ERA "
                                     "ESE O EL SIGUIENTE: ESE BLISTER QUEDA DUDOSO. COMPRUEBE EN LA MAQUINA SI LO "
                                     "LLENO")
                       : consoleText("ERR_CIERRE_OTRO_PACIENTE_DUDOSO",
                                     "LA MAQUINA CANCELO EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) Y DESPUES "
                                     "AVISO DE QUE CERRABA EL BLISTER DE OTRO PACIENTE (%4): ESE BLISTER QUEDA "
                                     "DUDOSO. COMPRUEBE EN LA MAQUINA SI LO LLENO"))
                .arg(kept->load.RefPaciente + QLatin1Char(' ') + kept->load.Nombre)
                .arg(kept->numCarga)
                .arg(QFileInfo(kept->filePath).fileName(), named);
        m_run.leaveCancelledDoubtful(doubt);
    }
    emit controlsChanged();
    const QString what = ambiguous
        ? consoleText("ERR_CIERRE_INDISTINGUIBLE",
                      "LA MAQUINA HA AVISADO DE QUE CERRO UN BLISTER (PACIENTE %1) Y NO SE PUEDE SABER CUAL DE LOS DE "
                      "ESTA CONSOLA ERA (%2): NO SE GUARDA NINGUNO.")
              .arg(named, ours.join(QStringLiteral(", ")))
        : consoleText("ERR_CIERRE_OTRO_PACIENTE_SIN_GUARDAR",
                      "LA MAQUINA HA AVISADO DE QUE CERRO EL BLISTER DEL PACIENTE %1, QUE NO ES EL DE ESTA CONSOLA "
                      "(%2): NO SE GUARDA NADA.")
              .arg(named, ours.join(QStringLiteral(", ")));
    stopService(what + QLatin1Char(' ')
                + consoleText("MSG_CIERRE_COMPROBAR_MAQUINA",
                              "COMPRUEBE EL BLISTER EN LA MAQUINA; SI ESTABA LLENANDO UNO, ELIJA EN EL MENU CARGA "
                              "\"BLISTER LLENO: GUARDAR\" O \"BLISTER NO LLENO: CANCELAR\""));
}

void LoadFileConsole::SimularCarga()
{
    const ConsoleRun::Moment filling = m_run.moment(ConsoleRunState::Filling);
    const auto running = [&] { return m_run.course() != RunCourse::StopsAfterBlister && m_run.still(filling); };
    const int lineCount = m_run.blister() ? int(m_run.blister()->lines.size()) : 0;
    for (int i = 0; i < lineCount; ++i) {
        if (!running())
            return;
        QCoreApplication::processEvents();
        consolePause(simulationStepMs);
        QCoreApplication::processEvents();
        if (!running())
            return;
        CapturedBlister* b = m_run.blister();
        b->charged[i] = true;
        b->current = i + 1;
        emit linesChanged();
    }
    if (running())
        DispenserClose();
}

// --- cancel and the end of a run ----------------------------------------------------------------

void LoadFileConsole::MarcarCargaCancelada(const CapturedBlister& blister)
{
    if (!blister.load.Icorrect || blister.filePath != m_filePath)
        return;
    for (int i : blister.lineIndexes)
        if (i >= 0 && i < m_content.lines().size() && m_content.lines().at(i).NumCarga == blister.numCarga)
            m_content.changeLine(i, [](PendingLoadLine& p) { p.EstadoCarga = QStringLiteral("2"); });
    for (ConsoleLoad& l : m_loads)
        if (l.NumCarga == blister.numCarga)
            l.EstadoCarga = QStringLiteral("2");
    emit loadsChanged();
    emit linesChanged();
}

// The blister on the machine ends cancelled: nothing of it is written but
// its lines' cancelled state; they stay to be filled.
void LoadFileConsole::blisterCancelled(bool byMachine, bool machineTold)
{
    const std::optional<CapturedBlister> b = m_run.cancelled();
    if (!b)
        return;
    LogWrite(QStringLiteral(": LOAD FILE: blister cancelled%1: %2")
                 .arg(byMachine ? QStringLiteral(" by the machine") : QString(), b->describe()));
    if (machineTold && m_machine && m_machineGuard)
        m_machine->DosisClear();
    cancelledBlisterDone(*b, byMachine && !machineTold, byMachine);
}

// The machine reports it cancelled the blister it was filling. The report
// may have left it before our orders reached it (a cancel pressed on the
// machine as the blister went out): the machine then fills the blister
// and closes it all the same. So the machine is asked to cancel it, and
// its word taken only as for a cancel of our own.
void LoadFileConsole::machineCancelled()
{
    if (!m_run.cancelAsked())
        return;
    // However it ends, the machine's cancel stops the run after it.
    m_run.stopAfterBlister();
    LogWrite(QStringLiteral(": LOAD FILE: the machine reports a cancel; asking it to cancel the blister: ")
             + m_run.blister()->describe());
    emit controlsChanged();
    if (m_driver.machineLinked())
        m_machine->Cancel();
    // Asked from the event loop, not inside the machine's own message.
    QTimer::singleShot(0, this, [this, cancelling = m_run.moment(ConsoleRunState::Cancelling)] {
        if (!m_run.still(cancelling))
            return;
        if (m_driver.cancelAnswered(cancelAnswerMs))
            blisterCancelled(true, true);
        else if (m_run.still(cancelling))
            blisterEndUnknown();
    });
}

void LoadFileConsole::cancelledBlisterDone(const CapturedBlister& b, bool tellMachine, bool stopRun)
{
    releaseWeekInCourse(b);
    // Its START went out, its INIT never did: the machine may not have
    // heard it, and the blister cancelled before stays kept.
    if (b.start != 0 && !b.life.ordersOut())
        m_driver.startUnreached(b.start);
    // Its cancel was recorded with its move (ConsoleBlisterRecorder): where
    // its mark could not be written, nothing every console reads keeps its
    // load out but its open note. The note stays with the blister kept
    // cancelled on the machine, and a file this console took stays here,
    // where whoever takes it back finds the blister doubtful.
    if (b.life.owed() == BlisterRecord::CancelMark) {
        LogWrite(QStringLiteral(": LOAD FILE: the cancelled blister's note stays open: ") + b.describe());
        if (b.life.inSharedJournal())
            holdBack(b.filePath, m_run.recordRefused());
    } else {
        closedBlisterDone(b);
    }
    MarcarCargaCancelada(b);
    if (tellMachine && m_machine && m_machineGuard && !m_settings.simulate) {
        m_machine->Cancel();
        m_machine->DosisClear();
    }
    SetEstadoCarga(LoadState::Cancelled);
    broadcast(true);
    connectionTimer(true);
    if (hooks.usedPillsPanel)
        hooks.usedPillsPanel(false);
    // The machine's own cancel stops the service and leaves the file as it
    // was until it is finished.
    if (stopRun)
        endRun(true);
    emit controlsChanged();
}

// The link to the machine dropped. A blister whose orders had not all gone
// out never had its INIT: the machine cannot have filled it, and it ends
// cancelled. One the machine was filling (or being asked to cancel) may
// have been closed with the close report lost on the way: its end is
// unknown, and it waits in LinkLost, never dropped or saved on a guess.
void LoadFileConsole::DispenserLost()
{
    if (m_settings.simulate)
        return;
    const CapturedBlister* b = m_run.blister();
    if (b && !b->life.ordersOut()) {
        LogWrite(QStringLiteral(": LOAD FILE: machine link lost before the blister's orders were all sent"));
        blisterCancelled(false);
        if (m_run.state() == ConsoleRunState::Preparing) {
            finishIfLoaded();
            endRun(true);
        }
        stopService(consoleMachineDisconnectedText());
        return;
    }
    blisterEndUnknown();
}

void LoadFileConsole::blisterEndUnknown(bool cancelUnanswered)
{
    if (!m_run.linkLost())
        return;
    const CapturedBlister* b = m_run.blister();
    LogWrite(QStringLiteral(": LOAD FILE: %1 with the blister on the machine, its end unknown: ")
                 .arg(cancelUnanswered ? QStringLiteral("the machine did not answer the cancel")
                                       : QStringLiteral("machine link lost"))
             + b->describe());
    const QString who = b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre;
    const QString text = cancelUnanswered
        ? consoleText("ERR_CANCELACION_SIN_CONFIRMAR_BLISTER",
                      "LA MAQUINA NO HA CONFIRMADO LA CANCELACION DEL BLISTER DE %1. SI AVISA DE QUE LO CERRO, SE "
                      "GUARDA SOLO; SI NO, COMPRUEBE EL BLISTER EN LA MAQUINA Y ELIJA EN EL MENU CARGA \"BLISTER "
                      "LLENO: GUARDAR\" O \"BLISTER NO LLENO: CANCELAR\"")
              .arg(who)
        : consoleText("ERR_CONEXION_PERDIDA_BLISTER",
                      "SE HA PERDIDO LA CONEXION CON LA MAQUINA DURANTE EL BLISTER DE %1. SI LA MAQUINA, AL VOLVER, "
                      "AVISA DE QUE LO CERRO, SE GUARDA SOLO; SI NO, COMPRUEBE EL BLISTER EN LA MAQUINA Y ELIJA EN "
                      "EL MENU CARGA \"BLISTER LLENO: GUARDAR\" O \"BLISTER NO LLENO: CANCELAR\"")
              .arg(who);
    // However it ends, the run stops after it; the machine must be able to
    // find the program again. A service that was serving goes on once the
    // machine itself says the blister closed.
    m_serviceResumesAfterLinkLost = !cancelUnanswered && m_settings.serviceMode
        && m_serviceState != ServiceState::Stopped && m_run.course() == RunCourse::GoesOn;
    m_run.stopAfterBlister();
    broadcast(true);
    emit controlsChanged();
    stopService(QString());
    // A notice, not a box that waits: the machine's close may still come,
    // and then this is no longer true.
    m_driver.endKnown();
    m_driver.tellEndUnknown(text);
}

void LoadFileConsole::ConfirmFilledClick()
{
    if (!permitted(ConsoleCommand::ConfirmFilled))
        return;
    const CapturedBlister* b = m_run.blister();
    if (!hooks.confirm
        || !hooks.confirm(consoleText("QST_BLISTER_LLENO_SIN_AVISO",
                                      "¿LA MAQUINA LLENO Y CERRO EL BLISTER DE %1? SE GUARDARA COMO CARGADO Y SE "
                                      "DESCONTARA DEL INVENTARIO")
                              .arg(b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre)))
        return;
    // The question ran the event loop: the machine may have said it meanwhile.
    if (!m_run.filledByWord())
        return;
    m_serviceResumesAfterLinkLost = false;
    LogWrite(QStringLiteral(": LOAD FILE: the pharmacist says the machine filled the blister whose link was lost: ")
             + m_run.blister()->describe());
    m_run.blister()->used = m_used;
    m_driver.endKnown();
    emit controlsChanged();
    FinCarga();
}

void LoadFileConsole::ConfirmNotFilledClick()
{
    if (!permitted(ConsoleCommand::ConfirmNotFilled))
        return;
    const CapturedBlister* b = m_run.blister();
    if (!hooks.confirm
        || !hooks.confirm(consoleText("QST_BLISTER_NO_LLENO_SIN_AVISO",
                                      "¿LA MAQUINA NO LLENO EL BLISTER DE %1? NO SE GUARDARA Y SUS MEDICAMENTOS "
                                      "QUEDAN PENDIENTES DE CARGA")
                              .arg(b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre)))
        return;
    const std::optional<CapturedBlister> gone = m_run.notFilledByWord();
    if (!gone)
        return;
    m_serviceResumesAfterLinkLost = false;
    m_driver.endKnown();
    LogWrite(
        QStringLiteral(": LOAD FILE: the pharmacist says the machine did not fill the blister whose link was lost: ")
        + gone->describe());
    // Whatever the machine still holds of it is cancelled there too.
    cancelledBlisterDone(*gone, true, true);
}

// Asks the machine to cancel the blister on it and waits (bounded) for its
// answer: it cancels, or says it had closed the blister already, which is
// then saved like any closed one. Without an answer in time (a machine
// that answered a moment before too: its close report may be on the way)
// the blister's end is unknown (LinkLost), unless its INIT never went out.
void LoadFileConsole::cancelBlister(bool ask)
{
    const ConsoleRunState s = m_run.state();
    if (s != ConsoleRunState::Preparing && s != ConsoleRunState::Sending && s != ConsoleRunState::Filling)
        return;
    if (ask && !m_driver.askCancel())
        return;
    // The question let the machine go on: it may have closed the blister
    // meanwhile, which is then saved as any closed one.
    const ConsoleRunState now = m_run.state();
    if (now != ConsoleRunState::Preparing && now != ConsoleRunState::Sending && now != ConsoleRunState::Filling)
        return;
    connectionTimer(true);
    broadcast(true);
    setServiceTimer(false);
    if (m_run.state() == ConsoleRunState::Preparing) {
        // Nothing on the machine: the run stops here.
        finishIfLoaded();
        endRun(true);
        SetEstadoCarga(LoadState::Cancelled);
        return;
    }
    if (!m_run.cancelAsked())
        return;
    // However the blister ends, the run stops after it.
    m_run.stopAfterBlister();
    emit controlsChanged();
    // A machine that does not answer may still have closed the blister (or
    // close it yet): its cancel is sent all the same whenever there is a
    // link, and without an answer from a machine that was there the
    // blister's end is unknown, not cancelled.
    bool answered = false;
    if (m_run.state() == ConsoleRunState::Cancelling && m_driver.machineLinked()) {
        m_machine->Cancel();
        // Without its INIT the machine cannot fill the blister: nothing to
        // wait for.
        if (m_run.blister()->life.ordersOut())
            answered = m_driver.cancelAnswered(cancelAnswerMs);
    }
    if (m_run.state() == ConsoleRunState::Cancelling) {
        // Counted cancelled, a blister whose close report came after the
        // wait would be neither stored nor filled again knowingly: its
        // load would go to the machine a second time.
        if (answered || m_settings.simulate || !m_run.blister()->life.ordersOut())
            blisterCancelled(false);
        else
            blisterEndUnknown(true);
    }
    if (m_run.state() == ConsoleRunState::Preparing) {
        finishIfLoaded();
        endRun(true);
        SetEstadoCarga(LoadState::Cancelled);
        return;
    }
    if (m_run.state() == ConsoleRunState::LinkLost || m_run.state() == ConsoleRunState::Idle)
        return;
    // Closed before the cancel reached the machine: saved as it is, and the
    // run stops after it.
    LogWrite(QStringLiteral(": LOAD FILE: the machine had closed the blister before the cancel; it is saved"));
}

void LoadFileConsole::endRun(bool stop)
{
    if (m_run.state() != ConsoleRunState::Preparing)
        return;
    m_driver.endKnown();
    // A service the operator stopped during the run, or a run asked to stop
    // after its blister, leaves the service stopped; but for a run stopped
    // only by a lost link whose blister the machine's close ended.
    const bool resumes = std::exchange(m_serviceResumesAfterLinkLost, false) && !stop;
    const bool stopAsked = m_run.course() != RunCourse::GoesOn && !resumes;
    m_run.end();
    m_runFileSettings.reset();
    m_driver.releaseMachineOfRun();
    giveBackClaims();
    broadcast(true);
    connectionTimer(true);
    // A service the operator stopped here stays stopped after a file
    // started by hand.
    const bool stopped = stop || stopAsked || (m_settings.serviceMode && servicioParadoEnEstePuesto());
    if (stopped) {
        setServiceTimer(false);
        SetEstadoServicio(ServiceState::Stopped);
        // Outside service mode no tick lists the folder again: the list
        // shows it as the run left it (a file loaded whole and deleted is
        // gone from it, and from the lists when it was the one shown).
        if (!m_settings.serviceMode) {
            if (!m_filePath.isEmpty() && !QFileInfo::exists(m_filePath)) {
                const QString before = m_filePath;
                clearTables();
                shownFileChangedFrom(before);
            }
            BuscarFicherosCarga();
        }
    } else {
        m_settings = ConsoleSettings::read();
        if (m_settings.serviceMode) {
            BuscarFicherosCarga();
            clearTables();
            setServiceTimer(true);
            SetEstadoServicio(ServiceState::Waiting);
        } else {
            QCoreApplication::processEvents();
            clearTables();
            BuscarFicherosCarga();
        }
    }
    emitAll();
    // The labels held while the run filled, now that nothing waits on them.
    QTimer::singleShot(0, this, &LoadFileConsole::showHeldLabels);
}

void LoadFileConsole::scheduleNextLoad()
{
    // From the event loop, not from inside the machine's close event.
    QTimer::singleShot(0, this, [this, preparing = m_run.moment(ConsoleRunState::Preparing)] {
        if (!m_run.still(preparing))
            return;
        if (m_driver.nextLoadWaitsForAnswer())
            return;
        // A file held back (its result could not be recorded beside it)
        // stops alone; the service goes on.
        const bool held = isHeld(m_filePath);
        const bool stop = m_run.course() == RunCourse::StopsAfterBlister;
        if (stop || held) {
            finishIfLoaded();
            // Stopped for a lost link alone, whose blister the machine
            // closed since: the service goes on with the other loads, this
            // file's too (not passed over as one left by a stop).
            if (m_serviceResumesAfterLinkLost)
                folder().forgetPassedOver(QFileInfo(m_filePath).fileName());
            endRun(stop && !m_serviceResumesAfterLinkLost);
            return;
        }
        SiguienteCarga();
    });
}

} // namespace qorv
