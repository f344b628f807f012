/*
 * Gives the patient screens their common helpers. Screens are reached by name through the opener
 * table of the main window, which is looked up anew on each call, so a missing window or an
 * unregistered name leads to no action or a null result. The file also holds the state of a
 * running load and the handlers told about it: HabilitarMenusCarga stores the flag and then calls
 * them. The remaining functions build buttons, fill header labels and pass barcode hooks on.
 */
#include "patients/ui/PatientUi.h"

#include "app/ui/MainWindow.h"
#include "app/ui/OpenDocument.h"
#include "app/ui/QorvForm.h"
#include "app/ui/ScannerHook.h"
#include "app/ui/ScreenOpeners.h"
#include "data/DataModule.h"
#include "labels/LabelOutput.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>
#include <vector>

namespace qorv {
namespace {

bool g_cargaEnCurso = false;
// Each handler is kept with the object it belongs to. The QPointer turns null when that object is
// deleted, which marks the entry for removal at the next notice.
std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> g_cargaHandlers;

} // namespace

bool mostrarDocumento(const labels::Document& doc, const DocumentViewer& viewer)
{
    if (viewer)
        return viewer(doc);
    return labels::showReport(doc);
}

namespace {

// The table the main window's opener handed it; null before the window
// exists or when it was built without one.
ScreenOpeners* screenTable()
{
    TFCargasFichero* window = FCargasFichero();
    return window ? window->screens() : nullptr;
}

} // namespace

bool screenAvailable(const QString& name)
{
    ScreenOpeners* table = screenTable();
    return table && table->contains(name);
}

void openScreen(const QString& name)
{
    // The check also guarantees that screenTable() is not null in the call below.
    if (screenAvailable(name))
        screenTable()->open(name);
}

QWidget* createHostedScreen(const QString& name, const QString& idPaciCode)
{
    if (!screenAvailable(name))
        return nullptr;
    ScreenOpeners* table = screenTable();
    ScreenContext context = table->context();
    // Added to the arguments the table's context already carries; openScreenWith replaces them as
    // a whole instead.
    context.arguments.insert(QStringLiteral("hosted"), true);
    context.arguments.insert(QStringLiteral("IDPaciCode"), idPaciCode);
    return table->open(name, context);
}

QWidget* openScreenWith(const QString& name, const QVariantMap& arguments)
{
    if (!screenAvailable(name))
        return nullptr;
    ScreenOpeners* table = screenTable();
    ScreenContext context = table->context();
    context.arguments = arguments;
    return table->open(name, context);
}

TDM& patientsDm()
{
    if (!DM)
        throw std::runtime_error("no data module");
    return *DM;
}

QToolButton* helpButton(QWidget* form, const char* name, int context)
{
    auto* b = namedWidget<QToolButton>(form, name);
    b->setText(QStringLiteral("?"));
    b->setProperty(formbehaviour::kHelpButton, true);
    form->setProperty("helpContext", context);
    QObject::connect(b, &QToolButton::clicked, form, [form] {
        // Read at the press, not when the button is made, so a helpFile property set or changed
        // later still counts. While it is empty a press does nothing.
        const QString file = form->property("helpFile").toString();
        if (!file.isEmpty())
            AbrirDocumento(file);
    });
    return b;
}

QPushButton* menuButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = namedWidget<QPushButton>(parent, name, caption);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #4e689a; color: white; border: none; border-radius: 14px; padding: 8px 22px;"
        " font-weight: bold; font-size: 14px; }"
        "QPushButton:hover { background: #3e5583; }"
        "QPushButton:disabled { background: #b8c2d6; }"));
    return b;
}

void fillUserLabels(QLabel* usuario, QLabel* perfil)
{
    // Without a data module or a logged-in user both labels are emptied, so no earlier user's name
    // stays on screen.
    const TUsuario* u = DM ? DM->Usuario() : nullptr;
    usuario->setText(u ? u->Usuario.toUpper() : QString());
    perfil->setText(u ? u->Perfil.toUpper() : QString());
}

void fillPharmacyLabels(QLabel* oficina, QLabel* farmacia)
{
    oficina->setText(Preferences ? Preferences->ofTitular.toUpper() : QString());
    farmacia->setText(Preferences ? Preferences->ofNombre.toUpper() : QString());
}

void HabilitarMenusCarga(bool inProgress)
{
    g_cargaEnCurso = inProgress;
    // Entries of deleted owners are dropped here, the one place where the list shrinks.
    std::erase_if(g_cargaHandlers, [](const auto& h) { return h.first.isNull(); });
    // The loop runs over a copy, because a handler may register another one and so move the
    // vector's storage. The owner is tested again before each call, since an earlier handler may
    // have deleted it.
    const auto handlers = g_cargaHandlers;
    for (const auto& h : handlers)
        if (h.first)
            h.second(inProgress);
}

bool cargaEnCurso()
{
    return g_cargaEnCurso;
}

void onCargaEnCurso(QObject* context, std::function<void(bool)> handler)
{
    // The handler is not called on registration: a screen made while a load runs has to ask
    // cargaEnCurso() for the present state.
    g_cargaHandlers.emplace_back(context, std::move(handler));
}

void hookBarcodes(QObject* owner, std::function<void(const QString&)> handler)
{
    hookScanner(owner, std::move(handler));
}

void unhookBarcodes(QObject* owner)
{
    unhookScanner(owner);
}

} // namespace qorv
