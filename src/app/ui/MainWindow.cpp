#include "app/ui/MainWindow.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"

#include "app/ui/FormStrings.h"
#include "app/ui/LanguageChoice.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "base/Language.h"
#include "base/Log.h"
#include "settings/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qorv {
namespace {

QPointer<TFCargasFichero> g_mainWindow;

const QColor kConnectedBack(0x00, 0x94, 0x30);
const QColor kDisconnectedBack(0x79, 0x3C, 0x2A);
const QColor kDisconnectedText(0xD9, 0xC5, 0xBA);

// Captions and indices of the language items of the console's menu.
struct LanguageItem {
    const char* name;
    const char* caption;
    int index;
};
const LanguageItem kLanguageItems[] = {
    {"Castellano1", "Castellano", 0},
    {"Portugues1", "Portugues", 1},
    {"Frances1", "Frances", 2},
    {"Ingles1", "Ingles", 3},
    {"Italiano1", "Italiano", 4},
    {"Aleman1", "Aleman", 5},
    {"Checo1", "Checo", 6},
    {"CastellanoChile1", "Castellano - Chile", 7},
    {"CastellanoColombia1", "Castellano - Colombia", 8},
};

QAction* namedAction(QObject* owner, const char* name, const QString& caption)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    return a;
}

QTableView* grid(QWidget* parent, const char* name, QStandardItemModel* model)
{
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(name));
    if (model)
        g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setAlternatingRowColors(true);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setStretchLastSection(true);
    g->horizontalHeader()->setHighlightSections(false);
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    return g;
}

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

// White line icons for the title band, drawn so they read on its blue.
QIcon titleBandIcon(bool help)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (help) {
        p.drawEllipse(QRectF(4, 4, 40, 40));
        QFont f;
        f.setPixelSize(28);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(4, 4, 40, 40), Qt::AlignCenter, QStringLiteral("?"));
    } else {
        // A door left open with the way out.
        p.drawPolyline(QPolygonF(
            {QPointF(28, 14), QPointF(28, 6), QPointF(6, 6), QPointF(6, 42), QPointF(28, 42), QPointF(28, 34)}));
        p.drawLine(QPointF(18, 24), QPointF(44, 24));
        p.drawPolyline(QPolygonF({QPointF(36, 16), QPointF(44, 24), QPointF(36, 32)}));
    }
    return QIcon(pm);
}

} // namespace

TFCargasFichero* FCargasFichero()
{
    return g_mainWindow.data();
}

TFCargasFichero::TFCargasFichero(QWidget* parent, ScreenOpeners* screens, bool secondConsole)
    : TQorvForm(parent)
    , m_screens(screens)
    , m_secondConsole(secondConsole)
{
    setObjectName(QStringLiteral("FCargasFichero"));
    setProperty(formbehaviour::kTranslationKeyAlways, true);
    setWindowTitle(QStringLiteral("Qorv Dosarion"));
    setWindowIcon(QIcon(productPicture(64)));
    if (!m_secondConsole)
        g_mainWindow = this;
    // Never larger than the screen it opens on: on a 1366 x 768 laptop the
    // window's lower edge, and what it holds there, would be out of reach.
    QSize size(1280, 800);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size);
    setMinimumSize(QSize(960, 600).boundedTo(size));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    buildTitleBar();
    buildMenus();
    buildStatusPanel();
    buildWorkPanel();

    root->addWidget(Panel1);
    root->addWidget(Panel2);
    root->addWidget(PEstado);
    root->addWidget(ScreenHost, 1);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("PanelInferior"));
    bottom->setStyleSheet(QStringLiteral("#PanelInferior { background: #f3f5f9; border-top: 1px solid #d5dbe6; }"));
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(12, 4, 12, 4);
    LabelCurrentFile = new QLabel(bottom);
    LabelCurrentFile->setObjectName(QStringLiteral("LabelCurrentFile"));
    PB = new QProgressBar(bottom);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setVisible(false);
    PB->setMaximumWidth(320);
    bl->addWidget(LabelCurrentFile, 1);
    bl->addWidget(PB);
    root->addWidget(bottom);

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, [this] { FSetConectado(machine.isAlive && machine.isAlive()); });

    // Service state 1: waiting.
    m_estadoService = 1;
    // The window's texts go to the language list every time it is created,
    // in every mode, so that the language file always holds the main
    // window's captions; then the translated texts are applied.
    SaveFormStrings(this);
    formCreated();
    FSetConectado(false);
}

TFCargasFichero::~TFCargasFichero()
{
    if (m_tray)
        m_tray->hide();
    // The program's end: nobody is left to answer, and the window goes
    // whatever; a blister on the machine is cancelled and kept until the
    // machine answers, as on yes.
    if (!m_closing)
        leaveConsole(false);
    if (!m_secondConsole && machine.dropBarcodeHook)
        machine.dropBarcodeHook();
}

bool TFCargasFichero::hostsScreens() const
{
    return EsEjecutablePrincipal() && !m_secondConsole;
}

void TFCargasFichero::buildTitleBar()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(64);
    Panel1->setStyleSheet(QStringLiteral(
        "#Panel1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3e5583, stop:1 #5a77ad); }"
        "#LTitulo { color: white; }"
        "#P2Paciente { color: #dfe7f5; }"
        "QToolButton { color: white; background: transparent; border: 1px solid transparent;"
        " border-radius: 4px; padding: 4px 10px; }"
        "QToolButton:hover { border-color: rgba(255,255,255,0.6); background: rgba(255,255,255,0.12); }"));
    auto* l = new QHBoxLayout(Panel1);
    l->setContentsMargins(12, 6, 12, 6);
    l->setSpacing(12);
    imgMenu = new QLabel(Panel1);
    imgMenu->setObjectName(QStringLiteral("imgMenu"));
    imgMenu->setFixedSize(52, 52);
    imgMenu->setAlignment(Qt::AlignCenter);
    imgMenu->setStyleSheet(QStringLiteral("#imgMenu { background: white; border-radius: 10px; }"));
    setWidgetTag(imgMenu, 1);
    LTitulo = new QLabel(QStringLiteral("Qorv Dosarion"), Panel1);
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    setWidgetTag(LTitulo, 1);
    QFont tf = LTitulo->font();
    tf.setPixelSize(26);
    tf.setBold(true);
    LTitulo->setFont(tf);
    P2Paciente = new QLabel(Panel1);
    P2Paciente->setObjectName(QStringLiteral("P2Paciente"));
    setWidgetTag(P2Paciente, 1);
    ToolButton1 = new QToolButton(Panel1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("CHelp"));
    ToolButton1->setIcon(titleBandIcon(true));
    ToolButton1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolButton1->setIconSize(QSize(24, 24));
    ToolButton1->setToolTip(QStringLiteral("F1"));
    ToolButton1->setProperty(formbehaviour::kHelpButton, true);
    ToolButton3 = new QToolButton(Panel1);
    ToolButton3->setObjectName(QStringLiteral("ToolButton3"));
    ToolButton3->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    ToolButton3->setIcon(titleBandIcon(false));
    ToolButton3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButton3->setIconSize(QSize(20, 20));
    l->addWidget(imgMenu);
    l->addWidget(LTitulo);
    l->addSpacing(24);
    l->addWidget(P2Paciente, 1);
    l->addWidget(ToolButton1);
    l->addWidget(ToolButton3);

    // The title band's buttons are pressed with the mouse (F1 and the menus
    // reach the same): a window activated with no control focused gives the
    // focus to the first of its chain, and a space typed then must not end
    // the program.
    ToolButton1->setFocusPolicy(Qt::NoFocus);
    ToolButton3->setFocusPolicy(Qt::NoFocus);

    connect(ToolButton1, &QToolButton::clicked, this, [this] {
        const QString help = property("helpFile").toString();
        if (!help.isEmpty() && QFileInfo::exists(help))
            QDesktopServices::openUrl(QUrl::fromLocalFile(help));
        else
            LogWrite(QStringLiteral(": FORM: no help file ") + help);
    });
    connect(ToolButton3, &QToolButton::clicked, this, &TFCargasFichero::UI_CerrarPantalla);
}

// A screen filling a blister keeps the window on it: the menus that would
// put another screen in its place, or close the window, say why instead.
static bool mainWindowNavigationRefused()
{
    const QString why = navigationRefusal();
    if (why.isEmpty())
        return false;
    LogWrite(QStringLiteral(": FORM: navigation refused: ") + why);
    MensajeAviso(why);
    return true;
}

void TFCargasFichero::buildMenus()
{
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setStyleSheet(
        QStringLiteral("#Panel2 { background: #eef1f7; border-bottom: 1px solid #cfd6e3; }"
                       "QMenuBar { background: transparent; color: #4e689a; font-weight: bold; }"
                       "QMenuBar::item { padding: 8px 16px; background: transparent; border-radius: 4px; }"
                       "QMenuBar::item:selected { background: #4e689a; color: white; }"));
    auto* l = new QHBoxLayout(Panel2);
    l->setContentsMargins(8, 2, 8, 2);
    MainMenu1 = new QMenuBar(Panel2);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);
    LogoDosarion = new QLabel(Panel2);
    LogoDosarion->setObjectName(QStringLiteral("LogoDosarion"));
    LogoDosarion->setPixmap(productPicture(36));
    LogoDosarion->setVisible(false);
    BtInicio = new QPushButton(QStringLiteral("INICIAR"), Panel2);
    BtInicio->setObjectName(QStringLiteral("BtInicio"));
    BtInicio->setVisible(false);
    l->addWidget(LogoDosarion);
    l->addWidget(MainMenu1, 1);
    l->addWidget(BtInicio);

    Archivo1 = namedWidget<QMenu>(this, "Archivo1", QStringLiteral("Archivo"));
    AbrirFichero1 = namedAction(this, "AbrirFichero1", QStringLiteral("Abrir nuevo fichero con Cargas"));
    BorrarFichero1 = namedAction(this, "BorrarFichero1", QStringLiteral("Borrar fichero de cargas"));
    BorrarFichero1->setEnabled(false);
    BuscarCargas1 = namedAction(this, "BuscarCargas1", QStringLiteral("Buscar Cargas Disponibles"));
    MenuCerrar = namedAction(this, "MenuCerrar", QStringLiteral("Cerrar"));
    Archivo1->addAction(AbrirFichero1);
    Archivo1->addAction(BorrarFichero1);
    Archivo1->addAction(BuscarCargas1);
    Archivo1->addSeparator();
    Medicamentos1 = namedAction(this, "Medicamentos1", QStringLiteral("Medicamentos"));
    Medicamentos1->setVisible(m_screens && m_screens->contains(screenname::Medicamentos));
    Archivo1->addAction(Medicamentos1);
    connect(Medicamentos1, &QAction::triggered, this, [this] {
        if (m_screens && !mainWindowNavigationRefused())
            m_screens->open(screenname::Medicamentos);
    });
    Archivo1->addSeparator();
    Archivo1->addAction(MenuCerrar);
    // Enabled exactly when another screen may take the window's place.
    // A disabled one tells why.
    Archivo1->setToolTipsVisible(true);
    connect(Archivo1, &QMenu::aboutToShow, this, [this] {
        const QString why = navigationRefusal();
        for (QAction* a : {Medicamentos1, MenuCerrar}) {
            a->setEnabled(why.isEmpty());
            a->setToolTip(why.isEmpty() ? a->text() : why);
        }
    });
    connect(MenuCerrar, &QAction::triggered, this, &TFCargasFichero::UI_CerrarPantalla);

    Carga1 = namedWidget<QMenu>(this, "Carga1", QStringLiteral("Carga"));
    CargaIniciar1 = namedAction(this, "CargaIniciar1", QStringLiteral("Iniciar"));
    CargaCancelar1 = namedAction(this, "CargaCancelar1", QStringLiteral("Cancelar"));
    CargaCancelar1->setEnabled(false);
    Carga1->addAction(CargaIniciar1);
    Carga1->addAction(CargaCancelar1);

    Servicio1 = namedWidget<QMenu>(this, "Servicio1", QStringLiteral("Servicio"));
    ServicioIniciar1 = namedAction(this, "ServicioIniciar1", QStringLiteral("Iniciar"));
    ServicioParar1 = namedAction(this, "ServicioParar1", QStringLiteral("Parar"));
    ServicioEstado1 = namedAction(this, "ServicioEstado1", QStringLiteral("En Espera"));
    ServicioEstado1->setEnabled(false);
    Servicio1->addAction(ServicioIniciar1);
    Servicio1->addAction(ServicioParar1);
    Servicio1->addSeparator();
    Servicio1->addAction(ServicioEstado1);
    connect(BtInicio, &QPushButton::clicked, ServicioIniciar1, &QAction::trigger);

    Configurar1 = namedWidget<QMenu>(this, "Configurar1", QStringLiteral("Configurar"));
    Idioma1 = namedWidget<QMenu>(this, "Idioma1", QStringLiteral("Idioma"));
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const LanguageItem& item : kLanguageItems) {
        QAction* a = namedAction(this, item.name, QString::fromUtf8(item.caption));
        a->setCheckable(true);
        a->setData(item.index);
        group->addAction(a);
        Idioma1->addAction(a);
        languageItems.append(a);
        const int index = item.index;
        connect(a, &QAction::triggered, this, [this, index] { Italiano1Click(index); });
    }
    Configurar1->addMenu(Idioma1);
    Parametros1 = namedAction(this, "Parametros1", QStringLiteral("Parametros"));
    Configurar1->addAction(Parametros1);
    connect(Parametros1, &QAction::triggered, this, [this] {
        if (!m_screens || !m_screens->contains(screenname::ConsoleParameters)) {
            LogWrite(QStringLiteral(": FORM: no console settings dialog"));
            return;
        }
        ScreenContext context = m_screens->context();
        context.mainWindow = this;
        m_screens->open(screenname::ConsoleParameters, context);
    });

    // The full edition's settings screen.
    Preferencias1 = namedAction(this, "Preferencias1", QStringLiteral("Preferencias"));
    Configurar1->addAction(Preferencias1);
    Configurar1->setToolTipsVisible(true);
    connect(Configurar1, &QMenu::aboutToShow, this, [this] {
        const QString why = navigationRefusal();
        Preferencias1->setEnabled(why.isEmpty());
        Preferencias1->setToolTip(why.isEmpty() ? Preferencias1->text() : why);
    });
    connect(Preferencias1, &QAction::triggered, this, [this] {
        if (!m_screens || !m_screens->contains(screenname::Preferencias) || mainWindowNavigationRefused())
            return;
        ScreenContext context = m_screens->context();
        context.mainWindow = this;
        m_screens->open(screenname::Preferencias, context);
    });

    Ayuda1 = namedWidget<QMenu>(this, "Ayuda1", QStringLiteral("?"));
    Software1 = namedAction(this, "Software1", QStringLiteral("Software : "));
    Firmware1 = namedAction(this, "Firmware1", QStringLiteral("Dosarion Firmware : "));
    Ayuda1->addAction(Software1);
    Ayuda1->addAction(Firmware1);

    MainMenu1->addMenu(Archivo1);
    MainMenu1->addMenu(Carga1);
    MainMenu1->addMenu(Servicio1);
    MainMenu1->addMenu(Configurar1);
    MainMenu1->addMenu(Ayuda1);
    // The service menu shows only in service mode (console settings).
    Servicio1->menuAction()->setVisible(false);

    PopupFicheros = namedWidget<QMenu>(this, "PopupFicheros", QString());
    EliminarFichero1 = namedAction(this, "EliminarFichero1", QStringLiteral("Eliminar Fichero"));
    ImprimirEtiquetas1 = namedAction(this, "ImprimirEtiquetas1", QStringLiteral("Imprimir Etiquetas"));
    PopupFicheros->addAction(EliminarFichero1);
    PopupFicheros->addAction(ImprimirEtiquetas1);
    PopupPacientes = namedWidget<QMenu>(this, "PopupPacientes", QString());
    ImprimirEtiqueta1 = namedAction(this, "ImprimirEtiqueta1", QStringLiteral("Imprimir Etiqueta"));
    BorrarCarga1 = namedAction(this, "BorrarCarga1", QStringLiteral("Borrar Carga"));
    PopupPacientes->addAction(ImprimirEtiqueta1);
    PopupPacientes->addAction(BorrarCarga1);
}

void TFCargasFichero::buildStatusPanel()
{
    PEstado = new QFrame(this);
    PEstado->setObjectName(QStringLiteral("PEstado"));
    PEstado->setStyleSheet(QStringLiteral("#PEstado { background: white; border-bottom: 1px solid #e1e6ef; }"));
    auto* l = new QHBoxLayout(PEstado);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(10);
    ShapeConectado = new QFrame(PEstado);
    ShapeConectado->setObjectName(QStringLiteral("ShapeConectado"));
    auto* sl = new QHBoxLayout(ShapeConectado);
    sl->setContentsMargins(14, 4, 14, 4);
    CONECTADO = new QLabel(QStringLiteral("DESCONECTADO"), ShapeConectado);
    CONECTADO->setObjectName(QStringLiteral("CONECTADO"));
    // The connection's state, translated through its own keys: no caption.
    markDataField(CONECTADO);
    setWidgetTag(CONECTADO, 1);
    QFont bf = CONECTADO->font();
    bf.setBold(true);
    CONECTADO->setFont(bf);
    sl->addWidget(CONECTADO);
    Semaforo = new QLabel(PEstado);
    Semaforo->setObjectName(QStringLiteral("Semaforo"));
    Semaforo->setPixmap(circle(QColor(0xF2, 0xB1, 0x34), 18));
    TSemaforo = new QLabel(QStringLiteral("En Espera"), PEstado);
    TSemaforo->setObjectName(QStringLiteral("TSemaforo"));
    // Shown by the load-file console once it knows it runs as a service.
    Semaforo->setVisible(false);
    TSemaforo->setVisible(false);
    LabelEstado = new QLabel(PEstado);
    LabelEstado->setObjectName(QStringLiteral("LabelEstado"));
    l->addWidget(ShapeConectado);
    l->addSpacing(16);
    l->addWidget(Semaforo);
    l->addWidget(TSemaforo);
    l->addSpacing(16);
    l->addWidget(LabelEstado, 1);
}

void TFCargasFichero::buildWorkPanel()
{
    ScreenHost = new QWidget(this);
    ScreenHost->setObjectName(QStringLiteral("ScreenHost"));
    auto* hl = new QVBoxLayout(ScreenHost);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);

    PCargas = new QFrame(ScreenHost);
    PCargas->setObjectName(QStringLiteral("PCargas"));
    PCargas->setStyleSheet(
        QStringLiteral("#PCargas { background: #f7f8fb; }"
                       "QTableView { background: white; alternate-background-color: #f3f6fb; border: 1px solid #cfd6e3;"
                       " gridline-color: #e3e8f0; selection-background-color: #4e689a; selection-color: white; }"
                       "QHeaderView::section { background: #4e689a; color: white; font-weight: bold; padding: 7px 8px;"
                       " border: none; border-right: 1px solid #6a82b3; }"
                       "QSplitter::handle { background: transparent; }"));
    auto* pl = new QVBoxLayout(PCargas);
    pl->setContentsMargins(12, 12, 12, 8);

    m_ficheros = new QStandardItemModel(0, 1, this);
    m_pacientes = new QStandardItemModel(0, 5, this);
    m_recarga = new QStandardItemModel(0, 4, this);
    m_usadas = new QStandardItemModel(0, 7, this);
    // The load-file console puts its own models in the lists when the window
    // first shows: the window's own would only be set up to be taken down
    // (a view's model costs it hundreds of connections each way).
    const bool consoleModels = m_screens && m_screens->contains(screenname::MainWindowConsole);
    const auto own = [consoleModels](QStandardItemModel* model) { return consoleModels ? nullptr : model; };
    DBGridFicheros = grid(PCargas, "DBGridFicheros", own(m_ficheros));
    DBGridPacientes = grid(PCargas, "DBGridPacientes", own(m_pacientes));
    DBGridRecarga = grid(PCargas, "DBGridRecarga", own(m_recarga));

    auto* split = new QSplitter(Qt::Horizontal, PCargas);
    split->setObjectName(QStringLiteral("SplitterCargas"));
    split->addWidget(DBGridFicheros);
    auto* right = new QSplitter(Qt::Vertical, split);
    right->addWidget(DBGridPacientes);
    right->addWidget(DBGridRecarga);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setHandleWidth(8);
    right->setHandleWidth(8);
    pl->addWidget(split, 1);

    Panel3 = new QFrame(PCargas);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto* p3 = new QVBoxLayout(Panel3);
    DBGrid3 = grid(Panel3, "DBGrid3", own(m_usadas));
    p3->addWidget(DBGrid3);
    Panel3->setVisible(false);
    pl->addWidget(Panel3);

    // Translatable column titles, copied into the grids when shown.
    m_columnTitles = new QFrame(PCargas);
    m_columnTitles->setObjectName(QStringLiteral("Lit_DbGrid"));
    m_columnTitles->setVisible(false);
    namedWidget<QLabel>(m_columnTitles, "G1C1", QStringLiteral("FICHEROS PENDIENTES DE CARGA"));
    namedWidget<QLabel>(m_columnTitles, "G2C1", QStringLiteral("NUM CARGA"));
    namedWidget<QLabel>(m_columnTitles, "G2C2", QStringLiteral("REF.PACIENTE"));
    namedWidget<QLabel>(m_columnTitles, "G2C3", QStringLiteral("NOMBRE PACIENTE"));
    namedWidget<QLabel>(m_columnTitles, "G2C4", QStringLiteral("FECHA CARGA"));
    namedWidget<QLabel>(m_columnTitles, "G3C1", QStringLiteral("CN MEDICAMENTO"));
    namedWidget<QLabel>(m_columnTitles, "G3C2", QStringLiteral("MEDICAMENTO"));
    namedWidget<QLabel>(m_columnTitles, "G3C3", QStringLiteral("DESCRIPCION"));
    m_usadas->setHorizontalHeaderLabels({QStringLiteral("COD. MEDI"), QStringLiteral("COD MEDI REAL"),
                                         QStringLiteral("PORCION"), QStringLiteral("LOTE"), QStringLiteral("CADUCIDAD"),
                                         QStringLiteral("Nº SERIE"), QStringLiteral("CANTIDAD")});

    connect(DBGridFicheros, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupFicheros->popup(DBGridFicheros->viewport()->mapToGlobal(p)); });
    connect(DBGridPacientes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupPacientes->popup(DBGridPacientes->viewport()->mapToGlobal(p)); });

    hl->addWidget(PCargas);
    // An embedded screen takes the place of the console's lists.
    ScreenHost->installEventFilter(this);
}

void TFCargasFichero::copyColumnTitles()
{
    // The lists wait for the console's models; it copies the titles into
    // them when it puts them there.
    if (!DBGridFicheros->model())
        return;
    const auto title = [this](const char* name) {
        auto* l = m_columnTitles->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    };
    // The titles go to whatever model the grids show (the console's, once
    // it is attached).
    const auto setTitles = [](QTableView* grid, const QStringList& titles) {
        QAbstractItemModel* m = grid->model();
        for (int i = 0; i < titles.size() && i < m->columnCount(); ++i)
            m->setHeaderData(i, Qt::Horizontal, titles.at(i));
    };
    setTitles(DBGridFicheros, {title("G1C1")});
    // Country 3 dates the loads by their first day, under the same title.
    setTitles(DBGridPacientes, {title("G2C1"), title("G2C2"), title("G2C3"), title("G2C4"), QString()});
    setTitles(DBGridRecarga,
              {title("G3C1"), Lng(QStringLiteral("STR_PASTILLAS"), QStringLiteral("PASTILLAS")), title("G3C2"),
               title("G3C3")});
    // The free width goes to the name columns; the others fit their titles.
    for (QTableView* g : {DBGridPacientes, DBGridRecarga}) {
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        g->horizontalHeader()->setStretchLastSection(false);
    }
    DBGridPacientes->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Fixed);
    DBGridPacientes->horizontalHeader()->resizeSection(4, 36);
    DBGridFicheros->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

void TFCargasFichero::refreshHelpCaptions()
{
    Software1->setText(QStringLiteral("Software : ") + VersionPrograma());
    QString firmware;
    if (m_conectado && machine.firmwareVersion) {
        // The machine's answer is awaited in a nested event loop: the window
        // may have gone when it returns.
        const QPointer<TFCargasFichero> alive(this);
        firmware = machine.firmwareVersion();
        if (!alive)
            return;
    }
    if (!m_conectado)
        Firmware1->setText(QStringLiteral("Dosarion Firmware : "));
    else if (!firmware.isEmpty())
        Firmware1->setText(QStringLiteral(" Firmware : ") + firmware);
}

void TFCargasFichero::tickLanguage(int language)
{
    for (QAction* a : languageItems)
        a->setChecked(a->data().toInt() == language);
}

void TFCargasFichero::FSetConectado(bool connected)
{
    m_conectado = connected;
    QColor back, text;
    if (connected) {
        back = kConnectedBack;
        text = Qt::white;
        CONECTADO->setText(Lng(QStringLiteral("STR_CONECTADO"), QStringLiteral("CONECTADO")));
    } else {
        back = kDisconnectedBack;
        text = kDisconnectedText;
        CONECTADO->setText(Lng(QStringLiteral("STR_DESCONECTADO"), QStringLiteral("DESCONECTADO")));
    }
    ShapeConectado->setStyleSheet(QStringLiteral("#ShapeConectado { background: %1; border-radius: 12px; }"
                                                 "#CONECTADO { color: %2; }")
                                      .arg(back.name(), text.name()));
    refreshHelpCaptions();
}

void TFCargasFichero::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    if (event->spontaneous())
        return;
    // Back from the tray while a load is filled: the file, the load's state
    // and the machine are left alone.
    if (console.filling && console.filling())
        return;
    const bool full = hostsScreens();
    LogoDosarion->setVisible(!full);
    Panel1->setVisible(full);
    // The full edition takes language and country from the preferences; its
    // language items are hidden.
    Idioma1->menuAction()->setVisible(!full);
    Preferencias1->setVisible(full && m_screens && m_screens->contains(screenname::Preferencias));
    ImprimirEtiqueta1->setVisible(!full);
    // The firmware version is read twice; each answer that comes is shown.
    const QPointer<TFCargasFichero> alive(this);
    refreshHelpCaptions();
    if (alive && m_conectado)
        refreshHelpCaptions();
    if (!alive)
        return;
    LabelCurrentFile->clear();
    tickLanguage(Idioma());
    copyColumnTitles();
    LabelEstado->clear();
    FSetConectado(machine.isAlive && machine.isAlive());
    if (!alive)
        return;
    if (machine.setBroadcast)
        machine.setBroadcast(true);
    Timer3->start();
    ToolButton3->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + QLatin1Char(' ')
                            + LTitulo->text());
    if (!full) {
        for (QTableView* g : {DBGridFicheros, DBGridPacientes, DBGridRecarga})
            g->setFrameShape(QFrame::NoFrame);
    }
    // The load-file console takes over the lists and menus, once.
    if (!m_consoleAttached && m_screens && m_screens->contains(screenname::MainWindowConsole)) {
        m_consoleAttached = true;
        ScreenContext context = m_screens->context();
        context.mainWindow = this;
        m_screens->open(screenname::MainWindowConsole, context);
    }
    if (full && !m_startScreenOpened) {
        m_startScreenOpened = true;
        // The first screen of the full edition (the patients' start screen),
        // when a subsystem has registered one.
        if (m_screens && m_screens->contains(screenname::Start)) {
            ScreenContext context = m_screens->context();
            context.mainWindow = this;
            m_screens->open(screenname::Start, context);
        }
    }
}

void TFCargasFichero::Italiano1Click(int language)
{
    QString name;
    for (QAction* a : std::as_const(languageItems))
        if (a->data().toInt() == language)
            name = a->text();
    if (refuseLanguageWithoutTexts(language, name)) {
        tickLanguage(Idioma());
        return;
    }
    setIdioma(language);
    LoadFormStrings(this);
    copyColumnTitles();
    const QPointer<TFCargasFichero> alive(this);
    FSetConectado(m_conectado);
    if (!alive)
        return;
    inikeys::Language.write(language);
    tickLanguage(language);
    if (!machine.waiting || machine.waiting()) {
        if (machine.sendLanguage)
            machine.sendLanguage(language);
    } else {
        MensajeError(Lng(QStringLiteral("ERR_MAQUINA_ESPERA_CAMBIO_IDIOMA"),
                         QStringLiteral("NO SE PUEDE CAMBIAR EL IDIOMA PORQUE LA MAQUINA NO ESTA EN ESPERA")));
    }
}

void TFCargasFichero::UI_CerrarPantalla()
{
    // A window open over the program (a validation with an unsaved comment)
    // keeps it running, as it keeps a screen under it: a screen reader can
    // press SALIR where no mouse can reach it, and closing this window would
    // take that window and its work with it whatever its own question got.
    if (windowOpenAbove(this))
        return;
    if (mainWindowNavigationRefused())
        return;
    if (console.mayLeave && !console.mayLeave())
        return;
    // What a screen keeps unstored is asked about as its own exit asks, and
    // the screen shown stores on closing what it stores when left.
    if (hostsScreens() && !screensAllowProgramEnd())
        return;
    if (!leaveConsole(true))
        return;
    consoleLeft();
}

bool TFCargasFichero::leaveConsole(bool ask)
{
    if (console.leave)
        return console.leave(ask);
    // A console that gives no road of its own: its load cancelled on yes.
    if (console.loadRunning && console.loadRunning()) {
        if (ask
            && Confirmar(Lng(QStringLiteral("QST_CANCELAR_RECARGA_FICHERO"),
                             QStringLiteral("¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
                != kAnswerYes)
            return false;
        if (console.cancelLoad)
            console.cancelLoad();
    }
    if (console.finishCurrentFile)
        console.finishCurrentFile();
    return true;
}

void TFCargasFichero::consoleLeft()
{
    if (m_closing)
        return;
    m_consoleLeft = true;
    if (m_screensLeaving)
        return; // the last screen that may go brings the window down
    if (hostsScreens() && machine.dropBarcodeHook)
        machine.dropBarcodeHook();
    m_closing = true;
    close();
    // A question or a box still open would keep the program up.
    if (m_endBySystem)
        QCoreApplication::quit();
}

void TFCargasFichero::endBySystem()
{
    if (m_closing || m_endBySystem)
        return;
    m_endBySystem = true;
    LogWrite(QStringLiteral(": the system ends the session: the program ends"));
    // The screens hosted here leave by their own roads with nobody to
    // answer, the console by its own at the same time (so that it starts
    // nothing meanwhile); the window goes once all may.
    if (hostsScreens()) {
        const QPointer<TFCargasFichero> self(this);
        m_screensLeaving = !screensLeaveAtSessionEnd([self] {
            if (!self)
                return;
            self->m_screensLeaving = false;
            if (self->m_consoleLeft)
                QTimer::singleShot(0, self, &TFCargasFichero::consoleLeft);
        });
        if (m_screensLeaving)
            LogWrite(QStringLiteral(": the window stays until the load screens know their blisters' end"));
    }
    if (leaveConsole(false))
        consoleLeft();
}

void TFCargasFichero::terminarPrograma()
{
    if (hostsScreens() && machine.dropBarcodeHook)
        machine.dropBarcodeHook();
    m_closing = true;
    close();
}

void TFCargasFichero::bringToFront()
{
    if (isMinimized() || !isVisible())
        showNormal();
    if (m_tray)
        m_tray->hide();
    raise();
    activateWindow();
}

void TFCargasFichero::closeEvent(QCloseEvent* event)
{
    // The full edition closes only through its own exit, so that a running
    // load and an unsaved edit are always asked about: the title bar's close
    // button (and Alt+F4) says so rather than doing nothing.
    if (hostsScreens() && !m_closing) {
        event->ignore();
        MensajeAviso(
            Lng(QStringLiteral("MSG_CERRAR_CON_SALIR"), QStringLiteral("PARA CERRAR EL PROGRAMA PULSE SALIR")));
        return;
    }
    // The window manager's close takes Cerrar's road.
    if (!m_closing && ((console.mayLeave && !console.mayLeave()) || !leaveConsole(true))) {
        event->ignore();
        return;
    }
    m_closing = true;
    Timer3->stop();
    event->accept();
}

void TFCargasFichero::showFromTray()
{
    showNormal();
    raise();
    activateWindow();
    if (m_tray)
        m_tray->hide();
}

void TFCargasFichero::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    // The console edition hides in the tray when minimised.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !EsEjecutablePrincipal()
        && QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(windowIcon(), this);
            m_tray->setToolTip(windowTitle());
            auto* menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("PopupTray"));
            QAction* mostrar = namedAction(menu, "Mostrar", QStringLiteral("Mostrar"));
            QAction* salir = namedAction(menu, "Salir1", QStringLiteral("Salir"));
            menu->addAction(mostrar);
            menu->addAction(salir);
            connect(mostrar, &QAction::triggered, this, &TFCargasFichero::showFromTray);
            connect(salir, &QAction::triggered, this, &TFCargasFichero::UI_CerrarPantalla);
            m_tray->setContextMenu(menu);
            connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger)
                    showFromTray();
            });
        }
        QTimer::singleShot(0, this, [this] {
            hide();
            m_tray->show();
        });
    }
}

void TFCargasFichero::updateWorkPanel()
{
    bool screenShown = false;
    const auto children = ScreenHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        if (w != PCargas && !w->isHidden())
            screenShown = true;
    // In the full edition every screen is reached from the start screen:
    // when the last one closes, the pharmacist is back there rather than
    // left before the load-file lists with no way back.
    if (!screenShown && m_startScreenOpened && isVisible() && m_screens && m_screens->contains(screenname::Start)) {
        ScreenContext context = m_screens->context();
        context.mainWindow = this;
        if (m_screens->open(screenname::Start, context))
            return;
    }
    PCargas->setVisible(!screenShown);
}

bool TFCargasFichero::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScreenHost && event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType() && child != PCargas)
            child->installEventFilter(this);
    } else if (watched != ScreenHost && watched->parent() == ScreenHost
               && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent
                   || event->type() == QEvent::Destroy)) {
        QTimer::singleShot(0, this, &TFCargasFichero::updateWorkPanel);
    }
    return TQorvForm::eventFilter(watched, event);
}

} // namespace qorv

#include "moc_MainWindow.cpp"
