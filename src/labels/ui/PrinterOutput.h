#pragma once
// Printing labels on a real printer (CUPS, by name) through the layout
// engine's renderer.
#include "labels/LabelOutput.h"

#include <QStringList>

namespace qorv::labels {

// The installed printers, by name.
QStringList installedPrinters();

class PrinterOutput : public LabelOutput {
public:
    // The load-file console prints unattended: a printer that is not set or
    // no longer installed falls back to the system's default printer (and
    // says so in the log) instead of asking.
    explicit PrinterOutput(bool fallBackToDefault = true) : m_fallBack(fallBackToDefault) {}
    bool print(const Document& doc, const QString& printer, bool preview, QString* error) override;

private:
    bool m_fallBack;
};

} // namespace qorv::labels
