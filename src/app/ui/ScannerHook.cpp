/*
 * Keeps one owner and handler for the whole program and passes the dispenser's barcodes to them. A
 * code is queued to the owner's event loop, and deliverScannedCode then looks the handler up
 * again, so it goes to whoever holds the scanner by that time.
 */
#include "app/ui/ScannerHook.h"

#include "machine/DispenserTcp.h"

#include <QMetaObject>
#include <QPointer>

namespace qorv {

namespace {

struct ScannerOwner {
    QPointer<QObject> owner;
    std::function<void(const QString&)> handler;
};

ScannerOwner& scannerOwner()
{
    static ScannerOwner s;
    return s;
}

} // namespace

void hookScanner(QObject* owner, std::function<void(const QString&)> handler)
{
    scannerOwner().owner = owner;
    scannerOwner().handler = std::move(handler);
    if (TDispenserTCP* d = DispenserTCP()) {
        d->onGetBarcode = [](QObject*, const QString& code) {
            QPointer<QObject> target = scannerOwner().owner;
            // If the target is destroyed before its turn, Qt drops the queued call.
            if (target)
                QMetaObject::invokeMethod(
                    target, [code] { deliverScannedCode(code); }, Qt::QueuedConnection);
        };
    }
}

void unhookScanner(QObject* owner)
{
    // When screen B hooks before screen A unhooks, A's late call must not release B.
    if (scannerOwner().owner != owner)
        return;
    scannerOwner().owner = nullptr;
    scannerOwner().handler = nullptr;
    if (TDispenserTCP* d = DispenserTCP())
        d->onGetBarcode = nullptr;
}

bool scannerHookedBy(const QObject* owner)
{
    // With nobody hooked the stored owner is null, so a null argument would otherwise match.
    return owner && scannerOwner().owner == owner;
}

void deliverScannedCode(const QString& code)
{
    if (scannerOwner().owner && scannerOwner().handler) {
        auto handler = scannerOwner().handler; // the handler may hook another screen
        handler(code);
    }
}

} // namespace qorv
