#pragma once
// The label layout dispatch: which layout prints a load's labels, and the
// printing of them.
//
// The choice (chooseLayout) is a pure function of the country, the load's
// take, workshop mode, the load-type preference and the template (the
// patient's, else the pharmacy's) with the id of a stored design. Layouts
// are found by routine name in a registry (registerLayout): the layouts
// that exist register themselves; a template whose layout is not built yet
// is reported to the user by name and never printed as something else.
//
// Every print path either prints and then writes one access-log row, or
// prints nothing, writes nothing and tells the user why (a load that does
// not exist, a refused template, a layout not available, a layout that
// refuses, an output that fails).
#include "labels/LabelContext.h"
#include "labels/LabelLayouts.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"

#include <functional>
#include <optional>

namespace qorv {
class TDM;
}

namespace qorv::labels {

// How a layout routine is called (the trailing arguments of the frame).
struct LayoutCall {
    QString routine;
    bool preview = false;
    bool withLabelBlock = true;
    int designId = -1;
    int lastFlag = 0;
    int usedPositions = 0; // label sheets: positions already used (asked before the layout runs)
};

using LayoutRoutine = std::function<LayoutOutcome(LabelContext& ctx, const LayoutCall& call)>;

// Adds or replaces the routine of that name.
void registerLayout(const QString& routine, LayoutRoutine layout);
// Null when no such layout is built.
const LayoutRoutine* findLayout(const QString& routine);
// The layouts this library builds (called by the dispatcher itself).
void registerBuiltInLayouts();

// --- The choice -------------------------------------------------------------
struct DispatchFacts {
    QString pais;
    int toma = 0; // the load's take; 0 for a weekly load
    bool modoTodo = false; // workshop mode
    int tipoCarga = 1; // 0 automatic, 1 manual
    QString plantilla; // the template
    int designId = -1; // the stored design the template names, -1 none
};

struct LayoutChoice {
    enum class Kind { Print, Summary, Refuse, Nothing };
    Kind kind = Kind::Nothing;
    std::vector<LayoutCall> calls; // Print: the routines in order
};

LayoutChoice chooseLayout(const DispatchFacts& facts);

// The template of a load: the patient's when not empty, else the pharmacy's.
QString resolveTemplate(const QString& pharmacyTemplate, const QString& patientTemplate);
// The code of a designed template ("code -- description"), empty when the
// template is not one.
QString designCode(const QString& plantilla);

// The template list of the preferences and patient screens, in order.
QStringList ListaPlantillasEtiquetas(TDM* dm, bool modoTodo);
// What a template of that list prints, for the pharmacist choosing one: a
// designed template's own description, else the layout's; empty for a text
// that is no template.
QString descripcionPlantilla(const QString& plantilla);

// --- Printing ------------------------------------------------------------------
// PartlyPrinted: a layout of the print refused its document (the message
// says which and why) and the others printed.
enum class DispatchOutcome {
    LoadNotFound,
    Printed,
    PartlyPrinted,
    Refused,
    NothingToPrint,
    NotBuilt,
    Failed,
    Cancelled
};

struct DispatchResult {
    DispatchOutcome outcome = DispatchOutcome::LoadNotFound;
    QString plantilla; // the template used
    QStringList routines; // the layouts printed (or that would have been)
    QString message; // what the user was told
    int documents = 0; // documents handed to the output
};

struct DispatchHooks {
    std::function<void(const QString&)> warn; // the common warning dialog
    std::function<void(bool)> busy; // wait cursor on / off
    // The first free position of a partly used label sheet: the sheet
    // pages offered in, the positions already used out; nullopt when the
    // user cancels (nothing prints, nothing is recorded). Unset: a whole
    // sheet.
    std::function<std::optional<int>(const QStringList& pages)> askLabelPosition = {};
};

class LabelDispatcher {
public:
    LabelDispatcher(TDM& dm, LabelOutput& output, DispatchHooks hooks = {});

    // The preferences used by the next prints (default: the program's).
    void setSettings(const LabelSettings& s)
    {
        m_settings = s;
        m_ownSettings = true;
    }

    DispatchResult DespacharEtiquetasRecarga(int idRecarga);
    DispatchResult ImprimirListadoEtiquetasRecarga(int idRecarga);
    DispatchResult ImprimirResumenCompletoRecarga(int idRecarga, bool preview);
    // Prints one routine for a load (the validation screen's choice).
    DispatchResult ImprimirLayoutRecarga(int idRecarga, const LayoutCall& call);
    // The designer's test label: design `designId` with the data of the
    // load, printed or previewed, recorded as every label print is.
    DispatchResult ImprimirDisenoRecarga(int idRecarga, int designId, bool preview);

private:
    void cantidadesEnComprimidos(int idRecarga, MemTable& rec) const;
    struct Tables;
    LabelSettings settings() const;
    DispatchResult run(int idRecarga, int formaToma, bool withDetail,
                       const std::function<LayoutChoice(const LabelSettings&, const QVariantMap& load,
                                                        const QString& plantilla, int designId)>& choose);
    void tell(DispatchResult& r, const QString& message);

    TDM& m_dm;
    LabelOutput& m_out;
    DispatchHooks m_hooks;
    LabelSettings m_settings;
    bool m_ownSettings = false;
};

} // namespace qorv::labels
