#include "catalogue/ui/CatalogueUi.h"

#include "base/Language.h"
#include "catalogue/MedicinesAgency.h"
#include "labels/LabelOutput.h"
#include "machine/DispenserTcp.h"

#include <QDesktopServices>
#include <QDir>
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
    return labels::savePdfAndOpen(doc);
}

void registerCatalogueUi()
{
    setCimaDocumentOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

} // namespace qorv
