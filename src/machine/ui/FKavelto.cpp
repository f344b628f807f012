/*
 * Shows the serial reminder device's state and takes, and runs its conversations on a device
 * thread so that the window never touches the port itself. A menu action goes through enHilo,
 * which turns a second request away, runs the session's job on that thread and then has mostrar
 * copy the session's and the driver's results into the widgets. While a job runs, the driver and
 * the session report through callbacks that post their news to the screen. A one-second timer
 * keeps the port list current between jobs. Activation comes once, after the first show, and
 * closing disconnects before the chosen port is remembered.
 */
#include "machine/ui/FKavelto.h"

#include "app/ui/FormStrings.h"
#include "base/Language.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Makes the port and the driver inside a job on the device thread, the one that will use them.
// Both `t` and `puerto` are captured by reference, so this relies on runBlocking not returning
// until the job has ended.
std::unique_ptr<TTomalert> fkTomalertEnHilo(DeviceThread& hilo,
                                            const std::function<std::unique_ptr<SerialLink>()>& puerto)
{
    std::unique_ptr<TTomalert> t;
    hilo.runBlocking([&] { t = std::make_unique<TTomalert>(puerto()); });
    return t;
}

// Gives an empty cell for a date that was never set. A valid one is shown on the 24-hour clock: 9
// March 2024 at 8:05 reads "09/03/2024 08:05".
QString fkHora(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString();
}

} // namespace

// The members are built in the order the header declares them, whatever order is written here: the
// thread first, then the driver made on it, then the message and store wrappers, and last the
// session, which is handed all of these. Moving a declaration in the header can hand the session
// something not yet built.
TFKavelto::TFKavelto(const KaveltoData& datos, KaveltoStore& store,
                     const std::function<std::unique_ptr<SerialLink>()>& puerto, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_drv(fkTomalertEnHilo(m_hilo, puerto))
    , m_msgHilo(*this, m_hilo)
    , m_storeHilo(store, m_hilo)
    , m_sesion(*m_drv, m_storeHilo, m_msgHilo)
{
    setObjectName(QStringLiteral("FKavelto"));
    setWindowTitle(QStringLiteral("Kavelto"));
    m_sesion.datos = datos;
    // Set directly from the screen's thread, which is in order here because no conversation has
    // started yet.
    m_drv->esperaMs = inikeys::DeviceWaitMs.readInt();

    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QMenuBar(this);
    raiz->setMenuBar(barra);
    // Every menu and item under its design name, the name its translation
    // is kept under.
    const auto menu = [](QMenu* m, const char* name) {
        m->setObjectName(QLatin1String(name));
        return m;
    };
    const auto item = [](QAction* a, const char* name) {
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QMenu* mk = menu(barra->addMenu(QStringLiteral("Kavelto")), "Kavelto1");
    item(mk->addAction(QStringLiteral("Leer Blister"), this, &TFKavelto::leerBlister), "LeerBlister1");
    item(mk->addAction(QStringLiteral("Programar Blister"), this, &TFKavelto::programarBlister), "ProgramarBlister1");
    QMenu* md = menu(mk->addMenu(QStringLiteral("Modo Demo")), "ModoDemo1");
    // The two demo items are kept as members because mostrar switches them. Until the session
    // knows the device's mode, the form offers activation alone.
    Activar1 = item(md->addAction(QStringLiteral("Activar"), this, [this] { demo(true); }), "Activar1");
    Desactivar1 = item(md->addAction(QStringLiteral("Desactivar"), this, [this] { demo(false); }), "Desactivar1");
    Desactivar1->setEnabled(false);
    item(mk->addAction(QStringLiteral("Guardar Blister"), this, &TFKavelto::guardarBlister), "GuardarBlister1");
    mk->addSeparator();
    // accept() ends in done(), so leaving by the menu disconnects and remembers the port like any
    // other way of closing the dialog.
    item(mk->addAction(QStringLiteral("Salir"), this, &QDialog::accept), "Salir1");
    QMenu* mp = menu(barra->addMenu(QStringLiteral("Puerto")), "Puerto1");
    item(mp->addAction(QStringLiteral("Buscar"), this, &TFKavelto::buscar), "Buscar1");
    item(mp->addAction(QStringLiteral("Conectar"), this, &TFKavelto::conectar), "Conectar1");
    item(mp->addAction(QStringLiteral("Desconectar"), this, &TFKavelto::desconectar), "Desconectar1");
    QMenu* ml = menu(barra->addMenu(QStringLiteral("Log")), "Log1");
    // Made without a slot: what it shows and hides is the Memo widget, which does not exist yet.
    // The connection is made further down.
    Mostrar1 = item(ml->addAction(QStringLiteral("Mostrar")), "Mostrar1");
    QMenu* ma = menu(barra->addMenu(QStringLiteral("Alarmas")), "Alarmas1");
    item(ma->addAction(QStringLiteral("Ver Alarmas a Programar"), this, &TFKavelto::verAlarmas),
         "VerAlarmasaProgramar1");

    auto* arriba = new QGridLayout;
    EdtPaciente = new QLineEdit(this);
    EdtPaciente->setObjectName(QStringLiteral("EdtPaciente"));
    EdtBlister = new QLineEdit(this);
    EdtBlister->setObjectName(QStringLiteral("EdtBlister"));
    for (QLineEdit* e : {EdtPaciente, EdtBlister}) {
        e->setEnabled(false);
        e->setMaximumWidth(120);
    }
    lPaciente = new QLabel(this);
    lPaciente->setObjectName(QStringLiteral("lPaciente"));
    QFont negrita = lPaciente->font();
    negrita.setBold(true);
    lPaciente->setFont(negrita);
    Puertos = new QComboBox(this);
    Puertos->setObjectName(QStringLiteral("Puertos"));
    // Editable, so that a port missing from the list can be typed; conectar takes the text as it
    // stands, listed or not.
    Puertos->setEditable(true);
    Puertos->setMinimumWidth(160);
    Conectado = new QLabel(this);
    Conectado->setObjectName(QStringLiteral("Conectado"));
    Conectado->setAlignment(Qt::AlignCenter);
    Conectado->setMinimumWidth(160);
    arriba->addWidget(namedWidget<QLabel>(this, "LPaciente", QStringLiteral("PACIENTE")), 0, 0);
    arriba->addWidget(EdtPaciente, 0, 1);
    arriba->addWidget(lPaciente, 0, 2);
    arriba->addWidget(namedWidget<QLabel>(this, "LPuertos", QStringLiteral("PUERTO")), 0, 3);
    arriba->addWidget(Puertos, 0, 4);
    arriba->addWidget(namedWidget<QLabel>(this, "LBlister", QStringLiteral("BLISTER")), 1, 0);
    arriba->addWidget(EdtBlister, 1, 1);
    arriba->addWidget(Conectado, 1, 4);
    arriba->setColumnStretch(2, 1);
    raiz->addLayout(arriba);

    // The nine columns go by position: mostrar fills its `celdas` in this same order, so a column
    // added or moved here must be changed there too.
    DBGrid1 = new QTableWidget(0, 9, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The take table's fields in their own order.
    DBGrid1->setHorizontalHeaderLabels(
        {QStringLiteral("HoraToma"), QStringLiteral("TomaAuxiliar"), QStringLiteral("Resultado"),
         QStringLiteral("Horaresultado"), QStringLiteral("HoraTomaD"), QStringLiteral("HoraResultadoD"),
         QStringLiteral("Toma"), QStringLiteral("nTiempoRespuesta"), QStringLiteral("tratado")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    raiz->addWidget(DBGrid1, 1);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    // Hidden at first but filled all the same, so the trace is already complete when the user asks
    // for it.
    Memo->hide();
    raiz->addWidget(Memo, 1);

    PProgress = new QWidget(this);
    PProgress->setObjectName(QStringLiteral("PProgress"));
    auto* pp = new QHBoxLayout(PProgress);
    pp->addWidget(namedWidget<QLabel>(PProgress, "LProgress", QStringLiteral("Lectura Datos del Kavelto")));
    ProgressBar1 = new QProgressBar(PProgress);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // QProgressBar ignores a value outside its range, so a progress figure above 28 would leave
    // the bar where it was.
    ProgressBar1->setRange(0, 28);
    pp->addWidget(ProgressBar1, 1);
    PProgress->hide();
    raiz->addWidget(PProgress);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    raiz->addWidget(StatusBar1);

    // The item reads "Ocultar" while the trace shows, and its own caption
    // (as the language file gave it) again once it is hidden.
    connect(Mostrar1, &QAction::triggered, this, [this, mostrar = QString()]() mutable {
        const bool ver = !Memo->isVisible();
        if (ver)
            mostrar = Mostrar1->text();
        Memo->setVisible(ver);
        Mostrar1->setText(ver ? Lng("CAPTION_OCULTAR", "Ocultar") : mostrar);
    });

    // From the device thread: the screen is updated on its own.
    m_drv->OnStatusChange = [this](int s) { m_hilo.post([this, s] { indicador(s); }); };
    // The lines are joined here, on the driver's side, and the finished text travels with the
    // posted job. Reading m_drv->Memo inside that job would have the screen's thread read the list
    // while the driver may be adding to it.
    m_drv->OnChangeTraza = [this](const QString&) {
        m_hilo.post([this, traza = m_drv->Memo.join(u'\n')] { Memo->setPlainText(traza); });
    };
    // Reports just the ports tried without success; the one found arrives through
    // puertoEncontrado, which puts it in the box.
    m_drv->AlBuscarPuerto = [this](const QString& p, bool encontrado) {
        if (!encontrado)
            m_hilo.post([this, p] {
                StatusBar1->showMessage(Lng("ERR_BR_BUSCANDO", "Buscando Kavelto en el puerto :") + u' ' + p);
            });
    };
    m_sesion.puertoEncontrado = [this](const QString& p) { m_hilo.post([this, p] { Puertos->setCurrentText(p); }); };
    m_sesion.progresoLectura = [this](int n) { m_hilo.post([this, n] { ProgressBar1->setValue(n); }); };
    // No status has been reported yet, so the label is given its disconnected look by hand.
    indicador(0);

    // Set up but not started: enHilo starts it when the first conversation ends, so the port list
    // is not refreshed before activation.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFKavelto::refrescarPuertos);
    // Hands over the driver's own list, which ponerPuertos then assigns back to the driver;
    // assigning a QStringList to itself changes nothing.
    ponerPuertos(m_drv->ComDevices);
    resize(1120, 640);
    // What the device, the load and the link put in these is data: never
    // a caption of the language file.
    for (QWidget* w :
         {static_cast<QWidget*>(lPaciente), static_cast<QWidget*>(Conectado), static_cast<QWidget*>(Puertos)})
        markDataField(w);
    // Comes last, when the widgets exist under their names and the data fields are marked.
    formCreated();
}

// Takes the driver apart on the thread it was made on. The callbacks go first because they capture
// this form: a status change raised by Disconnect would otherwise post work for widgets that are
// about to be destroyed.
TFKavelto::~TFKavelto()
{
    m_hilo.runBlocking([this] {
        m_drv->OnStatusChange = nullptr;
        m_drv->OnChangeTraza = nullptr;
        m_drv->AlBuscarPuerto = nullptr;
        m_drv->Disconnect();
        m_drv.reset();
    });
}

// Runs one job on the device thread and shows its outcome. The answer tells whether the job ran,
// not whether the device obeyed: false means that another was under way and nothing was done.
bool TFKavelto::enHilo(const std::function<void()>& trabajo)
{
    // One conversation at a time: a menu chosen while the device is busy
    // waits for nothing and does nothing.
    if (m_hilo.busy())
        return false;
    // The timer rests during the job because its refresh can replace the driver's port list, which
    // the device thread may be using.
    Timer1->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_hilo.run(trabajo);
    QApplication::restoreOverrideCursor();
    // Reads the session and the driver without any lock, so it has to stay after run(), when the
    // job is over.
    mostrar();
    Timer1->start();
    return true;
}

// Gives the driver and the box the same list. The chosen text survives only if the new list holds
// it: with COM3 chosen, the list COM3, COM5 keeps it, while a list of COM5 alone leaves the box
// empty.
void TFKavelto::ponerPuertos(const QStringList& puertos)
{
    // Taken before clear(), which empties the text too.
    const QString elegido = Puertos->currentText();
    m_drv->ComDevices = puertos;
    Puertos->blockSignals(true);
    Puertos->clear();
    Puertos->addItems(puertos);
    Puertos->setCurrentText(puertos.contains(elegido) ? elegido : QString());
    Puertos->blockSignals(false);
}

void TFKavelto::refrescarPuertos()
{
    // ComDevices belongs to the driver, so it is left alone while a conversation runs.
    if (m_hilo.busy())
        return;
    // With COM3 in both the box and the driver's list and the system now naming COM5 alone, `p`
    // becomes COM5, COM3. That differs from the driver's list, so the box is rebuilt; at the next
    // tick the two are equal and nothing happens.
    QStringList p = SerialPortNames();
    // A port chosen by hand (a device not listed by the system) stays.
    for (int i = 0; i < Puertos->count(); ++i)
        if (!p.contains(Puertos->itemText(i)) && m_drv->ComDevices.contains(Puertos->itemText(i)))
            p << Puertos->itemText(i);
    if (p != m_drv->ComDevices)
        ponerPuertos(p);
}

void TFKavelto::showEvent(QShowEvent* event)
{
    // The base class handles the event first, and the zero timer puts activation off until control
    // is back in the event loop, so the conversation does not start inside the show event.
    TQorvDlgForm::showEvent(event);
    // Once only: connecting again at every activation would reopen the
    // device (and repeat its error) each time a message box closes.
    if (!m_activado)
        QTimer::singleShot(0, this, &TFKavelto::activar);
}

void TFKavelto::activar()
{
    // Tested again here because the window may be shown twice before the timer fires, and because
    // activar can also be called directly.
    if (m_activado)
        return;
    // Set before the conversation starts, so that a show event arriving during it does not queue a
    // second activation.
    m_activado = true;
    const QString recordado = inikeys::ReminderPort.read().trimmed();
    if (!recordado.isEmpty()) {
        // A remembered port that is not in the list is added to the box, though not to the
        // driver's list.
        if (Puertos->findText(recordado) < 0)
            Puertos->addItem(recordado);
        Puertos->setCurrentText(recordado);
    }
    // An empty name is passed on as it is: what to do without a remembered port is the session's
    // decision.
    enHilo([this, recordado] { m_sesion.Activar(recordado); });
}

// accept() and reject() both end here. While a job runs the request is dropped, not queued, so the
// window stays open and the user has to close it again.
void TFKavelto::done(int r)
{
    if (m_hilo.busy())
        return; // closes once the device is left alone
    Timer1->stop();
    // Waits for the disconnection before the dialog closes. The port is then written as the box
    // shows it, even when empty.
    m_hilo.runBlocking([this] { m_drv->Disconnect(); });
    inikeys::ReminderPort.write(Puertos->currentText());
    TQorvDlgForm::done(r);
}

// Shows state 0 as disconnected, 1 as connected and 2 as connecting. The texts are looked up at
// each call and the styles go by the same index.
void TFKavelto::indicador(int estado)
{
    static const char* const kEstilos[3] = {"color:#d9c5ba;background:#793c2a", "color:white;background:#309400",
                                            "background:yellow"};
    const QString textos[3] = {Lng("STR_DESCONECTADO", "DESCONECTADO"), Lng("STR_CONECTADO", "CONECTADO"),
                               Lng("STR_CONECTANDO", "CONECTANDO ......")};
    // Any other number would index past the arrays; the label keeps its last state instead.
    if (estado < 0 || estado > 2)
        return;
    Conectado->setText(textos[estado]);
    Conectado->setStyleSheet(QString::fromLatin1(kEstilos[estado]));
}

// Copies the session's results to the screen after a job, whichever job it was. It must run on the
// screen's thread with the device thread idle, as enHilo arranges.
void TFKavelto::mostrar()
{
    EdtPaciente->setText(m_sesion.EdtPaciente);
    EdtBlister->setText(m_sesion.EdtBlister);
    lPaciente->setText(m_sesion.lPaciente);
    const QList<TomaTomalert>& tomas = m_drv->CDSTomas;
    DBGrid1->setRowCount(int(tomas.size()));
    for (int r = 0; r < tomas.size(); ++r) {
        const TomaTomalert& t = tomas.at(r);
        // Same order as the header labels. The response time stays blank both when it is missing
        // and when it reaches kTomalertSinRespuesta, so that limit itself is never shown as a
        // time.
        const QString celdas[9] = {t.HoraToma,
                                   t.TomaAuxiliar,
                                   t.Resultado,
                                   t.Horaresultado,
                                   fkHora(t.HoraTomaD),
                                   fkHora(t.HoraResultadoD),
                                   QString::number(t.Toma),
                                   t.nTiempoRespuesta && *t.nTiempoRespuesta < kTomalertSinRespuesta
                                       ? QString::number(*t.nTiempoRespuesta)
                                       : QString(),
                                   t.tratado};
        for (int c = 0; c < 9; ++c)
            DBGrid1->setItem(r, c, new QTableWidgetItem(celdas[c]));
    }
    // Without a known mode the two items stay as they are. Once it is known exactly one is
    // enabled: in demo mode, the one that leaves it.
    if (m_sesion.modoDemo) {
        Activar1->setEnabled(!*m_sesion.modoDemo);
        Desactivar1->setEnabled(*m_sesion.modoDemo);
    }
    // An empty state leaves the last message on the bar.
    if (!m_sesion.estado.isEmpty())
        StatusBar1->showMessage(m_sesion.estado);
}

void TFKavelto::leerBlister()
{
    // enHilo makes this test too, but here it has to come before the widgets are touched: a second
    // choice during a reading would otherwise reset the bar and then hide the panel of the reading
    // still running.
    if (m_hilo.busy())
        return;
    // The grid is not repainted until mostrar, called within enHilo, has filled it, so the rows
    // appear all at once.
    DBGrid1->setUpdatesEnabled(false);
    ProgressBar1->setValue(0);
    PProgress->show();
    enHilo([this] { m_sesion.LeerBlister(); });
    PProgress->hide();
    DBGrid1->setUpdatesEnabled(true);
}

void TFKavelto::programarBlister()
{
    enHilo([this] { m_sesion.ProgramarBlister(); });
}

void TFKavelto::guardarBlister()
{
    enHilo([this] { m_sesion.GuardarBlister(); });
}

void TFKavelto::verAlarmas()
{
    enHilo([this] { m_sesion.VerAlarmas(); });
}

void TFKavelto::conectar()
{
    // The box is read here because widgets may not be used from the device thread; the job works
    // on these copies.
    QStringList lista;
    for (int i = 0; i < Puertos->count(); ++i)
        lista << Puertos->itemText(i);
    const QString puerto = Puertos->currentText();
    bool listado = true;
    // The locals can be captured by reference because enHilo comes back only when the job has
    // ended. If it was refused, `listado` means nothing and the box is left alone.
    if (!enHilo([&] { listado = m_sesion.Conectar(puerto, lista); }))
        return;
    // A false answer from the session clears the port text. Otherwise, if no port had been given,
    // the cursor goes to the box so that one can be typed.
    if (!listado)
        Puertos->setCurrentText(QString());
    else if (puerto.isEmpty())
        Puertos->setFocus();
}

void TFKavelto::buscar()
{
    enHilo([this] { m_sesion.Buscar(); });
}

void TFKavelto::desconectar()
{
    enHilo([this] { m_sesion.Desconectar(); });
}

void TFKavelto::demo(bool activar)
{
    enHilo([this, activar] { m_sesion.Demo(activar); });
}

} // namespace qorv

#include "moc_FKavelto.cpp"
