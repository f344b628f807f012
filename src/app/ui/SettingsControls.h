#pragma once
// The controls of a binding table (app/SettingsForm.h) on a page: each
// control is made under its design name with its caption, and read and
// set through its value text.
#include "settings/Preferences.h"
#include "settings/SettingsForm.h"

#include <QWidget>

#include <vector>

class QFormLayout;

namespace qorv {

class TDispenserTCP;

// Makes the control of `b` in `parent`, adds it with its caption to `form`
// and returns it.
QWidget* makeSettingControl(const SettingBinding& b, QWidget* parent, QFormLayout* form);

// The value text of a control made by makeSettingControl.
QString settingControlValue(const QWidget* control);
void setSettingControlValue(QWidget* control, const QString& value);

// The values of every binding's control found under `root`.
SettingValues settingControlValues(const QWidget* root, const std::vector<SettingBinding>& bindings);
void setSettingControlValues(QWidget* root, const std::vector<SettingBinding>& bindings, const SettingValues& values);

// Saves the preferences. When the database cannot be written the error is
// shown, the preferences in memory go back to `before` (what the database
// still holds) and the answer is false: the caller keeps its screen open
// with what was typed.
bool GuardarPreferencias(const TPreferences::Snapshot& before);

// After a save: the machine link works with the maintenance account the
// preferences now hold (the encipherment and key change only through the
// machine's own consent).
void AplicarPreferenciasEnlace(TDispenserTCP* machine);

} // namespace qorv
