/*
 * Builds the dialog that programs a dispensing device or reads its adherence, over an NFC reader
 * or a USB port, and shows the result as a grid of 7 days by 4 takes. seleccionar switches between
 * the two: m_lector is set for NFC and m_usb for USB, and the other methods tell the mode by which
 * one exists. USB work runs on the device thread m_hilo, and its callbacks post their display
 * changes back; the NFC reader is polled by a timer. The button and the menus have m_logica do the
 * work, and mostrarGrid then copies m_logica.grid into the widgets.
 */
#include "machine/ui/DLGProgNfc.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/FormStrings.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "machine/ui/DlguFRReader.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// By device code: "0" and "2" not taken, "1" taken, "3" early, "4" active.
const char* const kColorCelda[] = {"#c00000", "#309400", "#c00000", "#ffd800", "#ffffff"};
// The tick and the first cell's "<--" stay readable on the cell's colour.
const char* const kTextoCelda[] = {"white", "white", "white", "black", "black"};

// Paints a label green when its reader or card is there, red when not.
void nfcDlgIndicador(QLabel* l, bool presente)
{
    l->setStyleSheet(presente ? QStringLiteral("background:#309400;color:white;padding:2px")
                              : QStringLiteral("background:red;color:white;padding:2px"));
}

} // namespace

TDLGProgNfc::TDLGProgNfc(DeviceLoadSource& fuente, int tipoApertura, const QString& vprog, DeviceFactories factories,
                         QWidget* parent)
    : TQorvDlgForm(parent)
    , m_msgHilo(*this, m_hilo)
    , m_fuenteHilo(fuente, m_hilo)
    , m_logica(m_fuenteHilo, m_msgHilo)
    , m_fabricas(std::move(factories))
    , m_tipo(tipoApertura)
{
    setObjectName(QStringLiteral("TDLGProgNfc"));
    setWindowTitle(QStringLiteral("Dosarion DEVICE"));
    m_logica.vprog = vprog;
    // Set before the menus are built, because the visibility of the maintenance entry is taken
    // from it.
    m_logica.modoTaller = EsModoTodo();
    m_logica.claveTarjeta = ClaveTarjetaDeTexto(inikeys::NfcCardKey.read());

    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QMenuBar(this);
    raiz->setMenuBar(barra);
    // The NFC items pass their number to menuNfc: 0 reads the programming, 1 the adherence, 2 the
    // adherence with the record flag set.
    mNfc = barra->addMenu(QStringLiteral("Dispositivo"));
    mNfc->setObjectName(QStringLiteral("mNfc"));
    mNfc->addAction(QStringLiteral("Leer programacion"), this, [this] { menuNfc(0); })
        ->setObjectName(QStringLiteral("LeerProgramacion1"));
    mNfc->addAction(QStringLiteral("Leer última Adherencia"), this, [this] { menuNfc(1); })
        ->setObjectName(QStringLiteral("LeerUltimaAdherencia1"));
    mNfc->addAction(QStringLiteral("Leer y GRABAR última Adherencia"), this, [this] { menuNfc(2); })
        ->setObjectName(QStringLiteral("LeeryGrabarUltimaAdherencia1"));
    // The reader's maintenance window, for the workshop only.
    mNfcSep = mNfc->addSeparator();
    mMantenimiento = mNfc->addAction(QStringLiteral("Mantenimiento del lector NFC"), this,
                                     &TDLGProgNfc::abrirMantenimiento);
    mMantenimiento->setObjectName(QStringLiteral("MantenimientoLector1"));
    mNfcSep->setVisible(m_logica.modoTaller);
    mMantenimiento->setVisible(m_logica.modoTaller);
    // Bears the same title as the NFC menu; seleccionar shows at most one of the two, so the user
    // sees a single "Dispositivo" menu. Its items go to menuUsb.
    mUsb = barra->addMenu(QStringLiteral("Dispositivo"));
    mUsb->setObjectName(QStringLiteral("mUsb"));
    mUsb->addAction(QStringLiteral("Buscar Dispositivo"), this, [this] { menuUsb(0); })
        ->setObjectName(QStringLiteral("BuscarDispositivo1"));
    mUsb->addAction(QStringLiteral("Leer última adherencia"), this, [this] { menuUsb(1); })
        ->setObjectName(QStringLiteral("LeerUltimaAdherencia2"));
    mUsb->addAction(QStringLiteral("Leer y GRABAR última adherencia"), this, [this] { menuUsb(2); })
        ->setObjectName(QStringLiteral("LeeryGrabarUltimaAdherencia2"));
    mUsb->addAction(QStringLiteral("Actualizar Hora Dispositivo"), this, [this] { menuUsb(3); })
        ->setObjectName(QStringLiteral("ActualizarHoraDispositivo1"));

    auto* arriba = new QHBoxLayout;
    cDevice = new QComboBox(this);
    cDevice->setObjectName(QStringLiteral("cDevice"));
    cDevice->addItems({QStringLiteral("NFC"), QStringLiteral("USB")});
    Conectado = new QLabel(this);
    Conectado->setObjectName(QStringLiteral("Conectado"));
    Disp = new QLabel(QStringLiteral("NFC"), this);
    Disp->setObjectName(QStringLiteral("Disp"));
    Tar = new QLabel(QStringLiteral("CARD"), this);
    Tar->setObjectName(QStringLiteral("Tar"));
    for (QLabel* l : {Conectado, Disp, Tar})
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    arriba->addWidget(cDevice);
    arriba->addWidget(Conectado, 1);
    arriba->addWidget(Disp);
    arriba->addWidget(Tar);
    raiz->addLayout(arriba);

    vPatientName = new QLabel(this);
    vPatientName->setObjectName(QStringLiteral("vPatientName"));
    DeviceSerial = new QLabel(this);
    DeviceSerial->setObjectName(QStringLiteral("DeviceSerial"));
    lIdBlister = new QLabel(this);
    lIdBlister->setObjectName(QStringLiteral("lIdBlister"));
    auto* datos = new QHBoxLayout;
    datos->addWidget(vPatientName, 1);
    datos->addWidget(DeviceSerial);
    datos->addWidget(lIdBlister);
    raiz->addLayout(datos);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* g = new QGridLayout(Panel1);
    const QString tomas[4] = {QStringLiteral("DESAYUNO"), QStringLiteral("COMIDA"), QStringLiteral("CENA"),
                              QStringLiteral("NOCHE")};
    // Pointers to the members themselves, so that the loop can create the four edits and store
    // them. The order breakfast, lunch, dinner, night is the order of gr.horas in mostrarGrid.
    TimeMaskEdit** horas[4] = {&EHDE, &EHco, &EHce, &EHno};
    const char* nombresHoras[4] = {"EHDE", "EHco", "EHce", "EHno"};
    for (int k = 0; k < 4; ++k) {
        *horas[k] = new TimeMaskEdit(Panel1);
        (*horas[k])->setObjectName(QString::fromLatin1(nombresHoras[k]));
        g->addWidget(rowCaption(Panel1, *horas[k], tomas[k]), k + 1, 0);
        (*horas[k])->setReadOnly(true);
        (*horas[k])->setMaximumWidth(60);
        g->addWidget(*horas[k], k + 1, 1);
    }
    for (int day = 0; day < 7; ++day) {
        d[day] = new QLabel(Panel1);
        d[day]->setObjectName(QStringLiteral("d%1").arg(day + 1));
        g->addWidget(d[day], 0, day + 2);
        for (int k = 0; k < 4; ++k) {
            // Cells are numbered day by day: the lunch (k = 1) of the third day (day = 2) is index
            // 9, named "t10". mostrarGrid reads the marks and colours of the grid by the same
            // index.
            const int n = day * 4 + k;
            t[n] = new QCheckBox(Panel1);
            t[n]->setObjectName(QStringLiteral("t%1").arg(n + 1));
            // The boxes only display. Mouse and focus are cut instead of disabling them, so they
            // are not drawn greyed out.
            t[n]->setAttribute(Qt::WA_TransparentForMouseEvents);
            t[n]->setFocusPolicy(Qt::NoFocus);
            t[n]->setMinimumSize(70, 28);
            g->addWidget(t[n], k + 1, day + 2);
        }
    }
    Talarm = new QLineEdit(Panel1);
    Talarm->setObjectName(QStringLiteral("Talarm"));
    Talarm->setReadOnly(true);
    Talarm->setMaximumWidth(60);
    g->addWidget(rowCaption(Panel1, Talarm, QStringLiteral("Alarma")), 5, 0);
    g->addWidget(Talarm, 5, 1);
    Leyenda = new QLabel(Panel1);
    Leyenda->setObjectName(QStringLiteral("Leyenda"));
    Leyenda->setText(QStringLiteral("<span style='background:#c00000;color:white'>&nbsp;No Tomado&nbsp;</span> "
                                    "<span style='background:#309400;color:white'>&nbsp;Tomado&nbsp;</span> "
                                    "<span style='background:#ffd800'>&nbsp;Adelantado&nbsp;</span> "
                                    "<span style='background:#ffffff'>&nbsp;Activado&nbsp;</span>"));
    Leyenda->hide();
    setWidgetTag(Leyenda, 1); // its own colours, as the cells show them
    g->addWidget(Leyenda, 5, 2, 1, 7);
    raiz->addWidget(Panel1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QVBoxLayout(Panel2);
    DBGrid1 = new QTableWidget(0, 2, Panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Fecha"), QStringLiteral("Hora")});
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    Talarm2 = new QLineEdit(Panel2);
    Talarm2->setObjectName(QStringLiteral("Talarm2"));
    Talarm2->setReadOnly(true);
    p2->addWidget(DBGrid1);
    p2->addWidget(Talarm2);
    // Hidden until mostrarGrid finds alarms in the grid; it then takes the place of Panel1.
    Panel2->hide();
    raiz->addWidget(Panel2);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // 28 is 7 days by 4 takes. QProgressBar ignores values outside its range, so a reported 0
    // would not move the bar.
    ProgressBar1->setRange(1, 28);
    ProgressBar1->hide();
    raiz->addWidget(ProgressBar1);

    auto* botones = new QHBoxLayout;
    Label2 = new QPushButton(QStringLiteral("PROGRAMAR"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Aceptar = new QPushButton(QStringLiteral("SALIR"), this);
    Aceptar->setObjectName(QStringLiteral("Aceptar"));
    botones->addStretch(1);
    botones->addWidget(Label2);
    botones->addWidget(Aceptar);
    raiz->addLayout(botones);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    raiz->addWidget(StatusBar1);

    // Not started here: seleccionar runs it in NFC mode only.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDLGProgNfc::actualizarEstado);
    connect(Label2, &QPushButton::clicked, this, &TDLGProgNfc::accion);
    connect(Aceptar, &QPushButton::clicked, this, &TQorvDlgForm::accept);
    // Connected after the items were added, so filling the list does not call seleccionar on a
    // half-built window.
    connect(cDevice, &QComboBox::currentTextChanged, this, &TDLGProgNfc::seleccionar);
    // What the device, the load and the reader put in these is data: never
    // a caption of the language file. The device list is chosen by its own
    // texts.
    QList<QWidget*> deDatos{cDevice, Conectado, vPatientName, DeviceSerial, lIdBlister};
    for (QLabel* l : d)
        deDatos << l;
    for (QCheckBox* c : t)
        deDatos << c;
    // Has to come before formCreated, which translates the captions: a field marked later would
    // already have been treated as one.
    for (QWidget* w : deDatos)
        markDataField(w);
    formCreated();
    // The reading mode's caption is the adherence label's, set once the
    // design's captions have been translated.
    if (m_tipo != 0)
        Label2->setText(Lng("Ladherencia", "ADHERENCIA"));
    // The list already shows its first item, NFC, so no change signal will come; this call creates
    // the reader and sets the menus.
    seleccionar(QStringLiteral("NFC"));
}

// Done while the members are still alive, because the release needs both m_hilo and m_usb.
TDLGProgNfc::~TDLGProgNfc()
{
    soltarUsb();
}

// Disconnects and destroys the USB object on the device thread, the one its port is used on, and
// waits for it, so m_usb is null on return. Does nothing in NFC mode.
void TDLGProgNfc::soltarUsb()
{
    if (!m_usb)
        return;
    m_hilo.runBlocking([this] {
        // The callbacks are cleared before Disconnect, so that disconnecting cannot post a status
        // to a window that is closing or has moved on to NFC.
        m_usb->OnStatusChange = nullptr;
        m_usb->AlBuscarPuerto = nullptr;
        m_usb->AlProgramar = nullptr;
        m_usb->Disconnect();
        m_usb.reset();
    });
}

// Runs a USB job on the device thread under a wait cursor. With no USB object, or while another
// job runs, the new job is dropped, not queued. The device list is locked meanwhile, since a
// switch would destroy the object the job is using.
void TDLGProgNfc::usbEnHilo(const std::function<void()>& trabajo)
{
    if (!m_usb || m_hilo.busy())
        return;
    cDevice->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_hilo.run(trabajo);
    QApplication::restoreOverrideCursor();
    cDevice->setEnabled(true);
}

// In QDialog both accept and reject end in this method, so one test covers the exit button and
// Escape. A close asked for during a job is ignored, not remembered.
void TDLGProgNfc::done(int r)
{
    if (m_hilo.busy())
        return; // closes once the device is left alone
    TQorvDlgForm::done(r);
}

// Looks for a USB device again when the window becomes the active one, for instance after the user
// has plugged it in and come back.
void TDLGProgNfc::changeEvent(QEvent* event)
{
    TQorvDlgForm::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !m_usb || m_hilo.busy())
        return;
    // A device already connected is left alone: searching again would
    // reopen its port every time a message box closes.
    if (m_usb->IConectado)
        return;
    // Its search may end in a message box: run it once this activation is over.
    QTimer::singleShot(0, this, [this] {
        // Tested again, because between the event and this call the mode may have changed, a job
        // may have started or the device may have connected.
        if (m_usb && !m_hilo.busy() && !m_usb->IConectado)
            usbEnHilo([this] { m_usb->BuscarDispositivo(); });
    });
}

// Drops the current device object and creates the one for the chosen mode. Any text other than
// "USB" means NFC.
void TDLGProgNfc::seleccionar(const QString& dispositivo)
{
    const bool nfc = dispositivo != u"USB";
    if (cDevice->currentText() != dispositivo)
        cDevice->setCurrentText(dispositivo);
    // No switch during a job: it would take the USB object away from the thread working with it.
    if (m_hilo.busy())
        return;
    if (nfc) {
        // The port is given up before the reader is made, so the two devices are not held
        // together.
        soltarUsb();
        m_lector = std::make_unique<NfcReader>(m_fabricas.nfc());
        m_lector->MainLoop();
        actualizarEstado();
        Timer1->start();
    } else {
        Timer1->stop();
        // A null m_lector is what tells accion to take the USB path, and it turns actualizarEstado
        // and the NFC menu into no-ops.
        m_lector.reset();
        soltarUsb();
        // Made on the device thread, where its port is used.
        m_hilo.runBlocking([this] { m_usb = std::make_unique<TDosarionSerialCumpli>(m_fabricas.serial()); });
        m_usb->esperaMs = inikeys::DeviceWaitMs.readInt();
        m_usb->OnStatusChange = [this](int s) {
            // Widgets may be touched only on the window's thread, so the change is posted. `s` is
            // captured by value, as the callback has returned by the time it is used.
            m_hilo.post([this, s] {
                const QString textos[3] = {Lng("STR_DESCONECTADO", "DESCONECTADO"), Lng("STR_CONECTADO", "CONECTADO"),
                                           Lng("STR_CONECTANDO", "CONECTANDO ......")};
                const QString estilos[3] = {QStringLiteral("color:#d9c5ba;background:#793c2a"),
                                            QStringLiteral("color:white;background:#309400"),
                                            QStringLiteral("background:yellow")};
                // The status indexes both arrays: 0 disconnected, 1 connected, 2 connecting. Other
                // values leave the label as it is.
                if (s >= 0 && s <= 2) {
                    Conectado->setText(textos[s]);
                    Conectado->setStyleSheet(estilos[s]);
                }
                if (s == 0)
                    olvidarLectura();
            });
        };
        m_usb->AlBuscarPuerto = [this](const QString& puerto, bool encontrado) {
            m_hilo.post([this, puerto, encontrado] {
                // A search that ends with no port answering names no port:
                // it must not read as a device found.
                if (encontrado && puerto.isEmpty())
                    StatusBar1->showMessage(QStringLiteral("DISPOSITIVO USB NO CONECTADO"));
                else
                    StatusBar1->showMessage((encontrado ? QStringLiteral("Dispositivo USB conectado  en  el puerto ")
                                                        : QStringLiteral("Buscando dispositivo USB en el puerto "))
                                            + puerto);
            });
        };
        m_usb->AlProgramar = [this](int n) { m_hilo.post([this, n] { ProgressBar1->setValue(n); }); };
        // Started after the callbacks are in place, so that the first search already shows its
        // ports and status.
        usbEnHilo([this] { m_usb->BuscarDispositivo(); });
    }
    // Menus and status bar belong to the programming mode (type 0); in reading mode both menus
    // stay hidden.
    const bool programar = m_tipo == 0;
    mNfc->menuAction()->setVisible(programar && nfc);
    mUsb->menuAction()->setVisible(programar && !nfc);
    StatusBar1->setVisible(programar && !nfc);
}

// Polls the reader and repaints the indicators; the timer calls it every second. A card counts as
// present when its serial is not empty, a reader when its type is not empty. A USB selection
// leaves no reader and nothing to do.
void TDLGProgNfc::actualizarEstado()
{
    if (!m_lector)
        return;
    m_lector->MainLoop();
    const bool tarjeta = !m_lector->SerieTarjeta().isEmpty();
    Conectado->setText(tarjeta ? Lng("STR_CONECTADO", "CONECTADO") : Lng("STR_DESCONECTADO", "DESCONECTADO"));
    Conectado->setStyleSheet(tarjeta ? QStringLiteral("color:white;background:#309400")
                                     : QStringLiteral("color:#d9c5ba;background:#793c2a"));
    if (!tarjeta)
        olvidarLectura();
    nfcDlgIndicador(Tar, tarjeta);
    nfcDlgIndicador(Disp, !m_lector->TipoLector().isEmpty());
    Disp->setToolTip(m_lector->barraLector());
    Tar->setToolTip(m_lector->barraTarjeta());
}

void TDLGProgNfc::olvidarLectura()
{
    // In reading mode what is shown is the adherence of the device on the
    // reader: once it has gone, it must not be taken for the next one's.
    if (m_tipo != 1 || m_hilo.busy())
        return;
    m_logica.grid = DeviceGrid();
    mostrarGrid();
}

// Carries out what the main button says: programs the device in type 0, otherwise reads its
// adherence with the record flag set. The button stays disabled until the grid is shown, so a
// second click cannot start the same work again.
void TDLGProgNfc::accion()
{
    Label2->setEnabled(false);
    Leyenda->hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool nfc = m_lector != nullptr;
    if (m_tipo == 0) {
        if (nfc) {
            // Polling stops while a card is being programmed, so that a timer tick cannot use the
            // reader in the middle of it.
            Timer1->stop();
            m_lector->MainLoop();
            m_logica.ProgramarNFC(*m_lector);
            Timer1->start();
        } else {
            ProgressBar1->show();
            // usbEnHilo skips the work when another job is running; the grid shown below is then
            // the one already held.
            usbEnHilo([this] { m_logica.ProgramarUSB(*m_usb); });
            ProgressBar1->hide();
        }
    } else if (nfc) {
        m_lector->MainLoop();
        m_logica.LeerAdherenciaNFC(*m_lector, true);
    } else {
        usbEnHilo([this] { m_logica.LeerAdherenciaUSB(*m_usb, true); });
    }
    // Qt stacks override cursors: this undoes the one set in accion, while usbEnHilo has already
    // undone its own.
    QApplication::restoreOverrideCursor();
    mostrarGrid();
    Label2->setEnabled(true);
}

// The reader is polled first, so the work starts from the card that lies on it now and not from
// the last timer tick.
void TDLGProgNfc::menuNfc(int item)
{
    if (!m_lector)
        return;
    m_lector->MainLoop();
    if (item == 0)
        m_logica.LeerProgramacionNFC(*m_lector);
    else
        m_logica.LeerAdherenciaNFC(*m_lector, item == 2);
    mostrarGrid();
}

void TDLGProgNfc::menuUsb(int item)
{
    if (!m_usb)
        return;
    // Disconnects first, so this search also runs with a device connected, unlike the one made on
    // activation.
    if (item == 0) {
        usbEnHilo([this] {
            m_usb->Disconnect();
            m_usb->BuscarDispositivo();
        });
    } else if (item == 3) {
        // Both the connection test and the sending happen on the device thread, which is why the
        // errors go through m_msgHilo and not straight to a message box.
        usbEnHilo([this] {
            if (!m_usb->IConectado)
                m_msgHilo.error(QStringLiteral("DISPOSITIVO USB NO CONECTADO"));
            else if (!m_usb->EnviarHora(QDateTime::currentDateTime()))
                m_msgHilo.error(m_usb->ErrMes);
        });
    } else {
        usbEnHilo([this, item] { m_logica.LeerAdherenciaUSB(*m_usb, item == 2); });
        mostrarGrid();
    }
}

// Tests the workshop mode itself as well, not relying on the menu entry being hidden.
void TDLGProgNfc::abrirMantenimiento()
{
    if (!m_lector || !m_logica.modoTaller)
        return;
    // The maintenance window works on the same reader object, so polling rests until it closes.
    Timer1->stop();
    {
        // The inner block destroys the window before actualizarEstado polls the reader again. When
        // alAbrirMantenimiento is set it receives the window in place of the modal exec.
        TFDlguFRReader dlg(*m_lector, this);
        if (alAbrirMantenimiento)
            alAbrirMantenimiento(dlg);
        else
            dlg.exec();
    }
    actualizarEstado();
    Timer1->start();
}

// Copies the whole grid to the widgets, including its empty parts, so nothing of an earlier device
// stays on screen. Texts and lists may be shorter than the 7 days or 28 cells; what they lack is
// shown blank.
void TDLGProgNfc::mostrarGrid()
{
    const DeviceGrid& gr = m_logica.grid;
    vPatientName->setText(gr.paciente);
    DeviceSerial->setText(gr.deviceSerial);
    lIdBlister->setText(gr.lIdBlister);
    TimeMaskEdit* horas[4] = {EHDE, EHco, EHce, EHno};
    for (int k = 0; k < 4; ++k)
        horas[k]->showTime(gr.horas[k]);
    Talarm->setText(gr.talarm);
    for (int day = 0; day < 7; ++day)
        d[day]->setText(day < gr.dias.size() ? gr.dias.at(day) : QString());
    for (int n = 0; n < 28; ++n) {
        t[n]->setChecked(n < gr.marcadas.size() && gr.marcadas.at(n) == u'1');
        // primeraCelda counts from 1: a value of 5 puts the arrow in t[4], the first take of the
        // second day, and 0 puts it nowhere.
        t[n]->setText(gr.primeraCelda == n + 1 ? QStringLiteral("<--") : QString());
        // A digit 0 to 4 picks the colours: "3" gives a yellow cell with black text. A blank, a
        // letter or a higher digit clears the style, so the cell falls back to the window's look.
        const QChar c = n < gr.colores.size() ? gr.colores.at(n) : QChar(u' ');
        const int idx = c.isDigit() ? c.digitValue() : -1;
        t[n]->setStyleSheet(idx >= 0 && idx <= 4
                                ? QStringLiteral("background:%1;color:%2")
                                      .arg(QString::fromLatin1(kColorCelda[idx]), QString::fromLatin1(kTextoCelda[idx]))
                                : QString());
    }
    Leyenda->setVisible(gr.leyenda);
    // With alarms in the grid, the list of dates and hours replaces the weekly table; without them
    // the table comes back.
    const bool alarmas = !gr.alarmas.isEmpty();
    Panel2->setVisible(alarmas);
    Panel1->setVisible(!alarmas);
    Talarm2->setText(gr.talarm2);
    DBGrid1->setRowCount(int(gr.alarmas.size()));
    for (int r = 0; r < gr.alarmas.size(); ++r) {
        const auto& a = gr.alarmas.at(r);
        auto* f = new QTableWidgetItem(a.fecha.toString(QStringLiteral("dd/MM/yyyy")));
        auto* h = new QTableWidgetItem(a.hora);
        if (a.hayAlarma) {
            QFont bold = f->font();
            bold.setBold(true);
            for (auto* it : {f, h}) {
                it->setBackground(QColor(0x30, 0x94, 0x00));
                it->setFont(bold);
            }
        }
        // setItem takes ownership and deletes the item that was in the cell, so refilling the
        // table leaks nothing.
        DBGrid1->setItem(r, 0, f);
        DBGrid1->setItem(r, 1, h);
    }
}

} // namespace qorv

#include "moc_DLGProgNfc.cpp"
