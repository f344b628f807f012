/*
 * Plans and fills the blisters of a whole category of patients, or of one patient, week by week.
 * CalcularCargas makes one row per patient and week in m_pacientes and keeps its planned doses in
 * m_plans; the row's EstadoCode then decides what can be shown and what can be loaded. InicioClick
 * checks the list and the machine, and from there nextWeek hands one row at a time to the patient
 * controller, whose end of work comes back through onPatientRunChanged. That method either sets a
 * timer for the next week or stops the run. m_running, m_weekActive and m_current say where the
 * run stands, and m_epoch makes delayed steps of an ended run fall away.
 */
#include "loading/CategoryLoad.h"

#include "loading/PatientLoadDetail.h"

#include "settings/Settings.h"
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
#include "machine/DispenserTcp.h"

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

// The fields a row of the dose grid puts, in this order: found once in the
// grid, then put by position.
namespace gridslot {
// The order here must match the names array below, entry by entry: doseGridRow writes each value
// by its slot number, and the slot is turned into a field position through the name at the same
// index.
enum : int {
    SPD, Medicamento, Inventario, Carga, Falta, Estado, NBlisterCarga, IdMedicamento, IDMedicamentoT, icorrect,
    Porcion, TipoCarga, iaviso, IavisoMP, IavisoBli, TfinTrata, FinCercano, laviso, Finalizado, Descripcion,
    Posologia, Count
};
constexpr const char* names[] = {
    "SPD", "Medicamento", "Inventario", "Carga", "Falta", "Estado", "NBlisterCarga", "IdMedicamento", "IDMedicamentoT",
    "icorrect", "Porcion", "TipoCarga", "iaviso", "IavisoMP", "IavisoBli", "TfinTrata", "FinCercano", "laviso",
    "Finalizado", "Descripcion", "Posologia"
};
// Catches a slot added to one list and not to the other. It compares the counts only, so two names
// swapped would still compile and put values in each other's columns.
static_assert(std::size(names) == Count);
} // namespace gridslot

// The key is plain Latin-1 but the default text is read as UTF-8, because defaults in this file
// hold characters such as "¿" and "¡" that would otherwise come out broken.
QString catText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// How a patient's stock is kept (IConInven): managed unless it is 0; the
// stock test runs unless it is set to anything but 1.
struct StockControl {
    // Both start as true, so a patient whose setting could not be read is treated as fully
    // controlled; MostrarDosis relies on this when the database fails.
    bool managed = true;
    bool tested = true;
};

// Null or blank gives managed and tested; 0 gives neither; 1 gives both; another number, such as
// 2, gives managed without the shortage test. Text that is not a number converts to 0 and so reads
// as unmanaged.
StockControl stockControlOf(TDM& dm, int idPaciente)
{
    const QVariant icon = dm.fgleerdato(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                        {{QStringLiteral("p"), idPaciente}});
    const bool set = !icon.isNull() && !icon.toString().trimmed().isEmpty();
    return {!set || icon.toInt() != 0, !set || icon.toInt() == 1};
}

} // namespace

// Turns a dispenser mode into the EstadoCode of a patient row. nextWeek loads only rows with 0, 2
// marks a completed week, selectRow still shows the doses of 3 and 4, and 255 is neither loaded
// nor shown. Mode 5 becomes 3 under stock control but 0 without it, so such a row stays loadable.
int CodigoEstadoDosis(enum_DispenserMode mode, bool conInventario)
{
    switch (int(mode)) {
    case 2: return 1;
    case 3: return 2;
    case 5: return conInventario ? 3 : 0;
    case 8: return 4;
    case 0:
    case 1:
    case 4:
    case 7: return 0;
    default: return 255;
    }
}

// Counts the saved blisters of one week from the notes of its loads, each written as "n/t". The
// numbers go into a set, so a blister saved twice counts once, and the largest t is the total:
// "1/3", "2/3", "2/3" gives 2 saved of 3. With no load for that date, saved is not touched.
SavedWeek SemanaGuardada(TDM& dm, int idPaciente, const QDate& fecha)
{
    SavedWeek w;
    // The statement is shared and handed out by reference, so each way out of the loop calls
    // finish() first; a cursor left open would keep its read going on the connection.
    QSqlQuery& q = runCachedStatement(dm.mainDb(),
                                      QStringLiteral("SELECT Notas FROM Recarga WHERE idPaciente = :p AND FechaInicio = :f"),
                                      {{QStringLiteral("p"), idPaciente}, {QStringLiteral("f"), fecha}});
    QSet<int> numbers;
    bool any = false;
    while (q.next()) {
        any = true;
        const QString notas = q.value(0).toString().trimmed();
        const int slash = notas.indexOf(u'/');
        bool okN = false, okT = false;
        const int n = slash > 0 ? notas.left(slash).toInt(&okN) : 0;
        const int t = slash > 0 ? notas.mid(slash + 1).toInt(&okT) : 0;
        if (!okN || !okT || n < 1 || t < 1) {
            // A load saved otherwise (one blister, or closed by hand) is the week.
            q.finish();
            return SavedWeek{1, 1};
        }
        numbers.insert(n);
        w.total = std::max(w.total, t);
    }
    q.finish();
    if (any)
        w.saved = int(numbers.size());
    return w;
}

// Names the exchange file by the first and last day covered. A start of 2 March 2026 and 2 weeks
// adds 7 * 2 - 1 = 13 days and gives "-020326-150326.Qorv". Weeks below 1 count as 1. InicioClick
// cuts the last five characters to number a second file, so the ending must keep that length.
QString NombreFicheroCategoria(const QDate& inicio, int semanas)
{
    return u'-' + inicio.toString(QStringLiteral("ddMMyy")) + u'-'
        + inicio.addDays(7 * std::max(1, semanas) - 1).toString(QStringLiteral("ddMMyy")) + QStringLiteral(".Qorv");
}

namespace {

IniKey categoryLoadKey(const char* name, const char* def)
{
    return IniKey{IniScope::Own, inikeys::PreferencesSection, QString::fromLatin1(name), QString::fromLatin1(def)};
}

} // namespace

// A stored value other than 1 falls back to the plain choice: order by reference, ascending, and
// no calculation at the start. A key not yet stored has "1" as its default only for ICalcCarga.
CategoryLoadMemory CategoryLoadMemory::read()
{
    CategoryLoadMemory m;
    m.orderColumn = categoryLoadKey("ORDCOLCARCAT", "0").readInt() == 1 ? 1 : 0;
    m.descending = categoryLoadKey("ORDTCOLCARCAT", "0").readInt() == 1;
    m.calcAtStart = categoryLoadKey("ICalcCarga", "1").readInt() == 1;
    return m;
}

// The writes are chained with &&, so the first one that fails leaves the keys after it unwritten
// and the result is false.
bool CategoryLoadMemory::write() const
{
    return categoryLoadKey("ORDCOLCARCAT", "0").write(orderColumn)
        && categoryLoadKey("ORDTCOLCARCAT", "0").write(descending ? 1 : 0)
        && categoryLoadKey("ICalcCarga", "1").write(calcAtStart ? 1 : 0);
}

// Sets the order without sorting: rows already listed keep their places until the next sortRows.
void CategoryLoadController::applyMemory(const CategoryLoadMemory& m)
{
    m_ordenColumna = m.orderColumn;
    m_ordenDesc = m.descending;
    m_sortField = m_ordenColumna == 1 ? QStringLiteral("Nombre") : QStringLiteral("RefPaciente");
    calcAtStart = m.calcAtStart;
}

// Only the choice between reference and name is remembered. A sort by date or state lives in
// m_sortField alone, so here it comes out as the last of the two columns used.
CategoryLoadMemory CategoryLoadController::memory() const
{
    return {m_ordenColumna, m_ordenDesc, calcAtStart};
}

// The patient controller is made here and owned by this object; the category drives it through its
// public calls and listens to its signals. Its hooks and the machine owner are set before a run
// can start, since the first blister already depends on them.
CategoryLoadController::CategoryLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent)
    : QObject(parent), m_dm(dm), m_machine(machine), m_patient(std::make_unique<PatientLoadController>(dm, machine))
{
    m_pacientes.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    m_pacientes.addField(QStringLiteral("Nombre"), FieldType::WideText, 250);
    m_pacientes.addField(QStringLiteral("FechaCarga"), FieldType::Date);
    m_pacientes.addField(QStringLiteral("Estado"), FieldType::WideText, 100);
    m_pacientes.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    m_pacientes.addField(QStringLiteral("Semana"), FieldType::Integer);
    m_pacientes.addField(QStringLiteral("EstadoCode"), FieldType::Integer);
    m_pacientes.addField(QStringLiteral("Icorrect"), FieldType::Boolean);
    m_pacientes.addField(QStringLiteral("Orden"), FieldType::Integer); // the grid's order, taken when sorted
    m_pacientes.createDataSet();
    // Every dose of this grid goes into the blister: its picture column.
    m_recargaGrid.addField(QStringLiteral("SPD"), FieldType::WideText, 2);
    m_recargaGrid.addField(QStringLiteral("Medicamento"), FieldType::WideText, 250);
    m_recargaGrid.addField(QStringLiteral("Inventario"), FieldType::Float);
    m_recargaGrid.addField(QStringLiteral("Carga"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("Falta"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("Estado"), FieldType::WideText, 100);
    m_recargaGrid.addField(QStringLiteral("NBlisterCarga"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("icorrect"), FieldType::Boolean);
    // What the grid's colours follow (as on the patient screen).
    m_recargaGrid.addField(QStringLiteral("Porcion"), FieldType::Float);
    m_recargaGrid.addField(QStringLiteral("TipoCarga"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("iaviso"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("IavisoMP"), FieldType::Boolean);
    m_recargaGrid.addField(QStringLiteral("IavisoBli"), FieldType::Boolean);
    m_recargaGrid.addField(QStringLiteral("TfinTrata"), FieldType::WideText);
    m_recargaGrid.addField(QStringLiteral("FinCercano"), FieldType::Boolean);
    m_recargaGrid.addField(QStringLiteral("laviso"), FieldType::WideText);
    m_recargaGrid.addField(QStringLiteral("Finalizado"), FieldType::Boolean);
    m_recargaGrid.addField(QStringLiteral("IDMedicamentoT"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("Descripcion"), FieldType::WideText);
    m_recargaGrid.addField(QStringLiteral("Posologia"), FieldType::WideText);
    m_recargaGrid.createDataSet();
    // Taken once the grid's fields exist. doseGridRow fills rows by these positions, so a field
    // added or moved later would need them looked up again.
    m_gridSlots = fieldSlots(m_recargaGrid, gridslot::names);
    CreateOtrosCDS(m_otros);
    m_gasto.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    m_gasto.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_gasto.addField(QStringLiteral("Semana"), FieldType::Integer);
    m_gasto.addField(QStringLiteral("Cantidad"), FieldType::Float);
    m_gasto.createDataSet();
    // About twelve seconds after a START the machine has not started: ask.
    m_patient->relaunchTicks = 10;
    connect(m_patient.get(), &PatientLoadController::runChanged, this, &CategoryLoadController::onPatientRunChanged);
    // The category's run holds the machine, not each patient-week's.
    m_patient->machineRunOwner = this;
    // The patient controller's own lock follows the blister; the category
    // holds the lock from "INICIO" to the end of the run.
    m_patient->hooks.lock = [this](bool on) {
        // During a run the patient controller's unlock after each blister is dropped, or the
        // screen would open between two patients. setRunning clears m_running before it calls lock
        // itself, so the unlock at the end does get through.
        if (!on && m_running)
            return;
        if (lock)
            lock(on);
    };
    // During a run the dose grid is the blister in the machine, as the
    // machine's reports change it.
    connect(m_patient.get(), &PatientLoadController::dosesChanged, this, &CategoryLoadController::showBlisterInWork);
}

// The machine is claimed under this object's address, so the claim has to be given up before the
// address stops being valid.
CategoryLoadController::~CategoryLoadController()
{
    releaseMachine(m_machine.data(), this);
}

// Keeps the text as the last error, logs it and shows it if an error hook is set. It stops nothing
// by itself: the caller must return or end the run.
void CategoryLoadController::fail(const QString& text)
{
    m_lastError = text;
    LogWrite(QStringLiteral(": F_ERROR: ") + text);
    if (m_patient->hooks.error)
        m_patient->hooks.error(text);
}

// Like fail, but leaves m_lastError as it was, so a warning does not pass for the reason something
// failed.
void CategoryLoadController::warn(const QString& text)
{
    LogWrite(QStringLiteral(": F_WARNING: ") + text);
    if (m_patient->hooks.warning)
        m_patient->hooks.warning(text);
}

// Answers for the whole run first and asks the patient controller only for what the run does not
// decide. An empty verdict means allowed. Between two patient-weeks the patient controller is idle
// and would permit a new start, which is why the running case has to come first.
RunVerdict CategoryLoadController::allows(RunCommand command) const
{
    if (m_running) {
        switch (command) {
        case RunCommand::ChangePeriod:
        case RunCommand::Start:
        case RunCommand::ListDoubleClick:
        case RunCommand::MainMenu:
        case RunCommand::WorkspaceTab:
        case RunCommand::OpenScreen:
            return {false, catText("ERR_CARGA_EN_CURSO", "HAY UNA CARGA EN CURSO: CANCELELA O ESPERE A QUE TERMINE")};
        case RunCommand::Stop:
            // Whatever the blister is doing, "Cancelar" stops the run before
            // the next one; only the guides of a hand filling have their own
            // cancel.
            if (m_patient->run().state() == RunState::HandFilling)
                return m_patient->allows(command);
            // Once taken, only a machine that goes on filling is told again.
            if (m_stopRequested && m_patient->run().state() != RunState::Filling)
                return {false, catText("ERR_CARGA_YA_CANCELADA",
                                       "LA CARGA YA SE ESTA CANCELANDO: SE DETENDRA AL TERMINAR EL BLISTER EN CURSO")};
            return {};
        case RunCommand::Leave:
            return {};
        default: break;
        }
    }
    return m_patient->allows(command);
}

// Returns true when the command must not go on, the reverse of allows, so callers write "if
// (refuse(...)) return". It has already logged and shown the reason; the caller need not report it
// again.
bool CategoryLoadController::refuse(RunCommand command)
{
    const RunVerdict v = allows(command);
    if (v)
        return false;
    LogWrite(QStringLiteral(": CATEGORIA: ") + runCommandName(command) + QStringLiteral(" refused: ") + v.reason);
    if (m_patient->hooks.warning)
        m_patient->hooks.warning(v.reason);
    return true;
}

void CategoryLoadController::setCategory(const QString& code, const QString& description)
{
    m_categoria = code;
    m_descripcion = description;
}

// A patient id other than 0 makes FormShow and CalcularCargas work on that patient alone; 0 goes
// back to the category.
void CategoryLoadController::setOnePatient(int idPaciente)
{
    m_onePatient = idPaciente;
}

// Only stores the date. The list on screen stays as it was planned until CalcularCargas runs and
// finds that the start no longer matches its basis.
bool CategoryLoadController::setStart(const QDate& d)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_start = d;
    return true;
}

// The text is kept as typed and not checked here; CalcularCargas refuses what is not a number of
// at least 1.
bool CategoryLoadController::setWeeks(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_weeks = weeks;
    return true;
}

// A column other than 1 means the patient reference. This also replaces a sort by date or state
// chosen from a title.
bool CategoryLoadController::setOrder(int column, bool descending)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_ordenColumna = column == 1 ? 1 : 0;
    m_sortField = m_ordenColumna == 1 ? QStringLiteral("Nombre") : QStringLiteral("RefPaciente");
    m_ordenDesc = descending;
    sortRows();
    emit rowsChanged();
    return true;
}

// Sorts by a clicked column title. A second click on the same title turns the direction, and
// another title starts ascending: "Nombre" ascending, then descending, then "Estado" ascending.
// Returns false and changes nothing for a title that cannot be sorted or while a blister is not
// finished.
bool CategoryLoadController::sortByTitle(const QString& field)
{
    static const QStringList sortable{QStringLiteral("RefPaciente"), QStringLiteral("Nombre"),
                                      QStringLiteral("FechaCarga"), QStringLiteral("Estado")};
    const auto it = std::find_if(sortable.begin(), sortable.end(),
                                 [&](const QString& f) { return f.compare(field, Qt::CaseInsensitive) == 0; });
    if (it == sortable.end())
        return false;
    // The run loads in the grid's order: not changed under a blister.
    if (!m_patient->BlisterFinalizado() || refuse(RunCommand::ChangePeriod))
        return false;
    const bool sameField = m_sortField == *it;
    m_ordenDesc = sameField && !m_ordenDesc;
    m_sortField = *it;
    if (m_sortField == QLatin1String("RefPaciente"))
        m_ordenColumna = 0;
    else if (m_sortField == QLatin1String("Nombre"))
        m_ordenColumna = 1;
    // Sorting gives the rows new numbers, so the selected one is remembered by patient and date
    // and looked up again afterwards; its number alone would point at another week.
    const int id = m_selected >= 0 && m_selected < m_pacientes.rowCount()
        ? m_pacientes.value(m_selected, QStringLiteral("IdPaciente")).toInt()
        : 0;
    const QDate fecha = id ? m_pacientes.value(m_selected, QStringLiteral("FechaCarga")).toDate() : QDate();
    sortRows();
    if (id)
        m_selected = rowOf(id, fecha);
    emit rowsChanged();
    return true;
}

// Sorts in two passes: first by the chosen field, then by the positions written down in Orden.
// Only the chosen field turns when descending; patient and date stay ascending as the
// tie-breakers.
void CategoryLoadController::sortRows()
{
    if (m_sortField != QLatin1String("FechaCarga") && m_sortField != QLatin1String("Estado"))
        m_sortField = m_ordenColumna == 1 ? QStringLiteral("Nombre") : QStringLiteral("RefPaciente");
    const QString f = m_sortField;
    // Within a patient the weeks stay in date order.
    m_pacientes.setIndex({f, QStringLiteral("IdPaciente"), QStringLiteral("FechaCarga")},
                         m_ordenDesc ? QStringList{f} : QStringList{});
    // The order is taken now and kept: a state that changes during the run
    // never moves a row under the run.
    for (int r = 0; r < m_pacientes.rowCount(); ++r)
        m_pacientes.setValue(r, QStringLiteral("Orden"), r);
    // The switch comes after the loop has filled Orden for each row. nextWeek walks the table by
    // row number, so this is also the order in which patients are loaded.
    m_pacientes.setIndex({QStringLiteral("Orden")});
}

// Takes the patient's latest load with Toma 0 and starts the day after it ended, but never before
// today. A load ending on the 10th gives the 11th when today is the 8th, and the 20th when today
// is the 20th. Without a load, or when the database fails, it is today.
QDate CategoryLoadController::nextDateOfPatient(int idPaciente) const
{
    QDate d = today();
    try {
        const QVariant ref = m_dm->fgleerdato(
            QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p AND Toma = 0"),
            {{QStringLiteral("p"), idPaciente}});
        if (!ref.isNull()) {
            const QDate fin = dbToDate(m_dm->fgleerdato(
                QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND refRecarga = :r AND Toma = 0"),
                {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), ref}}));
            if (fin.isValid())
                d = fin.addDays(1);
        }
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
    return d < today() ? today() : d;
}

void CategoryLoadController::FormShow()
{
    // The rows are emptied just below, so CalcularCargas must not take its short way of keeping
    // the last list; clearing this flag rules that out.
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
        m_start = nextDateOfPatient(m_onePatient);
        m_weeks = QStringLiteral("4");
        return;
    }
    try {
        // This date and the earlier starts are read in one try block: if either read fails, the
        // start falls back to today.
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
        m_start = today();
    }
    if (!m_start.isValid())
        m_start = today();
}

// Called as the number of weeks is edited. Text that is not a number yet is stored without
// planning, so an emptied box raises no error; a number such as 0 does go to CalcularCargas, which
// refuses it with a message.
void CategoryLoadController::NSemChange(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    bool ok = false;
    weeks.trimmed().toInt(&ok);
    m_weeks = weeks;
    if (ok)
        CalcularCargas();
}

// Plans again from a start date used before. The date may lie in the past: the list is still
// shown, and InicioClick is what refuses to load it.
bool CategoryLoadController::choosePreviousStart(const QDate& d)
{
    if (!d.isValid() || refuse(RunCommand::ChangePeriod))
        return false;
    m_start = d;
    bool ok = false;
    // toInt gives 0 for text that is not a number, so a blank box, a word and 0 all become one
    // week.
    if (m_weeks.trimmed().toInt(&ok) < 1 || !ok)
        m_weeks = QStringLiteral("1");
    return CalcularCargas();
}

// FormShow comes first because it sets the start date that the planning then uses and drops the
// old list.
void CategoryLoadController::Nueva1Click()
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    FormShow();
    CalcularCargas();
}

// Adds up what the weeks before this one take of a medication, so that stock is not promised
// twice. If weeks 0 and 1 need 14 each, week 2 gets 28 and week 0 gets 0. The result is right only
// when the earlier weeks have already gone through addNeeds.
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

// Records what a plan takes in two places that must agree: m_gastoPorSemana, which earlierNeeds
// sums, and the m_gasto table, with m_gastoFila giving the row of each key. Doses outside the
// blister are counted too, since they draw on the same stock.
void CategoryLoadController::addNeeds(int idPaciente, int semana, const TRecarga& plan)
{
    for (const TDosisPtr& d : plan.Doses()) {
        // The need is the count times the portion: 14 halves are 14 * 0.5 = 7. A negative count is
        // taken as 0, so it cannot give stock back to later weeks.
        const double n = std::max(0, d->TotalPills) * d->Porcion.toDouble();
        m_gastoPorSemana[{idPaciente, d->idMedicamento}][semana] += n;
        // The row is found by its key, not by reading the table through:
        // the table grows with every patient-week planned.
        const auto [fila, nueva] = m_gastoFila.try_emplace({idPaciente, d->idMedicamento, semana}, -1);
        // The -1 put in by try_emplace only holds the place until append returns the real row
        // number. Several doses of one medication in the same week add up in one row.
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

// Removing rows from m_gasto shifts the numbers of those after them, so the index is built anew
// before addNeeds uses it again; otherwise amounts would be added to another patient's row.
void CategoryLoadController::indexNeeds()
{
    m_gastoFila.clear();
    for (int r = 0; r < m_gasto.rowCount(); ++r)
        m_gastoFila[{m_gasto.value(r, QStringLiteral("IDPaciente")).toInt(),
                     m_gasto.value(r, QStringLiteral("IdMedicamento")).toInt(),
                     m_gasto.value(r, QStringLiteral("Semana")).toInt()}] = r;
}

// Judges one patient-week and fills in its row: state text, code and correct flag. A patient's
// weeks must come in date order, because the stock test subtracts what the earlier ones need.
// Returns false when the week has no doses, and then neither plan nor needs have been stored;
// CalcularCargas drops the row in that case.
bool CategoryLoadController::PrepararRecargaPaciente(int row, int idPaciente, const QDate& fecha, int semana)
{
    m_pacientes.setValue(row, QStringLiteral("FechaCarga"), fecha);
    m_dm->Paciente_SelByID(QString::number(idPaciente));
    m_dm->setIdPacienteActivo(idPaciente);
    const SavedWeek saved = SemanaGuardada(*m_dm, idPaciente, fecha);
    // A week already saved whole gets no plan and adds no needs, so it does not weigh on the stock
    // of later weeks, and selectRow has no doses to show for it.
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
    // The stock is brought up to date first, since the doses planned next are built from it.
    ActualizarInventario(*m_dm, idPaciente, fecha);
    RecargaGetFromInventario(*m_dm, *plan, fecha, fecha.addDays(6), 0);
    plan->idPaciente = idPaciente;
    plan->FechaInicio = fecha;
    // The last day is included, so a week that starts on the 2nd ends on the 8th.
    plan->FechaFin = fecha.addDays(6);
    plan->NumerarBlisters(LimiteMedicamentosBlister(m_dm->fgleerdato(
        QStringLiteral("SELECT NumMediporBlister FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), idPaciente}})));
    if (plan->DosisCount() == 0)
        return false;
    // p is the row's state as a dispenser mode (0 pending, 5 a problem, 8 an undefined posology),
    // q the correct flag and m the text. Within one blister dose the later tests overwrite the
    // earlier: an expired dose that is also short reads as short.
    int p = 0;
    bool q = true;
    QString m;
    // A dose must last through the whole week. For a start on the 2nd the limit is the 9th: an
    // expiry on the 8th counts as expired, one on the 9th does not.
    const QDate limite = fecha.addDays(7);
    // With 14 halves (7) in this week and 7 taken by earlier weeks, a stock of 14 is enough and
    // 13.5 is short. The small tolerance keeps rounding of fractional portions from turning an
    // exact match into a shortage.
    const auto stockShort = [&](const TDosis& d) {
        return stockTest
            && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlierNeeds(idPaciente, d.idMedicamento, semana)
                > d.InventoryPills + 1e-9;
    };
    for (const TDosisPtr& dp : plan->Doses()) {
        const TDosis& d = *dp;
        const QDate cad = patientDoseDate(d.Caducidad);
        if (d.SPD && !d.toma5) {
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
                // A problem already found inside the blister keeps its own text and state; a
                // warning about a dose outside it must not hide that.
                if (p != 5) {
                    m = catText("CAPTION_AVISO", "AVISO") + QStringLiteral(" !!!");
                    p = 0;
                }
            }
            if (p == 5)
                m += QStringLiteral("  (**)");
        }
    }
    // Without stock control a problem of state 5 does not hold the patient back: the row goes back
    // to 0 and nextWeek will load it. The text found above stays in m and is still shown.
    if (p == 5 && !control.managed) {
        q = true;
        p = 0;
    }
    const int code = CodigoEstadoDosis(enum_DispenserMode(p), conInventario || p != 5);
    m_pacientes.setValue(row, QStringLiteral("Icorrect"), q);
    m_pacientes.setValue(row, QStringLiteral("Estado"),
                         m.isEmpty() ? TextoEstadoDosis(enum_DispenserMode(p), conInventario) : m);
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), code);
    // This comes after the normal result on purpose: it overrides a state that would otherwise let
    // nextWeek take the row.
    if (saved.saved > 0 && !m_patient->remembersWeek(idPaciente, fecha)) {
        // Part of the week is saved and nothing here knows which doses:
        // filling it again could put them in twice.
        m_pacientes.setValue(row, QStringLiteral("Estado"),
                             catText("MSG_SEMANA_INCOMPLETA", "Incompleta") + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 255);
        m_pacientes.setValue(row, QStringLiteral("Icorrect"), false);
    }
    // The needs count even if this week ends up not loadable, so later weeks are judged as if it
    // were filled. plan must be read before the move on the next line, which leaves the pointer
    // empty.
    addNeeds(idPaciente, semana, *plan);
    m_plans[{idPaciente, fecha.toJulianDay()}] = std::move(plan);
    return true;
}

// A cheap mark of whether the database may have changed since it was last read. total_changes()
// moves with writes on this connection, data_version with commits made by other connections, and
// schema_version with changes to the tables; one of them alone would miss the other cases.
CategoryLoadController::DatabaseStamp CategoryLoadController::databaseStamp() const
{
    DatabaseStamp s;
    QSqlQuery& q = runCachedStatement(m_dm->mainDb(),
                                      QStringLiteral("SELECT total_changes(), (SELECT data_version FROM pragma_data_version), "
                                                     "(SELECT schema_version FROM pragma_schema_version)"));
    if (q.next()) {
        s.changes = q.value(0).toLongLong();
        s.dataVersion = q.value(1).toLongLong();
        s.schemaVersion = q.value(2).toLongLong();
    }
    q.finish();
    return s;
}

// Gathers the inputs of a plan so that two plannings can be compared as values. A new setting that
// influences PrepararRecargaPaciente has to be added here, or CalcularCargas will keep a list made
// with the old one. Today's date is included so that a list left open past midnight is planned
// again.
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

// Builds the list of patient-weeks, or keeps the one it has when its basis is unchanged. Either
// way it ends sorted, in state usLoaded and with the first row selected. m_planning turns away a
// second call that arrives while one is working, for example out of the progress callback.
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
    // Reached without a valid date when FormShow has not set one; the same rule as there applies,
    // with today as the last resort.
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
    // If the basis could not be read, it is empty and the list is planned anew: doubt costs time,
    // not correctness.
    const bool keep = m_planned && basis && m_planBasis && *basis == *m_planBasis;
    // Cleared before the work starts and set again only on success, so a planning that breaks off
    // halfway leaves no basis for the next call to trust.
    m_planBasis.reset();
    // The rows and plans stay; only the dose grid, the selection and the order are renewed.
    if (keep) {
        m_recargaGrid.emptyDataSet();
        m_work.valid = false;
        m_selected = -1;
        sortRows();
        m_planBasis = basis;
        setState(usLoaded);
        emit rowsChanged();
        if (m_pacientes.rowCount() > 0)
            selectRow(0);
        return true;
    }
    bool planned = false;
    m_planning = true;
    m_pacientes.emptyDataSet();
    // Rows are planned in the order they are added, and sortRows orders them once all are
    // complete.
    m_pacientes.clearIndex();
    m_gasto.emptyDataSet();
    m_gastoFila.clear();
    m_gastoPorSemana.clear();
    m_recargaGrid.emptyDataSet();
    m_work.valid = false;
    m_plans.clear();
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
        // All the patients are read before the first is planned, since planning runs its own
        // queries and writes on the same connection.
        std::vector<Pac> pacs;
        while (q.next())
            pacs.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), dbToDate(q.value(3))});
        // Progress counts patient-weeks, skipped ones included: 12 patients over 4 weeks make 48
        // steps. The step grows in the loop header, so a "continue" does not lose one.
        const int steps = int(pacs.size()) * n;
        int step = 0;
        if (progress)
            progress(0, steps);
        // Weeks run from first to last within each patient, which is the order earlierNeeds
        // depends on.
        for (const Pac& pac : pacs) {
            for (int i = 0; i < n; ++i, ++step) {
                if (progress && step > 0)
                    progress(step, steps);
                const QDate semana = m_start.addDays(7 * i);
                // A patient registered after a week begins is left out of that week only. With a
                // registration on the 5th, the week from the 2nd is skipped and the one from the
                // 9th is planned.
                if (pac.alta.isValid() && pac.alta > semana)
                    continue;
                const int row = m_pacientes.append({{QStringLiteral("RefPaciente"), pac.ref},
                                                    {QStringLiteral("Nombre"), pac.nombre},
                                                    {QStringLiteral("IdPaciente"), pac.id},
                                                    {QStringLiteral("Semana"), i}});
                if (!PrepararRecargaPaciente(row, pac.id, semana, i))
                    m_pacientes.remove(row);
            }
        }
        planned = true;
    } catch (const DatabaseError& e) {
        fail(e.text());
    }
    // Zero of zero tells the progress display that the work is over, after a failure too.
    if (progress)
        progress(0, 0);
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
    setState(usLoaded);
    emit rowsChanged();
    if (m_pacientes.rowCount() > 0)
        selectRow(0);
    return true;
}

// Null when the week has no plan, as for one already completed. The doses belong to m_plans, so
// the pointer holds only until the list is planned again.
const TRecarga* CategoryLoadController::plan(int idPaciente, const QDate& fecha) const
{
    const auto it = m_plans.find({idPaciente, fecha.toJulianDay()});
    return it == m_plans.end() ? nullptr : it->second.get();
}

int CategoryLoadController::rowOf(int idPaciente, const QDate& fecha) const
{
    return m_pacientes.locate(QStringLiteral("IdPaciente;FechaCarga"), {idPaciente, fecha});
}

// Shows the doses of a row, or an empty grid for codes 1, 2 and 255 or a row out of range.
// dosesChanged goes out on each path, from MostrarDosis when there are doses, so the screen never
// keeps the grid of the row before.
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

// Follows the blister in the machine, with three costs. A report on one dose rewrites that dose's
// row; a signal that changed no dose keeps the grid if the database and both grids are as they
// were; anything else builds it whole. The doses come from the patient controller, not from
// m_plans, because only there do the charged amounts grow.
void CategoryLoadController::showBlisterInWork()
{
    // The grid built whole for the blister in work holds until the next
    // signal: a report of one of its doses changes that dose's row alone.
    const bool built = m_work.valid;
    // Cleared first and set again only where the grid is known to match, so each early return
    // leads to a whole build next time.
    m_work.valid = false;
    if (!m_running || !m_current)
        return;
    const auto [id, fecha] = *m_current;
    // The row shown is the week in work's, found once: a row is one
    // patient-week.
    const bool shown = m_selected >= 0 && m_selected < m_pacientes.rowCount()
        && m_pacientes.value(m_selected, QStringLiteral("IdPaciente")).toInt() == id
        && m_pacientes.value(m_selected, QStringLiteral("FechaCarga")).toDate() == fecha;
    const int row = shown ? m_selected : rowOf(id, fecha);
    if (row < 0)
        return;
    const TRecarga& r = m_patient->recarga();
    const int dose = m_patient->reportedDose();
    // The quick way holds only if the grid was built for this same patient, week and row, and the
    // reported dose lies within both lists; an index from another plan would overwrite the wrong
    // medication.
    if (built && dose >= 0 && m_selected == row && m_work.idPaciente == id && m_work.fecha == fecha
        && dose < int(m_work.rows.size()) && dose < r.DosisCount()) {
        // A value of -1 marks a dose without a row in this grid, either outside the blister or
        // without pills. There is then nothing to write, but the grid still counts as current.
        if (m_work.rows[dose] >= 0)
            m_recargaGrid.setRowValues(m_work.rows[dose], doseGridRow(*r.GetDosis(dose), m_work.inventario[dose]));
        // Takes in the change just made here, so that the comparison further down does not mistake
        // it for a write by someone else.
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
    // Set after MostrarDosis, which puts a fresh WorkGrid in place with valid off.
    m_work.valid = true;
}

// Builds one grid row from a dose. Patient, week and stock control are taken from m_work, so
// MostrarDosis must have set that before the first call. The stock figure is passed in, which lets
// a machine report refresh the row without reading the database.
std::vector<QVariant> CategoryLoadController::doseGridRow(const TDosis& d, double inventario) const
{
    const int id = m_work.idPaciente;
    const QDate& fecha = m_work.fecha;
    const StockControl control{m_work.managed, m_work.tested};
    const double earlier = earlierNeeds(id, d.idMedicamento, m_work.semana);
    const bool corto =
        control.tested && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlier > d.InventoryPills + 1e-9;
    const QDate cad = patientDoseDate(d.Caducidad);
    const bool caducado = cad.isValid() && cad < fecha.addDays(7);
    const QDate fin = patientDoseDate(d.Ttrata_fin);
    // Near means fewer than 15 days from the start of the week, and an end already past counts
    // too. For a week from the 1st, an end on the 15th (14 days) is marked and one on the 16th is
    // not. Years from 2500 on are taken as no end date.
    const bool finCercano = fin.isValid() && fin.year() < 2500 && fecha.daysTo(fin) < 15;
    QString med = QString::number(d.IDMedicamento_R) + u' ' + d.ProductName_R;
    // Loading by lot: the pack the dose is taken from, after its id.
    if (control.managed && m_patient->prefs.iCarporLote == 1) {
        const QDate lotExpiry = patientDoseDate(d.Caducidad);
        med = QString::number(d.IDMedicamento_R) + u' ' + catText("CAPTION_LOTE", "LOTE") + QStringLiteral(" ( ") + d.Lote
            + QStringLiteral(", ") + (lotExpiry.isValid() ? lotExpiry.toString(QStringLiteral("MM/yyyy")) : QString())
            + QStringLiteral(", ") + d.Nserie + QStringLiteral(")  ") + d.ProductName_R;
    }
    QString laviso;
    if (finCercano)
        med += QStringLiteral("  (") + d.Ttrata_fin + u')';
    if (d.iaviso == 1) {
        laviso = d.laviso;
        med += QStringLiteral("  (") + d.laviso + u')';
    }
    // Adds a notice in two places: on its own line in laviso and in brackets after the name.
    // Notices A and B give "A", line break, "B" in the first and "  (A)  (B)" in the second.
    const auto addAviso = [&](const QString& text) {
        laviso = laviso.isEmpty() ? text : laviso + u'\n' + text;
        med += QStringLiteral("  (") + text + u')';
    };
    if (d.iavisoMP)
        addAviso(catText("CAPTION_MANIPULAR_PRECAUCION", "¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    if (d.iavisoBli)
        addAviso(catText("CAPTION_INFO_BLISTER", "¡¡¡ MEDICACION EMBLISTADA!!!"));
    // The state: expiry first, else the dose's own mode; without stock
    // control neither expiry nor a shortage is the pharmacy's to judge,
    // so such a dose reads pending; an undefined posology and a
    // shortage always show.
    QString estado = caducado ? catText("MSG_MedicamentoCaducado", "Caducado") : TextoEstadoDosis(d.Mode, control.managed);
    // The assignments from here on run from weakest to strongest, each overwriting the one before.
    // The order matters: a dose both undefined and short reads as short.
    if (!control.managed && (caducado || d.Mode == dm_error))
        estado = catText("MSG_MedicamentoPendiente", "Pendiente");
    if (d.Mode == dm_error_spd)
        estado = catText("MSG_MedicamentoSPDNodefinido", "SPD mal");
    if (corto)
        estado = catText("MSG_MedicamentoInsuficiente", "Insuficiente");
    // Follows the same cases as the text above: expiry and a mode of dm_error count only under
    // stock control, while an undefined posology and a shortage make the dose incorrect either
    // way.
    bool correcto = !(control.managed && (caducado || d.Mode == dm_error));
    if (d.Mode == dm_error_spd || corto)
        correcto = false;
    // The row in the grid's field order: built again for every machine
    // report of the blister in work.
    std::vector<QVariant> r(m_recargaGrid.fieldCount());
    // Turns a slot number into the field's real position in the grid, so the order of the calls
    // below does not matter. A slot left out stays an empty value.
    const auto put = [&](int slot, QVariant v) { r[m_gridSlots[slot]] = std::move(v); };
    put(gridslot::SPD, QStringLiteral("SI"));
    put(gridslot::Medicamento, med);
    put(gridslot::Inventario, inventario);
    put(gridslot::Carga, d.TotalPills);
    // What is still to be filled, never below 0: 14 pills with 5 charged leave 9, and 16 charged
    // leave 0. A charged count of 0 or less means the full amount.
    put(gridslot::Falta, std::max(0, d.ChargedPills > 0 ? d.TotalPills - d.ChargedPills : d.TotalPills));
    put(gridslot::Estado, estado);
    put(gridslot::NBlisterCarga, d.NBlisterCarga);
    put(gridslot::IdMedicamento, d.IDMedicamento_R);
    put(gridslot::IDMedicamentoT, d.idMedicamento);
    put(gridslot::icorrect, correcto);
    put(gridslot::Porcion, d.Porcion.toDouble());
    put(gridslot::TipoCarga, d.TipoCarga);
    put(gridslot::iaviso, d.iaviso);
    put(gridslot::IavisoMP, d.iavisoMP);
    put(gridslot::IavisoBli, d.iavisoBli);
    put(gridslot::TfinTrata, fin.isValid() && fin.year() < 2500 ? d.Ttrata_fin : QString());
    put(gridslot::FinCercano, finCercano);
    put(gridslot::laviso, laviso);
    put(gridslot::Finalizado, d.Mode == dm_Charged);
    put(gridslot::Descripcion, d.Descripcion);
    put(gridslot::Posologia, d.Posologia.isEmpty() ? QString() : d.PosologiaEtiqueta);
    return r;
}

// Builds both lists for one patient-week: blister doses go to the grid, the others to m_otros. It
// notes in m_work what it was built from, and showBlisterInWork compares against that to decide
// whether a later signal needs a new build. What it reads of the patient is kept in m_gridReads
// for as long as the database stamp and the patient stay the same.
void CategoryLoadController::MostrarDosis(const TRecarga& r, int id, const QDate& fecha, int semana)
{
    m_recargaGrid.emptyDataSet();
    m_otros.emptyDataSet();
    m_blisterNumberShown = false;
    StockControl control;
    GridReads& reads = m_gridReads;
    // The stamp that everything in this build was read under. A failed read clears it, so that
    // showBlisterInWork cannot take the grid as up to date.
    std::optional<DatabaseStamp> readsFrom;
    try {
        if (m_dm) {
            const DatabaseStamp stamp = databaseStamp();
            readsFrom = stamp;
            if (reads.database != stamp || reads.idPaciente != id) {
                // Cleared before the reads and set after the last one. If a read throws in
                // between, the cache counts as empty and not as a mix of old and new values.
                reads.database.reset();
                reads.tratamiento.clear();
                const StockControl read = stockControlOf(*m_dm, id);
                reads.managed = read.managed;
                reads.tested = read.tested;
                const QVariant limit = m_dm->fgleerdato(
                    QStringLiteral("SELECT NumMediporBlister FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), id}});
                reads.blisterNumber = !limit.isNull() && !limit.toString().trimmed().isEmpty() && limit.toInt() != 0;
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
    // Must come before the loop, since doseGridRow reads patient, week and stock control from it.
    m_work = WorkGrid{false, id, fecha, semana, control.managed, control.tested, {}, {}, {}, 0, 0};
    const QDate limite = fecha.addDays(7);
    const QString caducadoText = catText("MSG_MedicamentoCaducado", "Caducado");
    const QString cortoText = catText("MSG_MedicamentoInsuficiente", "Insuficiente");
    // What the patient's treatment line holds of a medication (Cantidad),
    // in counts of the dose's portion.
    const auto tratamiento = [&](int idMedicamento) -> double {
        if (!m_dm)
            return 0;
        // Looked up only while the cache is valid for this patient and stamp. A failed read is not
        // stored, so it is tried again.
        if (reads.database) {
            const auto known = reads.tratamiento.find(idMedicamento);
            if (known != reads.tratamiento.end())
                return known->second;
        }
        try {
            const double cantidad =
                m_dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE idMedicamento = :m AND idPaciente = :p "
                                                "ORDER BY id LIMIT 1"),
                                 {{QStringLiteral("m"), idMedicamento}, {QStringLiteral("p"), id}})
                    .toDouble();
            if (reads.database)
                reads.tratamiento[idMedicamento] = cantidad;
            return cantidad;
        } catch (const DatabaseError& e) {
            LogWrite(QStringLiteral(": ERROR: ") + e.text());
            readsFrom.reset(); // read again the next time
            return 0;
        }
    };
    for (const TDosisPtr& dp : r.Doses()) {
        const TDosis& d = *dp;
        // Both lists get an entry for each dose before a "continue" can skip it, so that position
        // i stays dose i of the plan. showBlisterInWork indexes them with the dose number the
        // patient controller reports.
        m_work.rows.push_back(-1);
        m_work.inventario.push_back(0);
        const double earlier = earlierNeeds(id, d.idMedicamento, semana);
        const bool corto =
            control.tested && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlier > d.InventoryPills + 1e-9;
        const QDate cad = patientDoseDate(d.Caducidad);
        const bool caducado = cad.isValid() && cad < limite;
        const QDate fin = patientDoseDate(d.Ttrata_fin);
        if (!d.SPD || d.toma5) {
            // Outside the blister: listed on a double click of the row.
            QVariantMap o{{QStringLiteral("SPD"), QStringLiteral("NO")},
                          {QStringLiteral("Medicamento"), QString::number(d.idMedicamento) + u' ' + d.ProductName},
                          {QStringLiteral("Descripcion"), d.Descripcion},
                          {QStringLiteral("Posologia"), d.PosologiaEtiqueta},
                          {QStringLiteral("Toma5"), d.toma5},
                          {QStringLiteral("ICorrect"), true}};
            if (!d.Ttrata_fin.isEmpty() && fin.isValid() && fin.year() < 2500)
                o[QStringLiteral("TfinTrata")] = d.Ttrata_fin;
            if (d.toma5) {
                o[QStringLiteral("Posologia")] = QString::number(d.TotalPills) + QStringLiteral("  ")
                    + catText("STR_TOMAEXTRA", "TOMA EXTRA") + QStringLiteral(" (") + d.PosologiaEtiqueta + u')';
                o[QStringLiteral("Carga")] = d.TotalPills;
            }
            // The same condition as in PrepararRecargaPaciente: expiry and shortage of a dose
            // outside the blister show only when that setting is 1 or the dose is a toma5.
            // Otherwise it is listed as correct.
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
        // A dose with no pills this week gets no grid row and keeps its -1 in m_work.rows.
        if (d.TotalPills < 1)
            continue;
        // What the treatment line still holds, less what earlier weeks of
        // the run take; nothing for a dose without a known lot.
        double inventario = 0;
        if (d.Lote != QLatin1String("???????")) {
            const double porcion = d.Porcion.toDouble();
            inventario = std::max(0.0, (porcion > 0 ? tratamiento(d.idMedicamento) / porcion : 0.0) - earlier);
        }
        // Kept beside the row number so that a single row can be written again later with the same
        // stock figure.
        m_work.inventario.back() = inventario;
        // Read before the append: the row count now is the number the new row will get.
        m_work.rows.back() = m_recargaGrid.rowCount();
        m_recargaGrid.appendValues(doseGridRow(d, inventario));
    }
    // Without a database nothing was read: nothing to read again either.
    m_work.database = m_dm ? readsFrom : std::optional<DatabaseStamp>(DatabaseStamp{});
    // Both revisions are taken after the last write, so a difference later on means that something
    // else has changed the grids.
    m_work.doses = m_recargaGrid.revision();
    m_work.others = m_otros.revision();
    emit dosesChanged();
}

// Selecting the row fills m_otros as a side effect, and the list of doses outside the blister
// opens only if that left something in it.
void CategoryLoadController::DBGridPacientesDblClick(int row)
{
    if (refuse(RunCommand::ListDoubleClick))
        return;
    selectRow(row);
    if (m_otros.rowCount() > 0 && m_patient->hooks.nonBlisterable)
        m_patient->hooks.nonBlisterable(m_otros, QString());
}

// Opens the stock editor on the medication of a grid row and then judges that patient's weeks
// again. The patient, date and medication are read before the editor opens, because the grids are
// rebuilt afterwards and the row numbers no longer hold.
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
        // The patient's old needs go first. Left in, they would be added to the new ones and every
        // week after the first would seem short.
        for (auto it = m_gastoPorSemana.begin(); it != m_gastoPorSemana.end();)
            it = it->first.first == id ? m_gastoPorSemana.erase(it) : std::next(it);
        // Runs from the last row down, since a removal shifts only the rows behind it, which have
        // been seen already.
        for (int r = m_gasto.rowCount() - 1; r >= 0; --r)
            if (m_gasto.value(r, QStringLiteral("IDPaciente")).toInt() == id)
                m_gasto.remove(r);
        indexNeeds();
        // The weeks are collected and sorted by date before any is planned: the grid may be sorted
        // another way, and the stock test needs the earlier weeks first.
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
    // Puts the cursor back on the medication that was edited, or on the first row if it has gone
    // from the week.
    m_doseRow = back >= 0 ? back : 0;
    emit dosesChanged();
}

void CategoryLoadController::setState(usState s)
{
    m_state = s;
    emit runChanged();
}

QString CategoryLoadController::statusCaption() const
{
    return VistaEstado(m_state, false).caption;
}

// The one place where a run begins or ends, and a repeated call does nothing. Raising m_epoch
// makes timers and waits of the former run recognise that it is over. m_running changes before
// lock is called, so code called from there already sees the new state. The end also drops the
// machine readings and the claim, which belong to one run.
void CategoryLoadController::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    ++m_epoch;
    m_planBasis.reset(); // a run changes the list's states: planned anew after it
    if (!on) {
        m_patient->runChecked.reset();
        releaseMachine(m_machine.data(), this);
    }
    if (lock)
        lock(on);
    emit runChanged();
}

// Starts the run after checks in a fixed order: the list, the date, the posologies, the exchange
// file, the machine, the question to the user and last the claim. Up to that point a failed check
// returns with nothing locked or claimed, so the user can simply try again.
void CategoryLoadController::InicioClick()
{
    if (refuse(RunCommand::Start))
        return;
    m_completados.clear();
    if (!CalcularCargas())
        return;
    if (m_start < today()) {
        fail(catText("ERR_FECHA_INFERIORHOY", "LA FECHA NO PUEDE SER MENOR QUE HOY"));
        return;
    }
    for (int r = 0; r < m_pacientes.rowCount(); ++r) {
        // Only rows that would be loaded are tested. Such a row can still hold an undefined
        // posology: without stock control, a later expired dose puts state 5 over the 8, and that
        // 5 then becomes 0. One such dose stops the whole start.
        if (m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() != 0)
            continue;
        const TRecarga* p = plan(m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt(),
                                 m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate());
        if (p && std::any_of(p->Doses().begin(), p->Doses().end(),
                             [](const TDosisPtr& d) { return d->SPD && !d->toma5 && d->Mode == dm_error_spd; })) {
            fail(catText("ERR_MEDICAMENTOS_MAL_DEFINIDO", "TRATAMIENTO DE MEDICAMENTO MAL DEFINIDO"));
            return;
        }
    }
    // One exchange file for the run. A run that takes up a category already
    // partly loaded never deletes an earlier file: it writes a new one.
    const int semanas = m_weeks.trimmed().toInt();
    const QString folder =
        m_patient->prefs.HDMIDir.trimmed().isEmpty() ? programFolder() : m_patient->prefs.HDMIDir.trimmed();
    QString file = QDir(folder).filePath(NombreFicheroCategoria(m_start, semanas));
    // Taken up again: some week of the run has saved blisters already (a
    // whole week, or a cancelled one's first blisters).
    bool resumed = false;
    try {
        // The saved weeks are read from the database for rows that are not complete, and the
        // search ends at the first hit.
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
            // Cuts ".Qorv", five characters, and tries "_2", "_3" and so on until a name is free.
            // Without a resumed load the old file of the same name is removed instead.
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
        // A true result means the machine cannot load, so the start ends here.
        if (m_patient->ComprobarMaquinaParaCargar(humedad, temperatura))
            return;
        m_humedad = humedad;
        m_temperatura = temperatura;
    }
    m_exchangeFile = file;
    m_patient->runExchangeFile = file;
    if (m_patient->exchangeMode()) {
        // Without a confirm hook the answer counts as no, so an exchange run does not start
        // unasked.
        const bool go = m_patient->hooks.confirm
            && m_patient->hooks.confirm(catText("MSG_INICIO_CARGA_MANUAL_HDMI",
                                                "Este proceso generará un fichero de exportacion tipo Qorv"));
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
    // Set before the run begins, since each blister of it takes its readings from here; setRunning
    // clears it at the end.
    m_patient->runChecked = PatientLoadController::RunStartChecks{m_humedad, m_temperatura};
    setRunning(true);
    // Empty here means that no week has been loaded yet, and nextWeek then skips the wait for the
    // machine to go idle.
    m_current.reset();
    nextWeek();
}

// Waits for the machine to finish the blister before, while the program keeps answering. Returns
// true only if the machine is idle and the run is still the same one; a timeout, a lost machine
// and a run ended meanwhile all give false, so the caller checks m_running to tell them apart.
bool CategoryLoadController::waitForMachineIdle()
{
    // From the second patient-week on the machine must be back at mode 0;
    // the wait is bounded like every machine wait.
    if (!m_machine || m_patient->tipoCarga() == 1 || m_patient->exchangeMode())
        return true;
    const quint64 epoch = m_epoch;
    QDeadlineTimer deadline(m_patient->timing.machineWaitMs);
    // The machine is tested on each round because the events handled in the loop may have taken it
    // away.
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
        // A short pause so that the wait does not keep a processor core busy.
        QThread::msleep(10);
    }
    return m_machine && m_machine->Mode() == dm_init && epoch == m_epoch;
}

// Takes the first row with code 0 and hands it to the patient controller. The search starts from
// the top each time: finished and passed-over rows have other codes by then, so no position needs
// to be remembered between calls. It ends the run when no row is left.
void CategoryLoadController::nextWeek()
{
    if (!m_running)
        return;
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
            m_pacientes.setValue(r, QStringLiteral("Estado"),
                                 catText("MSG_SEMANA_INCOMPLETA", "Incompleta")
                                     + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
            // Code 255 takes the row out of this search and of the later ones, so it is passed
            // over once and not met again.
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
        // The run may have been ended while waiting; then whoever ended it has already set the
        // state, and there is no error to show.
        if (m_running) {
            fail(catText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
            setRunning(false);
            setState(usCanceled);
        }
        return;
    }
    if (!m_running)
        return;
    // Set before the patient controller is called: its signals come back to showBlisterInWork and
    // onPatientRunChanged, which find their row through this.
    m_current = std::make_pair(id, fecha);
    m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCargando", "Cargando"));
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 1);
    m_selected = row;
    emit rowsChanged();
    LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2").arg(id).arg(fecha.toString(Qt::ISODate)));
    if (!m_patient->takePatientWeek(id, fecha)) {
        setRunning(false);
        return;
    }
    // Also set before the start, because onPatientRunChanged ignores signals while it is false.
    m_weekActive = true;
    setState(usStarted);
    m_patient->InicioClick();
    // A start that is refused may leave the run inactive without a signal, and the category would
    // then wait for ever. If a signal has already been handled, m_weekActive is false and this
    // call does nothing.
    if (!m_patient->run().active())
        onPatientRunChanged();
}

// Listens to each change of the patient controller but acts once per week, when its run is no
// longer active. A completed week leads to the next one after a pause, or to a stop if one was
// asked for; anything else ends the whole run.
void CategoryLoadController::onPatientRunChanged()
{
    if (!m_running || !m_weekActive || m_patient->run().active() || !m_current)
        return;
    // Cleared at once, so that a further signal raised by the steps below cannot settle the same
    // week twice.
    m_weekActive = false;
    const auto [id, fecha] = *m_current;
    const int row = rowOf(id, fecha);
    // What is saved in the database decides, not how the patient's run ended: a week cancelled
    // after its last blister was saved still counts as completed.
    const bool done = m_dm && SemanaGuardada(*m_dm, id, fecha).complete();
    if (done) {
        if (row >= 0) {
            m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
            m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
        }
        // One entry per week, so a patient with several weeks appears several times; endRun sorts
        // that out for the chart.
        m_completados << id;
        setState(usCompleted);
        emit rowsChanged();
        if (m_stopRequested) {
            stopBetweenWeeks();
            return;
        }
        // If the run is stopped, or a new one begun, during the pause, the number differs and the
        // timer does nothing. Without it, an old timer could push a second week into a new run.
        const quint64 epoch = m_epoch;
        QTimer::singleShot(betweenWeeksMs, this, [this, epoch] {
            if (epoch == m_epoch)
                nextWeek();
        });
        return;
    }
    // Cancelled, refused or left: the week is pending again and the run stops.
    if (row >= 0) {
        // Back to code 0, so that the next start can take the week up again.
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoPendiente", "Pendiente"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 0);
    }
    setRunning(false);
    setState(usCanceled);
    emit rowsChanged();
}

// Reached when no row with code 0 is left, even if some were passed over or could not be loaded.
// The machine is released before the chart is worked out and the closing message is shown.
void CategoryLoadController::endRun()
{
    setRunning(false);
    m_current.reset();
    setState(usCompleted);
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
        // An empty chart is not opened, which also covers a calculation that failed before it
        // added a row.
        if (chart.rowCount() > 0)
            marChart(chart);
    }
    if (m_patient->exchangeMode() && m_patient->hooks.warning)
        m_patient->hooks.warning(catText("MSG_FIN_CARGA_MANUAL", "Carga Realizada Completamente"));
    LogWrite(QStringLiteral(": CATEGORIA: run ended, %1 patient-weeks completed").arg(m_completados.size()));
}

// What cancelling does depends on where the patient's run stands. With nothing on the machine the
// run stops at once; with a blister under way, m_stopRequested is set and onPatientRunChanged
// carries out the stop when the week ends. A "no" to the question leaves the run as it was.
void CategoryLoadController::Cancelar1Click()
{
    if (refuse(RunCommand::Stop))
        return;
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
        // The question may stay open while the pause timer fires and the next week begins. The
        // stop is done here only if the same run is still between weeks when the answer comes.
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
        // Remembered even if the patient's run is already over, so that a week which turns out
        // complete is not followed by another.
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
        // Set before the call below: if that ends the patient's run, onPatientRunChanged already
        // has to find it.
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

// Ends a run with no blister under way. Only rows with code 0 count as left, so weeks with a
// problem or passed over are not in the number. The run is closed before the warning appears, and
// the screen is therefore unlocked while the user reads it.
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

// Returns false if the patient controller will not let go of its blister, and then nothing here
// has been changed and the run goes on. Otherwise the run ends without a message.
bool CategoryLoadController::Salir()
{
    if (m_patient->run().active()) {
        if (!m_patient->Salir())
            return false;
    }
    m_weekActive = false;
    setRunning(false);
    // setRunning does nothing when no category run was on, so the lock is lifted here as well;
    // after a run this only repeats it.
    if (lock)
        lock(false);
    return true;
}

} // namespace qorv
