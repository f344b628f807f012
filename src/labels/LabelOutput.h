#pragma once
// Where a printed document goes. The dispatch and the reports hand finished
// documents to a LabelOutput: the printer (labels/ui, by name through CUPS),
// the preview dialog (labels/ui), or a PDF file (here, for batch printing to
// files and for tests). An output reports failure, it never falls back
// silently to another printer.
#include "labels/Page.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace qorv::labels {

class LabelOutput {
public:
    virtual ~LabelOutput() = default;
    // Prints `doc` on the printer named `printer` (empty: the label printer
    // is not set) or shows it in the preview when `preview` is set. False
    // with `error` set when nothing was printed (cancelled included).
    virtual bool print(const Document& doc, const QString& printer, bool preview, QString* error) = 0;

    // While set, a preview the output would show (asked for, or in place of
    // a missing printer) is handed to it instead: a run that must not wait
    // on a preview (a category's, the load-file console's) shows what it
    // held when it can. Outputs that never preview leave it unused.
    std::function<void(const Document&)> holdPreview;
};

// Writes every document it gets as a PDF file into a folder, named after the
// document's title and a running number; keeps the documents for tests.
class PdfOutput : public LabelOutput {
public:
    explicit PdfOutput(QString folder);
    bool print(const Document& doc, const QString& printer, bool preview, QString* error) override;

    const QStringList& files() const { return m_files; }
    const std::vector<Document>& documents() const { return m_docs; }
    // Refuse the next prints (a printer that fails) while set.
    bool failing = false;

private:
    QString m_folder;
    QStringList m_files;
    std::vector<Document> m_docs;
};

// The printer a label print goes to. The named printer when it is
// installed; otherwise (not set, or gone) the user is asked through `ask`
// with the reason and the choices: the installed printers and, first, the
// preview (previewChoice()), from which the document prints on any printer
// or is saved as a PDF. With no printer installed at all nobody is asked:
// the preview opens. Nothing prints when the user chooses nothing. Labels of
// patients never go to an unnamed default printer without a choice.
struct PrinterChoice {
    std::optional<QString> printer; // empty optional: not on a printer
    bool preview = false; // shown in the preview instead
    QString reason; // why the user was asked; empty when not asked
};
using PrinterQuestion = std::function<std::optional<QString>(const QString& reason, const QStringList& choices)>;
PrinterChoice choosePrinter(const QString& wanted, const QStringList& installed, const PrinterQuestion& ask);
// A print that names no printer: the user is asked, the system's default
// printer offered first (preselected), then the others and the preview;
// with no printer installed the preview opens.
PrinterChoice askPrinterFor(const QStringList& installed, const QString& systemDefault, const PrinterQuestion& ask);
// The choice of the question that shows the preview.
QString previewChoice();

// The printer question of a run of prints (a category run labels every
// blister it saves): asked once, before the run or at its first print, and
// every later print of the run takes the same answer without asking. A
// question left unanswered sends the run's labels to the preview, so that
// none is lost and none waits for a printer.
class RunPrinterAnswer {
public:
    // Before the run: asks now when the label printer `wanted` cannot be used
    // (not set, or not installed) and a printer is installed.
    void askBefore(const QString& wanted, const QStringList& installed, const PrinterQuestion& ask);
    // The question a print of the run puts: `ask` the first time, the same
    // answer after.
    PrinterQuestion question(PrinterQuestion ask);
    bool asked() const { return m_answer.has_value(); }
    // A new run asks again.
    void reset() { m_answer.reset(); }

private:
    std::optional<QString> answerFor(const QStringList& choices) const;
    std::optional<std::optional<QString>> m_answer;
};

// A file name made of a title (no path separators or control characters).
QString safeFileName(const QString& title);

// The folder of the printouts written as files: EXPORT_PRINT_PDF in the
// program folder.
QString printoutFolder();

// Writes `doc` as a PDF file beside the other printouts (printoutFolder()),
// named by its title and the time, readable by its owner only (it holds
// patient data). The file's path, or empty (logged) when it cannot be
// written.
QString savePdf(const Document& doc);

// The program's preview (print, PDF and, for documents with tableExports,
// spreadsheet and RTF), shown modally over `parent`. The label screens
// install it at start; this library cannot show a window.
using PreviewViewer = std::function<void(const Document& doc, QWidget* parent)>;
void setPreviewViewer(PreviewViewer viewer);
// Shows a report in the preview with its spreadsheet and RTF exports, and
// returns when the preview is closed. Without an installed preview (a
// program built without screens) the report is written as a PDF beside the
// printouts and the log names the file. False when nothing was shown or
// written.
bool showReport(const Document& doc, QWidget* parent = nullptr);
// Shows labels in the preview (print, PDF), the same way.
bool showLabels(const Document& doc, QWidget* parent = nullptr);
// The pages of `docs` one after the other, under `title`: labels held back
// during a run, previewed together when it ends.
Document joinDocuments(const std::vector<Document>& docs, const QString& title);

// Removes the printout files (the PDF files directly in printoutFolder();
// the folders of delivery batches stay) last written more than `keepHours`
// hours before `now`; `keepHours` 0 or less keeps them all. Returns how many
// were removed.
int removeOldPrintouts(const QDateTime& now, int keepHours);
// The same with the hours of the setting PDFKEEPHOURS, at start-up.
int removeOldPrintouts();

} // namespace qorv::labels

Q_DECLARE_METATYPE(std::vector<qorv::labels::Document>*)
Q_DECLARE_METATYPE(qorv::labels::RunPrinterAnswer*)
