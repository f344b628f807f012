#pragma once
// The ICD-10 list (CIE10_FINALES of DataCIE10.dat): the picker's search by
// a fragment of the code or of the description, and the import of a
// national edition from a two-column file, which replaces the list.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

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
// The rows whose code, or description, contains `fragmento` (any letter
// case for plain letters); every row, by code, for an empty fragment.
std::vector<Cie10Fila> BuscarCie10(QSqlDatabase db, Cie10Campo campo, const QString& fragmento);
int ContarCie10(QSqlDatabase db);

struct Cie10Importacion {
    bool ok = false;
    int filas = 0;     // rows imported
    int linea = 0;     // the line refused (1-based); 0 when none
    QString error;     // what was wrong with it
};
// Reads "code<tab or ;>description" lines (UTF-8, or Windows-1252 when the
// bytes are not UTF-8; blank lines skipped) and, when every line is good,
// replaces the list in one transaction. A line with an empty or repeated
// code, a field wider than its column or bytes that are no text refuses
// the whole file, naming the line; the list is then unchanged.
Cie10Importacion ImportarCie10(QSqlDatabase db, const QByteArray& contenido);

} // namespace qorv
