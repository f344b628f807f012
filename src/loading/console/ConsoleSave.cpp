// The load-file console's save: what a blister the machine closed writes
// (results, the stored load, the label, the photo), its retry after a
// failed save or its explicit discard, and the console's labels.
#include "loading/console/LoadFileConsole.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/LoadSave.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "labels/LabelDispatch.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"
#include "labels/LayoutConsole.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleParameters.h"
#include "loading/console/ConsoleRecorder.h"
#include "loading/console/ConsoleRoutines.h"
#include "loading/console/ConsoleStore.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/DoubtSettling.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/LoadPeriodStore.h"
#include "loading/shared/ResultsJournal.h"
#include "machine/DispenserTcp.h"
#include "machine/Recarga.h"
#include "rules/PackCheck.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qorv {

namespace {

// The width of a medicine's description in the catalogue.
constexpr int kDescripcionMedicamento = 100;

QString saveFailedText(int numCarga, const QString& why)
{
    return consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ")
        + QString::number(numCarga) + QStringLiteral(": ") + why + QStringLiteral(". ")
        + consoleText(
               "MSG_BLISTER_SIN_GUARDAR",
               "EL BLISTER LLENO SE CONSERVA: PULSE \"REINTENTAR GUARDADO\" O \"DESCARTAR BLISTER\" EN EL MENU CARGA");
}

} // namespace

void LoadFileConsole::FinCarga()
{
    if (m_run.state() != ConsoleRunState::Finishing)
        return;
    SetEstadoCarga(LoadState::Completed);
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->Close();
    finishBlister();
}

// The lines of the captured blister in the file's table: loaded, or back
// to be filled (a discarded blister).
static void consoleSetBlisterLines(ConsoleContent& content, QList<ConsoleLoad>& loads, const CapturedBlister& b,
                                   bool loaded)
{
    for (ConsoleLoad& l : loads) {
        if (l.NumCarga != b.numCarga)
            continue;
        l.Icarga = loaded;
        if (l.Icorrect) {
            l.EstadoCarga = loaded ? QStringLiteral("1") : QStringLiteral("2");
            l.Selected = loaded ? false : b.load.Selected;
        }
    }
    if (!b.load.Icorrect)
        return;
    for (qsizetype k = 0; k < b.lineIndexes.size(); ++k) {
        const int i = b.lineIndexes.at(k);
        if (i < 0 || i >= content.lines().size() || content.lines().at(i).NumCarga != b.numCarga)
            continue;
        const bool selected = loaded ? false : b.lines.value(k).Selected;
        content.changeLine(i, [loaded, selected](PendingLoadLine& p) {
            p.ICarga = loaded;
            p.EstadoCarga = loaded ? QStringLiteral("1") : QStringLiteral("2");
            p.Selected = selected;
        });
    }
    for (qsizetype k = 0; k < content.labels().size(); ++k)
        if (content.labels().at(k).NumCarga == b.numCarga)
            content.changeLabel(k, [loaded](LabelLoadLine& l) { l.ICarga = loaded; });
}

bool LoadFileConsole::storesLoad(const CapturedBlister& blister) const
{
    // The full edition stores every correct load it fills, whatever the
    // console's own switch says.
    return m_settings.saveToDb || (blister.load.Icorrect && EsEjecutablePrincipal());
}

bool LoadFileConsole::writeStoredResult(const CapturedBlister& b)
{
    if (b.filePath != m_filePath) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: the closed blister's file %1 is not the file shown %2")
                     .arg(b.filePath, m_filePath));
        return true;
    }
    consoleSetBlisterLines(m_content, m_loads, b, true);
    if (b.filePath.isEmpty() || writeBlisterResult(b))
        return true;
    if (isHeld(b.filePath)) {
        // Nothing any other console reads says it was filled: its note
        // stays, with its file, until something does.
        // Its file held back, the run stops after it (scheduleNextLoad).
        if (b.load.Icorrect)
            keepUnrecorded(b);
    } else {
        m_run.stopAfterBlister();
        m_serviceResumesAfterLinkLost = false;
    }
    return false;
}

// A blister the machine closed. It is noted on disk first; then stored;
// only then do its file's lines say loaded, so the file never says loaded
// a load that is not stored. A stop anywhere in between leaves the note,
// which the next start shows to the operator (and the file is set aside,
// never filled again as it stands). Only a stored (or not to be stored)
// blister is labelled and photographed.
void LoadFileConsole::finishBlister()
{
    CapturedBlister* b = m_run.blister();
    if (!b)
        return;
    m_storeRefused = false;
    noteClosedBlister(*b);
    if (storesLoad(*b) && b->idRecarga == 0) {
        QString error;
        WeekCheck refused;
        b->idRecarga = saveBlister(*b, &error, nullptr, 0, true, &refused);
        if (b->idRecarga <= 0 && !error.isEmpty()) {
            b->idRecarga = 0;
            // No retry can store it: the week is stored, or the patient gone.
            if (refused.verdict == WeekVerdict::Stored || refused.verdict == WeekVerdict::PatientDeleted) {
                m_run.saveFailed(error);
                weekRefusedAtStore(refused);
                return;
            }
            const int numCarga = b->numCarga;
            m_run.saveFailed(error);
            stopService(saveFailedText(numCarga, error));
            emit saveFailed(numCarga, error);
            emit controlsChanged();
            return;
        }
    }
    // Its end: stored where the run stores, its file saying loaded (or its
    // result kept with its held file until it can), before the lists say so.
    m_run.stored();
    if (b->filePath == m_filePath) {
        emit loadsChanged();
        emit linesChanged();
    }
    // The file says loaded, or it is set aside: the note has done its work,
    // and nothing of it is left in doubt.
    blisterMarksGo(*b);
    // Only now, the blister marked, is a rename of its patient's record
    // said: a stop while it is read leaves nothing doubtful.
    tellRenamed(b->numCarga, b->filePath);
    // A load stored let its week go in its own transaction.
    if (b->idRecarga <= 0)
        releaseWeekInCourse(*b);
    if (b->idRecarga > 0)
        emit loadSaved(b->numCarga, b->idRecarga);
    blisterDone(*b);
}

// Where the console's recorder writes: the journal of a file this console
// holds in its claim folder, and what it said of that journal.
class LoadFileConsole::RecordPlace final : public ConsoleRecordPlace {
public:
    explicit RecordPlace(LoadFileConsole& console)
        : m_console(console)
    {
    }
    bool journalHeld(const QString& filePath) const override
    {
        const QString& current = m_console.m_filePath;
        return m_console.m_claims && filePath == current
            && m_console.m_claims->claimedPath(QFileInfo(current).fileName()) == current;
    }
    void journalWritten(const QString& filePath) override
    {
        m_console.m_notices.forgetTold(QStringLiteral("unwritable:") + filePath);
    }
    std::optional<BlisterKept> keepCancelled(const CapturedBlister& blister, QString* why) override
    {
        return m_console.keepCancelledBlister(blister, why);
    }
    bool markDoubt(const CapturedBlister& b, const QString& text, QString* why) override
    {
        // Without a machine nothing was filled that could be in doubt.
        if (m_console.m_settings.simulate || b.filePath.isEmpty())
            return false;
        const LoadFileAside::Doubt d = DoubtSettling::doubtOf(
            b, b.filePath == m_console.m_filePath ? m_console.m_content.lines() : b.lines, text);
        return LoadFileAside::setDoubt(b.filePath, d, why);
    }
    bool resultWritten(const CapturedBlister& blister) override { return m_console.writeStoredResult(blister); }

private:
    LoadFileConsole& m_console;
};

std::unique_ptr<ConsoleRecordPlace> LoadFileConsole::makeRecordPlace()
{
    return std::make_unique<RecordPlace>(*this);
}

bool LoadFileConsole::noteStartedBlister(CapturedBlister& b, QString* why)
{
    ConsoleBlisterRecorder recorder(*m_recordPlace, b, why);
    return b.life.move(BlisterEvent::Start, recorder);
}

void LoadFileConsole::noteClosedBlister(CapturedBlister& b)
{
    // Noted once: the close owes its record until it is kept.
    if (b.life.owed() != BlisterRecord::JournalClosed)
        return;
    QString why;
    ConsoleBlisterRecorder recorder(*m_recordPlace, b, &why);
    if (b.life.writeOwed(recorder) || b.noteRefused)
        return;
    // Nothing on the disk says this blister closed: a stop before its file
    // says loaded would leave no trace of it, so the operator knows now.
    b.noteRefused = true;
    const QString text = consoleText("ERR_NOTA_BLISTER_CERRADO",
                                     "NO SE HA PODIDO ANOTAR EL BLISTER CERRADO DE %1 (CARGA %2 DEL FICHERO %3): %4. "
                                     "SI EL PROGRAMA SE DETIENE ANTES DE GUARDARLO, COMPRUEBE ESTE BLISTER")
                             .arg(b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre)
                             .arg(b.numCarga)
                             .arg(QFileInfo(b.filePath).fileName(), consoleReason(why));
    LogWrite(QStringLiteral(": ERROR: LOAD FILE: ") + text);
    if (hooks.showError)
        hooks.showError(text);
}

namespace {

// What every other console tells of a blister whose machine was told to
// cancel it, once the console that cancelled it has stopped before its
// machine had another START.
QString cancelledBlisterLeftText(const CapturedBlister& b)
{
    return consoleText("ERR_BLISTER_CANCELADO_DUDOSO",
                       "LA MAQUINA DE UNA CONSOLA CANCELO EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) Y ESA CONSOLA SE "
                       "DETUVO ANTES DE ENVIARLE OTRO: LA MAQUINA PUDO CERRARLO, LLENO, DESPUES DE CANCELARLO. ESE "
                       "BLISTER QUEDA DUDOSO: NO SE VUELVE A CARGAR HASTA QUE INDIQUE SI LA MAQUINA LO LLENO; EL "
                       "RESTO DEL FICHERO SE CARGA. CONTENIDO: %4")
        .arg(b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre)
        .arg(b.numCarga)
        .arg(QFileInfo(b.filePath).fileName(), consoleBlisterContentsText(b));
}

} // namespace

std::optional<BlisterKept> LoadFileConsole::keepCancelledBlister(const CapturedBlister& b, QString* why)
{
    // Without its INIT (or without a machine) nothing can be filled; one
    // that never had its START leaves the blister cancelled before on the
    // machine as it was.
    if (b.start == 0 || !b.life.ordersOut() || m_settings.simulate || b.filePath.isEmpty())
        return std::nullopt;
    const LoadFileAside::Doubt d = DoubtSettling::doubtOf(b, b.filePath == m_filePath ? m_content.lines() : b.lines,
                                                          cancelledBlisterLeftText(b));
    const QString path = LoadFileAside::doubtPath(b.filePath, d);
    // One that stands already (another console's doubt of the same load)
    // is none of this console's to remove: it keeps the load out anyway.
    // The memory of an answer there is no doubt: this one takes its place.
    const std::optional<LoadFileAside::Doubt> before = LoadFileAside::readDoubt(path);
    const bool stood = QFileInfo::exists(path) && !(before && before->fillDespite > 0);
    if (!LoadFileAside::setDoubt(b.filePath, d, why))
        return BlisterKept::No;
    if (stood)
        return BlisterKept::Shared;
    b.marks->cancelMark = path;
    b.marks->cancelHold = FileHold::tryHold(path);
    LogWrite(QStringLiteral(": LOAD FILE: the blister cancelled on the machine stays this console's until the machine "
                            "has another START; its load is kept out at the other consoles: ")
             + b.describe());
    return BlisterKept::Shared;
}

void LoadFileConsole::cancelledBlisterGone(const CapturedBlister& gone)
{
    if (gone.marks->cancelHold.held())
        LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2, cancelled on the machine, can no longer be closed by it: "
                                "its mark goes")
                     .arg(gone.numCarga)
                     .arg(QFileInfo(gone.filePath).fileName()));
    blisterMarksGo(gone);
}

void LoadFileConsole::blisterMarksGo(const CapturedBlister& b)
{
    closedBlisterDone(b);
    BlisterMarks& m = *b.marks;
    // Only a mark this console still holds is its own to remove; one it
    // let go of stays for whoever answers it.
    if (m.cancelHold.held())
        LoadFileAside::remove(m.cancelMark);
    m.cancelHold.release();
    m.cancelMark.clear();
}

QStringList LoadFileConsole::ownCancelMarks() const
{
    QStringList out;
    for (const CapturedBlister* b : {m_run.cancelledOnMachine(), m_run.blister()})
        if (b && b->marks->cancelHold.held())
            out << b->marks->cancelMark;
    for (const CapturedBlister& b : m_run.closedApart())
        if (b.marks->cancelHold.held())
            out << b.marks->cancelMark;
    return out;
}

void LoadFileConsole::closedBlisterDone(const CapturedBlister& b)
{
    // In the journal, the "loaded" or "cancelled" record (or the file
    // written whole, which removed the journal) closed the note.
    b.marks->note.done();
}

// Saved (or nothing to save): the label, the photo, then the next load.
void LoadFileConsole::blisterDone(const CapturedBlister& blister)
{
    const bool full = EsEjecutablePrincipal();
    bool print = m_settings.printLabels;
    bool photo = m_settings.saveToDb && m_settings.webcam;
    if (blister.load.Icorrect && full) {
        print = true;
        photo = consolePreferenceOn(QStringLiteral("iCapWEBCam"));
    }
    const int idRecarga = blister.idRecarga;
    // IMPRIMIR ETIQUETAS reads SI while label handling is off: the operator
    // expects labels that never come, so the first load that ends without
    // them says why.
    if (!print && m_settings.printLabelsAsked && !m_settings.labelHandling)
        m_notices.tellOnce(QStringLiteral("labels-off"), ConsoleParameters::labelsOffText());
    if (print) {
        if (idRecarga == 0)
            printBlisterLabel(blister.numCarga, blister.lines, blister.labels);
        else
            printSavedLoad(idRecarga, blister.numCarga);
    }
    if (photo && idRecarga > 0 && hooks.capturePhoto) {
        const QString ref = blister.load.RefPaciente;
        QCoreApplication::processEvents();
        hooks.capturePhoto(patientOf(ref), idRecarga);
    }
    if (hooks.usedPillsPanel)
        hooks.usedPillsPanel(false);
    m_run.finished();
    emit controlsChanged();
    scheduleNextLoad();
}

void LoadFileConsole::RetrySaveClick()
{
    if (!permitted(ConsoleCommand::RetrySave) || !m_run.retrying())
        return;
    emit controlsChanged();
    finishBlister();
    if (m_run.state() == ConsoleRunState::Preparing || m_run.state() == ConsoleRunState::Idle)
        LogWrite(QStringLiteral(": LOAD FILE: blister saved on a retry"));
}

void LoadFileConsole::dropFilledBlister(const CapturedBlister& gone)
{
    if (gone.filePath == m_filePath) {
        consoleSetBlisterLines(m_content, m_loads, gone, false);
        if (!m_filePath.isEmpty())
            writeResults(m_filePath);
    }
    blisterMarksGo(gone);
    releaseWeekInCourse(gone);
}

void LoadFileConsole::DiscardBlisterClick()
{
    if (!permitted(ConsoleCommand::DiscardBlister))
        return;
    const CapturedBlister* b = m_run.blister();
    if (!hooks.confirm
        || !hooks.confirm(
            consoleText("QST_DESCARTAR_BLISTER",
                        "¿DESCARTAR EL BLISTER LLENO SIN GUARDARLO? SUS MEDICAMENTOS QUEDAN PENDIENTES DE CARGA: %1")
                .arg(b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre)))
        return;
    const std::optional<CapturedBlister> gone = m_run.discarded();
    if (!gone)
        return;
    LogWrite(QStringLiteral(": LOAD FILE: filled blister discarded without saving (%1): %2")
                 .arg(gone->saveError, gone->describe()));
    // Thrown away, its lines to fill again: nothing of it is left in doubt.
    dropFilledBlister(*gone);
    emit blisterDiscarded(gone->numCarga);
    SetEstadoCarga(LoadState::Cancelled);
    finishIfLoaded();
    endRun(true);
}

void LoadFileConsole::weekRefusedAtStore(const WeekCheck& refused)
{
    const std::optional<CapturedBlister> gone = m_run.discarded();
    if (!gone)
        return;
    m_storeRefused = true;
    const QString patient = gone->load.RefPaciente + QLatin1Char(' ') + gone->load.Nombre;
    const QString fileName = QFileInfo(gone->filePath).fileName();
    QString text;
    if (refused.verdict == WeekVerdict::PatientDeleted) {
        text = TextoSemanaPacienteEliminado(patient) + QLatin1Char(' ')
            + consoleText("ERR_BLISTER_PACIENTE_ELIMINADO_NO_GUARDADO",
                          "LA MAQUINA HA LLENADO EL BLISTER DE LA CARGA %1 DEL FICHERO %2: NO SE GUARDA NI DESCUENTA "
                          "INVENTARIO. NO LO ENTREGUE. SE SIGUE CON LAS DEMAS.")
                  .arg(gone->numCarga)
                  .arg(fileName);
    } else {
        QStringList numbers;
        for (const StoredLoad& l : refused.guardadas)
            numbers << QString::number(l.idRecarga);
        text = consoleText("ERR_BLISTER_SEMANA_GUARDADA_NO_GUARDADO",
                           "LA CARGA DE %1 PARA EL PERIODO %2 - %3 SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO (CARGA "
                           "%4). ESTE BLISTER (CARGA %5 DEL FICHERO %6) NO SE GUARDA NI DESCUENTA INVENTARIO: NO LO "
                           "ENTREGUE, SERIA UNA DOSIS DOBLE. LA CARGA QUEDA DUDOSA HASTA QUE SE RESPONDA; SE SIGUE "
                           "CON LAS DEMAS.")
                   .arg(patient, gone->load.SI_FECINI, gone->load.SI_FECFIN, numbers.join(QStringLiteral(", ")))
                   .arg(gone->numCarga)
                   .arg(fileName);
    }
    LogWrite(QStringLiteral(": LOAD FILE: filled blister not stored, the week rule refused it: %1: %2")
                 .arg(gone->describe(), text));
    // Its lines are not loaded: the file says so, as for a discarded
    // blister, and nothing of it is left in doubt but what is said below.
    dropFilledBlister(*gone);
    // A week stored elsewhere: the load waits for the operator's word at
    // every console (the same blister, or another of the week). A deleted
    // patient's load is refused again before any START.
    if (refused.verdict == WeekVerdict::Stored && !refused.guardadas.empty())
        holdBackAsStored(*gone, refused.guardadas.back());
    if (hooks.sayInStateLine)
        hooks.sayInStateLine(text);
    m_notices.tellOnce(QStringLiteral("refused-store:%1:%2").arg(gone->filePath).arg(gone->numCarga), text);
    emit blisterDiscarded(gone->numCarga);
    SetEstadoCarga(LoadState::Cancelled);
    if (hooks.usedPillsPanel)
        hooks.usedPillsPanel(false);
    emit controlsChanged();
    scheduleNextLoad();
}

int LoadFileConsole::GuardarCargaComoRecarga(int numCarga)
{
    for (int row = 0; row < m_loads.size(); ++row) {
        if (m_loads.at(row).NumCarga != numCarga)
            continue;
        CapturedBlister b = captureLoad(row);
        b.used = m_used;
        QString error;
        const int id = saveBlister(b, &error);
        if (id > 0)
            emit loadSaved(numCarga, id);
        // Asked for by the operator, no run on: said at once.
        if (const QString renamed = std::exchange(m_renamedAtStore, QString());
            id > 0 && !renamed.isEmpty() && hooks.showWarning)
            hooks.showWarning(renamed);
        if (id <= 0 && !error.isEmpty() && hooks.showError)
            hooks.showError(consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ")
                            + QString::number(numCarga) + QStringLiteral(": ") + error);
        return id;
    }
    return 0;
}

// --- saving a closed blister --------------------------------------------------------------------

int LoadFileConsole::saveBlister(const CapturedBlister& blister, QString* error, bool* already, int knownId,
                                 bool askMachine, WeekCheck* refused)
{
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return 0;
    const int numCarga = blister.numCarga;
    const auto fail = [numCarga, error](const QString& why) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: load %1 not saved: %2").arg(numCarga).arg(why));
        if (error)
            *error = why;
        return 0;
    };
    const ConsoleLoad* load = &blister.load;

    // Working lines: the machine lines, then the label lines not among them.
    struct WorkLine {
        int idMedicamento = 0;
        QString code;
        bool spd = true;
        QString productName, descripcion, posologia, lPosologia;
    };
    QList<WorkLine> work;
    QString medico, mediTelef;
    for (const PendingLoadLine& p : blister.lines) {
        WorkLine w;
        w.code = p.IdMedicamento;
        w.productName = p.ProductName;
        w.descripcion = p.Descripcion;
        w.posologia = p.Posologia;
        for (const LabelLoadLine& l : blister.labels)
            if (l.IdMedicamento == p.IdMedicamento) {
                w.lPosologia = l.Posologia;
                break;
            }
        medico = p.Medico;
        mediTelef = p.MediTelef;
        work << w;
    }
    // The pharmacy the file's labels name: kept with the load, as its
    // doctor is, so that the stored load's labels print the pharmacy the
    // file was made for, now and when printed again.
    QString farmacia, farmaTelef;
    for (const LabelLoadLine& l : blister.labels)
        if (!l.Farmacia.trimmed().isEmpty()) {
            farmacia = l.Farmacia.trimmed();
            farmaTelef = l.FarmaTelef.trimmed();
            break;
        }
    for (const LabelLoadLine& l : blister.labels) {
        const bool known = std::any_of(work.begin(), work.end(),
                                       [&](const WorkLine& w) { return w.code == l.IdMedicamento; });
        if (known)
            continue;
        WorkLine w;
        w.code = l.IdMedicamento;
        w.productName = l.ProductName;
        w.lPosologia = l.Posologia;
        w.descripcion = l.Descripcion;
        w.spd = l.spd == QLatin1String("1");
        work << w;
    }
    for (WorkLine& w : work) {
        bool ok = false;
        w.idMedicamento = w.code.trimmed().toInt(&ok);
        if (!ok || w.idMedicamento <= 0)
            return fail(QStringLiteral("the medicine code '%1' is not a catalogue number").arg(w.code));
    }
    const QDate inicio = FechaDeFichero(load->SI_FECINI);
    const QDate fin = FechaDeFichero(load->SI_FECFIN);
    if (!inicio.isValid() || !fin.isValid())
        return fail(consoleText("ERR_FECHAS_CARGA", "LAS FECHAS DE LA CARGA NO SON VALIDAS") + QStringLiteral(" (")
                    + load->SI_FECINI + QStringLiteral(" - ") + load->SI_FECFIN + QLatin1Char(')'));
    // The machine's humidity and temperature, asked before the database is
    // written (the request waits on the event loop).
    std::optional<std::pair<int, int>> ht;
    if (askMachine && m_machine && m_machineGuard && !m_settings.simulate) {
        int h = 0, t = 0;
        if (m_machine->GetHT(h, t))
            ht = std::make_pair(h, t);
    }
    const QString reference = UI_GetReferencia(load->RefPaciente);
    const bool full = EsEjecutablePrincipal();
    QSqlDatabase db = m_dm->mainDb();
    const QString usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
    QString renombrado;
    int idRecarga = 0;
    m_renamedAtStore.clear();
    try {
        Transaction tx(db);
        // The patient: found by its reference, or created.
        const ReferenciaCarga ref = DividirReferencia(reference);
        int idPaciente = 0;
        int numero = 0;
        {
            QSqlQuery q = runQuery(
                db,
                QStringLiteral("SELECT idPaciente, COALESCE(NumeroUltimaCargaRealizada, 0) FROM Paciente "
                               "WHERE RefPaciente = :r ORDER BY idPaciente LIMIT 1"),
                {{QStringLiteral("r"), ref.referencia}});
            if (q.next()) {
                idPaciente = q.value(0).toInt();
                numero = q.value(1).toInt();
            }
        }
        // A doubtful blister said filled is stored once: a load its console
        // stored before it stopped (known by its id, else of the same
        // patient and period) is the one, whoever settled it first.
        if (already && idPaciente > 0) {
            QSqlQuery q = runQuery(
                db,
                QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p AND (idRecarga = :id "
                               "OR (FechaInicio = :i AND FechaFin = :f)) ORDER BY idRecarga = :known "
                               "DESC, idRecarga DESC LIMIT 1"),
                {{QStringLiteral("p"), idPaciente},
                 {QStringLiteral("id"), knownId},
                 {QStringLiteral("known"), knownId},
                 {QStringLiteral("i"), inicio},
                 {QStringLiteral("f"), fin}});
            if (q.next()) {
                *already = true;
                return q.value(0).toInt();
            }
        }
        // The week, read again where every actor reads it at its store: a
        // load stored meanwhile (at a desk, a run or another console) is
        // never stored a second time, and a deleted patient is never made
        // again from a load file.
        {
            WeekAsk ask = weekAsk(blister, db, idPaciente);
            ask.storing = true;
            const WeekCheck week = ComprobarSemana(db, ask, blister.weekKey);
            if (refused && !week.free())
                *refused = week;
            const QString patient = load->RefPaciente + QLatin1Char(' ') + load->Nombre;
            if (week.verdict == WeekVerdict::PatientDeleted)
                throw DatabaseError(TextoSemanaPacienteEliminado(patient));
            if (week.verdict == WeekVerdict::Stored)
                throw DatabaseError(TextoPeriodoCargadoEnOtroPuesto(patient, inicio, fin, week.guardadas, true));
        }
        if (idPaciente == 0) {
            DatosPacienteCarga d;
            d.refPaciente = reference;
            d.nombre = load->Nombre;
            d.numeroUltimaCarga = 0;
            d.iconInven = 0;
            d.usuario = usuario;
            idPaciente = CrearPacienteCarga(db, d);
        }
        renombrado = RenombrarPacienteCarga(db, idPaciente, load->Nombre, usuario);
        // The full load save counts the load itself.
        const int next = numero + 1;
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("NumeroUltimaCargaRealizada"), m_settings.lotCadu ? numero : next},
                    {QStringLiteral("FechaUltimaCargaRealizada"), inicio}},
                   QStringLiteral("idPaciente = :id"), {{QStringLiteral("id"), idPaciente}});
        if (!m_dm->Paciente_SelByID(QString::number(idPaciente)))
            throw DatabaseError(QStringLiteral("patient %1 cannot be selected").arg(idPaciente));

        // Each line's medicine is the catalogue's, whichever form of its
        // code the file carries (a Spanish file's six digits have had their
        // check digit added): the load and its stock are that medicine's. A
        // medicine is made only when the catalogue knows neither form, with
        // the file's description. Then each line's name.
        const int pais = PaisDeTexto(m_settings.country);
        for (WorkLine& w : work) {
            if (const std::optional<qint64> known = CodigoEnCatalogo(db, w.code, pais))
                w.idMedicamento = int(*known);
            else
                insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                          {{QStringLiteral("idMedicamento"), w.idMedicamento},
                           {QStringLiteral("Medicamento"), NombreMedicamentoSinFraccion(w.productName)},
                           {QStringLiteral("Descripcion"), w.descripcion.trimmed().left(kDescripcionMedicamento)},
                           {QStringLiteral("SPD"), w.spd},
                           {QStringLiteral("iManual"), 1},
                           {QStringLiteral("DescUsuario"), QVariant()}});
            w.productName = LineaGuardadaConsola(w.productName, w.posologia).nombre;
        }

        if (!m_settings.lotCadu) {
            const int ano = inicio.year() % 100;
            QVariantMap cab{
                {QStringLiteral("idPaciente"), idPaciente},
                {QStringLiteral("refRecarga"), next},
                {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                {QStringLiteral("FechaInicio"), inicio},
                {QStringLiteral("FechaFin"), fin},
                {QStringLiteral("Estado"), 0},
                {QStringLiteral("TomasRetornadas"), 0},
                {QStringLiteral("ComprimidosRetornados"), 0},
                {QStringLiteral("Bano"), ano},
                {QStringLiteral("BNCorreAno"), Get_Recarga_Vcorre_ano(db, idPaciente, ano)},
                {QStringLiteral("BNcorreAnoFarma"), Get_Recarga_Vcorre_ano_Farma(db, ano)},
                {QStringLiteral("BFRefRecarga"), load->SI_Numcarga},
                {QStringLiteral("IFichero"), 1},
                {QStringLiteral("idUsuario"), full && m_dm->Usuario() ? m_dm->Usuario()->id : 1},
                {QStringLiteral("Medico_nom"), medico},
                {QStringLiteral("Medico_telef"), mediTelef},
            };
            if (!farmacia.isEmpty()) {
                cab.insert(QStringLiteral("Farmacia_nom"), farmacia.left(100));
                cab.insert(QStringLiteral("Farmacia_telef"), farmaTelef.left(50));
            }
            if (ht) {
                cab.insert(QStringLiteral("Humedad"), ht->first);
                cab.insert(QStringLiteral("Temperatura"), ht->second);
            }
            idRecarga = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"), cab));
            for (const WorkLine& w : work) {
                // CANTIDAD counts the cells' portions (docs/loading.md).
                const qint64 cantidad = LineaGuardadaConsola(w.productName, w.posologia).celdas;
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"),
                          {{QStringLiteral("IDRECARGA"), idRecarga},
                           {QStringLiteral("IDMEDICAMENTO"), w.idMedicamento},
                           {QStringLiteral("IDMEDICAMENTOR"), w.idMedicamento},
                           {QStringLiteral("MEDICAMENTO"), w.productName},
                           {QStringLiteral("CANTIDAD"), double(cantidad)},
                           {QStringLiteral("DOSIS"), w.spd ? w.posologia : QString()},
                           {QStringLiteral("SPD"), w.spd && cantidad != 0},
                           {QStringLiteral("DESCRIPCION"), w.descripcion},
                           {QStringLiteral("LOTE"), QStringLiteral("*****")},
                           {QStringLiteral("CADUCIDAD"), QDate(2500, 12, 31)},
                           {QStringLiteral("POSOLOGIA"), w.lPosologia}});
            }
            updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                       {{QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga)}},
                       QStringLiteral("idRecarga = :id"), {{QStringLiteral("id"), idRecarga}});
            AuditarCargaGuardada(idPaciente, usuario);
        } else {
            TRecarga recarga;
            recarga.idPaciente = idPaciente;
            recarga.FechaInicio = inicio;
            recarga.FechaFin = fin;
            if (ht) {
                recarga.Humedad = ht->first;
                recarga.Temperatura = ht->second;
            }
            for (const WorkLine& w : work) {
                TDosis d;
                d.idMedicamento = w.idMedicamento;
                d.IDMedicamento_R = w.idMedicamento;
                d.idSPD = -1;
                d.Posologia = w.lPosologia;
                d.PosologiaEtiqueta = w.lPosologia;
                d.strDosis = w.spd ? w.posologia : QString();
                if (!d.strDosis.isEmpty())
                    d.LoadDosisFromString(d.strDosis, false);
                d.TotalPills = consoleSumCounts(d.strDosis);
                d.SPD = w.spd && d.TotalPills != 0;
                d.ProductName_R = w.productName;
                const QVariantMap med = m_dm->rows(QStringLiteral(
                                                       "SELECT Medicamento, Descripcion, Volumen FROM Medicamento "
                                                       "WHERE idMedicamento = :m"),
                                                   {{QStringLiteral("m"), w.idMedicamento}})
                                            .front();
                d.ProductName = rowValue(med, QStringLiteral("Medicamento")).toString();
                d.Descripcion = rowValue(med, QStringLiteral("Descripcion")).toString();
                d.Descripcion_c = d.Descripcion;
                d.volumen = rowValue(med, QStringLiteral("Volumen")).toString();
                d.Porcion = PorcionDePrefijo(w.productName);
                if (d.Porcion != Fraction::whole())
                    d.ProductName = d.Porcion.prefix() + QLatin1Char(' ') + d.ProductName;
                d.Descripcion_R = d.Descripcion;
                d.Descripcion_c_R = d.Descripcion_c;
                recarga.Add(std::move(d));
            }
            QString saveError;
            idRecarga = RecargaSave(*m_dm, recarga, inicio, fin, true, &saveError);
            if (idRecarga <= 0)
                throw DatabaseError(saveError);
            // The file's blister number and this console's preparer, as a
            // load saved the other way carries them: the full save numbers
            // the blister by the pharmacy's own format and has no user here.
            QVariantMap fromFile{{QStringLiteral("IFichero"), 1}};
            if (!load->SI_Numcarga.trimmed().isEmpty())
                fromFile.insert(QStringLiteral("BFRefRecarga"), load->SI_Numcarga);
            // The doctor the file names, as a load saved the other way
            // keeps it: its labels print the file's doctor, not the one
            // the patient's record holds.
            if (!medico.trimmed().isEmpty()) {
                fromFile.insert(QStringLiteral("Medico_nom"), medico);
                fromFile.insert(QStringLiteral("Medico_telef"), mediTelef);
            }
            if (!farmacia.isEmpty()) {
                fromFile.insert(QStringLiteral("Farmacia_nom"), farmacia.left(100));
                fromFile.insert(QStringLiteral("Farmacia_telef"), farmaTelef.left(50));
            }
            if (!(full && m_dm->Usuario()))
                fromFile.insert(QStringLiteral("idUsuario"), 1);
            updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), fromFile, QStringLiteral("idRecarga = :id"),
                       {{QStringLiteral("id"), idRecarga}});
        }
        if (full && blister.used.rowCount() > 0) {
            QString lotError;
            if (!ActRecargaLoteReal(*m_dm, idRecarga, blister.used, m_settings.lotCadu, &lotError))
                throw DatabaseError(lotError);
        }
        // The treatment version the load was made on, as a load screen marks
        // it: the delivery's list of treatment changes compares with it.
        UPDSPDHISTCarga(*m_dm, idPaciente, idRecarga);
        // Stored, its week is in course no longer: released with the load,
        // one commit less a blister.
        if (!blister.weekKey.isEmpty())
            LiberarSemanasEnCurso(db, blister.weekKey);
        tx.commit();
    } catch (const DatabaseError& e) {
        return fail(e.text());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!renombrado.isEmpty()) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + renombrado);
        m_renamedAtStore = renombrado;
    }
    return idRecarga;
}

void LoadFileConsole::tellRenamed(int numCarga, const QString& filePath)
{
    const QString renamed = std::exchange(m_renamedAtStore, QString());
    if (renamed.isEmpty())
        return;
    const QString fileName = QFileInfo(filePath).fileName();
    const QString text = renamed + QStringLiteral(". ")
        + consoleText("MSG_CARGA_GUARDADA_FICHA_RENOMBRADA",
                      "LA CARGA %1 DEL FICHERO %2 SE HA GUARDADO CON EL NOMBRE QUE DA EL FICHERO")
              .arg(numCarga)
              .arg(fileName);
    LogWrite(QStringLiteral(": LOAD FILE: ") + text);
    if (!filePath.isEmpty() && filePath == m_filePath) {
        for (ConsoleLoad& l : m_loads)
            if (l.NumCarga == numCarga)
                l.renamed = renamed;
        emit loadsChanged();
    }
    // Said from the event loop, whatever runs: the run goes on meanwhile.
    m_notices.queue(ConsoleNotice{0, text, false, QString()}, FileHold());
}

// --- labels -------------------------------------------------------------------------------------

void LoadFileConsole::setLabelOutput(labels::LabelOutput* output)
{
    if (m_labelOutput && m_labelOutput != output)
        m_labelOutput->holdPreview = nullptr;
    m_labelOutput = output;
    if (!output)
        return;
    // With no printer installed the labels open in the preview, as in the
    // full edition; held meanwhile, so that a blister's label never stops
    // the run (or the service) on a window somebody has to close.
    output->holdPreview = [this](const labels::Document& doc) {
        m_heldLabels.push_back(doc);
        QTimer::singleShot(0, this, &LoadFileConsole::showHeldLabels);
    };
}

// The labels held for the preview, together, once no blister is on its way
// and no preview is open; those held meanwhile wait for the next turn.
void LoadFileConsole::showHeldLabels()
{
    if (m_heldLabels.empty() || m_showingLabels || m_run.active() || m_closing)
        return;
    const labels::Document all = labels::joinDocuments(m_heldLabels, consoleText("CAPTION_ETIQUETAS", "ETIQUETAS"));
    m_heldLabels.clear();
    LogWrite(
        QStringLiteral(": LOAD FILE: labels shown in the preview (no label printer): %1 pages").arg(all.pages.size()));
    m_showingLabels = true;
    const QPointer<LoadFileConsole> alive(this);
    if (hooks.showLabels)
        hooks.showLabels(all);
    else
        labels::showLabels(all);
    if (!alive)
        return;
    m_showingLabels = false;
    if (!m_heldLabels.empty())
        QTimer::singleShot(0, this, &LoadFileConsole::showHeldLabels);
}

void LoadFileConsole::ImprimirEtiquetasCargaFichero(int numCarga)
{
    printBlisterLabel(numCarga, m_content.lines(), m_content.labels());
}

// The console's own label of a load, from the lines given: the file's
// tables, or the captured blister's.
void LoadFileConsole::printBlisterLabel(int numCarga, const QList<PendingLoadLine>& lines,
                                        const QList<LabelLoadLine>& labelLines)
{
    QList<labels::ConsoleLabelLine> blister, others;
    bool any = false;
    for (const LabelLoadLine& l : labelLines) {
        if (l.NumCarga != numCarga)
            continue;
        any = true;
        if (!m_labelHeaders.count(numCarga)) {
            ConsoleLabelHeader h;
            h.NumCarga = l.NumCarga;
            h.RefPaciente = l.RefPaciente;
            h.Nombre = l.Nombre;
            h.Icarga = l.ICarga;
            h.NumBlister = l.NumBlister;
            h.Farmacia = l.Farmacia;
            h.FarmaTelef = l.FarmaTelef;
            h.Medico = l.Medico;
            h.MediTelef = l.MediTelef;
            h.FPreparacion = l.FPreparacion;
            h.Finicio = l.Finicio;
            h.FFin = l.FFin;
            for (const PendingLoadLine& p : lines)
                if (p.NumCarga == numCarga) {
                    h.Fcarga = p.Fcarga;
                    break;
                }
            m_labelHeaders.emplace(numCarga, h);
        }
        if (l.spd == QLatin1String("1"))
            blister << labels::ConsoleLabelLine{l.IdMedicamento + QLatin1Char(' ') + l.ProductName, l.Descripcion,
                                                l.Posologia, l.IdMedicamento};
        else if (l.spd == QLatin1String("0"))
            others << labels::ConsoleLabelLine{l.IdMedicamento + QLatin1Char(' ') + l.ProductName, l.Descripcion,
                                               l.Posologia, QString()};
    }
    if (!any)
        return;
    ConsoleLabelHeader& h = m_labelHeaders[numCarga];
    h.QR = ConstruirCodigoEtiqueta(numCarga, h.NumBlister, lines, labelLines, FechaDeFichero(h.Finicio));
    if (!m_labelOutput) {
        LogWrite(QStringLiteral(": LOAD FILE: no label output"));
        return;
    }
    labels::ConsoleLabelRecord r{h.Nombre,  h.RefPaciente, h.Medico,   h.MediTelef,  h.NumBlister, h.FPreparacion,
                                 h.Finicio, h.FFin,        h.Farmacia, h.FarmaTelef, h.QR};
    QString error;
    // The United Kingdom has its own small label.
    const bool printed = m_settings.country == QLatin1String("3")
        ? labels::ImprimirEtiquetasUKPharmacyDosarion(*m_labelOutput, &r, &blister, &others, &error)
        : labels::ImprimirEtiquetasDosarion(*m_labelOutput, &r, &blister, &others, Qt::white, &error);
    if (!printed) {
        LogWrite(QStringLiteral(": LOAD FILE: label of load %1 not printed: %2").arg(numCarga).arg(error));
        labelNotPrinted(numCarga, h.RefPaciente + QLatin1Char(' ') + h.Nombre, error);
        return;
    }
    emit loadLabelled(numCarga);
}

void LoadFileConsole::labelNotPrinted(int numCarga, const QString& patient, const QString& why)
{
    if (!m_run.active()) {
        // Asked for by the operator: said at once.
        if (hooks.showWarning)
            hooks.showWarning(why);
        return;
    }
    // A load filled unattended: said without stopping the service, naming
    // the load, so that its labels are printed again from the load list.
    m_notices.queue(ConsoleNotice{0,
                                  consoleText("MSG_ETIQUETA_CARGA_NO_IMPRESA",
                                              "NO SE HAN IMPRESO LAS ETIQUETAS DE LA CARGA %1 (%2): %3")
                                      .arg(QString::number(numCarga), patient.trimmed(), why),
                                  false, QString()},
                    FileHold());
}

void LoadFileConsole::printSavedLoad(int idRecarga, int numCarga)
{
    if (hooks.printSavedLoad) {
        hooks.printSavedLoad(idRecarga);
        return;
    }
    if (!m_labelOutput || !m_dm)
        return;
    // ImprimirEtiquetasRecarga: the layout the load's template chooses.
    labels::DispatchHooks dispatchHooks;
    QString patient;
    for (const ConsoleLoad& l : m_loads)
        if (l.NumCarga == numCarga)
            patient = l.RefPaciente + QLatin1Char(' ') + l.Nombre;
    dispatchHooks.warn = [this, numCarga, patient](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        labelNotPrinted(numCarga, patient, text);
    };
    labels::LabelDispatcher dispatcher(*m_dm, *m_labelOutput, dispatchHooks);
    // On the preferences' label printer, as every stored load's labels. A
    // console that started without saving (switched on since, or its
    // database made at its first start) has read no preferences: read here,
    // or the printer would be empty and the unattended print would take
    // the system's default printer.
    std::optional<TPreferences> read;
    if (!Preferences) {
        read.emplace(m_dm->mainDb().connectionName());
        dispatcher.setSettings(labels::LabelSettings::fromPreferences(&*read));
    }
    const labels::DispatchResult r = dispatcher.DespacharEtiquetasRecarga(idRecarga);
    if (r.outcome == labels::DispatchOutcome::Printed)
        emit loadLabelled(numCarga);
    else
        LogWrite(QStringLiteral(": LOAD FILE: labels of load %1 not printed: %2").arg(idRecarga).arg(r.message));
}

void LoadFileConsole::ImprimirEtiquetasClick()
{
    if (!permitted(ConsoleCommand::PrintFileLabels))
        return;
    if (!hooks.confirm
        || !hooks.confirm(
            consoleText("QST_PRINT_ETI_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    EscribirLogTratamiento();
    if (!readFileRow(currentFileRow()))
        return;
    if (m_content.labels().isEmpty()) {
        if (hooks.confirm)
            hooks.confirm(consoleText("MSG_NO_HAY_EIQUETAS_PARA_IMPRIMIR", "NO HAY ETIQUETAS PARA IMPRIMIR"));
        return;
    }
    for (const ConsoleLoad& l : m_loads)
        ImprimirEtiquetasCargaFichero(l.NumCarga);
}

void LoadFileConsole::ImprimirEtiquetaClick()
{
    if (!permitted(ConsoleCommand::PrintLoadLabel))
        return;
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return;
    const int numCarga = m_loads.at(m_loadRow).NumCarga;
    const bool hasLabels = std::any_of(m_content.labels().begin(), m_content.labels().end(),
                                       [numCarga](const LabelLoadLine& l) { return l.NumCarga == numCarga; });
    if (!hasLabels) {
        if (hooks.confirm)
            hooks.confirm(consoleText("MSG_NO_HAY_EIQUETAS_PARA_IMPRIMIR", "NO HAY ETIQUETAS PARA IMPRIMIR"));
        return;
    }
    ImprimirEtiquetasCargaFichero(numCarga);
}

} // namespace qorv
