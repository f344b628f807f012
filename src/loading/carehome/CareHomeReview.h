#pragma once
// A care home's list of its residents, kept in an outside table service,
// laid beside the pharmacy's patients of the category: the review of the
// whole category, the comparison of one patient field by field, the
// validation that takes the care home's data into the pharmacy's patient,
// and the comment history sent back when the pharmacist rejects it.
//
// Every value from the care home reaches the database as a bound
// parameter. A validation changes only the patient compared (that id in
// that category), never takes an id another patient holds, and is kept
// only when the service took the "VALIDADO" mark: otherwise nothing is
// written.
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace qorv {

class TDM;

// One resident as the care home's list holds it.
struct CareHomePatient {
    QString nombre, dni, email, numeroTelefono;
    int idPaciente = 0;
    int idCategoria = 0;
    QDateTime fechaNacimiento;
    int syncOK = 0; // 0 the pharmacy takes the changes, 1 in step, 2 new for the pharmacy
    QString comentarios;
};

// The outside table service, as the program reaches it.
struct CareHomeDirectory {
    // The residents of a category (idPaciente -1: all of them).
    std::function<QList<CareHomePatient>(int idCategoria, int idPaciente)> read;
    // "VALIDADO" marks the resident in step, another text is his comments;
    // true when the service took it.
    std::function<bool(int idPaciente, int idCategoria, const QString& texto)> send;
};

// A row of the category review: SyncOK 0 a change to take, 2 only in the
// care home's list, 3 only in the pharmacy's category.
struct CareHomeReviewRow {
    int idPaciente = 0;
    QString nombre, dni, email, telefono;
    QDateTime fechaNacimiento;
    int syncOK = 0;
};
QList<CareHomeReviewRow> CompararPacientes(TDM& dm, const CareHomeDirectory& dir, int idCategoria);

// A compared field: its name, the pharmacy's value and the care home's.
struct CareHomeField {
    QString campo, antes, ahora;
};
struct CareHomeComparison {
    QList<CareHomeField> campos;
    QString comentarios; // of the first care-home record
    bool local = false; // the pharmacy has the patient in the category
};
CareHomeComparison ComparacionPaciente(TDM& dm, const CareHomeDirectory& dir, int idPaciente, int idCategoria);

struct CareHomeValidation {
    bool ok = false;
    QString message; // "VALIDADO CORRECTAMENTE" or why not
};
CareHomeValidation ValidarPacienteResidencia(TDM& dm, const CareHomeDirectory& dir, int idPaciente, int idCategoria);

// The comment history: entries separated by ";", each "[date time,user]"
// and the comment. Each call starts again from `history`, so only the last
// comment added is sent.
QString AnadirComentario(const QString& history, const QString& comment, const QString& user, const QDateTime& when);
// Its display form: ";" a blank line, "[" dropped, "]" a line break and five blanks.
QString FormatearTexto(const QString& history);
// The system login name (at most 30 characters), the comments' author.
QString nombreUsuarioSistema();

} // namespace qorv
