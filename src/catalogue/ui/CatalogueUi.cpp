#include "catalogue/ui/CatalogueUi.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "catalogue/MedicinesAgency.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"
#include "machine/DispenserTcp.h"

#include <QDesktopServices>
#include <QDir>
#include <QDateTime>
#include <QPointer>
#include <QUrl>

namespace qorv {

namespace {

struct BarcodeHook {
    QPointer<QObject> owner;
    std::function<void(const QString&)> handler;
};

BarcodeHook& hook()
{
    static BarcodeHook h;
    return h;
}

// Without a print preview the list is written as a PDF file beside the
// other printouts (EXPORT_PRINT_PDF) and opened.
bool savePdfAndOpen(const labels::Document& doc)
{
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

} // namespace

void hookMachineBarcode(QObject* owner, std::function<void(const QString&)> handler)
{
    hook().owner = owner;
    hook().handler = std::move(handler);
    if (TDispenserTCP* d = DispenserTCP()) {
        d->onGetBarcode = [](QObject*, const QString& code) {
            // The machine reports on the user-interface thread; the dialog
            // handles the code after the machine's handler has returned.
            QPointer<QObject> owner = hook().owner;
            if (!owner)
                return;
            QMetaObject::invokeMethod(owner, [code] { deliverMachineBarcode(code); }, Qt::QueuedConnection);
        };
    }
}

void unhookMachineBarcode(QObject* owner)
{
    if (hook().owner != owner)
        return;
    hook().owner = nullptr;
    hook().handler = nullptr;
    if (TDispenserTCP* d = DispenserTCP())
        d->onGetBarcode = nullptr;
}

bool machineBarcodeHookedBy(const QObject* owner)
{
    return owner && hook().owner == owner;
}

void deliverMachineBarcode(const QString& code)
{
    if (hook().owner && hook().handler) {
        auto handler = hook().handler;
        handler(code);
    }
}

bool outputCatalogueReport(const labels::Document& doc, const CatalogueReportOutput& output)
{
    if (output)
        return output(doc);
    return savePdfAndOpen(doc);
}

void registerCatalogueUi()
{
    setCimaDocumentOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

} // namespace qorv
