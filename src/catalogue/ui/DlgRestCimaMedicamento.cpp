/*
 * Looks up a medication by its seven-character code and displays the answer read-only in labels,
 * tick boxes and one table per kind of list. The lookup stores its whole result in m_consulta, and
 * the display, the document button and the document lookup all read from that one member. The
 * notes, supply and materials tables sit on tabs that stay hidden until a result asks for them.
 * The dialog can be driven by hand through its code box, or by ConsultarCIMA, which runs the
 * lookup first and opens the dialog afterwards with the code entry hidden.
 */
#include "catalogue/ui/DlgRestCimaMedicamento.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "catalogue/ui/CatalogueUi.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Not empty on purpose of nameLabelEmpty(): these dashes count as text, so the name label only
// tests as empty once clearResults() has run and the medication read brought no name.
const QString kNombreInicial = QStringLiteral("------ ");

// Builds a display-only table whose column count comes from the number of headers, so adding a
// title is enough to add a column. Rows are selected whole and one at a time, which lets cell()
// work from the current row alone.
QTableWidget* grid(QWidget* parent, const char* name, const QStringList& headers)
{
    auto* g = namedWidget<QTableWidget>(parent, name, 0, int(headers.size()));
    g->setHorizontalHeaderLabels(headers);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// Sets the row count before the cells, because setItem() needs the row to exist. A shorter list
// drops the surplus rows and an empty one leaves just the headers. Values beyond the last column
// are ignored, while a row with too few values would leave older text in its remaining cells. The
// table owns the new items and deletes the ones they replace.
void fill(QTableWidget* g, const QList<QStringList>& rows)
{
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < g->columnCount(); ++c)
            g->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    g->resizeColumnsToContents();
}

// An invalid date gives an empty cell. A valid one is padded to two digits, so 5 March 2024 at
// 9:07 reads "05/03/2024 09:07"; the overload below leaves out the time.
QString fecha(const QDateTime& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

QString fecha(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Reads from the current row, which a double-click has already set. With no current row (-1), or
// no item in that cell, the result is an empty string, so callers need no null check.
QString cell(const QTableWidget* g, int column)
{
    const int r = g->currentRow();
    const QTableWidgetItem* i = r >= 0 ? g->item(r, column) : nullptr;
    return i ? i->text() : QString();
}

} // namespace

// Creates the widgets, lays them out and then connects them. No lookup happens here, so m_consulta
// is still in its default state when the constructor ends.
TDlgRestCimaMedicamento::TDlgRestCimaMedicamento(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgRestCimaMedicamento"));
    setWindowTitle(QStringLiteral("Información del Medicamento"));
    resize(900, 640);

    LabelCN = namedWidget<QLabel>(this, "LabelCN", QStringLiteral("CN Medicamento: "));
    CN = namedWidget<QLineEdit>(this, "CN");
    // Matches the length UI_GetCIMAMedicamento() insists on. The limit also applies to setText(),
    // so a longer code handed over by ConsultarCIMA is cut to its first seven characters.
    CN->setMaxLength(7);
    btConsultar = namedWidget<QPushButton>(this, "btConsultar", QStringLiteral("Consultar"));
    auto* top = new QHBoxLayout;
    top->addWidget(LabelCN);
    top->addWidget(CN);
    top->addWidget(btConsultar);
    top->addStretch();

    Nombre = namedWidget<QLabel>(this, "Nombre", kNombreInicial);
    markDataField(Nombre);
    Nombre->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold;"));
    Nombre->setWordWrap(true);
    NumReg = namedWidget<QLabel>(this, "NumReg");
    Pactivos = namedWidget<QLabel>(this, "Pactivos");
    LabTitular = namedWidget<QLabel>(this, "LabTitular");
    cpresc = namedWidget<QLabel>(this, "cpresc");
    Fadminis = namedWidget<QLabel>(this, "Fadminis");
    Fadminis_simp = namedWidget<QLabel>(this, "Fadminis_simp");
    // These values can be marked and copied with the mouse, and long ones wrap instead of widening
    // the dialog.
    for (QLabel* l : {NumReg, Pactivos, LabTitular, cpresc, Fadminis, Fadminis_simp}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setWordWrap(true);
    }
    auto* registro = new QFormLayout;
    registro->addRow(namedWidget<QLabel>(this, "LNumReg", QStringLiteral("Numero de Registro : ")), NumReg);
    registro->addRow(namedWidget<QLabel>(this, "LPactivos", QStringLiteral("P. Activos : ")), Pactivos);
    registro->addRow(namedWidget<QLabel>(this, "LLabTitular", QStringLiteral("Laboratorio : ")), LabTitular);
    registro->addRow(namedWidget<QLabel>(this, "Lcpresc", QStringLiteral("Condición de prescripción  : ")), cpresc);
    registro->addRow(namedWidget<QLabel>(this, "LFadminis", QStringLiteral("Forma Farmaceutica  : ")), Fadminis);
    registro->addRow(namedWidget<QLabel>(this, "LFadminis_simp", QStringLiteral("Forma Farmaceutica  simplificada : ")),
                     Fadminis_simp);

    auto* checks = new QGridLayout;
    // Ties a member pointer to its object name and caption, so that one loop can create each box
    // and store it in its member.
    struct C {
        QCheckBox** box;
        const char* name;
        const char* caption;
    };
    const C defs[] = {
        {&comerc, "comerc", "Presentaciones comercializadas"},
        {&conduc, "conduc", "Afecta a la conducción"},
        {&triangulo, "triangulo", "Triangulo negro"},
        {&huerfano, "huerfano", "Medicamento huerfano"},
        {&Biosimilar, "Biosimilar", "Biosimilar"},
        {&ema, "ema", "Registrado por EMA"},
        {&psum, "psum", "Problemas de suministro"},
        {&notas, "notas", "Existen notas asociadas"},
        {&materialesInf, "materialesInf", "Existen materiales informativos"},
    };
    int i = 0;
    // The boxes only report flags. Ignoring the mouse and refusing focus keeps the user from
    // toggling them, without the greyed look of a disabled box.
    for (const C& c : defs) {
        *c.box = namedWidget<QCheckBox>(this, c.name, QString::fromUtf8(c.caption));
        (*c.box)->setAttribute(Qt::WA_TransparentForMouseEvents);
        (*c.box)->setFocusPolicy(Qt::NoFocus);
        // Fills a grid of three columns row by row: "ema" has index 5, so it lands in row 5 / 3 =
        // 1, column 5 % 3 = 2.
        checks->addWidget(*c.box, i / 3, i % 3);
        ++i;
    }

    TipDoc = new QButtonGroup(this);
    TipDoc->setObjectName(QStringLiteral("TipDoc"));
    FichaTecnica = namedWidget<QRadioButton>(this, "FichaTecnica", QStringLiteral("Ficha Tecnica"));
    Prospecto = namedWidget<QRadioButton>(this, "Prospecto", QStringLiteral("Prospecto"));
    // The group makes the two choices exclusive and gives one signal for both. Its ids 0 and 1 are
    // not the document types: those are 1 and 2, worked out from the checked button.
    TipDoc->addButton(FichaTecnica, 0);
    TipDoc->addButton(Prospecto, 1);
    Button2 = namedWidget<QPushButton>(this, "Button2", QStringLiteral("Visualizar Documento"));
    auto* docs = new QHBoxLayout;
    docs->addWidget(FichaTecnica);
    docs->addWidget(Prospecto);
    docs->addWidget(Button2);
    docs->addStretch();

    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");
    DBGrid1 = grid(PageControl1, "DBGrid1",
                   {QStringLiteral("codigo"), QStringLiteral("Nombre"), QStringLiteral("nivel")});
    DBGrid2 = grid(PageControl1, "DBGrid2",
                   {QStringLiteral("id"), QStringLiteral("codigo"), QStringLiteral("nombre"),
                    QStringLiteral("cantidad"), QStringLiteral("unidad"), QStringLiteral("orden")});
    DBGrid3 = grid(PageControl1, "DBGrid3",
                   {QStringLiteral("id"), QStringLiteral("codigo"), QStringLiteral("nombre"),
                    QStringLiteral("cantidad"), QStringLiteral("unidad"), QStringLiteral("orden")});
    DBGrid4 = grid(PageControl1, "DBGrid4", {QStringLiteral("id"), QStringLiteral("nombre")});
    DBGrid5 = grid(PageControl1, "DBGrid5",
                   {QStringLiteral("Tipo"), QStringLiteral("Num"), QStringLiteral("Referncia"),
                    QStringLiteral("asunto"), QStringLiteral("fecha"), QStringLiteral("url")});
    DBGrid6 = grid(
        PageControl1, "DBGrid6",
        {QStringLiteral("nombre"), QStringLiteral("fini"), QStringLiteral("FFin"), QStringLiteral("observ")});
    DBGrid7 = grid(PageControl1, "DBGrid7", {QStringLiteral("Nombre"), QStringLiteral("fecha"), QStringLiteral("url")});
    PageControl1->addTab(DBGrid1, QStringLiteral("ATCs"));
    PageControl1->addTab(DBGrid2, QStringLiteral("Principio activo"));
    PageControl1->addTab(DBGrid3, QStringLiteral("Excipientes"));
    PageControl1->addTab(DBGrid4, QStringLiteral("Via Administracion"));
    PageControl1->addTab(DBGrid5, QStringLiteral("Notas"));
    PageControl1->addTab(DBGrid6, QStringLiteral("P. Suministro"));
    PageControl1->addTab(DBGrid7, QStringLiteral("Materiales"));

    CopyR = namedWidget<QLabel>(this, "CopyR");
    CopyR->setWordWrap(true);
    Button3 = formButton("Button3", QStringLiteral("CERRAR"));

    auto* fields = new QVBoxLayout;
    fields->addLayout(top);
    fields->addWidget(Nombre);
    fields->addLayout(registro);
    fields->addLayout(checks);
    fields->addLayout(docs);
    fields->addWidget(PageControl1, 1);
    fields->addWidget(CopyR);
    layOutForm(fields, {Button3});
    formCreated();

    connect(btConsultar, &QPushButton::clicked, this, &TDlgRestCimaMedicamento::UI_GetCIMAMedicamento);
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    // Works out the type at the moment of the click and takes the document from the latest result.
    // With neither choice checked the type is 0 and nothing is opened.
    connect(Button2, &QPushButton::clicked, this, [this] {
        const int tipo = FichaTecnica->isChecked() ? 1 : Prospecto->isChecked() ? 2 : 0;
        if (tipo == 0)
            return;
        AbrirDocumentoCima(DocumentoCima(m_consulta.medicamento.docs, tipo));
    });
    connect(TipDoc, &QButtonGroup::idToggled, this, [this] { actualizarDocumento(); });
    // Neither choice has been checked by this constructor, so this first call settles the button's
    // state before any toggle occurs.
    actualizarDocumento();
    // The column numbers 5, 2 and 3 here and below follow the header lists above and the row order
    // in showConsulta(): url, url and observ. Moving a column means changing all three places.
    connect(DBGrid5, &QTableWidget::cellDoubleClicked, this, [this] { AbrirDocumentoCima(cell(DBGrid5, 5)); });
    connect(DBGrid7, &QTableWidget::cellDoubleClicked, this, [this] { AbrirDocumentoCima(cell(DBGrid7, 2)); });
    connect(DBGrid6, &QTableWidget::cellDoubleClicked, this,
            [this] { QMessageBox::information(this, windowTitle(), cell(DBGrid6, 3)); });
    // Must come after the addTab() calls, since a tab is found through the table it holds.
    for (QTableWidget* g : {DBGrid5, DBGrid6, DBGrid7})
        setTabVisible(g, false);
}

// Refreshes the source notice through Lng() at each show and goes back to the first tab, whichever
// one was open before.
void TDlgRestCimaMedicamento::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    CopyR->setText(
        Lng(QStringLiteral("STR_CIMA_COPYRIGHT"),
            QStringLiteral("Fuente: Centro de Información online de Medicamentos (CIMA) de la Agencia Española "
                           "de Medicamentos y Productos Sanitarios (AEMPS), propietaria de los datos.")));
    PageControl1->setCurrentWidget(DBGrid1);
}

// Finds the tab by its table instead of a fixed position, so the tabs can be reordered freely.
// Hiding a tab leaves the rows of its table in place.
void TDlgRestCimaMedicamento::setTabVisible(QTableWidget* g, bool visible)
{
    PageControl1->setTabVisible(PageControl1->indexOf(g), visible);
}

bool TDlgRestCimaMedicamento::nameLabelEmpty() const
{
    return Nombre->text().isEmpty();
}

// Depends on both the chosen type and m_consulta, so it has to run after either changes: the
// toggle signal covers the first and showConsulta() the second.
void TDlgRestCimaMedicamento::actualizarDocumento()
{
    const int tipo = FichaTecnica->isChecked() ? 1 : Prospecto->isChecked() ? 2 : 0;
    Button2->setEnabled(tipo != 0 && !DocumentoCima(m_consulta.medicamento.docs, tipo).isEmpty());
}

// Empties labels and tick boxes only. The tables need no clearing because showConsulta() refills
// all seven after this call. The name becomes truly empty here, not the starting dashes.
void TDlgRestCimaMedicamento::clearResults()
{
    for (QLabel* l : {Nombre, NumReg, Pactivos, LabTitular, cpresc, Fadminis, Fadminis_simp})
        l->clear();
    for (QCheckBox* c : {comerc, conduc, triangulo, huerfano, Biosimilar, ema, psum, notas, materialesInf})
        c->setChecked(false);
}

void TDlgRestCimaMedicamento::UI_GetCIMAMedicamento()
{
    const QString code = CN->text();
    // Any other length, such as a six-character code, ends here silently and leaves the previous
    // result and display untouched.
    if (code.isEmpty() || code.size() != 7)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CimaClient client;
    // Override cursors form a stack. The error callback takes the wait cursor off so the message
    // appears with a normal one, then puts it back, which keeps the final restore below balanced
    // however many errors are reported.
    m_consulta = ConsultarCodigoCima(code, client, [](const QString& error) {
        QApplication::restoreOverrideCursor();
        MensajeError(error);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    });
    QApplication::restoreOverrideCursor();
    CN->setText(m_consulta.cn);
    showConsulta();
}

void TDlgRestCimaMedicamento::showConsulta()
{
    const CimaConsulta& c = m_consulta;
    for (QTableWidget* g : {DBGrid5, DBGrid6, DBGrid7})
        setTabVisible(g, false);
    // Placed before the early return, so the document button follows the new result even when no
    // medication was read.
    actualizarDocumento();
    if (!c.medicamentoLeido) {
        // The labels and lists keep what they held.
        return;
    }
    clearResults();
    const CimaMedicamento& m = c.medicamento;
    Nombre->setText(m.nombre);
    NumReg->setText(m.nregistro);
    Pactivos->setText(m.pactivos);
    LabTitular->setText(m.labtitular);
    cpresc->setText(m.cpresc);
    Fadminis->setText(m.formaFarmaceutica);
    Fadminis_simp->setText(m.formaFarmaceuticaSimplificada);
    comerc->setChecked(m.comerc);
    conduc->setChecked(m.conduc);
    triangulo->setChecked(m.triangulo);
    huerfano->setChecked(m.huerfano);
    Biosimilar->setChecked(m.biosimilar);
    ema->setChecked(m.ema);
    psum->setChecked(m.psum);
    notas->setChecked(m.notas);
    materialesInf->setChecked(m.materialesInf);

    QList<QStringList> rows;
    for (const CimaAtc& a : m.atcs)
        rows << QStringList{a.codigo, a.nombre, QString::number(a.nivel)};
    fill(DBGrid1, rows);
    // Active ingredients and excipients have the same six columns, so both tables get their rows
    // from this conversion.
    const auto sustancias = [](const QList<CimaSustancia>& list) {
        QList<QStringList> out;
        for (const CimaSustancia& s : list)
            out << QStringList{QString::number(s.id),   s.codigo, s.nombre, s.cantidad, s.unidad,
                               QString::number(s.orden)};
        return out;
    };
    fill(DBGrid2, sustancias(m.principiosActivos));
    fill(DBGrid3, sustancias(m.excipientes));
    // The list is reused for the next table; without clearing it, the earlier rows would appear
    // there too.
    rows.clear();
    for (const CimaVia& v : m.viasAdministracion)
        rows << QStringList{QString::number(v.id), v.nombre};
    fill(DBGrid4, rows);
    rows.clear();
    for (const CimaNota& n : c.notas)
        rows << QStringList{QString::number(n.tipo), n.num, n.referencia, n.asunto, fecha(n.fecha), n.url};
    fill(DBGrid5, rows);
    rows.clear();
    for (const CimaSuministro& s : c.suministro)
        rows << QStringList{s.nombre, fecha(s.fini), fecha(s.ffin), s.observ};
    fill(DBGrid6, rows);
    rows.clear();
    for (const CimaMaterial& mt : c.materiales)
        rows << QStringList{mt.nombre, fecha(mt.fecha), mt.url};
    fill(DBGrid7, rows);
    // Visibility follows the flags of the result, not the number of rows just filled in.
    setTabVisible(DBGrid5, c.verNotas);
    setTabVisible(DBGrid6, c.verSuministro);
    setTabVisible(DBGrid7, c.verMateriales);
}

// Does nothing unless the country setting is "0", read from Preferences when it exists and from
// the stored key otherwise. The lookup runs before the dialog is visible, so any error message
// comes first.
void ConsultarCIMA(const QString& code)
{
    const QString pais = Preferences ? Preferences->Pais : inikeys::Country.read();
    if (pais != QLatin1String("0"))
        return;
    TDlgRestCimaMedicamento dlg;
    dlg.CN->setText(code);
    dlg.UI_GetCIMAMedicamento();
    // The code is already fixed, so the entry row is hidden and the dialog serves purely as a
    // display.
    dlg.CN->hide();
    dlg.LabelCN->hide();
    dlg.btConsultar->hide();
    // A medication read without a name is reported as having no data, and the dialog is never
    // opened.
    if (dlg.nameLabelEmpty()) {
        QMessageBox::information(
            QApplication::activeWindow(), QApplication::applicationDisplayName(),
            Lng(QStringLiteral("MSG_CIMA_SIN_DATOS"), QStringLiteral("No se han econtrado datos del medicamento")));
        return;
    }
    dlg.exec();
}

} // namespace qorv

#include "moc_DlgRestCimaMedicamento.cpp"
