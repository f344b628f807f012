/*
 * Registers the openers that turn a screen name and a context into a delivery, validation or
 * return screen. Delivery and validation share openDelivery, which either builds the dialog for a
 * host or embeds it in the main window, and writes the access-log entry once there is a screen.
 * The return screen is handed to its own function whole.
 */
#include "validation/ui/DeliveryScreens.h"

#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "data/Lopd.h"
#include "validation/ui/DlgEntregaBlister.h"
#include "validation/ui/FormPacienteRetorno.h"

#include <typeindex>

namespace qorv {

namespace {

// Screen must be the type that make creates, because its type index identifies the form to
// ShowEmbeddedForm. Returns null without a data module.
template <class Screen, class Make>
QWidget* openDelivery(const ScreenContext& context, Make make, const QString& accessText)
{
    if (!context.dataModule)
        return nullptr;
    // Opening the list is a consultation, wherever it is shown: a load's
    // validation or delivery writes its own row when it happens.
    if (context.arguments.value(QStringLiteral("hosted")).toBool()) {
        auto* screen = make();
        screen->IDPaciCode = context.arguments.value(QStringLiteral("IDPaciCode")).toString();
        RegistrarLOPD(accessText, eConsulta, eAceptado);
        return screen;
    }
    // A null result means no screen was opened, so no access is logged.
    QWidget* screen = ShowEmbeddedForm(std::type_index(typeid(Screen)), make, context.mainWindow, context.tag);
    if (screen)
        RegistrarLOPD(accessText, eConsulta, eAceptado);
    return screen;
}

} // namespace

// Each opener keeps its own copy of the services, but the signature pointer inside is shared and
// must outlive the screens.
void registerDeliveryScreens(ScreenOpeners& screens, DeliveryScreenServices services)
{
    screens.add(screenname::Delivery, [services](const ScreenContext& context) -> QWidget* {
        return openDelivery<TDlgEntregaBlister>(
            context, [context, services] { return new TDlgEntregaBlister(context, false, services); },
            Lng(QStringLiteral("CAPTION_ENTREGA_BLISTER"), QStringLiteral("Entrega Blister")));
    });
    screens.add(screenname::Validation, [services](const ScreenContext& context) -> QWidget* {
        return openDelivery<TDlgEntregaBlisterValidacion>(
            context, [context, services] { return new TDlgEntregaBlisterValidacion(context, services); },
            Lng(QStringLiteral("CAPTION_MENU_PACI_VAL"), QStringLiteral("Validación del Blister del Paciente")));
    });
    screens.add(screenname::PatientReturn, [services](const ScreenContext& context) -> QWidget* {
        return ShowFormPacienteRetorno(context, services);
    });
}

} // namespace qorv
