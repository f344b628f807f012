#include "labels/ui/PrinterOutput.h"

#include "base/Log.h"
#include "labels/Render.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace qorv::labels {

QStringList installedPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

bool PrinterOutput::print(const Document& doc, const QString& printer, bool, QString* error)
{
    QPrinterInfo info = printer.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(printer);
    if (info.isNull()) {
        if (!m_fallBack) {
            if (error)
                *error = QStringLiteral("printer not installed: ") + printer;
            return false;
        }
        info = QPrinterInfo::defaultPrinter();
        LogWrite(QStringLiteral(": LABEL: printer '%1' not installed, default printer '%2' used")
                     .arg(printer, info.printerName()));
        if (info.isNull()) {
            if (error)
                *error = QStringLiteral("no printer installed");
            return false;
        }
    }
    QPrinter device(info, QPrinter::HighResolution);
    device.setDocName(doc.title);
    device.setFullPage(true);
    QString why;
    if (!renderDocument(device, doc, &why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace qorv::labels
