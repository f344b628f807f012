// The period and the planning of the patient load screen: the dates, take,
// form and weeks chosen, the blisters to load worked out and shown, saved
// blisters taken up again, and the close of a load without blisters.
#include "loading/patient/PatientLoad.h"
#include "loading/screens/PlanProblems.h"

#include "data/SqliteStatement.h"

#include "loading/patient/PatientLoadDetail.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "loading/category/CategoryLoad.h"
#include "loading/console/ConsoleStore.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/format/LoadFileWriter.h"
#include "loading/shared/LoadPeriodStore.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterNumber.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace qorv {

// --- period controls --------------------------------------------------------------------------------------

void PatientLoadController::setStartBlank()
{
    // The picked end stays and nothing is planned here: the next PrepararRecarga without a picked
    // start goes on from the day after the latest load, or from today.
    m_startPicked.reset();
}

// The manual flag makes CalcularPeriodoCarga keep the picked start even for a single take, where
// it would otherwise work the start out from the earlier loads. A date before today is still moved
// up to today.
void PatientLoadController::edtFechaChange(const QDate& d)
{
    // Tested before any member changes, so a refused command leaves the dates and the plan in step
    // with each other.
    if (refuse(RunCommand::ChangePeriod))
        return;
    m_startPicked = d;
    m_cambioManual = true;
    PrepararRecarga();
}

// For all takes together an end before the start, or more than six days after it, gives way to
// start plus six: from 1 March, a picked 10 March becomes 7 March. For a single take the picked
// end stands.
void PatientLoadController::EdtFechaFChange(const QDate& d)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    m_endPicked = d;
    m_cambioManual = true;
    PrepararRecarga();
}

void PatientLoadController::TomaChange(int toma)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    // Take 0 is all takes together, 1 to 4 a single one; a value outside that range is brought to
    // the nearer limit.
    m_toma = std::clamp(toma, 0, 4);
    // With the flag down, a single take drops the dates on the screen and goes on after the
    // earlier loads. For take 0 the dates last worked out stay, since PrepararRecarga keeps them
    // as picked.
    m_cambioManual = false;
    PrepararRecarga();
}

void PatientLoadController::FormaBlisterChange(int forma)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    // Any value but 1 counts as form 0. The form goes into the period key of the run and into the
    // plan, so the whole plan is made again.
    m_formaBlister = forma == 1 ? 1 : 0;
    m_cambioManual = false;
    PrepararRecarga();
}

void PatientLoadController::NSemChange(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    // For all takes the period has seven days at most, so the number of weeks is only remembered
    // for a later single take and no new plan is needed.
    if (m_toma == 0) {
        m_nSem = weeks;
        return;
    }
    m_nSem = weeks.trimmed().isEmpty() ? QStringLiteral("1") : weeks;
    bool ok = false;
    int n = m_nSem.trimmed().toInt(&ok);
    if (!ok || n < 1)
        n = 1;
    // Both the first and the last day count, hence the minus one: 2 weeks from 1 March end on 14
    // March. If the manual flag is down, CalcularPeriodoCarga drops this end and works it out
    // again from m_nSem.
    m_endPicked = startPicked().addDays(7 * n - 1);
    PrepararRecarga();
}

// --- showing and planning ---------------------------------------------------------------------------------

void PatientLoadController::Nueva1Click()
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    // Starts over as at the opening: FormShow sets the take back to 0 and forgets the picked
    // dates, which a plain PrepararRecarga would keep.
    FormShow();
}

void PatientLoadController::EnterKey()
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    PrepararRecarga();
}

// Asks the machine for its version and leaves it both on the machine object and in Preferences.
// The result is 0 without a machine, after a failed GetINFO, or when the text is not a number.
double LeerVersionMaquina(TDispenserTCP* machine)
{
    // The guarded pointer turns null if the machine object is destroyed while GetINFO runs, so it
    // is tested again after the call before anything is written to it.
    QPointer<TDispenserTCP> guard(machine);
    double vuPC = 0;
    if (guard) {
        TDispenser::MachineInfo info;
        // The C locale reads the point as the decimal sign whatever the language of the
        // workstation, so "1.25" gives 1.25 everywhere.
        if (guard->GetINFO(info) && guard)
            vuPC = QLocale::c().toDouble(info.ver_uPc.trimmed());
        if (guard)
            guard->vuPC = vuPC;
    }
    if (Preferences)
        Preferences->vuPC = vuPC;
    return vuPC;
}

// Sets the screen to its opening state. The patient is selected first, because the id read next is
// that of the active patient, and the take and dates are cleared before PrepararRecarga, which
// would otherwise plan the period shown before.
void PatientLoadController::FormShow()
{
    if (m_dm && !m_idPaciCode.isEmpty())
        m_dm->Paciente_SelByID(m_idPaciCode);
    m_idPaciente = m_dm ? m_dm->idPacienteActivo() : 0;
    m_toma = 0;
    m_startPicked.reset();
    m_endPicked.reset();
    m_cambioManual = false;
    PrepararRecarga();
    m_labelsMenu = false;
    broadcast(true);
    setUI_DispenserConectado(m_machine && m_machine->IsAlive());
    // Lets ComprobacionInicial run once more for this showing.
    m_ivalSock = false;
    indicator(true);
    LeerVersionMaquina(m_machine);
    emit panelsChanged();
}

// Runs the three opening checks once for each FormShow, however often it is called.
void PatientLoadController::ComprobacionInicial()
{
    if (m_ivalSock)
        return;
    // Set before the checks, so that a call arriving while one of them is still running does not
    // start them a second time.
    m_ivalSock = true;
    ComprobarPastillasSuficientes();
    ComprobarTratamientoMalDefinido();
    ComprobarCaducados();
}

// Builds the plan anew: patient data, period, planned doses, removal of what is already saved,
// numbering into blisters, display. The steps depend on each other in that order. A database error
// in the period or the planning is reported and the method goes on, so the screen ends with a
// period and a plan object, possibly an empty one.
void PatientLoadController::PrepararRecarga()
{
    if (m_dm && m_idPaciente == 0)
        m_idPaciente = m_dm->idPacienteActivo();
    // The patient's row, read once for the blister start.
    const QVariantList fila = paciente(QStringList{QStringLiteral("IConInven"), QStringLiteral("NumMediporBlister")});
    // The values come back in the order of the names asked for: 0 is IConInven, 1 is
    // NumMediporBlister, used further down for the blister limit.
    const QVariant& icon = fila[0];
    // A null or blank field counts as managed inventory; a zero turns it off.
    m_gestionInventario = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
    m_conInventario = !m_dm || !m_idPaciente || ConInventario(icon);
    // The old plan is dropped here, so pointers to its doses do not outlive this line, and a
    // closed load counts as open again.
    m_recarga = std::make_unique<TRecarga>();
    m_cargaCerrada = false;

    // The period.
    LoadPeriodInput in;
    in.today = today();
    in.toma = m_toma;
    in.manualChange = m_cambioManual;
    in.startPicked = m_startPicked;
    in.endPicked = m_endPicked;
    in.nSem = m_nSem;
    try {
        const auto lastEnd = [&](int toma) -> std::optional<QDate> {
            if (!m_dm || !m_idPaciente)
                return std::nullopt;
            // The end of the patient's latest load of that take, in one
            // statement, kept: asked at every blister's start.
            SqliteStatement q = SqliteStatement::kept(
                m_dm->mainDb(),
                QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = ? AND refRecarga = "
                               "(SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = ? AND Toma = ?)"));
            q.bind(0, m_idPaciente);
            q.bind(1, m_idPaciente);
            q.bind(2, toma);
            QVariant fin;
            // Read through to the end: should several loads carry that number, the last row
            // returned counts.
            while (q.next())
                fin = q.value(0);
            // No row, or a row without a usable date, both come out as "no earlier load".
            const QDate d = dbToDate(fin);
            return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
        };
        in.lastAllTakesEnd = lastEnd(0);
        // Asked only in the case where CalcularPeriodoCarga uses it, which saves a query for all
        // takes and for dates set by hand.
        if (m_toma != 0 && !m_cambioManual)
            in.lastTakeEnd = lastEnd(m_toma);
        // A run stopped part way through a week (a screen closed after a
        // cancel) goes on with that week, not the next one.
        if (m_toma == 0 && !m_cambioManual && !in.startPicked)
            if (const std::optional<std::pair<QDate, QDate>> cortada = semanaCortada()) {
                // Handed over as if picked by hand, because a picked start comes before the day
                // after the latest load. Without it the unfinished week would be skipped.
                in.startPicked = cortada->first;
                in.endPicked = cortada->second;
            }
        const LoadPeriod p = CalcularPeriodoCarga(in);
        m_fCarga = p.start;
        m_fCargaF = p.end;
        m_nSem = p.nSem;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        // Without the earlier loads the period falls back to the seven days from today, so the
        // steps below still have valid dates.
        m_fCarga = today();
        m_fCargaF = m_fCarga.addDays(6);
    }
    // The period worked out becomes the picked one, so a further plan stays on it. Whoever wants
    // the next free period must reset both dates first, as FormShow and periodoCargadoFuera do.
    m_startPicked = m_fCarga;
    m_endPicked = m_fCargaF;
    m_iRow = 0;
    // The period as the pharmacist sees it: what covers it now is known;
    // what a run plans again at its start keeps what was seen before it.
    if (!m_run.active())
        notarCargasVistas();
    emit periodChanged();

    // The plan, for the load type the machine allows now: a plan made while
    // the indicator still showed an earlier answer would cut hand doses for
    // a machine blister (or the reverse).
    if (m_machine)
        setUI_DispenserConectado(m_machine->IsAlive());
    PlanOutcome outcome;
    m_lineasNoPlanificadas.clear();
    if (m_dm && m_idPaciente) {
        try {
            ActualizarInventario(*m_dm, m_idPaciente, m_fCarga);
            // The grouped stock exists only with iCarporLote at 1; otherwise the planner gets a
            // null pointer. Clearing it first keeps the stock of an earlier patient out of this
            // plan.
            m_stockLotes.reset();
            if (prefs.iCarporLote == 1)
                m_stockLotes = std::make_unique<GroupedStock>(InventarioPacienteAgrupado(*m_dm, m_idPaciente));
            m_recarga->FormaBlister = m_formaBlister;
            LoadSettings s = LoadSettings::fromPreferences();
            // The load type comes from the machine's present state and not from the stored
            // preferences, which is why the indicator is brought up to date just above.
            s.TipoCarga = tipoCarga();
            s.iCarporLote = prefs.iCarporLote;
            outcome = PlanificarRecarga(*m_recarga, LeerDatosPlanificacion(*m_dm, m_idPaciente), m_fCarga, m_fCargaF,
                                        m_toma, s, m_stockLotes.get());
            for (const PlanProblem& p : outcome.problems)
                LogWrite(QStringLiteral(": CARGA: ") + p.medicamento + QStringLiteral(": ") + p.reason);
            // Kept beyond this method: while the list is not empty, CerrarCargaSinBlister refuses
            // to close the period.
            m_lineasNoPlanificadas = lineasNoPlanificadas(outcome.problems);
        } catch (const DatabaseError& e) {
            fail(e.text());
        }
    }
    // Filled in outside the try block, so that the plan carries its patient and period even when
    // planning failed or was skipped.
    m_recarga->FormaBlister = m_formaBlister;
    m_recarga->idPaciente = m_idPaciente;
    m_recarga->FechaInicio = m_fCarga;
    m_recarga->FechaFin = m_fCargaF;
    // The doses of this period already in a saved blister are not planned
    // again: a cancel after blister 1 fills only what is left.
    m_run.setPeriod(periodKey(m_idPaciente, m_fCarga, m_fCargaF, m_toma, m_formaBlister));
    // Has to follow setPeriod, since it looks at the saved blisters the run holds for this period,
    // and to precede the loop, which asks the run which doses are saved.
    recuperarBlistersGuardados();
    // From the last dose to the first, so that a deletion does not shift the doses still to be
    // looked at.
    for (int i = m_recarga->DosisCount() - 1; i >= 0; --i)
        if (m_run.savedInPeriod(*m_recarga->GetDosis(i)))
            m_recarga->Delete(i);
    m_recargaSave = std::make_unique<TRecarga>();
    m_nummediporBlister = LimiteMedicamentosBlister(fila[1]);
    m_blisterNumberShown = !fila[1].isNull() && !fila[1].toString().trimmed().isEmpty() && fila[1].toInt() != 0;
    // The numbering is done on a copy, made after the saved doses are gone, so only what is left
    // to fill is spread over blisters.
    m_recarga->CopyTo(*m_recargaSave);
    m_numBlis = m_recargaSave->NumerarBlisters(m_nummediporBlister);
    // m_curBlis counts within this plan and the offset holds those saved before: with one blister
    // saved, blister 1 here is the second of the period.
    m_blisOffset = m_run.savedBlisters();
    m_curBlis = 1;
    MostrarDosis();
    // Reported only once doses, numbering and display are complete, so that the run does not move
    // on with a half-made plan.
    m_run.on(RunEvent::Planned);
    // A line left out is the pharmacist's to mend: named, and the week is
    // not offered as one without treatment.
    if (!m_lineasNoPlanificadas.isEmpty()) {
        fail(textoLineasNoPlanificadas(m_lineasNoPlanificadas));
        return;
    }
    ComprobarCargaSinTratamiento();
}

void PatientLoadController::notarCargasVistas()
{
    // The form is given as 0, since the loads are looked up by patient, dates and take alone.
    // preguntaSemana builds its key the same way, and the two must stay equal.
    m_cargasVistasKey = periodKey(m_idPaciente, m_fCarga, m_fCargaF, m_toma, 0);
    // Emptied before the read, so that the loads of another period cannot remain under the new key
    // when there is no patient or the read fails.
    m_cargasVistas.clear();
    if (!m_dm || !m_idPaciente)
        return;
    try {
        m_cargasVistas = IdsCargasQueCubren(m_dm->mainDb(), m_idPaciente, m_fCarga, m_fCargaF, m_toma);
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
}

// Takes over a set of loads read elsewhere, for take 0 only. Without a picked end the week is
// start plus six days, so the key matches a question about that same week.
void PatientLoadController::setLoadsSeen(std::set<int> ids)
{
    const QDate desde = startPicked();
    m_cargasVistasKey = periodKey(m_idPaciente, desde, m_endPicked.value_or(desde.addDays(6)), 0, 0);
    m_cargasVistas = std::move(ids);
}

// Puts together the question whether the week has been loaded meanwhile: the period, and the loads
// already known when it was planned. A load not among those is news. An error of the read here is
// not caught and reaches the caller.
WeekAsk PatientLoadController::preguntaSemana(int idPaciente, const QDate& desde, const QDate& hasta, int toma,
                                              int excepto)
{
    WeekAsk ask;
    ask.idPaciente = idPaciente;
    ask.desde = desde;
    ask.hasta = hasta;
    ask.toma = toma;
    if (!m_dm)
        return ask;
    const QString key = periodKey(idPaciente, desde, hasta, toma, 0);
    if (key != m_cargasVistasKey) {
        // Not read when this period was planned: what covers it now is all
        // that can be known.
        LogWrite(QStringLiteral(": CARGA: the loads covering %1 were not read when it was planned").arg(key));
        m_cargasVistasKey = key;
        m_cargasVistas.clear();
        // The excepted load stays out of the remembered set and is added only to this answer, so a
        // later question without the exception does not take it as known.
        for (const StoredLoad& l : CargasQueCubrenPeriodo(m_dm->mainDb(), idPaciente, desde, hasta, toma))
            if (l.idRecarga != excepto)
                m_cargasVistas.insert(l.idRecarga);
    }
    ask.accounted = m_cargasVistas;
    if (excepto > 0)
        ask.accounted.insert(excepto);
    return ask;
}

// The texts and dates come by value, because PrepararRecarga overwrites the period members while
// they are still needed for the message at the end.
void PatientLoadController::periodoCargadoFuera(QString paciente, QDate desde, QDate hasta,
                                                const std::vector<StoredLoad>& cargas, bool filled)
{
    m_cargadoFuera = true;
    QStringList ids;
    for (const StoredLoad& l : cargas)
        ids << QString::number(l.idRecarga);
    LogWrite(QStringLiteral(": CARGA: %1 %2 .. %3 stored meanwhile at another workstation (loads %4): blister %5")
                 .arg(paciente, desde.toString(Qt::ISODate), hasta.toString(Qt::ISODate), ids.join(u','),
                      filled ? QStringLiteral("filled and not stored") : QStringLiteral("not sent")));
    // Stopped before the new plan, since PrepararRecarga notes the loads seen only while no run is
    // active.
    if (m_run.active())
        stopRun();
    // The next period: the day after the loads stored, as at the screen's
    // opening.
    m_startPicked.reset();
    m_endPicked.reset();
    m_cambioManual = false;
    PrepararRecarga();
    emit panelsChanged();
    // Comes last, when the screen already shows the next period; the text names the refused one
    // from the arguments.
    weekRefused(TextoPeriodoCargadoEnOtroPuesto(paciente, desde, hasta, cargas, filled, bool(weekLeftOut)));
}

// Finds the week to go on with: the patient's latest load for all takes, if it starts today or
// later and only part of its blisters is saved. In every other case there is no value and the
// period follows the usual rules.
std::optional<std::pair<QDate, QDate>> PatientLoadController::semanaCortada()
{
    if (!m_dm || !m_idPaciente)
        return std::nullopt;
    const std::vector<QVariantMap> ultima = m_dm->rows(
        QStringLiteral("SELECT FechaInicio, FechaFin FROM Recarga WHERE idPaciente = :p AND COALESCE(Toma, 0) = 0 "
                       "ORDER BY refRecarga DESC, idRecarga DESC LIMIT 1"),
        {{QStringLiteral("p"), m_idPaciente}});
    if (ultima.empty())
        return std::nullopt;
    const QDate inicio = dbToDate(rowValue(ultima.front(), QStringLiteral("FechaInicio")));
    QDate fin = dbToDate(rowValue(ultima.front(), QStringLiteral("FechaFin")));
    // A week already begun is not taken up, as CalcularPeriodoCarga would move its start to today
    // and it would no longer be the same week.
    if (!inicio.isValid() || inicio < today())
        return std::nullopt;
    const SavedWeek w = SemanaGuardada(*m_dm, m_idPaciente, inicio);
    if (w.saved <= 0 || w.complete())
        return std::nullopt;
    // A missing end, or one outside the seven days from the start, is replaced by the seventh day.
    if (!fin.isValid() || fin < inicio || fin > inicio.addDays(6))
        fin = inicio.addDays(6);
    return std::make_pair(inicio, fin);
}

// Gives the run the number and the medicines of the blisters saved earlier, so that
// PrepararRecarga can take their doses out. After a database error nothing is handed over and the
// plan stays as it was.
void PatientLoadController::recuperarBlistersGuardados()
{
    // This screen saved nothing of the period: what an earlier run saved
    // of it is read from the database (the notes "n/N" of its loads, as the
    // category run reads them), so that only the blisters not yet saved are
    // planned, and numbered on from them.
    if (!m_dm || !m_idPaciente || m_run.savedBlisters() > 0)
        return;
    try {
        const SavedWeek w = SemanaGuardada(*m_dm, m_idPaciente, m_fCarga);
        if (w.saved <= 0 || w.complete())
            return;
        std::set<QString> guardados;
        // Each saved line is reduced to a key of medicine, portion, TOMA5 and SPD. The set holds a
        // key once, however many lines share it. A null take counts as take 0.
        for (const QVariantMap& l : m_dm->rows(
                 QStringLiteral("SELECT L.IDMEDICAMENTO, L.MEDICAMENTO, L.TOMA5, L.SPD FROM RecargaLinea L "
                                "INNER JOIN Recarga R ON R.idRecarga = L.IDRECARGA WHERE R.idPaciente = :p "
                                "AND R.FechaInicio = :f AND COALESCE(R.Toma, 0) = :t"),
                 {{QStringLiteral("p"), m_idPaciente}, {QStringLiteral("f"), m_fCarga}, {QStringLiteral("t"), m_toma}}))
            guardados.insert(medicationKey(rowValue(l, QStringLiteral("IDMEDICAMENTO")).toInt(),
                                           CalcPorcion_toma(rowValue(l, QStringLiteral("MEDICAMENTO")).toString()),
                                           rowValue(l, QStringLiteral("TOMA5")).toInt() != 0,
                                           rowValue(l, QStringLiteral("SPD")).toInt() != 0));
        m_run.restoreSaved(w.saved, std::move(guardados));
        LogWrite(QStringLiteral(": CARGA: ") + QString::number(w.saved) + u'/' + QString::number(w.total)
                 + QStringLiteral(" blisters of ") + m_fCarga.toString(Qt::ISODate) + QStringLiteral(" already saved"));
        // The same period is planned again after many small changes; remembering the period warned
        // of keeps the message from coming back each time.
        if (m_periodoAvisado != m_run.period() && hooks.warning) {
            m_periodoAvisado = m_run.period();
            hooks.warning(
                patientLoadText("WRN_CARGA_INTERRUMPIDA",
                                "LA CARGA DE ESTE PERIODO SE INTERRUMPIO: YA SE HAN GUARDADO %1 DE %2 BLISTERES. "
                                "SE SIGUE CON LOS QUE FALTAN")
                    .arg(w.saved)
                    .arg(w.total));
        }
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
}

// Offers to close an empty period, so that the patient can go on to the next one. It asks only for
// all takes together, since a single take without doses says nothing about the others.
void PatientLoadController::ComprobarCargaSinTratamiento()
{
    // A period whose blisters are all saved is loaded, not a date without
    // doses.
    if (!m_dm || !m_idPaciente || m_recarga->DosisCount() > 0 || m_toma != 0 || m_run.savedBlisters() > 0)
        return;
    try {
        // A patient without any SPD row is not asked at all, and a failed count is treated the
        // same way.
        if (m_dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), m_idPaciente}})
                .toInt()
            == 0)
            return;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return;
    }
    const QString q = patientLoadText("QST_CERRAR_CARGA_1", "NO EXISTE CARGA PARA LA FECHA : ") + u' '
        + m_fCarga.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("\n\r")
        + patientLoadText("QST_CERRAR_CARGA_2", "¿QUIRES DAR COMO FINALIZADO LA CARGA PARA ESTA FECHA?");
    if (ask(q))
        CerrarCargaSinBlister();
}

// Records the period as a load without blisters. Because the row has take 0 and the highest
// number, the next opening goes on after it: closed from 1 March, it ends on 7 March and the next
// period starts on 8 March, or today if that is later.
bool PatientLoadController::CerrarCargaSinBlister()
{
    if (!m_dm || !m_idPaciente || !m_lineasNoPlanificadas.isEmpty())
        return false;
    QSqlDatabase db = m_dm->mainDb();
    try {
        // The patient's counter and the load row belong together, so the commit comes only after
        // both are written.
        Transaction t(db);
        // A patient without earlier loads has no number yet; null reads as 0 and the first load
        // gets 1.
        const int numero = paciente(QStringLiteral("NumeroUltimaCargaRealizada")).toInt() + 1;
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaUltimaCargaRealizada"), m_fCarga},
                    {QStringLiteral("NumeroUltimaCargaRealizada"), numero}},
                   QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), m_idPaciente}});
        // Two digits of the year: 2007 gives 7, which is padded to "07" for the blister number but
        // stored as 7.
        const int ano = m_fCarga.year() % 100;
        const int correAno = Get_Recarga_Vcorre_ano(db, m_idPaciente, ano);
        const int correFarma = Get_Recarga_Vcorre_ano_Farma(db, ano);
        const LoadSettings s = LoadSettings::fromPreferences();
        const QString numeroBlister = NumeroBlisterRecarga(
            QString::number(numero), QStringLiteral("%1").arg(ano, 2, 10, QLatin1Char('0')), QString::number(correAno),
            QString::number(correFarma), paciente(QStringLiteral("refPaciente")).toString(), m_fCarga,
            BlisterNumberPreferences{s.INBlisterFormat, s.Pais, s.ofCP, s.COFM});
        const QDate hoy = today();
        insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                  {{QStringLiteral("idPaciente"), m_idPaciente},
                   {QStringLiteral("refRecarga"), numero},
                   {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                   {QStringLiteral("FechaInicio"), m_fCarga},
                   {QStringLiteral("FechaFin"), m_fCarga.addDays(6)},
                   {QStringLiteral("Estado"), 9},
                   {QStringLiteral("idTipoBlister"), 0},
                   {QStringLiteral("idTratamiento"), 0},
                   {QStringLiteral("Notas"), QString()},
                   {QStringLiteral("Toma"), 0},
                   {QStringLiteral("idUsuario"), m_dm->Usuario() ? QVariant(m_dm->Usuario()->id) : QVariant()},
                   {QStringLiteral("Humedad"), m_recarga->Humedad},
                   {QStringLiteral("Temperatura"), m_recarga->Temperatura},
                   {QStringLiteral("TomasRetornadas"), 0},
                   {QStringLiteral("ComprimidosRetornados"), 0},
                   {QStringLiteral("FechaEntrega"), hoy},
                   {QStringLiteral("FechaRetornado"), hoy},
                   {QStringLiteral("FechaRecogida"), hoy},
                   {QStringLiteral("Bano"), ano},
                   {QStringLiteral("BNCorreAno"), correAno},
                   {QStringLiteral("BNcorreAnoFarma"), correFarma},
                   {QStringLiteral("BFRefRecarga"), numeroBlister}});
        t.commit();
    } catch (const DatabaseError& e) {
        fail(e.text());
        return false;
    }
    // Set only after the commit, so a failed write leaves the load open. The next PrepararRecarga
    // clears it again.
    m_cargaCerrada = true;
    m_run.on(RunEvent::ClosedWithoutBlister);
    return true;
}

} // namespace qorv
