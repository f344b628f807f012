#include "labels/ui/PrinterOutput.h"

#include "base/Language.h"
#include "base/Log.h"
#include "labels/Render.h"
#include "labels/ui/LabelPreviewDialog.h"

#include <QInputDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace qorv::labels {

PrinterOutput::PrinterOutput(QWidget* parent) : m_parent(parent)
{
    installed = [] { return QPrinterInfo::availablePrinterNames(); };
    systemDefault = [] { return QPrinterInfo::defaultPrinterName(); };
    ask = [this](const QString& reason, const QStringList& list) { return askForPrinter(m_parent, reason, list); };
}

void PrinterOutput::showOrHold(const Document& doc)
{
    if (holdPreview)
        holdPreview(doc);
    else
        showPreview(doc, m_parent);
}

bool PrinterOutput::print(const Document& doc, const QString& printerName, bool preview, QString* error)
{
    if (preview) {
        showOrHold(doc);
        return true;
    }
    const QStringList names = installed ? installed() : QStringList();
    const PrinterChoice choice = doc.askPrinter ? askPrinterFor(names, systemDefault ? systemDefault() : QString(), ask)
                                                : choosePrinter(printerName, names, ask);
    if (!choice.reason.isEmpty())
        LogWrite(QStringLiteral(": LABEL: ") + choice.reason);
    if (choice.preview && previewWithoutPrinter) {
        showOrHold(doc);
        return true;
    }
    if (!choice.printer) {
        if (error)
            *error = choice.reason.isEmpty() ? Lng(QStringLiteral("WRN_ETI_SIN_IMPRESORA"), QStringLiteral("NO HAY IMPRESORA"))
                                             : choice.reason;
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(*choice.printer);
    printer.setDocName(doc.title);
    printer.setFullPage(true);
    if (!printer.isValid()) {
        if (error)
            *error = *choice.printer;
        return false;
    }
    return renderDocument(printer, doc, error);
}

std::optional<QString> askForPrinter(QWidget* parent, const QString& reason, const QStringList& choices)
{
    if (choices.isEmpty())
        return std::nullopt;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, Lng(QStringLiteral("CAPTION_IMPRESORA"), QStringLiteral("IMPRESORA")),
                                                 reason, choices, 0, false, &ok);
    if (!ok)
        return std::nullopt;
    return chosen;
}

} // namespace qorv::labels
