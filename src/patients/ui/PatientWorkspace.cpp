/*
 * Keeps one workspace per patient as a tab, each with a side list and a menu of actions and a
 * panel that hosts one screen at a time. Both ways of choosing an action end in ejecutar, which
 * checks the right, asks about unsaved typing, selects the patient and only then swaps the panel.
 * The hosted screens work on the data module's current patient, so switching tabs and running an
 * action both select the workspace's own patient first. Opening a patient brings an existing tab
 * to the front before a new one is made.
 */
#include "patients/ui/PatientWorkspace.h"

#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "patients/PatientSearch.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientPicker.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/PatientUi.h"
#include "settings/Settings.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {
namespace {

// Set by each constructor to the workspace made last; the QPointer turns null if that one is
// deleted.
QPointer<TMenuPaciente> g_last;

// The side menu's buttons follow the profile; nobody logged in sees what an
// assistant sees.
int perfilActual()
{
    return DM && DM->Usuario() ? DM->Usuario()->idPerfil : 0;
}

// The record is built directly in ejecutar and needs no registered opener; the other actions
// depend on the opener table.
bool hostable(const PatientActionInfo& a)
{
    return a.action == PatientAction::Ficha || screenAvailable(QLatin1String(a.screen));
}

} // namespace

// Builds the header, the menu bar, the side list and the empty panel, with a button and a menu
// entry for each action. Which of them show is left to aplicarPerfil, and the patient's name to
// mostrarPacienteActual, so both have to be called before the workspace is of use.
TMenuPaciente::TMenuPaciente(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("MenuPaciente"));
    // Its title names the patient: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Panel1 = namedWidget<QFrame>(this, "Panel1");
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: #4e689a; } #Panel1 QLabel { color: white; }"
                                         " QToolButton { color: white; border: none; padding: 4px 10px; }"));
    auto* pl = new QHBoxLayout(Panel1);
    pl->setContentsMargins(10, 6, 10, 6);
    imgMenu = namedWidget<QLabel>(Panel1, "imgMenu");
    imgMenu->setPixmap(productPicture(36));
    imgMenu->setCursor(Qt::PointingHandCursor);
    setWidgetTag(imgMenu, 1);
    Label1 = namedWidget<QLabel>(Panel1, "Label1");
    LNombre = namedWidget<QLabel>(Panel1, "LNombre");
    for (QLabel* l : {Label1, LNombre}) {
        QFont f = l->font();
        f.setPixelSize(18);
        f.setBold(true);
        l->setFont(f);
        setWidgetTag(l, 1);
    }
    image1 = namedWidget<QToolButton>(Panel1, "image1");
    image1->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    pl->addWidget(imgMenu);
    pl->addWidget(Label1);
    pl->addSpacing(16);
    pl->addWidget(LNombre, 1);
    pl->addWidget(image1);
    root->addWidget(Panel1);

    MainMenu1 = namedWidget<QMenuBar>(this, "MainMenu1");
    // Keeps the bar inside the workspace on platforms that would otherwise move it to the system's
    // menu bar, where it would no longer belong to its tab.
    MainMenu1->setNativeMenuBar(false);
    Archivo = MainMenu1->addMenu(QStringLiteral("Archivo"));
    Archivo->setObjectName(QStringLiteral("Archivo"));
    acCerrar = Archivo->addAction(QStringLiteral("Cerrar"));
    acCerrar->setObjectName(QStringLiteral("acCerrar"));
    MenuPaciente = MainMenu1->addMenu(QStringLiteral("Paciente"));
    MenuPaciente->setObjectName(QStringLiteral("Paciente1"));
    QMenu* spd = MenuPaciente->addMenu(QStringLiteral("SPD"));
    spd->setObjectName(QStringLiteral("SPD1"));
    Salud1 = MenuPaciente->addMenu(QStringLiteral("Seguimiento"));
    Salud1->setObjectName(QStringLiteral("Salud1"));
    root->addWidget(MainMenu1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    SV = namedWidget<QFrame>(this, "SV");
    SV->setMinimumWidth(200);
    SV->setStyleSheet(QStringLiteral("#SV { background: #eef1f7; border-right: 1px solid #cfd6e3; }"
                                     "#SV QPushButton { text-align: left; padding: 6px 10px; border: none;"
                                     " color: #4e689a; font-weight: bold; }"
                                     "#SV QPushButton:hover { background: #dfe6f2; }"
                                     "#SV QPushButton:disabled { color: #a8b2c6; }"
                                     "#SV QLabel { color: #7a869e; font-size: 11px; padding: 8px 10px 2px 10px; }"));
    auto* sl = new QVBoxLayout(SV);
    sl->setContentsMargins(0, 4, 0, 4);
    sl->setSpacing(0);
    auto* spdLabel = namedWidget<QLabel>(SV, "CB1SPD", QStringLiteral("SPD"));
    auto* segLabel = namedWidget<QLabel>(SV, "CB1SEGUIMIENTO", QStringLiteral("SEGUIMIENTO"));
    sl->addWidget(spdLabel);
    // The heading goes in once, before the first follow-up action. This relies on PatientActions()
    // listing the follow-up actions after the others: with two plain entries and then three
    // follow-up ones it lands between the second and the third.
    bool followUpStarted = false;
    for (const PatientActionInfo& a : PatientActions()) {
        if (a.followUp && !followUpStarted) {
            sl->addWidget(segLabel);
            followUpStarted = true;
        }
        auto* b = namedWidget<QPushButton>(SV, a.name, QString::fromUtf8(a.caption));
        b->setFixedHeight(40);
        sl->addWidget(b);
        buttons.insert(a.action, b);
        QAction* act = (a.followUp ? Salud1 : spd)->addAction(QString::fromUtf8(a.caption));
        act->setObjectName(QLatin1String(a.name));
        actions.insert(a.action, act);
        // The button and the menu entry capture the action by value, so neither depends on the
        // loop's reference after the constructor ends.
        const PatientAction which = a.action;
        connect(b, &QPushButton::clicked, this, [this, which] { ejecutar(which); });
        connect(act, &QAction::triggered, this, [this, which] { ejecutar(which); });
    }
    sl->addStretch(1);
    PanelPantalla = namedWidget<QWidget>(this, "PanelPantalla");
    auto* hl = new QVBoxLayout(PanelPantalla);
    hl->setContentsMargins(0, 0, 0, 0);
    // With every follow-up action shown the list is taller than a laptop's
    // screen leaves it: it scrolls, so that its last entries stay reachable.
    SVScroll = namedWidget<QScrollArea>(this, "SVScroll");
    SVScroll->setFrameShape(QFrame::NoFrame);
    SVScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SVScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SVScroll->setWidgetResizable(true);
    SVScroll->setWidget(SV);
    fitSideList();
    body->addWidget(SVScroll);
    body->addWidget(PanelPantalla, 1);
    root->addLayout(body, 1);

    connect(acCerrar, &QAction::triggered, this, &TMenuPaciente::cerrar);
    connect(image1, &QToolButton::clicked, this, &TMenuPaciente::cerrar);
    // A QLabel has no clicked signal, so presses on the picture are caught in eventFilter.
    imgMenu->installEventFilter(this);
    g_last = this;
    formCreated();
}

// Clears the pointer only if it still means this workspace; closing an older one leaves the newer
// one registered.
TMenuPaciente::~TMenuPaciente()
{
    if (g_last == this)
        g_last = nullptr;
}

// Buttons need both the profile's permission and a screen that can be hosted, while menu entries
// need only the screen. An entry may therefore be visible without the right to use it, and
// ejecutar makes the check that counts. Captions are set before the width is measured, because
// upper case is wider.
void TMenuPaciente::aplicarPerfil()
{
    const int perfil = perfilActual();
    const bool seguimiento = SeguimientoActivo();
    const QList<PatientAction> visible = BotonesVisibles(perfil, seguimiento);
    bool anyFollowUp = false;
    for (const PatientActionInfo& a : PatientActions()) {
        // An action is offered once the screen it opens exists.
        const bool shown = visible.contains(a.action) && hostable(a);
        buttons.value(a.action)->setVisible(shown);
        buttons.value(a.action)->setToolTip(QString::fromUtf8(a.caption).toUpper());
        buttons.value(a.action)->setText(QString::fromUtf8(a.caption).toUpper());
        actions.value(a.action)->setVisible(hostable(a));
        anyFollowUp = anyFollowUp || (shown && a.followUp);
    }
    // The side menu is as wide as its longest caption needs, so that no
    // action's name is cut.
    int widest = 200;
    for (QPushButton* b : std::as_const(buttons))
        widest = std::max(widest, b->sizeHint().width());
    SV->setMinimumWidth(widest);
    fitSideList();
    // The heading goes away together with its last visible button, so it never stands over an
    // empty group.
    if (auto* l = SV->findChild<QLabel*>(QStringLiteral("CB1SEGUIMIENTO")))
        l->setVisible(anyFollowUp);
    Salud1->menuAction()->setVisible(MenuSeguimientoVisible(perfil, seguimiento));
    image1->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + u' ' + Label1->text().toUpper());
}

void TMenuPaciente::alternarMenuLateral()
{
    // Closed, the hosted screen gets the whole width; the actions stay in
    // the main menu.
    SVScroll->setVisible(SVScroll->isHidden());
}

bool TMenuPaciente::menuLateralAbierto() const
{
    // isHidden() reports the list's own setting. isVisible() would also be false while the whole
    // workspace is not on screen, as in a tab behind another.
    return !SVScroll->isHidden();
}

bool TMenuPaciente::eventFilter(QObject* watched, QEvent* event)
{
    // Counts as a click only if the left button is released inside the picture, so dragging off it
    // before letting go cancels. Returning true ends the event here.
    if (watched == imgMenu && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && imgMenu->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        alternarMenuLateral();
        return true;
    }
    return TQorvForm::eventFilter(watched, event);
}

void TMenuPaciente::fitSideList()
{
    // Room for the scroll bar as well, so that a bar that comes does not
    // narrow the captions below what they need.
    SVScroll->setFixedWidth(SV->minimumWidth() + SVScroll->verticalScrollBar()->sizeHint().width());
}

// Only direct children count, as a hosted screen has many widgets of its own. The panel's layout
// is no widget and is not found, so an empty panel gives null.
QWidget* TMenuPaciente::hostedScreen() const
{
    const auto children = PanelPantalla->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
}

// Closes the screen first, so that it gets its close event, then deletes it at once:
// hostedScreen() must already be null when the next screen is added. Nothing is asked here, so
// callers go through puedeDejarPanel before.
void TMenuPaciente::cerrarPanel()
{
    for (QWidget* w : PanelPantalla->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->close();
        delete w;
    }
    m_hostedName.clear();
}

// Runs an action in the panel. The checks go from cheap to costly, and the old screen is removed
// only once the new one exists.
void TMenuPaciente::ejecutar(PatientAction action)
{
    if (m_locked)
        return;
    const PatientActionInfo& a = PatientActionOf(action);
    // Without a data module no right can be checked, so the action is refused with the same
    // message.
    if (!DM || !Puede(*DM, DerechoDeAccion(action))) {
        MensajeAviso(TextoNoAutorizado(DerechoDeAccion(action)));
        return;
    }
    // Choosing the screen already shown keeps it as it is, including what has been typed, instead
    // of building it anew.
    if (m_hostedName == QLatin1String(a.screen) && hostedScreen())
        return;
    if (!puedeDejarPanel())
        return;
    // Openers take the current patient from the data module, which may have moved on to another
    // one since this tab came to the front.
    if (DM)
        DM->Paciente_SelByID(IDPaciente);
    QWidget* screen = nullptr;
    if (action == PatientAction::Ficha) {
        auto* ficha = new TFormPacienteFicha;
        ficha->IDPaciCode = IDCode;
        ficha->embed(true);
        ficha->abrirPaciente(IDPaciente.toInt());
        ficha->setWindowTitle(Lng(QStringLiteral("CAPTION_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE")));
        screen = ficha;
    } else {
        screen = createHostedScreen(QLatin1String(a.screen), IDCode);
    }
    // A screen that could not be made leaves the old one in place, since the panel has not been
    // cleared yet.
    if (!screen)
        return;
    cerrarPanel();
    screen->setObjectName(QLatin1String(a.screen));
    screen->setParent(PanelPantalla);
    // Set after setParent, so that the screen is a plain child even if it was made as a window. Qt
    // hides a widget whose flags change, hence the show() at the end.
    screen->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    PanelPantalla->layout()->addWidget(screen);
    m_hostedName = QLatin1String(a.screen);
    // A screen without an LTitulo label keeps its own heading; the others get the action's title,
    // text and size alike.
    if (auto* title = screen->findChild<QLabel*>(QStringLiteral("LTitulo"))) {
        title->setText(Lng(QLatin1String(a.titleKey), QString::fromUtf8(a.titleDefault)).toUpper());
        QFont f = title->font();
        f.setBold(true);
        f.setPointSize(a.titleSize);
        title->setFont(f);
    }
    screen->show();
}

// Disables the side list, the exit button and the menus during a load. m_locked also stops
// ejecutar and cerrar when they are reached another way, and the hosted screen itself stays
// enabled. The events are processed so that the disabled state is painted before the caller
// carries on with its work.
void TMenuPaciente::UI_BloquearPorcarga(bool lock)
{
    m_locked = lock;
    SV->setEnabled(!lock);
    image1->setEnabled(!lock);
    MenuPaciente->menuAction()->setEnabled(!lock);
    Archivo->menuAction()->setEnabled(!lock);
    QApplication::processEvents();
}

// Takes the patient from the data module into this workspace. DM and its patient must exist, which
// both callers check beforehand. The id is kept as text in three fields that have to stay equal,
// since tabs are found by one and patients selected by another.
void TMenuPaciente::mostrarPacienteActual()
{
    const QString id = QString::number(DM->Paciente()->id);
    vTitulo = IDCode = IDPaciente = id;
    NombrePaciente = DM->Paciente()->nombre;
    setWindowTitle(NombrePaciente.toUpper() + QStringLiteral("  (")
                   + CapitalizarPalabras(Lng(QStringLiteral("CAPTION_ENT_PACIENTE"), QStringLiteral("PACIENTE")))
                   + u')');
    Label1->setText(DM->pacienteValue(QStringLiteral("refPaciente")).toString());
    LNombre->setText(NombrePaciente.toUpper());
    // QTabWidget puts its pages into an inner stacked widget, so the tabs are the grandparent.
    // Before addTab there is no parent and the step is skipped; AbrirMenuPaciente then passes the
    // text itself.
    if (auto* tabs = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
        tabs->setTabText(tabs->indexOf(this), tabText());
}

QString TMenuPaciente::tabText() const
{
    return Label1->text() + QStringLiteral(" · ") + NombrePaciente.toUpper();
}

// Changes patient only if the workspace still shows the one the caller expects: with anterior "12"
// and IDCode "15" nothing happens and the result is false.
bool TMenuPaciente::CambiarPacienteMenu(const QString& anterior)
{
    if (!DM || !DM->Paciente() || IDCode != anterior)
        return false;
    mostrarPacienteActual();
    return true;
}

// For a hosted screen other than the record, or an empty panel, the cast gives null and leaving is
// allowed without a question.
bool TMenuPaciente::puedeDejarPanel()
{
    // The record shown keeps what was typed until the pharmacist says what
    // to do with it: save, discard, or stay.
    auto* ficha = qobject_cast<TFormPacienteFicha*>(hostedScreen());
    if (!ficha || !ficha->hayCambiosSinGuardar())
        return true;
    return ficha->decidirSalida() != TFormPacienteFicha::Salida::Seguir;
}

void TMenuPaciente::cerrar()
{
    if (m_locked)
        return;
    if (!puedeDejarPanel())
        return;
    cerrarPanel();
    auto* tabs = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr);
    // removeTab takes the page out without deleting it, and the tab that comes to the front
    // selects its own patient through currentChanged.
    if (tabs)
        tabs->removeTab(tabs->indexOf(this));
    // Counted after the removal, so 0 means this was the last workspace; the patient list then
    // takes its place.
    const bool last = !tabs || tabs->count() == 0;
    // Deferred, because this usually runs from a signal of the workspace's own button or menu
    // entry, which must outlive the call.
    deleteLater();
    if (last)
        MostrarPacientes();
}

TMenusPaciente::TMenusPaciente(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("MenusPaciente"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    Workspaces = namedWidget<QTabWidget>(this, "Workspaces");
    Workspaces->setDocumentMode(true);
    l->addWidget(Workspaces);
    // The workspace in front is the current patient.
    connect(Workspaces, &QTabWidget::currentChanged, this, [this](int i) {
        // With the last tab gone the index is -1, widget() returns null and the current patient
        // stays as it was.
        if (auto* w = qobject_cast<TMenuPaciente*>(Workspaces->widget(i)); w && DM)
            DM->Paciente_SelByID(w->IDPaciente);
    });
    formCreated();
}

QList<TMenuPaciente*> TMenusPaciente::workspaces() const
{
    QList<TMenuPaciente*> out;
    for (int i = 0; i < Workspaces->count(); ++i)
        if (auto* w = qobject_cast<TMenuPaciente*>(Workspaces->widget(i)))
            out.append(w);
    return out;
}

TMenuPaciente* TMenusPaciente::workspaceOf(const QString& idCode) const
{
    for (TMenuPaciente* w : workspaces())
        if (w->IDCode == idCode)
            return w;
    return nullptr;
}

// Brings the patient's tab to the front if there is one. The host form is opened before the
// search, so it appears even when the result is false.
bool MostrarHijoExistente(const QString& idCode)
{
    auto* host = AbrirFormulario<TMenusPaciente>(FCargasFichero(), 0);
    TMenuPaciente* w = host->workspaceOf(idCode);
    if (!w)
        return false;
    host->Workspaces->setCurrentWidget(w);
    // Selected here as well, because setCurrentWidget emits no currentChanged when the tab is
    // already in front.
    if (DM)
        DM->Paciente_SelByID(w->IDPaciente);
    return true;
}

// Opens the workspace of the data module's current patient, or returns the one already open, so a
// patient never gets two tabs this way. Null without a data module or a current patient.
TMenuPaciente* AbrirMenuPaciente()
{
    if (!DM || !DM->Paciente())
        return nullptr;
    const QString id = QString::number(DM->Paciente()->id);
    auto* host = AbrirFormulario<TMenusPaciente>(FCargasFichero(), 0);
    if (MostrarHijoExistente(id))
        return host->workspaceOf(id);
    auto* w = new TMenuPaciente;
    // Done before addTab, since tabText() is built from the label and name filled in here.
    w->mostrarPacienteActual();
    w->aplicarPerfil();
    host->Workspaces->addTab(w, w->tabText());
    host->Workspaces->setCurrentWidget(w);
    DM->Paciente_SelByID(id);
    return w;
}

// Searches by the identifier and opens the patient's workspace. The picker is passed along for the
// search to call with a list of candidates.
bool AbrirPacienteIdentificado(const QString& identifier)
{
    if (!DM)
        return false;
    const SearchResult r = BuscarPaciente(*DM, identifier, SearchOrigin::Workspace,
                                          [](const MemTable& list) { return SelectPaciente(list); });
    // The warning and the outcome are judged apart: an empty text shows nothing, and whatever was
    // shown, only Found goes on to open a workspace.
    const QString warning = MensajeBusqueda(r.status);
    if (!warning.isEmpty())
        MensajeAviso(warning);
    if (r.status != SearchStatus::Found)
        return false;
    RegistrarPacienteActual(*DM);
    return AbrirMenuPaciente() != nullptr;
}

TMenuPaciente* MenuPacienteActual()
{
    return g_last.data();
}

} // namespace qorv

#include "moc_PatientWorkspace.cpp"
