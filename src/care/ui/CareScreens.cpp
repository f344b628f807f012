/*
 * Fills the table of screen openers with one lambda per care screen, which turns the loosely typed
 * arguments of a ScreenContext into a typed call. Dialogs run inside the lambda, write their
 * answer to the map passed as "result" and return nullptr; lists return a widget instead. Missing
 * arguments fall back to the context's patient or to a default, so a caller passes just what it
 * knows. registerCareScreens is the entry point and also publishes the table through
 * setCareScreens, so that care code can open screens by name.
 */
#include "care/ui/CareScreens.h"

#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "care/ui/AnalysisResultsScreen.h"
#include "care/ui/CareUi.h"
#include "care/ui/DiagnosisDialogs.h"
#include "care/ui/DiagnosisSummaryScreen.h"
#include "care/ui/FollowUpDialogs.h"
#include "care/ui/IncidentListScreen.h"
#include "care/ui/InventoryQueryScreen.h"
#include "care/ui/ListingScreens.h"
#include "care/ui/ParameterDialogs.h"
#include "care/ui/PrmListScreen.h"
#include "care/ui/ResourceUseListScreen.h"

#include <typeindex>

namespace qorv {
namespace {

// The caller passes the address of its own map inside a QVariant. When "result" is missing or
// holds another type, value() gives a null pointer, so users test it before writing. The map has
// to outlive the dialog, as a local one does while the caller waits in open().
QVariantMap* resultadoDe(const ScreenContext& c)
{
    return c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
}

// An explicit "idPaciente" wins even when it is 0; the context's patient is used just when the
// argument is absent.
int pacienteDe(const ScreenContext& c)
{
    return c.arguments.contains(QStringLiteral("idPaciente")) ? c.arguments.value(QStringLiteral("idPaciente")).toInt()
                                                              : c.patientId;
}

// The default stands in for a missing key, not for a bad value: with def -1, no "idDiag" gives -1,
// but an empty or non-numeric one gives 0.
int entero(const ScreenContext& c, const char* key, int def = 0)
{
    return c.arguments.contains(QLatin1String(key)) ? c.arguments.value(QLatin1String(key)).toInt() : def;
}

// A modal dialog run by `run`; "accepted" goes to the result map.
void anadir(ScreenOpeners& screens, const QString& name, std::function<bool(const ScreenContext&)> run)
{
    // run is captured by copy because the opener is called long after this function's parameter is
    // gone.
    screens.add(name, [run](const ScreenContext& c) -> QWidget* {
        const bool ok = run(c);
        if (QVariantMap* out = resultadoDe(c))
            out->insert(QStringLiteral("accepted"), ok);
        // The dialog has already closed by now, so there is no widget to hand back.
        return nullptr;
    });
}

// T has to offer a constructor taking the context and the patient's code, and its type also serves
// as the key given to ShowEmbeddedForm.
template <class T>
void listadoAlojado(ScreenOpeners& screens, const QString& name)
{
    screens.add(name, [](const ScreenContext& c) -> QWidget* {
        QString code = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
        // Without a code the context's patient is used: patientId 57 becomes "57".
        if (code.isEmpty())
            code = QString::number(c.patientId);
        // A hosted screen is created without a parent, so whoever opened it has to place it in its
        // panel and own it.
        if (c.arguments.value(QStringLiteral("hosted")).toBool())
            return new T(c, code);
        // The factory holds copies of c and code, so it does not depend on the opener's own
        // variables still existing.
        return ShowEmbeddedForm(
            std::type_index(typeid(T)), [c, code] { return new T(c, code); }, c.mainWindow, c.tag);
    });
}

void registerCareListings(ScreenOpeners& screens, const CareReportOutput& output)
{
    listadoAlojado<TPaciente_Osa_Diagnosticos_Resumen>(screens, QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    listadoAlojado<TPaciente_Osa_PRM>(screens, QStringLiteral("Paciente_Osa_PRM"));
    listadoAlojado<TPaciente_Osa_Analisis>(screens, QStringLiteral("Paciente_Osa_Analisis"));
    listadoAlojado<TPaciente_Osa_Medi_Inci>(screens, QStringLiteral("Paciente_Osa_Medi_Inci"));
    listadoAlojado<TPaciente_Osa_Usorecursos>(screens, QStringLiteral("Paciente_Osa_Usorecursos"));
    // output is copied twice, into the opener and again into the factory, so the services object
    // passed at registration need not live on.
    screens.add(screenname::InventoryQuery, [output](const ScreenContext& c) -> QWidget* {
        return ShowEmbeddedForm(
            std::type_index(typeid(TFormCInventario)), [c, output] { return new TFormCInventario(c, output); },
            c.mainWindow, c.tag);
    });
}

} // namespace

void registerCareScreens(ScreenOpeners& screens, CareScreenServices services)
{
    // Stores the address, not a copy, so the table has to outlive the care screens. Until this
    // runs careScreens() is null and elegirLineaTratamiento returns false.
    setCareScreens(&screens);
    registerListingScreens(screens);
    screens.add(screenname::SelectDiagnosis, [](const ScreenContext& c) -> QWidget* {
        // An empty id means nothing was chosen. It is still written to "idDiag", next to
        // "accepted" = false, so callers have to look at "accepted" first.
        const QString id = SeleccionarDiagnostico(
            pacienteDe(c), c.arguments.value(QStringLiteral("seleccion")).toBool(), c.mainWindow);
        if (QVariantMap* out = resultadoDe(c)) {
            out->insert(QStringLiteral("accepted"), !id.isEmpty());
            out->insert(QStringLiteral("idDiag"), id);
        }
        return nullptr;
    });
    anadir(screens, screenname::DiagnosisNew,
           [](const ScreenContext& c) { return DlgOsaDiagnosticoNuevo(pacienteDe(c), c.mainWindow); });
    anadir(screens, screenname::DiagnosisEdit,
           [](const ScreenContext& c) { return DlgOsaDiagnosticoEditar(entero(c, "idDiag"), c.mainWindow); });
    anadir(screens, screenname::PrmNew,
           [](const ScreenContext& c) { return NewDlgOsa_PRM(pacienteDe(c), c.mainWindow); });
    anadir(screens, screenname::PrmFrom, [](const ScreenContext& c) {
        return NewDlgOsa_PRMFrom(pacienteDe(c), c.arguments.value(QStringLiteral("ids")).toString(), c.mainWindow);
    });
    anadir(screens, screenname::PrmEdit,
           [](const ScreenContext& c) { return EditDlgOsa_PRM(entero(c, "idPrm"), c.mainWindow); });
    // -1 stands for no medicine given, which keeps it apart from an argument that reads as 0.
    anadir(screens, screenname::IncidentNew, [](const ScreenContext& c) {
        return NewDlgOsa_MEDI_INCI(pacienteDe(c), entero(c, "idMedicamento", -1), c.mainWindow);
    });
    anadir(screens, screenname::IncidentEdit, [](const ScreenContext& c) {
        return EditDlgOsa_MEDI_INCI(entero(c, "idInci"), c.arguments.value(QStringLiteral("readOnly")).toBool(),
                                    c.mainWindow);
    });
    // The diagnosis is optional: without it the dialog gets -1 and two empty texts.
    anadir(screens, screenname::ResourceUseNew, [](const ScreenContext& c) {
        return ShowOsaUsoRecursoNuevo(pacienteDe(c), entero(c, "idDiag", -1),
                                      c.arguments.value(QStringLiteral("codDiag")).toString(),
                                      c.arguments.value(QStringLiteral("descDiag")).toString(), c.mainWindow);
    });
    anadir(screens, screenname::ResourceUseEdit,
           [](const ScreenContext& c) { return ShowOsaUsoRecursoEditar(entero(c, "idUsoRecurso"), c.mainWindow); });
    anadir(screens, screenname::SurveyNew,
           [](const ScreenContext& c) { return NewDGLOsaEncuesta(pacienteDe(c), c.mainWindow); });
    anadir(screens, screenname::SurveyEdit,
           [](const ScreenContext& c) { return EditDGLOsaEncuesta(entero(c, "idEncuesta"), c.mainWindow); });
    screens.add(screenname::ParameterChooser, [](const ScreenContext& c) -> QWidget* {
        const int id = ElegirParametroAnalitico(c.mainWindow);
        if (QVariantMap* out = resultadoDe(c)) {
            // Just a positive id counts as a choice: 7 gives accepted = true, while 0 or a
            // negative id gives false and is still written to "idParam".
            out->insert(QStringLiteral("accepted"), id > 0);
            out->insert(QStringLiteral("idParam"), id);
        }
        return nullptr;
    });
    // The chart asks nothing, so "accepted" is simply true once the call returns.
    anadir(screens, screenname::ParameterEvolution, [](const ScreenContext& c) {
        ShowEvolucionParametros(pacienteDe(c), entero(c, "idParam"), entero(c, "idDiag", -1), c.mainWindow);
        return true;
    });
    anadir(screens, screenname::TreatmentEvolution, [](const ScreenContext& c) {
        ShowDiagMediEvo(entero(c, "idSPD"), entero(c, "idDiag", -1), c.mainWindow);
        return true;
    });
    // The survey list, hosted in the patient workspace's panel.
    screens.add(QStringLiteral("Paciente_Osa_Encuestas"), [](const ScreenContext& c) -> QWidget* {
        QString code = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
        if (code.isEmpty())
            code = QString::number(c.patientId);
        // The same two routes as in listadoAlojado, written out here; a change to how hosted lists
        // are made has to be repeated in this opener.
        if (c.arguments.value(QStringLiteral("hosted")).toBool())
            return new TPaciente_Osa_Encuestas(c, code);
        return ShowEmbeddedForm(
            std::type_index(typeid(TPaciente_Osa_Encuestas)),
            [c, code] { return new TPaciente_Osa_Encuestas(c, code); }, c.mainWindow, c.tag);
    });

    // The follow-up lists hosted in the patient workspace, and the
    // pharmacy's inventory query.
    registerCareListings(screens, services.output);
}

} // namespace qorv
