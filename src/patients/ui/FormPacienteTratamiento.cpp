/*
 * Shows one patient's treatment lines above the stock the pharmacy keeps, and runs the edits on
 * both. abrir() creates a PatientTreatment and a StockPanel for the patient, UILoadFromDS() sets
 * labels, rights and visibility and loads both, and refill() and refillStock() rebuild each grid's
 * model from the rows these two hold. A grid row number is used as an index into those rows, so an
 * action notes the id of a line or stock entry, loads, refills and selects again by that id. The
 * free functions at the end open the line editor and the pack intake without needing this screen.
 */
#include "patients/ui/FormPacienteTratamiento.h"

#include "base/SharedChecks.h"
#include "patients/ui/DlgReceta.h"

#include "care/DiagnosisStore.h"

#include "data/AccessRights.h"

#include "base/db/Database.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/RowActions.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/SettingsControls.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/PatientRemoved.h"
#include "patients/TreatmentChecks.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "patients/ui/PackIntakeUi.h"
#include "patients/ui/PatientUi.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

QString yellowCircle(bool yellow)
{
    // The radius is half the 18 pixels SAViso is fixed to, which makes the square button a circle.
    return QStringLiteral("QToolButton{border:1px solid #4E689A;border-radius:9px;background:%1}")
        .arg(yellow ? QStringLiteral("yellow") : QStringLiteral("white"));
}

} // namespace

// Builds and wires the controls once, without loading a patient; the grids stay empty until
// abrir(). A button, a menu entry and a popup entry for the same action lead to the same slot, so
// conditions that must hold for all of them belong in the slot and not on one control.
TFormPacienteTratamiento::TFormPacienteTratamiento(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormPacienteTratamiento"));
    auto* root = new QVBoxLayout(this);

    auto* band = new QHBoxLayout;
    MainMenu = namedWidget<QMenuBar>(this, "MainMenu");
    QMenu* archivo = MainMenu->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* agregar = archivo->addAction(QStringLiteral("Agregar nuevo medicamento"));
    agregar->setObjectName(QStringLiteral("Agregarnuevomedicamento1"));
    QAction* imprimir = archivo->addAction(QStringLiteral("Imprimir"));
    imprimir->setObjectName(QStringLiteral("FichadelPaciente1"));
    QAction* historico = archivo->addAction(QStringLiteral("Consulta Historico"));
    // UILoadFromDS() finds this entry and IntroducirReceta1 by object name, since no member keeps
    // them. A changed name would make findChild return null there, and the entry would silently
    // keep the visibility it had.
    historico->setObjectName(QStringLiteral("ConsultaHistorico1"));
    QAction* receta = archivo->addAction(QStringLiteral("Introducir receta"));
    receta->setObjectName(QStringLiteral("IntroducirReceta1"));
    // Assistants who only load (profile 2) record no prescriptions.
    connect(receta, &QAction::triggered, this, [this] {
        // Asked at the click as well, because the entry is visible from construction until
        // UILoadFromDS() hides it from users without the right.
        if (DM && Puede(*DM, Derecho::AccionPaciente))
            ShowDlgReceta(this);
    });
    archivo->addSeparator();
    QAction* exit = archivo->addAction(QStringLiteral("Cerrar"));
    exit->setObjectName(QStringLiteral("Exit1"));
    QMenu* ver = MainMenu->addMenu(QStringLiteral("Ver"));
    ver->setObjectName(QStringLiteral("Ver1"));
    MVerCodMedi = ver->addAction(QStringLiteral("Medicamentos"));
    MVerCodMedi->setObjectName(QStringLiteral("MVerCodMedi"));
    MVerCodAgru = ver->addAction(QStringLiteral("Agrupaciones"));
    MVerCodAgru->setObjectName(QStringLiteral("MVerCodAgru"));
    ver->addSeparator();
    MVerTratTodos = ver->addAction(QStringLiteral("Todos"));
    MVerTratTodos->setObjectName(QStringLiteral("MVerTratTodos"));
    MverTratProxCarga = ver->addAction(QStringLiteral("Próxima carga"));
    MverTratProxCarga->setObjectName(QStringLiteral("MverTratProxCarga"));
    // A checkable action toggles itself when picked, so picking the ticked one would clear its
    // tick. refill() sets the ticks of both menus again from the view and grouping in m_ctrl,
    // which keeps this menu and the popup equal.
    for (QAction* a : {MVerCodMedi, MVerCodAgru, MVerTratTodos, MverTratProxCarga})
        a->setCheckable(true);
    band->addWidget(MainMenu);
    LTitulo = namedWidget<QLabel>(
        this, "LTitulo",
        Lng(QStringLiteral("CAPTION_LIS_TRATAMIENTO_DEL_PACIENTE"), QStringLiteral("TRATAMIENTO DEL PACIENTE")));
    QFont tf = LTitulo->font();
    tf.setBold(true);
    tf.setPointSize(14);
    LTitulo->setFont(tf);
    band->addWidget(LTitulo, 1);
    SAViso = namedWidget<QToolButton>(this, "SAViso");
    SAViso->setFixedSize(18, 18);
    SAViso->setStyleSheet(yellowCircle(false));
    // The marker answers a click only while it has related patients to list.
    SAViso->setEnabled(false);
    SAViso->setToolTip(Lng(QStringLiteral("MSG_PACIENTE_REL"), QStringLiteral("PACIENTES RELACIONADOS  : ")).trimmed());
    band->addWidget(SAViso);
    ToolButton1 = helpButton(this, "ToolButton1", 28);
    band->addWidget(ToolButton1);
    ToolButton3 = namedWidget<QToolButton>(this, "ToolButton3");
    ToolButton3->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    band->addWidget(ToolButton3);
    root->addLayout(band);

    auto* info = new QHBoxLayout;
    LTratamientoActual = namedWidget<QLabel>(this, "LTratamientoActual", QStringLiteral("TRATAMIENTO ACTUAL"));
    LTratamientoActual->setFont(tf);
    LDVer = namedWidget<QLabel>(this, "LDVer");
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    info->addWidget(LTratamientoActual);
    info->addWidget(LDVer);
    info->addStretch();
    info->addWidget(LabelAlta);
    info->addWidget(LabelBaja);
    root->addLayout(info);
    setUpDrugInfo(root);

    DBGTratamiento = namedWidget<QorvGrid>(this, "DBGTratamiento");
    m_model = new QStandardItemModel(this);
    DBGTratamiento->setSourceModel(m_model);
    DBGTratamiento->setContextMenuPolicy(Qt::CustomContextMenu);

    // The stock the patient keeps at the pharmacy, below the lines.
    PInventario = namedWidget<QWidget>(this, "PInventario");
    auto* stockLayout = new QVBoxLayout(PInventario);
    stockLayout->setContentsMargins(0, 0, 0, 0);
    auto* stockBand = new QHBoxLayout;
    auto* stockTitle = namedWidget<QLabel>(PInventario, "LInventario", QStringLiteral("INVENTARIO"));
    stockTitle->setFont(tf);
    stockBand->addWidget(stockTitle);
    stockBand->addStretch();
    InventarioModificar = namedWidget<QPushButton>(PInventario, "InventarioModificar", QStringLiteral("MODIFICAR"));
    InventarioBorrar = namedWidget<QPushButton>(PInventario, "InventarioBorrar", QStringLiteral("BORRAR"));
    stockBand->addWidget(InventarioModificar);
    stockBand->addWidget(InventarioBorrar);
    stockLayout->addLayout(stockBand);
    DBGInventario = namedWidget<QorvGrid>(PInventario, "DBGInventario");
    m_stockModel = new QStandardItemModel(this);
    DBGInventario->setSourceModel(m_stockModel);
    DBGInventario->setContextMenuPolicy(Qt::CustomContextMenu);
    stockLayout->addWidget(DBGInventario, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplitterInventario"));
    split->addWidget(DBGTratamiento);
    split->addWidget(PInventario);
    // Spare height is shared 3 to 2: of 100 more pixels the lines get 60 and the stock 40, as far
    // as minimum sizes allow.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    root->addWidget(split, 1);

    PopupInventario = new QMenu(this);
    PopupInventario->setObjectName(QStringLiteral("PopupInventario"));
    PInvenModif = PopupInventario->addAction(QStringLiteral("Modificar"));
    PInvenModif->setObjectName(QStringLiteral("PInvenModif"));
    PInvenBorrar = PopupInventario->addAction(QStringLiteral("Borrar"));
    PInvenBorrar->setObjectName(QStringLiteral("PInvenBorrar"));
    QAction* agencySeparator = PopupInventario->addSeparator();
    ShowInformaciondelMedicamento1 = PopupInventario->addAction(QStringLiteral("Informacion del Medicamento"));
    ShowInformaciondelMedicamento1->setObjectName(QStringLiteral("ShowInformaciondelMedicamento1"));
    Consultadefinicindelmedicamento2 = PopupInventario->addAction(
        QStringLiteral("Consulta definición del medicamento"));
    Consultadefinicindelmedicamento2->setObjectName(QStringLiteral("Consultadefinicindelmedicamento2"));
    // Read once, at construction: a country changed later shows in the popup only when the screen
    // is built again. Without Preferences the entry and its separator stay hidden.
    const bool spain = Preferences && Preferences->Pais == QLatin1String("0");
    agencySeparator->setVisible(spain);
    ShowInformaciondelMedicamento1->setVisible(spain);
    // The signal is sent only under the CustomContextMenu policy set on the grid above. A
    // scrolling view reports the position relative to its viewport, so it is mapped through the
    // viewport; through the grid itself the popup would be off by the header's size.
    connect(DBGInventario, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupInventario->popup(DBGInventario->viewport()->mapToGlobal(p)); });
    connect(InventarioModificar, &QPushButton::clicked, this, &TFormPacienteTratamiento::ModificarInventario);
    connect(PInvenModif, &QAction::triggered, this, &TFormPacienteTratamiento::ModificarInventario);
    connect(DBGInventario, &QAbstractItemView::doubleClicked, this, &TFormPacienteTratamiento::ModificarInventario);
    connect(InventarioBorrar, &QPushButton::clicked, this, &TFormPacienteTratamiento::BorrarInventario);
    connect(PInvenBorrar, &QAction::triggered, this, &TFormPacienteTratamiento::BorrarInventario);
    // Looked up when the entry is picked, so it follows the row then current. The result is 0
    // without a stock panel or a current row, and both entries below take 0 as nothing to open.
    const auto shownMedication = [this]() -> int {
        const int row = currentStockRow();
        return m_stock && row >= 0 ? m_stock->rows()[size_t(row)].idMedicamentoP : 0;
    };
    connect(ShowInformaciondelMedicamento1, &QAction::triggered, this, [shownMedication] {
        if (const int med = shownMedication())
            openScreenWith(screenname::MedicamentoCima, {{QStringLiteral("codigo"), QString::number(med)}});
    });
    connect(Consultadefinicindelmedicamento2, &QAction::triggered, this, [shownMedication] {
        if (const int med = shownMedication())
            openScreenWith(screenname::MedicamentoEditar, {{QStringLiteral("idMedicamento"), med}});
    });
    // Sorting moves m_stock's rows and not the grid's items, so the grid is filled again
    // afterwards. The current entry is remembered by idInventario, not by position: if entry 7
    // goes from row 0 to row 5, refillStock(7) selects row 5. With no current row, -1 asks for no
    // entry in particular.
    connect(DBGInventario->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!m_stock)
            return;
        const int row = currentStockRow();
        const int keep = row >= 0 ? m_stock->rows()[size_t(row)].idInventario : -1;
        m_stock->sortBy(column);
        DBGInventario->setSortedColumn(column);
        refillStock(keep);
    });

    Lavisos = namedWidget<QLabel>(this, "Lavisos");
    Lavisos->setVisible(false);
    CopyR = namedWidget<QLabel>(this, "CopyR");
    // The provider's notice reads whole beside the side menu too.
    CopyR->setWordWrap(true);
    root->addWidget(Lavisos);
    root->addWidget(CopyR);

    auto* buttons = new QHBoxLayout;
    Medicamento = namedWidget<QPushButton>(this, "Medicamento", QStringLiteral("INTRODUCIR MEDICAMENTO"));
    TratamientoModificar = namedWidget<QPushButton>(this, "TratamientoModificar", QStringLiteral("MODIFICAR"));
    TratamientoBorrar = namedWidget<QPushButton>(this, "TratamientoBorrar", QStringLiteral("BORRAR"));
    Label1 = namedWidget<QPushButton>(this, "Label1", QStringLiteral("IMPRIMIR"));
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("HISTORICO"));
    Label3 = namedWidget<QPushButton>(this, "Label3", QStringLiteral("INTERACCIÓN"));
    ldescarga = namedWidget<QPushButton>(this, "ldescarga", QStringLiteral("IMPORTAR"));
    LVerImpor = namedWidget<QPushButton>(this, "LVerImpor", QStringLiteral("VER "));
    Label3->setVisible(false);
    // UILoadFromDS() shows this button and LVerImpor again when the integration is active, this
    // one only for users who may change the stock.
    ldescarga->setVisible(false);
    LVerImpor->setVisible(false);
    for (QPushButton* b :
         {Medicamento, TratamientoModificar, TratamientoBorrar, Label1, Label2, Label3, ldescarga, LVerImpor})
        buttons->addWidget(b);
    buttons->addStretch();
    root->addLayout(buttons);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QAction* anadir = PopupMenu->addAction(QStringLiteral("Añadir"));
    anadir->setObjectName(QStringLiteral("Aadir1"));
    QAction* modificar = PopupMenu->addAction(QStringLiteral("Modificar"));
    modificar->setObjectName(QStringLiteral("Modificar1"));
    QAction* borrar = PopupMenu->addAction(QStringLiteral("Borrar"));
    borrar->setObjectName(QStringLiteral("Borrar1"));
    PopupMenu->addSeparator();
    QAction* consultar = PopupMenu->addAction(QStringLiteral("Consulta definición del medicamento"));
    consultar->setObjectName(QStringLiteral("Consultadefinicindelmedicamento1"));
    PopupMenu->addSeparator();
    MPVerCodMedi = PopupMenu->addAction(QStringLiteral("Medicamentos"));
    MPVerCodMedi->setObjectName(QStringLiteral("MPVerCodMedi"));
    MPVerCodAgru = PopupMenu->addAction(QStringLiteral("Agrupación"));
    MPVerCodAgru->setObjectName(QStringLiteral("MPVerCodAgru"));
    MPVerTratTodos = PopupMenu->addAction(QStringLiteral("Todos"));
    MPVerTratTodos->setObjectName(QStringLiteral("MPVerTratTodos"));
    MPVerTratProxCarga = PopupMenu->addAction(QStringLiteral("Proxima Carga"));
    MPVerTratProxCarga->setObjectName(QStringLiteral("MPVerTratProxCarga"));
    for (QAction* a : {MPVerCodMedi, MPVerCodAgru, MPVerTratTodos, MPVerTratProxCarga})
        a->setCheckable(true);

    connect(DBGTratamiento, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(DBGTratamiento->viewport()->mapToGlobal(p)); });
    // One button and two actions start the same slot, but they signal it differently: clicked and
    // triggered. Whatever is not a QPushButton is taken for a QAction by an unchecked cast, so
    // only these two kinds may be put in the list.
    for (QObject* o : std::initializer_list<QObject*>{Medicamento, agregar, anadir})
        if (auto* b = qobject_cast<QPushButton*>(o))
            connect(b, &QPushButton::clicked, this, &TFormPacienteTratamiento::IntroducirMedicamento);
        else
            connect(static_cast<QAction*>(o), &QAction::triggered, this,
                    &TFormPacienteTratamiento::IntroducirMedicamento);
    enableWithCurrentRow(DBGTratamiento, {TratamientoModificar, TratamientoBorrar});
    connect(TratamientoModificar, &QPushButton::clicked, this, &TFormPacienteTratamiento::ModificarTratamiento);
    connect(modificar, &QAction::triggered, this, &TFormPacienteTratamiento::ModificarTratamiento);
    connect(DBGTratamiento, &QAbstractItemView::doubleClicked, this, &TFormPacienteTratamiento::ModificarTratamiento);
    connect(TratamientoBorrar, &QPushButton::clicked, this, &TFormPacienteTratamiento::BorrarTratamiento);
    connect(borrar, &QAction::triggered, this, &TFormPacienteTratamiento::BorrarTratamiento);
    connect(Label1, &QPushButton::clicked, this, &TFormPacienteTratamiento::ImprimirTratamientoPaciente);
    connect(imprimir, &QAction::triggered, this, &TFormPacienteTratamiento::ImprimirTratamientoPaciente);
    connect(Label2, &QPushButton::clicked, this, &TFormPacienteTratamiento::AbrirHistorico);
    connect(historico, &QAction::triggered, this, &TFormPacienteTratamiento::AbrirHistorico);
    connect(consultar, &QAction::triggered, this, &TFormPacienteTratamiento::ConsultarMedicamento);
    connect(ToolButton3, &QToolButton::clicked, this, &TFormPacienteTratamiento::cerrar);
    wireDrugInfo();
    connect(exit, &QAction::triggered, this, &TFormPacienteTratamiento::cerrar);
    for (QAction* a : {MVerCodMedi, MPVerCodMedi})
        connect(a, &QAction::triggered, this, [this] { setGrouping(false); });
    for (QAction* a : {MVerCodAgru, MPVerCodAgru})
        connect(a, &QAction::triggered, this, [this] { setGrouping(true); });
    for (QAction* a : {MVerTratTodos, MPVerTratTodos})
        connect(a, &QAction::triggered, this, [this] { setView(TreatmentView::Todos); });
    for (QAction* a : {MverTratProxCarga, MPVerTratProxCarga})
        connect(a, &QAction::triggered, this, [this] { setView(TreatmentView::ProximaCarga); });
    // As with the stock header, the line is held by its id across the sort. The id has to be read
    // before sortBy(), because afterwards the same row number may belong to another line.
    connect(DBGTratamiento->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!m_ctrl)
            return;
        const int row = currentRow();
        const int line = row >= 0 ? rowValue(m_ctrl->rows()[size_t(row)], "id").toInt() : -1;
        m_ctrl->sortBy(column);
        DBGTratamiento->setSortedColumn(column);
        refill(line);
    });
    connect(SAViso, &QToolButton::clicked, this, [this] {
        // The property is set in UILoadFromDS() from the same count that colours the marker, so
        // the click and the colour always agree.
        if (m_ctrl && SAViso->property("yellow").toBool())
            MensajeAviso(m_ctrl->relatedText());
    });
    ToolButton3->installEventFilter(this);
    ToolButton3->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + u' ' + LTitulo->text());
    resize(1000, 640);
}

TFormPacienteTratamiento::~TFormPacienteTratamiento() = default;

// Set by whoever places the screen. Inside a host there is no exit button, and cerrar() then
// closes just this screen; on its own, cerrar() goes back to the patient's menu when that is
// available.
void TFormPacienteTratamiento::embed(bool hosted)
{
    m_hosted = hosted;
    ToolButton3->setVisible(!hosted);
}

int TFormPacienteTratamiento::patientId() const
{
    // Shown from the menu the screen has no IDPaciCode: the current patient.
    if (!IDPaciCode.isEmpty())
        return IDPaciCode.toInt();
    // 0 stands for no patient at all. A filled IDPaciCode wins over the current patient, even when
    // the current one changes while the screen is open.
    return DM && DM->Paciente() ? DM->Paciente()->id : 0;
}

int TFormPacienteTratamiento::currentRow() const
{
    return DBGTratamiento->currentRow();
}

void TFormPacienteTratamiento::selectRow(int row)
{
    // Rows out of range are ignored, so callers can pass on a -1 from a failed search or from an
    // empty grid without testing it.
    if (row >= 0 && row < m_model->rowCount())
        DBGTratamiento->selectRow(row);
}

void TFormPacienteTratamiento::BloquearMenu(bool lock)
{
    // Climbs the parents to the nearest one that offers the method and calls it by name, so this
    // screen does not depend on the host's class. The method must be known to the meta-object
    // system under exactly this signature; if no parent has it, nothing is locked and nothing is
    // reported.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (w->metaObject()->indexOfMethod("UI_BloquearPorcarga(bool)") >= 0) {
            QMetaObject::invokeMethod(w, "UI_BloquearPorcarga", Q_ARG(bool, lock));
            return;
        }
    }
}

void TFormPacienteTratamiento::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // Each showing may warn again about stock not to be blistered.
    if (m_stock)
        m_stock->shown();
    // Only a screen without a controller loads itself on showing; later showings keep the rows it
    // has until abrir() is called.
    if (!m_ctrl)
        abrir();
}

// Opens the screen or brings it up to date. For the same patient both controllers are kept, so the
// chosen view and grouping survive; for another patient both are replaced together, since lines of
// one patient beside the stock of another would mix two people's medication. Without a data module
// nothing happens.
void TFormPacienteTratamiento::abrir()
{
    if (!DM)
        return;
    if (m_ctrl && m_ctrl->idPaciente() != patientId()) {
        // Another patient now: the one shown before keeps its version.
        m_ctrl->close();
        m_ctrl.reset();
        m_stock.reset();
    }
    BloquearMenu(true);
    if (!m_ctrl)
        m_ctrl = std::make_unique<PatientTreatment>(*DM, patientId());
    if (!m_stock) {
        m_stock = std::make_unique<StockPanel>(*DM, patientId());
        // Copied only when the panel is created, so a preference changed later reaches it with the
        // next panel. Without Preferences the panel keeps its own initial values.
        if (Preferences) {
            m_stock->ishowBorplusSPD = Preferences->ishowBorplusSPD == 1;
            m_stock->IValTrataAuto = Preferences->IValTrataAuto == 1;
        }
    }
    // Lets the next closeEvent() close the controller again after the screen has been closed and
    // reopened.
    m_closed = false;
    UILoadFromDS();
    BloquearMenu(false);
}

void TFormPacienteTratamiento::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    // Other windows can make another patient the current one. When this window becomes active
    // again, the patient it was opened for is selected once more, so that what is started from
    // here concerns the one on screen. Without an IDPaciCode the screen follows the current
    // patient and has nothing to restore.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !IDPaciCode.isEmpty() && DM)
        DM->Paciente_SelByID(IDPaciCode);
}

// Loads everything shown, in an order that matters: the stock summary is recomputed, then the
// lines are read, then rights and visibility are applied, and the stock panel comes last. It
// relies on abrir() having created the controllers and does nothing without one for the lines.
void TFormPacienteTratamiento::UILoadFromDS()
{
    if (!m_ctrl)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Takes a real date, or text that starts with year, month and day, with or without a time
    // after its first ten characters. Null or unreadable values give an empty text, which leaves
    // the caption ALTA or BAJA standing alone.
    const auto date = [](const QVariant& v) {
        const QDate d = v.toDate().isValid() ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    };
    LabelAlta->setText(QStringLiteral("ALTA: ") + date(m_ctrl->fechaAlta()));
    LabelBaja->setText(QStringLiteral("BAJA: ") + date(m_ctrl->fechaBaja()));
    CopyR->clear();
    if (BotPlusActivo())
        CopyR->setText(TextoAvisoProveedorMedicamentos());
    mostrarAnalisis();
    // The text also serves as a mark. Lavisos is shared with other warnings, and the second branch
    // hides it only while it still holds this sentence, so a warning from elsewhere stays in view.
    const QString sinInterfase = QStringLiteral("Sin Interfase con BotPlus");
    if (!BotPlusActivo() && Preferences && Preferences->Pais == QLatin1String("0")) {
        Lavisos->setText(sinInterfase);
        Lavisos->setStyleSheet(QStringLiteral("color:green"));
        Lavisos->setVisible(true);
    } else if (Lavisos->text() == sinInterfase) {
        // Switched on since: the service's own warning, if any, is shown by its calls.
        Lavisos->setVisible(false);
    }
    // Related patients: the marker turns yellow.
    const bool related = m_ctrl->relatedCount() > 0;
    SAViso->setProperty("yellow", related);
    SAViso->setStyleSheet(yellowCircle(related));
    SAViso->setEnabled(related);
    // The stock summary on the lines is recomputed before they are shown.
    try {
        ActualizarInventario(*DM, m_ctrl->idPaciente(), QDate::currentDate());
    } catch (const std::exception& e) {
        DM->AppException(QString::fromUtf8(e.what()));
    }
    m_ctrl->load();
    refill(-1);
    // A full load starts on the first line, whatever refill() had selected.
    if (DBGTratamiento->rowCount() > 0)
        selectRow(0);
    // Goes by the right to change stock, not by a profile number. It disables adding medication
    // and the whole stock panel, and keeps the import button hidden; changing and deleting lines
    // is decided separately by mayModify().
    const bool profile2 = !Puede(*DM, Derecho::ModificarStock);
    Medicamento->setEnabled(!profile2);
    // The stock panel: hidden without stock management, looked at only by
    // profile 2; a patient with stock but no treatment sees it alone.
    PInventario->setVisible(!Preferences || Preferences->iGestionarInventario);
    PInventario->setEnabled(!profile2);
    const bool stock = m_ctrl->stockOnly();
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, Label1, TratamientoModificar, TratamientoBorrar,
                                                      LTratamientoActual, CopyR})
        w->setVisible(!stock);
    // The history is offered once its screen is part of the program.
    const bool history = screenAvailable(screenname::TreatmentHistory);
    // Has to come after the loop, which has just shown this button for every patient with lines:
    // it also needs the history screen to be available.
    Label2->setVisible(!stock && history);
    if (QAction* consulta = findChild<QAction*>(QStringLiteral("ConsultaHistorico1")))
        consulta->setVisible(history);
    if (QAction* receta = findChild<QAction*>(QStringLiteral("IntroducirReceta1")))
        receta->setVisible(Puede(*DM, Derecho::AccionPaciente));
    DBGTratamiento->setVisible(!stock);
    // Overrides the preference applied above. The line grid is hidden for such a patient, so with
    // stock management off the screen would otherwise show neither grid.
    if (stock)
        PInventario->setVisible(true);
    // The normal cursor returns before the stock is loaded, because CargarInventario() can show a
    // message the user has to answer.
    QApplication::restoreOverrideCursor();
    CargarInventario(true);
    if (DBGInventario->rowCount() > 0)
        DBGInventario->selectRow(0);
    ldescarga->setVisible(IntegracionCofaActiva() && !profile2);
    LVerImpor->setVisible(IntegracionCofaActiva());
    if (Preferences && Preferences->IValTrataAuto == 1)
        AnalizarTratamiento();
}

// Rebuilds the line grid from the rows m_ctrl holds; it does not call load(), so callers do that
// first when the data may have changed. keepLine is the id of the line to select afterwards, or -1
// to stay near the row that was current.
void TFormPacienteTratamiento::refill(int keepLine)
{
    // Read before clear(), which empties the model and takes the current row with it. clear() also
    // removes the columns and their titles, so these are set again each time.
    const int previous = currentRow();
    m_model->clear();
    const QStringList titles = PatientTreatment::columnTitles();
    m_model->setColumnCount(titles.size());
    m_model->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < int(m_ctrl->rows().size()); ++r) {
        QList<QStandardItem*> items;
        for (int c = 0; c < titles.size(); ++c) {
            auto* it = new QStandardItem(m_ctrl->cellText(r, c));
            // Column numbers count from 0 in the order of columnTitles(). This 6, and the 1 and 4
            // used for the widths below, must be changed together with that order.
            if (c == 6)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items << it;
        }
        m_model->appendRow(items);
    }
    // The colour is looked up in m_ctrl by grid row, so the model and m_ctrl's rows must have the
    // same order and length. Any change to the rows therefore has to be followed by a refill.
    DBGTratamiento->setRowForeground([this](int row) { return QBrush(QColor(QRgb(m_ctrl->rowColour(row)))); });
    // The medication's name takes what the other columns leave; a dose
    // longer than its column (a weekly rule, day by day) or a doctor's long
    // name goes on over the lines its row then takes.
    fitGridColumns(DBGTratamiento, 1);
    wrapGridTexts(DBGTratamiento);
    // The dose keeps room for the longest part of a weekly rule (the days
    // of one amount), rather than the width of its title.
    keepRuleDaysWhole(DBGTratamiento, 4);
    const bool grouping = m_ctrl->grouping;
    MVerCodMedi->setChecked(!grouping);
    MPVerCodMedi->setChecked(!grouping);
    MVerCodAgru->setChecked(grouping);
    MPVerCodAgru->setChecked(grouping);
    const bool next = m_ctrl->view == TreatmentView::ProximaCarga;
    MVerTratTodos->setChecked(!next);
    MPVerTratTodos->setChecked(!next);
    MverTratProxCarga->setChecked(next);
    MPVerTratProxCarga->setChecked(next);
    LDVer->setText(next ? QStringLiteral("Proxima Carga") : QStringLiteral("Todos"));
    const int row = keepLine >= 0 ? m_ctrl->rowOfLine(keepLine) : -1;
    // Without a line to keep, or when it is no longer listed, the old position is used, limited to
    // the last row. After deleting row 4 of five rows, previous is 4 and the last row is now 3, so
    // row 3 is selected; in an empty grid the result is -1 and selectRow() ignores it.
    selectRow(row >= 0 ? row : qMin(previous, m_model->rowCount() - 1));
}

void TFormPacienteTratamiento::setView(TreatmentView view)
{
    if (!m_ctrl)
        return;
    // The view is set before load(), so the rows are read again under it. setGrouping() has no
    // such load and shows the rows already read in the other form.
    m_ctrl->view = view;
    m_ctrl->load();
    refill(-1);
}

void TFormPacienteTratamiento::setGrouping(bool grouping)
{
    if (!m_ctrl)
        return;
    m_ctrl->grouping = grouping;
    // The view follows the choice; a choice the database refuses is said
    // and not kept for the next time.
    if (Preferences) {
        // Taken before Trataver changes: GuardarPreferencias() is handed the state from before the
        // choice, and a snapshot taken later would already contain it.
        const TPreferences::Snapshot before = Preferences->snapshot();
        Preferences->Trataver = grouping ? 1 : 0;
        GuardarPreferencias(before);
    }
    refill(-1);
}

// Reads the lines again before opening the editor, since the grid may be older than the database.
// The id is taken first, because loading can move the row.
void TFormPacienteTratamiento::ModificarTratamiento()
{
    const int row = currentRow();
    if (!m_ctrl || row < 0)
        return;
    if (!m_ctrl->mayModify()) {
        MensajeAviso(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"),
                         QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
        return;
    }
    const int line = rowValue(m_ctrl->rows()[size_t(row)], "id").toInt();
    m_ctrl->load();
    refill(line);
    const int again = m_ctrl->rowOfLine(line);
    // A line that is no longer listed after the load is not opened; the refilled grid already
    // shows that it is gone. The medication is passed as 0 because a stored line brings its own.
    if (again >= 0)
        EditarLineaTratamiento(line, m_ctrl->idPaciente(), 0, false, m_ctrl->grouping);
    // Whatever the editor did, the lists are read again.
    m_ctrl->load();
    refill(line);
    CargarInventario(true);
    analizarSiAutomatico();
}

void TFormPacienteTratamiento::BorrarTratamiento()
{
    const int row = currentRow();
    if (!m_ctrl || row < 0)
        return;
    if (!m_ctrl->mayModify()) {
        MensajeAviso(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"),
                         QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
        return;
    }
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_TRATAMIENTO"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL TRATAMIENTO?")))
        != kAnswerYes)
        return;
    try {
        // deleteRow() takes a row number, so the rows must not be loaded or sorted between reading
        // currentRow() and this call. On success the grid is filled from the rows as deleteRow()
        // leaves them; after a failure they are read again, so the grid shows what is really
        // stored.
        m_ctrl->deleteRow(row);
    } catch (const std::exception& e) {
        DM->AppException(QString::fromUtf8(e.what()));
        m_ctrl->load();
    }
    refill(-1);
    analizarSiAutomatico();
}

void TFormPacienteTratamiento::analizarSiAutomatico()
{
    // With the automatic analysis on, every change of the lines is checked
    // again: a line added next to one it interacts with must show at once.
    if (Preferences && Preferences->IValTrataAuto == 1)
        AnalizarTratamiento();
}

void TFormPacienteTratamiento::ImprimirTratamientoPaciente()
{
    // An empty list prints nothing.
    if (!m_ctrl || m_ctrl->rows().empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DBGTratamiento->setEnabled(false);
    const labels::Document doc = m_ctrl->print();
    DBGTratamiento->setEnabled(true);
    // Cursor and grid are restored before the document is shown, or the viewer would open under
    // the wait cursor.
    QApplication::restoreOverrideCursor();
    mostrarDocumento(doc, documentViewer);
}

void TFormPacienteTratamiento::AbrirHistorico()
{
    if (!m_ctrl)
        return;
    // Done before the history screen opens and regardless of whether it can open, so the present
    // treatment is stored by the time that screen reads.
    m_ctrl->storeVersion();
    // The history screen opens once it is registered.
    if (screenAvailable(screenname::TreatmentHistory))
        openScreen(screenname::TreatmentHistory);
}

void TFormPacienteTratamiento::ConsultarMedicamento()
{
    const int row = currentRow();
    if (!m_ctrl || row < 0)
        return;
    openScreenWith(screenname::MedicamentoEditar,
                   {{QStringLiteral("idMedicamento"), rowValue(m_ctrl->rows()[size_t(row)], "idMedicamento").toInt()}});
}

// Takes in a pack and brings the selection to it. The lines are loaded again even after a cancel
// or an error, because the intake may have written something before it ended. The stock grid is
// handled before the line is selected, since the summary step further down starts from the current
// stock row.
void TFormPacienteTratamiento::IntroducirMedicamento()
{
    if (!m_ctrl || !DM)
        return;
    // UILoadFromDS() disables only the button, while the Archivo and popup entries lead here too,
    // so the right is tested in the slot.
    if (!Puede(*DM, Derecho::ModificarStock))
        return;
    PackIntakeResult r;
    try {
        r = AnadirMedicamentoPaciente(m_ctrl->idPaciente());
    } catch (const std::exception& e) {
        DM->AppException(QString::fromUtf8(e.what()));
    }
    m_ctrl->load();
    refill(-1);
    if (r.ok && r.addToStock) {
        CargarInventario(true);
        // CargarInventario() brings the new entry into m_stock but keeps the old selection; only
        // now can the entry be found by its id and made the current row, which is read again
        // below.
        refillStock(int(r.idInventario));
    }
    if (!r.code.isEmpty())
        selectMedication(r.code.toInt());
    // The current stock row names the medication whose stock summary on the lines is worked out
    // again. With no row selected, or no successful intake, this step is left out.
    const int stockRow = r.ok && m_stock ? currentStockRow() : -1;
    if (stockRow >= 0) {
        const int med = m_stock->rows()[size_t(stockRow)].idMedicamento;
        try {
            m_stock->ActualizarStockTratamiento(med);
        } catch (const std::exception& e) {
            DM->AppException(QString::fromUtf8(e.what()));
        }
        // The summary just written is not in the loaded rows yet. Refilling may leave another line
        // current, so the medication is selected again after it.
        m_ctrl->load();
        refill(-1);
        selectMedication(med);
    }
    analizarSiAutomatico();
}

void TFormPacienteTratamiento::selectMedication(int idMedicamento)
{
    if (!m_ctrl)
        return;
    // A medication without a line gives -1 and leaves the selection alone.
    const int row = m_ctrl->rowOfMedication(idMedicamento);
    if (row >= 0)
        selectRow(row);
}

int TFormPacienteTratamiento::currentStockRow() const
{
    return DBGInventario->currentRow();
}

// Reads the stock again and keeps the selected entry by its id. `warn` allows the warning about
// stock not to be blistered; callers that only need the rows refreshed pass false.
void TFormPacienteTratamiento::CargarInventario(bool warn)
{
    if (!m_stock)
        return;
    const int row = currentStockRow();
    // The grid can show more rows than m_stock holds at this moment, so the index is checked
    // against the rows before it is used.
    const int keep = row >= 0 && row < int(m_stock->rows().size()) ? m_stock->rows()[size_t(row)].idInventario : -1;
    bool warnNow = false;
    try {
        // When this returns true the call ends here: nothing is read, refilled or warned about.
        if (pedirRespuestasStock(warn))
            return;
        warnNow = m_stock->CargarInventario(warn, m_stock->IValTrataAuto);
    } catch (const std::exception& e) {
        DM->AppException(QString::fromUtf8(e.what()));
    }
    refillStock(keep);
    // Shown after the refill, so the new rows are already visible behind the message. After a
    // failed load warnNow is still false and only the error is reported.
    if (warnNow)
        MensajeAviso(StockPanel::warningText());
}

// The stock counterpart of refill(): it rebuilds the grid from m_stock's rows and selects the
// entry with the given idInventario, or the nearest position when there is none.
void TFormPacienteTratamiento::refillStock(int keepInventario)
{
    if (!m_stock)
        return;
    const int previous = currentStockRow();
    m_stockModel->clear();
    const QStringList titles = StockPanel::columnTitles();
    m_stockModel->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < int(m_stock->rows().size()); ++r) {
        QList<QStandardItem*> items;
        // The wide type holds every 32-bit colour and still has negative values left, which mean
        // that the row has no background of its own.
        const qint64 back = m_stock->rowBackground(r);
        for (int c = 0; c < titles.size(); ++c) {
            auto* it = new QStandardItem(m_stock->cellText(r, c));
            if (c == 4)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (back >= 0)
                it->setBackground(QColor(QRgb(back)));
            items << it;
        }
        m_stockModel->appendRow(items);
    }
    DBGInventario->setRowForeground([this](int row) { return QBrush(QColor(QRgb(m_stock->rowForeground(row)))); });
    // The code, lot, expiry and quantity as wide as they show; the name
    // takes the rest of the panel, over two lines when it needs them.
    fitGridColumns(DBGInventario, 1);
    wrapGridTexts(DBGInventario);
    const int row = keepInventario >= 0 ? m_stock->rowOfInventario(keepInventario) : -1;
    // If the entry is gone, the old position is kept within the grid: previous 3 with three rows
    // left gives qMin(3, 2), so row 2. An empty grid gives -1 and nothing is selected.
    const int target = row >= 0 ? row : qMin(previous, m_stockModel->rowCount() - 1);
    if (target >= 0) {
        DBGInventario->selectRow(target);
        // In sight once its rows have their wrapped heights (fitted a moment
        // after the rows change): the row just edited is the one read next.
        QMetaObject::invokeMethod(
            DBGInventario,
            [grid = DBGInventario] {
                // This runs from the event queue, when the rows may have changed again, so the
                // current index is tested then. The grid is also the context of the call, which is
                // dropped if the grid is destroyed first.
                if (grid->currentIndex().isValid())
                    grid->scrollTo(grid->currentIndex());
            },
            Qt::QueuedConnection);
    }
}

// Edits the current stock entry in the StockRow screen and then shows lines and stock as stored. A
// refusal from modificar() is explained and both grids are still refilled; a database error ends
// the method with the grids untouched.
void TFormPacienteTratamiento::ModificarInventario()
{
    const int row = currentStockRow();
    // A disabled panel means the user may only look at the stock; testing it here covers the
    // button, the popup entry and the double click alike.
    if (!m_stock || !DM || row < 0 || row >= int(m_stock->rows().size()) || !PInventario->isEnabled())
        return;
    // A copy, not a reference: the calls below can replace m_stock's rows, and the ids are still
    // needed after them.
    const StockPanelRow r = m_stock->rows()[size_t(row)];
    // Someone may have removed the row meanwhile: then nothing happens.
    if (DM->fgleerdato(QStringLiteral("SELECT idInventario FROM Inventario WHERE idInventario = :i"),
                       {{QStringLiteral("i"), r.idInventario}})
            .isNull()) {
        CargarInventario(false);
        return;
    }
    const StockRowInput in = m_stock->dialogInput(row);
    // The screen answers through a pointer to this local map, so openScreenWith() must not return
    // before that screen is finished. If it is left without accepting, the key is absent, value()
    // gives an invalid QVariant and toBool() reads it as false.
    QVariantMap result;
    openScreenWith(screenname::StockRow,
                   {{QStringLiteral("idMedicamento"), in.idMedicamento},
                    {QStringLiteral("idMedicamentoReal"), in.idMedicamentoReal},
                    {QStringLiteral("lote"), in.lote},
                    {QStringLiteral("serie"), in.serie},
                    {QStringLiteral("caducidad"), in.caducidad},
                    {QStringLiteral("caducidadGuardada"), in.caducidadGuardada},
                    {QStringLiteral("infoText"), in.infoText},
                    {QStringLiteral("warning"), in.showNoBlisterWarning},
                    {QStringLiteral("cantidad"), in.cantidad},
                    {QStringLiteral("idPaciente"), r.idPaciente},
                    {QStringLiteral("result"), QVariant::fromValue(&result)}});
    // The id of the selected line is noted before the lines are loaded, so that refill() can find
    // it again.
    const int line = currentRow() >= 0 && m_ctrl ? rowValue(m_ctrl->rows()[size_t(currentRow())], "id").toInt() : -1;
    try {
        if (result.value(QStringLiteral("accepted")).toBool()) {
            StockRowValues v;
            v.cantidad = result.value(QStringLiteral("cantidad")).toDouble();
            v.lote = result.value(QStringLiteral("lote")).toString();
            v.serie = result.value(QStringLiteral("serie")).toString();
            v.caducidad = result.value(QStringLiteral("caducidad")).toDate();
            // modificar() works by row number, so the stock must not have been sorted or loaded
            // since `row` was read.
            if (const StockEditOutcome o = m_stock->modificar(row, v); o != StockEditOutcome::Saved)
                MensajeAviso(StockEditRefusal(o, r.idPaciente));
        } else {
            // Nothing was accepted, yet the medication's summary is refreshed, and the lines
            // loaded below show it.
            m_stock->refrescarResumen(r.idMedicamento);
        }
    } catch (const DatabaseError& e) {
        // Nothing was written: the lists stay as they were.
        DM->PostError(e.text());
        return;
    }
    if (m_ctrl) {
        m_ctrl->load();
        refill(line);
    }
    refillStock(r.idInventario);
}

void TFormPacienteTratamiento::BorrarInventario()
{
    const int row = currentStockRow();
    if (!m_stock || !DM || row < 0 || row >= int(m_stock->rows().size()) || !PInventario->isEnabled())
        return;
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_INVENTARIO"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL MEDICAMENTE DEL INVENTARIO?")))
        != kAnswerYes)
        return;
    const int line = currentRow() >= 0 && m_ctrl ? rowValue(m_ctrl->rows()[size_t(currentRow())], "id").toInt() : -1;
    try {
        // Read before borrar(), after which this row number may hold another entry or none.
        const int idPaciente = m_stock->rows()[size_t(row)].idPaciente;
        // A false result is explained only when the patient has been deleted; in other cases the
        // stock loaded at the end shows what is left.
        if (!m_stock->borrar(row) && PacienteEliminado(DM->mainDb(), idPaciente))
            MensajeAviso(TextoPacienteEliminado(idPaciente));
    } catch (const DatabaseError& e) {
        DM->PostError(e.text());
        return;
    }
    if (m_ctrl) {
        m_ctrl->load();
        refill(line);
    }
    CargarInventario(true);
}

void TFormPacienteTratamiento::cerrar()
{
    if (m_hosted) {
        close();
        return;
    }
    // Back to the patient's menu; opening it closes this screen.
    if (screenAvailable(screenname::PatientMenu))
        openScreen(screenname::PatientMenu);
    else
        close();
}

void TFormPacienteTratamiento::closeEvent(QCloseEvent* event)
{
    if (!m_closed && m_ctrl) {
        // Set before the call, so that a second close event, or one after a failure, does not
        // close the controller twice. An error is reported and the window still closes; abrir()
        // clears the mark.
        m_closed = true;
        try {
            m_ctrl->close();
        } catch (const std::exception& e) {
            if (DM)
                DM->AppException(QString::fromUtf8(e.what()));
        }
    }
    TQorvForm::closeEvent(event);
}

// Asks up to two questions and then starts the intake. A refusal keeps the pack out of the stock
// but does not cancel the intake, and after a first refusal the second question is not asked.
// Without the integration and without a related patient nothing is asked and the pack goes to the
// stock.
PackIntakeResult AnadirMedicamentoPaciente(int idPaciente)
{
    if (!DM)
        return {};
    const QString si = Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"));
    const QString no = Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"));
    const QString add = Lng(QStringLiteral("STR_Q_ADD_INVENTARIO"),
                            QStringLiteral("¿QUIERES AÑADIR EL MEDICAMENTO AL INVENTARIO?"));
    bool addToStock = true;
    if (IntegracionCofaActiva()
        && PreguntarContinuar3(
               Lng(QStringLiteral("STR_EXISTE_INT_INVEN"), QStringLiteral("INTERFACE INVENTARIO MEDICAMENTOS ACTIVADO"))
                   + QStringLiteral("\n\r") + add,
               si, no)
            != kAnswerYes)
        addToStock = false;
    if (addToStock && !DM->getCodRelPaci(idPaciente).trimmed().isEmpty()
        && PreguntarContinuar3(
               Lng(QStringLiteral("STR_EXISTE_PACI_RELAVIONADO"),
                   QStringLiteral("ESTE PACIENTE TIENE RELACIONADO OTRO PACIENTE CON INVENTARIO DE MEDICAMENTOS"))
                   + QStringLiteral("\n\r\n\r") + add,
               si, no)
            != kAnswerYes)
        addToStock = false;
    const QVariant tiene = DM->fgleerdato(QStringLiteral("SELECT ITieneTrata FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), idPaciente}});
    // Only a stored 0 counts as having no treatment. A null or empty value counts as having one,
    // so a patient whose field was never filled is handled like one with 1.
    const bool hasTreatment = tiene.isNull() || tiene.toString().isEmpty() || tiene.toInt() != 0;
    return IntroducirPack(idPaciente, QString(), hasTreatment, addToStock);
}

TFormPacienteTratamiento* ShowFormPacienteTratamiento()
{
    // Without a current patient there is nothing to show, so callers must expect a null result.
    if (!DM || !DM->Paciente())
        return nullptr;
    auto* form = AbrirFormulario<TFormPacienteTratamiento>(FCargasFichero(), 0);
    form->embed(false);
    // Called explicitly because showEvent() loads only a screen without a controller; a form that
    // already has one would keep its earlier rows or patient.
    form->abrir();
    RegistrarLOPD(
        Lng(QStringLiteral("CAPTION_LIS_TRATAMIENTO_DEL_PACIENTE"), QStringLiteral("TRATAMIENTO DEL PACIENTE")),
        eConsulta, eAceptado);
    return form;
}

// Opens the editor for a stored line when idSPD is positive, and otherwise for a new line of
// idMedicamento for idPaciente. The result is true only when something was saved, so a read-only
// call always returns false. savedId then receives the line's id, or 0 if nothing was saved; the
// early returns do not write to it.
bool EditarLineaTratamiento(int idSPD, int idPaciente, int idMedicamento, bool readOnly, bool grouping, int* savedId)
{
    if (!DM)
        return false;
    TDlgTratamientoEditarv2 dlg(QApplication::activeWindow());
    TreatmentLineEditor& e = dlg.editor;
    if (idSPD > 0) {
        // A line opens for the patient it belongs to, whoever the caller
        // took for the current one (a care-home resident, another workspace).
        const QVariant owner = DM->fgleerdato(QStringLiteral("SELECT idPaciente FROM SPD WHERE id = :s"),
                                              {{QStringLiteral("s"), idSPD}});
        // The line no longer exists, so there is nothing to edit.
        if (owner.isNull())
            return false;
        idPaciente = owner.toInt();
        // The owner's full list is read and searched because fillFromRow() takes a row in the form
        // TreatmentRows() gives. A line that exists but is not in that list is not opened.
        const auto rows = TreatmentRows(*DM, idPaciente);
        auto it = std::find_if(rows.begin(), rows.end(),
                               [idSPD](const QVariantMap& r) { return rowValue(r, "id").toInt() == idSPD; });
        if (it == rows.end())
            return false;
        // The group's description is handed over only when the lines are shown by group; otherwise
        // an empty text is passed.
        e.fillFromRow(*it, it->value(QStringLiteral("MedSPD")).toBool(),
                      grouping ? it->value(QStringLiteral("DescAgruAgru")).toString() : QString());
    } else {
        const auto med = DM->rows(QStringLiteral("SELECT Medicamento AS Medicamento, Descripcion AS Descripcion, "
                                                 "DescUsuario AS DescUsuario, SPD AS SPD FROM Medicamento "
                                                 "WHERE idMedicamento = :m"),
                                  {{QStringLiteral("m"), idMedicamento}});
        e.CodigoMedicamento = QString::number(idMedicamento);
        e.idpacienteTra = QString::number(idPaciente);
        if (!med.empty()) {
            const QVariantMap& m = med.front();
            // The user's own description wins; only when it is empty is the name put together from
            // Medicamento and Descripcion with a space between them. An unknown medication leaves
            // the name unset and the editor still opens.
            e.NombreMedicamento = m.value(QStringLiteral("DescUsuario")).toString().isEmpty()
                ? m.value(QStringLiteral("Medicamento")).toString() + u' '
                    + m.value(QStringLiteral("Descripcion")).toString()
                : m.value(QStringLiteral("DescUsuario")).toString();
            e.isSPD = e.isSPD_ori = m.value(QStringLiteral("SPD")).toInt() != 0;
        }
        e.ESSPD = false;
    }
    e.ModoConsulta = readOnly;
    const bool ok = dlg.Execute();
    // Execute() is also true for a read-only dialog closed with ACEPTAR, where nothing was saved,
    // so readOnly is tested as well.
    if (savedId)
        *savedId = ok && !readOnly ? e.idSPD : 0;
    return ok && !readOnly;
}

bool EditarLineaNueva(TreatmentLineEditor& e)
{
    if (!DM)
        return false;
    TDlgTratamientoEditarv2 dlg(QApplication::activeWindow());
    dlg.editor = e;
    const bool ok = dlg.Execute();
    // Copied back whatever the outcome, so the caller's line is replaced even after a cancel and
    // only the result tells whether it was saved.
    e = dlg.editor;
    return ok;
}

// Shows a line of a stored treatment version for reading only. True means that it was shown, not
// that anything was saved; an error or a version without that line gives false.
bool ConsultarLineaHistorico(int idSPD, int idVersion)
{
    if (!DM)
        return false;
    QVariantMap row;
    try {
        row = LineaHistorico(*DM, idSPD, idVersion);
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return false;
    }
    if (row.isEmpty())
        return false;
    TDlgTratamientoEditarv2 dlg(QApplication::activeWindow());
    TreatmentLineEditor& e = dlg.editor;
    e.fillFromRow(row, rowValue(row, "MedSPD").toInt() != 0);
    // Cleared after fillFromRow(), which could fill them again; the dialog then shows no quantity,
    // expiry or lot for a past version.
    e.Cantidad.clear();
    e.Caducidad.clear();
    e.LoteMedicamento.clear();
    e.ModoConsulta = true;
    dlg.Execute();
    return true;
}

} // namespace qorv

#include "moc_FormPacienteTratamiento.cpp"
