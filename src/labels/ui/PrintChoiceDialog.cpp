/*
 * Asks for printer, copies and page range in a modal dialog, and cuts a document down to a page
 * range. askPrintChoice settles the printer list first and opens the dialog only if it has an
 * entry; choice() then reads the widgets once the dialog is accepted. Pages are counted from 1
 * with both ends included, in the dialog as in documentPages, so a choice's range can be passed on
 * unchanged.
 */
#include "labels/ui/PrintChoiceDialog.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv::labels {

// Works on a copy, so title and other settings of the document are kept and only the page list is
// rebuilt.
Document documentPages(const Document& doc, int from, int to)
{
    Document part = doc;
    const int n = int(doc.pages.size());
    // Out-of-range ends are pulled in and a reversed range becomes one page: of 10 pages, 5 to 3
    // gives page 5 alone, and 0 to 99 gives all ten. The max with 1 keeps the clamp bounds in
    // order for a document without pages, where the loop's test against n then copies nothing.
    from = std::clamp(from, 1, std::max(n, 1));
    to = std::clamp(to, from, std::max(n, 1));
    part.pages.clear();
    for (int i = from; i <= to && i <= n; ++i)
        part.pages.push_back(doc.pages[std::size_t(i - 1)]);
    return part;
}

// A page count below 1 is taken as 1, which keeps the spin box ranges valid.
TDlgImprimir::TDlgImprimir(const QStringList& printers, const QString& defaultPrinter, int pages, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_pages(std::max(pages, 1))
{
    setObjectName(QStringLiteral("DlgImprimir"));
    setWindowTitle(QStringLiteral("IMPRIMIR"));
    cbImpresora = namedWidget<QComboBox>(this, "cbImpresora");
    markDataField(cbImpresora);
    cbImpresora->addItems(printers);
    // indexOf gives -1 when the default printer is not in the list; the first entry is then
    // selected instead of none.
    cbImpresora->setCurrentIndex(std::max(0, int(printers.indexOf(defaultPrinter))));
    edtCopias = namedWidget<QSpinBox>(this, "edtCopias");
    edtCopias->setRange(1, 999);
    rbTodas = namedWidget<QRadioButton>(this, "rbTodas", QStringLiteral("TODAS"));
    rbPaginas = namedWidget<QRadioButton>(this, "rbPaginas", QStringLiteral("DESDE"));
    edtDesde = namedWidget<QSpinBox>(this, "edtDesde");
    edtHasta = namedWidget<QSpinBox>(this, "edtHasta");
    for (QSpinBox* box : {edtDesde, edtHasta})
        box->setRange(1, m_pages);
    edtHasta->setValue(m_pages);
    rbTodas->setChecked(true);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = namedWidget<QPushButton>(this, "Cancelar", QStringLiteral("CANCELAR"));
    Aceptar->setDefault(true);

    auto* range = new QHBoxLayout;
    range->addWidget(rbTodas);
    range->addWidget(rbPaginas);
    range->addWidget(edtDesde);
    range->addWidget(rowCaption(this, edtHasta, QStringLiteral("HASTA")));
    range->addWidget(edtHasta);
    range->addStretch();
    auto* form = new QFormLayout;
    form->addRow(rowCaption(this, cbImpresora, QStringLiteral("IMPRESORA")), cbImpresora);
    form->addRow(rowCaption(this, edtCopias, QStringLiteral("COPIAS")), edtCopias);
    form->addRow(rowCaption(this, rbTodas, QStringLiteral("PAGINAS")), range);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttonRow({Aceptar, Cancelar}));

    // A page range is chosen by touching it; one page has no range.
    const auto rangeShown = [this] {
        edtDesde->setEnabled(rbPaginas->isChecked());
        edtHasta->setEnabled(rbPaginas->isChecked());
    };
    connect(rbPaginas, &QRadioButton::toggled, this, rangeShown);
    for (QSpinBox* box : {edtDesde, edtHasta})
        connect(box, &QSpinBox::valueChanged, this, [this] { rbPaginas->setChecked(true); });
    // The two ends push each other so that the range never runs backwards. With 2 to 4 shown,
    // setting the start to 6 moves the end to 6; the end's own handler then finds 6 > 6 false and
    // the exchange stops.
    connect(edtDesde, &QSpinBox::valueChanged, this, [this](int v) {
        if (edtHasta->value() < v)
            edtHasta->setValue(v);
    });
    connect(edtHasta, &QSpinBox::valueChanged, this, [this](int v) {
        if (edtDesde->value() > v)
            edtDesde->setValue(v);
    });
    rbTodas->setChecked(true);
    // Called once by hand, since rbPaginas has not toggled yet and the signal alone would leave
    // both boxes enabled at the start.
    rangeShown();
    for (QWidget* w : {static_cast<QWidget*>(rbPaginas), static_cast<QWidget*>(edtDesde),
                       static_cast<QWidget*>(edtHasta), static_cast<QWidget*>(rbTodas)})
        w->setVisible(m_pages > 1);
    // The captions are looked up by object name, and one that is not found is skipped.
    if (QWidget* caption = findChild<QWidget*>(QStringLiteral("L_rbTodas")))
        caption->setVisible(m_pages > 1);
    if (QWidget* caption = findChild<QWidget*>(QStringLiteral("L_edtHasta")))
        caption->setVisible(m_pages > 1);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

PrintChoice TDlgImprimir::choice() const
{
    PrintChoice c;
    c.printer = cbImpresora->currentText();
    c.copies = edtCopias->value();
    // With TODAS checked the boxes are ignored and the full range is returned, whatever numbers
    // they still hold.
    c.fromPage = rbPaginas->isChecked() ? edtDesde->value() : 1;
    c.toPage = rbPaginas->isChecked() ? edtHasta->value() : m_pages;
    return c;
}

std::optional<PrintChoice> askPrintChoice(QWidget* parent, int pages, const std::optional<QStringList>& printers,
                                          const std::optional<QString>& defaultPrinter)
{
    // A list passed in replaces the system's even when it is empty, and then counts as no printer
    // installed.
    const QStringList names = printers ? *printers : QPrinterInfo::availablePrinterNames();
    if (names.isEmpty()) {
        MensajeError(Lng(QStringLiteral("ERR_NO_HAY_IMPRESORAS"),
                         QStringLiteral("NO HAY NINGUNA IMPRESORA INSTALADA. GUARDAR PDF GUARDA EL DOCUMENTO EN UN "
                                        "FICHERO")));
        return std::nullopt;
    }
    TDlgImprimir dlg(names, defaultPrinter ? *defaultPrinter : QPrinterInfo::defaultPrinterName(), pages, parent);
    // Cancelling gives the same empty result as having no printer, so a caller cannot tell the two
    // apart by it.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.choice();
}

} // namespace qorv::labels

#include "moc_PrintChoiceDialog.cpp"
