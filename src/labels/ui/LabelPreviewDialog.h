#pragma once
// The preview of a printed document: its pages one at a time, with the page
// number, "IMPRIMIR" (the printer dialog, any installed printer) and
// "GUARDAR PDF" (a file dialog, then the PDF), and for the reports that have
// them "GUARDAR EXCEL" and "GUARDAR RTF". Every report and every label that
// asks for a preview shows this dialog.
#include "app/ui/QorvForm.h"
#include "labels/Page.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace qorv::labels {

class LabelPreviewDialog : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit LabelPreviewDialog(Document doc, QWidget* parent = nullptr);

    int page() const { return m_page; }
    void showPage(int index);
    // Writes the document to `file`; false with the error shown when it fails.
    bool saveAs(const QString& file);
    // The spreadsheet and RTF exports (documents with tableExports).
    bool saveXlsx(const QString& file);
    bool saveRtf(const QString& file);
    // Prints on the printer the user picks; true when something printed.
    bool printWithDialog();

    QPushButton* btnAnterior;
    QPushButton* btnSiguiente;
    QPushButton* btnImprimir;
    QPushButton* btnGuardarPdf;
    QPushButton* btnGuardarExcel = nullptr; // only for documents with tableExports
    QPushButton* btnGuardarRtf = nullptr;
    QPushButton* btnCerrar;
    QLabel* lblPagina;
    QLabel* imgPagina;

    // How many times the document was printed or saved (the callers record
    // an access only when it was).
    int outputs = 0;

private:
    Document m_doc;
    int m_page = 0;
    QScrollArea* m_scroll;
};

// Shows the preview modally; returns how many times it was printed or saved.
int showPreview(const Document& doc, QWidget* parent = nullptr);

} // namespace qorv::labels
