/*
 * Lets an administrator edit four adherence settings in a small form. The boxes start from the
 * global adherence values; on accept their texts are parsed together, and only a complete valid
 * set is passed on to be saved. A wrong entry or a refused save keeps the dialog open, so an
 * accepted result means that neither happened.
 */
#include "validation/ui/DlgCumplimientoParam.h"

#include "settings/Preferences.h"

#include "app/ui/MessageDialogs.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "validation/Adherence.h"
#include "validation/ui/AdherenceUi.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <tuple>

namespace qorv {

TDlgCumplimientoParam::TDlgCumplimientoParam(TDM& dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DlgCumplimientoParam"));
    setWindowTitle(QStringLiteral("Parametros Cumplimiento"));
    auto* grid = new QGridLayout;
    const TAdherencia& a = AdherenciaGlobal();
    Por_cumpli_paciente = namedWidget<QLineEdit>(this, "Por_cumpli_paciente", QString::number(a.Por_cumpli_paciente));
    Por_cumpli_blister = namedWidget<QLineEdit>(this, "Por_cumpli_blister", QString::number(a.Por_cumpli_blister));
    Num_blister_paciente = namedWidget<QLineEdit>(this, "Num_blister_paciente",
                                                  QString::number(a.Num_blister_paciente));
    Min_Toma_permitida = namedWidget<QLineEdit>(this, "Min_Toma_permitida", QString::number(a.Min_Toma_permitida));
    int row = 0;
    // The tuples run in row order, top to bottom. The row number goes up only when the box is
    // placed, so a label and its box share a row.
    for (auto [name, caption, box] : {std::tuple{"L1", "%  CUMPLIMIENTO DEL PACIENTE", Por_cumpli_paciente},
                                      std::tuple{"L2", "%  CUMPLIMIENTO BLISTER", Por_cumpli_blister},
                                      std::tuple{"L3", "Nº BLISTERS POR PACIENTE", Num_blister_paciente},
                                      std::tuple{"L4", "TIEMPO TOMA PERMITIDA", Min_Toma_permitida}}) {
        box->setMaxLength(6);
        // The captions are plain char literals and one holds a non-ASCII character, hence the
        // explicit UTF-8 decoding.
        auto* label = namedWidget<QLabel>(this, name, QString::fromUtf8(caption));
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row++, 1);
    }
    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = formButton("Label1", QStringLiteral("CANCELAR"));
    layOutForm(grid, {Aceptar, Cancelar});
    connect(Aceptar, &QPushButton::clicked, this, &TDlgCumplimientoParam::AceptarClick);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

void TDlgCumplimientoParam::AceptarClick()
{
    // The right is tested again here, at the moment of writing, since the dialog can also be built
    // without going through ShowDlgCumplimientoParam.
    if (!m_dm.Usuario_isAdmin()) {
        MensajeAviso(TextoNoAutorizado(Derecho::GestionarUsuarios));
        return;
    }
    QString wrong;
    // The texts are passed by position, so this order has to stay as the parser expects it.
    const auto settings = LeerParametrosAdherencia({Por_cumpli_paciente->text(), Por_cumpli_blister->text(),
                                                    Num_blister_paciente->text(), Min_Toma_permitida->text()},
                                                   &wrong);
    if (!settings) {
        // On failure, wrong names the box at fault and is looked up as an object name, so the
        // names given in the constructor must match those the parser reports. If no box matches,
        // the pointer is null and the focus stays where it is.
        auto* box = findChild<QLineEdit*>(wrong);
        MensajeError(datoIncorrecto(this, box));
        if (box)
            box->setFocus();
        return;
    }
    if (!GuardarParametrosAdherencia(m_dm, *settings) && Preferences && Preferences->lastSaveRefused()) {
        // Nothing was written: the dialog shows the settings as stored.
        MensajeAviso(PreferenciasCambiadasFueraTexto());
        // The typed values are replaced, so the user has to enter the changes again before another
        // try.
        Por_cumpli_paciente->setText(QString::number(Preferences->Por_cumpli_paciente));
        Por_cumpli_blister->setText(QString::number(Preferences->Por_cumpli_blister));
        Num_blister_paciente->setText(QString::number(Preferences->Num_blister_paciente));
        Min_Toma_permitida->setText(QString::number(Preferences->Min_Toma_permitida));
        return;
    }
    accept();
}

bool ShowDlgCumplimientoParam(TDM& dm, QWidget* parent)
{
    // Tested before the dialog is built, so a user without the right gets the notice and never
    // sees the values.
    if (!dm.Usuario_isAdmin()) {
        MensajeAviso(TextoNoAutorizado(Derecho::GestionarUsuarios));
        return false;
    }
    TDlgCumplimientoParam dlg(dm, parent);
    return dlg.exec() == QDialog::Accepted;
}

} // namespace qorv

#include "moc_DlgCumplimientoParam.cpp"
