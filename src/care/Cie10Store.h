#pragma once
// The ICD-10 list (CIE10_FINALES of DataCIE10.dat): the picker's search by
// a fragment of the code or of the description, and the import of a
// national edition from a two-column file, which replaces the list.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <utility>
#include <vector>

namespace qorv {

struct Cie10Fila {
    QString codigo;
    QString descripcion;
};

enum class Cie10Campo { Codigo, Descripcion };

// A fragment as a LIKE pattern that matches it anywhere, "%", "_" and the
// escape character taken literally (ESCAPE '\').
QString PatronContiene(const QString& fragmento);
// The rows whose code, or description, contains `fragmento`, without regard
// to letter case or accents ("HIPERTENSION" finds "Hipertensión"); every
// row, by code, for an empty fragment.
std::vector<Cie10Fila> BuscarCie10(QSqlDatabase db, Cie10Campo campo, const QString& fragmento);
int ContarCie10(QSqlDatabase db);
// Where the search found `fragmento` in `texto`, in the text's own
// characters, compared as the search compares (case and accents aside):
// the start and length of the first occurrence; start -1 when none.
std::pair<qsizetype, qsizetype> CoincidenciaCie10(const QString& texto, const QString& fragmento);

struct Cie10LineaMal {
    int linea = 0; // 1-based line of the file where the record starts
    QString error;
};
struct Cie10Importacion {
    bool ok = false;
    int filas = 0; // rows imported
    int linea = 0; // the first line refused (1-based); 0 when none
    QString error; // what was wrong with it
    std::vector<Cie10LineaMal> lineasMal; // every line refused, in file order
    bool cabecera = false; // the first line was a header and was skipped
};
// Reads a two-column list, code then description, as a spreadsheet writes
// it: fields separated by a tab or ";" (or "," when the first line holds
// neither), a field in double quotes may
// hold the separator, line breaks and doubled quotes; further columns are
// ignored; a first line whose code holds no digit is a line of column
// titles and skipped; blank lines are skipped. UTF-8, or Windows-1252
// when the bytes are not UTF-8. When every line is good the list is
// replaced in one transaction. A line with an empty or repeated code, a
// field wider than its column, an unclosed quote or bytes that are no text
// refuses the whole file, naming every such line; the list is then unchanged.
Cie10Importacion ImportarCie10(QSqlDatabase db, const QByteArray& contenido);

} // namespace qorv
