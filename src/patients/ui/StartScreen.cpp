/*
 * Builds the opening form and routes its input: a typed or scanned patient identifier, a category
 * choice, a load-file button, the login label and the administration button. Enter, the search
 * button and the barcode callback all end in BuscarMouseDown, which searches through the data
 * module and opens the patient's menu when one is found. Showing the form reloads its labels and
 * categories and hooks the barcode reader; the handlers that leave for the users screen or the
 * patient list unhook it first. The two lower panels depend on which screens are available, the
 * dispenser's version and the load type in the preferences.
 */
#include "patients/ui/StartScreen.h"

#include "data/AccessRights.h"

#include "app/ui/LoginDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"
#include "machine/DispenserTcp.h"
#include "patients/PatientSearch.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientPicker.h"
#include "patients/ui/PatientUi.h"
#include "settings/Preferences.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace qorv {
namespace {

QLabel* caption(QWidget* parent, const char* name, const QString& text, int px, bool bold = true)
{
    auto* l = namedWidget<QLabel>(parent, name, text);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// The style rule selects by object name, so the border stays on the frame itself. QLabel is a
// QFrame too, and an unqualified rule would also draw the border round each caption inside the
// card.
QFrame* card(QWidget* parent, const char* name)
{
    auto* f = namedWidget<QFrame>(parent, name);
    f->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #d5dbe6; border-radius: 12px; }")
                         .arg(QLatin1String(name)));
    return f;
}

} // namespace

TFormMain::TFormMain(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("INICIO"));
    setStyleSheet(QStringLiteral("#FormMain { background: #f3f5f9; }"
                                 "QLineEdit, QComboBox { border: 1px solid #b8c2d6; border-radius: 6px; padding: 6px;"
                                 " font-size: 16px; background: white; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(32, 20, 32, 12);
    root->setSpacing(18);

    auto* header = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    LabelUsuario = caption(this, "LabelUsuario", QString(), 16);
    LabelUsuario->setCursor(Qt::PointingHandCursor);
    // A QLabel has no double-click signal, so eventFilter picks the event up for the login.
    LabelUsuario->installEventFilter(this);
    LabelPerfil = caption(this, "LabelPerfil", QString(), 12, false);
    who->addWidget(LabelUsuario);
    who->addWidget(LabelPerfil);
    auto* pharmacy = new QVBoxLayout;
    LabelFarmacia = caption(this, "LabelFarmacia", QString(), 16);
    LabelOficina = caption(this, "LabelOficina", QString(), 12, false);
    LabelFarmacia->setAlignment(Qt::AlignRight);
    LabelOficina->setAlignment(Qt::AlignRight);
    pharmacy->addWidget(LabelFarmacia);
    pharmacy->addWidget(LabelOficina);
    header->addLayout(who);
    header->addStretch(1);
    Administrar = menuButton(this, "Administrar", QStringLiteral("ADMINISTRAR"));
    header->addWidget(Administrar);
    header->addSpacing(24);
    header->addLayout(pharmacy);
    root->addLayout(header);

    QFrame* search = card(this, "PPaciente");
    auto* sl = new QGridLayout(search);
    sl->setContentsMargins(28, 22, 28, 22);
    sl->addWidget(caption(search, "LPaciente", QStringLiteral("PACIENTE"), 22), 0, 0, 1, 2);
    sl->addWidget(
        caption(search, "LIdentificador", QStringLiteral("INTRODUZCA EL IDENTIFICADOR DEL PACIENTE"), 13, false), 1, 0,
        1, 2);
    edtPaciente = namedWidget<QLineEdit>(search, "edtPaciente");
    edtPaciente->setMinimumHeight(44);
    edtPaciente->installEventFilter(this);
    Buscar = menuButton(search, "Buscar", QStringLiteral("BUSCAR"));
    sl->addWidget(edtPaciente, 2, 0);
    sl->addWidget(Buscar, 2, 1);
    sl->setColumnStretch(0, 1);
    root->addWidget(search);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(18);
    PCategoria = card(this, "PCategoria");
    auto* cl = new QGridLayout(PCategoria);
    cl->setContentsMargins(28, 22, 28, 22);
    cl->addWidget(caption(PCategoria, "LCategoria", QStringLiteral("CATEGORIA"), 22), 0, 0, 1, 2);
    cl->addWidget(
        caption(PCategoria, "LSelCategoria", QStringLiteral("SELECCIONE UNA CATEGORIA DE LA LISTA"), 13, false), 1, 0,
        1, 2);
    edtCategoria = namedWidget<QComboBox>(PCategoria, "edtCategoria");
    markDataField(edtCategoria);
    edtCategoria->setMinimumHeight(44);
    Label4 = menuButton(PCategoria, "Label4", QStringLiteral("SELECCIONAR"));
    cl->addWidget(edtCategoria, 2, 0);
    cl->addWidget(Label4, 2, 1);
    cl->setColumnStretch(0, 1);
    PFichero = card(this, "PFichero");
    auto* fl = new QVBoxLayout(PFichero);
    fl->setContentsMargins(28, 22, 28, 22);
    fl->addWidget(caption(PFichero, "LCargaFichero", QStringLiteral("CARGA DESDE FICHERO"), 22));
    fl->addStretch(1);
    LFichero = menuButton(PFichero, "LFichero", QStringLiteral("ABRIR"));
    fl->addWidget(LFichero);
    lower->addWidget(PCategoria, 2);
    lower->addWidget(PFichero, 1);
    root->addLayout(lower);
    root->addStretch(1);

    CopyR = caption(this, "CopyR", QString(), 11, false);
    QFont cf = CopyR->font();
    cf.setPointSize(8);
    CopyR->setFont(cf);
    CopyR->setAlignment(Qt::AlignCenter);
    root->addWidget(CopyR);

    // The buttons act on pressed, not clicked: the handler runs as the button goes down, without
    // waiting for the release.
    connect(Buscar, &QPushButton::pressed, this, &TFormMain::BuscarMouseDown);
    connect(Label4, &QPushButton::pressed, this, &TFormMain::Label4MouseDown);
    connect(LFichero, &QPushButton::pressed, this, &TFormMain::LFicheroMouseDown);
    connect(Administrar, &QPushButton::pressed, this, &TFormMain::AdministrarMouseDown);
    onCargaEnCurso(this, [this](bool running) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{Buscar, edtPaciente, Label4, edtCategoria, LFichero, Administrar})
            w->setEnabled(!running);
    });
    formCreated();
    setPanelsVisibility();
}

TFormMain::~TFormMain()
{
    // The barcode callback captures this, so it must not outlive the form.
    unhookBarcodes(this);
}

void TFormMain::setPanelsVisibility()
{
    // Both panels need a screen of the loading part behind them.
    bool categoria = screenAvailable(QStringLiteral("FormCategoria"));
    bool fichero = screenAvailable(QStringLiteral("FCargasFichero"));
    // Without an answer from the machine the panels stay as they were.
    const QVariant before = property("panelsShown");
    // On the first call the property is not set yet, and the panels count as shown.
    bool show = before.isValid() ? before.toBool() : true;
    // A QPointer turns null when its object is deleted, so the link and this form can be tested
    // again after the calls to the machine.
    QPointer<TDispenserTCP> link(DispenserTCP());
    const QPointer<TFormMain> self(this);
    if (link && link->IsAlive() && self) {
        double version = Preferences ? Preferences->vuPC : link->vuPC;
        // A machine that came after the program's start (or answered nothing
        // then) has not told its version yet: it is asked now, as a load
        // screen asks it, rather than taken for a machine below version 2.
        if (version <= 0) {
            TDispenser::MachineInfo info;
            if (link->GetINFO(info) && link) {
                // The C locale reads "2.1" with a decimal point whatever the system's language.
                // Text that is not a number gives 0, which hides the panels unless TipoCarga is 1,
                // and leaves the version to be asked again next time.
                version = QLocale::c().toDouble(info.ver_uPc.trimmed());
                // Kept in both places, because the test above reads the preferences when they
                // exist and the link otherwise. A version above 0 is not asked for again.
                link->vuPC = version;
                if (Preferences)
                    Preferences->vuPC = version;
            }
        }
        if (!self)
            return;
        show = version >= 2;
    }
    if (Preferences && Preferences->TipoCarga == 1)
        show = true;
    // Stored before the screen checks, so that the next call without a machine starts from this
    // answer alone.
    setProperty("panelsShown", show);
    PCategoria->setVisible(show && categoria);
    PFichero->setVisible(show && fichero);
}

void TFormMain::refreshUser()
{
    fillUserLabels(LabelUsuario, LabelPerfil);
    // Nobody is logged in at start: the label is where one logs in, so it
    // must show something to double-click.
    if (LabelUsuario->text().isEmpty())
        LabelUsuario->setText(Lng(QStringLiteral("CAPTION_LOGIN"), QStringLiteral("LOGIN")));
    // Hiding the button is not the only guard: AdministrarMouseDown tests the same right again.
    Administrar->setVisible(DM && Puede(*DM, Derecho::AdministrarPacientes));
}

// Resets the form each time the program shows it: panels, barcode hook, user and pharmacy labels,
// empty patient field with the focus, and a fresh category list.
void TFormMain::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Skipping them keeps what the user has typed or chosen.
    if (event->spontaneous())
        return;
    setPanelsVisibility();
    // Hooked on each show, since leaving for the users screen or the patient list removes the
    // hook.
    hookBarcodes(this, [this](const QString& code) { UI_OnGetBarcode(code); });
    refreshUser();
    fillPharmacyLabels(LabelOficina, LabelFarmacia);
    CopyR->setText(TextoNotaProducto());
    edtPaciente->clear();
    edtPaciente->setFocus();
    edtCategoria->clear();
    m_categorias.clear();
    if (DM) {
        // The combo box is filled in the order of m_categorias, so a combo index is also an index
        // into that list. Label4MouseDown relies on this; sorting or filtering one of them alone
        // would open the wrong category.
        m_categorias = DM->Categorias_Carga();
        for (const TCodigos& c : m_categorias)
            edtCategoria->addItem(c.DESCRIPCION);
    }
    // A combo box selects the first item added to it. Resetting to -1 makes the user choose, and
    // Label4MouseDown ignores the button until then.
    edtCategoria->setCurrentIndex(-1);
}

// Return on the main keyboard and Enter on the keypad both start the search. Returning true stops
// the event there, so the watched widget does not handle it as well.
bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtPaciente && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BuscarMouseDown();
            return true;
        }
    }
    if (watched == LabelUsuario && event->type() == QEvent::MouseButtonDblClick) {
        LabelUsuarioDblClick();
        return true;
    }
    return TQorvForm::eventFilter(watched, event);
}

// Searches for the text in the field; SelectPaciente is handed over as the callback that picks
// from a list of patients. A status with a message is shown and ends the search, and any other
// status but Found ends it silently. Only a found patient is registered as current and has the
// menu opened.
void TFormMain::BuscarMouseDown()
{
    // Tested here as well as by disabling the widgets, because a scanned code reaches this method
    // without going through them.
    if (!DM || cargaEnCurso())
        return;
    const SearchResult r = BuscarPaciente(*DM, edtPaciente->text(), SearchOrigin::StartScreen,
                                          [](const MemTable& list) { return SelectPaciente(list); });
    // Written back before the warning is shown, so the field already holds the new text behind the
    // message.
    if (r.kind == 7)
        edtPaciente->setText(r.shownText);
    const QString warning = MensajeBusqueda(r.status);
    if (!warning.isEmpty()) {
        MensajeAviso(warning);
        return;
    }
    if (r.status != SearchStatus::Found)
        return;
    RegistrarPacienteActual(*DM);
    AbrirMenuPacienteActual();
}

void TFormMain::UI_OnGetBarcode(const QString& code)
{
    edtPaciente->setText(code);
    BuscarMouseDown();
}

// Hands the chosen category to the data module, then opens its screen. With the third entry
// chosen, index 2 takes the code from m_categorias.at(2). The data module owns the new object
// after the move, so c must not be used afterwards.
void TFormMain::Label4MouseDown()
{
    const int i = edtCategoria->currentIndex();
    if (i < 0 || i >= m_categorias.size() || !DM)
        return;
    auto c = std::make_unique<TCategoria>();
    c->id = m_categorias.at(i).CODIGO;
    c->descripcion = edtCategoria->currentText();
    DM->setCategoria(std::move(c));
    openScreen(QStringLiteral("FormCategoria"));
}

void TFormMain::LFicheroMouseDown()
{
    openScreenWith(QStringLiteral("FCargasFichero"), {{QStringLiteral("title"), windowTitle()}});
}

// Logs in another user, or opens the users screen while no administrator exists. Result 1 from
// ShowLogin refreshes the labels; result 0 shows the error only if the current user differs from
// the one before.
void TFormMain::LabelUsuarioDblClick()
{
    if (!DM)
        return;
    // A new installation has no pharmacist to log in as: the users screen,
    // which lets the first administrator be created, comes instead.
    if (!administratorExists() && screenAvailable(screenname::Users)) {
        // Users made before any pharmacist (assistants only) cannot
        // administer: say what is missing before the users screen opens.
        const QString needed = pharmacistNeededMessage();
        if (!needed.isEmpty())
            MensajeAviso(needed);
        unhookBarcodes(this);
        openScreen(screenname::Users);
        return;
    }
    // Upper case on both sides, so a difference in letter case alone does not count as another
    // user. With nobody logged in the name is empty.
    const QString before = DM->Usuario() ? DM->Usuario()->Usuario.toUpper() : QString();
    const int r = ShowLogin(this);
    if (r == 1) {
        refreshUser();
    } else if (r == 0) {
        const QString now = DM->Usuario() ? DM->Usuario()->Usuario.toUpper() : QString();
        if (now != before)
            MensajeError(Lng(QStringLiteral("ERR_USUARIO_NO_AUTORIZADO"),
                             QStringLiteral("No estás autorizado a usar esta aplicacion.")));
        // A cancelled login keeps the failures counted so far, as the users
        // screen's does: resetting them would let cancel-and-retry get round
        // the lock-out.
    }
}

void TFormMain::AdministrarMouseDown()
{
    if (!DM || !Puede(*DM, Derecho::AdministrarPacientes) || cargaEnCurso())
        return;
    // From here on scans no longer land in this form's field; showEvent hooks the reader again on
    // return.
    unhookBarcodes(this);
    MostrarPacientes();
}

TFormMain* MostrarInicio()
{
    return AbrirFormulario<TFormMain>(FCargasFichero(), 0);
}

} // namespace qorv

#include "moc_StartScreen.cpp"
