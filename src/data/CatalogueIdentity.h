#pragma once
// The catalogue's medicine of a code, whichever of its forms the code is:
// in Spain and Portugal a catalogue typed by hand holds six-digit codes,
// while packs, load files and point-of-sale files carry the seven-digit
// national code (rules/MedicineIdentity.h). The code found is the one the
// catalogue stores; nothing is rewritten.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorv {

// The country the program works for: the preferences' Pais, else PAIS of
// the program's own INI (the console edition without its settings in the
// database), as the console reads it.
int PaisPreferencias();

// The codes that name the medicine `codigo` in the country the program works
// for, the code as given first (FormasCodigoMedicamento): what a query of
// stored codes, the stock's say, matches.
QStringList CodigosDelMedicamento(const QString& codigo);

// The code under which the catalogue holds the medicine `codigo` names, the
// code as given tried first; nullopt when the catalogue holds neither form.
// Throws DatabaseError.
std::optional<qint64> CodigoEnCatalogo(QSqlDatabase db, const QString& codigo, int pais);

} // namespace qorv
