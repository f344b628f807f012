#include "loading/ui/ConsoleView.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/FormStrings.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/MemTable.h"
#include "labels/LabelOutput.h"
#include "loading/console/ConsoleModels.h"
#include "loading/console/LoadFileConsole.h"
#include "loading/core/MachineClaim.h"
#include "settings/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

QPixmap circle(const QColor& colour, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pm;
}

// An order converter that shows its progress on the window's bar: shown
// while a conversion reports, hidden when it ends.
class ConverterWithBar final : public OrderFileConverter {
public:
    ConverterWithBar(OrderFileConverter* converter, QProgressBar* bar)
        : m_converter(converter)
        , m_bar(bar)
    {
    }
    std::optional<OrderConversionOutcome> convert(const QString& path, const QString& country, bool todoMode) override
    {
        QPointer<QProgressBar> bar(m_bar);
        m_converter->progress = [bar](int position, int maximum) {
            if (!bar)
                return;
            bar->setRange(0, std::max(1, maximum));
            bar->setValue(position);
            bar->setVisible(true);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        const std::optional<OrderConversionOutcome> out = m_converter->convert(path, country, todoMode);
        m_converter->progress = nullptr;
        if (bar)
            bar->setVisible(false);
        return out;
    }

private:
    OrderFileConverter* m_converter;
    QPointer<QProgressBar> m_bar;
};

// What the console tells the operator while its service goes on: a window
// of its own, not modal, answered whenever. A doubtful blister is settled
// from it; closing it leaves the blister doubtful (the default).
class ConsoleNoticeDialog final : public QDialog {
public:
    ConsoleNoticeDialog(QWidget* parent, LoadFileConsole* console, const ConsoleNotice& notice)
        : QDialog(parent)
        , m_console(console)
        , m_id(notice.id)
    {
        setObjectName(QStringLiteral("DlgAvisoConsola"));
        setWindowTitle(Lng(QStringLiteral("CAPTION_AVISO"), QStringLiteral("AVISO")));
        setModal(false);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* text = new QLabel(notice.text, this);
        text->setObjectName(QStringLiteral("Text"));
        text->setWordWrap(true);
        text->setMinimumWidth(520);
        auto* buttons = new QDialogButtonBox(this);
        const auto add = [&](const char* name, const QString& caption, NoticeAnswer answer) {
            QPushButton* b = buttons->addButton(caption, QDialogButtonBox::ActionRole);
            b->setObjectName(QString::fromLatin1(name));
            connect(b, &QPushButton::clicked, this, [this, answer] { answer_(answer); });
            return b;
        };
        if (notice.doubt) {
            add("BtLleno", Lng(QStringLiteral("STR_BLISTER_DUDOSO_LLENO"), QStringLiteral("LA MAQUINA LO LLENO")),
                NoticeAnswer::Filled);
            add("BtNoLleno", Lng(QStringLiteral("STR_BLISTER_DUDOSO_NO_LLENO"), QStringLiteral("NO LO LLENO")),
                NoticeAnswer::NotFilled);
            add("BtMasTarde", Lng(QStringLiteral("STR_MAS_TARDE"), QStringLiteral("MAS TARDE")), NoticeAnswer::Later)
                ->setDefault(true);
        } else {
            add("BtAceptar", Lng(QStringLiteral("CAPTION_ACEPTAR"), QStringLiteral("ACEPTAR")), NoticeAnswer::Later)
                ->setDefault(true);
        }
        auto* box = new QVBoxLayout(this);
        box->addWidget(text);
        box->addWidget(buttons);
        connect(console, &LoadFileConsole::noticeWithdrawn, this, [this](quint64 id) {
            if (id == m_id) {
                m_answered = true;
                close();
            }
        });
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Closed without an answer: seen, and left as it is.
        if (!m_answered)
            answer_(NoticeAnswer::Later, false);
        QDialog::closeEvent(event);
    }

private:
    void answer_(NoticeAnswer answer, bool closeIt = true)
    {
        if (m_answered)
            return;
        m_answered = true;
        if (closeIt)
            close();
        if (m_console)
            m_console->answerNotice(m_id, answer);
    }

    QPointer<LoadFileConsole> m_console;
    quint64 m_id;
    bool m_answered = false;
};

} // namespace

ConsoleView::ConsoleView(TFCargasFichero* window, TDM* dm, TDispenserTCP* machine, OrderFileConverter* converter,
                         std::unique_ptr<labels::LabelOutput> labelOutput, ScreenOpeners* screens)
    : QObject(window)
    , m_window(window)
    , m_labelOutput(std::move(labelOutput))
{
    setObjectName(QStringLiteral("ConsoleView"));
    m_console = new LoadFileConsole(this);
    m_console->setMachine(machine);
    m_console->setDataModule(dm);
    m_console->setLabelOutput(m_labelOutput.get());
    if (converter)
        m_converter = std::make_unique<ConverterWithBar>(converter, window->PB);
    m_console->setOrderConverter(m_converter.get());

    // --- grids -------------------------------------------------------------
    window->DBGridFicheros->setModel(new ConsoleFilesModel(m_console, this));
    window->DBGridPacientes->setModel(new ConsoleLoadsModel(m_console, this));
    window->DBGridRecarga->setModel(new ConsoleLinesModel(m_console, this));
    m_usedModel = new MemTableModel(const_cast<MemTable*>(&m_console->usedPills()), this);
    window->DBGrid3->setModel(m_usedModel);
    window->copyColumnTitles();
    connect(m_console, &LoadFileConsole::usedPillsChanged, m_usedModel, &MemTableModel::refresh);

    // The select-all box of the load list and the used-tablets panel's parts.
    auto* checkall = new QCheckBox(Lng(QStringLiteral("STR_SELECCIONAR_TODAS"), QStringLiteral("TODAS")),
                                   window->PEstado);
    checkall->setObjectName(QStringLiteral("Checkall"));
    checkall->setChecked(true);
    window->PEstado->layout()->addWidget(checkall);
    auto* force = new QCheckBox(QStringLiteral("Forzar uso del medicamento escaneado"), window->Panel3);
    force->setObjectName(QStringLiteral("CBForzar"));
    auto* accept = new QPushButton(QStringLiteral("INICIAR"), window->Panel3);
    accept->setObjectName(QStringLiteral("BTAceptMedi"));
    if (auto* box = qobject_cast<QVBoxLayout*>(window->Panel3->layout())) {
        auto* row = new QHBoxLayout;
        row->addWidget(force);
        row->addStretch(1);
        row->addWidget(accept);
        box->addLayout(row);
    }

    LoadFileConsole* c = m_console;
    const auto rowOf = [](const QModelIndex& i) { return i.isValid() ? i.row() : -1; };
    connect(window->DBGridFicheros, &QTableView::clicked, this,
            [c, rowOf](const QModelIndex& i) { c->FileClicked(rowOf(i)); });
    connect(window->DBGridFicheros, &QTableView::doubleClicked, this,
            [c, rowOf](const QModelIndex& i) { c->FileDoubleClicked(rowOf(i)); });
    connect(window->DBGridPacientes, &QTableView::clicked, this, [c, rowOf](const QModelIndex& i) {
        if (i.column() != 4)
            c->LoadClicked(rowOf(i));
    });
    // A load chosen by keys or by the pop-up's click is the one chosen too:
    // the service's ticks keep the console's choice. Queued: the list is
    // not read anew inside its own selection's change.
    connect(
        window->DBGridPacientes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this, c] {
            const int row = selectedRow(m_window->DBGridPacientes);
            if (row >= 0 && row != c->currentLoadRow() && c->run().allows(ConsoleCommand::LoadClick))
                c->LoadClicked(row);
        },
        Qt::QueuedConnection);
    connect(window->DBGridPacientes, &QTableView::doubleClicked, this, [c, rowOf](const QModelIndex& i) {
        if (i.column() != 4)
            c->LoadDoubleClicked(rowOf(i));
    });
    connect(window->DBGridRecarga, &QTableView::doubleClicked, this,
            [c, rowOf](const QModelIndex& i) { c->LineDoubleClicked(rowOf(i)); });
    connect(checkall, &QCheckBox::clicked, this, [c](bool on) { c->CheckAll(on); });
    connect(force, &QCheckBox::toggled, this, [c](bool on) { c->forceScannedPack = on; });
    connect(accept, &QPushButton::clicked, c, &LoadFileConsole::AcceptScannedPack);

    // --- menus ---------------------------------------------------------------
    connect(window->AbrirFichero1, &QAction::triggered, c, &LoadFileConsole::MenuCargaNuevaClick);
    connect(window->BorrarFichero1, &QAction::triggered, this,
            [this, c] { c->EliminarFichero(selectedRow(m_window->DBGridFicheros)); });
    connect(window->EliminarFichero1, &QAction::triggered, this,
            [this, c] { c->EliminarFichero(selectedRow(m_window->DBGridFicheros)); });
    connect(window->BuscarCargas1, &QAction::triggered, c, &LoadFileConsole::BuscarCargasDisponibles);
    connect(window->CargaIniciar1, &QAction::triggered, c, &LoadFileConsole::MenuIniciarClick);
    connect(window->CargaCancelar1, &QAction::triggered, c, &LoadFileConsole::MenuCancelarClick);
    connect(window->ServicioIniciar1, &QAction::triggered, c, &LoadFileConsole::ServicioIniciarClick);
    connect(window->ServicioParar1, &QAction::triggered, c, &LoadFileConsole::ServicioPararClick);
    // After the settings dialog (the window opens it first).
    connect(window->Parametros1, &QAction::triggered, this, [this, c] {
        c->LeerParametrosConsola();
        showSimulation();
        updateControls();
    });
    connect(window->ImprimirEtiquetas1, &QAction::triggered, c, &LoadFileConsole::ImprimirEtiquetasClick);
    connect(window->ImprimirEtiqueta1, &QAction::triggered, c, &LoadFileConsole::ImprimirEtiquetaClick);
    connect(window->BorrarCarga1, &QAction::triggered, this,
            [this, c] { c->BorrarCargaClick(selectedRow(m_window->DBGridPacientes)); });
    // A blister whose save failed: shown in the Carga menu while it waits.
    m_retrySave = new QAction(Lng(QStringLiteral("STR_REINTENTAR_GUARDADO"), QStringLiteral("Reintentar guardado")),
                              window);
    m_retrySave->setObjectName(QStringLiteral("ReintentarGuardado1"));
    m_discardBlister = new QAction(Lng(QStringLiteral("STR_DESCARTAR_BLISTER"), QStringLiteral("Descartar blister")),
                                   window);
    m_discardBlister->setObjectName(QStringLiteral("DescartarBlister1"));
    window->Carga1->addAction(m_retrySave);
    window->Carga1->addAction(m_discardBlister);
    connect(m_retrySave, &QAction::triggered, c, &LoadFileConsole::RetrySaveClick);
    connect(m_discardBlister, &QAction::triggered, c, &LoadFileConsole::DiscardBlisterClick);
    // A blister whose link to the machine was lost and whose end the machine
    // has not told: shown in the Carga menu while it waits.
    m_confirmFilled = new QAction(
        Lng(QStringLiteral("STR_BLISTER_LLENO_GUARDAR"), QStringLiteral("Blister lleno: guardar")), window);
    m_confirmFilled->setObjectName(QStringLiteral("BlisterLleno1"));
    m_confirmNotFilled = new QAction(
        Lng(QStringLiteral("STR_BLISTER_NO_LLENO_CANCELAR"), QStringLiteral("Blister no lleno: cancelar")), window);
    m_confirmNotFilled->setObjectName(QStringLiteral("BlisterNoLleno1"));
    window->Carga1->addAction(m_confirmFilled);
    window->Carga1->addAction(m_confirmNotFilled);
    connect(m_confirmFilled, &QAction::triggered, c, &LoadFileConsole::ConfirmFilledClick);
    connect(m_confirmNotFilled, &QAction::triggered, c, &LoadFileConsole::ConfirmNotFilledClick);
    // A doubtful blister of the file shown: shown in the load list's pop-up
    // while the load under the cursor is one.
    m_doubtFilled = new QAction(
        Lng(QStringLiteral("STR_BLISTER_DUDOSO_LLENO_MENU"), QStringLiteral("Blister dudoso: la maquina lo lleno")),
        window);
    m_doubtFilled->setObjectName(QStringLiteral("BlisterDudosoLleno1"));
    m_doubtNotFilled = new QAction(
        Lng(QStringLiteral("STR_BLISTER_DUDOSO_NO_LLENO_MENU"), QStringLiteral("Blister dudoso: no lo lleno")), window);
    m_doubtNotFilled->setObjectName(QStringLiteral("BlisterDudosoNoLleno1"));
    window->PopupPacientes->addAction(m_doubtFilled);
    window->PopupPacientes->addAction(m_doubtNotFilled);
    connect(m_doubtFilled, &QAction::triggered, this, [this, c] { c->SettleDoubtfulLoadClick(popupLoadRow(), true); });
    connect(m_doubtNotFilled, &QAction::triggered, this,
            [this, c] { c->SettleDoubtfulLoadClick(popupLoadRow(), false); });
    // Its entries are those of the load it was opened on, and stay so while
    // it is open, whatever the service's ticks do to the list meanwhile.
    connect(window->PopupPacientes, &QMenu::aboutToShow, this, [this, c] {
        const int row = selectedRow(m_window->DBGridPacientes);
        m_popupLoad = {};
        bool doubtful = false;
        if (row >= 0 && row < c->loads().size()) {
            const ConsoleLoad& l = c->loads().at(row);
            m_popupLoad = {c->currentFileName(), l.NumCarga, l.RefPaciente, l.SI_FECINI, l.SI_FECFIN};
            doubtful = l.doubtful;
        }
        m_doubtFilled->setVisible(doubtful);
        m_doubtNotFilled->setVisible(doubtful);
        updateControls();
    });

    // --- what the window asks of the console ------------------------------------
    window->console.loadRunning = [c] {
        const ConsoleRunState st = c->run().state();
        return st == ConsoleRunState::Sending || st == ConsoleRunState::Filling;
    };
    window->console.filling = [c] { return c->filling(); };
    window->console.cancelLoad = [c] { c->cancelLoadNow(); };
    window->console.finishCurrentFile = [c] { c->finishCurrentFile(); };
    window->console.leave = [this, c](bool ask) {
        const LeaveStep step = c->leave(ask ? LeaveAnswer::Ask : LeaveAnswer::Yes);
        showStateLine();
        return step == LeaveStep::Now;
    };
    // The window stays in sight while the console leaving waits, and goes
    // once nothing of its run is in flight.
    connect(c, &LoadFileConsole::readyToLeave, window, &TFCargasFichero::consoleLeft, Qt::QueuedConnection);

    // --- what the console asks of the user ------------------------------------------
    c->hooks.showError = [](const QString& t) { MostrarError(t); };
    c->hooks.showWarning = [](const QString& t) { MensajeAviso(t); };
    m_saidTimer = new QTimer(this);
    m_saidTimer->setSingleShot(true);
    m_saidTimer->setInterval(kSaidMs);
    connect(m_saidTimer, &QTimer::timeout, this, [this] {
        m_said.clear();
        showStateLine();
    });
    c->hooks.sayInStateLine = [this](const QString& t) {
        m_said = t;
        m_saidTimer->start();
        showStateLine();
    };
    c->hooks.confirm = [](const QString& t) { return Confirmar(t) == kAnswerYes; };
    // Told while the service goes on: never a modal message inside a tick.
    c->hooks.showNotice = [this, c](const ConsoleNotice& notice) {
        auto* dialog = new ConsoleNoticeDialog(m_window, c, notice);
        dialog->show();
    };
    // The labels a missing printer leaves to the preview, over the window.
    c->hooks.showLabels = [this](const labels::Document& doc) { labels::showLabels(doc, m_window); };
    c->hooks.chooseFile = [this](const QString& folder, bool full) {
        const QString filter = full
            ? QStringLiteral("Dosarion(*.Qorv *.txt *.csv *.xml) (*.Qorv *.txt *.csv *.xml);;Text File (*.txt)")
            : QStringLiteral("Dosarion(*.Qorv *.txt *.csv) (*.Qorv *.txt *.csv);;Text File (*.txt)");
        return askOpenFileName(m_window, QString(), full ? QString() : folder, filter);
    };
    c->hooks.connectionTimer = [this, c](bool on) {
        if (on && !c->simulating())
            m_window->Timer3->start();
        else
            m_window->Timer3->stop();
    };
    c->hooks.usedPillsPanel = [this](bool on) { m_window->Panel3->setVisible(on); };
    // The last pack refused, which and why, above the packs used: the
    // operator sees it where the lists are, the service going on.
    if (auto* lists = qobject_cast<QVBoxLayout*>(m_window->PCargas->layout())) {
        auto* refused = new QLabel(m_window->PCargas);
        refused->setObjectName(QStringLiteral("LEnvaseRechazado"));
        markDataField(refused);
        refused->setWordWrap(true);
        refused->setStyleSheet(QStringLiteral("#LEnvaseRechazado { color: #b00000; font-weight: bold; }"));
        refused->setVisible(false);
        lists->insertWidget(lists->indexOf(m_window->Panel3), refused);
        connect(c, &LoadFileConsole::packRefusalChanged, refused, [refused, c] {
            refused->setText(c->envaseRechazado());
            refused->setVisible(!c->envaseRechazado().isEmpty());
        });
    }
    // The blister photo after each saved load, by name (the webcam dialog
    // belongs to the validation part).
    c->hooks.capturePhoto = [screens](int idPaciente, int idRecarga) {
        if (!screens || !screens->contains(screenname::BlisterPhoto)) {
            LogWrite(QStringLiteral(": LOAD FILE: no photo dialog"));
            return;
        }
        ScreenContext context = screens->context();
        context.arguments.insert(QStringLiteral("idPaciente"), idPaciente);
        context.arguments.insert(QStringLiteral("idRecarga"), idRecarga);
        screens->open(screenname::BlisterPhoto, context);
    };
    // The patient the console has just created, in its record: a window
    // of its own over the console, whose lists stay where they are.
    c->hooks.editPatient = [this, screens](int idPaciente) {
        if (!screens || !screens->contains(screenname::PatientRecordEdit)) {
            LogWrite(QStringLiteral(": LOAD FILE: no patient record screen"));
            return;
        }
        ScreenContext context = screens->context();
        context.mainWindow = m_window;
        context.arguments.insert(QStringLiteral("idPaciente"), idPaciente);
        screens->open(screenname::PatientRecordEdit, context);
    };
    // A double click on a line: the patient's stock of its medication.
    c->hooks.editStock = [screens](int idPaciente, int idMedicamento) {
        if (!screens || !screens->contains(screenname::PatientStock))
            return;
        ScreenContext sc = screens->context();
        sc.arguments = {{QStringLiteral("idPaciente"), idPaciente},
                        {QStringLiteral("idMedicamento"), idMedicamento},
                        {QStringLiteral("createTreatment"), true}};
        screens->open(screenname::PatientStock, sc);
    };

    connect(c, &LoadFileConsole::serviceStateChanged, this, &ConsoleView::showServiceState);
    // Another screen's run taking or letting go the machine changes what
    // the service light says.
    connect(
        &MachineClaims::instance(), &MachineClaims::changed, this,
        [this] {
            if (m_console)
                showServiceState(m_console->serviceState());
        },
        Qt::QueuedConnection);
    connect(c, &LoadFileConsole::loadStateChanged, this, &ConsoleView::showLoadState);
    connect(c, &LoadFileConsole::controlsChanged, this, &ConsoleView::updateControls);
    connect(c, &LoadFileConsole::serviceModeChanged, this, &ConsoleView::updateControls);
    connect(c, &LoadFileConsole::currentFileChanged, this,
            [this](const QString& name) { m_window->LabelCurrentFile->setText(name); });
    connect(c, &LoadFileConsole::loadsChanged, this, [this, c] {
        // Keep the load shown selected in its grid.
        if (c->currentLoadRow() >= 0)
            m_window->DBGridPacientes->selectRow(c->currentLoadRow());
    });
    connect(c, &LoadFileConsole::filesChanged, this, [this, c] {
        if (c->currentFileRow() >= 0)
            m_window->DBGridFicheros->selectRow(c->currentFileRow());
    });
    window->installEventFilter(this);
    showServiceState(c->serviceState());
    showLoadState(c->loadState());
}

ConsoleView::~ConsoleView() = default;

int ConsoleView::popupLoadRow() const
{
    const LoadFileConsole* c = m_console;
    if (m_popupLoad.file.isEmpty() || c->currentFileName() != m_popupLoad.file)
        return -1;
    for (qsizetype i = 0; i < c->loads().size(); ++i) {
        const ConsoleLoad& l = c->loads().at(i);
        if (l.NumCarga == m_popupLoad.numCarga && l.RefPaciente == m_popupLoad.ref && l.SI_FECINI == m_popupLoad.from
            && l.SI_FECFIN == m_popupLoad.to)
            return int(i);
    }
    return -1;
}

int ConsoleView::selectedRow(QTableView* grid) const
{
    const QModelIndex i = grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event)
{
    // FormShow runs at every show, also back from the tray.
    if (watched == m_window && event->type() == QEvent::Show && !event->spontaneous()) {
        QTimer::singleShot(0, this, [this] {
            m_console->show();
            showSimulation();
        });
    }
    return QObject::eventFilter(watched, event);
}

void ConsoleView::firstShow()
{
    m_console->show();
    showSimulation();
}

void ConsoleView::showSimulation()
{
    if (!m_console->simulating())
        return;
    m_window->Timer3->stop();
    m_window->CONECTADO->setText(Lng(QStringLiteral("STR_SIMULACION"), QStringLiteral("SIMULACION")));
    m_window->ShapeConectado->setStyleSheet(
        QStringLiteral("#ShapeConectado { background: #0000ff; border-radius: 12px; }"
                       "#CONECTADO { color: white; }"));
}

void ConsoleView::showServiceState(ServiceState state)
{
    // A service waiting for files while another screen's run fills on the
    // machine: the machine is loading, not waiting.
    if (state == ServiceState::Waiting && m_console && machineHeldByOther(m_console->machine(), m_console))
        state = ServiceState::Loading;
    QColor colour(0x00, 0x94, 0x30);
    if (state == ServiceState::Loading)
        colour = QColor(Qt::yellow);
    else if (state == ServiceState::Stopped)
        colour = QColor(Qt::red);
    m_window->Semaforo->setPixmap(circle(colour, 18));
    const QString text = LoadFileConsole::serviceStateText(state);
    m_window->TSemaforo->setText(text);
    m_window->ServicioEstado1->setText(text);
    if (state == ServiceState::Waiting) {
        m_stateText.clear();
        showStateLine();
    }
    updateControls();
}

void ConsoleView::showLoadState(LoadState state)
{
    m_stateText = LoadFileConsole::loadStateText(state);
    showStateLine();
    updateControls();
}

void ConsoleView::showStateLine()
{
    // What a console leaving waits for stands above all else.
    if (const QString leaving = m_console->leavingText(); !leaving.isEmpty()) {
        m_window->LabelEstado->setText(leaving);
        return;
    }
    if (m_said.isEmpty())
        m_window->LabelEstado->setText(m_stateText);
    else if (m_stateText.isEmpty())
        m_window->LabelEstado->setText(m_said);
    else
        m_window->LabelEstado->setText(m_stateText + QStringLiteral("  ") + m_said);
}

void ConsoleView::updateControls()
{
    // What is enabled is what the run's table allows now.
    LoadFileConsole* c = m_console;
    if (c->leaving())
        showStateLine();
    const auto allowed = [c](ConsoleCommand command) { return c->run().allows(command); };
    const bool serviceMode = c->serviceMode();
    // The service light and its state are the service's: shown in service
    // mode only.
    m_window->Semaforo->setVisible(serviceMode);
    m_window->TSemaforo->setVisible(serviceMode);
    m_window->Servicio1->menuAction()->setVisible(serviceMode);
    m_window->BuscarCargas1->setVisible(!serviceMode);
    m_window->BuscarCargas1->setEnabled(allowed(ConsoleCommand::SearchFiles));
    const bool startable = !c->serviceTimerActive() && c->serviceState() == ServiceState::Stopped;
    m_window->ServicioIniciar1->setEnabled(startable && allowed(ConsoleCommand::ServiceStart));
    m_window->ServicioParar1->setEnabled(!startable && allowed(ConsoleCommand::ServiceStop));
    m_window->BtInicio->setVisible(serviceMode && startable && allowed(ConsoleCommand::ServiceStart));
    // "Iniciar" loads the file shown: with none (the start screen of the
    // full edition) there is nothing it could do.
    m_window->CargaIniciar1->setEnabled(allowed(ConsoleCommand::StartRun) && !c->content().lines.isEmpty());
    m_window->CargaCancelar1->setEnabled(allowed(ConsoleCommand::CancelLoad));
    m_window->AbrirFichero1->setEnabled(allowed(ConsoleCommand::OpenFile));
    m_window->DBGridPacientes->setEnabled(allowed(ConsoleCommand::LoadClick));
    m_window->DBGridRecarga->setEnabled(allowed(ConsoleCommand::LineDoubleClick));
    if (auto* all = m_window->findChild<QCheckBox*>(QStringLiteral("Checkall")))
        all->setEnabled(allowed(ConsoleCommand::SelectAll));
    m_window->DBGridFicheros->setEnabled(allowed(ConsoleCommand::FileDoubleClick));
    m_window->BorrarFichero1->setEnabled(!c->content().lines.isEmpty() && allowed(ConsoleCommand::DeleteFile));
    m_window->EliminarFichero1->setEnabled(allowed(ConsoleCommand::DeleteFile));
    m_window->BorrarCarga1->setEnabled(allowed(ConsoleCommand::DeleteLoad));
    m_window->Parametros1->setEnabled(allowed(ConsoleCommand::Settings));
    const bool labels = c->settings().labelHandling;
    m_window->ImprimirEtiquetas1->setVisible(labels);
    m_window->ImprimirEtiquetas1->setEnabled(allowed(ConsoleCommand::PrintFileLabels));
    m_window->ImprimirEtiqueta1->setVisible(labels && !EsEjecutablePrincipal());
    m_window->ImprimirEtiqueta1->setEnabled(allowed(ConsoleCommand::PrintLoadLabel));
    const bool waitingSave = allowed(ConsoleCommand::RetrySave);
    m_retrySave->setVisible(waitingSave);
    m_discardBlister->setVisible(waitingSave);
    // A doubtful load's answers are enabled whenever its list is, also
    // while a run fills between blisters or waits on one: the answer says
    // why it cannot be taken now (another console answers it, or the run),
    // never nothing.
    m_doubtFilled->setEnabled(allowed(ConsoleCommand::LoadClick));
    m_doubtNotFilled->setEnabled(allowed(ConsoleCommand::LoadClick));
    const bool endUnknown = allowed(ConsoleCommand::ConfirmFilled);
    m_confirmFilled->setVisible(endUnknown);
    m_confirmNotFilled->setVisible(endUnknown);
}

} // namespace qorv

#include "moc_ConsoleView.cpp"
