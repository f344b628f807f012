#pragma once
// Where a printed document goes. The dispatch and the reports hand finished
// documents to a LabelOutput: the printer (labels/ui, by name through CUPS),
// the preview dialog (labels/ui), or a PDF file (here, for batch printing to
// files and for tests). An output reports failure, it never falls back
// silently to another printer.
#include "labels/Page.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace qorv::labels {

class LabelOutput {
public:
    virtual ~LabelOutput() = default;
    // Prints `doc` on the printer named `printer` (empty: the label printer
    // is not set) or shows it in the preview when `preview` is set. False
    // with `error` set when nothing was printed (cancelled included).
    virtual bool print(const Document& doc, const QString& printer, bool preview, QString* error) = 0;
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
// with the reason and the installed printers, and nothing prints when the
// user does not choose. Labels of patients never go to an unnamed default
// printer without a choice.
struct PrinterChoice {
    std::optional<QString> printer; // empty optional: nothing prints
    QString reason;                 // why the user was asked; empty when not asked
};
using PrinterQuestion = std::function<std::optional<QString>(const QString& reason, const QStringList& installed)>;
PrinterChoice choosePrinter(const QString& wanted, const QStringList& installed, const PrinterQuestion& ask);

// A file name made of a title (no path separators or control characters).
QString safeFileName(const QString& title);

// Where there is no print preview: writes `doc` as a PDF file beside the
// other printouts (EXPORT_PRINT_PDF in the program folder), named by its
// title and the time, and opens it. False (logged) when it cannot be written.
bool savePdfAndOpen(const Document& doc);

} // namespace qorv::labels
