#pragma once
// What a text read by a barcode scanner or typed into a search box is: the
// patient search decides from it whether the text is a card number, an
// identity number, a label code or a name.
#include <QString>

namespace qorv {

// The kinds TipoCodigoLeido returns.
namespace codigoleido {
constexpr int Vacio = 0; // empty
constexpr int Numero = 1; // digits of another length (or a wrong EAN check digit)
constexpr int NueveDigitos = 2; // nine digits
constexpr int Ean8 = 3; // EAN-8 with a right check digit
constexpr int Ean13 = 4; // EAN-13 with a right check digit
constexpr int Documento = 5; // a valid Spanish identity number
constexpr int Texto = 6; // not all digits
constexpr int Gs1 = 7; // a GS1 element string
} // namespace codigoleido

// The kind of `codigo`; the identity-number test applies only while the
// country `pais` is Spain ("0").
int TipoCodigoLeido(const QString& codigo, const QString& pais);
// The same with the preference Pais.
int TipoCodigoLeido(const QString& codigo);

} // namespace qorv
