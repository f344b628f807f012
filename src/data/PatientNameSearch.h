#pragma once
// The patient name search in the database. Names are compared as the program
// always compared them (in capitals, accents kept, so "garcía" finds
// "GARCÍA" but not "GARCIA"); the capitals live in Paciente.NombreBusqueda,
// indexed, so that a pharmacy of 100,000 patients is filtered by SQLite
// instead of row by row in the program. Another program writing Paciente
// cannot keep that column: a name it changes clears it (a trigger), the
// search compares such rows itself, and opening the database fills them in.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <vector>

namespace qorv {

// The text a name is compared by.
QString NombreBusqueda(const QString& nombre);

// Creates the trigger and fills the empty search texts of the main database.
// Does nothing on a database whose Paciente has no NombreBusqueda column.
// Returns how many rows were filled.
int PrepararBusquedaNombres(QSqlDatabase db);

struct PacienteEncontrado {
    int idPaciente = 0;
    QVariant refPaciente;
    QString nombre;
};

// Active patients (Iactivo 1) whose name contains `texto` in any letter
// case, by id.
std::vector<PacienteEncontrado> BuscarPacientesPorNombre(QSqlDatabase db, const QString& texto);

} // namespace qorv
