#pragma once
// The form side of translation: the texts of a screen or dialog and of its
// named children are keyed by property path ("Form.component.property") in
// the language list. Applying sets the translated texts on the widgets;
// harvesting (translation mode) adds the design texts of a form to the list
// so that translators find every caption in the language file.
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace qorv {

// Applies every entry of `entries` that names `form` (or the form whose
// second instance it is, "Name_1") to the form and its named children.
// Entries for children that do not exist are skipped.
void applyFormStrings(QWidget* form, const QStringList& entries, int language);

// Adds "key=text||||||||" for every translatable text of the form and its
// named children that the list does not hold yet. Returns the number of
// entries added. The list is kept sorted without regard to letter case.
int harvestFormStrings(QWidget* form, QStringList& entries);

// Notes the texts the form and its components show now, once the form is
// built and translated: a text that differs at a later application of the
// language file was put there by the screen (data, a state) and is left as
// it is.
void rememberCaptions(QWidget* form);

// The same on the program's translation list: LoadFormStrings applies the
// current language, SaveFormStrings harvests and writes the language file.
void LoadFormStrings(QWidget* form);
void SaveFormStrings(QWidget* form);

// Pseudo properties for the list-valued texts of combo boxes, list widgets
// (their items) and text edits (their lines).
inline constexpr const char* kItemsProperty = "Items";
inline constexpr const char* kLinesProperty = "Lines";

// A widget whose text (or items) comes from the data, not from the design:
// the language file neither stores it nor puts it back, or a screen would
// show at its next open what another record held. Edits, memos and list
// boxes are data by their kind; a label or a combo box filled from the
// data carries this property (a label made without a caption gets it).
// Its tool tip stays a design text.
inline constexpr const char* kDataField = "qorvDataField";
void markDataField(QObject* widget);

} // namespace qorv
