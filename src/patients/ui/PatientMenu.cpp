/*
 * Builds the menu of one patient: a header with user and pharmacy, a card with the patient's
 * reference and name, and a row of buttons that open the screens for that patient. The constructor
 * creates and wires the widgets, while the texts come later: showEvent fills the user, pharmacy
 * and footer labels, and AbrirMenuPacienteActual fills the card from DM's current patient. The
 * buttons pass no patient to the screens they open. Button visibility is worked out both at
 * construction and on show, from whether each target screen is available.
 */
#include "patients/ui/PatientMenu.h"

#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "data/DataModule.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/StartScreen.h"
#include "settings/Preferences.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qorv {
namespace {

// The font is copied, changed and set back because a widget's font can't be edited in place. The
// size is in pixels, so it doesn't scale with the screen's point size.
QLabel* headerLabel(QWidget* parent, const char* name, int px, bool bold)
{
    auto* l = namedWidget<QLabel>(parent, name);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

} // namespace

TFormPaciente::TFormPaciente(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormPaciente"));
    setWindowTitle(QStringLiteral("PACIENTE"));
    // The selector matches the object name set above, which keeps the background off the child
    // widgets; renaming the form means changing both.
    setStyleSheet(QStringLiteral("#FormPaciente { background: #f3f5f9; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(32, 20, 32, 12);
    root->setSpacing(18);

    auto* top = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    LabelUsuario = headerLabel(this, "LabelUsuario", 16, true);
    LabelPerfil = headerLabel(this, "LabelPerfil", 12, false);
    who->addWidget(LabelUsuario);
    who->addWidget(LabelPerfil);
    top->addLayout(who);
    top->addStretch(1);
    Volver = menuButton(this, "Volver", QStringLiteral("VOLVER"));
    top->addWidget(Volver);
    top->addSpacing(24);
    auto* pharmacy = new QVBoxLayout;
    LabelFarmacia = headerLabel(this, "LabelFarmacia", 16, true);
    LabelOficina = headerLabel(this, "LabelOficina", 12, false);
    LabelFarmacia->setAlignment(Qt::AlignRight);
    LabelOficina->setAlignment(Qt::AlignRight);
    pharmacy->addWidget(LabelFarmacia);
    pharmacy->addWidget(LabelOficina);
    top->addLayout(pharmacy);
    root->addLayout(top);

    auto* card = namedWidget<QFrame>(this, "PPaciente");
    card->setStyleSheet(
        QStringLiteral("#PPaciente { background: white; border: 1px solid #d5dbe6; border-radius: 12px; }"));
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(28, 22, 28, 22);
    refPaciente = headerLabel(card, "refPaciente", 30, true);
    Paciente = headerLabel(card, "Paciente", 22, false);
    cl->addWidget(refPaciente);
    cl->addWidget(Paciente);
    root->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    Ficha = menuButton(this, "Ficha", QStringLiteral("FICHA"));
    Tratamiento = menuButton(this, "Tratamiento", QStringLiteral("TRATAMIENTO"));
    Carga = menuButton(this, "Carga", QStringLiteral("CARGA"));
    Label2 = menuButton(this, "Label2", QStringLiteral("VALIDACION"));
    Entrega = menuButton(this, "Entrega", QStringLiteral("ENTREGA"));
    Retorno = menuButton(this, "Retorno", QStringLiteral("RETORNO"));
    Label1 = menuButton(this, "Label1", QStringLiteral("ADHERENCIA"));
    // The list order is the order on screen, left to right. Volver stays out of it because it sits
    // in the header.
    for (QPushButton* b : {Ficha, Tratamiento, Carga, Label2, Entrega, Retorno, Label1}) {
        b->setMinimumHeight(72);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    root->addStretch(1);
    CopyR = headerLabel(this, "CopyR", 11, false);
    QFont cf = CopyR->font();
    // Setting a point size replaces the 11 pixels given to headerLabel, so 8 points is what
    // counts.
    cf.setPointSize(8);
    CopyR->setFont(cf);
    CopyR->setAlignment(Qt::AlignCenter);
    root->addWidget(CopyR);

    // The buttons act on pressed, so a screen opens when the mouse goes down, not on release.
    connect(Ficha, &QPushButton::pressed, this, [] { openScreen(screenname::PatientRecord); });
    connect(Tratamiento, &QPushButton::pressed, this, [] { openScreen(QStringLiteral("FormPacienteTratamiento")); });
    connect(Carga, &QPushButton::pressed, this, &TFormPaciente::CargaClick);
    connect(Label2, &QPushButton::pressed, this, [] { openScreen(QStringLiteral("DlgEntregaBlisterValidacion")); });
    connect(Entrega, &QPushButton::pressed, this, [] { openScreen(QStringLiteral("DlgEntregaBlister")); });
    connect(Retorno, &QPushButton::pressed, this, &TFormPaciente::RetornoClick);
    connect(Label1, &QPushButton::pressed, this, [] { openScreen(QStringLiteral("PacienteCumplimiento")); });
    connect(Volver, &QPushButton::pressed, this, [] { MostrarInicio(); });
    formCreated();
    // Needs every button to exist already, since it uses their pointers without a check.
    offerButtons();
}

// Ficha and Volver are not touched here, so they stay visible whatever screens are available.
void TFormPaciente::offerButtons()
{
    const bool usa = Preferences && Preferences->Pais == QLatin1String("9");
    Tratamiento->setVisible(screenAvailable(QStringLiteral("FormPacienteTratamiento")));
    // Must choose the screen by the same test as CargaClick, or the button could show for one
    // screen and open another. Without Preferences both fall back to FormPacienteCarga.
    Carga->setVisible(
        screenAvailable(usa ? QStringLiteral("FormCategoriaCargaPaciente") : QStringLiteral("FormPacienteCarga")));
    Label2->setVisible(screenAvailable(QStringLiteral("DlgEntregaBlisterValidacion")));
    Entrega->setVisible(screenAvailable(QStringLiteral("DlgEntregaBlister")));
    Retorno->setVisible(screenAvailable(QStringLiteral("FormPacienteRetorno")));
    Label1->setVisible(screenAvailable(QStringLiteral("PacienteCumplimiento")));
}

void TFormPaciente::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only shows made by the program refresh the labels and buttons.
    if (event->spontaneous())
        return;
    fillUserLabels(LabelUsuario, LabelPerfil);
    fillPharmacyLabels(LabelOficina, LabelFarmacia);
    CopyR->setText(TextoNotaProducto());
    offerButtons();
}

void TFormPaciente::CargaClick()
{
    // In the U.S.A. the category load screen works for the current patient.
    const bool usa = Preferences && Preferences->Pais == QLatin1String("9");
    openScreen(usa ? QStringLiteral("FormCategoriaCargaPaciente") : QStringLiteral("FormPacienteCarga"));
}

// Opens the return screen only if the patient has at least one load that counts; with no current
// patient it does nothing and gives no message.
void TFormPaciente::RetornoClick()
{
    if (!DM || !DM->Paciente())
        return;
    // The NULL test is needed because in SQL NULL <> 9 is not true, and such rows would drop out.
    // With loads in Estado NULL, 3 and 9 the count is 2. A result that can't be read as a number
    // becomes 0 and is refused like having no loads.
    const int loads = DM->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p AND "
                                                    "(Estado IS NULL OR Estado <> 9)"),
                                     {{QStringLiteral("p"), DM->Paciente()->id}})
                          .toInt();
    if (loads == 0) {
        MensajeError(Lng(QStringLiteral("WRN_PACIENTE_SIN_CARGA_RETORNO"),
                         QStringLiteral("El paciente no tiene recargas que retornar")));
        return;
    }
    openScreen(QStringLiteral("FormPacienteRetorno"));
}

TFormPaciente* AbrirMenuPacienteActual()
{
    auto* menu = AbrirFormulario<TFormPaciente>(FCargasFichero(), 0);
    // Without a current patient both card labels keep the text they had, and the menu is still
    // opened and returned.
    if (DM && DM->Paciente()) {
        menu->refPaciente->setText(DM->pacienteValue(QStringLiteral("refPaciente")).toString());
        menu->Paciente->setText(DM->pacienteValue(QStringLiteral("Nombre")).toString());
    }
    return menu;
}

} // namespace qorv

#include "moc_PatientMenu.cpp"
