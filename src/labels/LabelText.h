#pragma once
// The small text rules every label layout shares: fractions as signs, the
// printed-once list check, fixed-column cutting and padding, the portion
// prefixes and medication codes taken out of names, the week code and the
// EAN-8 text of a load.
#include "rules/BlisterCode.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace qorv::labels {

// Decimal fractions written as signs: ",5" and ",50" become "½", ",25" "¼",
// ",75" "¾", and a lone "0" before a sign goes ("0,5" is "½", "1,5" "1½").
// Only a whole fraction part is replaced: ",55" and ",255" stay as written,
// and "10,5" keeps its tens ("10½").
QString FormatearFraccion(const QString& texto);

// True when the list holds an item equal to the text (exact comparison).
bool ListaContieneTexto(const QStringList& lista, const QString& texto);

// The first `n` characters, padded on the right with blanks to `n`.
QString cutPad(const QString& text, int n);
// A fixed-column line whose last column is printed whole: `head` and the
// first `width` characters of `column`; what is longer goes on the lines
// below, broken at blanks, each indented as far as `head` so that it stays
// under its column. A column within its width gives one line, as given
// (pad it to print it padded).
QStringList wholeColumn(const QString& head, const QString& column, int width);
// One column of a fixed-column line: its text, its width in characters (0:
// as wide as the text) and the blanks that follow it.
struct FixedColumn {
    QString text;
    int width = 0;
    QString after;
};
// A fixed-column line whose every column is printed whole: each text is
// padded to its column's width, and a text longer than its column is
// broken at blanks (a word longer than the column is split) and goes on on
// the lines below, under its own column. Where every text fits, the line is
// the one cutting and padding would give; the last column's text is set as
// given (pad it to print it padded), as wholeColumn sets it. A text of
// several lines (a posology) goes on line by line under its column.
QStringList fixedColumns(const QList<FixedColumn>& columns);

// Where a line too long for its room is broken: `room` is the longest
// start of the line that fits, with the character after it when there is
// one; the result is how much of it stays on the line (0: no place to break,
// the word itself is split). A weekly rule in words breaks after a day's
// amounts and names ("1-0-0-0 LUN MAR;"), so that no line pairs one day's
// name with the next day's amounts; any other text at its last blank. Every
// wrapped text of the labels breaks here, measured in characters or in
// millimetres.
int lineBreakIn(const QString& room);

// Padded on the left with blanks to `n` (never cut).
QString padLeft(const QString& text, int n);

// The name without the portion prefixes "(1/2) ", "(1/4) ", "(1/8) ",
// "(1/3) " and "(2/3) " (a load file's line may stand for two thirds),
// every occurrence, letter case aside.
QString QuitarPrefijosPorcion(const QString& nombre);
// The part of a tablet one portion of the named line is: 1/2, 1/4, 1/8,
// 1/3 or 2/3 for a name with that portion prefix, 1 otherwise.
double FactorPorcion(const QString& nombre);
// The name with every occurrence of the medication code removed, letter
// case aside; an empty code changes nothing.
QString QuitarCodigo(const QString& nombre, const QString& codigo);

// "SEM : ", the ISO 8601 week of `fecha` in two digits, `separador` and
// the week-based year minus 2000 in two digits. 1 January 2017 is week 52
// of 2016: "SEM : 5216" without a separator.
QString CodigoSemana(const QDate& fecha, const QString& separador = {});

// The EAN-8 digits of a load: patient in 4 digits, load in 3 and the check
// digit ("%.4d%.3d0" with the check digit put in place). Refused (ok false,
// with the reason) for a patient above 9999 or a load above 999.
qorv::CodeResult TextoEAN8Recarga(int idPaciente, qint64 refRecarga);

// A date as labels print it (the Spanish short date dd/mm/yyyy); empty for
// a null date.
QString fechaCorta(const QDate& fecha);

// Lot and expiry texts print "@" as "-".
QString sinArrobas(const QString& texto);

} // namespace qorv::labels
