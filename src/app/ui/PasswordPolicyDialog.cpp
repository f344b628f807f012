/*
 * Shows the password policy in a modal dialog and saves it through the TSeguridad object that
 * policyObject() returns. showPolicy() copies that object into the fields when the dialog shows.
 * GuardarClick() converts the entries, sets them on the object and saves it; if saving fails, the
 * object goes back to the stored policy and the dialog stays open.
 */
#include "app/ui/PasswordPolicyDialog.h"

#include "app/ui/LoginDialog.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/RowEdit.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"
#include "settings/Seguridad.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {
TDlgSegurSettings::TDlgSegurSettings(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgSegurSettings"));
    setWindowTitle(QStringLiteral("Parametros Seguridad"));

    auto* lActiv = namedWidget<QLabel>(this, "lblIactivSeg", QStringLiteral("SEGURIDAD ACTIVADA"));
    IactivSeg = namedWidget<QComboBox>(this, "IactivSeg");
    IactivSeg->addItems({QStringLiteral("No"), QStringLiteral("Si")});

    Psegur = namedWidget<QWidget>(this, "Psegur");
    auto* form = new QFormLayout(Psegur);
    auto edit = [this](const char* name) {
        auto* e = namedWidget<QLineEdit>(Psegur, name);
        // Nine characters keep every number inside an int: 999999999 is below the limit of
        // 2147483647, so a conversion cannot fail because a number is too large.
        e->setMaxLength(9);
        return e;
    };
    auto label = [this](const char* name, const QString& text) { return namedWidget<QLabel>(Psegur, name, text); };
    IntentosPermitidos = edit("IntentosPermitidos");
    NValid = edit("NValid");
    TValid = namedWidget<QComboBox>(Psegur, "TValid");
    // The position in this list is the value kept in tValid, from 0 for Ilimitado to 3 for Años.
    // Reordering the entries would change the meaning of policies already stored.
    TValid->addItems(
        {QStringLiteral("Ilimitado"), QStringLiteral("Dias"), QStringLiteral("Meses"), QStringLiteral("Años")});
    MinPass = edit("MinPass");
    HistPass = edit("HistPass");
    auto* validez = new QHBoxLayout;
    validez->addWidget(NValid);
    validez->addWidget(TValid);
    form->addRow(label("lblIntentos", QStringLiteral("Nº MAXIMO DE FALLOS")), IntentosPermitidos);
    form->addRow(label("lblCaducidad", QStringLiteral("TIEMPO CADUCIDAD CONTRASEÑA")), validez);
    form->addRow(label("lblMinPass", QStringLiteral("LONGITUD MINIMA CONTRASEÑA")), MinPass);
    form->addRow(label("lblHistPass", QStringLiteral("HISTORICO DE CONTRASEÑAS")), HistPass);

    btnGuardar = formButton("btnGuardar", QStringLiteral("GUARDAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));

    auto* top = new QHBoxLayout;
    top->addWidget(lActiv);
    top->addWidget(IactivSeg);
    top->addStretch();
    auto* fields = new QVBoxLayout;
    fields->addLayout(top);
    fields->addWidget(Psegur);
    layOutForm(fields, {btnGuardar, btnCancelar});

    formCreated();
    // Index 1 is "Si", the only choice that leaves the fields usable. The signal comes only when
    // the index changes, so showPolicy() also sets the state itself.
    connect(IactivSeg, &QComboBox::currentIndexChanged, this, [this](int index) { Psegur->setEnabled(index == 1); });
    connect(btnGuardar, &QPushButton::clicked, this, &TDlgSegurSettings::GuardarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgSegurSettings::showEvent(QShowEvent* event)
{
    showPolicy();
    TQorvDlgForm::showEvent(event);
}

// Reads the stored policy again before filling the fields, so they do not show values left from
// earlier in the run. Without a policy object the fields keep what they hold.
void TDlgSegurSettings::showPolicy()
{
    if (TSeguridad* s = policyObject()) {
        s->ReadStoredPolicy();
        IntentosPermitidos->setText(QString::number(s->NmaxFallos));
        NValid->setText(QString::number(s->nValid));
        TValid->setCurrentIndex(s->tValid);
        MinPass->setText(QString::number(s->Minpass));
        HistPass->setText(QString::number(s->Histpass));
        IactivSeg->setCurrentIndex(s->IactivSeg == 1 ? 1 : 0);
    }
    // Needed when the index did not change and no signal came: with the policy off, the list is
    // already at 0 on the first show, and the fields would stay enabled.
    Psegur->setEnabled(IactivSeg->currentIndex() == 1);
}

void TDlgSegurSettings::GuardarClick()
{
    TSeguridad* s = policyObject();
    if (!s)
        return;
    // Asked here as well as in ShowSegurSettings(), because the dialog can also be created and
    // shown without that function.
    if (!requireUserManager())
        return;
    // Every entry is converted before any is taken, so that a bad entry
    // leaves the policy exactly as it was.
    int values[4] = {};
    // The setters below rely on this order: values[0] is the number of failures, values[1] the
    // validity, values[2] the minimum length and values[3] the history. Spaces around a number are
    // ignored, but an empty field does not convert and stops the save.
    QLineEdit* edits[4] = {IntentosPermitidos, NValid, MinPass, HistPass};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = edits[i]->text().trimmed().toInt(&ok);
        if (!ok) {
            edits[i]->setFocus();
            MensajeError(
                Lng(QStringLiteral("ERR_VALOR_ENTERO_NO_VALIDO"), QStringLiteral("'%1' no es un valor entero valido"))
                    .arg(edits[i]->text()));
            return;
        }
    }
    // Must be taken before the setters, which change the policy object before anything is saved;
    // the general error branch parses this text back.
    const QString before = s->ParamSegText();
    s->SetNmaxFallos(values[0]);
    s->SetnValid(values[1]);
    s->SettValid(TValid->currentIndex());
    s->SetMinpass(values[2]);
    s->SetHistpass(values[3]);
    s->SetIactivSeg(IactivSeg->currentIndex());
    try {
        s->SaveToDB();
    } catch (const RowEditRefused& e) {
        // Changed at another workstation meanwhile: the policy object holds
        // the stored settings, and the dialog shows them.
        showPolicy();
        MensajeAviso(e.message());
        return;
    } catch (const std::exception& e) {
        s->ParseParamSeg(before); // the run keeps the policy that is stored
        // The typed entries stay in the fields for another try.
        AppException(QString::fromUtf8(e.what()));
        return;
    }
    // simplified() turns line breaks and runs of spaces into single spaces, so the policy takes
    // one line in the log.
    LogWrite(QStringLiteral("SEGURIDAD: parametros guardados: ") + s->ParamSegText().simplified());
    accept();
}

int ShowSegurSettings(QWidget* parent)
{
    if (!requireUserManager())
        return 0;
    TDlgSegurSettings dlg(parent);
    return dlg.exec();
}

} // namespace qorv

#include "moc_PasswordPolicyDialog.cpp"
