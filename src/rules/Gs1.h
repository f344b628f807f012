#pragma once
// GS1 element strings and format-06 messages as a keyboard-wedge scanner
// types them. Scanned text is outside input: the parser accepts only what
// fits the element table and says why anything else is not valid.
#include <QDate>
#include <QList>
#include <QString>

namespace qorv {

enum class Gs1Error {
    None,
    Empty, // nothing scanned
    ControlCharacter, // a control character other than the group separator
    NoFnc1, // a symbology identifier without FNC1: not GS1 data
    MisplacedSeparator, // a separator where an AI is expected
    UnknownAi, // an AI (or data identifier) not in the table
    WrongLength, // a fixed-length value cut short, or an empty value
    TooLong, // a variable value longer than its maximum (a missing separator)
    NotNumeric, // letters in a numeric field
    BadDate, // a date field that is not a date
    BadCheckDigit, // a GTIN whose check digit is wrong
};

struct Gs1Element {
    QString ai; // as recorded: "01", "17", "310" for 3103
    QString descr; // English description
    QString valor; // value: see AnalizarGS1
    QString tipo; // "Texto", "Numero", "Fecha" or "EAN13"
    int decimales = 0; // implied decimals of a numeric element
    QString unidades; // unit name of a measure element
    QString fecha; // "dd/mm/yy" of a date element
    QString leido; // the value's characters as read
};

struct Gs1Parse {
    bool valido = false;
    Gs1Error error = Gs1Error::Empty;
    QString motivo; // translated reason, empty when valid
    QList<Gs1Element> elementos; // every element read before the error, or all
    bool formato06 = false; // the text was a format-06 message

    // Whether the elements read stand: the whole code read, or a code whose
    // reading stopped at an AI the table does not know or at a separator
    // where an AI was expected (the elements before it were read whole).
    // Any other fault (a value cut short, too long, not a number, a wrong
    // check digit...) tells of a misread scan: nothing of it stands.
    bool utilizable() const;

    // The value of the first element recorded under `ai`, empty when none.
    QString valor(const QString& ai) const;
};

// Splits a scanned text into its elements. Symbology identifiers of GS1
// symbols ("]d2", "]C1", "]Q3", "]e0", "]J1") and a leading "+C1" are
// removed first. Numeric values lose their leading zeros (a 14-digit GTIN
// beginning with 0 is answered with 13 digits); measure values carry their
// implied decimals, written with the default locale's decimal separator.
Gs1Parse AnalizarGS1(const QString& codigo);

// Value of `ai` in a scanned code; empty when the code has no such element
// or its elements do not stand (Gs1Parse::utilizable).
QString GS1ValorAI(const QString& codigo, const QString& ai);

// The date of a GS1 date value (yymmdd, year 20yy); day 00 stands for the
// month as a whole and gives its last day. A null date when `yymmdd` is not
// six characters or not such a date.
QDate FechaGS1(const QString& yymmdd);

// Unit name by unit index (0 none ... 18 "Galones"); empty out of range.
QString NombreUnidadGS1(int indice);

// Translated text of an error, for messages.
QString Gs1ErrorText(Gs1Error error);

} // namespace qorv
