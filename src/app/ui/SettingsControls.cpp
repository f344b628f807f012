/*
 * Turns rows of the binding table into widgets and carries their values to and from text. Each
 * widget is made by the kind of its binding, and two kinds leave a dynamic property on it; reading
 * and writing later go by widget class and those properties, without the binding. Whole pages are
 * read and set by looking up object names under a root. The remaining functions save the shared
 * Preferences with a way back on failure, and hand the maintenance login to the machine link.
 */
#include "app/ui/SettingsControls.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "base/Log.h"
#include "machine/DispenserTcp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace qorv {

QWidget* makeSettingControl(const SettingBinding& b, QWidget* parent, QFormLayout* form)
{
    const QString caption = QString::fromUtf8(b.caption);
    QWidget* w = nullptr;
    switch (b.kind) {
    case SettingKind::Check: {
        auto* c = namedWidget<QCheckBox>(parent, b.control, caption);
        form->addRow(QString(), c);
        // The caption is on the box itself, so a check box gets no separate "L_" label and leaves
        // before the common end.
        return c;
    }
    case SettingKind::Choice: {
        auto* c = namedWidget<QComboBox>(parent, b.control);
        // The stored value is the index, so the order of the choices is part of the stored data: a
        // choice put in the middle would shift the meaning of those after it.
        c->addItems(b.choices);
        w = c;
        break;
    }
    case SettingKind::Listed: {
        auto* c = namedWidget<QComboBox>(parent, b.control);
        // Marks the list as stored by its text, because its entries vary from one installation to
        // another.
        c->setProperty("listed", true);
        markDataField(c);
        w = c;
        break;
    }
    case SettingKind::Memo: {
        auto* e = namedWidget<QPlainTextEdit>(parent, b.control);
        e->setFixedHeight(64);
        w = e;
        break;
    }
    case SettingKind::Secret: {
        auto* e = namedWidget<QLineEdit>(parent, b.control);
        // Never shown in the clear; the stored value stays when untouched.
        e->setEchoMode(QLineEdit::Password);
        w = e;
        break;
    }
    case SettingKind::Iban: {
        auto* e = namedWidget<QLineEdit>(parent, b.control);
        e->setInputMask(QLatin1String(kIbanMask));
        e->setProperty("iban", true);
        w = e;
        break;
    }
    case SettingKind::Text:
    case SettingKind::Integer:
        w = namedWidget<QLineEdit>(parent, b.control);
        break;
    }
    auto* label = new QLabel(caption, parent);
    // The name "L_" plus the control's name lets a screen hide the caption together with its
    // control.
    label->setObjectName(QLatin1String("L_") + QLatin1String(b.control));
    form->addRow(label, w);
    return w;
}

QString settingControlValue(const QWidget* control)
{
    if (auto* c = qobject_cast<const QCheckBox*>(control))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* c = qobject_cast<const QComboBox*>(control)) {
        if (c->property("listed").toBool())
            return c->currentText();
        // A list with nothing selected gives "-1".
        return QString::number(c->currentIndex());
    }
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return e->property("iban").toBool() ? ibanSinBlancos(e->text()) : e->text();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(control))
        return e->toPlainText();
    return {};
}

void setSettingControlValue(QWidget* control, const QString& value)
{
    if (auto* c = qobject_cast<QCheckBox*>(control)) {
        c->setChecked(value == QLatin1String("1"));
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        if (list->property("listed").toBool()) {
            // With entries A and B and the stored value C, findText gives -1, C is appended and
            // index 2 selected. An empty value stays at -1 and selects nothing.
            int i = list->findText(value);
            if (i < 0 && !value.isEmpty()) {
                // A stored value the list no longer offers stays visible.
                list->addItem(value);
                i = list->count() - 1;
            }
            list->setCurrentIndex(i);
        } else {
            // Text that is no number counts as 0, so an empty or missing value selects the first
            // choice.
            list->setCurrentIndex(value.toInt());
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->setText(value);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        memo->setPlainText(value);
    }
}

SettingValues settingControlValues(const QWidget* root, const std::vector<SettingBinding>& bindings)
{
    SettingValues v;
    for (const SettingBinding& b : bindings) {
        if (auto* w = root->findChild<QWidget*>(QLatin1String(b.control)))
            v.insert(QLatin1String(b.control), settingControlValue(w));
    }
    return v;
}

void setSettingControlValues(QWidget* root, const std::vector<SettingBinding>& bindings, const SettingValues& values)
{
    // A binding without an entry in the values gets empty text, which clears its field or box; the
    // values should therefore cover every binding under the root.
    for (const SettingBinding& b : bindings) {
        if (auto* w = root->findChild<QWidget*>(QLatin1String(b.control)))
            setSettingControlValue(w, values.value(QLatin1String(b.control)));
    }
}

// The snapshot has to be taken before the caller changes the preferences, or a failed save has
// nothing older to go back to.
bool GuardarPreferencias(const TPreferences::Snapshot& before)
{
    if (!Preferences)
        return false;
    if (SavePreferences())
        return true;
    // Asked before restoring: after a refusal the preferences already hold the stored state, and
    // the older snapshot would overwrite it.
    if (Preferences->lastSaveRefused()) {
        // Nothing was written and the preferences hold what is stored.
        MensajeAviso(PreferenciasCambiadasFueraTexto());
        return false;
    }
    Preferences->restore(before);
    LogWrite(QStringLiteral(": ERROR: PREFERENCIAS: the preferences could not be written to the database"));
    MostrarError(Lng(QStringLiteral("ERR_GUARDAR_PREFERENCIAS"),
                     QStringLiteral("NO SE HAN PODIDO GUARDAR LAS PREFERENCIAS: LA BASE DE DATOS NO LAS ADMITE")));
    return false;
}

void AplicarPreferenciasEnlace(TDispenserTCP* machine)
{
    if (machine && Preferences)
        machine->setMaintenanceLogin(Preferences->Qorvftpuser, Preferences->Qorvftppasswd);
}

} // namespace qorv
