#include "labels/ui/LabelPreviewDialog.h"

#include "base/Language.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/SaveFileDialog.h"
#include "labels/DocumentExport.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qorv::labels {

LabelPreviewDialog::LabelPreviewDialog(Document doc, QWidget* parent)
    : TQorvDlgForm(parent), m_doc(std::move(doc))
{
    setObjectName(QStringLiteral("LabelPreviewDialog"));
    setWindowTitle(m_doc.title);
    btnAnterior = namedWidget<QPushButton>(this, "btnAnterior", QStringLiteral("<"));
    btnSiguiente = namedWidget<QPushButton>(this, "btnSiguiente", QStringLiteral(">"));
    lblPagina = namedWidget<QLabel>(this, "lblPagina");
    btnImprimir = namedWidget<QPushButton>(this, "btnImprimir", QStringLiteral("IMPRIMIR"));
    btnGuardarPdf = namedWidget<QPushButton>(this, "btnGuardarPdf", QStringLiteral("GUARDAR PDF"));
    btnCerrar = namedWidget<QPushButton>(this, "btnCerrar", QStringLiteral("CERRAR"));
    imgPagina = namedWidget<QLabel>(this, "imgPagina");
    imgPagina->setAlignment(Qt::AlignCenter);
    imgPagina->setAccessibleName(QStringLiteral("page"));
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(imgPagina);
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto* bar = new QHBoxLayout;
    bar->addWidget(btnAnterior);
    bar->addWidget(lblPagina);
    bar->addWidget(btnSiguiente);
    bar->addStretch();
    bar->addWidget(btnImprimir);
    bar->addWidget(btnGuardarPdf);
    if (m_doc.tableExports) {
        btnGuardarExcel = namedWidget<QPushButton>(this, "btnGuardarExcel", QStringLiteral("GUARDAR EXCEL"));
        btnGuardarRtf = namedWidget<QPushButton>(this, "btnGuardarRtf", QStringLiteral("GUARDAR RTF"));
        bar->addWidget(btnGuardarExcel);
        bar->addWidget(btnGuardarRtf);
        const auto ask = [this](const char* ext, const char* filter) {
            return QFileDialog::getSaveFileName(this, windowTitle(),
                                                QDir::home().filePath(safeFileName(m_doc.title) + QLatin1Char('.') + QLatin1String(ext)),
                                                QLatin1String(filter));
        };
        connect(btnGuardarExcel, &QPushButton::clicked, this, [this] {
            const QString f = PedirFicheroGuardar(this, windowTitle(), QDir::home().filePath(safeFileName(m_doc.title) + QStringLiteral(".xlsx")),
                                                  QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"));
            if (!f.isEmpty() && saveXlsx(f))
                MensajeFicheroGuardado(f);
        });
        connect(btnGuardarRtf, &QPushButton::clicked, this, [this, ask] {
            const QString f = ask("rtf", "RTF (*.rtf)");
            if (!f.isEmpty())
                saveRtf(f);
        });
    }
    bar->addWidget(btnCerrar);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(m_scroll, 1);
    resize(1000, 760);

    connect(btnAnterior, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(btnSiguiente, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnImprimir, &QPushButton::clicked, this, [this] { printWithDialog(); });
    connect(btnGuardarPdf, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, Lng(QStringLiteral("CAPTION_GUARDAR_PDF"), QStringLiteral("GUARDAR PDF")),
                                                       QDir::home().filePath(safeFileName(m_doc.title) + QStringLiteral(".pdf")),
                                                       QStringLiteral("PDF (*.pdf)"));
        if (!f.isEmpty())
            saveAs(f);
    });
    formCreated();
    showPage(0);
}

void LabelPreviewDialog::showPage(int index)
{
    const int n = int(m_doc.pages.size());
    if (n == 0) {
        lblPagina->setText(QStringLiteral("0 / 0"));
        return;
    }
    m_page = std::clamp(index, 0, n - 1);
    imgPagina->setPixmap(QPixmap::fromImage(renderImage(m_doc.pages[size_t(m_page)], 110)));
    lblPagina->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(n));
    btnAnterior->setEnabled(m_page > 0);
    btnSiguiente->setEnabled(m_page + 1 < n);
}

bool LabelPreviewDialog::saveAs(const QString& file)
{
    QString error;
    if (!writePdf(m_doc, file, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_GUARDAR_PDF"), QStringLiteral("NO SE HA PODIDO GUARDAR EL PDF")) + u' ' + file
                     + QStringLiteral(": ") + error);
        return false;
    }
    ++outputs;
    return true;
}

bool LabelPreviewDialog::saveXlsx(const QString& file)
{
    QString error;
    if (!exportXlsx(m_doc, file, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_GUARDAR_EXCEL"), QStringLiteral("NO SE HA PODIDO GUARDAR EL EXCEL")) + u' ' + file
                     + QStringLiteral(": ") + error);
        return false;
    }
    ++outputs;
    return true;
}

bool LabelPreviewDialog::saveRtf(const QString& file)
{
    QString error;
    if (!exportRtf(m_doc, file, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_GUARDAR_RTF"), QStringLiteral("NO SE HA PODIDO GUARDAR EL RTF")) + u' ' + file
                     + QStringLiteral(": ") + error);
        return false;
    }
    ++outputs;
    return true;
}

bool LabelPreviewDialog::printWithDialog()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_doc.title);
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    QString error;
    if (!renderDocument(printer, m_doc, &error)) {
        MensajeError(Lng(QStringLiteral("ERR_ETI_NO_IMPRESA"), QStringLiteral("NO SE HA IMPRESO LA ETIQUETA")) + QStringLiteral(": ")
                     + error);
        return false;
    }
    ++outputs;
    return true;
}

int showPreview(const Document& doc, QWidget* parent)
{
    LabelPreviewDialog dlg(doc, parent);
    dlg.exec();
    return dlg.outputs;
}

} // namespace qorv::labels
