#pragma once
// The load of a whole category (a care home or ward) without widgets: every
// active patient's weekly blisters for one or more weeks, planned as a list
// of patient-weeks, then filled one patient-week after the other.
//
// A category run is the patient load's run with a list in front: each
// pending patient-week is handed, by value (patient and week start), to the
// patient load controller (PatientLoad.h), which plans it, cuts it into
// blisters, captures each blister when its first order goes out, fills,
// saves, labels it, and keeps a blister whose save failed. So every blister
// of a category is filled and saved by the same code as a patient's, under
// the same run state and command table; this class only chooses the next
// patient-week, waits for the machine between them (bounded), and marks the
// week done by its patient and date, never by a row position.
//
// A week is "Completado" only when each of its blisters is saved: the saved
// loads' Notas "n/N" tell. A week some of whose blisters are saved is taken
// up again by the run that saved them (its controller remembers what is in
// them); a program started anew shows it as incomplete and passes over it,
// so no blister is filled or taken from stock twice.
#include "data/LoadSaveSettings.h"
#include "data/MemTable.h"
#include "loading/patient/PatientLoad.h"
#include "loading/patient/PatientLoadRules.h"
#include "loading/shared/LoadPeriodStore.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace qorv {

class TDM;
class TDispenserTCP;

// The code of a planned dose's mode in the patient-week list: 0 pending
// (the only code a run loads), 1 charging, 2 completed, 3 short of stock, 4
// posology not defined, 255 any other. Without stock control (IConInven 0)
// short stock is pending.
int CodigoEstadoDosis(enum_DispenserMode mode, bool conInventario);

// The saved loads of a patient-week: how many blisters of how many. A load
// saved without "n/N" notes counts as the whole week.
struct SavedWeek {
    int saved = 0;
    int total = 0;
    bool complete() const { return total > 0 && saved >= total; }
};
SavedWeek SemanaGuardada(TDM& dm, int idPaciente, const QDate& fecha);

// The name of a run's exchange file: "-" start "-" last day ".Qorv".
QString NombreFicheroCategoria(const QDate& inicio, int semanas);

// The category run's own life, apart from the blister's (the patient run
// keeps that): whether a run is on, a patient-week in course, the next one
// held while a question about stopping is open, a stop or a leave asked.
enum class CategoryRunState {
    Idle, // no run: the list may be planned
    BetweenWeeks, // nothing on the machine; the next patient-week after the pause
    NextWeekHeld, // the next patient-week was due under an open question: it waits for the answer
    WeekInCourse, // a patient-week handed to the patient run
    StopAfterWeek, // "Cancelar" taken: the week in course ends, and no other goes out
    StopHeld, // "Cancelar" taken under the question: the run ends once it closes
    Leaving, // the screen left: the week in course ends as on "Cancelar", then the screen goes
};

// What happens to a category run. Each is a row of the run's table.
enum class CategoryRunEvent {
    Start, // "INICIO" passed its checks: the machine is the run's
    WeekBegun, // a patient-week handed to the patient run
    WeekDone, // every blister of the week stored
    WeekLeftOut, // the week stored or in course elsewhere, its patient deleted: left to them
    WeekCancelled, // the week ended before it was whole (cancelled, refused, left): the run ends
    NextWeekHeld, // the next patient-week is due while a question is open
    QuestionClosed, // that question answered: what it held goes on
    Stop, // "Cancelar" answered yes
    Leave, // leaving answered yes with a blister on the machine: its end is awaited
    Left, // the screen goes now (nothing on the machine, or the blister handed to the note)
    Failed, // the run cannot go on (the machine not waiting, the database): it ends cancelled
    WeekRefused, // the patient run refused the week (and said why): the run ends
    Finished, // no patient-week left
    StoredAfterRun, // a blister of an ended run stored (a close that followed its cancel)
    Planned, // the list planned anew
};

// One row's outcome: the next state, the state line shown from then on
// (none: as it was), and whether the run ended as a stop asked, with what is
// left to be said.
struct CategoryRunStep {
    CategoryRunState next = CategoryRunState::Idle;
    std::optional<usState> shown;
    bool stopped = false;
};
// The run's table: what `event` does in `state`; none when the event has no
// place there (it is refused and changes nothing).
std::optional<CategoryRunStep> categoryRunStep(CategoryRunState state, CategoryRunEvent event);
const char* categoryRunStateName(CategoryRunState state);
const char* categoryRunEventName(CategoryRunEvent event);

// What the category load screen keeps in the program's own INI, section
// PREFERENCES, from one opening to the next.
struct CategoryLoadMemory {
    int orderColumn = 0; // ORDCOLCARCAT: patients by reference (0) or name (1)
    bool descending = false; // ORDTCOLCARCAT 1
    bool calcAtStart = true; // ICalcCarga: plan on opening ("Calcular cargas al inicio")
    static CategoryLoadMemory read();
    bool write() const;
};

class CategoryLoadController : public QObject {
    Q_OBJECT
public:
    CategoryLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent = nullptr);
    ~CategoryLoadController() override;

    // The blister machinery, its hooks, timing and preferences: set them
    // there (the category screen shows its dose grid and panels too).
    PatientLoadController& patientLoad() { return *m_patient; }
    const PatientLoadController& patientLoad() const { return *m_patient; }

    // Hooks of the category itself.
    std::function<void(bool locked)> lock; // the category menu and the main window's load menus
    // In the United Kingdom: the weekly administration chart of the patients
    // completed in the run, from the run's start date, when it has rows
    // (layout CreateMarChart), to print.
    std::function<void(const MemTable& chart)> marChart;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    int betweenWeeksMs = 4000;
    // The planning's progress: `done` of `total` patient-weeks (one step per
    // patient and week asked for); total 0 when the planning ends.
    std::function<void(int done, int total)> progress;

    // --- What is planned -----------------------------------------------------------------------------
    void setCategory(const QString& code, const QString& description);
    QString categoryCode() const { return m_categoria; }
    QString categoryDescription() const { return m_descripcion; }
    // One-patient mode (country "9", from the patient menu): that patient
    // only, from his own next date, four weeks.
    void setOnePatient(int idPaciente);
    bool onePatient() const { return m_onePatient != 0; }
    // The start date and weeks fields; refused (with why) during a run.
    bool setStart(const QDate& d);
    QDate start() const { return m_start; }
    bool setWeeks(const QString& weeks);
    QString weeks() const { return m_weeks; }
    // Patient order: 0 reference, 1 name; descending or not.
    bool setOrder(int column, bool descending);
    int orderColumn() const { return m_ordenColumna; }
    bool orderDescending() const { return m_ordenDesc; }

    // FormShow: the start date (the category's next, or the patient's own)
    // and the list of earlier start dates.
    void FormShow();
    // The remembered order and choice, applied on opening and kept on closing.
    void applyMemory(const CategoryLoadMemory& m);
    CategoryLoadMemory memory() const;
    bool calcAtStart = true;
    // A plan was made since the screen opened ("INICIO" is offered then).
    bool planned() const { return m_planned; }
    QList<QDate> previousStarts() const { return m_anteriores; }
    // Plans every patient-week; refused during a run, ignored while planning.
    bool CalcularCargas();
    // The weeks field's change, the date's change, Enter, "Nueva".
    void NSemChange(const QString& weeks);
    void EnterKey() { CalcularCargas(); }
    void Nueva1Click();

    // A previous start date chosen in "CARGAS ANTERIORES": the start, one
    // week when the weeks field holds none, and the plan again.
    bool choosePreviousStart(const QDate& d);

    MemTable& CDSPacientes() { return m_pacientes; }
    // The dose grid: the plan of the selected patient-week or, during a
    // run, the blister in the machine.
    MemTable& CDSRecarga() { return m_recargaGrid; }
    // The dose grid's blister number is shown only for a patient whose
    // blisters hold a limited number of medications (NumMediporBlister set
    // and not 0): otherwise every dose goes into the one blister.
    bool blisterNumberShown() const { return m_blisterNumberShown; }
    // The selected patient-week's doses outside the blister (not
    // blisterable, or the extra take).
    MemTable& CDSOtros() { return m_otros; }
    MemTable& CDSGastoCarga() { return m_gasto; }
    // The plan of a patient-week, null when it has none.
    const TRecarga* plan(int idPaciente, const QDate& fecha) const;
    // A click on a row shows its doses (a row in work or done shows none).
    void selectRow(int row);
    int selectedRow() const { return m_selected; }
    // The patient grid's title clicked: the sort on that field toggles
    // (ascending first), refused while a blister is in progress. False
    // for a field the grid does not sort on.
    bool sortByTitle(const QString& field);
    QString sortField() const { return m_sortField; }
    // A double click on a patient-week: its doses outside the blister, when
    // it has any.
    void DBGridPacientesDblClick(int row);
    // A double click on a dose: the patient's stock of its medication, then
    // every week of that patient planned again, back on that medication.
    void DBGrid1DblClick(int row);
    // The dose row to show as current (after a stock edit, the edited
    // medication's).
    int doseRow() const { return m_doseRow; }
    // The user's profile (2 may not change stock from here).
    int profile = -1;

    // --- The run -----------------------------------------------------------------------------------------
    RunVerdict allows(RunCommand command) const;
    bool running() const { return m_run != CategoryRunState::Idle; }
    CategoryRunState runState() const { return m_run; }
    // "Cancelar" (or leaving) was taken during this run: no further blister
    // goes out.
    bool stopRequested() const;
    // Left with a blister on the machine: the screen goes on leaveReady().
    bool leaving() const { return m_run == CategoryRunState::Leaving; }
    usState UI_Status() const { return m_state; }
    QString statusCaption() const;
    void InicioClick();
    void Cancelar1Click();
    // Leaving the screen: true when it may go now. With a run on, the answer
    // takes the road of "Cancelar": the next patient-week is held under the
    // question, the machine told, and the blister kept until it answers;
    // false then, and leaveReady() once the blister's end is known.
    bool Salir();
    // The session ends: leaving's road with nobody there to answer (the
    // blister on the machine cancelled as on yes). True when the screen may
    // go now; otherwise leaveReady() as after Salir(), or once the blister
    // is handed to this workstation's note when the machine gives no word.
    bool leaveUnasked();
    // The exit button and "Cerrar" with no blister running: the warning
    // when the shown patient-week lacks pills (true when it was shown).
    bool AvisarPastillasAlSalir();
    // The patient-week in work, by value.
    std::optional<std::pair<int, QDate>> current() const { return m_current; }
    QList<int> completedPatients() const { return m_completados; }
    QString exchangeFile() const { return m_exchangeFile; }
    QString lastError() const { return m_lastError; }
    // What the run has said since its "INICIO" without a box to answer (a
    // week stored or in course elsewhere, a patient deleted meanwhile): its
    // row says so too, and the run went on.
    QStringList toldInRun() const { return m_told; }

signals:
    void rowsChanged();
    void dosesChanged();
    void runChanged();
    // `text` said, with no box: the screen shows it in its state line.
    void told(const QString& text);
    // Left with a blister on the machine: its end is known, the screen goes.
    void leaveReady();

private:
    bool refuse(RunCommand command);
    void fail(const QString& text);
    void warn(const QString& text);
    // Said while a run starts or goes on, never in a box it would wait on:
    // the log (say), the screen's state line (tell).
    void say(const QString& text);
    void tell(const QString& text);
    void MostrarDosis(const TRecarga& r, int idPaciente, const QDate& fecha, int semana);
    void showBlisterInWork();
    // The dose grid's row of a dose, given what the treatment line holds.
    std::vector<QVariant> doseGridRow(const TDosis& d, double inventario) const;
    // The cells of that row a machine report changes (what is still to
    // load, the state, whether it is right and loaded), in this order.
    std::array<QVariant, 4> doseGridState(const TDosis& d) const;
    // The run ended as a stop asked, between patient-weeks (nothing on the
    // machine): what is left is said.
    void tellStopped();
    // After a patient-week ended (stored here or elsewhere): the week's end
    // taken by the run's table, then the next week after the pause.
    void goOnAfterWeek(CategoryRunEvent ended);
    bool PrepararRecargaPaciente(int row, int idPaciente, const QDate& fecha, int semana);
    void addNeeds(int idPaciente, int semana, const TRecarga& plan);
    void indexNeeds(); // m_gastoFila again, after rows of CDSGastoCarga were taken out
    double earlierNeeds(int idPaciente, int idMedicamento, int semana) const;
    int rowOf(int idPaciente, const QDate& fecha) const;
    void sortRows();
    // The run's table applied: false (logged, nothing changed) when
    // `event` has no place in the run's state.
    bool step(CategoryRunEvent event);
    // What a run's start or end changes beyond its state.
    void runToggled(bool on);
    bool weekInCourse() const;
    // The question about stopping or leaving is closed: a week it held goes
    // on, or the stop taken under it ends the run.
    void questionClosed();
    void nextWeek();
    void onPatientRunChanged();
    // The row of a patient-week stored at another workstation since it was
    // planned: "Cargada en otro puesto". The pharmacist's message.
    QString weekLoadedElsewhere(int row, const std::vector<StoredLoad>& cargas);
    // The row of a patient-week as its stored blisters make it: completed,
    // or incomplete with how many of how many.
    void showSavedWeek(int idPaciente, const QDate& fecha);
    bool waitForMachineIdle();
    void endRun();
    QDate nextDateOfPatient(int idPaciente) const;

    TDM* m_dm = nullptr;
    QPointer<TDispenserTCP> m_machine;
    std::unique_ptr<PatientLoadController> m_patient;
    QString m_categoria, m_descripcion;
    int m_onePatient = 0;
    QDate m_start;
    QString m_weeks = QStringLiteral("1");
    int m_ordenColumna = 0;
    bool m_ordenDesc = false;
    QList<QDate> m_anteriores;
    MemTable m_pacientes, m_recargaGrid, m_otros, m_gasto;
    std::vector<int> m_gridSlots; // the dose grid's field of each value a row puts
    int m_pacienteIdField = -1, m_pacienteFechaField = -1; // the week grid's, checked at every report
    QString m_sortField = QStringLiteral("RefPaciente");
    // What each week plans of a patient's medication (CDSGastoCarga by key).
    std::map<std::pair<int, int>, std::map<int, double>> m_gastoPorSemana;
    // The row of CDSGastoCarga of each (patient, medication, week).
    std::map<std::tuple<int, int, int>, int> m_gastoFila;
    std::map<std::pair<int, qint64>, std::unique_ptr<TRecarga>> m_plans; // (patient, week start) -> plan
    // (patient, week start) -> the loads covering that week when it was
    // planned: one stored since at another workstation keeps the week out.
    std::map<std::pair<int, qint64>, std::set<int>> m_cargasVistas;
    int m_selected = -1;
    int m_doseRow = 0;
    // Rows this connection changed, commits of any other connection, and
    // the schema: the same stamp twice means nothing in the database was
    // written in between.
    struct DatabaseStamp {
        qint64 changes = -1, dataVersion = -1, schemaVersion = -1;
        bool operator==(const DatabaseStamp&) const = default;
    };
    // The dose grid as last built whole for a patient-week: the grid row of
    // each dose of its load (-1: not in the grid) and the treatment line's
    // holding it showed, read once for the whole grid.
    struct WorkGrid {
        bool valid = false; // built for the blister in work, and still what it shows
        int idPaciente = 0;
        QDate fecha;
        int semana = 0;
        bool managed = true, tested = true;
        std::vector<int> rows;
        std::vector<double> inventario;
        // Each dose as its row was last built whole, and the loading by lot
        // then: a report that changed only its count and state rewrites those
        // cells alone.
        std::vector<TDosis> built;
        int carporLote = 0;
        // The database as its reads found it (none: not known), and the
        // grids' revisions once written.
        std::optional<DatabaseStamp> database;
        quint64 doses = 0, others = 0;
    } m_work;
    // What the last whole plan of the list was made from. Planning again
    // with all of it unchanged (not a row of the database written by anyone,
    // the same period, day, preferences and run memory) keeps that plan;
    // any difference, or anything done to the list since, plans anew.
    DatabaseStamp databaseStamp() const;
    struct PlanBasis {
        DatabaseStamp database;
        QDate start, today;
        QString weeks, categoria;
        int onePatient = 0;
        LoadSettings settings;
        int desInvenNoSPD = 0;
        int savedBlisters = 0;
        QString period;
        bool operator==(const PlanBasis&) const = default;
    };
    PlanBasis planBasis() const;
    std::optional<PlanBasis> m_planBasis;
    // What the dose grid read of the database for one patient (how his
    // stock is kept, what each treatment line holds), read again once
    // anything in the database is written: the grid is built again several
    // times for each blister.
    struct GridReads {
        std::optional<DatabaseStamp> database;
        int idPaciente = 0;
        bool managed = true, tested = true;
        bool blisterNumber = false;
        std::map<int, double> tratamiento;
    } m_gridReads;
    bool m_blisterNumberShown = false;
    bool m_planning = false;
    QStringList m_lineasNoPlanificadas; // the lines the last plan left out, patient by patient
    bool m_planned = false;
    CategoryRunState m_run = CategoryRunState::Idle;
    int m_asking = 0; // a question about stopping or leaving is open
    quint64 m_epoch = 0;
    usState m_state = usLoaded;
    std::optional<std::pair<int, QDate>> m_current;
    QList<int> m_completados;
    QString m_exchangeFile;
    QString m_lastError;
    QStringList m_told;
    // The corrected readings of the last start check since the screen opened.
    int m_humedad = 0, m_temperatura = 0;
};

} // namespace qorv
