#pragma once
// EAN-8 and EAN-13 codes: check digit, module pattern and a small bar image.
// The scanned-code classifier, the loading screens and the label layouts all
// use these; nothing else in the program computes an EAN check digit.
#include <QString>
#include <optional>

class QImage;

namespace qorv {

// Check digit of the data digits `data` (every character but the check
// digit). The weighting gives weight 3 to the digit next to the check digit,
// so it is right for EAN-8, EAN-13 and GTIN-14 alike. Empty when `data` is
// empty or holds a character other than 0-9.
std::optional<int> EanCheckDigit(const QString& data);

// True when `codigo` is already right. Otherwise the last character is
// replaced by the right check digit and the result is false. A text shorter
// than 2 characters or holding a non-digit cannot be checked: it is left
// unchanged and the result is false (callers test for digits first).
bool ComprobarDigitoEAN(QString& codigo);

// True when `codigo` is 8 or 13 digits with a right check digit.
bool EsEanValido(const QString& codigo);

// Module pattern of an 8- or 13-digit code ("1" dark, "0" light, "x" guard),
// its check digit corrected first. Empty for any other length or a non-digit.
QString PatronEAN(const QString& codigo);

// Bar image of an 8- or 13-digit code (check digit corrected first); a null
// image for any other length. Needs a QGuiApplication for the digits' font.
QImage GenerarCodigoEAN(const QString& codigo);

// Draws a module pattern and the digits of `codigo` into a small image.
QImage DibujarCodigoEAN(const QString& patron, const QString& codigo);

} // namespace qorv
