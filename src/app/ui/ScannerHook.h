#pragma once
// The dispenser's scanner, shared by every screen that reacts to codes it
// reads: one screen takes the codes at a time, the one that hooked last;
// it releases them when it is deactivated or closed. Codes reach the
// handler after the machine's receive handler has returned, because the
// handler may show dialogs.
#include <QString>

#include <functional>

class QObject;

namespace qorv {

void hookScanner(QObject* owner, std::function<void(const QString&)> handler);
// Unhooking by an owner that no longer holds the scanner changes nothing.
void unhookScanner(QObject* owner);
bool scannerHookedBy(const QObject* owner);
// What a scan does now, at once (tests use it as the scanner).
void deliverScannedCode(const QString& code);

} // namespace qorv
