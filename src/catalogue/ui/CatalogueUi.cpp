/*
 * Passes the catalogue's scanner calls on to the program's own scanner hook, so both sets of
 * functions work on the same hooked owner, and sends the printed medication list to its
 * destination.
 */
#include "catalogue/ui/CatalogueUi.h"

#include "app/ui/ScannerHook.h"

#include "base/Language.h"
#include "catalogue/MedicinesAgency.h"
#include "labels/LabelOutput.h"
#include "machine/DispenserTcp.h"

#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QUrl>

namespace qorv {

void hookMachineBarcode(QObject* owner, std::function<void(const QString&)> handler)
{
    hookScanner(owner, std::move(handler));
}

void unhookMachineBarcode(QObject* owner)
{
    unhookScanner(owner);
}

bool machineBarcodeHookedBy(const QObject* owner)
{
    return scannerHookedBy(owner);
}

void deliverMachineBarcode(const QString& code)
{
    deliverScannedCode(code);
}

bool outputCatalogueReport(const labels::Document& doc, const CatalogueReportOutput& output)
{
    // An empty std::function tests false, and the default argument is one, so such calls reach the
    // preview.
    if (output)
        return output(doc);
    return labels::showReport(doc);
}

void registerCatalogueUi()
{
    setCimaDocumentOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

} // namespace qorv
