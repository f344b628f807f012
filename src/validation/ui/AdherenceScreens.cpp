/*
 * Adds openers for the adherence, compliance and category screens to the table of screens. An
 * opener takes the caller's context, checks the data module and, for some screens, the user's
 * rights, and returns null when nothing may open. With the argument "hosted" it hands back a bare
 * widget for the caller to place; otherwise ShowEmbeddedForm gets the factory and shows the screen
 * in the main window.
 */
#include "validation/ui/AdherenceScreens.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/Lopd.h"

#include <typeindex>

namespace qorv {

namespace {

// Screen serves here as the key given to ShowEmbeddedForm; the widget itself comes from `make`,
// which must build that same type.
template <class Screen, class Make>
QWidget* openAdherenceScreen(const ScreenContext& c, Make make)
{
    if (!c.dataModule)
        return nullptr;
    if (c.arguments.value(QStringLiteral("hosted")).toBool())
        return make();
    return ShowEmbeddedForm(std::type_index(typeid(Screen)), make, c.mainWindow, c.tag);
}

} // namespace

void registerAdherenceScreens(ScreenOpeners& screens, DeliveryScreenServices services)
{
    // The services are captured by value because the opener is kept and called long after this
    // function has returned.
    screens.add(screenname::PatientCompliance, [services](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule || !complianceAllowed(*c.dataModule))
            return nullptr;
        return openAdherenceScreen<TPacienteCumplimiento>(c, [c, services] {
            auto* s = new TPacienteCumplimiento(c, services);
            // Set after construction, so the constructor cannot rely on it.
            s->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
            return s;
        });
    });
    screens.add(QStringLiteral("Paciente_AnalisisAdherencia"), [](const ScreenContext& c) -> QWidget* {
        // The null test must come first, since complianceAllowed takes a reference. A refusal has
        // already shown its message there.
        if (!c.dataModule || !complianceAllowed(*c.dataModule))
            return nullptr;
        return openAdherenceScreen<TPaciente_AnalisisAdherencia>(c, [c] {
            auto* s = new TPaciente_AnalisisAdherencia(c);
            s->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
            return s;
        });
    });
    screens.add(QStringLiteral("FormAdherencia"), [services](const ScreenContext& c) -> QWidget* {
        return openAdherenceScreen<TFormAdherencia>(c, [c, services] { return new TFormAdherencia(c, services); });
    });
    screens.add(QStringLiteral("FormCategoriaEntrega"), [services](const ScreenContext& c) -> QWidget* {
        const bool validacion = c.arguments.value(QStringLiteral("IValidacion")).toBool();
        if (!c.dataModule)
            return nullptr;
        const Derecho d = validacion ? Derecho::Validar : Derecho::Entregar;
        if (!Puede(*c.dataModule, d)) {
            MensajeAviso(TextoNoAutorizado(d));
            return nullptr;
        }
        const auto make = [c, services, validacion] { return new TFormCategoriaEntrega(c, validacion, services); };
        if (c.arguments.value(QStringLiteral("hosted")).toBool())
            return make();
        // The two modes are two screens: one does not bring the other back.
        QWidget* host = c.mainWindow;
        // Both modes share one class and so one type index. An open screen in the other mode is
        // therefore closed before ShowEmbeddedForm is asked for that type.
        for (QWidget* w :
             host ? host->findChildren<QWidget*>(QStringLiteral("FormCategoriaEntrega")) : QList<QWidget*>()) {
            auto* s = dynamic_cast<TFormCategoriaEntrega*>(w);
            if (s && s->desk() && s->desk()->validacion() != validacion)
                s->close();
        }
        return ShowEmbeddedForm(std::type_index(typeid(TFormCategoriaEntrega)), make, c.mainWindow, c.tag);
    });
    screens.add(QStringLiteral("FormCategoriaRetorno"), [services](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        // Done before the screen is built, so the new one starts without the remembered date.
        if (c.arguments.value(QStringLiteral("forgetReturnDate")).toBool())
            TFormCategoriaRetorno::forgetReturnDate();
        QWidget* w = openAdherenceScreen<TFormCategoriaRetorno>(
            c, [c, services] { return new TFormCategoriaRetorno(c, services); });
        // The access is recorded when a screen really opened in the main window; a hosted one
        // leaves no record here.
        if (w && !c.arguments.value(QStringLiteral("hosted")).toBool())
            RegistrarLOPD(adhTxt("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"), eConsulta, eAceptado);
        return w;
    });
}

} // namespace qorv
