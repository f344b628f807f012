/*
 * Sends a document to a printer or to the preview. print() takes the preview path first, then has
 * a printer chosen from the installed ones, and only with a valid printer fits the pages into its
 * printable area and renders them. The list of printers, the default and the question are
 * replaceable functions, set to the system's and to askForPrinter on construction. A true result
 * can also mean that the document was previewed or held, not printed.
 */
#include "labels/ui/PrinterOutput.h"

#include "base/Language.h"
#include "base/Log.h"
#include "labels/Render.h"
#include "labels/ui/LabelPreviewDialog.h"

#include <QInputDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace qorv::labels {

PrinterOutput::PrinterOutput(QWidget* parent)
    : m_parent(parent)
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
    // An unset function counts as no printer installed.
    const QStringList names = installed ? installed() : QStringList();
    // A document that asks for its printer ignores printerName: the question starts from the
    // system's default instead.
    const PrinterChoice choice = doc.askPrinter ? askPrinterFor(names, systemDefault ? systemDefault() : QString(), ask)
                                                : choosePrinter(printerName, names, ask);
    if (!choice.reason.isEmpty())
        LogWrite(QStringLiteral(": LABEL: ") + choice.reason);
    // With previewWithoutPrinter off, this case goes on to the printer test below, which reports
    // the failure when no printer was chosen.
    if (choice.preview && previewWithoutPrinter) {
        showOrHold(doc);
        return true;
    }
    if (!choice.printer) {
        if (error)
            *error = choice.reason.isEmpty()
                ? Lng(QStringLiteral("WRN_ETI_SIN_IMPRESORA"), QStringLiteral("NO HAY IMPRESORA"))
                : choice.reason;
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(*choice.printer);
    // Drawn at the resolution texts are measured at, as on the PDF.
    printer.setResolution(int(kMeasureDpi));
    printer.setDocName(doc.title);
    // Coordinates start at the corner of the paper, not at the printer's margins, so keeping clear
    // of the unprintable edge is left to keepPrintable.
    printer.setFullPage(true);
    if (!printer.isValid()) {
        if (error)
            *error = *choice.printer;
        return false;
    }
    // Fitting may change the pages, and the caller's document is const, so the work is done on a
    // copy.
    Document printable = doc;
    if (!keepPrintable(printable, printer, error))
        return false;
    return renderDocument(printer, printable, error);
}

QMarginsF unprintableMarginsMm(QPrinter& printer, const QSizeF& pageMm)
{
    // The size is given upright and the turn is set apart as orientation: a page 100 wide and 50
    // high becomes 50 x 100 in landscape. The margins are read last, because they belong to the
    // size and orientation just set.
    const bool landscape = pageMm.width() > pageMm.height();
    const QSizeF portrait = landscape ? pageMm.transposed() : pageMm;
    printer.setPageSize(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    return layout.minimumMargins();
}

bool keepPrintable(Document& doc, QPrinter& printer, QString* error)
{
    // One line that cannot be fitted stops the whole document; every such line is collected first,
    // so the user gets them all in one message.
    QStringList lost;
    keepDocumentInPrintableArea(
        doc, [&](const QSizeF& size) { return unprintableMarginsMm(printer, size); }, &lost);
    if (lost.isEmpty())
        return true;
    const QString message =
        Lng(QStringLiteral("ERR_ETI_AREA_IMPRIMIBLE"),
            QStringLiteral("NO SE IMPRIME: LAS LINEAS SIGUIENTES NO CABEN EN EL AREA IMPRIMIBLE DE LA IMPRESORA"))
        + QStringLiteral(" (") + doc.title + QStringLiteral(", ") + printer.printerName() + QStringLiteral("):");
    LogWrite(QStringLiteral(": LABEL: ") + message);
    if (error) {
        *error = message;
        for (const QString& l : lost)
            *error += u'\n' + l.trimmed();
    }
    return false;
}

// An empty result means cancelled or nothing to choose from. The list is not editable, so an
// answer is one of the choices.
std::optional<QString> askForPrinter(QWidget* parent, const QString& reason, const QStringList& choices)
{
    if (choices.isEmpty())
        return std::nullopt;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        parent, Lng(QStringLiteral("CAPTION_IMPRESORA"), QStringLiteral("IMPRESORA")), reason, choices, 0, false, &ok);
    if (!ok)
        return std::nullopt;
    return chosen;
}

} // namespace qorv::labels
