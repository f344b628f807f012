#pragma once
// The label printer: documents go to the installed printer (CUPS) named by
// the preferences. A printer that is not set or not installed is never
// replaced silently: the user is told why and picks one of the installed
// printers or the preview (print elsewhere, save as PDF), or nothing prints;
// with no printer installed the preview opens. A document that asks for a
// preview opens the preview dialog instead.
#include "labels/LabelOutput.h"

#include <QMarginsF>
#include <QSizeF>

class QPrinter;
class QWidget;

namespace qorv::labels {

class PrinterOutput : public LabelOutput {
public:
    explicit PrinterOutput(QWidget* parent = nullptr);
    bool print(const Document& doc, const QString& printer, bool preview, QString* error) override;

    // Seams for tests: the installed printers and the question to the user.
    std::function<QStringList()> installed;
    std::function<QString()> systemDefault;
    PrinterQuestion ask;
    // Off: without a printer nothing prints and no preview is shown or held.
    bool previewWithoutPrinter = true;

private:
    void showOrHold(const Document& doc);
    QWidget* m_parent;
};

// The margins of the paper that `printer` cannot print in, for a page of
// `pageMm` (set on the printer as a side effect), in millimetres.
QMarginsF unprintableMarginsMm(QPrinter& printer, const QSizeF& pageMm);
// Every page of `doc` kept inside what `printer` prints (keepInPrintableArea);
// false with `error` naming the print and the lines that fit in no way.
bool keepPrintable(Document& doc, QPrinter& printer, QString* error);

// The question of PrinterOutput: a list of the choices.
std::optional<QString> askForPrinter(QWidget* parent, const QString& reason, const QStringList& choices);

} // namespace qorv::labels
