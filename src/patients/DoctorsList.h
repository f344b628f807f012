#pragma once
// The pharmacy's one list of doctors' names, kept in the preferences
// (ListaMedicos): the record's doctor field offers it and may add to it,
// and the doctors dialog corrects and removes names. Names are kept in
// upper case; the dialog's list keeps them sorted.
#include <QStringList>

namespace qorv {

// The names in upper case, sorted.
QStringList MedicosOrdenados(const QStringList& names);

// "MODIFICAR": the name at `selected` becomes `text` in upper case and the
// list is sorted again; `*newSelected` is where the edited name now stands.
// With nothing selected (-1) the list stays and the first item is selected.
QStringList ModificarMedico(const QStringList& sorted, int selected, const QString& text, int* newSelected);

// The preferences' doctors list, and writing it back in upper case (the
// settings row is saved). False when the preferences could not be saved.
QStringList ListaMedicosPreferencias();
bool GuardarListaMedicos(const QStringList& names);

// The longest doctor's name the list, a patient record and a treatment line
// take: the narrowest of the columns that store it, so that a name the list
// offers is one every place can save.
int AnchoMedico();
// The refusal of a doctor's name longer than that, naming the field.
QString MedicoDemasiadoLargo(const QString& name);

// Whether the list already holds `name` (trimmed, upper case).
bool MedicoEnLista(const QStringList& names, const QString& name);

} // namespace qorv
