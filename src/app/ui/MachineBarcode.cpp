/*
 * Passes scans reported by the dispenser to one screen at a time, through a single slot shared by
 * the whole process. Hooking fills the slot and installs a callback on the dispenser; a scan is
 * then queued to the owner and reaches whichever handler the slot holds by that time. Unhooking
 * clears the slot and the callback.
 */
#include "app/ui/MachineBarcode.h"

#include "machine/DispenserTcp.h"

#include <QPointer>

namespace qorv {

namespace {

struct BarcodeHook {
    QPointer<QObject> owner;
    std::function<void(const QString&)> handler;
};

BarcodeHook& machineBarcodeHook()
{
    static BarcodeHook h;
    return h;
}

} // namespace

void hookMachineBarcode(QObject* owner, std::function<void(const QString&)> handler)
{
    machineBarcodeHook().owner = owner;
    machineBarcodeHook().handler = std::move(handler);
    if (TDispenserTCP* d = DispenserTCP()) {
        d->onGetBarcode = [](QObject*, const QString& code) {
            // The machine reports on the user-interface thread; the dialog
            // handles the code after the machine's handler has returned.
            QPointer<QObject> owner = machineBarcodeHook().owner;
            // The QPointer turns null once the owner is destroyed, so a later scan is dropped.
            if (!owner)
                return;
            QMetaObject::invokeMethod(owner, [code] { deliverMachineBarcode(code); }, Qt::QueuedConnection);
        };
    }
}

void unhookMachineBarcode(QObject* owner)
{
    if (machineBarcodeHook().owner != owner)
        return;
    machineBarcodeHook().owner = nullptr;
    machineBarcodeHook().handler = nullptr;
    if (TDispenserTCP* d = DispenserTCP())
        d->onGetBarcode = nullptr;
}

bool machineBarcodeHookedBy(const QObject* owner)
{
    return owner && machineBarcodeHook().owner == owner;
}

void deliverMachineBarcode(const QString& code)
{
    if (machineBarcodeHook().owner && machineBarcodeHook().handler) {
        // The copy stays valid if the handler unhooks itself or hooks another one while running.
        auto handler = machineBarcodeHook().handler;
        handler(code);
    }
}

} // namespace qorv
