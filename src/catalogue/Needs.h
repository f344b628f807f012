#pragma once
// The needs screen's work, without widgets: the active patients of a
// category, what their next weekly loads need and what their stock does not
// cover (per medication, per patient, per group), handing out the boxes of
// a received pack to the patients that miss the medication, the list of what
// was handed out, a pack added for one patient in workshop mode, and the six
// printed lists. The screen shows these tables and forwards its clicks.
#include "base/SharedChecks.h"
#include "data/LoadPlanningTypes.h"
#include "data/MemTable.h"
#include "labels/NeedsReports.h"
#include "labels/Page.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qorv {

class TDM;

struct NeedsSettings {
    bool gestionarInventario = true; // iGestionarInventario: the hand-out panels
    int iDatMedOb = 1; // lot and expiry of a received pack required
    bool modoTodo = false; // workshop mode: groups, add a pack, the analysis menu
    int pais = 0;
    bool grupoDeGrupos = false; // IGrupoHomogeneo = 1
    bool edicionCompleta = true;
    static NeedsSettings fromPreferences();
};

// The control a refusal puts the focus on.
enum class NeedsField { None, NSem, FInicio, Codigo, CodigoR, Lote, Caducidad, Cajas };

struct NeedsCheck {
    bool ok = true;
    QString message;
    NeedsField focus = NeedsField::None;
    static NeedsCheck refuse(const QString& m, NeedsField f) { return {false, m, f}; }
};

// The received pack as the distribution panel holds it.
struct RepartoInput {
    QString codigo; // edtCodigo: the missing medication chosen
    QString medicamento; // edtMedicamento
    QString codigoR; // EDTCodigoR: the medication received
    QString lote; // edtLote
    QDate caducidad; // edtCaducidad; null when it shows nothing
    bool caducidadIlegible = false; // edtCaducidad holds a text that is no date
    QString cajas; // Edtcajas
};

// A pack taken for one patient in workshop mode (what the picker answered).
struct EnvasePaciente {
    QString code; // the medication (or active ingredient) picked
    QString realCode; // the pack's medication
    QString lot;
    QString serial;
    QString expiry; // dd/MM/yyyy
};

class NeedsController {
public:
    explicit NeedsController(TDM& dm, NeedsSettings settings = NeedsSettings::fromPreferences(),
                             QDate today = QDate::currentDate());

    TDM& dm() const { return m_dm; }
    const NeedsSettings& settings() const { return m_settings; }
    void setToday(const QDate& d) { m_today = d; }

    // The tables the screen shows and prints (the needs routines' layouts).
    MemTable pacientes{QStringLiteral("CDSPacientes")};
    MemTable inventario{QStringLiteral("CDSInventario")};
    MemTable carga{QStringLiteral("CDSCarga")};
    MemTable cargaResumen{QStringLiteral("CDSCargaResumen")};
    MemTable pedir{QStringLiteral("CDSPedir")};
    MemTable medicamentos{QStringLiteral("CDSMedicamentos")};
    MemTable medicamentosNecesitan{QStringLiteral("CDSMedicamentosNecesitan")};
    MemTable gruposNecesitan{QStringLiteral("CDSGruposNecesitan")};
    MemTable mediPaciente{QStringLiteral("CDSMediPaciente")};
    // What was handed out while the screen is open; recomputing keeps it.
    MemTable invenReparto{QStringLiteral("CDSInvenReparto")};

    RepartoInput reparto;
    // Lines the planner could not plan, or could not count, in the last
    // computation: they add no need, so the screen names them.
    std::vector<PlanProblem> problemas;

    // The print links the computation shows.
    bool lcargaVisible = false, lfaltaVisible = false, label20Visible = false, limprimirVisible = false;

    // The patient grid's sort and the print counter the planned-loads and
    // missing-stock lists are given.
    int colsort = 1;
    int colsorttype = 0;
    int nindex = 0;

    // Showing: every table empty, the categories read, all active patients.
    void abrir();
    // Every category, the entry of patients without one first (code 0).
    const QList<TCodigos>& categorias() const;
    // The active patients of the category at `index` of categorias(); -1:
    // none chosen, every active patient.
    void cargarPacientes(int index);
    void seleccionarTodos(bool selected);
    void alternarSeleccion(int row);

    // "CALCULAR": weeks and start date as the screen shows them (an empty
    // date: the day after each patient's last load).
    NeedsCheck calcular(const QString& semanas, const QString& fechaInicio);
    // A row of the missing medication grid: its patients into mediPaciente.
    void elegirMedicamento(int row);

    // The received-code box was left, or the machine read a code: a long
    // scan fills code, lot and expiry; a short one is the code.
    void leerCodigoRecibido(const QString& text);
    // ValidarReparto: the first failing check of the distribution inputs.
    NeedsCheck ValidarReparto();
    // The received medication is in the catalogue but its data are not
    // complete: the screen asks for them (true when saved).
    std::function<bool(int idMedicamento)> completarMedicamento;
    // "REPARTIR": checks, then one stock row per box handed out, the
    // treatment lines' summaries and an access-log row per patient served,
    // all in one transaction; then recomputes.
    NeedsCheck repartir();
    void limpiarReparto();

    // "IMPRIMIR" of the distribution panel: the list becomes the boxes
    // handed out since `desde` (kind 1 rows of the stock).
    void listadoAsignaciones(const QDate& desde);
    // "INICIALIZAR": empties the list; the stock is not touched.
    void inicializar();

    // Workshop mode: a pack for the patient at `row` of mediPaciente, of
    // the medication chosen in the grid. `homogeneo` decides, when the pack
    // is another medication of the group, under which one it is recorded:
    // 0 the missing (treatment) medication, 1 or 2 the pack's own; no
    // answer: nothing is written. Recomputes when a row was written.
    NeedsCheck
    anadirEnvase(int row, const EnvasePaciente& envase,
                 const std::function<std::optional<int>(int paciente, int tratamiento, int envase)>& homogeneo);

    // The six lists (callers print only those whose table has rows).
    labels::NeedsReportOptions reportOptions() const;
    labels::Document imprimirCargas();
    labels::Document imprimirFaltas();
    labels::Document imprimirPedir() const;
    labels::Document imprimirNecesarios() const;
    labels::Document imprimirGrupos() const;
    labels::Document imprimirReparto() const;
    // The groups list follows the needed list in workshop mode.
    bool gruposImprimibles() const { return m_settings.modoTodo && gruposNecesitan.rowCount() > 0; }

private:
    void vaciarTablas();
    std::optional<int> medicamentoCatalogo(const QString& code) const;

    TDM& m_dm;
    NeedsSettings m_settings;
    QDate m_today;
    QList<TCodigos> m_categorias;
    // What the last computation was asked, for the recomputation after a
    // hand-out or a pack.
    int m_ultimasSemanas = 1;
    QString m_ultimoInicio;
};

} // namespace qorv
