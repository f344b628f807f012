#pragma once
// The preview of a printed document: its pages one at a time, with the page
// number, "IMPRIMIR" (the program's printer dialog: an installed printer,
// copies and pages) and
// "GUARDAR PDF" (a file dialog, then the PDF), and for the reports that have
// them "GUARDAR EXCEL" and "GUARDAR RTF". Every report and every label that
// asks for a preview shows this dialog. It opens maximised (or in a normal
// window) with the page fitted as the document asks, and zooms: "-" and "+"
// (also Ctrl with the wheel, Ctrl+- and Ctrl++), the page's width to the
// window, the whole page.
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

    // The scale of the page on the screen, 1 for its paper size.
    double zoom() const { return m_zoom; }
    void zoomIn();
    void zoomOut();
    // The page's width to the window's; the whole page within the window.
    void fitToWindow();
    void fitToPage();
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
    QPushButton* btnZoomMenos;
    QPushButton* btnZoomMas;
    QPushButton* btnAncho;
    QPushButton* btnPagina;
    QLabel* lblZoom;
    QLabel* lblPagina;
    QLabel* imgPagina;

    // How many times the document was printed or saved (the callers record
    // an access only when it was).
    int outputs = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Fit { None, Window, Page };
    double fitZoom(Fit fit) const;
    void setZoom(double zoom, Fit fit);
    void render();

    Document m_doc;
    int m_page = 0;
    double m_zoom = 1;
    Fit m_fit = Fit::Window;
    QScrollArea* m_scroll;
};

// Shows the preview modally; returns how many times it was printed or saved.
int showPreview(const Document& doc, QWidget* parent = nullptr);

} // namespace qorv::labels
