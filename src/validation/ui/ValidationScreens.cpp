/*
 * Registers three openers that turn a screen context's loosely typed arguments into calls on the
 * validation launchers. Each opener builds its services afresh from the context and the captured
 * signature pointer, runs the launcher and returns null, since no widget is left for the caller to
 * own. The third name is added only if it is still free, so a registration meant to take it has to
 * run before this one.
 */
#include "validation/ui/ValidationScreens.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "machine/Dispenser.h"
#include "machine/DispenserTcp.h"
#include "validation/ui/DlgBorradoBlister.h"
#include "validation/ui/ValidationScreen.h"

#include <QPointer>

namespace qorv {

namespace {

ValidationServices servicios(const ScreenContext& c, SignatureRequest* firma)
{
    ValidationServices s;
    s.screens = c.screens;
    s.firma = firma;
    // Held weakly: the function stored below may be called after the dispenser object is gone, and
    // then reports no machine.
    QPointer<TDispenserTCP> maquina = c.dispenser;
    // The pages follow whether the dispenser answers when the screen opens.
    s.hayMaquina = [maquina] {
        if (!maquina || !maquina->IsConnected)
            return false;
        // Being connected is not enough: the machine must also answer this query. Its contents are
        // dropped.
        TDispenser::MachineInfo info;
        return maquina->GetINFO(info);
    };
    return s;
}

// "autoClose", or "autoCerrar" as the delivery screens write it.
bool autoCerrarDe(const ScreenContext& c)
{
    // The first name wins whenever it is present, even as false; with neither argument the result
    // is false.
    return c.arguments.value(QStringLiteral("autoClose"), c.arguments.value(QStringLiteral("autoCerrar"))).toBool();
}

int idPacienteDe(const ScreenContext& c)
{
    // A missing argument gives 0, which turns off the launchers' check of the load's patient.
    return c.arguments.value(QStringLiteral("idPaciente")).toInt();
}

} // namespace

void registerValidationScreens(ScreenOpeners& screens, SignatureRequest* firma)
{
    screens.add(screenname::ValidationLaunch, [firma](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        const ValidationOutcome r = LanzarValidacionCargaUI(
            *c.dataModule, c.arguments.value(QStringLiteral("idRecarga")).toInt(), autoCerrarDe(c), servicios(c, firma),
            idPacienteDe(c), c.mainWindow);
        // The opener's return value cannot carry the outcome, so it goes into a map the caller
        // owns and passes by pointer; without one it is dropped.
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("validated"), r == ValidationOutcome::Validated);
        return nullptr;
    });
    screens.add(screenname::ValidationScreen, [firma](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        LanzarValidacionCargaV2(*c.dataModule, c.arguments.value(QStringLiteral("idRecarga")).toInt(), true,
                                autoCerrarDe(c), servicios(c, firma), idPacienteDe(c),
                                ValidationSettings::fromPreferences(), c.mainWindow);
        return nullptr;
    });
    // The delivery dialog in validation mode may hold this name: the patient
    // menu then lists the loads to validate there, and this entry stays out.
    if (screens.contains(screenname::Validation))
        return;
    screens.add(screenname::Validation, [firma](const ScreenContext& c) -> QWidget* {
        // The workspace names its own patient; the menu works on the current one.
        const int paciente = c.arguments.contains(QStringLiteral("IDPaciCode"))
            ? c.arguments.value(QStringLiteral("IDPaciCode")).toInt()
            : c.patientId;
        // An IDPaciCode that is present but not a number becomes 0 and ends here without a
        // message, with no fallback to the current patient.
        if (!c.dataModule || paciente <= 0)
            return nullptr;
        const int id = CargaParaValidar(*c.dataModule, paciente);
        if (id <= 0) {
            MensajeAviso(Lng(QStringLiteral("WRN_SIN_CARGAS"), QStringLiteral("EL PACIENTE NO TIENE CARGAS")));
            return nullptr;
        }
        LanzarValidacionCargaV2(*c.dataModule, id, true, false, servicios(c, firma), paciente,
                                ValidationSettings::fromPreferences(), c.mainWindow);
        return nullptr;
    });
}

} // namespace qorv
