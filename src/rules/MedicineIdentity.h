#pragma once
// One medicine, one identity. In Spain and Portugal a medicine is known by
// its six-digit code and by its seven-digit national code (the same six
// digits and their check digit): catalogues typed by hand hold the first,
// packs, load files and point-of-sale files carry the second. Both name the
// same medicine wherever codes are compared. Stored codes stay as they are;
// only comparisons and lookups go through these routines.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorv {

// Spain and Portugal: the countries whose codes have the two forms.
bool PaisCodigoConDigitoControl(int pais);

// The six-digit form of a code of those countries: "712340" and "7123408"
// both give "712340". A seven-digit code whose last digit is not the check
// digit of its first six, a code of another length or with other characters,
// and every code of the other countries are given back as they stand
// (trimmed), so that they only ever match themselves.
QString IdentidadMedicamento(const QString& codigo, int pais);

// Whether two codes name the same medicine. Two empty codes do not.
bool MismoMedicamento(const QString& a, const QString& b, int pais);

// The stored forms a lookup of `codigo` must try, the code as given first:
// "712340" -> {"712340", "7123408"}, "7123408" -> {"7123408", "712340"};
// a code with one form only -> {code}. Empty for an empty code.
QStringList FormasCodigoMedicamento(const QString& codigo, int pais);

// The form under which a catalogue holds the medicine `codigo` names: the
// first of its forms (the code as given first) that `enCatalogo` knows;
// nullopt when it knows neither. Every lookup of a code typed, scanned or
// read from a file goes through here, whatever catalogue it asks.
std::optional<QString> FormaEnCatalogo(const QString& codigo, int pais,
                                       const std::function<bool(const QString& forma)>& enCatalogo);

} // namespace qorv
