/*
 * Queries the inventory by category, patient and medicine, and shows, prints or exports the rows.
 * The filters are gathered by filtro(), and ConsultarInventario puts the result into
 * CDSInventario, which the grid reads in place. Typed and scanned medicine codes both pass through
 * codigoNacional before the query runs. Printing repeats the query first, while exporting takes
 * the grid as it stands. The scanner hook refers to this object and is released in closeScreen and
 * in the destructor.
 */
#include "care/ui/InventoryQueryScreen.h"

#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/SaveFileDialog.h"
#include "app/ui/ScannerHook.h"
#include "base/Language.h"
#include "care/ui/CareUi.h"
#include "catalogue/MedicationStore.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"
#include "rules/PackCheck.h"
#include "settings/GridExport.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace qorv {

// The order counts: the widgets and the grid exist before the connections, and UIInit comes at the
// end because it already runs a first query that reads the filters and fills the grid.
TFormCInventario::TFormCInventario(const ScreenContext& context, CareReportOutput output, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCInventario"),
                 Lng(QStringLiteral("CAPTION_CONSULTA_INVENTARIO"), QStringLiteral("Consulta de inventario")), 22,
                 parent)
    , m_output(std::move(output))
{
    // Titled as the listings beside it in the care menu.
    styleListingTitle(lblTitulo);
    // A fixed list: every category shown has its code.
    CodCategoria = namedWidget<QComboBox>(this, "CodCategoria");
    markDataField(CodCategoria);
    CodCategoria->setEditable(false);
    RefPaciente = namedWidget<QLineEdit>(this, "RefPaciente");
    NombrePaciente = namedWidget<QLineEdit>(this, "NombrePaciente");
    Medicamento = namedWidget<QLineEdit>(this, "Medicamento");
    Medicamento->installEventFilter(this);
    DescMedicamento = namedWidget<QLineEdit>(this, "DescMedicamento");
    VerPrincipios = namedWidget<QRadioButton>(this, "VerPrincipios", QStringLiteral("Ver principios activos"));
    VerMedicamentos = namedWidget<QRadioButton>(this, "VerMedicamentos", QStringLiteral("Ver medicamentos"));
    // One option has to be on from the start, since filtro() looks only at VerMedicamentos and
    // takes its being off as the other choice.
    VerPrincipios->setChecked(true);
    btnFiltrar = namedWidget<QPushButton>(this, "btnFiltrar", QStringLiteral("FILTRAR"));
    btnQuitarFiltro = namedWidget<QPushButton>(this, "btnQuitarFiltro", QStringLiteral("Quitar Filtro"));
    btnImprimir = namedWidget<QPushButton>(this, "btnImprimir", QStringLiteral("IMPRIMIR"));
    btnExportar = namedWidget<QPushButton>(this, "btnExportar", QStringLiteral("EXPORTAR"));
    // The grid is given the address of CDSInventario, so queries assign into that member and never
    // replace the object.
    DBGrid1 = new CareGrid(this, "DBGrid1", &CDSInventario);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);

    auto* g = new QGridLayout;
    g->addWidget(namedWidget<QLabel>(this, "LCategoria", QStringLiteral("CATEGORIA")), 0, 0);
    g->addWidget(CodCategoria, 0, 1);
    g->addWidget(namedWidget<QLabel>(this, "LRefPaciente", QStringLiteral("REF.PACIENTE")), 0, 2);
    g->addWidget(RefPaciente, 0, 3);
    g->addWidget(namedWidget<QLabel>(this, "LNombre", QStringLiteral("NOMBRE PACIENTE")), 0, 4);
    g->addWidget(NombrePaciente, 0, 5);
    g->addWidget(namedWidget<QLabel>(this, "LMedicamento", QStringLiteral("MEDICAMENTO")), 1, 0);
    g->addWidget(Medicamento, 1, 1);
    g->addWidget(namedWidget<QLabel>(this, "LDescMedicamento", QStringLiteral("DESC MEDICAMENTO")), 1, 2);
    g->addWidget(DescMedicamento, 1, 3);
    g->addWidget(VerPrincipios, 1, 4);
    g->addWidget(VerMedicamentos, 1, 5);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(btnFiltrar);
    b->addWidget(btnQuitarFiltro);
    b->addWidget(btnImprimir);
    b->addWidget(btnExportar);
    body()->addLayout(g);
    body()->addLayout(b);
    body()->addWidget(DBGrid1, 1);

    connect(btnFiltrar, &QPushButton::clicked, this, [this] { ConsultarInventario(); });
    connect(btnQuitarFiltro, &QPushButton::clicked, this, &TFormCInventario::QuitarFiltro);
    connect(btnImprimir, &QPushButton::clicked, this, &TFormCInventario::ImprimirInventario);
    // The lambda drops the checked flag of the signal, so Exportar runs with its default file name
    // and asks the user for one.
    connect(btnExportar, &QPushButton::clicked, this, [this] { Exportar(); });
    connect(Medicamento, &QLineEdit::editingFinished, this, &TFormCInventario::MedicamentoSalida);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The section number is used as a field index into the table, so it is checked against the
        // field count before the lookup.
        if (section < 0 || section >= CDSInventario.fieldCount())
            return;
        // The table is sorted first, then the grid is refreshed to show the new order, and only
        // then is the sorted title marked.
        orden.ordenar(CDSInventario, CDSInventario.field(section).name);
        DBGrid1->refrescar();
        DBGrid1->setSortedColumn(section);
    });
    addFileCloseMenu("Exit1");
    PopupMenu1 = namedWidget<QMenu>(this, "PopupMenu1");
    QMenu* filtro = namedMenu(PopupMenu1, "Filtro1", QStringLiteral("Filtro"));
    connect(namedAction(filtro, "AplicarFiltro1", QStringLiteral("Aplicar Filtro")), &QAction::triggered, this,
            [this] { ConsultarInventario(); });
    connect(namedAction(filtro, "QuitarFiltro1", QStringLiteral("Quitar Filtro")), &QAction::triggered, this,
            &TFormCInventario::QuitarFiltro);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    formCreated();
    hookScanner(this, [this](const QString& code) { LeerCodigoBarrasInventario(code); });
    UIInit();
}

TFormCInventario::~TFormCInventario()
{
    // The hooked lambda captures this and must be gone before the object is.
    unhookScanner(this);
}

void TFormCInventario::UIInit()
{
    RefPaciente->clear();
    Medicamento->clear();
    CodCategoria->clear();
    // The blank first entry stands for no category and shifts the others by one against
    // categorias. filtro() undoes the shift, so the two lists have to be filled together and in
    // the same order.
    CodCategoria->addItem(QString());
    enBaseDeDatos([this](TDM& dm) { categorias = dm.Categorias_Carga(); });
    for (const TCodigos& c : categorias)
        CodCategoria->addItem(c.DESCRIPCION);
    ConsultarInventario();
}

FiltroInventario TFormCInventario::filtro() const
{
    FiltroInventario f;
    // The blank entry, index 0, becomes -1 and leaves codCategoria at its default, as does having
    // no selection. Index 3 takes categorias.at(2).
    const int i = CodCategoria->currentIndex() - 1;
    if (i >= 0 && i < categorias.size())
        f.codCategoria = categorias.at(i).CODIGO;
    f.refPaciente = RefPaciente->text().trimmed();
    f.nombre = NombrePaciente->text().trimmed();
    f.codigo = Medicamento->text().trimmed();
    f.descripcion = DescMedicamento->text().trimmed();
    f.verMedicamentos = VerMedicamentos->isChecked();
    return f;
}

// Returns false when the medicine code is refused; the message is shown, the focus goes back to
// the field and the rows of the last query stay. The other methods here that need fresh rows go
// through this one.
bool TFormCInventario::ConsultarInventario()
{
    // The check gives a value only when there is something to object to, so entering the branch
    // means refusal.
    if (CareCheck p = ComprobarCodigoInventario(Medicamento->text())) {
        MensajeError(p->message().toUpper());
        Medicamento->setFocus();
        return false;
    }
    const FiltroInventario f = filtro();
    // The qorv:: prefix is needed because this method has the same name and would hide the free
    // function that does the query.
    enBaseDeDatos([&](TDM& dm) { CDSInventario = qorv::ConsultarInventario(dm, f); });
    // The new rows come in the order of the query, so the remembered column sort no longer
    // describes them and is started afresh.
    orden = OrdenInventario();
    DBGrid1->mostrarColumnas({{QStringLiteral("Categoria"), QStringLiteral("CATEGORIA")},
                              {QStringLiteral("RefPaciente"), QStringLiteral("PACIENTE")},
                              {QStringLiteral("Nombre"), QStringLiteral("NOMBRE")},
                              {QStringLiteral("IdMedicamento"), QStringLiteral("MED")},
                              {QStringLiteral("Medicamento"), QStringLiteral("DESCRIPCION")},
                              {QStringLiteral("Lote"), QStringLiteral("LOTE")},
                              {QStringLiteral("Caducidad"), QStringLiteral("CADUCIDAD")},
                              {QStringLiteral("NSerie"), QStringLiteral("Nº SERIE")},
                              {QStringLiteral("Cantidad"), QStringLiteral("CANTIDAD")}});
    if (CDSInventario.rowCount() > 0)
        DBGrid1->selectRow(0);
    return true;
}

// Clears the text filters and the category and queries again at once. The choice between active
// ingredients and medicines is kept, as it selects the kind of listing.
void TFormCInventario::QuitarFiltro()
{
    CodCategoria->setCurrentIndex(0);
    NombrePaciente->clear();
    RefPaciente->clear();
    Medicamento->clear();
    DescMedicamento->clear();
    ConsultarInventario();
}

QString TFormCInventario::codigoNacional(const QString& text) const
{
    // Starts as the given text, so that is what comes back unless the lambda replaces it. The
    // catalogue object is made inside the lambda because it needs the database, and the rules
    // point to it only there.
    QString out = text;
    enBaseDeDatos([&](TDM& dm) {
        CatalogueCodes codigos(dm.mainDb());
        PackRules reglas;
        reglas.pais = PaisDeTexto(Preferences ? Preferences->Pais : QString());
        reglas.catalogo = &codigos;
        out = CodigoNacionalDeBarras(text, reglas);
    });
    return out;
}

// A scanned code replaces the content of the medicine field even when no national code comes out
// of it. In that case a message is shown and the rows stay as they were.
void TFormCInventario::LeerCodigoBarrasInventario(const QString& code)
{
    const QString nacional = codigoNacional(code.trimmed());
    Medicamento->setText(nacional);
    if (nacional.isEmpty()) {
        MensajeError(Lng(QStringLiteral("ERR_CODIGO_BARRAS_NO_LEIDO"),
                         QStringLiteral("El código leído no da ningún código nacional")));
        return;
    }
    ConsultarInventario();
}

// Runs when the typed code is finished. An empty field starts no query, and a code that converts
// to nothing empties the field without a message, unlike a scanned one. setText does not emit
// editingFinished, so writing the result back does not call this again.
void TFormCInventario::MedicamentoSalida()
{
    const QString text = Medicamento->text().trimmed();
    if (text.isEmpty())
        return;
    const QString nacional = codigoNacional(text);
    Medicamento->setText(nacional);
    if (!nacional.isEmpty())
        ConsultarInventario();
}

bool TFormCInventario::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the medicine code moves on, as Tab does.
    if (watched == Medicamento && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            // The key is consumed here, so the line edit does not handle it. The search still
            // happens, because losing the focus emits editingFinished, which runs
            // MedicamentoSalida.
            return true;
        }
    }
    return QorvScreen::eventFilter(watched, event);
}

void TFormCInventario::ImprimirInventario()
{
    // Querying again makes the rows agree with the filter texts printed above them, even if a
    // filter was changed since the last search. A refused code or an empty result prints nothing.
    if (!ConsultarInventario() || CDSInventario.rowCount() == 0)
        return;
    const int row = DBGrid1->currentRow();
    TextosInventario t;
    t.categoria = CodCategoria->currentText();
    const QString ref = RefPaciente->text().trimmed(), nom = NombrePaciente->text().trimmed();
    // Reference "12" and name "Ana" give "12 - ANA"; with only one of them filled, that one stands
    // alone without the dash. The medicine line below follows the same pattern.
    t.paciente = (ref.isEmpty() ? nom : (nom.isEmpty() ? ref : ref + QStringLiteral(" - ") + nom)).toUpper();
    t.opcion = VerMedicamentos->isChecked() ? VerMedicamentos->text() : VerPrincipios->text();
    const QString cod = Medicamento->text().trimmed(), desc = DescMedicamento->text().trimmed();
    t.medicamento = (cod.isEmpty() ? desc : (desc.isEmpty() ? cod : cod + QStringLiteral(" - ") + desc)).toUpper();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = PrintQRCategoriaStock(CDSInventario, t, labels::LabelSettings::fromPreferences());
    QApplication::restoreOverrideCursor();
    // An output given to the constructor takes the place of the report window. If it yields no
    // object nothing is printed, and a failed print is reported only when it comes with an error
    // text.
    if (m_output) {
        if (auto out = m_output(this)) {
            QString error;
            if (!out->print(doc, QString(), true, &error) && !error.isEmpty())
                MensajeError(error);
        }
    } else {
        labels::showReport(doc, this);
    }
    DBGrid1->seleccionarFila(row);
}

// Writes the rows as the grid holds them, in their current order and without a new query. A given
// file name skips the dialog; if no name results, nothing is written.
void TFormCInventario::Exportar(const QString& fileName)
{
    QString file = fileName;
    if (file.isEmpty())
        file = PedirFicheroGuardar(this, btnExportar->text(), QString(), QStringLiteral("Excel (*.xlsx)"),
                                   QStringLiteral("xlsx"));
    file = ConExtension(file, QStringLiteral("xlsx"));
    if (file.isEmpty())
        return;
    QStringList titles;
    std::vector<QVariantList> rows;
    // Hidden columns are skipped here and in the row loop by the same test, which keeps each value
    // under its own title.
    for (int c = 0; c < DBGrid1->model()->columnCount(); ++c)
        if (!DBGrid1->isColumnHidden(c))
            titles << DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
    // The stored values, so that quantities are numbers and expiries dates
    // in the sheet.
    for (int r = 0; r < DBGrid1->rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < DBGrid1->model()->columnCount(); ++c)
            if (!DBGrid1->isColumnHidden(c))
                row << DBGrid1->value(r, c, Qt::EditRole);
        rows.push_back(row);
    }
    QString error;
    if (!ExportarValoresXlsx(file, QStringLiteral("Inventario"), titles, rows, &error))
        MensajeError(error);
    else
        MensajeFicheroGuardado(file);
}

void TFormCInventario::closeScreen()
{
    // Released on closing, without waiting for the destructor, so that later reads do not reach a
    // closed screen.
    unhookScanner(this);
}

// Hooks the scanner again whenever the window becomes active, so that codes read from then on come
// to this screen.
void TFormCInventario::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            hookScanner(this, [this](const QString& code) { LeerCodigoBarrasInventario(code); });
    }
    QorvScreen::changeEvent(event);
}

} // namespace qorv

#include "moc_InventoryQueryScreen.cpp"
