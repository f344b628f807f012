#pragma once
// The controls of a binding table (app/SettingsForm.h) on a page: each
// control is made under its design name with its caption, and read and
// set through its value text.
#include "app/SettingsForm.h"

#include <QWidget>

#include <vector>

class QFormLayout;

namespace qorv {

// Makes the control of `b` in `parent`, adds it with its caption to `form`
// and returns it.
QWidget* makeSettingControl(const SettingBinding& b, QWidget* parent, QFormLayout* form);

// The value text of a control made by makeSettingControl.
QString settingControlValue(const QWidget* control);
void setSettingControlValue(QWidget* control, const QString& value);

// The values of every binding's control found under `root`.
SettingValues settingControlValues(const QWidget* root, const std::vector<SettingBinding>& bindings);
void setSettingControlValues(QWidget* root, const std::vector<SettingBinding>& bindings, const SettingValues& values);

} // namespace qorv
