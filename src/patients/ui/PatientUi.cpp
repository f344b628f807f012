#include "patients/ui/PatientUi.h"

#include "base/Log.h"
#include "app/Preferences.h"
#include "base/ProgramFolder.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"
#include "app/ui/QorvForm.h"
#include "data/DataModule.h"
#include "machine/DispenserTcp.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QUrl>
#include <QPointer>
#include <QTimer>

#include <stdexcept>
#include <vector>

namespace qorv {
namespace {

PatientScreenLinks g_links;
bool g_cargaEnCurso = false;
std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> g_cargaHandlers;
QPointer<QObject> g_barcodeOwner;
std::function<bool(const labels::Document&)> g_viewer;

} // namespace

void setDocumentViewer(std::function<bool(const labels::Document&)> viewer)
{
    g_viewer = std::move(viewer);
}

bool mostrarDocumento(const labels::Document& doc)
{
    if (g_viewer)
        return g_viewer(doc);
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("EXPORT_PRINT_PDF"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(labels::safeFileName(doc.title) + QLatin1Char('_')
                                               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                                               + QStringLiteral(".pdf"));
    QString error;
    if (!labels::writePdf(doc, file, &error)) {
        LogWrite(QStringLiteral(": ERROR: PDF: ") + error);
        return false;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return true;
}

void setPatientScreenLinks(PatientScreenLinks links)
{
    g_links = std::move(links);
}

bool screenAvailable(const QString& name)
{
    return g_links.available && g_links.available(name);
}

void openScreen(const QString& name)
{
    if (screenAvailable(name) && g_links.open)
        g_links.open(name);
}

QWidget* createHostedScreen(const QString& name, const QString& idPaciCode)
{
    if (!screenAvailable(name) || !g_links.create)
        return nullptr;
    return g_links.create(name, idPaciCode);
}

QWidget* openScreenWith(const QString& name, const QVariantMap& arguments)
{
    if (!screenAvailable(name) || !g_links.openWith)
        return nullptr;
    return g_links.openWith(name, arguments);
}

TDM& patientsDm()
{
    if (!DM)
        throw std::runtime_error("no data module");
    return *DM;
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
    std::erase_if(g_cargaHandlers, [](const auto& h) { return h.first.isNull(); });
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
    g_cargaHandlers.emplace_back(context, std::move(handler));
}

void hookBarcodes(QObject* owner, std::function<void(const QString&)> handler)
{
    TDispenserTCP* link = DispenserTCP();
    g_barcodeOwner = owner;
    if (!link)
        return;
    QPointer<QObject> guard(owner);
    link->onGetBarcode = [guard, handler](QObject*, const QString& code) {
        // The code arrives inside the machine's receive handler: the search
        // may show dialogs, so it runs once that handler has returned.
        if (guard)
            QTimer::singleShot(0, guard.data(), [handler, code] { handler(code); });
    };
}

void unhookBarcodes(QObject* owner)
{
    if (g_barcodeOwner != owner)
        return;
    g_barcodeOwner = nullptr;
    if (TDispenserTCP* link = DispenserTCP())
        link->onGetBarcode = nullptr;
}

} // namespace qorv
