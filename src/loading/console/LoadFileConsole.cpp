#include "loading/console/LoadFileConsole.h"

#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/LotsUsed.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleRoutines.h"
#include "loading/console/ConsoleStore.h"
#include "loading/core/MachineClaim.h"
#include "machine/DispenserTcp.h"
#include "rules/PackCheck.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace qorv {

LoadFileConsole::LoadFileConsole(QObject* parent)
    : QObject(parent)
{
    m_serviceTimer = new QTimer(this);
    m_serviceTimer->setObjectName(QStringLiteral("TCargaAuto"));
    connect(m_serviceTimer, &QTimer::timeout, this, &LoadFileConsole::TCargaAutoTimer);
    // Out of service mode nothing else reads the folder again: a file
    // listed as still being written is looked at again once it may have
    // stood long enough, and listed whole when it has.
    m_settlingTimer = new QTimer(this);
    m_settlingTimer->setObjectName(QStringLiteral("TFicherosEscribiendose"));
    m_settlingTimer->setSingleShot(true);
    connect(m_settlingTimer, &QTimer::timeout, this, [this] {
        if (m_settings.serviceMode || m_run.active() || m_settlingDoubt)
            return;
        BuscarFicherosCarga();
        emit controlsChanged();
    });
    m_notices.settle = [this](const QString& markPath, bool filled) { return settleDoubt(markPath, filled); };
    m_notices.withdrawn = [this](quint64 id) { emit noticeWithdrawn(id); };
    m_driver.events.changeState = [this](const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode,
                                         const QString& product) {
        DispenserChangeState(counts, total, current, mode, product);
    };
    m_driver.events.valBarcode = [this](const QString& id, const QString& code) { DispenserValBarcode(id, code); };
    m_driver.events.close = [this](int closedPatient) { DispenserClose(closedPatient); };
    m_driver.events.lost = [this] { DispenserLost(); };
    m_driver.stopService = [this](const QString& text) { stopService(text); };
    m_driver.nextLoadWaited = [this] { scheduleNextLoad(); };
    CreatePastillasUsadasCDS(m_used);
    // What the window shows of the load follows the run's every move.
    m_run.onChange = [this] { runMoved(); };
    m_run.onCancelledGone = [this](const CapturedBlister& gone) { cancelledBlisterGone(gone); };
    m_recordPlace = makeRecordPlace();
    m_run.recordIn(m_recordPlace.get());
    m_settings = ConsoleSettings::read();
}

LoadFileConsole::~LoadFileConsole()
{
    // The files taken go back, each saying every load filled, while this
    // console (whose settings settle their journals) is whole. A file whose
    // journal still notes a closed blister stays where it is, for the next
    // console to show the blister.
    m_closing = true;
    // What a held file filled and could not record: once more, now. A file
    // that still cannot say it stays in the claim folder with its journal,
    // where the next console to take the folder back finds the blister
    // doubtful; its note stays too, shown at this workstation's next start.
    retryHeld();
    if (m_claims)
        for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
            if (!it->unrecorded.isEmpty())
                m_claims->leave(it.key());
    if (!m_journalFile.isEmpty() && !isHeld(m_journalFile))
        ResultsJournal::settle(std::exchange(m_journalFile, QString()), fileSettings(), cipher());
    m_claims.reset();
    m_driver.unhookMachine();
    m_driver.releaseMachineOfRun();
}

void LoadFileConsole::setMachine(TDispenserTCP* machine)
{
    m_driver.unhookMachine();
    m_machine = machine;
    m_machineGuard = machine;
}

// --- texts -------------------------------------------------------------------------

QString LoadFileConsole::serviceStateText(ServiceState state)
{
    switch (state) {
    case ServiceState::Waiting:
        return consoleText("STR_ESPERA", "EN ESPERA");
    case ServiceState::Loading:
        return consoleText("STR_CARGANDO", "CARGANDO");
    case ServiceState::Stopped:
        break;
    }
    return consoleText("STR_PARADO", "PARADO");
}

QString LoadFileConsole::loadStateText(LoadState state)
{
    switch (state) {
    case LoadState::Loading:
        return consoleText("STR_INICIADO", "(CARGANDO...)");
    case LoadState::Cancelled:
        return consoleText("STR_CANCELADO", "(CANCELADO)");
    case LoadState::Completed:
        return consoleText("STR_COMPLETADO", "(COMPLETADO)");
    case LoadState::NotStarted:
        break;
    }
    return consoleText("STR_CARGADO", "(SIN COMENZAR)");
}

// --- small helpers -----------------------------------------------------------------

LoadFileSettings LoadFileConsole::fileSettings() const
{
    // A run writes its file and its log with the settings it began with,
    // as it keeps its switches: the INI is not looked up for each blister.
    if (m_run.active() && m_runFileSettings)
        return *m_runFileSettings;
    LoadFileSettings s = LoadFileSettings::fromIni();
    s.folder = m_settings.loadFolder;
    s.encipher = m_settings.encipher;
    s.controlMedi = m_settings.controlMedi;
    s.country = m_settings.country;
    if (m_run.active())
        m_runFileSettings = s;
    return s;
}

LoadFileLineCipher& LoadFileConsole::cipher() const
{
    return m_cipher ? *m_cipher : defaultLoadFileLineCipher();
}

QString LoadFileConsole::pathOf(const QString& name) const
{
    if (m_claims && m_claims->loadFolder() == m_settings.loadFolder)
        if (const std::optional<QString> claimed = m_claims->claimedPath(name))
            return *claimed;
    return QDir(m_settings.loadFolder).filePath(name);
}

bool LoadFileConsole::claimShownFile(bool tell)
{
    if (m_filePath.isEmpty())
        return true;
    const QFileInfo shown(m_filePath);
    // Other consoles serve the load folder only; a file taken already lies
    // in this console's claim folder.
    if (shown.absolutePath() != QFileInfo(m_settings.loadFolder).absoluteFilePath())
        return true;
    const QString name = shown.fileName();
    if (!claimForService(name, tell))
        return false;
    const QString claimed = pathOf(name);
    const QFileInfo now(claimed);
    if (now.size() != m_shownStamp.size || now.lastModified() != m_shownStamp.modified) {
        // Another console worked on it since it was read: what is shown is
        // not what the file says now.
        m_claims->giveBack(name);
        if (!tell)
            return false;
        LeerFichero(QDir(m_settings.loadFolder).filePath(name));
        if (hooks.showWarning)
            hooks.showWarning(consoleText("MSG_FICHERO_CAMBIADO",
                                          "EL FICHERO DE CARGAS %1 HA CAMBIADO DESDE QUE SE LEYO; "
                                          "SE MUESTRA DE NUEVO. REVISELO Y VUELVA A INICIAR")
                                  .arg(name));
        return false;
    }
    // Another program still has it open for writing: what is shown may be
    // only the start of what it writes.
    if (openWriters(claimed) == OpenWriters::Some) {
        m_claims->giveBack(name);
        const QString text = consoleText(
                                 "ERR_FICHERO_ABIERTO_ESCRITURA",
                                 "EL FICHERO DE CARGAS %1 LO TIENE ABIERTO OTRO PROGRAMA QUE LO ESTA ESCRIBIENDO: "
                                 "VUELVA A INICIAR CUANDO LO HAYA CERRADO")
                                 .arg(name);
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        if (tell && hooks.showWarning)
            hooks.showWarning(text);
        return false;
    }
    m_filePath = claimed;
    return true;
}

bool LoadFileConsole::claimForService(const QString& name, bool byHand)
{
    if (!m_claims || m_claims->loadFolder() != m_settings.loadFolder) {
        giveBackClaims();
        m_claims = std::make_unique<LoadFileClaims>(m_settings.loadFolder, journalSettler());
    }
    // A file of the same name this console holds back is not the one in
    // the load folder.
    if (m_held.contains(name))
        return false;
    QString why;
    if (m_claims->take(name, &why))
        return true;
    if (!why.isEmpty()) {
        // Not another console's doing: the folder itself refuses, and the
        // service stops saying so rather than pass the file over each tick.
        stopService(consoleText("ERR_CARPETA_CARGAS", "NO SE PUEDE TOMAR EL FICHERO DE CARGAS %1 DE LA CARPETA %2: %3")
                        .arg(name, QDir::toNativeSeparators(m_settings.loadFolder), consoleReason(why)));
        return false;
    }
    LogWrite(QStringLiteral(": LOAD FILE: %1 taken by another console").arg(name));
    if (byHand && hooks.showError)
        hooks.showError(
            consoleText("ERR_FICHERO_OTRA_CONSOLA", "EL FICHERO DE CARGAS %1 LO ESTA CARGANDO OTRA CONSOLA").arg(name));
    return false;
}

void LoadFileConsole::giveBackClaims()
{
    if (!m_claims)
        return;
    // Back in the load folder, the file says every load filled.
    settleResultsJournal();
    // What is shown goes on under its own name in the load folder.
    const QString shown = QFileInfo(m_filePath).fileName();
    if (m_claims->claimedPath(shown) == m_filePath && !m_held.contains(shown))
        m_filePath = QDir(m_claims->loadFolder()).filePath(shown);
    // A held file stays where no other console takes it.
    m_claims->giveBackAll(m_held.keys());
}

bool LoadFileConsole::permitted(ConsoleCommand command)
{
    QString why = m_run.refusal(command);
    // A console leaving starts nothing more on the machine.
    if (why.isEmpty() && m_leaving
        && (command == ConsoleCommand::StartRun || command == ConsoleCommand::ServiceStart
            || command == ConsoleCommand::ServiceTick || command == ConsoleCommand::FileDoubleClick
            || command == ConsoleCommand::OpenFile))
        why = leavingText().isEmpty() ? consoleText("MSG_CONSOLA_CERRANDO", "LA CONSOLA SE ESTA CERRANDO")
                                      : leavingText();
    if (why.isEmpty())
        return true;
    LogWrite(
        QStringLiteral(": LOAD FILE: %1 refused while %2: %3")
            .arg(QLatin1String(consoleCommandName(command)), QLatin1String(consoleRunStateName(m_run.state())), why));
    if (m_run.active() && hooks.sayInStateLine)
        hooks.sayInStateLine(why);
    else if (hooks.showWarning)
        hooks.showWarning(why);
    return false;
}

bool LoadFileConsole::serviceTimerActive() const
{
    return m_serviceTimer->isActive();
}

void LoadFileConsole::setServiceTimer(bool on)
{
    if (on)
        m_serviceTimer->start();
    else
        m_serviceTimer->stop();
    emit controlsChanged();
}

void LoadFileConsole::broadcast(bool on)
{
    if (m_machine && m_machineGuard)
        m_machine->SetBroadcast(on);
}

void LoadFileConsole::connectionTimer(bool on)
{
    if (hooks.connectionTimer)
        hooks.connectionTimer(on);
}

void LoadFileConsole::stopService(const QString& error)
{
    setServiceTimer(false);
    SetEstadoServicio(ServiceState::Stopped);
    // A file taken and not begun goes back to the folder for the others.
    if (!m_run.active())
        giveBackClaims();
    if (!error.isEmpty()) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + error);
        if (hooks.showError)
            hooks.showError(error);
    }
}

void LoadFileConsole::clearTables()
{
    m_content.reset();
    m_filePath.clear();
    m_loads.clear();
    m_loadRow = -1;
    m_shown.clear();
    m_used.emptyDataSet();
    m_labelHeaders.clear();
    m_stock.clear();
}

void LoadFileConsole::emitAll()
{
    emit filesChanged();
    emit loadsChanged();
    emit linesChanged();
    emit usedPillsChanged();
    const QString& fileName = m_content.get().fileName;
    emit currentFileChanged(fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName());
    emit controlsChanged();
}

QHash<int, QList<int>> LoadFileConsole::linesByLoad() const
{
    QHash<int, QList<int>> out;
    for (qsizetype i = 0; i < m_content.lines().size(); ++i)
        out[m_content.lines().at(i).NumCarga].append(int(i));
    return out;
}

QList<int> LoadFileConsole::lineIndexesOf(int numCarga) const
{
    return m_content.lineIndexesOf(numCarga);
}

bool LoadFileConsole::lineCharged(int contentIndex) const
{
    if (contentIndex < 0 || contentIndex >= m_content.lines().size())
        return false;
    if (m_content.lines().at(contentIndex).ICarga)
        return true;
    const CapturedBlister* b = m_run.blister();
    if (!b || b->filePath != m_filePath)
        return false;
    const qsizetype k = b->lineIndexes.indexOf(contentIndex);
    return k >= 0 && b->charged.value(k);
}

bool LoadFileConsole::loadFillable(const ConsoleLoad& l) const
{
    return l.Icorrect && !l.Icarga && l.Selected && l.IInvenerror == 0 && !l.doubtful && !l.unfinished;
}

// --- showing, switches, states -------------------------------------------------------

bool LoadFileConsole::filling() const
{
    if (m_run.active())
        return true;
    if (m_machine && m_machineGuard) {
        const enum_DispenserMode mode = m_machine->Mode();
        return mode == dm_started || mode == dm_Charging || mode == dm_LoadInit;
    }
    return false;
}

void LoadFileConsole::show()
{
    // Back from the tray during a run: the run's settings and tables stay.
    if (filling())
        return;
    PrepararCarpetasConsola();
    m_settings = ConsoleSettings::read();
    SetModoServicio();
    clearTables();
    // The load-file cipher must work before any file is read.
    EncriptarLineaCarga(QStringLiteral("Hola Radiola"), cipher(), fileSettings().lineKey);
    SetEstadoCarga(LoadState::NotStarted);
    broadcast(true);
    connectionTimer(true);
    m_driver.hookMachine();
    // A service the operator stopped on this workstation stays stopped, at
    // a start as when the window comes back: the other edition, or another
    // console, may be the one meant to serve the load folder.
    const bool stoppedHere = m_settings.serviceMode && servicioParadoEnEstePuesto();
    setServiceTimer(!stoppedHere);
    SetEstadoServicio(stoppedHere ? ServiceState::Stopped : ServiceState::Waiting);
    LeerParametrosConsola();
    showClosedBlistersLeft();
    emitAll();
}

void LoadFileConsole::LeerParametrosConsola()
{
    // The switches a run started with hold until it ends.
    if (m_run.active())
        return;
    const bool wasService = m_settings.serviceMode;
    m_settings = ConsoleSettings::read();
    SetModoServicio();
    m_serviceTimer->setInterval(m_settings.intervalMs);
    if (m_settings.serviceMode && !wasService) {
        // Switched on in the settings: the service starts serving now, as
        // at the console's start, unless the operator stopped it on this
        // workstation; never a service shown waiting that serves nothing.
        const bool stoppedHere = servicioParadoEnEstePuesto();
        setServiceTimer(!stoppedHere);
        SetEstadoServicio(stoppedHere ? ServiceState::Stopped : ServiceState::Waiting);
    }
    emit controlsChanged();
}

void LoadFileConsole::SetModoServicio()
{
    m_serviceTimer->setInterval(m_settings.serviceMode ? 5000 : 1000);
    if (!m_settings.serviceMode)
        setServiceTimer(false);
    emit serviceModeChanged(m_settings.serviceMode);
}

void LoadFileConsole::SetEstadoServicio(ServiceState state)
{
    m_serviceState = state;
    emit serviceStateChanged(state);
    emit controlsChanged();
}

void LoadFileConsole::SetEstadoCarga(LoadState outcome)
{
    m_lastLoad = outcome;
    m_shownLoad = loadState();
    if (m_machine && m_machineGuard)
        m_machine->IsRunning = m_shownLoad == LoadState::Loading;
    emit loadStateChanged(m_shownLoad);
    emit controlsChanged();
}

LoadState LoadFileConsole::loadState() const
{
    // Loading from the moment every order of the blister went out until
    // the machine closes it or it is cancelled; completed from its close.
    const CapturedBlister* b = m_run.blister();
    switch (m_run.state()) {
    case ConsoleRunState::Filling:
    case ConsoleRunState::Cancelling:
    case ConsoleRunState::LinkLost:
        if (b && b->life.ordersOut())
            return LoadState::Loading;
        break;
    case ConsoleRunState::Finishing:
    case ConsoleRunState::SaveFailed:
        return LoadState::Completed;
    default:
        break;
    }
    return m_lastLoad;
}

void LoadFileConsole::runMoved()
{
    checkLeave();
    const LoadState now = loadState();
    if (now == m_shownLoad)
        return;
    m_shownLoad = now;
    if (m_machine && m_machineGuard)
        m_machine->IsRunning = now == LoadState::Loading;
    emit loadStateChanged(now);
    emit controlsChanged();
}

// --- commands ----------------------------------------------------------------------------

void LoadFileConsole::MenuCargaNuevaClick()
{
    if (!permitted(ConsoleCommand::OpenFile))
        return;
    if (!hooks.confirm
        || !hooks.confirm(
            consoleText("QST_CARGAR_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    EscribirLogTratamiento();
    const bool full = EsEjecutablePrincipal();
    const QString chosen = hooks.chooseFile ? hooks.chooseFile(m_settings.loadFolder, full) : QString();
    // The dialog runs the event loop: the run may have started meanwhile.
    if (chosen.isEmpty() || !permitted(ConsoleCommand::OpenFile))
        return;
    if (!full) {
        const QString before = m_filePath;
        const QFileInfo fi(chosen);
        ConsoleFile f;
        f.NomFic = fi.fileName();
        f.DateFic = fi.birthTime().isValid() ? fi.birthTime() : fi.lastModified();
        const Judgement j = judgeFile(chosen);
        f.Icorrect = j.correct;
        f.reason = j.reason;
        f.allLoaded = j.allLoaded;
        if (const auto aside = setAsideReason(chosen)) {
            f.setAside = true;
            f.reason = *aside;
        }
        folder().listOnly(f);
        emit filesChanged();
        if (f.setAside) {
            clearTables();
            emitAll();
            if (hooks.showError)
                hooks.showError(f.NomFic + QStringLiteral(": ") + f.reason);
        } else {
            LeerFichero(chosen);
        }
        shownFileChangedFrom(before);
        setServiceTimer(false);
        SetEstadoServicio(ServiceState::Stopped);
        return;
    }
    // Full edition: the file goes into the load folder and the service takes it.
    QDir().mkpath(m_settings.loadFolder);
    const QString target = pathOf(QFileInfo(chosen).fileName());
    if (QFileInfo(chosen).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // A load file of that name is another load, maybe half filled: it is
        // never written over; the chosen file waits until it is done.
        if (QFileInfo::exists(target)) {
            if (hooks.showError)
                hooks.showError(
                    consoleText("MSG_FICHERO_CARGAS_EXISTE", "YA EXISTE EL FICHERO DE CARGAS %1; NO SE COPIA")
                        .arg(QFileInfo(target).fileName()));
            return;
        }
        if (!QFile::copy(chosen, target)) {
            if (hooks.showError)
                hooks.showError(consoleText("ERR_COPIAR_FICHERO", "NO SE HA PODIDO COPIAR EL FICHERO")
                                + QStringLiteral(": ") + QFileInfo(chosen).fileName());
            return;
        }
    }
    folder().forgetPassedOver(QFileInfo(target).fileName());
    BuscarFicherosCarga();
    if (!m_serviceTimer->isActive()) {
        // Started by the operator: no longer stopped on this workstation.
        recordarServicioParado(false);
        setServiceTimer(true);
        SetEstadoServicio(ServiceState::Waiting);
    }
}

void LoadFileConsole::EliminarFichero(int fileRow)
{
    if (!permitted(ConsoleCommand::DeleteFile))
        return;
    if (fileRow < 0 || fileRow >= files().size())
        return;
    const QString name = files().at(fileRow).NomFic;
    const bool shown = QFileInfo(m_filePath).fileName() == name;
    if (shown
        && (!hooks.confirm
            || !hooks.confirm(
                consoleText("QST_BORRAR_FICHERO_CARGAS", "¿ESTAS SEGURO de QUERER ELIMINAR LAS CARGAS ACTUALES?"))))
        return;
    if (!permitted(ConsoleCommand::DeleteFile))
        return;
    // Taken first, as a file started by hand: a file another console is
    // filling is refused with the same words, never removed under it.
    const bool held = m_claims && m_claims->loadFolder() == m_settings.loadFolder && m_claims->claimedPath(name);
    if (!held && !claimForService(name, true)) {
        BuscarFicherosCarga();
        emitAll();
        return;
    }
    const QString path = pathOf(name);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        const QString text = consoleText("ERR_BORRAR_FICHERO_CARGAS",
                                         "NO SE HA PODIDO ELIMINAR EL FICHERO DE CARGAS %1: %2")
                                 .arg(name, consoleReason(QString::fromLocal8Bit(std::strerror(errno))));
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        if (hooks.showError)
            hooks.showError(text);
        if (m_claims)
            m_claims->giveBack(name);
        BuscarFicherosCarga();
        emitAll();
        return;
    }
    syncToDisk(QFileInfo(path).absolutePath(), true);
    // Still claimed: what its journal notes (a closed blister of a run
    // going on) stays beside it until the claims are given back.
    LogWrite(QStringLiteral(": LOAD FILE: %1 deleted by hand").arg(name));
    if (shown) {
        clearTables();
        broadcast(true);
        connectionTimer(true);
    }
    folder().removeRow(fileRow);
    folder().forgetPassedOver(name);
    BuscarFicherosCarga();
    emitAll();
    if (shown)
        shownFileChangedFrom(path);
}

void LoadFileConsole::BuscarCargasDisponibles()
{
    if (!permitted(ConsoleCommand::SearchFiles))
        return;
    EscribirLogTratamiento();
    const QString before = m_filePath;
    clearTables();
    BuscarFicherosCarga();
    emitAll();
    shownFileChangedFrom(before);
}

void LoadFileConsole::MenuIniciarClick()
{
    if (!permitted(ConsoleCommand::StartRun) || m_content.lines().isEmpty())
        return;
    // The operator starts this file by hand: it is no longer passed over,
    // and its results go into it, also when its check failed.
    folder().forgetPassedOver(QFileInfo(m_filePath).fileName());
    m_shownToFix = false;
    IniciarCargaFichero();
}

void LoadFileConsole::MenuCancelarClick()
{
    if (!permitted(ConsoleCommand::CancelLoad))
        return;
    cancelBlister(true);
}

void LoadFileConsole::ServicioIniciarClick()
{
    if (!permitted(ConsoleCommand::ServiceStart))
        return;
    recordarServicioParado(false);
    finishIfLoaded();
    const QString before = m_filePath;
    clearTables();
    shownFileChangedFrom(before);
    // The operator asks for everything again: files passed over are taken.
    folder().forgetAllPassedOver();
    setServiceTimer(true);
    SetEstadoServicio(ServiceState::Waiting);
    emitAll();
}

void LoadFileConsole::ServicioPararClick()
{
    if (!permitted(ConsoleCommand::ServiceStop))
        return;
    // Stopped until the operator starts it again, here, also over a restart.
    recordarServicioParado(true);
    setServiceTimer(false);
    SetEstadoServicio(ServiceState::Stopped);
    if (!m_run.active())
        return;
    // The run finishes its file, then the service stays stopped.
    m_run.stopServiceAtEnd();
    const ConsoleRunState s = m_run.state();
    if (s == ConsoleRunState::Sending || s == ConsoleRunState::Filling)
        cancelBlister(true);
}

bool LoadFileConsole::mayLeave()
{
    return permitted(ConsoleCommand::Leave);
}

bool LoadFileConsole::closeConsole()
{
    if (!mayLeave())
        return false;
    const ConsoleRunState s = m_run.state();
    if (s == ConsoleRunState::Sending || s == ConsoleRunState::Filling) {
        if (!m_driver.askCancel())
            return false;
        cancelLoadNow();
    }
    if (!mayLeave())
        return false;
    finishCurrentFile();
    return !m_run.active();
}

LeaveStep LoadFileConsole::leave(LeaveAnswer answer)
{
    if (answer == LeaveAnswer::Yes)
        m_leaveAnswered = true;
    if (!m_leaving) {
        const ConsoleRunState s = m_run.state();
        // A closed blister whose save failed waits for the operator's
        // retry or discard, while there is one to give it; without one the
        // journal that noted its close leaves it for the next console.
        if (s == ConsoleRunState::SaveFailed && !m_leaveAnswered) {
            permitted(ConsoleCommand::Leave);
            return LeaveStep::Stays;
        }
        // The question Carga > Cancelar asks, holding the next blister
        // while it is open.
        if ((s == ConsoleRunState::Sending || s == ConsoleRunState::Filling) && !m_leaveAnswered
            && !m_driver.askCancel())
            return LeaveStep::Stays;
        m_leaving = true;
        m_driver.leaving = true;
        LogWrite(QStringLiteral(": LOAD FILE: the console is leaving while %1")
                     .arg(QLatin1String(consoleRunStateName(m_run.state()))));
        setServiceTimer(false);
        if (m_run.active())
            m_run.stopAfterBlister();
        // Cancelled as Carga > Cancelar cancels it, kept until the machine
        // answers; a run between blisters stops here.
        const ConsoleRunState now = m_run.state();
        if (now == ConsoleRunState::Sending || now == ConsoleRunState::Filling)
            cancelBlister(false);
    }
    const LeaveStep step = leaveStep();
    emit controlsChanged();
    return step;
}

LeaveStep LoadFileConsole::leaveStep()
{
    if (m_left)
        return LeaveStep::Now;
    switch (m_run.state()) {
    case ConsoleRunState::Preparing:
        // Its blister ended: no other one follows.
        finishIfLoaded();
        endRun(true);
        if (m_run.state() != ConsoleRunState::Idle)
            return LeaveStep::Waits;
        [[fallthrough]];
    case ConsoleRunState::Idle:
        // The results are written before the window goes.
        finishCurrentFile();
        m_left = true;
        return LeaveStep::Now;
    case ConsoleRunState::SaveFailed:
    case ConsoleRunState::LinkLost:
        // Nobody is there to answer for it: its journal, which noted it
        // before it went out, leaves it doubtful for the next console; one
        // whose end the link took is marked doubtful for every console.
        if (m_leaveAnswered) {
            LogWrite(QStringLiteral(": LOAD FILE: the console ends with its blister left for the next console: ")
                     + (m_run.blister() ? m_run.blister()->describe() : QString()));
            if (const CapturedBlister* b = m_run.blister(); b && b->life.state() == BlisterState::LinkLost)
                m_run.leftDoubtful(
                    consoleText("ERR_BLISTER_DUDOSO_AL_SALIR",
                                "LA CONSOLA SE CERRO SIN SABER SI LA MAQUINA LLENO EL BLISTER DE %1 (CARGA %2 DEL "
                                "FICHERO %3): SE HABIA PERDIDO LA CONEXION CON LA MAQUINA. ESE BLISTER QUEDA "
                                "DUDOSO: NO SE VUELVE A CARGAR HASTA QUE INDIQUE SI LA MAQUINA LO LLENO. "
                                "CONTENIDO: %4")
                        .arg(b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre)
                        .arg(b->numCarga)
                        .arg(QFileInfo(b->filePath).fileName(), consoleBlisterContentsText(*b)));
            m_left = true;
            return LeaveStep::Now;
        }
        return LeaveStep::Waits;
    default:
        return LeaveStep::Waits;
    }
}

QString LoadFileConsole::leavingText() const
{
    if (!m_leaving)
        return {};
    const CapturedBlister* b = m_run.blister();
    const QString patient = b ? b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre : QString();
    switch (m_run.state()) {
    case ConsoleRunState::Idle:
        return {};
    case ConsoleRunState::Cancelling:
        return consoleText("MSG_CERRANDO_ESPERA_CANCELACION",
                           "CERRANDO: SE ESPERA LA RESPUESTA DE LA MAQUINA A LA CANCELACION DEL BLISTER DE %1")
            .arg(patient);
    case ConsoleRunState::Finishing:
        return consoleText("MSG_CERRANDO_GUARDANDO", "CERRANDO: SE ESTA GUARDANDO EL BLISTER DE %1").arg(patient);
    case ConsoleRunState::SaveFailed:
        return consoleText("MSG_CERRANDO_GUARDADO_FALLIDO",
                           "CERRANDO: EL BLISTER DE %1 NO SE HA PODIDO GUARDAR. ELIJA REINTENTAR O DESCARTAR")
            .arg(patient);
    case ConsoleRunState::LinkLost:
        return consoleText("MSG_CERRANDO_FIN_DESCONOCIDO",
                           "CERRANDO: NO SE SABE SI LA MAQUINA LLENO EL BLISTER DE %1. SE ESPERA A QUE LA MAQUINA LO "
                           "CIERRE O A QUE ELIJA EN EL MENU CARGA \"BLISTER LLENO: GUARDAR\" O \"BLISTER NO LLENO: "
                           "CANCELAR\"")
            .arg(patient);
    default:
        return consoleText("MSG_CERRANDO_ESPERA_BLISTER", "CERRANDO: SE ESPERA A QUE TERMINE EL BLISTER DE %1")
            .arg(patient);
    }
}

void LoadFileConsole::checkLeave()
{
    if (!m_leaving || m_leaveChecked)
        return;
    m_leaveChecked = true;
    // From the event loop: the move that ended the blister finishes first.
    QTimer::singleShot(0, this, [this] {
        m_leaveChecked = false;
        if (m_left)
            return;
        if (leaveStep() == LeaveStep::Now)
            emit readyToLeave();
        else
            emit controlsChanged();
    });
}

void LoadFileConsole::cancelLoadNow()
{
    cancelBlister(false);
}

void LoadFileConsole::finishCurrentFile()
{
    if (m_run.state() == ConsoleRunState::Preparing)
        cancelBlister(false);
    if (m_run.active()) {
        LogWrite(QStringLiteral(": LOAD FILE: the file is not finished while %1")
                     .arg(QLatin1String(consoleRunStateName(m_run.state()))));
        return;
    }
    finishIfLoaded();
    setServiceTimer(false);
    clearTables();
    emitAll();
}

void LoadFileConsole::FileClicked(int fileRow)
{
    if (!permitted(ConsoleCommand::FileClick) || m_settings.serviceMode)
        return;
    EscribirLogTratamiento();
    const QString before = m_filePath;
    openFileRow(fileRow);
    shownFileChangedFrom(before);
}

void LoadFileConsole::FileDoubleClicked(int fileRow)
{
    if (!permitted(ConsoleCommand::FileDoubleClick))
        return;
    const QString name = fileRow >= 0 && fileRow < files().size() ? files().at(fileRow).NomFic : QString();
    if (!hooks.confirm
        || !hooks.confirm(
            consoleText("QST_CARGAR_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    if (!permitted(ConsoleCommand::FileDoubleClick))
        return;
    // The service may have listed the folder anew during the question: the
    // file asked for is opened, wherever it is listed now.
    fileRow = -1;
    for (qsizetype i = 0; i < files().size() && fileRow < 0; ++i)
        if (files().at(i).NomFic == name)
            fileRow = int(i);
    EscribirLogTratamiento();
    const QString before = m_filePath;
    openFileRow(fileRow);
    shownFileChangedFrom(before);
}

void LoadFileConsole::LoadClicked(int loadRow)
{
    if (!permitted(ConsoleCommand::LoadClick))
        return;
    CargarLineasCarga(loadRow);
}

void LoadFileConsole::LoadDoubleClicked(int loadRow)
{
    if (!permitted(ConsoleCommand::LoadDoubleClick))
        return;
    if (loadRow < 0 || loadRow >= m_loads.size())
        return;
    m_loadRow = loadRow;
    ConsoleLoad& l = m_loads[loadRow];
    if (l.IInvenerror == 2) {
        if (hooks.showError)
            hooks.showError(consoleText("ERR_FALTA_MEDICACION", "FALTAN MEDICAMENTOS"));
        return;
    }
    if (l.IInvenerror == 1) {
        if (hooks.showError)
            hooks.showError(consoleText("ERR_PACI_INEXISTENTE", "EL PACIENTE NO EXISTE EN LA BASE DE DATOS"));
        UI_CrearNuevoPaciente();
        return;
    }
    if (!l.Icorrect) {
        if (hooks.showWarning)
            hooks.showWarning(l.ErrText);
        return;
    }
    // A doubtful blister says what is known of it; the load list's pop-up
    // settles it.
    if (l.doubtful) {
        if (hooks.showWarning)
            hooks.showWarning(l.doubtText);
        return;
    }
    l.Selected = !l.Selected;
    for (int i : lineIndexesOf(l.NumCarga))
        m_content.changeLine(i, [&l](PendingLoadLine& p) { p.Selected = l.Selected; });
    emit loadsChanged();
    emit linesChanged();
}

void LoadFileConsole::LineDoubleClicked(int shownRow)
{
    if (!permitted(ConsoleCommand::LineDoubleClick))
        return;
    if (shownRow < 0 || shownRow >= m_shown.size())
        return;
    const PendingLoadLine& p = m_content.lines().at(m_shown.at(shownRow));
    if (!p.Icorrect) {
        if (hooks.showWarning)
            hooks.showWarning(p.ErrText);
        return;
    }
    if (p.IInvenerror == 2) {
        if (hooks.showError)
            hooks.showError(consoleText("ERR_FALTA_MEDICACION", "FALTAN MEDICAMENTOS"));
        if (!consolePreferenceOn(QStringLiteral("iGestionarInventario"))
            && !(Preferences && Preferences->iGestionarInventario))
            return;
        const int idPaciente = patientOf(p.RefPaciente);
        if (idPaciente <= 0) {
            if (hooks.showError)
                hooks.showError(consoleText("ERR_PACI_INEXISTENTE", "EL PACIENTE NO EXISTE EN LA BASE DE DATOS"));
            return;
        }
        if (hooks.editStock)
            hooks.editStock(idPaciente, catalogueMedicine(p.IdMedicamento));
        UI_CargarInventario();
        CargarLineasCarga(m_loadRow);
        return;
    }
    if (p.IInvenerror == 1 && hooks.showError)
        hooks.showError(consoleText("ERR_PACI_INEXISTENTE", "EL PACIENTE NO EXISTE EN LA BASE DE DATOS"));
}

void LoadFileConsole::CheckAll(bool on)
{
    if (!permitted(ConsoleCommand::SelectAll))
        return;
    for (ConsoleLoad& l : m_loads) {
        l.Selected = on;
        for (int i : lineIndexesOf(l.NumCarga))
            m_content.changeLine(i, [on](PendingLoadLine& p) { p.Selected = on; });
    }
    emit loadsChanged();
    emit linesChanged();
}

void LoadFileConsole::BorrarCargaClick(int loadRow)
{
    if (!permitted(ConsoleCommand::DeleteLoad))
        return;
    if (loadRow < 0 || loadRow >= m_loads.size() || m_loads.at(loadRow).Icarga)
        return;
    if (!hooks.confirm
        || !hooks.confirm(consoleText("QST_BORRAR_CARGA", "¿ESTAS SEGURO DE QUERER ELIMINAR LA CARGA SELECCIONADA?")))
        return;
    BorrarCarga(loadRow);
}

// --- patients and stock -----------------------------------------------------------------

int LoadFileConsole::patientOf(const QString& refPaciente, QString* dbReference)
{
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return 0;
    try {
        const std::optional<PacienteCarga> p = BuscarPacienteCarga(m_dm->mainDb(), refPaciente);
        if (!p)
            return 0;
        if (dbReference)
            *dbReference = p->refPaciente;
        return p->idPaciente;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
        return 0;
    }
}

int LoadFileConsole::catalogueMedicine(const QString& code)
{
    if (const auto known = m_catalogueCodes.constFind(code); known != m_catalogueCodes.constEnd())
        return *known;
    int id = code.trimmed().toInt();
    if (m_dm && m_dm->isOpen(DatabaseKind::Main)) {
        try {
            if (const std::optional<qint64> found = CodigoEnCatalogo(m_dm->mainDb(), code,
                                                                     PaisDeTexto(m_settings.country)))
                id = int(*found);
        } catch (const DatabaseError& e) {
            LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
            return id;
        }
    }
    m_catalogueCodes.insert(code, id);
    return id;
}

QString LoadFileConsole::UI_GetReferencia(const QString& refPaciente)
{
    QString found;
    if (patientOf(refPaciente, &found) > 0)
        return found;
    return refPaciente;
}

void LoadFileConsole::UI_CargarInventario()
{
    m_stock.clear();
    m_catalogueCodes.clear();
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return;
    QSqlDatabase db = m_dm->mainDb();
    const QHash<int, QList<int>> byLoad = linesByLoad();
    // Each load's patient, looked up once for the whole check.
    QList<int> patients;
    patients.reserve(m_loads.size());
    try {
        for (ConsoleLoad& l : m_loads) {
            const int idPaciente = patientOf(l.RefPaciente);
            patients << idPaciente;
            if (idPaciente <= 0) {
                l.IInvenerror = 1;
                stockProblemInShownFile();
                continue;
            }
            for (int i : byLoad.value(l.NumCarga)) {
                // The stock of the catalogue's medicine, whichever form of
                // its code the file carries.
                const auto key = std::make_pair(idPaciente, catalogueMedicine(m_content.lines().at(i).IdMedicamento));
                m_stock.emplace(key, 0.0);
            }
        }
        std::map<int, std::vector<FilaStockCarga>> rows;
        // Which stock counts for which medicine is read once per check.
        AgrupacionesStock counts(db, EsEjecutablePrincipal(), PaisDeTexto(m_settings.country));
        for (auto& [key, cantidad] : m_stock) {
            auto it = rows.find(key.first);
            if (it == rows.end())
                it = rows.emplace(key.first, StockPaciente(db, key.first)).first;
            for (const FilaStockCarga& r : it->second)
                if (counts.cuenta(key.second, r.idMedicamento))
                    cantidad += r.cantidadRestante;
        }
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: stock check: ") + e.text());
    }
    validateStock(patients, byLoad);
    emit filesChanged();
    emit loadsChanged();
}

void LoadFileConsole::UI_ValidarInventario()
{
    QList<int> patients;
    for (const ConsoleLoad& l : m_loads)
        patients << patientOf(l.RefPaciente);
    validateStock(patients, linesByLoad());
}

void LoadFileConsole::validateStock(const QList<int>& patients, const QHash<int, QList<int>>& byLoad)
{
    // A file repeats the same counts and names line after line: each sum
    // and portion is worked out once.
    QHash<QString, int> sums;
    QHash<QString, Fraction> portions;
    for (qsizetype n = 0; n < m_loads.size(); ++n) {
        ConsoleLoad& l = m_loads[n];
        const int idPaciente = n < patients.size() ? patients.at(n) : patientOf(l.RefPaciente);
        bool inOrder = true;
        if (idPaciente > 0) {
            for (int i : byLoad.value(l.NumCarga)) {
                const PendingLoadLine& p = m_content.lines().at(i);
                if (p.ICarga || !p.Selected)
                    continue;
                auto sum = sums.constFind(p.Posologia);
                if (sum == sums.constEnd())
                    sum = sums.insert(p.Posologia, consoleSumCounts(p.Posologia));
                auto portion = portions.constFind(p.ProductName);
                if (portion == portions.constEnd())
                    portion = portions.insert(p.ProductName, ConvertirFraccionDosis(p.ProductName));
                const Fraction need = Fraction(*sum) * *portion;
                const auto it = m_stock.find(std::make_pair(idPaciente, catalogueMedicine(p.IdMedicamento)));
                int verdict = 0;
                if (it != m_stock.end() && double(std::llround(it->second)) >= need.toDouble()) {
                    it->second -= need.toDouble();
                } else {
                    verdict = 2;
                    inOrder = false;
                }
                m_content.changeLine(i, [verdict](PendingLoadLine& line) { line.IInvenerror = verdict; });
            }
        }
        if (l.IInvenerror != 1)
            l.IInvenerror = inOrder ? 0 : 2;
        if (!inOrder)
            stockProblemInShownFile();
    }
    emit linesChanged();
}

void LoadFileConsole::stockProblemInShownFile()
{
    const int row = currentFileRow();
    const bool settling = row >= 0 && row < files().size() && files().at(row).settling;
    if (!settling)
        setServiceTimer(false);
    folder().markStockProblem(row);
}

void LoadFileConsole::UI_CrearNuevoPaciente()
{
    if (m_loadRow < 0 || m_loadRow >= m_loads.size() || !m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return;
    if (!hooks.confirm || !hooks.confirm(consoleText("QST_CREAR_PACIENTE", "¿QUIERES CREAR UN NUEVO PACIENTE?")))
        return;
    const ConsoleLoad l = m_loads.at(m_loadRow);
    DatosPacienteCarga d;
    d.refPaciente = l.RefPaciente;
    d.nombre = l.Nombre;
    d.numeroUltimaCarga = 1;
    d.iconInven = 1;
    d.leaveReferenceEmpty = EsEjecutablePrincipal() && EsProvincia19Marcada();
    d.usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
    int id = 0;
    try {
        id = CrearPacienteCarga(m_dm->mainDb(), d);
    } catch (const DatabaseError& e) {
        if (hooks.showError)
            hooks.showError(e.text());
        return;
    }
    if (m_dm->Paciente_SelByID(QString::number(id)) && hooks.editPatient)
        hooks.editPatient(id);
    // The record ran the event loop: the load is found again in the list as
    // it stands now.
    int row = -1;
    for (qsizetype i = 0; i < m_loads.size() && row < 0; ++i)
        if (m_loads.at(i).NumCarga == l.NumCarga && m_loads.at(i).RefPaciente == l.RefPaciente)
            row = int(i);
    if (row >= 0) {
        m_loadRow = row;
        m_loads[row].IInvenerror = 0;
    }
    UI_CargarInventario();
    if (row >= 0)
        CargarLineasCarga(row);
}

} // namespace qorv

#include "moc_LoadFileConsole.cpp"
