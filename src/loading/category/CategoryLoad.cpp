#include "loading/category/CategoryLoad.h"

#include "data/SqliteStatement.h"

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
#include "machine/DispenserTcp.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <iterator>

namespace qorv {

int CodigoEstadoDosis(enum_DispenserMode mode, bool conInventario)
{
    switch (int(mode)) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return conInventario ? 3 : 0;
    case 8:
        return 4;
    case 0:
    case 1:
    case 4:
    case 7:
        return 0;
    default:
        return 255;
    }
}

SavedWeek SemanaGuardada(TDM& dm, int idPaciente, const QDate& fecha)
{
    SavedWeek w;
    // Asked for every patient-week a run plans, opens and saves: the
    // statement is kept.
    SqliteStatement q = SqliteStatement::kept(
        dm.mainDb(), QStringLiteral("SELECT Notas FROM Recarga WHERE idPaciente = ? AND FechaInicio = ?"));
    q.bind(0, idPaciente);
    q.bind(1, QVariant(fecha));
    QSet<int> numbers;
    bool any = false;
    while (q.next()) {
        any = true;
        const QString notas = q.toText(0).trimmed();
        const int slash = notas.indexOf(u'/');
        bool okN = false, okT = false;
        const int n = slash > 0 ? notas.left(slash).toInt(&okN) : 0;
        const int t = slash > 0 ? notas.mid(slash + 1).toInt(&okT) : 0;
        if (!okN || !okT || n < 1 || t < 1) {
            // A load saved otherwise (one blister, or closed by hand) is the week.
            q.reset();
            return SavedWeek{1, 1};
        }
        numbers.insert(n);
        w.total = std::max(w.total, t);
    }
    if (any)
        w.saved = int(numbers.size());
    return w;
}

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

CategoryLoadMemory CategoryLoadMemory::read()
{
    CategoryLoadMemory m;
    m.orderColumn = categoryLoadKey("ORDCOLCARCAT", "0").readInt() == 1 ? 1 : 0;
    m.descending = categoryLoadKey("ORDTCOLCARCAT", "0").readInt() == 1;
    m.calcAtStart = categoryLoadKey("ICalcCarga", "1").readInt() == 1;
    return m;
}

bool CategoryLoadMemory::write() const
{
    return categoryLoadKey("ORDCOLCARCAT", "0").write(orderColumn)
        && categoryLoadKey("ORDTCOLCARCAT", "0").write(descending ? 1 : 0)
        && categoryLoadKey("ICalcCarga", "1").write(calcAtStart ? 1 : 0);
}

void CategoryLoadController::applyMemory(const CategoryLoadMemory& m)
{
    m_ordenColumna = m.orderColumn;
    m_ordenDesc = m.descending;
    m_sortField = m_ordenColumna == 1 ? QStringLiteral("Nombre") : QStringLiteral("RefPaciente");
    calcAtStart = m.calcAtStart;
}

CategoryLoadMemory CategoryLoadController::memory() const
{
    return {m_ordenColumna, m_ordenDesc, calcAtStart};
}

CategoryLoadController::CategoryLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent)
    : QObject(parent)
    , m_dm(dm)
    , m_machine(machine)
    , m_patient(std::make_unique<PatientLoadController>(dm, machine))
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
    m_pacienteIdField = m_pacientes.fieldIndex(QStringLiteral("IdPaciente"));
    m_pacienteFechaField = m_pacientes.fieldIndex(QStringLiteral("FechaCarga"));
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
    // Left with a blister on the machine: the patient load says when its
    // end is known (the week's end has ended the run by then).
    connect(m_patient.get(), &PatientLoadController::leaveReady, this, &CategoryLoadController::leaveReady);
    // A blister saved for a week the run is not filling now (the machine
    // closed one it had been told to cancel): that week's row shows what
    // is stored of it.
    connect(m_patient.get(), &PatientLoadController::blisterSaved, this, [this](int id) {
        const CapturedPatientBlister* b = m_patient->run().blister();
        if (!b)
            return;
        // Stored here: that week's loads as seen include it, so that it is
        // never taken for one stored at another workstation.
        m_cargasVistas[{b->idPaciente, b->desde.toJulianDay()}].insert(id);
        const int row = rowOf(b->idPaciente, b->desde);
        if (weekInCourse() && m_current && *m_current == std::make_pair(b->idPaciente, b->desde))
            return;
        showSavedWeek(b->idPaciente, b->desde);
        // After the run (a close that followed a confirmed cancel): the
        // week's medicines read as that blister left them, their stock as
        // stored now, and the screen as completed rather than cancelled.
        if (running() || row < 0)
            return;
        m_selected = row;
        MostrarDosis(b->carga, b->idPaciente, b->desde, m_pacientes.value(row, QStringLiteral("Semana")).toInt());
        if (m_pacientes.value(row, QStringLiteral("EstadoCode")).toInt() == 2)
            step(CategoryRunEvent::StoredAfterRun);
    });
    // The category's run holds the machine, not each patient-week's.
    m_patient->machineRunOwner = this;
    // A week the week rule refuses as its blister starts or is stored is
    // left out and said, never in a box the run waits on: the run goes on
    // with the next patient-week (onPatientRunChanged).
    m_patient->weekLeftOut = [this](const QString& text) { tell(text); };
    // Its menu names the finish "Generar Etiquetas"; it programs no
    // reminder device.
    m_patient->finishNowCaption = QStringLiteral("Generar Etiquetas");
    m_patient->programsReminder = false;
    // The patient controller's own lock follows the blister; the category
    // holds the lock from "INICIO" to the end of the run.
    m_patient->hooks.lock = [this](bool on) {
        if (!on && running())
            return;
        if (lock)
            lock(on);
    };
    // During a run the dose grid is the blister in the machine, as the
    // machine's reports change it.
    connect(m_patient.get(), &PatientLoadController::dosesChanged, this, &CategoryLoadController::showBlisterInWork);
}

CategoryLoadController::~CategoryLoadController()
{
    releaseMachine(m_machine.data(), this);
    // The patient load goes first, while this controller is whole: what it
    // does on its way out (a blister on the machine left to the note) must
    // not call back into a half-destroyed run.
    disconnect(m_patient.get(), nullptr, this, nullptr);
    m_patient->hooks.lock = {};
    m_patient->weekLeftOut = {};
    m_patient.reset();
}

void CategoryLoadController::fail(const QString& text)
{
    m_lastError = text;
    LogWrite(QStringLiteral(": F_ERROR: ") + text);
    if (m_patient->hooks.error)
        m_patient->hooks.error(text);
}

void CategoryLoadController::say(const QString& text)
{
    LogWrite(QStringLiteral(": CATEGORIA: ") + text);
    tell(text);
}

void CategoryLoadController::tell(const QString& text)
{
    m_lastError = text;
    m_told << text;
    emit told(text);
}

void CategoryLoadController::warn(const QString& text)
{
    LogWrite(QStringLiteral(": F_WARNING: ") + text);
    if (m_patient->hooks.warning)
        m_patient->hooks.warning(text);
}

RunVerdict CategoryLoadController::allows(RunCommand command) const
{
    if (running()) {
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
            if (stopRequested() && m_patient->run().state() != RunState::Filling)
                return {false,
                        catText("ERR_CARGA_YA_CANCELADA",
                                "LA CARGA YA SE ESTA CANCELANDO: SE DETENDRA AL TERMINAR EL BLISTER EN CURSO")};
            return {};
        case RunCommand::Leave:
            return {};
        default:
            break;
        }
    }
    return m_patient->allows(command);
}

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

void CategoryLoadController::setOnePatient(int idPaciente)
{
    m_onePatient = idPaciente;
}

bool CategoryLoadController::setStart(const QDate& d)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_start = d;
    return true;
}

bool CategoryLoadController::setWeeks(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_weeks = weeks;
    return true;
}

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
    m_pacientes.setIndex({QStringLiteral("Orden")});
}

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

} // namespace qorv

#include "moc_CategoryLoad.cpp"
