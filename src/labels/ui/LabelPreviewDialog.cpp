/*
 * Draws one page of a document at a time as an image and sends the document to a printer or to a
 * PDF, spreadsheet or RTF file. Page turns and zoom changes end in render(), which draws page
 * m_page at scale m_zoom. m_fit tells whether that scale follows the window or was set by hand,
 * and the resize, show and viewport events recompute it only while a fit is active. Each output
 * method adds to outputs on success, and showPreview() returns that count to its caller.
 */
#include "labels/ui/LabelPreviewDialog.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/SaveFileDialog.h"
#include "base/Language.h"
#include "labels/DocumentExport.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"
#include "labels/ui/PrintChoiceDialog.h"
#include "labels/ui/PrinterOutput.h"

#include <QDir>
#include <QKeySequence>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace qorv::labels {

namespace {
// Room around the page inside the window.
constexpr int kPageMargin = 8;
// A factor, not an amount: from 1 the steps in are 1.25 and 1.5625, and a step out divides by the
// same factor, so in and out cancel unless a limit cut one short.
constexpr double kZoomStep = 1.25;
constexpr double kZoomMin = 0.1;
// The image's pixels grow with the square of the zoom: at 8 a page takes 64 times the memory it
// takes at 1.
constexpr double kZoomMax = 8.0;
} // namespace

// From here on m_doc is read, since doc has been moved from. The widgets and m_scroll have to
// exist before showPage(0) at the end, which writes to them and measures the scroll area.
LabelPreviewDialog::LabelPreviewDialog(Document doc, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_doc(std::move(doc))
{
    setObjectName(QStringLiteral("LabelPreviewDialog"));
    // The title is the document's: each preview shows its own.
    setWindowTitle(m_doc.title);
    markDataField(this);
    btnAnterior = namedWidget<QPushButton>(this, "btnAnterior", QStringLiteral("<"));
    btnSiguiente = namedWidget<QPushButton>(this, "btnSiguiente", QStringLiteral(">"));
    lblPagina = namedWidget<QLabel>(this, "lblPagina");
    btnImprimir = namedWidget<QPushButton>(this, "btnImprimir", QStringLiteral("IMPRIMIR"));
    btnGuardarPdf = namedWidget<QPushButton>(this, "btnGuardarPdf", QStringLiteral("GUARDAR PDF"));
    btnCerrar = namedWidget<QPushButton>(this, "btnCerrar", QStringLiteral("CERRAR"));
    btnZoomMenos = namedWidget<QPushButton>(this, "btnZoomMenos", QStringLiteral("-"));
    btnZoomMas = namedWidget<QPushButton>(this, "btnZoomMas", QStringLiteral("+"));
    btnAncho = namedWidget<QPushButton>(this, "btnAncho", QStringLiteral("ANCHO"));
    btnPagina = namedWidget<QPushButton>(this, "btnPagina", QStringLiteral("PAGINA"));
    lblZoom = namedWidget<QLabel>(this, "lblZoom");
    // Room for the longest text keeps the buttons beside it from shifting as the figure goes from
    // "10 %" to "800 %".
    lblZoom->setMinimumWidth(lblZoom->fontMetrics().horizontalAdvance(QStringLiteral("8888 %")));
    lblZoom->setAlignment(Qt::AlignCenter);
    imgPagina = namedWidget<QLabel>(this, "imgPagina");
    imgPagina->setAlignment(Qt::AlignCenter);
    imgPagina->setAccessibleName(QStringLiteral("page"));
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(imgPagina);
    // The label fills the viewport when the page is smaller, which lets its alignment centre the
    // page; a larger pixmap makes the area scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignCenter);
    // Wheel and resize events of the page area go to the viewport, not to the dialog, so
    // eventFilter() has to watch it.
    m_scroll->viewport()->installEventFilter(this);
    m_fit = m_doc.previewFit == PreviewFit::Page ? Fit::Page : Fit::Window;

    auto* bar = new QHBoxLayout;
    bar->addWidget(btnAnterior);
    bar->addWidget(lblPagina);
    bar->addWidget(btnSiguiente);
    bar->addSpacing(12);
    bar->addWidget(btnZoomMenos);
    bar->addWidget(lblZoom);
    bar->addWidget(btnZoomMas);
    bar->addWidget(btnAncho);
    bar->addWidget(btnPagina);
    bar->addStretch();
    bar->addWidget(btnImprimir);
    bar->addWidget(btnGuardarPdf);
    // Without tableExports both export buttons stay null, so code that uses them must check first.
    if (m_doc.tableExports) {
        btnGuardarExcel = namedWidget<QPushButton>(this, "btnGuardarExcel", QStringLiteral("GUARDAR EXCEL"));
        btnGuardarRtf = namedWidget<QPushButton>(this, "btnGuardarRtf", QStringLiteral("GUARDAR RTF"));
        bar->addWidget(btnGuardarExcel);
        bar->addWidget(btnGuardarRtf);
        // Every export is asked for the same way: its type's extension added
        // to a name typed without it.
        const auto ask = [this](const QString& ext, const QString& filter) {
            return PedirFicheroGuardar(this, windowTitle(),
                                       QDir::home().filePath(safeFileName(m_doc.title) + u'.' + ext), filter, ext);
        };
        // ask is captured by copy because the click comes long after the constructor's local
        // variables are gone.
        connect(btnGuardarExcel, &QPushButton::clicked, this, [this, ask] {
            const QString f = ask(QStringLiteral("xlsx"), QStringLiteral("Excel (*.xlsx)"));
            if (!f.isEmpty() && saveXlsx(f))
                MensajeFicheroGuardado(f);
        });
        connect(btnGuardarRtf, &QPushButton::clicked, this, [this, ask] {
            const QString f = ask(QStringLiteral("rtf"), QStringLiteral("RTF (*.rtf)"));
            if (!f.isEmpty())
                saveRtf(f);
        });
    }
    bar->addWidget(btnCerrar);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(m_scroll, 1);
    resize(1000, 700);
    if (m_doc.previewMaximised)
        setWindowState(windowState() | Qt::WindowMaximized);

    // No range check is needed here: showPage() clamps the index.
    connect(btnAnterior, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(btnSiguiente, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnZoomMenos, &QPushButton::clicked, this, &LabelPreviewDialog::zoomOut);
    connect(btnZoomMas, &QPushButton::clicked, this, &LabelPreviewDialog::zoomIn);
    connect(btnAncho, &QPushButton::clicked, this, &LabelPreviewDialog::fitToWindow);
    connect(btnPagina, &QPushButton::clicked, this, &LabelPreviewDialog::fitToPage);
    // On many keyboards "+" is Shift with "=", so Ctrl and "=" is taken too and zooms in without
    // Shift.
    for (const QKeySequence& k : {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)})
        connect(new QShortcut(k, this), &QShortcut::activated, this, &LabelPreviewDialog::zoomIn);
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this, &LabelPreviewDialog::zoomOut);
    connect(btnImprimir, &QPushButton::clicked, this, [this] { printWithDialog(); });
    connect(btnGuardarPdf, &QPushButton::clicked, this, [this] {
        const QString f = askSaveFileName(
            this, Lng(QStringLiteral("CAPTION_GUARDAR_PDF"), QStringLiteral("GUARDAR PDF")),
            QDir::home().filePath(safeFileName(m_doc.title) + QStringLiteral(".pdf")), QStringLiteral("PDF (*.pdf)"));
        if (!f.isEmpty())
            saveAs(f);
    });
    formCreated();
    // The window has not been laid out yet, so this fit is provisional; showEvent() fits again
    // with the real size.
    showPage(0);
}

void LabelPreviewDialog::showPage(int index)
{
    const int n = int(m_doc.pages.size());
    // An empty document stops here: std::clamp below would get an upper bound of -1 under its
    // lower bound of 0, which is undefined.
    if (n == 0) {
        lblPagina->setText(QStringLiteral("0 / 0"));
        return;
    }
    // An index outside the document lands on the nearest end: with 3 pages, index 3 becomes 2 and
    // the label reads "3 / 3".
    m_page = std::clamp(index, 0, n - 1);
    lblPagina->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(n));
    btnAnterior->setEnabled(m_page > 0);
    btnSiguiente->setEnabled(m_page + 1 < n);
    // Pages of another size keep the fit the user chose.
    if (m_fit != Fit::None)
        m_zoom = fitZoom(m_fit);
    render();
}

// The scale is the room in pixels divided by the page's size in pixels at zoom 1. With 984 x 624
// pixels of room at 96 dpi, an A4 page (794 x 1123) gives 1.24 across and 0.56 down: Fit::Page
// takes 0.56, while Fit::Window takes the width less a scroll bar, 1.22 with a bar of 16. With no
// page or no room the current zoom comes back unchanged.
double LabelPreviewDialog::fitZoom(Fit fit) const
{
    if (m_doc.pages.empty())
        return m_zoom;
    const QSizeF mm = m_doc.pages[size_t(m_page)].sizeMm;
    const double pxPerMm = logicalDpiX() / 25.4;
    // maximumViewportSize() is the viewport as if no scroll bar were shown. Using the present size
    // instead would let a bar that appears change the fit, which could hide the bar again, and so
    // on.
    const QSize room = m_scroll->maximumViewportSize() - QSize(2 * kPageMargin, 2 * kPageMargin);
    if (mm.isEmpty() || room.width() <= 0 || room.height() <= 0)
        return m_zoom;
    const double across = room.width() / (mm.width() * pxPerMm);
    const double down = room.height() / (mm.height() * pxPerMm);
    if (fit == Fit::Page)
        return std::min(across, down);
    // A page taller than the window scrolls down, and its scroll bar takes
    // room from the width.
    if (across * mm.height() * pxPerMm > room.height())
        return (room.width() - m_scroll->verticalScrollBar()->sizeHint().width()) / (mm.width() * pxPerMm);
    return across;
}

// Stores the scale together with the reason for it. Passing Fit::None makes the scale stay through
// page turns and resizes; the other values let it be recomputed.
void LabelPreviewDialog::setZoom(double zoom, Fit fit)
{
    m_fit = fit;
    m_zoom = std::clamp(zoom, kZoomMin, kZoomMax);
    render();
}

// Steps from the scale on screen, even a fitted one, and ends the fit: 0.56 becomes 0.70 and no
// longer follows the window.
void LabelPreviewDialog::zoomIn()
{
    setZoom(m_zoom * kZoomStep, Fit::None);
}

void LabelPreviewDialog::zoomOut()
{
    setZoom(m_zoom / kZoomStep, Fit::None);
}

void LabelPreviewDialog::fitToWindow()
{
    setZoom(fitZoom(Fit::Window), Fit::Window);
}

void LabelPreviewDialog::fitToPage()
{
    setZoom(fitZoom(Fit::Page), Fit::Page);
}

void LabelPreviewDialog::render()
{
    lblZoom->setText(QStringLiteral("%1 %").arg(qRound(m_zoom * 100)));
    // setZoom() clamps exactly onto the limits, so a plain comparison is enough to switch the
    // button off there.
    btnZoomMenos->setEnabled(m_zoom > kZoomMin);
    btnZoomMas->setEnabled(m_zoom < kZoomMax);
    if (m_doc.pages.empty())
        return;
    imgPagina->setPixmap(QPixmap::fromImage(renderImage(m_doc.pages[size_t(m_page)], m_zoom * logicalDpiX())));
}

void LabelPreviewDialog::resizeEvent(QResizeEvent* event)
{
    TQorvDlgForm::resizeEvent(event);
    // A fitted page follows the window once its layout has settled.
    if (m_fit != Fit::None)
        QTimer::singleShot(0, this, [this] {
            // Asked again because the user may have zoomed by hand between the event and this
            // call; that choice must not be overwritten.
            if (m_fit != Fit::None)
                setZoom(fitZoom(m_fit), m_fit);
        });
}

void LabelPreviewDialog::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    if (m_fit != Fit::None)
        setZoom(fitZoom(m_fit), m_fit);
}

bool LabelPreviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The window's room settles after its layout: a fitted page follows it
    // (the fit does not depend on the scroll bars, so this comes to rest).
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_fit != Fit::None)
        QTimer::singleShot(0, this, [this] {
            // The tolerance skips the redraw when the scale has not changed.
            if (m_fit != Fit::None && std::abs(fitZoom(m_fit) - m_zoom) > 1e-6)
                setZoom(fitZoom(m_fit), m_fit);
        });
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // A purely sideways wheel movement has y = 0 and changes nothing, yet it is consumed
            // like the others.
            if (wheel->angleDelta().y() > 0)
                zoomIn();
            else if (wheel->angleDelta().y() < 0)
                zoomOut();
            // Consumed, or the scroll area would also scroll the page while it zooms.
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

bool LabelPreviewDialog::saveAs(const QString& file)
{
    QString error;
    if (!writePdf(m_doc, file, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_GUARDAR_PDF"), QStringLiteral("NO SE HA PODIDO GUARDAR EL PDF")) + u' '
                     + file + QStringLiteral(": ") + error);
        return false;
    }
    // Counted only after the file was written, since callers take outputs as proof that the
    // document left the program.
    ++outputs;
    return true;
}

// The result matters to the button's handler, which reports the saved file only on true.
bool LabelPreviewDialog::saveXlsx(const QString& file)
{
    QString error;
    if (!exportXlsx(m_doc, file, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_GUARDAR_EXCEL"), QStringLiteral("NO SE HA PODIDO GUARDAR EL EXCEL")) + u' '
                     + file + QStringLiteral(": ") + error);
        return false;
    }
    ++outputs;
    return true;
}

bool LabelPreviewDialog::saveRtf(const QString& file)
{
    QString error;
    if (!exportRtf(m_doc, file, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_GUARDAR_RTF"), QStringLiteral("NO SE HA PODIDO GUARDAR EL RTF")) + u' '
                     + file + QStringLiteral(": ") + error);
        return false;
    }
    ++outputs;
    return true;
}

bool LabelPreviewDialog::printWithDialog()
{
    // The program's own printer dialog, never Qt's: that one lists the home
    // folder as it is made (PrintChoiceDialog.h).
    const std::optional<PrintChoice> chosen = askPrintChoice(this, int(m_doc.pages.size()));
    // Cancelling is not an error: no message, and outputs stays as it was.
    if (!chosen)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(chosen->printer);
    printer.setDocName(m_doc.title);
    printer.setCopyCount(chosen->copies);
    // Checked after setPrinterName(), because validity depends on the printer named.
    if (!printer.isValid()) {
        MensajeError(Lng(QStringLiteral("ERR_ETI_NO_IMPRESA"), QStringLiteral("NO SE HA IMPRESO LA ETIQUETA"))
                     + QStringLiteral(": ") + chosen->printer);
        return false;
    }
    // Pages are laid out from the paper's corner, kept inside what the
    // chosen printer can print.
    printer.setFullPage(true);
    // Drawn at the resolution texts are measured at, as on the PDF.
    printer.setResolution(int(kMeasureDpi));
    QString error;
    // A separate document with the chosen pages: what keepPrintable() changes for this printer
    // does not reach the preview's m_doc.
    Document printable = documentPages(m_doc, chosen->fromPage, chosen->toPage);
    // Drawing starts only if keepPrintable() succeeded, and error holds the text of whichever step
    // failed. Both work on the printer as set up above, so its settings must come first.
    if (!keepPrintable(printable, printer, &error) || !renderDocument(printer, printable, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_ETI_NO_IMPRESA"), QStringLiteral("NO SE HA IMPRESO LA ETIQUETA"))
                     + QStringLiteral(": ") + error);
        return false;
    }
    ++outputs;
    return true;
}

int showPreview(const Document& doc, QWidget* parent)
{
    // Not on the stack: a parent closed while the preview is open takes the
    // dialog with it.
    QPointer<LabelPreviewDialog> dlg = new LabelPreviewDialog(doc, parent);
    dlg->exec();
    // The QPointer turns null when the dialog was destroyed during exec(); its count is then lost
    // and 0 is returned.
    if (!dlg)
        return 0;
    // Read before the delete, which takes the member with it.
    const int outputs = dlg->outputs;
    delete dlg.data();
    return outputs;
}

} // namespace qorv::labels

#include "moc_LabelPreviewDialog.cpp"
