/*
 * Runs one dialog for both adding and editing a user. The mode lives in modeNew, editId and
 * editRead: prepareNew or prepareEdit sets them together with the fields, and AceptarClick reads
 * them back to decide how to validate and what to hand to saveUser. The right to manage users is
 * checked before the dialog is built and again when it is accepted. A failed check or save leaves
 * the dialog open, except when the edited user can no longer be found, which closes it as
 * rejected.
 */
#include "app/ui/UserDialog.h"

#include "app/ui/LoginDialog.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"
#include "settings/Seguridad.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qorv {
TDlgUsuario::TDlgUsuario(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgUsuario"));
    // Its title names a new user or the one edited: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    setWindowTitle(QStringLiteral("NUEVO USUARIO"));

    auto line = [this](const char* name, int maxLength) {
        auto* e = namedWidget<QLineEdit>(this, name);
        e->setMaxLength(maxLength);
        return e;
    };
    auto label = [this](const char* name, const QString& text) { return namedWidget<QLabel>(this, name, text); };
    auto yesNo = [this](const char* name) {
        auto* c = namedWidget<QComboBox>(this, name);
        c->addItems({QStringLiteral("NO"), QStringLiteral("SI")});
        return c;
    };
    edtUsuario = line("edtUsuario", 50);
    edtNombre = line("edtNombre", 50);
    ComboBoxPerfil = namedWidget<QComboBox>(this, "ComboBoxPerfil");
    edtClave = line("edtClave", 100);
    edtClave->setEchoMode(QLineEdit::Password);
    edtConfirmarClave = line("edtConfirmarClave", 100);
    edtConfirmarClave->setEchoMode(QLineEdit::Password);
    lblClaveSinCambio = label("lblClaveSinCambio", QStringLiteral("DEJE LA CONTRASEÑA EN BLANCO PARA NO CAMBIARLA"));
    iLOCK = yesNo("iLOCK");
    IACTIV = yesNo("IACTIV");
    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));

    auto* form = new QFormLayout;
    form->addRow(label("lblUsuario", QStringLiteral("USUARIO")), edtUsuario);
    form->addRow(label("lblNombre", QStringLiteral("NOMBRE COMPLETO")), edtNombre);
    form->addRow(label("lblPerfil", QStringLiteral("PERFIL")), ComboBoxPerfil);
    form->addRow(label("lblClave", QStringLiteral("CONTRASEÑA")), edtClave);
    form->addRow(label("lblConfirmarClave", QStringLiteral("CONFIRMAR CONTRASEÑA")), edtConfirmarClave);
    form->addRow(lblClaveSinCambio);
    form->addRow(label("lblLock", QStringLiteral("CUENTA BLOQUEDA")), iLOCK);
    form->addRow(label("lblActiv", QStringLiteral("USUARIO ACTIVO")), IACTIV);
    edtUsuario->setMinimumWidth(260);
    layOutForm(form, {Aceptar});

    formCreated();
    if (DM) {
        // The position in this list is what gets stored: prepareEdit uses idPerfil as the combo
        // index and AceptarClick saves the index as idPerfil. The names must therefore be added in
        // table order, with none skipped or sorted.
        MemTable& perfiles = DM->Perfiles();
        for (int i = 0; i < perfiles.rowCount(); ++i)
            ComboBoxPerfil->addItem(perfiles.value(i, QStringLiteral("Nombre")).toString());
    }
    connect(Aceptar, &QPushButton::clicked, this, &TDlgUsuario::AceptarClick);
    // A dialog starts out in new mode; prepareEdit has to follow for an edit.
    prepareNew();
}

void TDlgUsuario::prepareNew()
{
    modeNew = true;
    editId = 0;
    editRead.reset();
    setWindowTitle(Lng(QStringLiteral("CAPTION_NUEVO_USUARIO"), QStringLiteral("NUEVO USUARIO")));
    edtUsuario->clear();
    edtNombre->clear();
    edtClave->clear();
    edtConfirmarClave->clear();
    ComboBoxPerfil->setCurrentIndex(ComboBoxPerfil->count() > 0 ? 0 : -1);
    // Index 0 is NO and 1 is SI in both combos, so a new user starts unlocked and active.
    iLOCK->setCurrentIndex(0);
    IACTIV->setCurrentIndex(1);
    lblClaveSinCambio->setVisible(false);
}

bool TDlgUsuario::prepareEdit(int id)
{
    // The row is read before anything is touched, so an id that is not found leaves the mode and
    // the fields as they were.
    const auto u = userById(id);
    if (!u)
        return false;
    modeNew = false;
    editId = id;
    // The row as read is kept and goes back with the save, next to the new values.
    editRead = u;
    setWindowTitle(Lng(QStringLiteral("CAPTION_EDITAR_USUARIO"), QStringLiteral("EDITAR USUARIO")));
    edtUsuario->setText(u->username);
    edtNombre->setText(u->nombre);
    // An idPerfil outside the list selects nothing: with three profiles, 0 to 2 are shown and 3
    // gives an empty combo.
    ComboBoxPerfil->setCurrentIndex(u->idPerfil >= 0 && u->idPerfil < ComboBoxPerfil->count() ? u->idPerfil : -1);
    edtClave->clear();
    edtConfirmarClave->clear();
    iLOCK->setCurrentIndex(u->iLock == 1 ? 1 : 0);
    IACTIV->setCurrentIndex(u->activo ? 1 : 0);
    lblClaveSinCambio->setVisible(true);
    return true;
}

void TDlgUsuario::AceptarClick()
{
    if (!requireUserManager())
        return;
    TSeguridad* s = policyObject();
    if (!s)
        return;
    // The policy is read again just before validating, so the entry is judged by the rules stored
    // now and not by those loaded earlier.
    s->ReadStoredPolicy();
    const UserEntry d{edtUsuario->text(), edtNombre->text(), edtClave->text(), edtConfirmarClave->text()};
    QString msg;
    if (!ValidarDatosUsuario(d, modeNew, s, &msg)) {
        MensajeError(msg);
        return;
    }
    UserSave save;
    save.username = d.usuario;
    save.nombre = d.nombre;
    save.idPerfil = ComboBoxPerfil->currentIndex();
    save.iLock = iLOCK->currentIndex();
    save.iActiv = IACTIV->currentIndex();
    // When editing, an empty password field leaves newPassword unset, which is how the stored one
    // is kept. A new user's entry is always passed on.
    if (modeNew || !d.clave.isEmpty())
        save.newPassword = d.clave;
    save.sourceId = editId;
    save.read = editRead;
    try {
        saveUser(save, *s);
    } catch (const UserChangedElsewhere& e) {
        // Nothing written: the user is shown as stored now.
        MensajeAviso(QString::fromStdString(e.what()));
        // Reloading replaces what was typed and renews editRead, so the next accept starts from
        // the row as it now stands. The dialog closes only if the user is gone.
        if (!prepareEdit(editId))
            reject();
        return;
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return;
    }
    // Reached only after a successful save; after an error the typed passwords stay, so that the
    // entry can be corrected and sent again.
    edtClave->clear();
    edtConfirmarClave->clear();
    QApplication::processEvents();
    accept();
}

int ShowUsuarioNuevo(QWidget* parent)
{
    if (!requireUserManager())
        return 0;
    TDlgUsuario dlg(parent);
    dlg.prepareNew();
    return dlg.exec();
}

int ShowUsuarioEditar(int idUsuario, QWidget* parent)
{
    if (!requireUserManager())
        return 0;
    TDlgUsuario dlg(parent);
    // 0 is also QDialog::Rejected, so a caller that tests for Accepted treats a missing user like
    // a cancelled dialog.
    if (!dlg.prepareEdit(idUsuario))
        return 0;
    return dlg.exec();
}

} // namespace qorv

#include "moc_UserDialog.cpp"
