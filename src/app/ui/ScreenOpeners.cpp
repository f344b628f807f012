/*
 * Keeps a table of opener functions by screen name and runs them on request. An open request looks
 * the name up, asks the rights table, completes the caller's context with the services held here
 * and then calls the opener, so a name has to be registered before it is first opened. The two
 * exit helpers at the end belong to the other half of a screen's life: one tells whether a modal
 * window stands in the way, the other closes the screen and brings back the start screen if none
 * is left.
 */
#include "app/ui/ScreenOpeners.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Log.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"

#include <QApplication>

namespace qorv {

void ScreenOpeners::add(const QString& name, ScreenOpener opener)
{
    // The first opener of a name stays in force; a later one is dropped, so the order of
    // registration matters.
    if (name.isEmpty() || !opener || m_openers.count(name) != 0) {
        LogWrite(QStringLiteral(": ERROR: screen opener not registered twice or empty: ") + name);
        return;
    }
    m_openers.emplace(name, std::move(opener));
}

bool ScreenOpeners::contains(const QString& name) const
{
    return m_openers.count(name) != 0;
}

QStringList ScreenOpeners::names() const
{
    QStringList out;
    for (const auto& [name, opener] : m_openers)
        out << name;
    return out;
}

ScreenContext ScreenOpeners::context() const
{
    ScreenContext c;
    // Openers may call back into the table, so they get a non-const pointer to it even from this
    // const method.
    c.screens = const_cast<ScreenOpeners*>(this);
    c.mainWindow = m_mainWindow.data();
    c.dataModule = m_dataModule;
    c.dispenser = m_dispenser;
    if (m_dataModule)
        c.patientId = m_dataModule->idPacienteActivo();
    c.profile = PerfilActualOMenosUno(m_dataModule);
    return c;
}

QWidget* ScreenOpeners::open(const QString& name) const
{
    return open(name, context());
}

QWidget* ScreenOpeners::open(const QString& name, ScreenContext request) const
{
    const auto it = m_openers.find(name);
    if (it == m_openers.end()) {
        LogWrite(QStringLiteral(": ERROR: no screen registered as ") + name);
        return nullptr;
    }
    const ScreenContext services = context();
    // Who is logged in is the data module's, never the caller's to say; a
    // screen that stands for an action of the rights table opens only for
    // whom the table allows, whatever path asked for it.
    request.profile = services.profile;
    // A name that stands for no right gives an empty optional and opens without this test.
    if (const std::optional<Derecho> derecho = DerechoDePantalla(name);
        derecho && m_dataModule && !Puede(*m_dataModule, *derecho)) {
        LogWrite(QStringLiteral(": SEGURIDAD: refused ") + name + QStringLiteral(" to profile ")
                 + QString::number(services.profile));
        MensajeAviso(TextoNoAutorizado(*derecho));
        return nullptr;
    }
    // Services left null are filled in, while patient, tag and arguments stay as the caller gave
    // them: a context built from scratch keeps patient 0.
    if (!request.screens)
        request.screens = services.screens;
    if (!request.mainWindow)
        request.mainWindow = services.mainWindow;
    if (!request.dataModule)
        request.dataModule = services.dataModule;
    if (!request.dispenser)
        request.dispenser = services.dispenser;
    return it->second(request);
}

bool windowOpenAbove(const QWidget* screen)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == screen->window())
        return false;
    QApplication::beep();
    return true;
}

void leaveToOpener(QWidget* screen, ScreenOpeners* screens)
{
    if (windowOpenAbove(screen))
        return;
    if (openScreens().contains(screen)) {
        // typeid of the dereferenced pointer yields the screen's real class, not QWidget.
        CloseFormsOfClass(std::type_index(typeid(*screen)));
    } else {
        screen->close();
        // Deleted later, since the screen's own click handler may still be running.
        screen->deleteLater();
    }
    if (screens && screens->contains(screenname::Start) && !currentScreen())
        screens->open(screenname::Start);
}

} // namespace qorv
