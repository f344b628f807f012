#pragma once
// The machine's scanner as the screens share it: codes go to the handler of
// the one owner hooked now; unhooking by another owner changes nothing.
#include <QString>

#include <functional>

class QObject;

namespace qorv {

void hookMachineBarcode(QObject* owner, std::function<void(const QString&)> handler);
void unhookMachineBarcode(QObject* owner);
bool machineBarcodeHookedBy(const QObject* owner);
// What a scan from the machine does now (tests use it as the scanner).
void deliverMachineBarcode(const QString& code);

} // namespace qorv
