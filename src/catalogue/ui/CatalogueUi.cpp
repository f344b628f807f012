#include "catalogue/ui/CatalogueUi.h"

#include "base/Language.h"
#include "base/Log.h"
#include "catalogue/MedicinesAgency.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"
#include "machine/DispenserTcp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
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

CatalogueReportOutput& reportOutput()
{
    static CatalogueReportOutput o;
    return o;
}

bool savePdfAndOpen(const labels::Document& doc)
{
    const QString suggested = QDir::home().filePath(labels::safeFileName(doc.title) + QStringLiteral(".pdf"));
    const QString file = QFileDialog::getSaveFileName(nullptr, doc.title, suggested, QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty())
        return false;
    QString error;
    if (!labels::writePdf(doc, file, &error)) {
        LogWrite(QStringLiteral(": PRINT: ") + error);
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

void setCatalogueReportOutput(CatalogueReportOutput output)
{
    reportOutput() = std::move(output);
}

bool outputCatalogueReport(const labels::Document& doc)
{
    if (reportOutput())
        return reportOutput()(doc);
    return savePdfAndOpen(doc);
}

void registerCatalogueUi()
{
    setCimaDocumentOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

} // namespace qorv
