// The unit-dose load of a ward on the dispenser.
#include "loading/ui/CategoryScreens.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/FormStrings.h"
#include "app/ui/QorvForm.h"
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
#include "loading/ui/LoadDialogs.h"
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

#include <functional>
#include <memory>

namespace qorv {

// Builds the controller first, because the grid models point at its tables and the handlers below
// call it. Its hooks come next, then the widgets, then the signals, and a closing refresh() sets
// every control from the controller's state. The dates are not filled here; showEvent does that at
// each fresh showing.
TFormCategoriaCargaHospital::TFormCategoriaCargaHospital(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoriaCargaHospital"),
                 catUiText("CAPTION_MENU_CAT_CARGA", "Cargas por Categoria"), 36, parent)
{
    m_controller = new HospitalLoadController(context.dataModule, context.dispenser, this);
    int idCategoria = 0;
    // Returns the category's text and writes its id through the pointer. The same text later heads
    // the screen in LabelNombre, so the controller and the heading name one category.
    const QString desc = catCurrentCategoryText(context.dataModule, &idCategoria);
    m_controller->setCategory(idCategoria, desc);
    // Without preferences the controller keeps the blister type and climate it was built with.
    if (Preferences) {
        m_controller->TipoBlister = Preferences->TipoBlister;
        m_controller->climate = PatientLoadPrefs::fromPreferences().climate;
    }
    m_controller->timing = PatientLoadTiming::read();
    {
        // The guides and the label: the other parts' screens, by name.
        PatientLoadController scratch(nullptr, nullptr);
        // The scratch controller serves only to have its hooks filled, and it is gone at the end
        // of this block. What is kept are copies of the hooks, held in the lambdas' captures or
        // assigned, so nothing below may refer to scratch itself.
        connectPatientLoadHooks(&scratch, context, this);
        HospitalLoadController::Hooks& h = m_controller->hooks;
        // At the session's end nobody is there to answer a box: the log
        // has it.
        h.error = [this, said = scratch.hooks.error](const QString& t) {
            if (m_controller->unattended())
                LogWrite(QStringLiteral(": F_ERROR:") + t);
            else if (said)
                said(t);
        };
        h.warning = [this, said = scratch.hooks.warning](const QString& t) {
            if (m_controller->unattended())
                LogWrite(QStringLiteral(": F_WARNING:") + t);
            else if (said)
                said(t);
        };
        h.confirm = [this, ask = scratch.hooks.confirm](const QString& t) {
            // A question nobody can answer counts as a no: with the controller unattended, or with
            // no confirm hook connected, the result is false and no box opens.
            return !m_controller->unattended() && ask && ask(t);
        };
        h.guide = scratch.hooks.guide;
    }
    // "Recarga Medicamento" asks for the medication, lot and units to fill.
    m_controller->hooks.lotDialog = [this]() -> std::optional<LotRefill> {
        // The dialog leaves its answer in the CargaLote variables, not in a return value. They are
        // written only on acceptance, so any other answer must return before they are read, or an
        // earlier refill's values would be taken for this one.
        TFdlgmMedCargaLot dlg(this);
        if (dlg.exec() != kAnswerYes)
            return std::nullopt;
        return LotRefill{CargaLoteCN,   CargaLoteMedicamento, CargaLoteDescripcion,
                         CargaLoteLote, CargaLoteCaducidad,   CargaLoteCantidad};
    };
    // The pointer is taken out of the context because the hook runs long after this constructor,
    // when the reference it received may no longer be valid.
    ScreenOpeners* screens = context.screens;
    m_controller->hooks.printLabel = [screens](const MemTable& label, int tipoBlister) {
        // The hospital label belongs to the labels part: by name, when
        // there, with the blister's one-row label table and its hospital
        // blister type (1 to 5).
        if (!screens || !screens->contains(screenname::HospitalLidLabels))
            return;
        // A copy of the context, so the arguments set below hold for this one opening and do not
        // stay in the shared one.
        ScreenContext c = screens->context();
        // The label table travels as a pointer, not as a copy: it is valid only while the caller's
        // table lives.
        c.arguments = {{QStringLiteral("data"), QVariant::fromValue<const MemTable*>(&label)},
                       {QStringLiteral("tipoBlister"), tipoBlister}};
        screens->open(screenname::HospitalLidLabels, c);
    };

    catHeader(this, body(), context.dataModule);
    LabelNombre = catNamed<QLabel>(this, "LabelNombre");
    LabelNombre->setText(desc);
    QFont nameFont = LabelNombre->font();
    nameFont.setPointSize(14);
    nameFont.setBold(true);
    LabelNombre->setFont(nameFont);
    body()->addWidget(LabelNombre);
    auto* top = new QHBoxLayout;
    LabelEstado = catNamed<QLabel>(this, "LabelEstado");
    Conectado = catNamed<QLabel>(this, "Conectado");
    Conectado->setAutoFillBackground(true);
    Conectado->setContentsMargins(8, 2, 8, 2);
    cFInicio = catNamed<QLineEdit>(this, "cFInicio");
    top->addWidget(rowCaption(this, cFInicio, QStringLiteral("F Inicio")));
    top->addWidget(cFInicio);
    ImgFInicio = catNamed<QToolButton>(this, "ImgFInicio");
    top->addWidget(ImgFInicio);
    cFFin = catNamed<QLineEdit>(this, "cFFin");
    top->addWidget(rowCaption(this, cFFin, QStringLiteral("F Fin")));
    top->addWidget(cFFin);
    ImgFFin = catNamed<QToolButton>(this, "ImgFFin");
    top->addWidget(ImgFFin);
    for (QToolButton* b : {ImgFInicio, ImgFFin}) {
        b->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        b->setToolTip(catUiText("CAPTION_CALENDARIO", "CALENDARIO"));
    }
    TipoBlister = catNamed<QComboBox>(this, "TipoBlister");
    // The order of the items is the layout number: a change hands the index to setLayout() and
    // showEvent sets the index from layout(). An item moved or inserted here shifts the meaning of
    // those after it. The change signal is connected further down, so filling the box does not
    // reach the controller.
    TipoBlister->addItems({QStringLiteral("Paciente semana"), QStringLiteral("Pacientes por dia"),
                           QStringLiteral("Pacientes por Toma"), QStringLiteral("Recarga Medicamento"),
                           QStringLiteral("Unidosis Paciente Toma")});
    top->addWidget(TipoBlister);
    Generar = catButton(this, "Generar", QStringLiteral("GENERAR"));
    Exportar = catButton(this, "Exportar", QStringLiteral("EXPORTAR"));
    Inicio = catButton(this, "Inicio", QStringLiteral("INICIO"));
    Etiquetas = catButton(this, "Etiquetas", QStringLiteral("ETIQUETAS"));
    Volver = catButton(this, "Volver", QStringLiteral("VOLVER"));
    for (QWidget* w : std::initializer_list<QWidget*>{Generar, Exportar, Inicio, Etiquetas, Volver})
        top->addWidget(w);
    top->addStretch(1);
    top->addWidget(LabelEstado);
    top->addWidget(Conectado);
    body()->addLayout(top);
    LEnvaseRechazado = catNamed<QLabel>(this, "LEnvaseRechazado");
    markDataField(LEnvaseRechazado);
    setWidgetTag(LEnvaseRechazado, 1);
    LEnvaseRechazado->setWordWrap(true);
    // The selector matches the widget by its object name, so renaming the label means changing the
    // style too.
    LEnvaseRechazado->setStyleSheet(QStringLiteral("#LEnvaseRechazado { color: #b00000; font-weight: bold; }"));
    LEnvaseRechazado->setVisible(false);
    body()->addWidget(LEnvaseRechazado);
    // The month calendars of the two dates, hidden until their picture is
    // pressed.
    auto* calendars = new QHBoxLayout;
    MonthCalendar1 = catNamed<QCalendarWidget>(this, "MonthCalendar1");
    MonthCalendar2 = catNamed<QCalendarWidget>(this, "MonthCalendar2");
    for (QCalendarWidget* cal : {MonthCalendar1, MonthCalendar2}) {
        cal->setVisible(false);
        cal->setFirstDayOfWeek(Qt::Monday);
        cal->setMaximumHeight(220);
        calendars->addWidget(cal);
    }
    calendars->addStretch(1);
    body()->addLayout(calendars);
    auto* split = new QSplitter(Qt::Horizontal, this);
    DBGrid3 = catNamed<QorvGrid>(split, "DBGrid3");
    DBGrid1 = catNamed<QorvGrid>(split, "DBGrid1");
    split->addWidget(DBGrid3);
    split->addWidget(DBGrid1);
    body()->addWidget(split, 1);
    // Both models read the controller's own tables through pointers. A change in the tables shows
    // once refresh() is called on the models, which the listChanged handler does.
    m_listModel = new MemTableModel(&m_controller->cCDSPacientes(), this);
    m_linesModel = new MemTableModel(&m_controller->cCDSRecarga(), this);
    auto* listTitles = new CatGridModel(-1, this);
    listTitles->setSourceModel(m_listModel);
    catShowColumns(DBGrid3, listTitles, m_controller->cCDSPacientes(),
                   {{QStringLiteral("REF"), QStringLiteral("REF")},
                    {QStringLiteral("Desc_REF"), QStringLiteral("DESCRIPCION")},
                    {QStringLiteral("Finicio"), QStringLiteral("F. INICIO")},
                    {QStringLiteral("FFin"), QStringLiteral("F. FIN")},
                    {QStringLiteral("Estado"), QStringLiteral("ESTADO")}});
    // The lines of the blister chosen in the list.
    auto* linesOfBlister = new QSortFilterProxyModel(this);
    linesOfBlister->setSourceModel(m_linesModel);
    // The column is looked up by field name once, here; the filter then keeps that position.
    linesOfBlister->setFilterKeyColumn(m_controller->cCDSRecarga().fieldIndex(QStringLiteral("IDBlister")));
    // "-" stands for no blister chosen, the same mark showLines uses when the list has no current
    // row.
    linesOfBlister->setFilterFixedString(QStringLiteral("-"));
    catShowColumns(DBGrid1, linesOfBlister, m_controller->cCDSRecarga(),
                   {{QStringLiteral("IDMedicamento"), QStringLiteral("CN")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                    {QStringLiteral("Porciones"), QStringLiteral("CANTIDAD")},
                    {QStringLiteral("DescStatus"), QStringLiteral("ESTADO")}},
                   QStringLiteral("Medicamento"));
    // The tests go in order of weight: a row with ICorrect 0 is red even if its state code is 2,
    // and only a correct row with code 2 turns green. The empty brush leaves the grid's usual
    // colour. The field holding the code differs between the two tables, hence codeField.
    const auto colour = [](const MemTable& t, int row, const char* codeField) {
        // A row a list emptied meanwhile has no colour to give.
        if (row < 0 || row >= t.rowCount())
            return QBrush();
        if (t.value(row, QStringLiteral("ICorrect")).toInt() == 0)
            return QBrush(Qt::red);
        if (t.value(row, QString::fromLatin1(codeField)).toInt() == 2)
            return QBrush(Qt::darkGreen);
        return QBrush();
    };
    DBGrid3->setRowForeground(
        [this, colour](int row) { return colour(m_controller->cCDSPacientes(), row, "EstadoCode"); });
    // The grid's row counts only the lines let through by the filter, so it must be mapped back to
    // the table's row first: the first line shown may be, say, row 12 of the table. A row the
    // filter no longer has maps to -1, which colour() answers with the empty brush.
    DBGrid1->setRowForeground([this, colour, linesOfBlister](int row) {
        return colour(m_controller->cCDSRecarga(), linesOfBlister->mapToSource(linesOfBlister->index(row, 0)).row(),
                      "CodEtatus");
    });
    // Narrows the lines grid to the blister on the list's current row. The grid's row is used
    // directly as the table's row, which holds only while the list shows the table in the table's
    // own order.
    const auto showLines = [this, linesOfBlister] {
        const int r = DBGrid3->currentRow();
        const QString id = r >= 0 ? m_controller->cCDSPacientes().value(r, QStringLiteral("IdBlister")).toString()
                                  : QStringLiteral("-");
        // The id is anchored at both ends because the filter otherwise accepts a match anywhere in
        // the text: blister 1 would also bring the lines of 12 and 21.
        linesOfBlister->setFilterRegularExpression(QRegularExpression(QStringLiteral("^") + id + QStringLiteral("$")));
    };
    connect(DBGrid3, &QorvGrid::clicked, this, showLines);
    // The clicked section is taken as the field's position in the table, so the grid's sections
    // must stand in field order. The table itself is sorted by the controller; the heading is
    // marked only if sortList() accepted the field.
    connect(DBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, listTitles](int section) {
        const MemTable& list = m_controller->cCDSPacientes();
        if (section >= 0 && section < list.fieldCount() && m_controller->sortList(list.field(section).name))
            catShowSorted(DBGrid3, listTitles, section, m_controller->listDescending());
    });
    // A date's picture opens its calendar on the date typed (or the
    // period's default); a double click on a day takes it and closes it.
    const auto calendarOf = [this](QLineEdit* edit, QCalendarWidget* cal, int defaultDays) {
        connect(edit == cFInicio ? ImgFInicio : ImgFFin, &QToolButton::clicked, this, [edit, cal, defaultDays] {
            if (!edit->isEnabled())
                return;
            // A second press on the picture closes the calendar without touching the date.
            if (cal->isVisible()) {
                cal->setVisible(false);
                return;
            }
            const QDate typed = unitDoseParseDate(edit->text());
            cal->setSelectedDate(typed.isValid() ? typed : QDate::currentDate().addDays(defaultDays));
            cal->setVisible(true);
        });
        connect(cal, &QCalendarWidget::activated, this, [this, edit, cal](const QDate& d) {
            edit->setText(unitDoseDayText(d));
            cal->setVisible(false);
            // setText() does not emit editingFinished, so it is emitted by hand: a day picked in
            // the calendar then reaches the controller by the same handler as a typed one.
            Q_EMIT edit->editingFinished();
        });
    };
    // The defaults span seven days with both ends counted: 0 is today and 6 is six days on, so
    // opened on the 3rd the calendars stand on the 3rd and the 9th.
    calendarOf(cFInicio, MonthCalendar1, 0);
    calendarOf(cFFin, MonthCalendar2, 6);
    connect(Etiquetas, &QPushButton::clicked, this, [this] { m_controller->EtiquetasClick(DBGrid3->currentRow()); });

    // editingFinished also comes when the box merely loses the focus. Comparing with the
    // controller's text keeps an unchanged date from being set again.
    connect(cFInicio, &QLineEdit::editingFinished, this, [this] {
        MonthCalendar1->setVisible(false);
        if (cFInicio->text() != m_controller->inicioText())
            m_controller->setInicio(cFInicio->text());
    });
    connect(cFFin, &QLineEdit::editingFinished, this, [this] {
        MonthCalendar1->setVisible(false);
        if (cFFin->text() != m_controller->finText())
            m_controller->setFin(cFFin->text());
    });
    connect(TipoBlister, &QComboBox::currentIndexChanged, this, [this](int i) { m_controller->setLayout(i); });
    connect(Generar, &QPushButton::clicked, this, [this] { m_controller->GenerarClick(); });
    connect(Inicio, &QPushButton::clicked, this, [this] { m_controller->InicioClick(); });
    connect(Exportar, &QPushButton::clicked, this, [this] {
        const QString path = askSaveFileName(
            this, Lng("CAPTION_EXPORTAR_CARGA_TITULO", "Seleccionar el nombre del fichero para exportar la carga"),
            QString(), Lng("CAPTION_FICHERO_CARGA", "Fichero de carga") + QStringLiteral(" (*.Qorv)"));
        // An empty path means no file was chosen, and nothing is exported. The extension is added
        // unless the name has it in any case: "semana" becomes "semana.Qorv", while "semana.qorv"
        // stays as it is.
        if (!path.isEmpty())
            m_controller->ExportarClick(
                path.endsWith(QLatin1String(".Qorv"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".Qorv"));
    });
    // How the screen goes once the pharmacist's answer (or, left with a
    // blister on the machine, the blister's end) lets it: as VOLVER goes,
    // back to the category's start, or as the screen's exit goes.
    const auto gone = std::make_shared<std::function<void()>>();
    const auto volver = [this] {
        // Copied before closing, because the screen may be gone by the time catOpenStart() needs
        // the context.
        const ScreenContext c = this->context();
        // Closed for good: the next "CARGA" starts from a new screen, not
        // from this one's blisters, states and dates.
        if (openScreens().contains(this)) {
            CerrarFormulario<TFormCategoriaCargaHospital>();
        } else {
            close();
            deleteLater();
        }
        catOpenStart(c);
    };
    *gone = volver;
    connect(Volver, &QPushButton::clicked, this, [this, volver, gone] {
        *gone = volver;
        if (m_controller->VolverClick())
            volver();
    });
    // The screen's exit takes VOLVER's road: asked, and with a blister on
    // the machine the screen stays until the machine has answered.
    disconnect(btnSalir, nullptr, this, nullptr);
    connect(btnSalir, &QToolButton::clicked, this, [this, gone] {
        *gone = [this] { QorvScreen::SalirClick(); };
        if (m_controller->VolverClick())
            QorvScreen::SalirClick();
    });
    // Left with a blister on the machine: the screen goes once it ended.
    connect(m_controller, &HospitalLoadController::leaveReady, this, [gone] {
        // Runs a copy, because going may destroy the screen, and with it this connection and the
        // function it shares, while the function is still being executed.
        const std::function<void()> go = *gone;
        go();
    });
    // At the session's end the exit's road, unasked; the screen stays in
    // sight while the machine's word on its blister is awaited.
    guardSessionEnd(this, [this, gone](const std::function<void()>& ready) {
        *gone = [this] { QorvScreen::SalirClick(); };
        // Connected before leaveUnasked() is called, so a leaveReady emitted during that call is
        // not missed. The connection serves once. The handler above was connected earlier, so the
        // screen's own road runs before ready.
        connect(m_controller, &HospitalLoadController::leaveReady, this, ready, Qt::SingleShotConnection);
        if (m_controller->leaveUnasked())
            return true;
        // The end has to wait: the refresh puts the leaving caption in sight, since leaving()
        // decides what LabelEstado says.
        refresh();
        return false;
    });
    connect(m_controller, &HospitalLoadController::listChanged, this, [this, showLines] {
        // The models come first: selecting a row and filtering the lines below must work on the
        // rows as they are now.
        m_listModel->refresh();
        m_linesModel->refresh();
        // A run walks the list: it stands on the blister being loaded, whose
        // lines the other grid shows.
        int loading = -1;
        if (m_controller->running()) {
            const MemTable& list = m_controller->cCDSPacientes();
            // Stops at the first row with state code 1, the blister being loaded; -1 remains when
            // there is none or nothing runs. In that case the row chosen by the user is kept, and
            // the first row is taken only if none is current.
            for (int r = 0; r < list.rowCount() && loading < 0; ++r)
                if (list.value(r, QStringLiteral("EstadoCode")).toInt() == 1)
                    loading = r;
        }
        if (loading >= 0 && DBGrid3->currentRow() != loading)
            DBGrid3->selectRow(loading);
        else if (DBGrid3->currentRow() < 0 && DBGrid3->rowCount() > 0)
            DBGrid3->selectRow(0);
        // Called directly because selecting a row from code does not emit clicked, the signal that
        // otherwise brings the lines up to date.
        showLines();
    });
    connect(m_controller, &HospitalLoadController::runChanged, this, [this] { refresh(); });
    connect(m_controller, &HospitalLoadController::packRefusalChanged, this, [this] { refresh(); });
    // Queued, so the refresh runs from the event loop after the code that changed the claim has
    // finished, not in the middle of it.
    connect(
        &MachineClaims::instance(), &MachineClaims::changed, this, [this] { refresh(); }, Qt::QueuedConnection);
    // Only prepared here. refresh() starts it once the screen has been shown and stops it during a
    // run.
    m_poll = new QTimer(this);
    m_poll->setInterval(5000);
    connect(m_poll, &QTimer::timeout, this, [this] {
        TDispenserTCP* machine = this->context().dispenser;
        // Checked again although refresh() stops the timer, so that a tick arriving after a run
        // has begun does not ask the machine.
        if (machine && !m_controller->running())
            m_controller->setUI_DispenserConectado(machine->IsAlive());
    });
    guardNavigation(this, [this] { return m_controller->allows(RunCommand::MainMenu).reason; });
    refresh();
}

// Runs while the controller still exists, since Qt deletes child objects only after this body.
TFormCategoriaCargaHospital::~TFormCategoriaCargaHospital()
{
    // Gone after VOLVER, or with the program: no question can be answered now.
    m_controller->screenGone();
}

// A spontaneous event comes from the window system, for instance when a minimised window is
// restored, and resets nothing. The first real showing resets in any case; a later one does so
// only if the controller allows the period to change.
void TFormCategoriaCargaHospital::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // Every showing starts from today's week, "Paciente semana" and no
    // blisters, as the screen is shown anew; one left over a day would
    // otherwise start from yesterday. A run keeps what it works on.
    if (event->spontaneous() || (m_shown && !m_controller->allows(RunCommand::ChangePeriod)))
        return;
    // Set before refresh(), which starts the connection timer only on a screen already shown.
    m_shown = true;
    m_controller->FormShow();
    // The controller has just reset itself and the controls follow it. If the index differs, the
    // change signal hands the controller back its own layout. Setting the date texts emits no
    // editingFinished, so setInicio() and setFin() are not called.
    TipoBlister->setCurrentIndex(m_controller->layout());
    cFInicio->setText(m_controller->inicioText());
    cFFin->setText(m_controller->finText());
    MonthCalendar1->setVisible(false);
    MonthCalendar2->setVisible(false);
    refresh();
}

void TFormCategoriaCargaHospital::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main Enter key and Key_Enter the keypad's. Both end here, without going on
    // to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_controller->EnterKey();
        return;
    }
    QorvScreen::keyPressEvent(event);
}

// Sets the controls from the controller alone, so it can be called at any time and in any order
// with the other handlers. A rule about what is allowed belongs in the controller's allows(), not
// here.
void TFormCategoriaCargaHospital::refresh()
{
    const bool period = bool(m_controller->allows(RunCommand::ChangePeriod));
    const usState s = m_controller->UI_Status();
    LabelEstado->setText(m_controller->leaving()
                             ? catUiText("STR_SALIENDO_ESPERA_MAQUINA",
                                         "(SALIENDO: ESPERANDO A QUE LA MAQUINA CANCELE O CIERRE EL BLISTER...)")
                             : VistaEstado(s, false).caption);
    LEnvaseRechazado->setText(m_controller->envaseRechazado());
    LEnvaseRechazado->setVisible(!m_controller->envaseRechazado().isEmpty());
    // Visible and enabled are separate: after loading or cancelling, the button shows outside a
    // run, and if the controller refuses the start it stays greyed with the reason as its tooltip.
    const bool inicio = (s == usLoaded || s == usCanceled) && !m_controller->running();
    Inicio->setVisible(inicio);
    const RunVerdict start = m_controller->allows(RunCommand::Start);
    Inicio->setEnabled(inicio && start);
    Inicio->setToolTip(start ? QString() : start.reason);
    // The labels again once a run has finished.
    Etiquetas->setVisible(s == usCompleted && !m_controller->running());
    Etiquetas->setEnabled(bool(m_controller->allows(RunCommand::Print)));
    for (QWidget* w :
         std::initializer_list<QWidget*>{cFInicio, cFFin, ImgFInicio, ImgFFin, TipoBlister, Generar, Exportar})
        w->setEnabled(period);
    // Their pictures have just been disabled, so a calendar left open could not be closed with
    // them and would still offer days to pick.
    if (!period) {
        MonthCalendar1->setVisible(false);
        MonthCalendar2->setVisible(false);
    }
    const bool on = m_controller->UI_DispenserConectado();
    Conectado->setText(on ? catUiText("STR_CONECTADO", "CONECTADO") : catUiText("STR_DESCONECTADO", "DESCONECTADO"));
    Conectado->setStyleSheet(on ? QStringLiteral("background: #309400; color: white;")
                                : QStringLiteral("background: #793C2A; color: #D9C5BA;"));
    const RunVerdict leave = m_controller->allows(RunCommand::Leave);
    btnSalir->setEnabled(bool(leave));
    // The machine is asked every 5 seconds whether it is there, except while
    // a blister is on it.
    if (m_poll && m_controller->running())
        m_poll->stop();
    else if (m_poll && m_shown && !m_poll->isActive())
        m_poll->start();
}

} // namespace qorv
