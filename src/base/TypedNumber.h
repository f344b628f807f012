#pragma once
// A number typed in a workstation's number format.
#include <QString>

#include <optional>

class QLocale;

namespace qorv {

// Digits with the format's own decimal separator only, a sign in front,
// blanks around; no group separator and not the other separator: with a
// decimal comma "150.000" is no number (not 150, nor 150000), and "7.5"
// neither. Nothing when the text is not such a number.
std::optional<double> NumeroEnFormato(const QString& texto, const QLocale& formato);
// The value written as NumeroEnFormato reads it back: the format's decimal
// separator, no group separator.
QString TextoEnFormato(double valor, const QLocale& formato);

} // namespace qorv
