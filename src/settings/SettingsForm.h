#pragma once
// What the settings screen and the preferences dialog edit, free of widgets:
// every control with the preference it shows, and the copy in both
// directions. A control's value travels as text: a check box "1" or "0", a
// choice list its index, an edit its text. The screens build their controls
// from these tables and hand the values back here; tests drive the same
// functions.
#include "settings/Preferences.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace qorv {

enum class SettingKind {
    Check, // check box: "1" / "0"
    Choice, // choice list: the index of `choices`
    Text, // one-line edit
    Memo, // several lines
    Integer, // one-line edit that must hold a whole number
    Secret, // password field: never shown in the clear
    Listed, // choice list filled at run time (printers, styles, templates): the text
    Iban, // bank account: typed through the IBAN mask, stored without blanks
};

// When a control's change reaches the database.
enum class SettingSave {
    WithTheRest, // when the screen is saved or left
    AtOnce, // as soon as it changes (the screen leaves the rest as it was)
};

struct SettingBinding {
    const char* page; // the page caption (the screens group the controls by it)
    const char* control; // the control's design name
    const char* key; // the preference key
    SettingKind kind;
    const char* caption; // the control's caption (its translation key is the control's path)
    QStringList choices = {};
    SettingSave save = SettingSave::WithTheRest;
};

// "NO", "SI": the choice list of a flag.
const QStringList& noSiChoices();

// The countries the pharmacy may choose (index = the preference Pais), the
// same list as the first-run dialog offers.
const QStringList& countryNames();

// The settings screen's language list, in the machine's order, and the
// program language each entry names (index of the translation list).
const QStringList& machineLanguageNames();
int programLanguageOfMachineEntry(int entry);
// The entry that shows a program language; -1 when none does.
int machineEntryOfProgramLanguage(int language);

// The controls of the settings screen that are copied to the preferences
// when it is left (the offsets of the readings apart, see SettingsForm).
const std::vector<SettingBinding>& settingsScreenBindings();
// The controls of the preferences dialog.
const std::vector<SettingBinding>& preferencesDialogBindings();

using SettingValues = QMap<QString, QString>; // control name -> value text

// The control value of a binding from the preferences.
QString settingValueFrom(const TPreferences& prefs, const SettingBinding& b);
// Whether the value differs from the preference.
bool settingDiffers(const TPreferences& prefs, const SettingBinding& b, const QString& value);

// An account number as stored: upper case, without the blanks of its groups.
QString ibanSinBlancos(const QString& text);
// The mask the account is typed through: country, check digits and up to
// thirty letters or digits in groups of four.
inline constexpr char kIbanMask[] = ">AA99 NNNN NNNN nnnn nnnn nnnn nnnn nnnn nn;_";

// The machine link's encipherment and key: never copied with the rest, as
// they may change only when the machine accepts the change (LinkChange).
bool isLinkKey(const char* key);
// After the machine accepted a new encipherment or key it works with them,
// whatever becomes of the save: `before` takes them from `now`, so a failed
// save does not put the old ones back in memory.
void keepLinkSettings(TPreferences::Snapshot& before, const TPreferences& now);

// The settings screen's copy to and from the preferences, with the machine's
// humidity and temperature as last read (kNoReading when none).
class SettingsForm {
public:
    static constexpr int kNoReading = -100;

    explicit SettingsForm(const std::vector<SettingBinding>& bindings);

    // The controls' values from the preferences; the readings' fields show
    // reading + offset while a reading exists, else they are empty.
    SettingValues read(const TPreferences& prefs) const;
    // Whether any control differs from its preference (the readings through
    // their offsets, only while a reading exists), or the logo or language
    // changed.
    bool differs(const TPreferences& prefs, const SettingValues& values) const;

    struct Outcome {
        bool ok = false;
        QString badControl; // the numeric field that is not a whole number, or out of its range
        QString message; // why, for the user; empty: not a whole number
    };
    // Copies every control into the preferences (not saved). The numeric
    // fields are checked first, all of them, then the machine's limits
    // (checkLimits): nothing is copied when one fails.
    Outcome apply(TPreferences& prefs, const SettingValues& values) const;

    // The machine's humidity and temperature limits as the screen shows
    // them: a humidity from 0 to 100 %, a temperature from -50 to 100 ºC
    // (100: no upper limit), each minimum no higher than its maximum. A
    // limit that blocks every load is refused when its field is left and
    // when the screen is saved. `left` is the field just left (its own range
    // and its pair are checked), empty for all of them. A field that is not a
    // whole number is not this check's business.
    Outcome checkLimits(const SettingValues& values, const QString& left = {}) const;

    int humidity = kNoReading;
    int temperature = kNoReading;
    bool logoChanged = false;
    bool languageChanged = false;

    // The fields of the corrected readings.
    static inline const QString kHumidityField = QStringLiteral("edtH");
    static inline const QString kTemperatureField = QStringLiteral("edtT");

private:
    const std::vector<SettingBinding>& m_bindings;
};

} // namespace qorv
