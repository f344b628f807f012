#pragma once
// The care-home patients kept by category in the outside table service
// (table PacienteCategoria): read, and validated or commented back.
#include <QDateTime>
#include <QList>
#include <QString>

namespace qorv {

struct PacientesCategoria {
    QString nombre;
    QString dni;
    QString email;
    QString numeroTelefono;
    int idPaciente = 0;
    int idCategoria = 0;
    QDateTime fechaNacimiento;
    QDateTime ultimaSync;
    int syncOK = 0; // 0 update the local patient, 2 add it, 1 validated
    QString comentarios;
    int categoria = 0; // not filled from the service
};

// The filter of a lookup, URL-encoded as the query's value.
QString FormulaCategoria(int idCategoria, int idPaciente);
// The table address with the lookup's query.
QString DireccionConsulta(int idCategoria, int idPaciente);

// The rows of a category (idPaciente -1) or of one of its patients.
QList<PacientesCategoria> LeerCategoriaAirtable(int idCategoria, int idPaciente);

// "VALIDADO" sets "SyncOK" to 1, any other text is sent as "Comentarios",
// on the last record of the patient in the category. 1 when the service
// took it; 0 when no record was found (nothing is sent) or a request failed.
int ActualizarCategoriaAirtable(int idPaciente, int idCategoria, const QString& texto);

// A date of the service: days since 30 December 1899, the fraction the time.
QDateTime fechaDeNumero(double dias);

} // namespace qorv
