/*
 * Runs the filling of a ward's blisters, by machine or by hand. A period and a layout are composed
 * into m_blisters, from which the shown lists of blisters and of medicine lines are built; their
 * state codes then decide what is filled next. A run copies one pending blister into m_inFlight,
 * sends it or guides the user through it, completes it, and returns to nextBlister through the
 * event loop. Waits keep serving events, so machine reports, cancels and the leave question can
 * arrive in the middle of a step; the state of m_run, its epoch and m_inFlight tell a resumed step
 * whether its blister is still current.
 */
#include "loading/category/HospitalLoad.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "loading/console/ConsoleStore.h"
#include "loading/core/CancelAnswer.h"
#include "loading/core/MachineClaim.h"
#include "loading/screens/PlanProblems.h"
#include "machine/DispenserTcp.h"
#include "rules/PackCheck.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

namespace qorv {

namespace {

// The default is decoded as UTF-8 because some texts hold characters outside ASCII, such as the
// "¿" that opens the leave question. Keys go through Latin-1, so they must stay within it.
QString hospText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// Gives the text for the codes kept in EstadoCode and CodEtatus. 0 has no case of its own and
// falls to the default, as would an unlisted code, so a new state needs a case here or it reads
// "Pendiente".
QString hospStateText(int code)
{
    switch (code) {
    case 1:
        return hospText("MSG_MedicamentoCargando", "Cargando");
    case 2:
        return hospText("MSG_MedicamentoCompletado", "Completado");
    case -1:
        return hospText("MSG_MedicamentoSPDNodefinido", "SPD mal");
    default:
        return hospText("MSG_MedicamentoPendiente", "Pendiente");
    }
}

// Serves the machine's events while the screen waits.
void hospPause(int ms)
{
    // Each pass handles events for up to about 10 ms, so handlers of this same controller can run
    // inside the pause. Whoever calls it must check again afterwards that the machine, the epoch
    // and the blister are still those it started with.
    QDeadlineTimer t(ms);
    while (!t.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

} // namespace

// Tries the two-digit form first, then the one that takes a single-digit day or month. Text that
// fits neither gives a null date, which callers detect with isValid().
QDate unitDoseParseDate(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* f : {"dd/MM/yyyy", "d/M/yyyy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

// An empty result means the period is usable. Both ends may be the same day, since only an end
// before the start is refused. A start in the past passes here; InicioClick is where that is
// checked.
QString unitDosePeriodError(const QString& inicio, const QString& fin)
{
    const QDate a = unitDoseParseDate(inicio), b = unitDoseParseDate(fin);
    if (!a.isValid() || !b.isValid())
        return hospText("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO");
    if (b < a)
        return hospText("ERR_FECHA_FIN_INICIO", "LA FECHA FINAL NO PUEDE SER ANTERIOR A LA INICIAL");
    return {};
}

HospitalLoadController::HospitalLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent)
    : QObject(parent)
    , m_dm(dm)
    , m_machine(machine)
{
    // Without Preferences the country and the group option keep the values the object was built
    // with.
    if (Preferences) {
        pais = Preferences->Pais;
        grupoHomogeneo = Preferences->IGrupoHomogeneo == 1;
    }
    defineUnitDosePatients(m_pacientes);
    defineUnitDoseStock(m_stock);
    defineUnitDoseNeeds(m_needs);
    defineUnitDoseRows(m_rows);
    defineUnitDoseLabel(m_eti);
    // One row per blister. EstadoCode drives the run: 0 waits to be filled, 1 is in course, 2 is
    // completed and -1 was composed wrong. Estado holds the matching text and has to be changed
    // together with it.
    m_lista.addField(QStringLiteral("IdBlister"), FieldType::Integer);
    m_lista.addField(QStringLiteral("REF"), FieldType::WideText, 50);
    m_lista.addField(QStringLiteral("Desc_REF"), FieldType::WideText, 150);
    m_lista.addField(QStringLiteral("Finicio"), FieldType::DateTime);
    m_lista.addField(QStringLiteral("FFin"), FieldType::DateTime);
    m_lista.addField(QStringLiteral("EstadoCode"), FieldType::Integer);
    m_lista.addField(QStringLiteral("Estado"), FieldType::WideText, 50);
    m_lista.addField(QStringLiteral("ICorrect"), FieldType::Integer);
    m_lista.createDataSet();
    // One row per medicine line, tied to its blister by IDBlister. A captured blister remembers
    // the row numbers of this set, so its order must not change while that blister is being
    // filled.
    m_lineas.addField(QStringLiteral("IDBlister"), FieldType::Integer);
    m_lineas.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    m_lineas.addField(QStringLiteral("Porcion"), FieldType::Float);
    m_lineas.addField(QStringLiteral("PosoStr"), FieldType::WideText, 100);
    m_lineas.addField(QStringLiteral("Medicamento"), FieldType::WideText, 100);
    m_lineas.addField(QStringLiteral("Descripcion"), FieldType::WideText, 100);
    m_lineas.addField(QStringLiteral("CodEtatus"), FieldType::Integer);
    m_lineas.addField(QStringLiteral("DescStatus"), FieldType::WideText, 50);
    m_lineas.addField(QStringLiteral("Porciones"), FieldType::Integer);
    m_lineas.addField(QStringLiteral("ICorrect"), FieldType::Integer);
    m_lineas.createDataSet();
    // The run's state follows from its events; the navigation is locked
    // while it is on.
    m_run.moved = [this](RunEvent, RunState before) {
        // An event that leaves the state as it was announces nothing.
        if (before == m_run.state())
            return;
        // The lock changes only when the run crosses between idle and active. From Idle to an
        // active state the test is false != true and lock(true) is called; between two active
        // states it is true != true and the hook is left alone.
        if ((before != RunState::Idle) != m_run.active() && hooks.lock)
            hooks.lock(m_run.active());
        emit runChanged();
    };
}

HospitalLoadController::~HospitalLoadController()
{
    // The callback uses this object and emits its signal, so it is removed before the teardown
    // that follows.
    m_run.moved = nullptr;
    // A screen gone under a run (the program's end) holds the machine no
    // more: another run may start on it.
    if (m_machine)
        releaseMachine(m_machine.data(), this);
    unhookMachine();
}

void HospitalLoadController::fail(const QString& text)
{
    // Logged before the hook is tried, so the error leaves a trace even when no screen has set
    // one.
    LogWrite(QStringLiteral(": F_ERROR: ") + text);
    if (hooks.error)
        hooks.error(text);
}

RunVerdict HospitalLoadController::allows(RunCommand command) const
{
    // The run's own rules come first and their reason wins. The question about another holder
    // concerns a machine Start only: filling by hand needs no machine. This merely looks;
    // InicioClick takes the claim.
    RunVerdict v = m_run.check(command);
    // Another run on the machine (a patient's, the console's): no start
    // until it lets the machine go.
    if (v && command == RunCommand::Start && m_tipoCarga == 0 && m_machine
        && machineHeldByOther(m_machine.data(), this))
        return {false, hospText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE")};
    return v;
}

bool HospitalLoadController::refuse(RunCommand command)
{
    // The result is inverted with respect to allows: true means the command was turned down,
    // already logged and shown, and the caller has only to return.
    const RunVerdict v = allows(command);
    if (v)
        return false;
    LogWrite(
        QStringLiteral(": UNIDOSIS: %1 refused while %2").arg(runCommandName(command), runStateName(m_run.state())));
    if (hooks.warning)
        hooks.warning(v.reason);
    return true;
}

bool HospitalLoadController::moveInFlight(BlisterEvent event)
{
    // False stands for two things, no blister in flight or a move its life does not accept.
    // Callers treat both as a reason to stop, which is what keeps a second report from completing
    // a blister twice.
    return m_inFlight && m_run.moveOwn(m_inFlight->life, event, WorkstationNotes::ward());
}

void HospitalLoadController::setState(usState s)
{
    // The signal goes out even when the state is the same, so callers can also use this to have
    // the screen refreshed.
    m_state = s;
    emit runChanged();
}

void HospitalLoadController::setCategory(int idCategoria, const QString& description)
{
    m_idCategoria = idCategoria;
    m_descripcion = description;
}

void HospitalLoadController::setUI_DispenserConectado(bool on)
{
    // m_tipoCarga is 0 for the machine and 1 for filling by hand. cancelBlister comes through here
    // too, so a machine lost during a blister turns the next start into a manual one.
    m_conectado = on;
    // A machine that is gone means filling by hand.
    m_tipoCarga = on ? 0 : 1;
    emit runChanged();
}

void HospitalLoadController::FormShow()
{
    // The proposed period is seven days with both ends counted: today plus six.
    m_inicio = unitDoseDayText(today());
    m_fin = unitDoseDayText(today().addDays(6));
    m_layout = 0; // "Paciente semana"
    m_state = usLoaded;
    m_blisters.clear();
    m_rows.emptyDataSet();
    m_lista.emptyDataSet();
    m_lineas.emptyDataSet();
    // The lists shown are emptied before the machine is asked: its answer is
    // awaited with the event loop running, which draws them.
    emit listChanged();
    if (m_machine)
        setUI_DispenserConectado(m_machine->IsAlive());
    m_pacientes.emptyDataSet();
    if (!m_dm)
        return;
    try {
        QSqlQuery q = runQuery(m_dm->mainDb(),
                               QStringLiteral("SELECT idPaciente, refPaciente, DNI, Nombre FROM Paciente "
                                              "WHERE iactivo = 1 AND CodCategoria = :c ORDER BY refPaciente"),
                               {{QStringLiteral("c"), m_idCategoria}});
        // The patients start selected, so composing without touching the list takes the whole
        // category.
        while (q.next())
            m_pacientes.append({{QStringLiteral("IdPaciente"), q.value(0)},
                                {QStringLiteral("refPaciente"), q.value(1)},
                                {QStringLiteral("DNI"), q.value(2)},
                                {QStringLiteral("Nombre"), q.value(3)},
                                {QStringLiteral("Selected"), true},
                                {QStringLiteral("Categoria"), m_descripcion}});
    } catch (const DatabaseError& e) {
        // Patients read before the failure stay in the list, and the signal below still shows
        // them.
        fail(e.text());
    }
    emit listChanged();
}

bool HospitalLoadController::setInicio(const QString& text)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    // The text is kept as typed, valid or not. It is parsed when blisters are composed and again
    // when the run starts.
    m_inicio = text;
    setState(usLoaded);
    return true;
}

bool HospitalLoadController::setFin(const QString& text)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_fin = text;
    setState(usLoaded);
    return true;
}

bool HospitalLoadController::EnterKey()
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    setState(usLoaded);
    return true;
}

bool HospitalLoadController::setLayout(int index)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    // The index is held to 0..4 because GenerarClick turns it into a layout by adding one: 0
    // becomes layout 1, and an index of 7 is cut to 4 and becomes layout 5.
    m_layout = std::clamp(index, 0, 4);
    return true;
}

bool HospitalLoadController::GenerarClick()
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    const UnitDoseLayout layout = UnitDoseLayout(m_layout + 1);
    // The working sets and the blisters are emptied before composing, so nothing of an earlier
    // composition mixes with the new one.
    m_stock.emptyDataSet();
    m_needs.emptyDataSet();
    m_rows.emptyDataSet();
    m_blisters.clear();
    if (layout == UnitDoseLayout::LotRefill) {
        // Without a hook, or with a dialog that returns no lot, m_blisters stays empty; the lists
        // are then rebuilt empty and the call still returns true.
        const std::optional<LotRefill> lot = hooks.lotDialog ? hooks.lotDialog() : std::nullopt;
        if (lot) {
            if (lot->unidades < 1) {
                fail(hospText("ERR_CANTIDAD_CARGA_LOTE", "LA CANTIDAD DEBE SER MAYOR QUE 0"));
                return false;
            }
            CargaHospitalCabecera(*lot, m_blisters, now());
        }
    } else {
        const QString e = unitDosePeriodError(m_inicio, m_fin);
        if (!e.isEmpty()) {
            fail(e);
            return false;
        }
        QStringList noPlanificadas;
        if (m_dm) {
            try {
                CargaHospitalAsignarInventario(*m_dm, m_pacientes, m_stock, m_needs, m_rows,
                                               unitDoseParseDate(m_inicio), unitDoseParseDate(m_fin), &noPlanificadas);
            } catch (const DatabaseError& ex) {
                fail(ex.text());
                return false;
            }
        }
        CargaHospitalComponer(layout, m_rows, m_blisters, now());
        // Lines that could not be planned do not undo the rest. The lists are built from what was
        // composed, then the message names those lines, and the call counts as done.
        if (!noPlanificadas.isEmpty()) {
            buildList();
            setState(usLoaded);
            fail(textoLineasNoPlanificadas(noPlanificadas));
            return true;
        }
    }
    buildList();
    setState(usLoaded);
    return true;
}

void HospitalLoadController::buildList()
{
    // Both lists are rebuilt from m_blisters, which holds no progress: every blister returns to
    // pending or wrong, including those completed before.
    m_lista.emptyDataSet();
    m_lineas.emptyDataSet();
    for (int h = 0; h < m_blisters.cab.rowCount(); ++h) {
        const int id = m_blisters.cab.value(h, QStringLiteral("IdBlister")).toInt();
        const int ok = m_blisters.cab.value(h, QStringLiteral("ICorrect")).toInt();
        m_lista.append({{QStringLiteral("IdBlister"), id},
                        {QStringLiteral("REF"), m_blisters.cab.value(h, QStringLiteral("REF"))},
                        {QStringLiteral("Desc_REF"), m_blisters.cab.value(h, QStringLiteral("DESC_REF"))},
                        {QStringLiteral("Finicio"), m_blisters.cab.value(h, QStringLiteral("Finicio"))},
                        {QStringLiteral("FFin"), m_blisters.cab.value(h, QStringLiteral("FFin"))},
                        {QStringLiteral("EstadoCode"), ok == 0 ? -1 : 0},
                        {QStringLiteral("Estado"), hospStateText(ok == 0 ? -1 : 0)},
                        {QStringLiteral("ICorrect"), ok}});
    }
    for (int r = 0; r < m_blisters.det.rowCount(); ++r) {
        const QVariantMap l = m_blisters.det.row(r);
        int sum = 0;
        // Adds up the doses of the line: "1;0;2" gives 3. A part that is empty or not a whole
        // number counts as 0.
        for (const QString& c : l.value(QStringLiteral("PosoStr")).toString().split(u';'))
            sum += c.toInt();
        // A line with ICorrect 0 shows "SPD mal" while its CodEtatus starts at 0. The run does not
        // choose by this code; it looks at the EstadoCode of the blister.
        const int ok = l.value(QStringLiteral("ICorrect")).toInt();
        m_lineas.append({{QStringLiteral("IDBlister"), l.value(QStringLiteral("IDBlister"))},
                         {QStringLiteral("IDMedicamento"), l.value(QStringLiteral("IDMedicamento"))},
                         {QStringLiteral("Porcion"), l.value(QStringLiteral("Porcion"))},
                         {QStringLiteral("PosoStr"), l.value(QStringLiteral("PosoStr"))},
                         {QStringLiteral("Medicamento"), l.value(QStringLiteral("Medicamento"))},
                         {QStringLiteral("Descripcion"), l.value(QStringLiteral("Descripcion"))},
                         {QStringLiteral("CodEtatus"), 0},
                         {QStringLiteral("DescStatus"), hospStateText(ok == 0 ? -1 : 0)},
                         {QStringLiteral("Porciones"), sum},
                         {QStringLiteral("ICorrect"), ok}});
    }
    emit listChanged();
}

bool HospitalLoadController::ExportarClick(const QString& path)
{
    QString e;
    // Written from the composed blisters, not from the shown list, so sorting the list does not
    // alter what is handed to the export.
    if (!ExportarCargaFichero(path, m_blisters, m_descripcion, m_idCategoria, now(), &e)) {
        fail(e);
        return false;
    }
    return true;
}

bool HospitalLoadController::sortList(const QString& field)
{
    // Sorting is not refused during a run. That is why the run looks a blister up by its id each
    // time instead of keeping its list row, and why the order shown decides which pending blister
    // is taken next.
    if (!SortCustomClientDataSet(m_lista, field, m_listIndex))
        return false;
    emit listChanged();
    return true;
}

bool HospitalLoadController::EtiquetasClick(int listRow)
{
    if (refuse(RunCommand::Print))
        return false;
    // A label is reprinted only for a completed blister, code 2. A row outside the list is turned
    // down before its state is read.
    if (listRow < 0 || listRow >= m_lista.rowCount()
        || m_lista.value(listRow, QStringLiteral("EstadoCode")).toInt() != 2)
        return false;
    const int id = m_lista.value(listRow, QStringLiteral("IdBlister")).toInt();
    // Fills m_eti with the cells of the label and returns its layout; 0 ends the call with nothing
    // printed.
    const int layout = CargaHospitalCeldasBlister(id, m_descripcion, m_blisters, m_eti);
    if (layout == 0)
        return false;
    if (hooks.printLabel)
        hooks.printLabel(m_eti, layout);
    return true;
}

int HospitalLoadController::listRow(int idBlister) const
{
    return m_lista.locate(QStringLiteral("IdBlister"), {idBlister});
}

// The common end of a blister, whether it was finished in its run or closed by the machine after a
// cancel. It takes a captured copy because the callers have already dropped m_inFlight or
// m_cancelled. The label goes out before the rows are marked.
void HospitalLoadController::completeCaptured(const Captured& c)
{
    CargaHospitalCeldasBlister(c.idBlister, m_descripcion, m_blisters, m_eti);
    if (hooks.printLabel)
        hooks.printLabel(m_eti, c.layout);
    for (int r : c.lineRows)
        setLineState(r, 2);
    setBlisterState(c.idBlister, 2);
}

void HospitalLoadController::setBlisterState(int idBlister, int code)
{
    const int r = listRow(idBlister);
    if (r < 0)
        return;
    m_lista.setValue(r, QStringLiteral("EstadoCode"), code);
    m_lista.setValue(r, QStringLiteral("Estado"), hospStateText(code));
    emit listChanged();
}

void HospitalLoadController::setLineState(int row, int code)
{
    // Callers look the row up with -1 as fallback, so a line index past the end of the blister
    // lands here and is ignored.
    if (row < 0 || row >= m_lineas.rowCount())
        return;
    m_lineas.setValue(row, QStringLiteral("CodEtatus"), code);
    m_lineas.setValue(row, QStringLiteral("DescStatus"), hospStateText(code));
    emit listChanged();
}

void HospitalLoadController::hookMachine()
{
    // Connecting twice would deliver each report twice, so a second call does nothing. Later runs
    // reuse the connections of the first, since stopRunning leaves them in place unless the screen
    // is leaving.
    if (!m_machine || m_hooked)
        return;
    m_hooked = true;
    connect(m_machine.data(), &TDispenser::stateChanged, this,
            [this](const TArrayPastillas&, int, int, enum_DispenserMode mode, const QString&) {
                // The flag is tested again on delivery, so a report that arrives after
                // unhookMachine cleared it is dropped.
                if (m_hooked)
                    DispenserChangeState(mode);
            });
    connect(m_machine.data(), &TDispenser::barcodeValidated, this, [this](const QString& id, const QString& code) {
        if (m_hooked)
            DispenserValBarcode(id, code);
    });
    connect(m_machine.data(), &TDispenser::loadClosed, this, [this](int) {
        if (m_hooked)
            DispenserClose();
    });
}

void HospitalLoadController::unhookMachine()
{
    if (!m_hooked)
        return;
    m_hooked = false;
    // Removes every connection from the machine to this object and leaves those of other listeners
    // alone.
    if (m_machine)
        disconnect(m_machine.data(), nullptr, this, nullptr);
}

void HospitalLoadController::InicioClick()
{
    if (refuse(RunCommand::Start))
        return;
    // Zero marks the next blister as the first of the run, for which waitForMode takes a single
    // reading instead of waiting.
    m_iNumCarga = 0;
    setState(usLoaded);
    const QDate inicio = unitDoseParseDate(m_inicio);
    if (!inicio.isValid()) {
        fail(hospText("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"));
        return;
    }
    // A start of today is accepted; yesterday is refused. The day checked is the one in the period
    // field, not those stored in the blisters.
    if (inicio < today()) {
        fail(hospText("ERR_FECHA_INFERIORHOY", "LA FECHA NO PUEDE SER MENOR QUE HOY"));
        return;
    }
    if (m_tipoCarga == 0) {
        if (!m_machine || !m_machine->IsAlive()) {
            fail(hospText("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
            return;
        }
        QString v;
        // The machine object may vanish during the query, hence the second test. The C locale
        // reads the point as the decimal mark whatever the workstation's language, so "2.5" gives
        // 2.5.
        if (m_machine->Getversion(v) && m_machine)
            m_machine->setSoftVersion(QLocale::c().toDouble(v.trimmed()));
        if (!m_machine)
            return;
        // When limits refuse the start, their message is preferred to a reading error. A failure
        // here returns before the machine is claimed, so there is nothing to release.
        const ClimateCheck ht = ComprobarHumedadTemperatura(
            [this](int& h, int& t) { return m_machine && m_machine->GetHT(h, t); },
            [this] { hospPause(timing.climateRetryMs); }, climate);
        if (!ht.readError.isEmpty() || ht.refused) {
            fail(ht.refused ? ht.limitError : ht.readError);
            return;
        }
    }
    // Claimed after the checks that can fail, so none of their returns leaves the machine held.
    // The answer refuse() gave may be out of date by now, because the climate check can pause with
    // events running.
    if (m_tipoCarga == 0 && m_machine && claimMachine(m_machine.data(), this) == false) {
        fail(hospText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
        return;
    }
    // The handlers must be connected before the first order goes out, or the machine's early
    // reports on that blister would be missed.
    hookMachine();
    if (m_machine)
        m_machine->SetBroadcast(false);
    m_run.on(RunEvent::Started);
    nextBlister();
}

bool HospitalLoadController::waitForMode(bool first)
{
    // The mode the machine reports: asked when it can say, else the last one.
    const auto mode = [this] {
        enum_DispenserMode s = m_machine ? m_machine->Mode() : dm_none;
        if (m_machine && m_machine->vuPC >= 2 && m_machine->Getstatus(s))
            return s;
        return m_machine ? m_machine->Mode() : dm_none;
    };
    // For the first blister one reading decides: a machine not at rest refuses the start. Later
    // blisters follow one the machine may still be finishing, so they wait.
    if (first)
        return mode() == dm_init;
    // The pauses below serve events, and a cancel or a closing screen can end the blister's turn
    // meanwhile. A changed epoch shows it and ends the wait.
    const quint64 epoch = m_run.epoch();
    QDeadlineTimer deadline(timing.machineWaitMs);
    while (m_machine && mode() != dm_init) {
        if (deadline.hasExpired() || epoch != m_run.epoch())
            return false;
        hospPause(50);
    }
    // Checked again because the epoch may have moved during the last pause, just as the machine
    // came to rest.
    return m_machine && epoch == m_run.epoch();
}

void HospitalLoadController::stopRunning()
{
    // The blister is dropped, the machine released and broadcast turned back on before Ended,
    // whose callback unlocks the navigation and signals the screen.
    m_inFlight.reset();
    if (m_machine) {
        releaseMachine(m_machine.data(), this);
        m_machine->SetBroadcast(true);
    }
    m_run.on(RunEvent::Ended);
    if (m_leaving) {
        // The blister the screen was left under has ended: it goes.
        m_leaving = false;
        // Left to the event loop so that the caller finishes first: cancelBlister still sets its
        // state after stopRunning, and whoever receives leaveReady may remove the screen.
        QTimer::singleShot(0, this, [this] {
            if (m_run.active())
                return;
            if (m_machine)
                m_machine->SetBroadcast(false);
            unhookMachine();
            emit leaveReady();
        });
    }
}

void HospitalLoadController::nextBlister()
{
    // Several timers can lead here, and the state check makes the extra calls harmless.
    if (m_run.state() != RunState::Preparing)
        return; // not running, or the next blister held already
    if (m_leaving)
        return stopRunning(); // left: the blister on the machine was the last
    if (m_questionOpen) {
        m_run.on(RunEvent::Waiting); // the leave question holds the next blister
        return;
    }
    int row = -1;
    // Takes the first pending row in the order shown. Wrong (-1) and completed (2) blisters are
    // passed over, while a cancelled one is back at 0 and will be taken again by a later start.
    for (int r = 0; r < m_lista.rowCount(); ++r)
        if (m_lista.value(r, QStringLiteral("EstadoCode")).toInt() == 0) {
            row = r;
            break;
        }
    if (row < 0)
        return stopRunning();
    const int id = m_lista.value(row, QStringLiteral("IdBlister")).toInt();
    // Everything the blister needs is copied here, so its orders and its label no longer depend on
    // where its row sits in the list.
    Captured c;
    c.idBlister = id;
    c.ref = m_lista.value(row, QStringLiteral("REF")).toString();
    c.descRef = m_lista.value(row, QStringLiteral("Desc_REF")).toString();
    c.inicio = m_lista.value(row, QStringLiteral("Finicio")).toDateTime().date();
    const int h = m_blisters.cab.locate(QStringLiteral("IdBlister"), {id});
    c.layout = h >= 0 ? m_blisters.cab.value(h, QStringLiteral("TipoBlister")).toInt() : 0;
    for (int r = 0; r < m_lineas.rowCount(); ++r) {
        if (m_lineas.value(r, QStringLiteral("IDBlister")).toInt() != id)
            continue;
        // The field order is relied on elsewhere: id, medicine, description, doses.
        // DispenserValBarcode reads field 0 as the expected medicine and handFill uses all four.
        c.lines << m_lineas.value(r, QStringLiteral("IDMedicamento")).toString() + u'|'
                + m_lineas.value(r, QStringLiteral("Medicamento")).toString() + u'|'
                + m_lineas.value(r, QStringLiteral("Descripcion")).toString() + u'|'
                + m_lineas.value(r, QStringLiteral("PosoStr")).toString();
        // lines, lineRows and porciones grow together, so one index means the same medicine in the
        // three.
        c.lineRows << r;
        c.porciones << m_lineas.value(r, QStringLiteral("Porcion")).toDouble();
    }
    if (c.lines.isEmpty()) {
        fail(hospText("ERR_TRATAMIENTO_INDEFINID0", "TRATAMIENTO INDEFINIDO"));
        return stopRunning(); // it stays "Pendiente"
    }
    if (m_tipoCarga == 1) {
        m_inFlight = c;
        m_run.on(RunEvent::Captured);
        setBlisterState(id, 1);
        return handFill();
    }
    // The machine must be waiting: the first blister is refused otherwise,
    // a later one waits for it (bounded).
    const quint64 epoch = m_run.epoch();
    if (!waitForMode(m_iNumCarga == 0)) {
        // A changed epoch means something else ended this turn and has dealt with it, so nothing
        // is reported. Otherwise the machine was not at rest in time, and the run stops with the
        // blister still pending.
        if (epoch != m_run.epoch() || !m_run.active())
            return;
        fail(hospText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
        return stopRunning();
    }
    if (m_run.state() != RunState::Preparing || !m_machine)
        return;
    // The close of a blister cancelled before may have completed this one
    // during the wait.
    if (m_lista.value(listRow(id), QStringLiteral("EstadoCode")).toInt() != 0)
        return nextBlister();
    // Set after the wait, not before. While m_inFlight is empty, DispenserClose can still give a
    // late close to the blister cancelled earlier.
    m_inFlight = c;
    m_run.on(RunEvent::Captured);
    if (!m_envaseRechazado.isEmpty()) {
        m_envaseRechazado.clear(); // what was said of the blister before
        emit packRefusalChanged();
    }
    setBlisterState(id, 1);
    sendBlister();
}

void HospitalLoadController::sendBlister()
{
    // This reference points into m_inFlight and is good only until that is reset, so after each
    // pause the blister is checked before it is used.
    Captured& c = *m_inFlight;
    if (!moveInFlight(BlisterEvent::Start))
        return cancelBlister();
    // The machine is sent another START: the blister cancelled before can
    // no longer close.
    if (m_cancelled) {
        moveBlister(m_cancelled->life, BlisterEvent::NextStart, WorkstationNotes::ward());
        m_cancelled.reset();
    }
    // From 1 on, the following blisters wait for the machine instead of being refused at the first
    // reading.
    ++m_iNumCarga;
    LogWrite(QStringLiteral(": UNIDOSIS: blister %1 (%2 %3) to the machine").arg(c.idBlister).arg(c.ref, c.descRef));
    m_machine->Start(c.ref, c.descRef, QString(), QString(), unitDoseDayText(c.inicio), QString(), QStringLiteral("0"),
                     QStringLiteral("0"));
    // Remembers which start belongs to this blister. If it was number 5 and the machine has since
    // been sent number 6, a late close cannot be taken for this one.
    c.start = m_machine->startsSent();
    // Reset before the lines go out because the INIT order below carries this value as it stands
    // after them.
    m_machine->NumMedicar = 0;
    const quint64 epoch = m_run.epoch();
    for (int i = 0; i < c.lines.size(); ++i) {
        hospPause(timing.chargeGapMs);
        if (!m_machine || epoch != m_run.epoch() || !m_inFlight)
            return; // cancelled or left meanwhile
        m_machine->InitCargaString(c.lines[i]);
    }
    setLineState(c.lineRows.value(0, -1), 1);
    // INIT goes after the last line. Until then machineCancelled treats the blister as one the
    // machine cannot have filled and cancels it without asking.
    m_machine->SendINIT(QString::number(m_machine->NumMedicar));
    moveInFlight(BlisterEvent::OrdersOut);
    setState(usStarted);
}

void HospitalLoadController::DispenserChangeState(enum_DispenserMode mode)
{
    // Reports that come between blisters or while one is being saved are not about filling and are
    // ignored.
    if (!m_inFlight || (m_run.state() != RunState::Sending && m_run.state() != RunState::Filling))
        return;
    Captured& c = *m_inFlight;
    switch (mode) {
    case dm_cancel: {
        const quint64 epoch = m_run.epoch();
        // Handled after the report has returned, since machineCancelled gives orders and waits
        // with events running. The epoch taken now drops the cancel if the blister ends first.
        QTimer::singleShot(0, this, [this, epoch] {
            if (epoch == m_run.epoch())
                machineCancelled();
        });
        return;
    }
    case dm_started:
    case dm_Charging:
        c.started = true;
        return;
    case dm_Charged:
        c.started = true;
        setLineState(c.lineRows.value(c.current, -1), 2);
        ++c.current;
        if (c.current < c.lineRows.size())
            setLineState(c.lineRows.value(c.current), 1);
        return;
    case dm_init:
        // Mode 0 ends this blister only once the machine said it began it.
        if (!c.started || !moveInFlight(BlisterEvent::MachineClosed))
            return;
        // The move to MachineClosed is made at once and the completion is deferred, so another end
        // report in between finds the move already made.
        QTimer::singleShot(0, this, [this] { finishBlister(); });
        return;
    default:
        return;
    }
}

void HospitalLoadController::DispenserValBarcode(const QString& idMedicamento, const QString& code)
{
    // Only the blister this screen fills, while its run holds the machine.
    if (!m_machine || !m_inFlight || m_run.state() != RunState::Filling || !answersMachine(m_machine.data(), this))
        return;
    const Captured& c = *m_inFlight;
    // Once current has passed the last line there is no expected medicine, and the scan is refused
    // like one of a wrong medicine.
    const QString expected = c.lines.value(c.current).section(u'|', 0, 0).trimmed();
    PackVerification v;
    if (expected.isEmpty() || idMedicamento.trimmed() != expected) {
        v.mensaje = hospText("ERR_GTIN_MEDICAMENTO_NO_ESPERADO", "EL MEDICAMENTO NO ES EL ESPERADO");
    } else {
        // With the main database closed the rules get a null catalogue. The owner is local, so the
        // pointer in the rules is valid for this one check.
        std::unique_ptr<CatalogueCodes> catalogo;
        if (m_dm && m_dm->isOpen(DatabaseKind::Main))
            catalogo = std::make_unique<CatalogueCodes>(m_dm->mainDb());
        PackRules reglas;
        reglas.pais = PaisDeTexto(pais);
        reglas.catalogo = catalogo.get();
        reglas.edicionCompleta = EsEjecutablePrincipal();
        reglas.grupoDeGrupos = grupoHomogeneo;
        reglas.hoy = today();
        // A database failure counts as a refused pack, with the database's text as the reason
        // given to the machine.
        try {
            v = VerificarCodigoMedicamento(expected, code, reglas);
        } catch (const DatabaseError& e) {
            v.correcto = false;
            v.mensaje = e.text();
        }
    }
    LogWrite(QStringLiteral(": UNIDOSIS: pack scanned for blister %1: %2").arg(c.idBlister).arg(v.correcto ? 1 : 0));
    // The screen says which pack it refused and why: the machine's traffic
    // is not where the pharmacist looks.
    const QString refusal = v.correcto ? QString() : TextoEnvaseRechazado(code, v, expected);
    // The signal and the log line follow a change of text, so scanning the same wrong pack again
    // does not repeat them. A correct pack clears the text.
    if (refusal != m_envaseRechazado) {
        m_envaseRechazado = refusal;
        if (!refusal.isEmpty())
            LogWrite(QStringLiteral(": UNIDOSIS: ") + refusal);
        emit packRefusalChanged();
    }
    // A scan that passes the guard at the top is answered here whether it was accepted or refused.
    m_machine->ANS_ValBarcode(v.correcto, v.mensaje, 0);
}

void HospitalLoadController::DispenserClose()
{
    if (m_inFlight) {
        // The machine reports the blister it fills closed: it is completed
        // now, and the machine told CLOSE; a machine that waits for that
        // order before going back to mode 0 is not left waiting.
        if (m_run.state() != RunState::Filling || !moveInFlight(BlisterEvent::MachineClosed))
            return;
        // Lets machineCancelled tell a real close from a mere return to rest: if a cancel report
        // was waiting its turn, this flag makes it give way and the blister is completed.
        m_inFlight->closeReported = true;
        QTimer::singleShot(0, this, [this] { finishBlister(); });
        return;
    }
    if (!m_cancelled)
        return;
    // The close belongs to the cancelled blister only if no start has been sent after its own. If
    // one has, that blister's life is ended and it can no longer be completed.
    if (!m_machine || m_machine->startsSent() != m_cancelled->start) {
        moveBlister(m_cancelled->life, BlisterEvent::NextStart, WorkstationNotes::ward());
        m_cancelled.reset();
        return; // another blister has been started since
    }
    // Completed, as one the machine ended is: its label printed, its rows marked.
    if (!moveBlister(m_cancelled->life, BlisterEvent::MachineClosed, WorkstationNotes::ward())
        || !moveBlister(m_cancelled->life, BlisterEvent::Stored, WorkstationNotes::ward()))
        return;
    // Copied and then reset before completing, so a second close report finds no cancelled blister
    // and prints no second label.
    const Captured c = *m_cancelled;
    m_cancelled.reset();
    LogWrite(QStringLiteral(": UNIDOSIS: the machine closed blister %1 after it was cancelled; it is completed")
                 .arg(c.idBlister));
    // The machine is told, as for any blister it ends.
    if (m_machine)
        m_machine->Close();
    completeCaptured(c);
    if (hooks.warning)
        hooks.warning(hospText("MSG_BLISTER_CERRADO_TRAS_CANCELAR",
                               "LA MAQUINA HA CERRADO EL BLISTER DE %1 DESPUES DE CANCELARLO: LO HA LLENADO. SE DA "
                               "POR COMPLETADO Y SE HA IMPRESO SU ETIQUETA")
                          .arg(c.ref + u' ' + c.descRef));
}

void HospitalLoadController::handFill()
{
    Captured& c = *m_inFlight;
    m_run.on(RunEvent::HandGuides);
    // Without a confirm hook the answer counts as no, and the blister is cancelled.
    if (!hooks.confirm
        || !hooks.confirm(
            hospText("MSG_INICIO_CARGA_MANUAL",
                     "Ahora tienes que realizar la carga del blister de forma manual. Sigue las Instrucciones")))
        return cancelBlister();
    setState(usStarted);
    for (int i = 0; i < c.lines.size(); ++i) {
        const QStringList parts = c.lines[i].split(u'|');
        FillingGuideRequest g;
        const GuideForType type = guideForBlisterType(TipoBlister);
        // Only the three blister forms have a guide here.
        const bool show = type.choice == GuideChoice::Show;
        g.kind = type.kind;
        g.paciente = c.ref + u' ' + c.descRef;
        g.producto = parts.value(1);
        g.descripcion = parts.value(2);
        g.inicio = today();
        g.porcion = Fraction::whole();
        // Matches the stored portion to a known fraction within a millionth: 0.5 becomes a half,
        // and 0.333333, about 0.0000003 away from a third, becomes a third. A value near none of
        // them stays whole.
        for (const Fraction& f :
             {Fraction::half(), Fraction::quarter(), Fraction::eighth(), Fraction::third(), Fraction::twoThirds()})
            if (std::abs(f.toDouble() - c.porciones.value(i, 1.0)) < 1e-6)
                g.porcion = f;
        g.dosis = parts.value(3);
        g.idMedicamento = parts.value(0);
        const int r = show && hooks.guide ? hooks.guide(g) : 0;
        // Events may have run while the guide was open. If the blister is gone, whoever ended it
        // has restored its rows and nothing is cancelled here.
        if (!m_inFlight)
            return;
        // Any answer but 1 cancels the whole blister, and cancelBlister puts the lines already
        // marked completed back to pending.
        if (r != 1)
            return cancelBlister();
        setLineState(c.lineRows.value(i, -1), 2);
    }
    if (hooks.warning)
        hooks.warning(hospText("MSG_FIN_CARGA_MANUAL", "Carga Realizada Completamente"));
    // Every guide confirmed: the pharmacist's word that it is filled.
    moveInFlight(BlisterEvent::SaidFilled);
    finishBlister();
}

void HospitalLoadController::finishBlister()
{
    // Completed once: its label printed, its rows marked.
    if (!m_inFlight || m_run.state() != RunState::Saving || !moveInFlight(BlisterEvent::Stored))
        return;
    // The copy outlives the reset. With m_inFlight empty, a second finish left in the event loop
    // returns at its first test.
    const Captured c = *m_inFlight;
    m_inFlight.reset();
    // Ends the waits and delayed cancels that still carry this blister's epoch.
    m_run.bumpEpoch();
    setState(usCompleted);
    if (m_machine && m_tipoCarga == 0)
        m_machine->Close();
    completeCaptured(c);
    m_run.on(RunEvent::NextBlister);
    // Going through the event loop lets pending reports be handled between blisters and keeps the
    // calls from nesting deeper with each one.
    QTimer::singleShot(0, this, [this] { nextBlister(); });
}

// The report may have left the machine before our orders reached it: the
// machine then fills this blister and ends it all the same. The cancel is
// ordered and the machine's word waited for; the blister's end (mode 0
// after it began), should it come first, completes it as always.
void HospitalLoadController::machineCancelled()
{
    if (!m_inFlight)
        return;
    // The machine's close report came in after its cancel report, before
    // this ran: it filled the blister, and the close completes it. (Back at
    // mode 0 after a cancel says nothing of the sort.)
    if (m_run.state() == RunState::Saving && m_inFlight->closeReported)
        return;
    // Before its INIT the machine cannot have filled the blister.
    if (m_run.state() != RunState::Filling || !m_machine)
        return cancelBlister();
    // The epoch identifies the blister's turn, so a repeated cancel report during the wait below
    // does not start a second one.
    if (m_cancelAsking == m_run.epoch())
        return; // asked already about this blister
    LogWrite(QStringLiteral(": UNIDOSIS: the machine reports a cancel; asking it to cancel blister %1")
                 .arg(m_inFlight->idBlister));
    const quint64 epoch = m_run.epoch();
    // Marked before the order is sent, so a report arriving in answer to it already finds the
    // question open.
    m_cancelAsking = epoch;
    m_machine->Cancel();
    moveInFlight(BlisterEvent::CancelAsked);
    // The wait serves events, and this object may be destroyed in the meantime. After it, no
    // member may be touched until self has been tested.
    QPointer<HospitalLoadController> self(this);
    CancelQuestion q;
    q.machine = [self]() -> TDispenser* { return self && self->m_machine ? self->m_machine.data() : nullptr; };
    // Ends the wait as soon as the blister does, for instance when a close moves the run out of
    // Filling.
    q.asking = [self, epoch] {
        return self && self->m_run.epoch() == epoch && self->m_inFlight && self->m_run.state() == RunState::Filling;
    };
    q.pause = hospPause;
    q.waitMs = timing.cancelAnswerMs;
    const bool confirmed = machineConfirmsCancel(q);
    if (!self)
        return;
    // Cleared only if it still belongs to this blister. If the cancel was not confirmed, a later
    // report can then ask again.
    if (m_cancelAsking == epoch)
        m_cancelAsking.reset();
    if (m_run.epoch() != epoch || !m_inFlight || m_run.state() != RunState::Filling)
        return; // ended meanwhile
    if (confirmed) {
        moveInFlight(BlisterEvent::Cancelled);
        return cancelBlister();
    }
    LogWrite(
        QStringLiteral(": UNIDOSIS: the machine did not confirm the cancel it reported; the blister stays in course"));
    if (hooks.warning)
        hooks.warning(hospText("MSG_CANCELACION_SIN_CONFIRMAR",
                               "LA MAQUINA HA AVISADO DE UNA CANCELACION PERO NO LA HA CONFIRMADO: EL BLISTER SIGUE EN "
                               "CURSO. SI LA MAQUINA LO TERMINA, SE DA POR COMPLETADO; SI NO, COMPRUEBE EL BLISTER Y "
                               "USE \"VOLVER\""));
}

void HospitalLoadController::cancelBlister()
{
    // If the life does not accept the cancel, as when the blister has already ended, nothing is
    // touched: no order is sent and no row reset.
    if (!m_inFlight || !m_run.cancelOwn(m_inFlight->life, WorkstationNotes::ward()))
        return;
    const Captured c = *m_inFlight;
    LogWrite(QStringLiteral(": UNIDOSIS: blister %1 cancelled").arg(c.idBlister));
    m_inFlight.reset();
    m_run.bumpEpoch();
    // One the machine was sent stays closable until its next START.
    if (!c.life.ended())
        m_cancelled = c;
    // The machine is told even if it has reported the cancel itself. Its connection is then
    // checked again, which may switch to filling by hand.
    if (m_machine && m_tipoCarga == 0) {
        m_machine->Cancel();
        m_machine->DosisClear();
        setUI_DispenserConectado(m_machine->IsAlive());
    }
    // Lines and blister go back to pending, so the next start fills the blister from its first
    // line.
    for (int r : c.lineRows)
        setLineState(r, 0);
    setBlisterState(c.idBlister, 0);
    // The run ends before the state is set, so the last state the screen sees is the cancelled
    // one.
    stopRunning();
    setState(usCanceled);
}

void HospitalLoadController::screenGone()
{
    m_run.bumpEpoch(); // no wait of the screen goes on
    m_leaving = false;
    if (m_inFlight && !m_inFlight->life.ended()) {
        // The machine is told to cancel only when the orders are out and it is filling. No answer
        // is awaited, and the log keeps what was left on it.
        const bool cancel = m_machine && m_tipoCarga == 0 && m_run.state() == RunState::Filling;
        LogWrite(QStringLiteral(": UNIDOSIS: the program ends with blister %1 (%2 %3) on the machine (%4)%5; its "
                                "label is not printed")
                     .arg(m_inFlight->idBlister)
                     .arg(m_inFlight->ref, m_inFlight->descRef, m_inFlight->life.describe(),
                          cancel ? QStringLiteral(": the machine is told to cancel it") : QString()));
        if (cancel) {
            m_machine->Cancel();
            moveInFlight(BlisterEvent::CancelAsked);
        }
    }
    if (m_machine) {
        releaseMachine(m_machine.data(), this);
        m_machine->SetBroadcast(false);
    }
    unhookMachine();
}

bool HospitalLoadController::leaveUnasked()
{
    // From here on VolverClick takes the leave question as answered yes and shows no dialog.
    m_unattended = true;
    // True means the screen can go now: either VolverClick let it, or it returned false without
    // waiting for anything, as when the blister had just ended. False is left for a cancel still
    // unanswered, and leaveReady will follow.
    if (!m_leaving && (VolverClick() || !m_leaving))
        return true;
    LogWrite(QStringLiteral(": UNIDOSIS: the session ends: the screen waits for the machine's word on its blister"));
    QPointer<HospitalLoadController> self(this);
    // Bounds the wait: if the machine stays silent, the screen is let go all the same. An answer
    // in time clears m_leaving in stopRunning, and this timer then does nothing.
    QTimer::singleShot(timing.cancelAnswerMs, this, [self] {
        if (!self || !self->m_leaving)
            return;
        LogWrite(QStringLiteral(": UNIDOSIS: the machine gave no word on the cancel before the session's end"));
        self->m_leaving = false;
        emit self->leaveReady();
    });
    return false;
}

bool HospitalLoadController::VolverClick()
{
    if (m_leaving) {
        // Asked again while the machine's word on the cancel is awaited.
        m_leaving = false;
        cancelBlister();
    } else if (m_run.active() && m_inFlight) {
        // The question holds the next blister; "yes" takes the road of a
        // cancel: the machine is told and the blister kept until it
        // answers (a close that crosses the cancel completes it).
        const quint64 epoch = m_run.epoch();
        const int blister = m_inFlight->idBlister;
        // While this is set, nextBlister parks the run instead of taking another blister, so the
        // blister in course may finish under the dialog but no other is begun.
        m_questionOpen = true;
        const bool yes = m_unattended
            || (hooks.confirm
                && hooks.confirm(
                    hospText("QST_CANCELAR_RECARGA", "¿ESTA SEGURO DE SALIR Y CANCELAR LA RECARGA ACTUAL?")));
        m_questionOpen = false;
        if (!yes) {
            // The next blister the question held goes on.
            if (m_run.state() == RunState::Between && !m_inFlight && m_run.on(RunEvent::NextBlister))
                QTimer::singleShot(0, this, [this] { nextBlister(); });
            return false;
        }
        // Any of these means the answer was about a blister no longer in course. Cancelling now
        // could hit the wrong one, so the yes is not carried out.
        if (epoch != m_run.epoch() || !m_inFlight || m_inFlight->idBlister != blister) {
            // The blister asked about ended under the question: said, and
            // nothing more goes to the machine; the screen stays.
            if (m_run.active() && !m_inFlight)
                stopRunning();
            LogWrite(QStringLiteral(": UNIDOSIS: blister %1 ended under the leave question; screen kept").arg(blister));
            if (hooks.warning)
                hooks.warning(hospText("MSG_BLISTER_TERMINADO_MIENTRAS_SALIR",
                                       "MIENTRAS SE PREGUNTABA, EL BLISTER HA TERMINADO. NO SE HA SALIDO DE LA "
                                       "PANTALLA"));
            return false;
        }
        // The machine may be about to close the blister, so it is asked and the screen waits.
        // False is returned here, and leaving is completed by stopRunning once the blister is
        // cancelled or closed.
        if (m_run.state() == RunState::Filling && m_machine) {
            LogWrite(QStringLiteral(": UNIDOSIS: leaving: the machine is asked to cancel blister %1, kept until it "
                                    "answers")
                         .arg(blister));
            m_leaving = true;
            m_machine->Cancel();
            moveInFlight(BlisterEvent::CancelAsked);
            emit runChanged();
            return false;
        }
        // Still being sent, or filled by hand: there is no answer to wait for, so it is cancelled
        // at once and the screen may close.
        cancelBlister();
    }
    // Reached with the run still active when no blister was in flight, for example between two of
    // them.
    if (m_run.active())
        stopRunning();
    if (m_machine)
        m_machine->SetBroadcast(false);
    unhookMachine();
    return true;
}

} // namespace qorv

#include "moc_HospitalLoad.cpp"
