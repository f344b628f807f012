// The care-home blister screen: the care home's patients and needs, the
// loads calculated, and the order files checked and saved.
#include "loading/ui/CategoryScreens.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "loading/ui/CategoryScreenGrids.h"
#include "loading/ui/CategoryScreensDetail.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "labels/LabelOutput.h"
#include "labels/NeedsReports.h"
#include "loading/carehome/CareHomeFiles.h"
#include "loading/core/MachineClaim.h"
#include "loading/screens/DoseLook.h"
#include "loading/ui/LoadRunPanels.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "rules/DrugInformation.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <type_traits>

#include <memory>

namespace qorv {

// Builds the whole screen but loads no patient and calculates nothing. The table fields come
// first, then the widgets, then the models and column lists that look those fields up, and last
// the click handlers. The patients arrive with the first showEvent, and the needs and blisters
// with CalcularClick.
TFormCategoriaPacientes::TFormCategoriaPacientes(const ScreenContext& context, QWidget* parent)
    // Named as the category screen's entry that opens it: it delivers nothing.
    : QorvScreen(context, QStringLiteral("FormCategoriaPacientes"),
                 catUiText("CAPTION_CATEGORIA_PACIENTES", "PACIENTES"), 0, parent)
{
    // The fields must exist before the models and grids below are made: the tick column, for one,
    // is found by asking m_pacientes for the index of "Selected".
    defineUnitDosePatients(m_pacientes);
    defineUnitDoseStock(m_stock);
    defineUnitDoseNeeds(m_needs);
    defineUnitDoseRows(m_rows);
    catHeader(this, body(), context.dataModule);
    auto* top = new QHBoxLayout;
    FInicio = catNamed<QLineEdit>(this, "FInicio");
    top->addWidget(rowCaption(this, FInicio, QStringLiteral("F Inicio")));
    FInicio->setMinimumWidth(110);
    top->addWidget(FInicio);
    fFin = catNamed<QLineEdit>(this, "fFin");
    top->addWidget(rowCaption(this, fFin, QStringLiteral("F Fin ")));
    fFin->setMinimumWidth(110);
    top->addWidget(fFin);
    // The four layouts exclude one another, as radio buttons of one parent do. None is ticked
    // here, and CalcularClick composes blisters only for a ticked one: with no choice made, the
    // needs are calculated but the blister lists stay empty.
    RB0 = catNamed<QRadioButton>(this, "RB0");
    RB0->setText(QStringLiteral("Paciente semana"));
    RB1 = catNamed<QRadioButton>(this, "RB1");
    RB1->setText(QStringLiteral("Pacientes por dia"));
    RB2 = catNamed<QRadioButton>(this, "RB2");
    RB2->setText(QStringLiteral("Pacientes Toma"));
    RB4 = catNamed<QRadioButton>(this, "RB4");
    RB4->setText(QStringLiteral("Unidosis Por Toma"));
    for (QWidget* w : std::initializer_list<QWidget*>{RB0, RB1, RB2, RB4})
        top->addWidget(w);
    top->addStretch(1);
    body()->addLayout(top);
    // The buttons on a row of their own: on one row with the dates and the
    // layouts, a 1366-pixel screen cut the layouts' captions.
    top = new QHBoxLayout;
    Calcular = catButton(this, "Calcular", QStringLiteral("CALCULAR"));
    Cargas = catButton(this, "Cargas", QStringLiteral("CARGAS"));
    Salvar = catButton(this, "Salvar", QStringLiteral("SALVAR"));
    WebCam = catButton(this, "WebCam", QStringLiteral("WEB CAM"));
    Volver = catButton(this, "Volver", QStringLiteral("VOLVER"));
    Shape26 = catButton(this, "Shape26", catUiText("CAPTION_COPIA_HISTORICO", "COPIA AL HISTORICO"));
    for (QWidget* w : std::initializer_list<QWidget*>{Calcular, Cargas, Salvar, WebCam, Shape26, Volver})
        top->addWidget(w);
    top->addStretch(1);
    body()->addLayout(top);
    // The care home's files: its interface file (the category caption) and
    // the review of the interfaces imported, each the exchange part's screen.
    auto* tools = new QHBoxLayout;
    // "TODOS" ticks every patient of the list below it.
    Checkall = catNamed<QCheckBox>(this, "Checkall");
    Checkall->setText(catUiText("CAPTION_TODOS", "TODOS"));
    tools->addWidget(Checkall);
    tools->addSpacing(12);
    // The category's name serves as the button's caption. The second argument would receive the
    // category's id, which is not needed here.
    LabelNombre = catButton(this, "LabelNombre", catCurrentCategoryText(context.dataModule, nullptr).toUpper());
    markDataField(LabelNombre);
    LabelNombre->setFlat(true);
    LabelNombre->setToolTip(catUiText("CAPTION_IMPORTAR_INTERFASE", "IMPORTAR FICHERO DE INTERFASE"));
    Button1 = catButton(this, "Button1", QStringLiteral("Button1"));
    Button1->setToolTip(catUiText("CAPTION_COMPROBAR_FICHERO_MEDICAMENTOS", "COMPROBAR FICHERO DE MEDICAMENTOS"));
    Button3 = catButton(this, "Button3", QStringLiteral("Resiplus"));
    Button4 = catButton(this, "Button4", catUiText("CAPTION_REVISAR_INTERFACES", "INTERFACES RESIDENCIA"));
    tools->addWidget(LabelNombre);
    tools->addWidget(Button1);
    tools->addWidget(Button3);
    tools->addWidget(Button4);
    tools->addStretch(1);
    body()->addLayout(tools);
    // The two tabs: "NECESIDADES" shows the blisters' panel P1, "OTROS"
    // hides it. On the tools' row, so that the lists below keep its height.
    L1 = catButton(this, "L1", QStringLiteral("NECESIDADES"));
    L2 = catButton(this, "L2", QStringLiteral("OTROS"));
    tools->addWidget(L1);
    tools->addWidget(L2);
    // The patients over the needs and the blisters, each full width: side
    // by side, a 1366-pixel screen cut a resident's name and a medication's.
    // Three lists in view, each with room for a few whole rows on a laptop's
    // screen: the blisters' own lists share one place, a page each.
    auto* split = new QSplitter(Qt::Vertical, this);
    // Dragging the handle can shrink a list but not fold it away, so the minimum heights set in
    // showEvent hold.
    split->setChildrenCollapsible(false);
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = catNamed<QorvGrid>(left, "DBGrid1");
    leftLayout->addWidget(DBGrid1, 1);
    auto* rightSide = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(rightSide);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* right = new QSplitter(Qt::Vertical, rightSide);
    right->setChildrenCollapsible(false);
    rightLayout->addWidget(right, 1);
    DBGridNeeds = catNamed<QorvGrid>(right, "DBGridNeeds");
    P1 = catNamed<QWidget>(right, "P1");
    auto* p1Layout = new QVBoxLayout(P1);
    p1Layout->setContentsMargins(0, 0, 0, 0);
    auto* pages = catNamed<QTabWidget>(P1, "PaginasBlister");
    p1Layout->addWidget(pages);
    DBGrid2 = catNamed<QorvGrid>(pages, "DBGrid2");
    DBGrid4 = catNamed<QorvGrid>(pages, "DBGrid4");
    DBGrid3 = catNamed<QorvGrid>(pages, "DBGrid3");
    DBGrid5 = catNamed<QorvGrid>(pages, "DBGrid5");
    pages->addTab(DBGrid2, QStringLiteral("BLISTERS"));
    pages->addTab(DBGrid4, QStringLiteral("MEDICAMENTOS DEL BLISTER"));
    pages->addTab(DBGrid3, QStringLiteral("TEXTOS DE LAS CELDAS"));
    pages->addTab(DBGrid5, QStringLiteral("FICHERO DE LA RESIDENCIA"));
    // The imported file's page, once a file is imported.
    pages->setTabVisible(pages->indexOf(DBGrid5), false);
    m_pages = pages;
    split->addWidget(left);
    split->addWidget(rightSide);
    // Each list takes a third of the height: the needs and the blisters
    // two to the patients' one.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    body()->addWidget(split, 1);
    // Each model reads a table that belongs to the screen and is refilled in place. A change to a
    // table does not reach its grid by itself: whoever changes one calls refresh() on its model
    // afterwards, as the handlers below do.
    m_patientsModel = new MemTableModel(&m_pacientes, this);
    m_needsModel = new MemTableModel(&m_needs, this);
    m_cabModel = new MemTableModel(&m_blisters.cab, this);
    m_detModel = new MemTableModel(&m_blisters.det, this);
    m_litModel = new MemTableModel(&m_blisters.lit, this);
    // These names are also the column names of the query in mostrarDetalleInterface, whose rows
    // are appended by name: rename a field in both places. All are text because that method turns
    // dates into text before storing them.
    for (const char* f : {"PatientName", "Accion", "Medicamento", "NDosis", "VDosis", "fecini", "fecfin", "Medico"})
        m_detalleResi.addField(QString::fromLatin1(f), FieldType::WideText);
    m_detalleResi.createDataSet();
    m_detalleModel = new MemTableModel(&m_detalleResi, this);
    catShowColumns(DBGrid5, m_detalleModel, m_detalleResi,
                   {{QStringLiteral("PatientName"), QStringLiteral("RESIDENTE")},
                    {QStringLiteral("Accion"), QStringLiteral("ACCION")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                    {QStringLiteral("NDosis"), QStringLiteral("DOSIS")},
                    {QStringLiteral("VDosis"), QStringLiteral("POSOLOGIA")},
                    {QStringLiteral("fecini"), QStringLiteral("INICIO")},
                    {QStringLiteral("fecfin"), QStringLiteral("FIN")},
                    {QStringLiteral("Medico"), QStringLiteral("MEDICO")}},
                   QStringLiteral("PatientName"));
    // The patients' grid goes through a model of its own, which is told which column holds the
    // tick. Its source is m_patientsModel, so refreshing that one is enough after a tick changes.
    auto* ticks = new CatGridModel(m_pacientes.fieldIndex(QStringLiteral("Selected")), this);
    ticks->setSourceModel(m_patientsModel);
    catShowColumns(DBGrid1, ticks, m_pacientes,
                   {{QStringLiteral("refPaciente"), QStringLiteral("ID")},
                    {QStringLiteral("DNI"), QStringLiteral("DNI")},
                    {QStringLiteral("Nombre"), QStringLiteral("NOMBRE")},
                    {QStringLiteral("Selected"), QStringLiteral("")}});
    catShowColumns(DBGridNeeds, m_needsModel, m_needs,
                   {{QStringLiteral("RefPaciente"), QStringLiteral("REF")},
                    {QStringLiteral("Fecini"), QStringLiteral("INICIO")},
                    {QStringLiteral("Fecfin"), QStringLiteral("FIN")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                    {QStringLiteral("CantNeed"), QStringLiteral("NECESIDAD")},
                    {QStringLiteral("CantInv"), QStringLiteral("INVENTARIO")},
                    {QStringLiteral("Faltan"), QStringLiteral("FALTAN")}},
                   QStringLiteral("Medicamento"));
    catShowColumns(DBGrid2, m_cabModel, m_blisters.cab,
                   {{QStringLiteral("IdBlister"), QStringLiteral("IdBlister")},
                    {QStringLiteral("FCreacion"), QStringLiteral("FCreacion")},
                    {QStringLiteral("Finicio"), QStringLiteral("Finicio")},
                    {QStringLiteral("FFin"), QStringLiteral("FFin")},
                    {QStringLiteral("TipoBlister"), QStringLiteral("TipoBlister")},
                    {QStringLiteral("Textos"), QStringLiteral("Textos")},
                    {QStringLiteral("Comment"), QStringLiteral("Comment")}});
    // The lines and cell texts of the blister chosen among the headers.
    const auto ofBlister = [this](MemTableModel* model, const MemTable& table) {
        auto* proxy = new QSortFilterProxyModel(this);
        proxy->setSourceModel(model);
        // The filter column is the field's position in the table, so the proxy and the table must
        // number their columns alike.
        proxy->setFilterKeyColumn(table.fieldIndex(QStringLiteral("IDBlister")));
        // A dash stands for "no blister chosen", the same value m_showBlister falls back on.
        proxy->setFilterFixedString(QStringLiteral("-"));
        return proxy;
    };
    auto* linesOfBlister = ofBlister(m_detModel, m_blisters.det);
    auto* textsOfBlister = ofBlister(m_litModel, m_blisters.lit);
    catShowColumns(DBGrid4, linesOfBlister, m_blisters.det,
                   {{QStringLiteral("IDBlister"), QStringLiteral("IDBlister")},
                    {QStringLiteral("IDMedicamento"), QStringLiteral("IDMedicamento")},
                    {QStringLiteral("Porcion"), QStringLiteral("Porcion")},
                    {QStringLiteral("PosoStr"), QStringLiteral("PosoStr")},
                    {QStringLiteral("Medicamento"), QStringLiteral("Medicamento")},
                    {QStringLiteral("Descripcion"), QStringLiteral("Descripcion")}});
    catShowColumns(DBGrid3, textsOfBlister, m_blisters.lit,
                   {{QStringLiteral("IDBlister"), QStringLiteral("IDBlister")},
                    {QStringLiteral("IDAlveolo"), QStringLiteral("IDAlveolo")},
                    {QStringLiteral("Text"), QStringLiteral("Text")}},
                   QStringLiteral("Text"));
    // Narrows the two detail lists to the blister of the current header row, or to the dash when
    // there is none. The grid's row number is used directly on m_blisters.cab, which holds because
    // DBGrid2 is given m_cabModel itself, with no sorting proxy between them.
    m_showBlister = [this, linesOfBlister, textsOfBlister] {
        const int r = DBGrid2->currentRow();
        const QString id = r >= 0 ? m_blisters.cab.value(r, QStringLiteral("IdBlister")).toString()
                                  : QStringLiteral("-");
        // The anchors make the whole id match: for blister 1 the pattern is "^1$", which leaves
        // out 10 and 21, where a plain text filter would let them in. The escape keeps any
        // punctuation in an id from being read as a pattern.
        const QRegularExpression exact(QStringLiteral("^") + QRegularExpression::escape(id) + QStringLiteral("$"));
        linesOfBlister->setFilterRegularExpression(exact);
        textsOfBlister->setFilterRegularExpression(exact);
    };
    connect(DBGrid2, &QorvGrid::clicked, this, [this] { m_showBlister(); });
    connect(L1, &QPushButton::clicked, this, [this] { mostrarPestana(true); });
    connect(L2, &QPushButton::clicked, this, [this] { mostrarPestana(false); });
    // Called once here so that the panel and the colours of both tabs agree from the start.
    mostrarPestana(true);
    // A title click sorts the patients by that column, ascending, then
    // descending; the check-box column does not sort.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, ticks](int section) {
        // The column number clicked is taken as the field number of the table, so a number outside
        // the fields is refused before the name is read.
        if (section < 0 || section >= m_pacientes.fieldCount()
            || m_pacientes.field(section).name.compare(QStringLiteral("Selected"), Qt::CaseInsensitive) == 0)
            return;
        // m_patientsIndex carries the present order from one click to the next, which is how a
        // second click on the same title can turn it round. A name ending in "__IdxD" is the
        // descending order and sets the mark on the title. If the sort reports false, title and
        // list stay as they were.
        if (SortCustomClientDataSet(m_pacientes, m_pacientes.field(section).name, m_patientsIndex)) {
            catShowSorted(DBGrid1, ticks, section, m_patientsIndex.endsWith(QLatin1String("__IdxD")));
            m_patientsModel->refresh();
        }
    });
    // A double click ticks or unticks a patient; "Checkall" all of them.
    connect(DBGrid1, &QorvGrid::doubleClicked, this, [this] {
        // The current row is -1 when no patient is chosen, and then there is nothing to tick.
        const int r = DBGrid1->currentRow();
        if (r < 0)
            return;
        m_pacientes.setValue(r, QStringLiteral("Selected"), !m_pacientes.value(r, QStringLiteral("Selected")).toBool());
        m_patientsModel->refresh();
    });
    // Ticking and unticking both come here, and the box's state overwrites every patient's own
    // tick: individual choices made before are lost.
    connect(Checkall, &QCheckBox::toggled, this, [this](bool on) {
        for (int r = 0; r < m_pacientes.rowCount(); ++r)
            m_pacientes.setValue(r, QStringLiteral("Selected"), on);
        m_patientsModel->refresh();
    });
    connect(Calcular, &QPushButton::clicked, this, [this] { CalcularClick(); });
    connect(Salvar, &QPushButton::clicked, this, [this] {
        const QString path = askSaveFileName(
            this, Lng("CAPTION_EXPORTAR_CARGA_TITULO", "Seleccionar el nombre del fichero para exportar la carga"),
            QString(), Lng("CAPTION_FICHERO_CARGA", "Fichero de carga") + QStringLiteral(" (*.Qorv)"));
        // A cancelled dialog gives an empty path and nothing is saved. The extension is added only
        // when absent, in any case of letters: "semana" becomes "semana.Qorv", while "semana.qorv"
        // is kept. SalvarTo shows its own error, so its result is not looked at here.
        if (!path.isEmpty())
            SalvarTo(path.endsWith(QLatin1String(".Qorv"), Qt::CaseInsensitive) ? path
                                                                                : path + QStringLiteral(".Qorv"));
    });
    connect(Volver, &QPushButton::clicked, this, [this] {
        // The context is copied before close(), so that opening the start screen no longer depends
        // on this one.
        const ScreenContext c = this->context();
        close();
        catOpenStart(c);
    });
    connect(Cargas, &QPushButton::clicked, this, [this] { CargasClick(); });
    // The openers may be absent. The lambdas below keep this pointer by value, since the handlers
    // run long after the constructor's own variables are gone.
    ScreenOpeners* screens = context.screens;
    const auto has = [screens](const QString& name) { return screens && screens->contains(name); };
    // Opens a screen by name, and does nothing when no opener is registered under it. The context
    // is taken afresh from the openers at the time of the click, and its arguments are replaced,
    // so nothing left from an earlier opening is passed on.
    const auto openByName = [screens](const QString& name, const QVariantMap& args = {}) {
        if (!screens || !screens->contains(name))
            return;
        ScreenContext c = screens->context();
        c.arguments = args;
        screens->open(name, c);
    };
    // The blister photograph on demand, for patient 1 and load 1 as the
    // screen always asked: the camera files a photo only when the code read
    // names that load.
    WebCam->setVisible(has(screenname::BlisterPhoto));
    connect(WebCam, &QPushButton::clicked, this, [openByName] {
        openByName(screenname::BlisterPhoto, {{QStringLiteral("idPaciente"), 1}, {QStringLiteral("idRecarga"), 1}});
    });
    const QString interfaceFile = QStringLiteral("ImportarFicheroInterfase");
    const QString interfaces = QStringLiteral("DlgInterfaceResidencias");
    const QString careHomeFile = QStringLiteral("ImportarResiplus");
    // Without its screen this button is only disabled, since it also shows the category's name;
    // the others, which have no second use, are hidden.
    LabelNombre->setEnabled(has(interfaceFile));
    Button3->setVisible(has(careHomeFile));
    Button4->setVisible(has(interfaces));
    // The medication-file check asks the drug-information service.
    Button1->setVisible(programDrugInfo() != nullptr);
    // Asks for the medication file, checks it, and offers to save the reports. A cancelled dialog
    // ends it at either step, and so does a check that reports nothing, which asks for no file
    // name.
    connect(Button1, &QPushButton::clicked, this, [this] {
        const QString path = askOpenFileName(this, QString(), QString(), QStringLiteral("Medicamentos Quenra (*)"));
        if (path.isEmpty())
            return;
        const QStringList reports = ComprobarMedicamentos(path, programDrugInfo());
        if (reports.isEmpty())
            return;
        ProgramFileDialog save(this, QStringLiteral("Save fichero de medicamentos mal"), QDir::currentPath(),
                               QStringLiteral("Text file (*.txt)"));
        save.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets ".txt".
        save.setDefaultSuffix(QStringLiteral("txt"));
        if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
            return;
        // QSaveFile writes to a temporary file and puts it in place of the chosen one only at
        // commit(), so a failed write leaves an existing file as it was.
        QSaveFile out(save.selectedFiles().constFirst());
        // The three steps run in this order and the first to fail stops the rest and shows its
        // error. Each report ends its own line: two reports A and B are written as A, CR LF, B, CR
        // LF, in code page 1252.
        if (!out.open(QIODevice::WriteOnly)
            || out.write(toCp1252(reports.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))) < 0 || !out.commit())
            MensajeError(out.errorString());
    });
    connect(Button3, &QPushButton::clicked, this, [this, openByName, careHomeFile] {
        int id = 0;
        catCurrentCategoryText(this->context().dataModule, &id);
        QVariantMap result;
        // The opened screen gets a pointer to the local map and answers through it. The map is
        // read straight after, so the answer must be written before open() returns, and the
        // pointer must not be kept beyond that.
        openByName(careHomeFile,
                   {{QStringLiteral("categoria"), id}, {QStringLiteral("result"), QVariant::fromValue(&result)}});
        // A missing answer reads as 0, so closing the other screen without storing an interface
        // leaves the lists here untouched.
        if (const int stored = result.value(QStringLiteral("idInterface")).toInt(); stored > 0)
            mostrarDetalleInterface(stored);
    });
    connect(LabelNombre, &QPushButton::clicked, this, [openByName, interfaceFile] { openByName(interfaceFile); });
    connect(Button4, &QPushButton::clicked, this, [openByName, interfaces] { openByName(interfaces); });
    connect(Shape26, &QPushButton::clicked, this, [this] {
        TDM* dm = this->context().dataModule;
        if (!dm)
            return;
        // A database error is shown to the user here; it must not leave the handler, because Qt
        // does not carry exceptions through its event loop.
        try {
            const int n = CopiarRecargasHistorico(*dm);
            MensajeAviso(catUiText("MSG_COPIA_HISTORICO", "CARGAS COPIADAS AL HISTORICO: ") + QString::number(n));
        } catch (const DatabaseError& e) {
            MensajeError(e.text());
        }
    });
}

// Shows or hides the blisters' panel and colours the two tab buttons to match. Only P1 changes:
// the needs' grid shares its splitter and stays in view on both tabs, taking the room P1 leaves.
void TFormCategoriaPacientes::mostrarPestana(bool necesidades)
{
    P1->setVisible(necesidades);
    // The tab shown dark with white letters, the other light.
    const QString on = QStringLiteral("background: #4E689A; color: white;");
    const QString off = QStringLiteral("background: #E4E8F4; color: #4E689A;");
    L1->setStyleSheet(necesidades ? on : off);
    L2->setStyleSheet(necesidades ? off : on);
}

// Fills the imported file's page with the lines of one stored interface and brings it to the
// front. It is called after an import that gave an id above 0. Without a data module the page is
// still shown, but empty.
void TFormCategoriaPacientes::mostrarDetalleInterface(int idInterface)
{
    // Emptied first, so that a second import replaces the lines of the first and does not add to
    // them.
    m_detalleResi.emptyDataSet();
    if (TDM* dm = context().dataModule) {
        // The left join keeps a line whose resident record is not found; its name is then empty.
        // The column names returned are the field names of m_detalleResi.
        const auto rows = dm->rows(QStringLiteral("SELECT p.PatientName, d.Accion, d.Medicamento, d.NDosis, d.VDosis, "
                                                  "d.fecini, d.fecfin, d.Medico FROM InterfaceResiPatDet d "
                                                  "LEFT JOIN InterfaceResiPat p ON p.IDIntResiPaci = d.IDIntResiPaci "
                                                  "WHERE d.IDinterface = :id ORDER BY p.PatientName, d.Accion"),
                                   {{QStringLiteral("id"), idInterface}});
        for (const QVariantMap& r : rows) {
            QVariantMap row;
            for (auto it = r.cbegin(); it != r.cend(); ++it) {
                const QVariant v = it.value();
                // Dates become day/month/year text, 5 March 2024 as "05/03/2024", and a date
                // without a value becomes empty text. Anything else takes its usual text form.
                row.insert(it.key(),
                           v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime
                               ? v.toDate().toString(QStringLiteral("dd/MM/yyyy"))
                               : v.toString());
            }
            m_detalleResi.append(row);
        }
    }
    m_detalleModel->refresh();
    m_pages->setTabVisible(m_pages->indexOf(DBGrid5), true);
    m_pages->setCurrentWidget(DBGrid5);
}

// Runs each time the screen is shown. The heights are set every time, but dates and patients only
// the first time, so coming back to the screen keeps the period typed and the patients ticked.
void TFormCategoriaPacientes::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // Every list keeps room for three whole rows, measured as the grids
    // stand once styled.
    for (QorvGrid* grid : {DBGrid1, DBGridNeeds, DBGrid2, DBGrid4, DBGrid3, DBGrid5})
        grid->setMinimumHeight(2 * grid->frameWidth() + grid->horizontalHeader()->sizeHint().height()
                               + 3 * grid->verticalHeader()->defaultSectionSize());
    if (m_shown)
        return;
    m_shown = true;
    FInicio->setText(unitDoseDayText(QDate::currentDate()));
    // Today plus six days gives a week counting both ends: from Monday to Sunday, for example.
    fFin->setText(unitDoseDayText(QDate::currentDate().addDays(6)));
    TDM* dm = context().dataModule;
    int id = 0;
    // Gives the category's description for the rows and, through the pointer, the id that the
    // query below selects by.
    const QString desc = catCurrentCategoryText(dm, &id);
    m_pacientes.emptyDataSet();
    if (!dm)
        return;
    try {
        // Only active patients of the current category are listed, in the order of their reference
        // until a title click changes it.
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT idPaciente, refPaciente, DNI, Nombre FROM Paciente "
                                              "WHERE iactivo = 1 AND CodCategoria = :c ORDER BY refPaciente"),
                               {{QStringLiteral("c"), id}});
        // Every patient starts unticked. The category's description is the same on each row, since
        // the query reads one category only.
        while (q.next())
            m_pacientes.append({{QStringLiteral("IdPaciente"), q.value(0)},
                                {QStringLiteral("refPaciente"), q.value(1)},
                                {QStringLiteral("DNI"), q.value(2)},
                                {QStringLiteral("Nombre"), q.value(3)},
                                {QStringLiteral("Selected"), false},
                                {QStringLiteral("Categoria"), desc}});
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
    }
    // Reached after an error too, so the grid shows whatever rows were read before it.
    m_patientsModel->refresh();
}

// Recalculates everything from the patients, their ticks and the two dates: first stock, needs and
// dose rows, then the blisters composed from those rows, then the grids. Returns false when the
// period is refused or the database fails, with the message already shown.
bool TFormCategoriaPacientes::CalcularClick()
{
    // The period is checked before anything is emptied, so a mistyped date leaves the last
    // calculation on the screen.
    const QString e = unitDosePeriodError(FInicio->text(), fFin->text());
    if (!e.isEmpty()) {
        MensajeError(e);
        return false;
    }
    // All results are cleared together: they belong to one calculation, and rows kept from the
    // last one would be mixed with the new.
    m_stock.emptyDataSet();
    m_needs.emptyDataSet();
    m_rows.emptyDataSet();
    m_blisters.clear();
    TDM* dm = context().dataModule;
    if (dm) {
        try {
            CargaHospitalAsignarInventario(*dm, m_pacientes, m_stock, m_needs, m_rows,
                                           unitDoseParseDate(FInicio->text()), unitDoseParseDate(fFin->text()));
        } catch (const DatabaseError& ex) {
            MensajeError(ex.text());
            return false;
        }
    }
    const std::pair<QRadioButton*, UnitDoseLayout> choices[] = {{RB0, UnitDoseLayout::PatientWeek},
                                                                {RB1, UnitDoseLayout::PatientsByDay},
                                                                {RB2, UnitDoseLayout::PatientsByTake},
                                                                {RB4, UnitDoseLayout::PatientTake}};
    // Composes from m_rows, so it must follow the assignment above. With no layout ticked nothing
    // is composed and m_blisters stays as cleared.
    for (const auto& [rb, layout] : choices)
        if (rb->isChecked())
            CargaHospitalComponer(layout, m_rows, m_blisters, now());
    m_needsModel->refresh();
    m_cabModel->refresh();
    m_detModel->refresh();
    m_litModel->refresh();
    // The first blister is chosen so that the detail lists have something to show.
    if (DBGrid2->rowCount() > 0)
        DBGrid2->selectRow(0);
    // Needed even after selectRow, because choosing a row from code does not send the clicked
    // signal this is connected to. With no blisters it sets the dash filter and drops the id of
    // the last calculation.
    m_showBlister();
    return true;
}

// Reads the file's lines and has each checked against the service, with a progress bar that lives
// only during the check. Returns the reports, which the caller offers to save; an empty list means
// there is nothing to report.
QStringList TFormCategoriaPacientes::ComprobarMedicamentos(const QString& path, DrugInfoService* service)
{
    const QStringList lines = LeerFicheroMedicamentos(path);
    // The bar shows the line being asked about; the screen stays alive.
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("PB"));
    // At least 1, because a Qt progress bar with a range of 0 to 0 turns into an endless busy bar.
    // An empty file gives 0 to 1.
    bar->setRange(0, std::max(1, int(lines.size())));
    body()->addWidget(bar);
    const QStringList reports = ComprobarFicheroMedicamentos(lines, service, [bar](int line) {
        // The check runs in the interface's own thread, so the bar is repainted only if events are
        // handled here. Clicks and keys are held back meanwhile: otherwise a second check could
        // start, or the screen be closed, inside this one.
        bar->setValue(line);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // Deleted at once, which also takes it out of the layout and gives its room back to the lists.
    delete bar;
    return reports;
}

// Prints the needs as last calculated, so it returns false until CalcularClick has found some. The
// result is otherwise that of the viewer used.
bool TFormCategoriaPacientes::CargasClick()
{
    if (m_needs.rowCount() == 0)
        return false;
    labels::NeedsReportOptions options;
    options.settings = labels::LabelSettings::fromPreferences();
    // Without loaded preferences the report is made as if the inventory were managed.
    options.gestionaInventario = Preferences ? Preferences->iGestionarInventario : true;
    const labels::Document doc = labels::PrintCargasPlanificadas(m_needs, 1, 0, 1, options);
    // A viewer installed in documentViewer takes the place of the report window.
    return documentViewer ? documentViewer(doc) : labels::showReport(doc, this);
}

// Writes the blisters of the last calculation as they stand in m_blisters; it does not calculate
// again, so dates or layout changed since then are not in the file. Returns false after showing
// the error text the export gave.
bool TFormCategoriaPacientes::SalvarTo(const QString& path)
{
    int id = 0;
    const QString desc = catCurrentCategoryText(context().dataModule, &id);
    QString e;
    if (!ExportarCargaFichero(path, m_blisters, desc, id, now(), &e)) {
        MensajeError(e);
        return false;
    }
    return true;
}

} // namespace qorv
